/*
 * Turns a vehicle status into a flat snapshot, converts that to and from JSON, and keeps the JSON
 * twice, in the suite the caller passes and in the shared keychain. Reading tries the suite first
 * and falls back to the keychain when the suite copy is missing or unusable. Two member tables
 * drive both directions of the conversion for the text values, so the names written and the names
 * read cannot drift apart. writeIfChanged leaves the suite alone when nothing but the time differs
 * from its copy.
 */
#include "widgetsnapshot/widgetsnapshot.h"

#include "cloudcore/numbers.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QJsonDocument>

namespace {

// The text members with their names; all but the car's name and plate hold status
// values.
struct TextMember {
    const char* name;
    // Names a member, not an object, so one constant table serves every snapshot: toJson reads
    // through it and fromJson assigns through it.
    QString WidgetSnapshot::*field;
    // Where false, toJson writes the text as it stands, even when it is "-".
    bool statusValue;
};
// Each of these is required in stored JSON: fromJson rejects the whole object when one is missing
// or is no string. A row added here therefore makes copies stored without it unreadable, while a
// row in kOptionalMembers does not.
constexpr TextMember kTextMembers[] = {
    {"carName", &WidgetSnapshot::carName, false},      {"plate", &WidgetSnapshot::plate, false},
    {"oilSurplus", &WidgetSnapshot::oilSurplus, true}, {"mileageSurplus", &WidgetSnapshot::mileageSurplus, true},
    {"odometer", &WidgetSnapshot::odometer, true},     {"airState", &WidgetSnapshot::airState, true},
    {"doorLock", &WidgetSnapshot::doorLock, true},
};
// The status values a stored copy may lack.
struct OptionalMember {
    const char* name;
    std::optional<QString> WidgetSnapshot::*field;
};
constexpr OptionalMember kOptionalMembers[] = {
    {"averageFuel", &WidgetSnapshot::averageFuel},
    {"engineState", &WidgetSnapshot::engineState},
    {"sunroofOperateState", &WidgetSnapshot::sunroofOperateState},
    {"dSeatHeatingState", &WidgetSnapshot::dSeatHeatingState},
};
const QLatin1String kWindowsClosed("windowsClosed");
const QLatin1String kOnline("online");
const QLatin1String kUpdatedAt("updatedAt");

std::optional<QJsonObject> objectOf(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Bytes that do not parse give a null document, which fails this test just as a JSON array
    // does.
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// The suite copy as an object; nothing without a suite or when it is no JSON object.
std::optional<QJsonObject> suiteObject(Defaults* suite)
{
    if (!suite)
        return std::nullopt;
    const std::optional<QByteArray> data = suite->dataValue(QString::fromLatin1(kSnapshotKey));
    return data ? objectOf(*data) : std::nullopt;
}

} // namespace

WidgetSnapshot WidgetSnapshot::fromStatus(const VehicleStatus& status, const QString& carName, const QString& plate,
                                          double updatedAt)
{
    WidgetSnapshot snapshot;
    snapshot.carName = carName;
    snapshot.plate = plate;
    snapshot.oilSurplus = status.fuelLevel();
    snapshot.mileageSurplus = status.range();
    snapshot.odometer = status.odometer();
    snapshot.airState = status.airValue();
    snapshot.averageFuel = status.averageFuel();
    snapshot.doorLock = status.doorLockValue();
    snapshot.engineState = status.engineValue();
    snapshot.sunroofOperateState = status.sunroofValue();
    snapshot.dSeatHeatingState = status.seatValue(VehicleStatus::Seat::DriverHeat);
    snapshot.windowsClosed = status.windowsClosed();
    snapshot.online = status.online();
    snapshot.updatedAt = updatedAt;
    return snapshot;
}

bool WidgetSnapshot::isEngineRunning() const
{
    // Whatever is not absent, empty, "0" or "-" counts as running, so "1" does and so does a word
    // unknown here.
    return engineState && !engineState->isEmpty() && *engineState != u"0" && *engineState != u"-";
}

bool WidgetSnapshot::isSeatHeatOn() const
{
    if (!dSeatHeatingState)
        return false;
    // Compared as a number, so "2" is on, while "0", a negative level and text that does not parse
    // are off.
    const std::optional<qint64> level = parseDecimalInteger(*dSeatHeatingState);
    return level && *level > 0;
}

QJsonObject WidgetSnapshot::toJson(NoValue noValue) const
{
    const auto text = [noValue](const QString& value, bool statusValue) {
        // Only the whole text "-" stands for no value: with NoValue::Empty it goes out as an empty
        // string, while "-5" is kept.
        return statusValue && noValue == NoValue::Empty && value == u"-" ? QString() : value;
    };
    QJsonObject object;
    for (const TextMember& member : kTextMembers)
        object.insert(QLatin1String(member.name), text(this->*member.field, member.statusValue));
    for (const OptionalMember& member : kOptionalMembers) {
        // An absent value leaves its key out altogether, so that fromJson gives back an absent
        // value and not an empty one.
        if (const std::optional<QString>& value = this->*member.field)
            object.insert(QLatin1String(member.name), text(*value, true));
    }
    object.insert(kWindowsClosed, windowsClosed);
    object.insert(kOnline, online);
    object.insert(kUpdatedAt, updatedAt);
    return object;
}

std::optional<WidgetSnapshot> WidgetSnapshot::fromJson(const QJsonObject& object)
{
    WidgetSnapshot snapshot;
    for (const TextMember& member : kTextMembers) {
        const QJsonValue value = object.value(QLatin1String(member.name));
        if (!value.isString())
            return std::nullopt;
        snapshot.*member.field = value.toString();
    }
    for (const OptionalMember& member : kOptionalMembers) {
        const QJsonValue value = object.value(QLatin1String(member.name));
        // A missing key and a null both leave the member absent. Another type, such as a number,
        // rejects the whole object instead of being skipped.
        if (value.isString())
            snapshot.*member.field = value.toString();
        else if (!value.isUndefined() && !value.isNull())
            return std::nullopt;
    }
    const QJsonValue windows = object.value(kWindowsClosed);
    const QJsonValue online = object.value(kOnline);
    const QJsonValue updatedAt = object.value(kUpdatedAt);
    // These three have no default and are not converted: a 1 in place of true, or a time stored as
    // text, rejects the object.
    if (!windows.isBool() || !online.isBool() || !updatedAt.isDouble())
        return std::nullopt;
    snapshot.windowsClosed = windows.toBool();
    snapshot.online = online.toBool();
    snapshot.updatedAt = updatedAt.toDouble();
    return snapshot;
}

std::optional<WidgetSnapshot> WidgetSnapshot::fromJson(const QByteArray& json)
{
    const std::optional<QJsonObject> object = objectOf(json);
    return object ? fromJson(*object) : std::nullopt;
}

std::optional<WidgetSnapshot> WidgetSnapshot::stored(Defaults* suite)
{
    if (suite) {
        if (const std::optional<QByteArray> data = suite->dataValue(QString::fromLatin1(kSnapshotKey))) {
            // A suite copy that is there but fails fromJson does not end the search; the keychain
            // is asked next.
            if (std::optional<WidgetSnapshot> snapshot = fromJson(*data))
                return snapshot;
        }
    }
    const std::optional<QString> text =
        sharedKeychainString(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    return text ? fromJson(text->toUtf8()) : std::nullopt;
}

std::optional<QJsonObject> WidgetSnapshot::storedObject(Defaults* suite)
{
    // Any JSON object will do here, whereas stored() needs each required member with its type. A
    // suite object without "plate" is returned here, while stored() passes over it to the
    // keychain.
    if (std::optional<QJsonObject> object = suiteObject(suite))
        return object;
    const std::optional<QString> text =
        sharedKeychainString(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    return text ? objectOf(text->toUtf8()) : std::nullopt;
}

void WidgetSnapshot::write(Defaults* suite, NoValue noValue) const
{
    // Both copies get the same bytes. The keychain write does not depend on the suite's, so it
    // goes ahead without a suite too.
    const QByteArray json = QJsonDocument(toJson(noValue)).toJson(QJsonDocument::Compact);
    if (suite)
        suite->setValue(QString::fromLatin1(kSnapshotKey), json);
    sharedKeychainSet(json, QString::fromLatin1(kSnapshotKeychainKey));
}

bool WidgetSnapshot::writeIfChanged(Defaults* suite, NoValue noValue) const
{
    const QJsonObject object = toJson(noValue);
    if (std::optional<QJsonObject> stored = suiteObject(suite)) {
        // The time is taken out of both sides, or each new reading would count as a change: equal
        // values taken at 100 and at 160 compare equal. The rest is compared as raw JSON, so an
        // additional key in the stored object, or a "-" where this call writes an empty string, is
        // a change.
        QJsonObject content = object;
        content.remove(kUpdatedAt);
        stored->remove(kUpdatedAt);
        if (*stored == content) {
            // Made from the object with its time, not from the stripped content, because fromJson
            // rejects a copy without updatedAt. The suite is not written here and keeps the time
            // of its last write.
            const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
            // A write the keychain already holds costs nothing (Keychain::save).
            sharedKeychainSet(json, QString::fromLatin1(kSnapshotKeychainKey));
            return false;
        }
    }
    // A suite that cannot be written disables the change test, as one that cannot
    // be opened does.
    write(suite, noValue);
    // True says that a write was made, including when there was no suite copy to compare with; it
    // does not say that either store took it.
    return true;
}

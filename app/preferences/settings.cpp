/*
 * Ties each property of Settings to a key, a kind and a default. A getter reads and checks the
 * stored value at each call, and a setter writes it and answers whether that took. Change signals
 * do not come from the setters: follow() listens to the defaults, and compare() sets a fresh read
 * against m_seen and emits the property's signal when the two differ. Table rows are matched with
 * the properties by name once; after that an entry is known by its position among the properties.
 */
#include "preferences/settings.h"

#include "defaults/defaults.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Decides how readAs() checks and converts a stored value. A List is stored as one text with
// commas, a Choice as its case name.
enum class Kind { Boolean, Integer, Double, Text, List, Choice };

// One stored value: its property, key, kind, the stored form of its default, and
// for a choice the test of a case name.
struct Entry {
    const char* property;
    const char* key;
    Kind kind;
    // read() returns this without passing it through readAs(), so it must have the type readAs()
    // would give: a QStringList for a List, a case name for a Choice.
    QVariant fallback;
    // Called for Kind::Choice alone, so the other rows leave it null.
    bool (*isCase)(QStringView) = nullptr;
};

// Gives the test of each enum the same plain function type, so rows of different enums fit the one
// isCase field.
template <typename E>
bool namesCase(QStringView text)
{
    return fromRawValue<E>(text).has_value();
}

// Takes the default as a case, so its text comes from the same names that isCase accepts.
template <typename E>
Entry choice(const char* property, const char* key, E fallback)
{
    return {property, key, Kind::Choice, rawValue(fallback), &namesCase<E>};
}

// The stored value of each property, in any order: the order of the properties and
// their change signals are the class's declarations.
const QList<Entry>& table()
{
    // Built once and not changed afterwards: entries() keeps pointers to these rows.
    static const QList<Entry> rows{
        choice("bgChoice", "app.bgChoice", BgChoice::graphite),
        {"bgCustomHex", "app.bgCustomHex", Kind::Text, QStringLiteral("#8FB8DD")},
        choice("paintChoice", "app.paintChoice", PaintChoice::silver),
        {"plateNumber", "app.plateNumber", Kind::Text, QString()},
        {"modelScale", "app.modelScale", Kind::Double, 1.25},
        choice("interiorTint", "app.interiorTint", InteriorTint::original),
        choice("ambientColor", "app.ambientColor", AmbientColor::off),
        choice("rimColor", "app.rimColor", RimColor::silver),
        choice("caliperColor", "app.caliperColor", CaliperColor::original),
        {"lightCount", "app.lightCount", Kind::Integer, 3},
        {"amapKey", "app.amapKey", Kind::Text, QString()},
        {"customCarName", "app.customCarName", Kind::Text, QString()},
        {"controlConfirm", "app.controlConfirm", Kind::Boolean, false},
        {"poseYaw", "app.widgetPoseYaw", Kind::Double, 0.0},
        {"posePitch", "app.widgetPosePitch", Kind::Double, 0.0},
        {"controlTileOrder", "app.controlTileOrder", Kind::List, QStringList()},
        {"demoFollowReal", "app.demoFollowReal", Kind::Boolean, false},
        {"oilProvince", "app.oilProvince", Kind::Text, QStringLiteral("江苏")},
        {"oilCache", "app.oilCache.v1", Kind::Text, QString()},
        {"driverName", "app.driverName", Kind::Text, QString()},
        {"notificationsAsked", "app.notificationsAsked", Kind::Boolean, false},
    };
    return rows;
}

// A property with its stored value and its change signal.
struct Slot {
    const Entry* entry = nullptr;
    QMetaMethod changed;
};

// The table's entries in the order of the properties, each with the property's change
// signal. A property without an entry, or an entry of no property, stops the program
// at its first use.
const QList<Slot>& entries()
{
    // Initialised once even when several threads ask first; the others wait for the finished list.
    static const QList<Slot> bound = [] {
        const QMetaObject& meta = Settings::staticMetaObject;
        QList<Slot> list;
        // Starts after the inherited properties, as QObject's objectName has no row in the table.
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
            const QMetaProperty property = meta.property(i);
            const auto row = std::find_if(table().begin(), table().end(), [&property](const Entry& entry) {
                return qstrcmp(entry.property, property.name()) == 0;
            });
            if (row == table().end())
                qFatal("Settings: the property %s has no stored value", property.name());
            list.append({&*row, property.notifySignal()});
        }
        // Each property has found a row by now, so a surplus row either names no property or
        // repeats a name.
        if (list.size() != table().size())
            qFatal("Settings: a stored value has no property");
        return list;
    }();
    return bound;
}

// The position of a property in entries().
int indexOf(const char* property)
{
    const int index = Settings::staticMetaObject.indexOfProperty(property);
    // An unknown name gives -1 and an inherited one an index below the offset, so one test stops
    // both. With objectName at 0 the offset is 1, and bgCustomHex, property 2, becomes entry 1.
    if (index < Settings::staticMetaObject.propertyOffset())
        qFatal("Settings: no property %s", property);
    return index - Settings::staticMetaObject.propertyOffset();
}

// The stored value read as its entry's kind; invalid when it is not one.
QVariant readAs(const Entry& entry, const QVariant& stored)
{
    switch (entry.kind) {
    case Kind::Boolean:
        // The type must match exactly, with no conversion: a stored text "true" or a number 1 is
        // not a Boolean, and the default is read.
        if (stored.typeId() == QMetaType::Bool)
            return stored;
        break;
    case Kind::Integer:
        // Whole numbers are expected in 64 bits, as setLightCount() writes them. One outside the
        // range of int, such as 3000000000, is refused rather than cut down.
        if (stored.typeId() == QMetaType::LongLong) {
            const qint64 value = stored.toLongLong();
            if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                return int(value);
        }
        break;
    case Kind::Double:
        // A whole number is accepted too, so a stored 2 reads as 2.0.
        if (stored.typeId() == QMetaType::LongLong || stored.typeId() == QMetaType::Double) {
            const double value = stored.toDouble();
            if (std::isfinite(value))
                return value;
        }
        break;
    case Kind::Text:
        if (stored.typeId() == QMetaType::QString)
            return stored;
        break;
    case Kind::List:
        // Empty pieces are dropped, so "a,,b" gives a and b. An empty text gives an empty list,
        // which is still a valid value.
        if (stored.typeId() == QMetaType::QString)
            return stored.toString().split(u',', Qt::SkipEmptyParts);
        break;
    case Kind::Choice:
        if (stored.typeId() == QMetaType::QString && entry.isCase(stored.toString()))
            return stored;
        break;
    }
    return {};
}

template <typename E>
E caseOf(const QVariant& text)
{
    // read() passes on only texts that name a case, so E{}, the case numbered 0, is just a last
    // resort.
    return fromRawValue<E>(text.toString()).value_or(E{});
}

} // namespace

Settings& Settings::instance()
{
    // Never deleted, so the reference holds until the process ends, even while other static
    // objects are being destroyed.
    static Settings* const settings = new Settings;
    return *settings;
}

Settings::Settings()
{
    // One value per entry, in the order of entries(), because compare() looks them up by the same
    // position. This has to be complete before follow() runs.
    for (int i = 0; i < entries().size(); ++i)
        m_seen.append(read(i));
    // Lives where the change notices are handled, whoever asked first.
    if (QCoreApplication* app = QCoreApplication::instance(); app && thread() != app->thread()) {
        // Qt lets an object be pushed only from the thread it lives in, which here is still the
        // constructing one.
        moveToThread(app->thread());
        // Queued, so the connections are made on the application's thread once its event loop
        // runs. The full comparison in follow() picks up what changed in the meantime.
        QMetaObject::invokeMethod(this, &Settings::follow, Qt::QueuedConnection);
    } else {
        follow();
    }
}

Settings::~Settings() = default;

QString Settings::writeFailedText()
{
    return QStringLiteral("设置未能保存，请检查存储空间后重试");
}

void Settings::reportUnsaved()
{
    emit writeFailed(writeFailedText());
}

QStringList Settings::storedKeys()
{
    QStringList keys;
    for (const Slot& slot : entries())
        keys.append(QString::fromLatin1(slot.entry->key));
    return keys;
}

QString Settings::storedKey(QByteArrayView property)
{
    // Searches the table instead of calling indexOf(), which would stop the program on an unknown
    // name.
    for (const Entry& entry : table())
        if (property == entry.property)
            return QString::fromLatin1(entry.key);
    return {};
}

// Uses no member that changes, m_seen included, so a getter does not depend on what follow() and
// compare() are doing.
QVariant Settings::read(int index) const
{
    const Entry& entry = *entries().at(index).entry;
    const QVariant value = readAs(entry, Defaults::standard().value(QString::fromLatin1(entry.key)));
    return value.isValid() ? value : entry.fallback;
}

// Reports only a failure. A success is announced through Defaults::changed and compare(), so
// writing the value a property already has emits no change signal.
bool Settings::write(int index, const QVariant& stored)
{
    const Entry& entry = *entries().at(index).entry;
    if (Defaults::standard().setValue(QString::fromLatin1(entry.key), stored))
        return true;
    emit writeFailed(writeFailedText());
    return false;
}

// Follows the change notices of the standard defaults; once they are replaced
// (Defaults::setLocations), of the new ones, comparing every value afresh.
void Settings::follow()
{
    Defaults* store = &Defaults::standard();
    // Connecting twice to the same store would run onStoreChanged() twice for each change.
    if (store == m_followed)
        return;
    m_followed = store;
    connect(store, &Defaults::changed, this, &Settings::onStoreChanged);
    connect(store, &QObject::destroyed, this, [this] {
        // Cleared because a new store could be allocated at the old address, and the test above
        // would then take it for one already followed.
        m_followed = nullptr;
        // Queued, so standard() is asked on a later turn of the event loop and not from within the
        // old store's destruction.
        QMetaObject::invokeMethod(this, &Settings::follow, Qt::QueuedConnection);
    });
    // The empty key compares every entry, which covers changes made before the connection and
    // values that differ in a new store.
    onStoreChanged(QString());
}

void Settings::onStoreChanged(const QString& key)
{
    // An empty key: another process changed the file; anything may have changed.
    for (int i = 0; i < entries().size(); ++i)
        if (key.isEmpty() || key == QLatin1String(entries().at(i).entry->key))
            compare(i);
}

void Settings::compare(int index)
{
    QVariant now = read(index);
    // What counts is the value read, not the stored one: when lightCount is absent and 3 is then
    // stored, it reads 3 both times and no signal goes out.
    if (now == m_seen.at(index))
        return;
    // Updated before the signal, so a handler that writes a setting and leads back here does not
    // have the same change announced again.
    m_seen[index] = std::move(now);
    // Invoking a signal's QMetaMethod emits it.
    entries().at(index).changed.invoke(this, Qt::DirectConnection);
}

// --- The properties ---

BgChoice Settings::bgChoice() const
{
    // Properties are named by text here and in the accessors below, so a misspelt name compiles
    // and stops the program in indexOf() at its first use.
    return caseOf<BgChoice>(read(indexOf("bgChoice")));
}
bool Settings::setBgChoice(BgChoice value)
{
    return write(indexOf("bgChoice"), rawValue(value));
}

QString Settings::bgCustomHex() const
{
    return read(indexOf("bgCustomHex")).toString();
}
bool Settings::setBgCustomHex(const QString& value)
{
    return write(indexOf("bgCustomHex"), value);
}

PaintChoice Settings::paintChoice() const
{
    return caseOf<PaintChoice>(read(indexOf("paintChoice")));
}
bool Settings::setPaintChoice(PaintChoice value)
{
    return write(indexOf("paintChoice"), rawValue(value));
}

QString Settings::plateNumber() const
{
    return read(indexOf("plateNumber")).toString();
}
bool Settings::setPlateNumber(const QString& value)
{
    return write(indexOf("plateNumber"), value);
}

double Settings::modelScale() const
{
    return read(indexOf("modelScale")).toDouble();
}
bool Settings::setModelScale(double value)
{
    // A value that is not finite is refused before the write, since readAs() would reject it and
    // the default would show. This false comes without writeFailed(), as no write was tried.
    return std::isfinite(value) && write(indexOf("modelScale"), value);
}

InteriorTint Settings::interiorTint() const
{
    return caseOf<InteriorTint>(read(indexOf("interiorTint")));
}
bool Settings::setInteriorTint(InteriorTint value)
{
    return write(indexOf("interiorTint"), rawValue(value));
}

AmbientColor Settings::ambientColor() const
{
    return caseOf<AmbientColor>(read(indexOf("ambientColor")));
}
bool Settings::setAmbientColor(AmbientColor value)
{
    return write(indexOf("ambientColor"), rawValue(value));
}

RimColor Settings::rimColor() const
{
    return caseOf<RimColor>(read(indexOf("rimColor")));
}
bool Settings::setRimColor(RimColor value)
{
    return write(indexOf("rimColor"), rawValue(value));
}

CaliperColor Settings::caliperColor() const
{
    return caseOf<CaliperColor>(read(indexOf("caliperColor")));
}
bool Settings::setCaliperColor(CaliperColor value)
{
    return write(indexOf("caliperColor"), rawValue(value));
}

int Settings::lightCount() const
{
    return read(indexOf("lightCount")).toInt();
}
bool Settings::setLightCount(int value)
{
    // Widened to the 64-bit type that readAs() asks for.
    return write(indexOf("lightCount"), qint64(value));
}

QString Settings::amapKey() const
{
    return read(indexOf("amapKey")).toString();
}
bool Settings::setAmapKey(const QString& value)
{
    return write(indexOf("amapKey"), value);
}

QString Settings::customCarName() const
{
    return read(indexOf("customCarName")).toString();
}
bool Settings::setCustomCarName(const QString& value)
{
    return write(indexOf("customCarName"), value);
}

bool Settings::controlConfirm() const
{
    return read(indexOf("controlConfirm")).toBool();
}
bool Settings::setControlConfirm(bool value)
{
    return write(indexOf("controlConfirm"), value);
}

double Settings::poseYaw() const
{
    return read(indexOf("poseYaw")).toDouble();
}
bool Settings::setPoseYaw(double value)
{
    // Only a finite angle reaches the store, as in setModelScale(); its range is not limited here.
    return std::isfinite(value) && write(indexOf("poseYaw"), value);
}

double Settings::posePitch() const
{
    return read(indexOf("posePitch")).toDouble();
}
bool Settings::setPosePitch(double value)
{
    return std::isfinite(value) && write(indexOf("posePitch"), value);
}

QStringList Settings::controlTileOrder() const
{
    return read(indexOf("controlTileOrder")).toStringList();
}
bool Settings::setControlTileOrder(const QStringList& value)
{
    // Ids are joined by ","; one holding a "," or empty could not be read back.
    for (const QString& id : value)
        if (id.isEmpty() || id.contains(u','))
            return false;
    // An empty list is stored as an empty text and reads back as an empty list.
    return write(indexOf("controlTileOrder"), value.join(u','));
}

bool Settings::demoFollowReal() const
{
    return read(indexOf("demoFollowReal")).toBool();
}
bool Settings::setDemoFollowReal(bool value)
{
    return write(indexOf("demoFollowReal"), value);
}

QString Settings::oilProvince() const
{
    // A stored empty text is a valid Text, so it is returned as it is; the default province stands
    // in only when no text is stored.
    return read(indexOf("oilProvince")).toString();
}
bool Settings::setOilProvince(const QString& value)
{
    return write(indexOf("oilProvince"), value);
}

QString Settings::oilCache() const
{
    // The text is not parsed here, so a caller has to expect one that is empty or not usable JSON.
    return read(indexOf("oilCache")).toString();
}
bool Settings::setOilCache(const QString& value)
{
    return write(indexOf("oilCache"), value);
}

QString Settings::driverName() const
{
    return read(indexOf("driverName")).toString();
}
bool Settings::setDriverName(const QString& value)
{
    return write(indexOf("driverName"), value);
}

bool Settings::notificationsAsked() const
{
    // False unless a Boolean true is stored, so a missing or mistyped value counts as not asked
    // yet.
    return read(indexOf("notificationsAsked")).toBool();
}
bool Settings::setNotificationsAsked(bool value)
{
    return write(indexOf("notificationsAsked"), value);
}

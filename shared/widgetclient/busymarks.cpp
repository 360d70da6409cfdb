#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "async/clock.h"
#include "caraction/caraction.h"
#include "cloudcore/requestutils.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "widgetreload/widgetreload.h"
#include "widgetsnapshot/widgetsnapshot.h"

#include <QJsonDocument>
#include <QLocale>
#include <QMutexLocker>
#include <QVariantMap>

using namespace WidgetCarClient;

namespace {

std::optional<double> numberOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

// The suite's form: a dictionary whose values are all numbers.
std::optional<BusyMap> busyMapFromSuite(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap dictionary = stored.toMap();
    BusyMap map;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        const std::optional<double> time = numberOf(it.value());
        if (!time)
            return std::nullopt;
        map.insert(it.key(), *time);
    }
    return map;
}

// The keychain's form.
std::optional<BusyMap> busyMapFromKeychain()
{
    const std::optional<QString> text = sharedKeychainString(QString::fromLatin1(kBusyMapKey));
    if (!text)
        return std::nullopt;
    return busyMapFromJson(text->toUtf8());
}

BusyMap busyMapFrom(const QVariant& suiteValue)
{
    if (std::optional<BusyMap> map = busyMapFromSuite(suiteValue))
        return *map;
    return busyMapFromKeychain().value_or(BusyMap());
}

QVariantMap suiteForm(const BusyMap& map)
{
    QVariantMap dictionary;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        dictionary.insert(it.key(), it.value());
    return dictionary;
}

void saveKeychainCopy(const BusyMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    sharedKeychainSet(QJsonDocument(object).toJson(QJsonDocument::Compact), QString::fromLatin1(kBusyMapKey));
}

double nowSeconds()
{
    return Clock::current().now().toMSecsSinceEpoch() / 1000.0;
}

// Changes the busy map under the process-wide lock and, across processes, under the
// suite's file lock, which covers the read, the change and both copies' writes. With
// recordLastAction the time of the change becomes the last action.
void changeBusyMap(const std::function<void(BusyMap&, double now)>& change, bool recordLastAction)
{
    QMutexLocker lock(&detail::stateMutex());
    const double now = nowSeconds();
    const auto apply = [&](const QVariant& stored) -> QVariant {
        BusyMap map = busyMapFrom(stored);
        change(map, now);
        saveKeychainCopy(map);
        if (recordLastAction)
            sharedKeychainSet(QString::number(now, 'f', QLocale::FloatingPointShortest).toUtf8(),
                              QString::fromLatin1(kLastActionKey));
        return suiteForm(map);
    };
    Defaults* suite = detail::appGroupSuite();
    bool applied = false;
    if (suite) {
        suite->update(QString::fromLatin1(kBusyMapKey), [&](const QVariant& stored) {
            applied = true;
            return apply(stored);
        });
    }
    // No suite, or it could not be locked or read: the keychain copies still change.
    if (!applied)
        apply(suite ? suite->value(QString::fromLatin1(kBusyMapKey)) : QVariant());
    if (recordLastAction && suite)
        suite->setValue(QString::fromLatin1(kLastActionKey), now);
    reloadWidgetTimelines(QString::fromLatin1(widgetreload::widgetKind));
}

} // namespace

std::optional<BusyMap> WidgetCarClient::busyMapFromJson(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    BusyMap map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it->isDouble())
            return std::nullopt;
        map.insert(it.key(), it->toDouble());
    }
    return map;
}

BusyMap WidgetCarClient::loadBusyMap()
{
    Defaults* suite = detail::appGroupSuite();
    return busyMapFrom(suite ? suite->value(QString::fromLatin1(kBusyMapKey)) : QVariant());
}

void WidgetCarClient::saveBusyMap(const BusyMap& map)
{
    if (Defaults* suite = detail::appGroupSuite())
        suite->setValue(QString::fromLatin1(kBusyMapKey), suiteForm(map));
    saveKeychainCopy(map);
}

void WidgetCarClient::markBusy(const QString& id)
{
    changeBusyMap([&id](BusyMap& map, double now) { map.insert(id, now); }, false);
}

void WidgetCarClient::clearBusy(const QString& id)
{
    changeBusyMap([&id](BusyMap& map, double) { map.remove(id); }, true);
}

QSet<QString> WidgetCarClient::filterFreshBusy(const BusyMap& map, double now)
{
    QSet<QString> fresh;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (now - it.value() <= 60)
            fresh.insert(it.key());
    }
    return fresh;
}

QString WidgetCarClient::cachedSnapshotValue(const QString& key)
{
    const std::optional<QJsonObject> snapshot = WidgetSnapshot::storedObject(detail::appGroupSuite());
    return snapshot ? stringValueOf(snapshot->value(key)) : QString();
}

ToggleLabel WidgetCarClient::toggleLabel(const QString& actionId)
{
    const WidgetButton* button = CarActions::widgetButton(actionId);
    if (!button || !button->toggle)
        return {actionId, QStringLiteral("circle")};
    const WidgetToggle& toggle = *button->toggle;
    const ToggleSide& side = toggle.sideFor(cachedSnapshotValue(toggle.snapshotField));
    return {side.title, side.symbol};
}

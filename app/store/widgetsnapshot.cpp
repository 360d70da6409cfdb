#include "widgetsnapshot.h"

#include "appstore.h"

#include <clock.h>
#include <constants.h>
#include <defaults.h>
#include <sharedstore.h>
#include <theme.h>
#include <widgetreload.h>

#include <QJsonDocument>

namespace {

const QString kUpdatedAt = QStringLiteral("updatedAt");

bool windowsClosed(const AppStore& store)
{
    using namespace constants;
    for (const QString& key : {windowFrontLeftKey(), windowFrontRightKey(), windowRearLeftKey(), windowRearRightKey()})
        if (store.conditionValue(key) != u"2")
            return false;
    return true;
}

// The stored suite copy as an object; nothing when absent or not a JSON object.
std::optional<QJsonObject> storedSnapshot(const Defaults& suite)
{
    const std::optional<QByteArray> data = suite.dataValue(QString::fromLatin1(kSnapshotKey));
    if (!data)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

QJsonObject widgetSnapshot(const AppStore& store, double updatedAt)
{
    using namespace constants;
    const QString customName =
        Defaults::standard().stringValue(QString::fromLatin1(customCarNameKey)).value_or(QString());
    const std::optional<Session>& session = store.session();
    QJsonObject snapshot;
    snapshot.insert(QStringLiteral("carName"), carDisplayName(customName, session ? session->carName : QString()));
    snapshot.insert(QStringLiteral("plate"), session ? session->plate : QString());
    snapshot.insert(QStringLiteral("oilSurplus"), store.conditionValue(fuelLevelKey()));
    snapshot.insert(QStringLiteral("mileageSurplus"), store.conditionValue(rangeKey()));
    snapshot.insert(QStringLiteral("odometer"), store.conditionValue(odometerKey()));
    snapshot.insert(QStringLiteral("airState"), store.conditionValue(airStateKey()));
    snapshot.insert(QStringLiteral("averageFuel"), store.conditionValue(averageFuelKey()));
    snapshot.insert(QStringLiteral("doorLock"), store.conditionValue(doorLockKey()));
    snapshot.insert(QStringLiteral("engineState"), store.conditionValue(engineStateKey()));
    snapshot.insert(QStringLiteral("sunroofOperateState"), store.conditionValue(sunroofStateKey()));
    snapshot.insert(QStringLiteral("dSeatHeatingState"), store.conditionValue(driverSeatHeatKey()));
    snapshot.insert(QStringLiteral("windowsClosed"), windowsClosed(store));
    snapshot.insert(QStringLiteral("online"), store.conditionValue(onlineKey()) == u"1");
    snapshot.insert(kUpdatedAt, updatedAt);
    return snapshot;
}

void writeWidgetSnapshot(const AppStore& store)
{
    if (!store.hasCondition())
        return;
    Defaults* suite = Defaults::suite(QString::fromLatin1(kAppGroup));
    const QJsonObject snapshot = widgetSnapshot(store, Clock::current().now().toMSecsSinceEpoch() / 1000.0);
    const QByteArray json = QJsonDocument(snapshot).toJson(QJsonDocument::Compact);
    const QString keychainKey = QString::fromLatin1(kSnapshotKeychainKey);

    if (suite) {
        if (std::optional<QJsonObject> stored = storedSnapshot(*suite)) {
            QJsonObject content = snapshot;
            content.remove(kUpdatedAt);
            stored->remove(kUpdatedAt);
            if (*stored == content) {
                if (sharedKeychainData(keychainKey) != json)
                    sharedKeychainSet(json, keychainKey);
                return;
            }
        }
        suite->setValue(QString::fromLatin1(kSnapshotKey), json);
    }
    sharedKeychainSet(json, keychainKey);
    reloadAllWidgetTimelines();
}

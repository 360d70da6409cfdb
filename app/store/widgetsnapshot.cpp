#include "store/widgetsnapshot.h"

#include "store/appstore.h"
#include "store/statusparsing.h"

#include "async/clock.h"
#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "shell/theme/theme.h"
#include "widgetreload/widgetreload.h"

#include <QJsonDocument>

namespace {

const QString kUpdatedAt = QStringLiteral("updatedAt");

// A status member as the store shows it ("-" when missing).
QString statusText(const QJsonObject& status, const QString& key)
{
    return statusValueText(status.value(key));
}

bool windowsClosed(const QJsonObject& status)
{
    using namespace constants;
    for (const QString& key : {windowFrontLeftKey(), windowFrontRightKey(), windowRearLeftKey(), windowRearRightKey()})
        if (statusText(status, key) != u"2")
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

QJsonObject widgetSnapshot(const std::optional<Session>& session, const QJsonObject& status, double updatedAt)
{
    using namespace constants;
    const QString customName =
        Defaults::standard().stringValue(QString::fromLatin1(customCarNameKey)).value_or(QString());
    QJsonObject snapshot;
    snapshot.insert(QStringLiteral("carName"), carDisplayName(customName, session ? session->carName : QString()));
    snapshot.insert(QStringLiteral("plate"), session ? session->plate : QString());
    snapshot.insert(QStringLiteral("oilSurplus"), statusText(status, fuelLevelKey()));
    snapshot.insert(QStringLiteral("mileageSurplus"), statusText(status, rangeKey()));
    snapshot.insert(QStringLiteral("odometer"), statusText(status, odometerKey()));
    snapshot.insert(QStringLiteral("airState"), statusText(status, airStateKey()));
    snapshot.insert(QStringLiteral("averageFuel"), statusText(status, averageFuelKey()));
    snapshot.insert(QStringLiteral("doorLock"), statusText(status, doorLockKey()));
    snapshot.insert(QStringLiteral("engineState"), statusText(status, engineStateKey()));
    snapshot.insert(QStringLiteral("sunroofOperateState"), statusText(status, sunroofStateKey()));
    snapshot.insert(QStringLiteral("dSeatHeatingState"), statusText(status, driverSeatHeatKey()));
    snapshot.insert(QStringLiteral("windowsClosed"), windowsClosed(status));
    snapshot.insert(QStringLiteral("online"), statusText(status, onlineKey()) == u"1");
    snapshot.insert(kUpdatedAt, updatedAt);
    return snapshot;
}

QJsonObject widgetSnapshot(const AppStore& store, double updatedAt)
{
    return widgetSnapshot(store.session(), store.condition().value_or(QJsonObject()), updatedAt);
}

void writeWidgetSnapshot(const AppStore& store)
{
    if (store.hasCondition())
        writeWidgetSnapshot(store.session(), *store.condition());
}

void writeWidgetSnapshot(const std::optional<Session>& session, const QJsonObject& status)
{
    Defaults* suite = Defaults::suite(QString::fromLatin1(kAppGroup));
    const QJsonObject snapshot = widgetSnapshot(session, status, Clock::current().now().toMSecsSinceEpoch() / 1000.0);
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

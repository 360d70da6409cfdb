#include "store/widgetsnapshot.h"

#include "store/appstore.h"

#include "appearance/theme.h"
#include "async/clock.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "preferences/settings.h"
#include "widgetreload/widgetreload.h"

#include <QJsonDocument>

#include <QCoroFuture>

namespace {

const QString kUpdatedAt = QStringLiteral("updatedAt");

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

double nowSeconds()
{
    return Clock::current().now().toMSecsSinceEpoch() / 1000.0;
}

// Writes the snapshot's two copies as the writer does; answers whether its content
// changed, which asks for a reload.
bool storeSnapshot(const QJsonObject& snapshot)
{
    Defaults* suite = Defaults::suite(QString::fromLatin1(kAppGroup));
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
                return false;
            }
        }
        // A suite that cannot be written disables the change test, as one that
        // cannot be opened does.
        suite->setValue(QString::fromLatin1(kSnapshotKey), json);
    }
    sharedKeychainSet(json, keychainKey);
    return true;
}

} // namespace

QJsonObject widgetSnapshot(const std::optional<Session>& session, const VehicleStatus& status, double updatedAt)
{
    const QString customName = Settings::instance().customCarName();
    QJsonObject snapshot;
    snapshot.insert(QStringLiteral("carName"), carDisplayName(customName, session ? session->carName : QString()));
    snapshot.insert(QStringLiteral("plate"), session ? session->plate : QString());
    snapshot.insert(QStringLiteral("oilSurplus"), status.fuelLevel());
    snapshot.insert(QStringLiteral("mileageSurplus"), status.range());
    snapshot.insert(QStringLiteral("odometer"), status.odometer());
    snapshot.insert(QStringLiteral("airState"), status.airValue());
    snapshot.insert(QStringLiteral("averageFuel"), status.averageFuel());
    snapshot.insert(QStringLiteral("doorLock"), status.doorLockValue());
    snapshot.insert(QStringLiteral("engineState"), status.engineValue());
    snapshot.insert(QStringLiteral("sunroofOperateState"), status.sunroofValue());
    snapshot.insert(QStringLiteral("dSeatHeatingState"), status.seatValue(VehicleStatus::Seat::DriverHeat));
    snapshot.insert(QStringLiteral("windowsClosed"), status.windowsClosed());
    snapshot.insert(QStringLiteral("online"), status.online());
    snapshot.insert(kUpdatedAt, updatedAt);
    return snapshot;
}

QJsonObject widgetSnapshot(const AppStore& store, double updatedAt)
{
    return widgetSnapshot(store.session(), store.status(), updatedAt);
}

void writeWidgetSnapshot(const AppStore& store)
{
    if (store.status().hasData())
        writeWidgetSnapshot(store.session(), store.status());
}

void writeWidgetSnapshot(const std::optional<Session>& session, const VehicleStatus& status)
{
    if (storeSnapshot(widgetSnapshot(session, status, nowSeconds())))
        reloadAllWidgetTimelines();
}

QCoro::Task<> writeWidgetSnapshotAsync(const AppStore& store, CancellationToken cancel)
{
    if (!store.status().hasData())
        co_return;
    QCoro::Task<> writing = writeWidgetSnapshotAsync(store.session(), store.status(), std::move(cancel));
    co_await std::move(writing);
}

QCoro::Task<> writeWidgetSnapshotAsync(std::optional<Session> session, VehicleStatus status, CancellationToken cancel)
{
    const QFuture<bool> storing = Keychain::runInOrder(
        [snapshot = widgetSnapshot(session, status, nowSeconds())] { return storeSnapshot(snapshot); },
        std::move(cancel));
    if (co_await storing)
        reloadAllWidgetTimelines();
}

/*
 * Builds a widget snapshot from a session and a status, stores it and asks the widgets to reload
 * when its content changed. The overloads that take a store skip a status without data and hand
 * the rest to those that take a session and a status. The plain form writes on the calling thread,
 * while the awaited one passes the writing to a keychain lane.
 */
#include "store/widgetsnapshot.h"

#include "store/appstore.h"

#include "appearance/theme.h"
#include "async/clock.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "preferences/settings.h"
#include "widgetreload/widgetreload.h"
#include "widgetsnapshot/widgetsnapshot.h"

#include <QCoroFuture>

namespace {

// The snapshot of a session and a status, stamped now.
WidgetSnapshot snapshotOf(const std::optional<Session>& session, const VehicleStatus& status)
{
    const QString customName = Settings::instance().customCarName();
    // The time stamp is in seconds with the milliseconds as a fraction: 1500 ms becomes 1.5.
    return WidgetSnapshot::fromStatus(status, carDisplayName(customName, session ? session->carName : QString()),
                                      session ? session->plate : QString(),
                                      Clock::current().now().toMSecsSinceEpoch() / 1000.0);
}

// Writes the snapshot's two copies when its content changed; answers whether it did,
// which asks for a reload.
bool storeSnapshot(const WidgetSnapshot& snapshot)
{
    return snapshot.writeIfChanged(Defaults::suite(QString::fromLatin1(kAppGroup)), WidgetSnapshot::NoValue::Dash);
}

} // namespace

void writeWidgetSnapshot(const AppStore& store)
{
    if (store.status().hasData())
        writeWidgetSnapshot(store.session(), store.status());
}

void writeWidgetSnapshot(const std::optional<Session>& session, const VehicleStatus& status)
{
    if (storeSnapshot(snapshotOf(session, status)))
        reloadAllWidgetTimelines();
}

QCoro::Task<> writeWidgetSnapshotAsync(const AppStore& store, CancellationToken cancel)
{
    if (!store.status().hasData())
        co_return;
    // Session and status are passed by value, so the writing no longer needs the store while it
    // waits.
    QCoro::Task<> writing = writeWidgetSnapshotAsync(store.session(), store.status(), std::move(cancel));
    co_await std::move(writing);
}

QCoro::Task<> writeWidgetSnapshotAsync(std::optional<Session> session, VehicleStatus status, CancellationToken cancel)
{
    // The capture is evaluated before the job is queued, so the settings and the clock are read on
    // the calling thread and the job only gets the finished snapshot.
    const QFuture<bool> storing = Keychain::runInOrder(
        Keychain::Prompt::never, [snapshot = snapshotOf(session, status)] { return storeSnapshot(snapshot); },
        std::move(cancel));
    if (co_await storing)
        reloadAllWidgetTimelines();
}

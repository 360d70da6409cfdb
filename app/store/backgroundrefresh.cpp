#include "store/backgroundrefresh.h"

#include "store/widgetsnapshot.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloud/ascrequest.h"
#include "cloud/session.h"
#include "cloud/skyvane.h"

#include <QCoro/QCoroTask>
#include <QProcess>
#include <QTimer>

#include <optional>

QStringList backgroundRefreshCommand(const QString& executable, qint64 stamp)
{
    return {QStringLiteral("systemd-run"), QStringLiteral("--user"),
            QStringLiteral("--on-active=%1s").arg(kBackgroundRefreshDelaySeconds),
            QStringLiteral("--unit=%1-%2").arg(QString::fromLatin1(kBackgroundRefreshId)).arg(stamp),
            // The timer and the finished run are unloaded, not kept around.
            QStringLiteral("--timer-property=RemainAfterElapse=no"), QStringLiteral("--collect"),
            QStringLiteral("--quiet"), executable, QString::fromLatin1(kBackgroundRefreshArgument)};
}

bool startDetachedCommand(const QStringList& command)
{
    if (command.isEmpty())
        return false;
    return QProcess::startDetached(command.first(), command.mid(1));
}

void scheduleBackgroundRefresh(const QString& executable, const BackgroundLauncher& launch)
{
    if (launch)
        launch(backgroundRefreshCommand(executable, Clock::current().now().toMSecsSinceEpoch()));
}

QCoro::Task<bool> performBackgroundRefresh(CancellationToken cancel)
{
    const std::optional<Session> session = loadStoredSession();
    if (!session)
        co_return false;
    // Any failure ends the run unfinished.
    std::optional<QJsonObject> status;
    try {
        if (session->channel == ControlChannel::asc)
            status = co_await fetchVehicleStatusAsc(*session, cancel);
        else
            status = co_await fetchVehicleStatus(*session, cancel);
    } catch (...) {
        status.reset();
    }
    if (!status || cancel.isCancelled())
        co_return false;
    writeWidgetSnapshot(session, *status);
    co_return true;
}

bool runBackgroundRefresh(const QString& executable, std::chrono::milliseconds limit)
{
    scheduleBackgroundRefresh(executable);
    CancellationToken cancel;
    QTimer expiry;
    expiry.setSingleShot(true);
    QObject::connect(&expiry, &QTimer::timeout, [cancel]() mutable { cancel.cancel(); });
    expiry.start(limit);
    return waitForTask(performBackgroundRefresh(cancel));
}

#include "store/backgroundrefresh.h"

#include "store/widgetsnapshot.h"

#include "async/detached.h"
#include "async/waitfortask.h"
#include "cloud/carchannel.h"
#include "cloud/session.h"
#include "keychain/keychain.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QCoro/QCoroProcess>
#include <QProcess>
#include <QTimer>
#include <algorithm>

#include <memory>
#include <optional>

namespace {

// How long one scheduling command may take.
constexpr std::chrono::seconds kCommandLimit(5);

} // namespace

QStringList backgroundRefreshUnits()
{
    const QString id = QString::fromLatin1(kBackgroundRefreshId);
    return {id, id + QStringLiteral("-next")};
}

QList<QStringList> backgroundRefreshCommands(const QString& executable, const QString& unit)
{
    QStringList stop{QStringLiteral("systemctl"), QStringLiteral("--user"), QStringLiteral("stop")};
    for (const QString& name : backgroundRefreshUnits())
        stop.append(name + QStringLiteral(".timer"));
    const QStringList start{
        QStringLiteral("systemd-run"), QStringLiteral("--user"),
        QStringLiteral("--on-active=%1s").arg(kBackgroundRefreshDelaySeconds), QStringLiteral("--unit=") + unit,
        QStringLiteral("--setenv=%1=%2").arg(QString::fromLatin1(kBackgroundRefreshUnitVariable), unit),
        // The timer and the finished run are unloaded, not kept around.
        QStringLiteral("--timer-property=RemainAfterElapse=no"), QStringLiteral("--collect"), QStringLiteral("--quiet"),
        executable, QString::fromLatin1(kBackgroundRefreshArgument)};
    return {stop, start};
}

QCoro::Task<> runCommandsInOrder(QList<QStringList> commands, std::chrono::milliseconds limit)
{
    for (const QStringList& command : commands) {
        if (command.isEmpty())
            continue;
        auto process = std::make_unique<QProcess>();
        process->setProgram(command.first());
        process->setArguments(command.mid(1));
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        if (!co_await qCoro(*process).start(QIODevice::ReadOnly))
            continue;
        if (!co_await qCoro(*process).waitForFinished(limit)) {
            process->kill();
            co_await qCoro(*process).waitForFinished(limit);
        }
    }
}

void launchInBackground(const QList<QStringList>& commands)
{
    startDetached(runCommandsInOrder(commands, kCommandLimit), "background refresh scheduling");
}

void scheduleBackgroundRefresh(const QString& executable, const BackgroundLauncher& launch)
{
    if (!launch)
        return;
    const QStringList units = backgroundRefreshUnits();
    const QString own = qEnvironmentVariable(kBackgroundRefreshUnitVariable);
    launch(backgroundRefreshCommands(executable, own == units.first() ? units.last() : units.first()));
}

namespace {

QCoro::Task<bool> refreshWith(std::optional<Session> session, CancellationToken cancel)
{
    if (!session)
        co_return false;
    // Any failure ends the run unfinished.
    std::optional<QJsonObject> status;
    const std::unique_ptr<CarChannel> channel = CarChannel::forSession(*session);
    try {
        status = co_await channel->fetchStatus(cancel);
    } catch (...) {
        status.reset();
    }
    if (status && !cancel.isCancelled()) {
        QCoro::Task<> writing = writeWidgetSnapshotAsync(session, VehicleStatus::fromJson(*status), cancel);
        co_await std::move(writing);
    }
    // The run ends with the process: an asc registration it started ends first.
    co_await channel->settled(cancel);
    co_return status && !cancel.isCancelled();
}

// A whole run: the stored session, the next wake unless there is surely none, the
// refresh. Nobody asked for it, so it never asks to unlock the keyring: a locked one reads
// as failed, and may hold a session, so the wakes go on; only a keychain that holds none
// ends them (wakes must not outlive a logout). Every keychain call in it ends as soon as
// `cancel` fires.
QCoro::Task<bool> backgroundRun(QString executable, CancellationToken cancel)
{
    QCoro::Task<Keychain::Read<Session>> loading = readStoredSessionAsync(Keychain::Prompt::never, cancel);
    Keychain::Read<Session> read = co_await std::move(loading);
    if (!read.isNone()) {
        // Waited for here: the process must not end while the wake is being asked for.
        QList<QStringList> scheduling;
        scheduleBackgroundRefresh(executable,
                                  [&scheduling](const QList<QStringList>& commands) { scheduling = commands; });
        QCoro::Task<> asking = runCommandsInOrder(std::move(scheduling), kCommandLimit);
        co_await std::move(asking);
    }
    QCoro::Task<bool> refreshing = refreshWith(std::move(read.value), cancel);
    co_return co_await std::move(refreshing);
}

} // namespace

QCoro::Task<bool> performBackgroundRefresh(CancellationToken cancel)
{
    QCoro::Task<Keychain::Read<Session>> loading = readStoredSessionAsync(Keychain::Prompt::never, cancel);
    Keychain::Read<Session> read = co_await std::move(loading);
    QCoro::Task<bool> refreshing = refreshWith(std::move(read.value), std::move(cancel));
    co_return co_await std::move(refreshing);
}

bool runBackgroundRefresh(const QString& executable, std::chrono::milliseconds limit)
{
    CancellationToken cancel;
    QTimer expiry;
    expiry.setSingleShot(true);
    QObject::connect(&expiry, &QTimer::timeout, [cancel]() mutable { cancel.cancel(); });
    expiry.start(limit);
    const bool refreshed = waitForTask(backgroundRun(executable, cancel));
    // The snapshot's keychain copy is written in the background: it gets what is left of
    // the run's time, and the process ends by the run's limit whatever the keychain does.
    Keychain::finish(std::chrono::milliseconds(std::max(expiry.remainingTime(), 0)));
    return refreshed;
}

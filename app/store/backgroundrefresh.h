#pragma once

#include "async/cancellation.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// Background refresh: a user timer of systemd wakes the app headless
// ("TovrenCar --background-refresh") some time after it was scheduled; the run
// fetches the vehicle status once on the session's channel and writes the widget
// snapshot.
inline constexpr char kBackgroundRefreshId[] = "com.kavo5512.tovrencar.refresh";
inline constexpr char kBackgroundRefreshArgument[] = "--background-refresh";
inline constexpr int kBackgroundRefreshDelaySeconds = 2700;

// The command that asks for the next wake: the program ("systemd-run") first, then
// its arguments, ending with the executable and kBackgroundRefreshArgument. The
// transient unit is named kBackgroundRefreshId + "-" + `stamp`, so that a run can ask
// for the next wake while its own unit is still active.
QStringList backgroundRefreshCommand(const QString& executable, qint64 stamp);

// Starts a command (program first) without waiting for it; false when it could not
// be started.
using BackgroundLauncher = std::function<bool(const QStringList& command)>;
bool startDetachedCommand(const QStringList& command);

// Asks for the next wake of `executable` (the unit stamped with the current time in
// milliseconds). A failed submission is dropped: nothing is
// reported or retried.
void scheduleBackgroundRefresh(const QString& executable, const BackgroundLauncher& launch = startDetachedCommand);

// One refresh: loads the stored session, fetches the status on its channel (one
// request) and writes the widget snapshot. False without a session, on any error,
// and when `cancel` fired before the snapshot was written; true otherwise.
QCoro::Task<bool> performBackgroundRefresh(CancellationToken cancel = {});

// A whole headless run: schedules the next wake of `executable` first, then performs
// the refresh, cancelled when `limit` has passed. Blocks in a local event loop;
// returns the refresh's result.
bool runBackgroundRefresh(const QString& executable, std::chrono::milliseconds limit);

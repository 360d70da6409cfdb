#pragma once

#include "async/cancellation.h"

#include <QCoro/QCoroTask>
#include <QList>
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
// Set in the environment of a woken run: the unit it runs in.
inline constexpr char kBackgroundRefreshUnitVariable[] = "TOVREN_REFRESH_UNIT";

// The two unit names a wake takes. A woken run asks for the next wake while its own
// unit is still active, and systemd refuses a second unit of the same name, so the
// next wake takes the other name.
QStringList backgroundRefreshUnits();

// The commands of one scheduling, program first, run one after the other: stop every
// pending wake, then ask for a new one, in `unit`, of `executable` with
// kBackgroundRefreshArgument. At most one wake is ever pending.
QList<QStringList> backgroundRefreshCommands(const QString& executable, const QString& unit);

// Runs commands one after the other, each once the previous one ended (whatever its
// exit code), each at most `limit`. Never fails.
QCoro::Task<> runCommandsInOrder(QList<QStringList> commands, std::chrono::milliseconds limit);

// Carries out the commands of a scheduling; the default starts runCommandsInOrder
// without waiting for it.
using BackgroundLauncher = std::function<void(const QList<QStringList>& commands)>;
void launchInBackground(const QList<QStringList>& commands);

// Replaces the pending wake of `executable` by one 2700 s from now, in the unit that
// this process does not run in. A failed submission is dropped: nothing is reported
// or retried.
void scheduleBackgroundRefresh(const QString& executable, const BackgroundLauncher& launch = launchInBackground);

// One refresh: loads the stored session, fetches the status on its channel (one
// status request; an asc car is registered first) and writes the widget snapshot.
// The keychain is awaited on its worker, and its calls end as soon as `cancel`
// fires. False without a session (none stored, or the keychain did not answer), on
// any error, and when `cancel` fired before the snapshot was written; true otherwise.
QCoro::Task<bool> performBackgroundRefresh(CancellationToken cancel = {});

// A whole headless run: with a stored session, schedules the next wake of
// `executable` first (without one, nothing is scheduled: a signed-out app needs no
// wakes), then performs the refresh, cancelled when `limit` has passed. Blocks in a
// local event loop; returns the refresh's result. A keychain that does not answer
// does not hold the run past `limit`: its calls end when the run is cancelled.
bool runBackgroundRefresh(const QString& executable, std::chrono::milliseconds limit);

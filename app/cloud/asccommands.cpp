/*
 * Builds the asc remote commands from three parts: a path, the command's own pairs and, for the
 * watched ones, an Expectation that judges a status. submit() posts the pairs and throws on a
 * refusal, and the simple commands are nothing more than that. submitAndWatch() runs submit()
 * first and then reads the status until the Expectation holds, so a refused command is never
 * polled. The public functions are plain functions that choose the parts and return the task.
 */
#include "cloud/asccommands.h"

#include "cloud/ascrequest.h"

#include "cloudcore/constants.h"
#include "vehiclestatus/vehiclestatus.h"

#include <functional>

namespace {

using namespace constants;

using Expectation = std::function<bool(const QJsonObject&)>;

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The check runs long after this function has returned, so key and value are captured by copy. The
// same holds for the other Expectation makers.
Expectation fieldEquals(const QString& key, const QString& value)
{
    return [key, value](const QJsonObject& status) { return stringValueOf(status.value(key)) == value; };
}

Expectation windowsAt(const QString& expected)
{
    return [expected](const QJsonObject& status) {
        const std::array<QString, 4> windows = VehicleStatus::fromJson(status).windowValues();
        // One window that differs makes the read a miss: with "0" expected, the values "0", "0",
        // "1", "0" do not count as done.
        return std::all_of(windows.cbegin(), windows.cend(), [&](const QString& value) { return value == expected; });
    };
}

Expectation sunroofAt(VehicleStatus::Sunroof target)
{
    // Compares the decoded state and not the raw code, so different codes for one state count
    // alike: for an open sunroof both "6" and "7" end the watch.
    return [target](const QJsonObject& status) { return VehicleStatus::fromJson(status).sunroof() == target; };
}

QCoro::Task<> submit(Session session, QString path, ParamList pairs, std::optional<QString> controlToken,
                     CancellationToken cancel)
{
    const QJsonObject answer = co_await postAscCommand(std::move(session), std::move(path), std::move(controlToken),
                                                       true, std::move(pairs), std::move(cancel));
    // Throws unless the service accepted the command. This is what keeps submitAndWatch() from
    // going on to its status reads after a refusal.
    checkAscSubmitted(answer);
}

// Submits the command and reads the status until `reached` holds.
QCoro::Task<QJsonObject> submitAndWatch(Session session, QString path, ParamList pairs,
                                        std::optional<QString> controlToken, Expectation reached,
                                        CancellationToken cancel)
{
    // The session and the token are copied here because the status reads below still need them.
    co_await submit(session, std::move(path), std::move(pairs), std::move(controlToken), cancel);
    // Holds its own copy of the session and hands a fresh one to every read, as
    // fetchVehicleStatusAsc() consumes its argument and may be called several times.
    const AscStatusRead read = [session](CancellationToken c) { return fetchVehicleStatusAsc(session, std::move(c)); };
    co_return co_await awaitAscStatus(read, std::move(reached), {}, std::move(cancel));
}

} // namespace

QCoro::Task<QJsonObject> sendLockCommandAsc(Session session, bool lock, std::optional<QString> controlToken,
                                            CancellationToken cancel)
{
    ParamList pairs = ascLockPairs(lock);
    // The door lock field runs against the usual switch sense: locked reads "0" and unlocked "1".
    // flag(lock) would give "1" for a lock command and wait for the wrong state.
    Expectation reached = fieldEquals(doorLockKey(), lock ? QStringLiteral("0") : QStringLiteral("1"));
    return submitAndWatch(std::move(session), ascLockPath(), std::move(pairs), std::move(controlToken),
                          std::move(reached), std::move(cancel));
}

QCoro::Task<QJsonObject> sendEngineCommandAsc(Session session, bool start, std::optional<QString> controlToken,
                                              CancellationToken cancel)
{
    ParamList pairs = ascEnginePairs(start);
    // Whether the engine counts as started or stopped is left to isEngineStateReached(), as it
    // takes the whole status and not one field's value.
    Expectation reached = [start](const QJsonObject& status) { return isEngineStateReached(status, start); };
    return submitAndWatch(std::move(session), ascEnginePath(), std::move(pairs), std::move(controlToken),
                          std::move(reached), std::move(cancel));
}

QCoro::Task<QJsonObject> sendWindowCommandAsc(Session session, QString code, QString expected,
                                              std::optional<QString> controlToken, CancellationToken cancel)
{
    // Only code is sent; expected serves the watch alone. The caller must pass two that belong
    // together, otherwise an accepted command can still end as unconfirmed.
    ParamList pairs = singlePair(ascSwitchKey(), code);
    Expectation reached = windowsAt(expected);
    return submitAndWatch(std::move(session), ascWindowsPath(), std::move(pairs), std::move(controlToken),
                          std::move(reached), std::move(cancel));
}

QCoro::Task<QJsonObject> sendSunroofCommandAsc(Session session, QString operation, VehicleStatus::Sunroof target,
                                               std::optional<QString> controlToken, CancellationToken cancel)
{
    ParamList pairs = ascSunroofPairs(operation);
    Expectation reached = sunroofAt(target);
    return submitAndWatch(std::move(session), ascSunroofPath(), std::move(pairs), std::move(controlToken),
                          std::move(reached), std::move(cancel));
}

QCoro::Task<> sendAirOrderAsc(Session session, ParamList parameters, std::optional<QString> controlToken,
                              CancellationToken cancel)
{
    // Despite the general name, this posts to the seat path. The channel sends its climate orders
    // to the climate path itself.
    return submit(std::move(session), ascSeatPath(), std::move(parameters), std::move(controlToken), std::move(cancel));
}

QCoro::Task<> sendFindCarCommandAsc(Session session, std::optional<QString> controlToken, CancellationToken cancel)
{
    // The value is the number 1, not the text "1" that flag() gives the trunk and wheel heating
    // commands.
    ParamList pairs = singlePair(ascSwitchKey(), qint64(1));
    return submit(std::move(session), ascFindCarPath(), std::move(pairs), std::move(controlToken), std::move(cancel));
}

QCoro::Task<> sendTrunkCommandAsc(Session session, bool open, std::optional<QString> controlToken,
                                  CancellationToken cancel)
{
    ParamList pairs = singlePair(ascSwitchKey(), flag(open));
    return submit(std::move(session), ascTrunkPath(), std::move(pairs), std::move(controlToken), std::move(cancel));
}

QCoro::Task<> sendAuxSwitchCommandAsc(Session session, bool on, std::optional<QString> controlToken,
                                      CancellationToken cancel)
{
    ParamList pairs = singlePair(ascSwitchKey(), flag(on));
    return submit(std::move(session), ascWheelHeatPath(), std::move(pairs), std::move(controlToken), std::move(cancel));
}

QCoro::Task<> postLockCommandAsc(Session session, bool lock, std::optional<QString> controlToken,
                                 CancellationToken cancel)
{
    // Shares ascLockPairs() and the path with sendLockCommandAsc(), so a change to the lock form
    // must suit both.
    ParamList pairs = ascLockPairs(lock);
    return submit(std::move(session), ascLockPath(), std::move(pairs), std::move(controlToken), std::move(cancel));
}

/*
 * Carries a car command from its CarCall to a recorded outcome. performCall has dispatchOf choose
 * the dispatch step for the call's kind, and runFlow sets that step in the common frame. Simple
 * steps hand a CommandPlan to detail::dispatchCommand; opening the sunroof, seat heat on skyvane
 * and switching the air on read the status first, because what they send, or whether they send,
 * depends on it. A flow that fails is recorded and notified before its exception goes on to the
 * caller.
 */
#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "cloudcore/constants.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QStringList>

#include <algorithm>

using namespace WidgetCarClient;

namespace {

using namespace constants;
using detail::CommandPlan;

// The dispatch step of one flow.
using Dispatch = std::function<QCoro::Task<>(Creds, QString, CancellationToken)>;

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QStringList windowKeys()
{
    return {windowFrontLeftKey(), windowFrontRightKey(), windowRearLeftKey(), windowRearRightKey()};
}

VehicleStatus::Sunroof sunroofOf(const QJsonObject& status)
{
    return VehicleStatus::sunroofOf(stringValueOf(status.value(sunroofStateKey())));
}

// Ends a flow: its outcome becomes the last result and the notification, and the
// controls reload.
void finish(bool succeeded, const QString& message)
{
    setLastResult({succeeded, message});
    notify(message);
    reloadControls();
}

QString describe(const std::exception_ptr& error)
{
    // An exception_ptr can be looked into only by throwing it again. Whatever is not a
    // std::exception has no text to offer and gets the fixed one.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorMessage(e);
    } catch (...) {
    }
    return QStringLiteral("未知错误");
}

// The frame every flow shares: credentials, control token, the dispatch step, the
// refresh with the commanded values, then the outcome.
QCoro::Task<> runFlow(QString message, CommandedValues commanded, Dispatch dispatch, CancellationToken cancel)
{
    // Declared outside the try because the refresh after it needs the credentials. Past the try it
    // is always set, since both handlers throw.
    std::optional<Creds> creds;
    try {
        QCoro::Task<Creds> reading = commandCreds(cancel);
        creds = co_await std::move(reading);
        // Fetched before the dispatch step, so a missing PIN or a refused key request ends the
        // flow with no command sent.
        const QString token = co_await fetchControlToken(*creds, cancel);
        co_await dispatch(*creds, token, cancel);
    } catch (const Failure& failure) {
        finish(false, failure.message());
        // The outcome is already recorded at this point; the new Failure carries the message on
        // without the code.
        throw Failure(failure.message());
    } catch (...) {
        // Cancellation included: recorded and notified like any other error.
        finish(false, QStringLiteral("执行失败：") + describe(std::current_exception()));
        throw;
    }
    // Outside the try on purpose of order: the command has gone through by now, so an error in the
    // refresh is not reported as a failed command. The outcome follows the refresh, so the
    // controls reload after it.
    co_await refreshAfterCommand(*creds, std::move(commanded), cancel);
    finish(true, message);
}

Dispatch dispatchOf(CommandPlan plan)
{
    // The lambda keeps its plan and passes a copy, so the coroutine it starts does not depend on
    // the Dispatch staying alive.
    return [plan = std::move(plan)](Creds creds, QString token, CancellationToken cancel) {
        return detail::dispatchCommand(std::move(creds), std::move(token), plan, std::move(cancel));
    };
}

CommandPlan lockPlan(bool lock)
{
    return {ascLockPath(), ascLockPairs(lock),
            [lock](const QJsonObject& status) {
                const VehicleStatus reading = VehicleStatus::fromJson(status);
                // Each direction asks its own question instead of negating the other, so a status
                // that reads as neither would confirm neither.
                return lock ? reading.locked() : reading.unlocked();
            },
            [lock](Creds creds, CancellationToken cancel) {
                return detail::polled(submitLock(std::move(creds), lock, std::move(cancel)));
            }};
}

CommandPlan enginePlan(bool start)
{
    return {ascEnginePath(), ascEnginePairs(start),
            [start](const QJsonObject& status) { return isEngineStateReached(status, start); },
            [start](Creds creds, CancellationToken cancel) {
                return detail::polled(submitEngine(std::move(creds), start, std::move(cancel)));
            }};
}

// Done when all four windows show the value the call reaches.
CommandPlan windowsPlan(const CarCall& call)
{
    // The codes and the value to reach are captured as copies, because the plan is used after the
    // call passed in here may be gone.
    return {ascWindowsPath(), singlePair(ascSwitchKey(), call.ascCode),
            [reached = call.windowsReached](const QJsonObject& status) {
                const QStringList keys = windowKeys();
                // With "1" to reach, readings of 1, 1, 1 and 0 are not enough and the wait goes
                // on. A key missing from the status reads as an empty text.
                return std::all_of(keys.cbegin(), keys.cend(),
                                   [&](const QString& key) { return stringValueOf(status.value(key)) == reached; });
            },
            [code = call.skyvaneCode](Creds creds, CancellationToken cancel) {
                return detail::polled(submitWindows(std::move(creds), code, std::move(cancel)));
            }};
}

// Done when the sunroof reads as the call reaches.
CommandPlan sunroofPlan(const CarCall& call)
{
    return {ascSunroofPath(), ascSunroofPairs(call.ascCode),
            [reached = call.sunroofReached](const QJsonObject& status) { return sunroofOf(status) == reached; },
            [op = call.skyvaneCode](Creds creds, CancellationToken cancel) {
                return detail::polled(submitSunroof(std::move(creds), op, std::move(cancel)));
            }};
}

CommandPlan trunkPlan()
{
    // No confirmation is given, so on asc no status reads follow; on skyvane notPolled ends the
    // command with its acceptance.
    return {
        ascTrunkPath(), singlePair(ascSwitchKey(), QStringLiteral("1")), {}, [](Creds creds, CancellationToken cancel) {
            return detail::notPolled(submitTrunk(std::move(creds), std::move(cancel)));
        }};
}

CommandPlan findCarPlan()
{
    // The switch goes out as a number here and as a text for the trunk. JSON keeps the two apart,
    // so the types should not be evened out.
    return {ascFindCarPath(), singlePair(ascSwitchKey(), qint64(1)), {}, [](Creds creds, CancellationToken cancel) {
                return detail::notPolled(submitFindCar(std::move(creds), std::move(cancel)));
            }};
}

CommandPlan seatHeatAscPlan(bool on)
{
    // There is no skyvane submitter, and calling an empty std::function throws. This plan is
    // therefore for asc credentials alone, which seatHeatStep checks before it asks for it.
    return {ascSeatPath(), singlePair(ascDriverSeatHeatKey(), on ? QStringLiteral("2") : QStringLiteral("0")), {}, {}};
}

CommandPlan climatePlan(bool on, const QString& temperature, std::optional<QString> seatKey, QString seatValue)
{
    // Both switch keys carry the same flag. The seat key and value are not part of the asc pairs;
    // they reach only the skyvane submitter.
    ParamList own = singlePair(airSwitchKey(), flag(on));
    own.append({ascAirSwitchKeyB(), flag(on)});
    own.append({ascTemperatureKey(), temperature});
    return {ascClimatePath(), own, {}, [on, temperature, seatKey, seatValue](Creds creds, CancellationToken cancel) {
                return detail::polled(
                    submitClimate(std::move(creds), on, temperature, seatKey, seatValue, std::move(cancel)));
            }};
}

// Opening refuses a tilted sunroof; a status that cannot be read lets it go on.
QCoro::Task<> openSunroofStep(Creds creds, QString token, CarCall call, CancellationToken cancel)
{
    // Stays false when the status cannot be read, which is what lets the command go on.
    bool tilted = false;
    try {
        tilted = sunroofOf(co_await fetchStatus(creds, cancel)) == VehicleStatus::Sunroof::Tilted;
    } catch (const TransportError& error) {
        // A cancelled read must end the command; swallowed here, it would let the opening
        // continue. Other transport errors count as an unreadable status.
        if (error.isCancellation())
            throw;
    } catch (const Failure&) {
    }
    if (tilted)
        throw Failure(CarActions::closeSunroofFirstMessage());
    co_await detail::dispatchCommand(std::move(creds), std::move(token), sunroofPlan(call), std::move(cancel));
}

// The skyvane climate order carries the A/C state, so seat heat reads it first; a
// read that fails fails the command, since guessing would switch a running A/C off.
QCoro::Task<> seatHeatStep(Creds creds, QString token, bool on, CancellationToken cancel)
{
    // On asc the seat has an order of its own that leaves the air conditioning out, so no status
    // read is needed.
    if (creds.channel == ControlChannel::asc) {
        co_await detail::dispatchCommand(std::move(creds), std::move(token), seatHeatAscPlan(on), std::move(cancel));
        co_return;
    }
    const VehicleStatus status = VehicleStatus::fromJson(co_await fetchStatus(creds, cancel));
    const bool airOn = status.airConditionerOn();
    // A running air conditioner keeps its temperature, rounded to whole degrees: 22.4 is sent as
    // "22". When it is off, "0" is sent along with the off flag.
    const QString temperature = airOn ? QString::asprintf("%.0f", status.temperature()) : QStringLiteral("0");
    co_await detail::dispatchCommand(
        std::move(creds), std::move(token),
        climatePlan(airOn, temperature, driverSeatHeatKey(), on ? QStringLiteral("2") : QStringLiteral("0")),
        std::move(cancel));
}

QCoro::Task<> airStep(Creds creds, QString token, bool on, CancellationToken cancel)
{
    QString temperature = QStringLiteral("0");
    if (on) {
        // Emptied so that a failed read can be told from a value. If the "0" stayed, it would go
        // out together with the on flag instead of the default below.
        temperature.clear();
        try {
            temperature = stringValueOf((co_await fetchStatus(creds, cancel)).value(setTemperatureKey()));
        } catch (const TransportError& error) {
            // Cancellation has to leave the step here, or the command would still be sent with the
            // default temperature.
            if (error.isCancellation())
                throw;
        } catch (const Failure&) {
        }
        if (temperature.isEmpty())
            temperature = QStringLiteral("20.0");
    }
    co_await detail::dispatchCommand(std::move(creds), std::move(token),
                                     climatePlan(on, temperature, std::nullopt, QString()), std::move(cancel));
}

// The dispatch step of a call.
Dispatch dispatchOf(const CarCall& call)
{
    const bool on = call.on;
    switch (call.kind) {
    case CarCall::Kind::lock:
        return dispatchOf(lockPlan(on));
    case CarCall::Kind::engine:
        return dispatchOf(enginePlan(on));
    case CarCall::Kind::windows:
        return dispatchOf(windowsPlan(call));
    case CarCall::Kind::sunroof:
        // Opening alone needs the check for a tilted sunroof, so it gets its own step; the other
        // targets go out as a plain plan. The call is captured by value because the step runs
        // after this function has returned.
        if (call.sunroofReached == VehicleStatus::Sunroof::SlidOpen)
            return [call](Creds creds, QString token, CancellationToken c) {
                return openSunroofStep(std::move(creds), std::move(token), call, std::move(c));
            };
        return dispatchOf(sunroofPlan(call));
    case CarCall::Kind::trunk:
        return dispatchOf(trunkPlan());
    case CarCall::Kind::findCar:
        return dispatchOf(findCarPlan());
    case CarCall::Kind::seatHeat:
        return [on](Creds creds, QString token, CancellationToken c) {
            return seatHeatStep(std::move(creds), std::move(token), on, std::move(c));
        };
    case CarCall::Kind::airConditioner:
        return [on](Creds creds, QString token, CancellationToken c) {
            return airStep(std::move(creds), std::move(token), on, std::move(c));
        };
    default:
        break;
    }
    // An empty Dispatch is the sign for a kind without a command; performCall tests for it before
    // it starts a flow.
    return {};
}

} // namespace

QCoro::Task<> WidgetCarClient::performCall(CarCall call, QString message, CommandedValues commanded,
                                           CancellationToken cancel)
{
    Dispatch dispatch = dispatchOf(call);
    // Offered in the app only: the widget has no command for it.
    if (!dispatch)
        throw Failure(CarActions::unavailableMessage());
    co_await runFlow(std::move(message), std::move(commanded), std::move(dispatch), std::move(cancel));
}

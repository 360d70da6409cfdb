/*
 * Carries out the car channel's calls over skyvane by choosing the request for each call and the
 * point at which it counts as done. Lock, engine, windows, sunroof and climate go through polled,
 * which waits for the seq and then for the car's result; find car and trunk go through accepted
 * and end with the cloud's acceptance.
 */
#include "cloud/skyvanechannel.h"

#include "cloud/skyvane.h"

namespace {

// A command whose result is asked for; under lockRule only status 0 counts.
QCoro::Task<CommandOutcome> polled(Session session, QCoro::Task<QString> sending, bool lockRule,
                                   CancellationToken cancel)
{
    // The request was already started by the caller; if it is refused, the exception leaves here
    // and no result is asked for.
    const QString seq = co_await std::move(sending);
    CommandOutcome outcome;
    outcome.failure = co_await awaitSkyvaneResult(skyvaneCarOf(session), seq, {.onlySuccessEnds = lockRule},
                                                  std::move(cancel));
    co_return outcome;
}

// A command that is done once the cloud accepted it: the seq is not needed.
QCoro::Task<CommandOutcome> accepted(QCoro::Task<QString> sending)
{
    // Awaited although the seq is dropped, so that a refusal still reaches the caller as an
    // exception.
    co_await std::move(sending);
    co_return CommandOutcome{};
}

} // namespace

SkyvaneChannel::SkyvaneChannel(Session session, LockPolling lockPolling)
    : CarChannel(std::move(session)), m_lockPolling(lockPolling)
{
}

QCoro::Task<QJsonObject> SkyvaneChannel::fetchStatus(CancellationToken cancel)
{
    return fetchVehicleStatus(session(), std::move(cancel));
}

QCoro::Task<QList<QJsonObject>> SkyvaneChannel::fetchTripItems(QString day, CancellationToken cancel)
{
    return fetchTripsOfDay(session(), std::move(day), std::move(cancel));
}

QCoro::Task<CommandOutcome> SkyvaneChannel::command(CarCall call, std::optional<QString>, CancellationToken cancel)
{
    // The functions called below take the session by value, so their coroutines keep copies of
    // their own.
    const Session& s = session();
    switch (call.kind) {
    case CarCall::Kind::lock:
        // The token is copied for both halves, so cancelling stops the sending as well as the
        // polling.
        return polled(s, sendLockCommand(s, call.on, cancel), m_lockPolling == LockPolling::untilDone, cancel);
    case CarCall::Kind::engine:
        return polled(s, sendEngineCommand(s, call.on, cancel), false, cancel);
    case CarCall::Kind::windows:
        return polled(s, sendWindowCommand(s, call.skyvaneCode, cancel), false, cancel);
    case CarCall::Kind::sunroof:
        return polled(s, sendSunroofCommand(s, call.skyvaneCode, cancel), false, cancel);
    case CarCall::Kind::findCar:
        return accepted(sendFindCarCommand(s, std::move(cancel)));
    case CarCall::Kind::trunk:
        return accepted(sendTrunkCommand(s, std::move(cancel)));
    default:
        break;
    }
    return unsupported();
}

QCoro::Task<CommandOutcome> SkyvaneChannel::climate(AirOrder order, std::optional<QString>, CancellationToken cancel)
{
    std::optional<SkyvaneSeat> seat;
    // Without a seat key no seat is sent; a key without a value is sent with "0".
    if (order.seatKey)
        seat = SkyvaneSeat{*order.seatKey, order.seatValue.value_or(QStringLiteral("0"))};
    const Session& s = session();
    return polled(s, sendAirConditionerCommand(s, order.on, order.temperature, seat, cancel), false, cancel);
}

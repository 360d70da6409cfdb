/*
 * Turns the general car calls into requests of the asc service. A status read or a watched command
 * first goes through registerIfNeeded(), which starts the registration in the background, and then
 * sends its own request without waiting for it. The tasks hold the AscRegistration through a
 * shared pointer, so one still running keeps the memo alive after the channel is gone. Trip reads,
 * climate orders and the commands that end on acceptance never register. A run that must not end
 * before the registration does awaits settled() last.
 */
#include "cloud/ascchannel.h"

#include "cloud/asccommands.h"
#include "cloud/ascrequest.h"

#include "async/detached.h"
#include "cloudcore/answers.h"
#include "cloudcore/apierror.h"
#include "cloudcore/constants.h"
#include "net/http.h"


namespace {

using Registration = std::shared_ptr<AscRegistration>;

// Service and transport errors end here because the registration may run detached, with nobody to
// catch them. The answer's result code is not looked at, so a refused registration ends just like
// an accepted one.
QCoro::Task<> sendRegistration(Session session, CancellationToken cancel)
{
    try {
        co_await postAscRegistration(std::move(session), constants::ascRegisterPath(), std::nullopt, true,
                                     std::move(cancel));
    } catch (const APIError&) {
    } catch (const TransportError&) {
    }
}

// Takes the shared pointer by value: the coroutine frame then owns a share of the memo while
// settled() is suspended inside it.
QCoro::Task<> awaitRegistration(Registration registration, CancellationToken cancel)
{
    co_await registration->settled(std::move(cancel));
}

QCoro::Task<QJsonObject> statusOf(Session session, Registration registration, CancellationToken cancel)
{
    // Must come before the session is moved into the read below. It only starts the request, so
    // the status read can overtake the registration.
    registration->registerIfNeeded(session);
    co_return co_await fetchVehicleStatusAsc(std::move(session), std::move(cancel));
}

// The watched commands on the wire: each answers the status that shows it done.
QCoro::Task<QJsonObject> sendWatched(Session session, const CarCall& call, std::optional<QString> controlToken,
                                     CancellationToken cancel)
{
    switch (call.kind) {
    case CarCall::Kind::lock:
        return sendLockCommandAsc(std::move(session), call.on, std::move(controlToken), std::move(cancel));
    case CarCall::Kind::engine:
        return sendEngineCommandAsc(std::move(session), call.on, std::move(controlToken), std::move(cancel));
    case CarCall::Kind::windows:
        return sendWindowCommandAsc(std::move(session), call.ascCode, call.windowsReached, std::move(controlToken),
                                    std::move(cancel));
    default:
        break;
    }
    // A kind without a case above ends here as a sunroof command. A further kind that command()
    // hands to watched() therefore needs its own case.
    return sendSunroofCommandAsc(std::move(session), call.ascCode, call.sunroofReached, std::move(controlToken),
                                 std::move(cancel));
}

// A command that ends when the car's status shows it; the car is registered first.
QCoro::Task<CommandOutcome> watched(Session session, Registration registration, CarCall call,
                                    std::optional<QString> controlToken, CancellationToken cancel)
{
    registration->registerIfNeeded(session);
    CommandOutcome outcome;
    outcome.status = co_await sendWatched(std::move(session), call, std::move(controlToken), std::move(cancel));
    co_return outcome;
}

// A command that is done once the cloud accepted it.
QCoro::Task<CommandOutcome> accepted(QCoro::Task<> sending)
{
    // A refusal leaves this await as an exception, so the outcome is only built for an accepted
    // command. Its status keeps the default value, as no status was read.
    co_await std::move(sending);
    co_return CommandOutcome{};
}

// The asc parameter of a seat status key; other keys go as they are.
QString ascSeatKey(const QString& seatKey)
{
    using namespace constants;
    if (seatKey == driverSeatHeatKey())
        return ascDriverSeatHeatKey();
    if (seatKey == passengerSeatHeatKey())
        return ascPassengerSeatHeatKey();
    if (seatKey == driverSeatVentKey())
        return ascDriverSeatVentKey();
    if (seatKey == extraSeatKey())
        return ascExtraSeatKey();
    return seatKey;
}

// A seat order: its one pair, nothing else of the order.
ParamList seatParameters(const AirOrder& order)
{
    // climateOrder() comes here only with a seat key set. A missing seat value goes out as "0".
    return singlePair(ascSeatKey(order.seatKey.value_or(QString())), order.seatValue.value_or(QStringLiteral("0")));
}

// A climate order: both switches, the temperature, then the extra pairs.
ParamList climateParameters(const AirOrder& order)
{
    using namespace constants;
    // Both switches take the same value, and the temperature is sent even when the order is off.
    // An order with on = false gives "0", "0", the temperature and then the extras. An extra that
    // repeats an earlier key wins, as the request body keeps the last value of a key.
    const QString on = order.on ? QStringLiteral("1") : QStringLiteral("0");
    ParamList pairs;
    pairs.append({airSwitchKey(), on});
    pairs.append({ascAirSwitchKeyB(), on});
    pairs.append({ascTemperatureKey(), order.temperature});
    for (const auto& [key, value] : order.ascExtra)
        pairs.append({key, value});
    return pairs;
}

QCoro::Task<CommandOutcome> climateOrder(Session session, AirOrder order, std::optional<QString> controlToken,
                                         CancellationToken cancel)
{
    // A seat key decides the whole order: its switch, temperature and extras are then ignored and
    // the seat path is used. Both branches throw on a refusal, the first inside sendAirOrderAsc().
    if (order.seatKey) {
        co_await sendAirOrderAsc(std::move(session), seatParameters(order), std::move(controlToken), std::move(cancel));
    } else {
        checkAscSubmitted(co_await postAscCommand(std::move(session), constants::ascClimatePath(),
                                                  std::move(controlToken), true, climateParameters(order),
                                                  std::move(cancel)));
    }
    co_return CommandOutcome{};
}

} // namespace

AscRegistration::~AscRegistration()
{
    // Tasks made by statusOf(), watched() and awaitRegistration() hold a share of the memo, so
    // this runs only after the last of them has let go.
    m_lifetime.cancel();
}

void AscRegistration::registerIfNeeded(const Session& session)
{
    if (session.channel != ControlChannel::asc || m_vin == session.vin)
        return;
    // Leaves before the VIN is remembered, so a later session for the same car that does have both
    // numbers can still register.
    if (session.iccid.isEmpty() || session.sn.isEmpty())
        return;
    // Remembered before the outcome is known, so a failed registration is not repeated for this
    // VIN. With sessions for cars A, A, B the first and third calls send and the second returns
    // above.
    m_vin = session.vin;
    // Kept to be awaited by settled(); an earlier one not awaited runs on by itself.
    if (m_sending)
        startDetached(std::move(*m_sending), "asc vehicle registration");
    // A QCoro task starts running when it is created, so the request is under way here although
    // nothing awaits it yet.
    m_sending.emplace(sendRegistration(session, m_lifetime));
}

QCoro::Task<> AscRegistration::settled(CancellationToken cancel)
{
    if (!m_sending)
        co_return;
    // Taken out of the member before the wait, so a second call finds nothing to await and a
    // registration started meanwhile gets a free slot.
    QCoro::Task<> sending = std::move(*m_sending);
    m_sending.reset();
    CancellationToken lifetime = m_lifetime;
    const int callback = cancel.onCancel([lifetime]() mutable { lifetime.cancel(); });
    co_await std::move(sending);
    // Without this, cancelling the caller's token later would still cancel the memo's lifetime and
    // with it a newer registration.
    cancel.removeCallback(callback);
}

AscChannel::AscChannel(Session session)
    : CarChannel(std::move(session)), m_registration(std::make_shared<AscRegistration>())
{
}

ChannelCapabilities AscChannel::capabilities() const
{
    // Keep in step with command() and climateParameters(): tailgate and wheel heating have their
    // cases there, and the climate extras are appended here in this file.
    return {.tailgate = true, .wheelHeat = true, .oneKeyWarm = true, .sendsClimateExtras = true};
}

QCoro::Task<QJsonObject> AscChannel::fetchStatus(CancellationToken cancel)
{
    return statusOf(session(), m_registration, std::move(cancel));
}

QCoro::Task<QList<QJsonObject>> AscChannel::fetchTripItems(QString day, CancellationToken cancel)
{
    return fetchTripsOfDayAsc(session(), std::move(day), std::move(cancel));
}

QCoro::Task<CommandOutcome> AscChannel::command(CarCall call, std::optional<QString> controlToken,
                                                CancellationToken cancel)
{
    // The reference is only used to start a task. The task functions take the session by value, so
    // none of them depends on the channel staying alive.
    const Session& s = session();
    switch (call.kind) {
    case CarCall::Kind::lock:
    case CarCall::Kind::engine:
    case CarCall::Kind::windows:
    case CarCall::Kind::sunroof:
        return watched(s, m_registration, std::move(call), std::move(controlToken), std::move(cancel));
    case CarCall::Kind::findCar:
        return accepted(sendFindCarCommandAsc(s, std::move(controlToken), std::move(cancel)));
    case CarCall::Kind::trunk:
    case CarCall::Kind::tailgate:
        return accepted(sendTrunkCommandAsc(s, call.on, std::move(controlToken), std::move(cancel)));
    case CarCall::Kind::wheelHeat:
        return accepted(sendAuxSwitchCommandAsc(s, call.on, std::move(controlToken), std::move(cancel)));
    default:
        break;
    }
    return unsupported();
}

QCoro::Task<CommandOutcome> AscChannel::climate(AirOrder order, std::optional<QString> controlToken,
                                                CancellationToken cancel)
{
    return climateOrder(session(), std::move(order), std::move(controlToken), std::move(cancel));
}

QCoro::Task<> AscChannel::settled(CancellationToken cancel)
{
    return awaitRegistration(m_registration, std::move(cancel));
}

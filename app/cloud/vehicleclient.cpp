/*
 * Drives one car over whichever channel its session names, asc or skyvane, behind a single set of
 * calls. A public method packs both channel variants into callables and hands them to watched or
 * accepted, which picks one by session.channel; watched commands end with an asc status or a
 * polled skyvane result, accepted ones with the cloud's answer. Status requests and watched
 * commands on asc first start the vehicle registration, which runs beside them and can be awaited
 * through registrationSettled. The coroutines get copies of the session and share the registration
 * object, so they do not refer back to the client.
 */
#include "cloud/vehicleclient.h"

#include "cloud/asccommands.h"
#include "cloud/ascrequest.h"
#include "cloud/skyvane.h"

#include "async/clock.h"
#include "async/detached.h"
#include "cloudcore/apierror.h"
#include "cloudcore/constants.h"
#include "net/http.h"

#include <chrono>

namespace {

// Together with the ten queries below this gives the car at least 20 s, plus the time the queries
// themselves take.
constexpr auto kPollInterval = std::chrono::seconds(2);
constexpr int kMaxResultQueries = 10;
const QString kUnconfirmedText = QStringLiteral("执行结果未确认");

// Gives a cancelled wait the same error type as a cancelled request, so callers handle both in one
// place.
TransportError cancelledError()
{
    return TransportError(TransportError::Kind::Cancelled, QStringLiteral("请求已取消"));
}

// Asks for the result of a skyvane command every 2 s, at most ten times. Answers
// nothing once the car carried it out, else why the run fails: a refusal's message
// (not under lockRule, where only status 0 counts) or, after the tenth query, that
// the result is unconfirmed (under lockRule with the last status).
QCoro::Task<std::optional<QString>> pollCommandResult(Session session, QString seq, bool lockRule,
                                                      CancellationToken cancel)
{
    qint64 last = -1;
    for (int query = 0; query < kMaxResultQueries; ++query) {
        // The wait comes before the query, so the first query goes out 2 s after the seq arrived.
        // A sleep that answers false was cut short and ends the run as cancelled.
        if (!co_await Clock::current().sleep(kPollInterval, cancel))
            throw cancelledError();
        const SkyvaneCommandResult result = co_await queryCommandResult(session, seq, cancel);
        if (result.status == 0)
            co_return std::nullopt;
        // A status 1 without a message does not end the run either, as there would be no reason to
        // show. Under lockRule it is merely remembered: if the tenth query still answers 1, the
        // text below ends in "（result=1）".
        if (!lockRule && result.status == 1 && result.message)
            co_return result.message;
        // A "not yet" answer leaves -1 here, so a lock that never got a result reports result=-1.
        last = result.status;
    }
    if (lockRule)
        co_return kUnconfirmedText + QStringLiteral("（result=") + QString::number(last) + QStringLiteral("）");
    co_return kUnconfirmedText;
}

using SkyvaneSend = std::function<QCoro::Task<QString>(Session, CancellationToken)>;
using AscWatchedSend = std::function<QCoro::Task<QJsonObject>(Session, std::optional<QString>, CancellationToken)>;
using AscAcceptedSend = std::function<QCoro::Task<>(Session, std::optional<QString>, CancellationToken)>;

// A command that ends when the car shows it: the asc status, or the skyvane result.
QCoro::Task<CommandOutcome> watched(Session session, std::shared_ptr<AscRegistration> registration, bool lockRule,
                                    SkyvaneSend skyvane, AscWatchedSend asc, std::optional<QString> controlToken,
                                    CancellationToken cancel)
{
    CommandOutcome outcome;
    // On asc the command's own answer is the car's status, so there is no seq and no polling; on
    // skyvane the outcome carries only a failure text, or nothing on success.
    if (session.channel == ControlChannel::asc) {
        // Starts the registration without waiting for it; the command goes out whether or not it
        // succeeds.
        registration->registerIfNeeded(session);
        outcome.status = co_await asc(session, std::move(controlToken), cancel);
    } else {
        const QString seq = co_await skyvane(session, cancel);
        // The session was copied into the send above, not moved, because each query needs it
        // again.
        outcome.failure = co_await pollCommandResult(session, seq, lockRule, cancel);
    }
    co_return outcome;
}

// A command that is done once the cloud accepted it.
QCoro::Task<CommandOutcome> accepted(Session session, SkyvaneSend skyvane, AscAcceptedSend asc,
                                     std::optional<QString> controlToken, CancellationToken cancel)
{
    // Both branches are awaited only for their exceptions; reaching the end means the cloud took
    // the command, not that the car has acted.
    if (session.channel == ControlChannel::asc)
        co_await asc(session, std::move(controlToken), cancel);
    else
        co_await skyvane(session, cancel); // the seq is not needed
    co_return CommandOutcome{};
}

QCoro::Task<CommandOutcome> airOrder(Session session, AirOrder order, std::optional<QString> controlToken,
                                     CancellationToken cancel)
{
    CommandOutcome outcome;
    // The seat case has to be tested before the plain asc case, which would otherwise take seat
    // orders too and send them as climate orders. Its parameters hold the seat alone: on and
    // temperature are left out.
    if (session.channel == ControlChannel::asc && order.seatKey) {
        co_await sendAirOrderAsc(session, ascSeatParameters(order), controlToken, cancel);
    } else if (session.channel == ControlChannel::asc) {
        // Checks the answer to the submission only; no status of the car is put into the outcome.
        checkAscSubmitted(co_await postAscCommand(session, constants::ascClimatePath(), controlToken, true,
                                                  ascClimateParameters(order), cancel));
    } else {
        // Skyvane has a single climate request, so a seat order travels together with on and
        // temperature. A seat key without a value is sent with "0".
        std::optional<SkyvaneSeat> seat;
        if (order.seatKey)
            seat = SkyvaneSeat{*order.seatKey, order.seatValue.value_or(QStringLiteral("0"))};
        const QString seq = co_await sendAirConditionerCommand(session, order.on, order.temperature, seat, cancel);
        outcome.failure = co_await pollCommandResult(session, seq, false, cancel);
    }
    co_return outcome;
}

QCoro::Task<QJsonObject> statusOf(Session session, std::shared_ptr<AscRegistration> registration,
                                  CancellationToken cancel)
{
    if (session.channel == ControlChannel::asc) {
        // Asking for the status also starts the registration, so the first refresh of an asc car
        // is enough to trigger it.
        registration->registerIfNeeded(session);
        co_return co_await fetchVehicleStatusAsc(session, cancel);
    }
    co_return co_await fetchVehicleStatus(session, cancel);
}

// Takes the session by value because it runs on after registerIfNeeded has returned. Refusals and
// transport failures, cancellation among them, end here, so awaiting the registration does not
// throw them at someone who only wanted it finished.
QCoro::Task<> sendRegistration(Session session, CancellationToken cancel)
{
    try {
        co_await postAscRegistration(std::move(session), constants::ascRegisterPath(), std::nullopt, true,
                                     std::move(cancel));
    } catch (const APIError&) {
    } catch (const TransportError&) {
    }
}

} // namespace

// Cancels a registration still under way, since it was started with this token.
AscRegistration::~AscRegistration()
{
    m_lifetime.cancel();
}

// Sends at most one registration in a row for the same car: two calls with one vin send once, a
// call with another vin sends again. Only the latest vin is remembered, so going back to the first
// car registers it anew.
void AscRegistration::registerIfNeeded(const Session& session)
{
    if (session.channel != ControlChannel::asc || m_vin == session.vin)
        return;
    // Returns before the vin is noted, so the same car can still be registered once a session
    // brings both values.
    if (session.iccid.isEmpty() || session.sn.isEmpty())
        return;
    // Noted before the sending, so a registration that fails is not repeated on the next call for
    // this car.
    m_vin = session.vin;
    // Kept to be awaited by settled(); an earlier one not awaited runs on by itself.
    if (m_sending)
        startDetached(std::move(*m_sending), "asc vehicle registration");
    // A QCoro task starts running when it is created, so the request is under way from here even
    // if settled() is never called.
    m_sending.emplace(sendRegistration(session, m_lifetime));
}

QCoro::Task<> AscRegistration::settled(CancellationToken cancel)
{
    // With nothing pending, or a registration already taken by an earlier call, this ends at once.
    if (!m_sending)
        co_return;
    // Moved out before the await, which leaves the member free: a registration begun meanwhile
    // gets its own place instead of replacing the one awaited here.
    QCoro::Task<> sending = std::move(*m_sending);
    m_sending.reset();
    CancellationToken lifetime = m_lifetime;
    // The sending listens to the lifetime token, not to the caller's, so the caller's cancellation
    // is passed on. The callback holds a copy of the token and needs no access to this object.
    const int callback = cancel.onCancel([lifetime]() mutable { lifetime.cancel(); });
    co_await std::move(sending);
    // Taken off again so that cancelling later, after the registration has ended, no longer
    // reaches the lifetime token.
    cancel.removeCallback(callback);
}

namespace {

// Holds the shared pointer for as long as the await lasts. settled() works on members of the
// registration, and without this reference the client's end could destroy the object, and cancel
// its sending, in the middle of the wait.
QCoro::Task<> awaitRegistration(std::shared_ptr<AscRegistration> registration, CancellationToken cancel)
{
    co_await registration->settled(std::move(cancel));
}

} // namespace

QCoro::Task<> VehicleClient::registrationSettled(CancellationToken cancel)
{
    return awaitRegistration(m_registration, std::move(cancel));
}

VehicleClient::VehicleClient(Session session, LockPolling lockPolling)
    : m_session(std::move(session)), m_lockPolling(lockPolling), m_registration(std::make_shared<AscRegistration>())
{
}

// The task owns a session copy and a share of the registration, so it does not depend on the
// client staying alive.
QCoro::Task<QJsonObject> VehicleClient::fetchStatus(CancellationToken cancel)
{
    return statusOf(m_session, m_registration, std::move(cancel));
}

QCoro::Task<QList<QJsonObject>> VehicleClient::fetchTripItems(QString day, CancellationToken cancel)
{
    if (isAsc())
        return fetchTripsOfDayAsc(m_session, std::move(day), std::move(cancel));
    return fetchTripsOfDay(m_session, std::move(day), std::move(cancel));
}

// Only LockPolling::untilDone turns on lockRule, and that affects skyvane alone. There a refusal
// message then no longer ends the polling early; the asc branch does not look at the rule.
QCoro::Task<CommandOutcome> VehicleClient::lock(bool lock, std::optional<QString> controlToken,
                                                CancellationToken cancel)
{
    return watched(
        m_session, m_registration, m_lockPolling == LockPolling::untilDone,
        [lock](Session s, CancellationToken c) { return sendLockCommand(std::move(s), lock, std::move(c)); },
        [lock](Session s, std::optional<QString> t, CancellationToken c) {
            return sendLockCommandAsc(std::move(s), lock, std::move(t), std::move(c));
        },
        std::move(controlToken), std::move(cancel));
}

// Runs without lockRule, so on skyvane a status 1 with a message ends the polling at once and
// becomes the failure text.
QCoro::Task<CommandOutcome> VehicleClient::engine(bool start, std::optional<QString> controlToken,
                                                  CancellationToken cancel)
{
    return watched(
        m_session, m_registration, false,
        [start](Session s, CancellationToken c) { return sendEngineCommand(std::move(s), start, std::move(c)); },
        [start](Session s, std::optional<QString> t, CancellationToken c) {
            return sendEngineCommandAsc(std::move(s), start, std::move(t), std::move(c));
        },
        std::move(controlToken), std::move(cancel));
}

// The codes are captured by value because watched calls the lambdas from its own coroutine, where
// this local may be gone. Skyvane needs one code; asc gets its code together with the value
// expected afterwards.
QCoro::Task<CommandOutcome> VehicleClient::windows(WindowAction action, std::optional<QString> controlToken,
                                                   CancellationToken cancel)
{
    const WindowCodes codes = windowCodes(action);
    return watched(
        m_session, m_registration, false,
        [code = codes.skyvane](Session s, CancellationToken c) {
            return sendWindowCommand(std::move(s), code, std::move(c));
        },
        [codes](Session s, std::optional<QString> t, CancellationToken c) {
            return sendWindowCommandAsc(std::move(s), codes.asc, codes.ascExpected, std::move(t), std::move(c));
        },
        std::move(controlToken), std::move(cancel));
}

// The same operation text serves both channels, with no translation as there is for windows.
QCoro::Task<CommandOutcome> VehicleClient::sunroof(QString operation, std::optional<QString> controlToken,
                                                   CancellationToken cancel)
{
    return watched(
        m_session, m_registration, false,
        [operation](Session s, CancellationToken c) {
            return sendSunroofCommand(std::move(s), operation, std::move(c));
        },
        [operation](Session s, std::optional<QString> t, CancellationToken c) {
            return sendSunroofCommandAsc(std::move(s), operation, std::move(t), std::move(c));
        },
        std::move(controlToken), std::move(cancel));
}

// Counts as done on acceptance on both channels, so no result or status is waited for.
QCoro::Task<CommandOutcome> VehicleClient::findCar(std::optional<QString> controlToken, CancellationToken cancel)
{
    return accepted(
        m_session, [](Session s, CancellationToken c) { return sendFindCarCommand(std::move(s), std::move(c)); },
        [](Session s, std::optional<QString> t, CancellationToken c) {
            return sendFindCarCommandAsc(std::move(s), std::move(t), std::move(c));
        },
        std::move(controlToken), std::move(cancel));
}

QCoro::Task<CommandOutcome> VehicleClient::trunk(std::optional<QString> controlToken, CancellationToken cancel)
{
    return accepted(
        m_session, [](Session s, CancellationToken c) { return sendTrunkCommand(std::move(s), std::move(c)); },
        [](Session s, std::optional<QString> t, CancellationToken c) {
            // The fixed true is the open argument that tailgate() passes through; this call has no
            // closing form.
            return sendTrunkCommandAsc(std::move(s), true, std::move(t), std::move(c));
        },
        std::move(controlToken), std::move(cancel));
}

QCoro::Task<CommandOutcome> VehicleClient::air(AirOrder order, std::optional<QString> controlToken,
                                               CancellationToken cancel)
{
    return airOrder(m_session, std::move(order), std::move(controlToken), std::move(cancel));
}

// Uses the asc command without looking at session.channel, and answers no outcome: failures show
// as exceptions.
QCoro::Task<> VehicleClient::tailgate(bool open, std::optional<QString> controlToken, CancellationToken cancel)
{
    return sendTrunkCommandAsc(m_session, open, std::move(controlToken), std::move(cancel));
}

QCoro::Task<> VehicleClient::wheelHeat(bool on, std::optional<QString> controlToken, CancellationToken cancel)
{
    return sendAuxSwitchCommandAsc(m_session, on, std::move(controlToken), std::move(cancel));
}

// The first text is the skyvane code that sendWindowCommand takes: "1" ventilate, "3" open, "0"
// close. The channels number the actions differently, so a code must not be carried from one to
// the other.
WindowCodes windowCodes(WindowAction action)
{
    switch (action) {
    case WindowAction::Ventilate:
        return {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1")};
    case WindowAction::Open:
        return {QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("3")};
    case WindowAction::Close:
        // Leaves the switch for the return below, which also serves any value outside the listed
        // ones.
        break;
    }
    return {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("2")};
}

// Translates the four seat keys whose names differ on asc; any other key is passed through
// unchanged.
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

// Yields exactly one pair. driverSeatHeatKey() with "2" becomes ascDriverSeatHeatKey() with "2",
// and without a value "0" is sent. airOrder calls it only when a seat key is set.
ParamList ascSeatParameters(const AirOrder& order)
{
    ParamList pairs;
    pairs.append({ascSeatKey(order.seatKey.value_or(QString())), order.seatValue.value_or(QStringLiteral("0"))});
    return pairs;
}

// The switch state goes out under two keys with the same value, then the temperature, then the
// order's extras in their own sequence. Switched on at "24" with one extra gives four pairs: "1",
// "1", "24" and the extra.
ParamList ascClimateParameters(const AirOrder& order)
{
    using namespace constants;
    const QString on = order.on ? QStringLiteral("1") : QStringLiteral("0");
    ParamList pairs;
    pairs.append({airSwitchKey(), on});
    pairs.append({ascAirSwitchKeyB(), on});
    pairs.append({ascTemperatureKey(), order.temperature});
    for (const auto& [key, value] : order.ascExtra)
        pairs.append({key, value});
    return pairs;
}

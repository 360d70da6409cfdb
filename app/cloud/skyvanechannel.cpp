#include "cloud/skyvanechannel.h"

#include "cloud/skyvane.h"

#include "async/clock.h"
#include "net/http.h"

#include <chrono>
#include <functional>

namespace {

constexpr auto kPollInterval = std::chrono::seconds(2);
constexpr int kMaxResultQueries = 10;
const QString kUnconfirmedText = QStringLiteral("执行结果未确认");

TransportError cancelledError()
{
    return TransportError(TransportError::Kind::Cancelled, QStringLiteral("请求已取消"));
}

// Asks for the result of a command every 2 s, at most ten times. Answers nothing once
// the car carried it out, else why the run fails: a refusal's message (not under
// lockRule, where only status 0 counts) or, after the tenth query, that the result is
// unconfirmed (under lockRule with the last status).
QCoro::Task<std::optional<QString>> pollCommandResult(Session session, QString seq, bool lockRule,
                                                      CancellationToken cancel)
{
    qint64 last = -1;
    for (int query = 0; query < kMaxResultQueries; ++query) {
        if (!co_await Clock::current().sleep(kPollInterval, cancel))
            throw cancelledError();
        const SkyvaneCommandResult result = co_await queryCommandResult(session, seq, cancel);
        if (result.status == 0)
            co_return std::nullopt;
        if (!lockRule && result.status == 1 && result.message)
            co_return result.message;
        last = result.status;
    }
    if (lockRule)
        co_return kUnconfirmedText + QStringLiteral("（result=") + QString::number(last) + QStringLiteral("）");
    co_return kUnconfirmedText;
}

// A command whose result is asked for.
QCoro::Task<CommandOutcome> polled(Session session, QCoro::Task<QString> sending, bool lockRule,
                                   CancellationToken cancel)
{
    const QString seq = co_await std::move(sending);
    CommandOutcome outcome;
    outcome.failure = co_await pollCommandResult(std::move(session), seq, lockRule, std::move(cancel));
    co_return outcome;
}

// A command that is done once the cloud accepted it: the seq is not needed.
QCoro::Task<CommandOutcome> accepted(QCoro::Task<QString> sending)
{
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
    const Session& s = session();
    switch (call.kind) {
    case CarCall::Kind::lock:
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
    if (order.seatKey)
        seat = SkyvaneSeat{*order.seatKey, order.seatValue.value_or(QStringLiteral("0"))};
    const Session& s = session();
    return polled(s, sendAirConditionerCommand(s, order.on, order.temperature, seat, cancel), false, cancel);
}

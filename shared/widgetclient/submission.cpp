#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "async/clock.h"
#include "cloudcore/constants.h"

#include <chrono>

using namespace WidgetCarClient;

namespace {

using namespace constants;

constexpr auto kPollInterval = std::chrono::seconds(2);
constexpr int kMaxAttempts = 10;
const QString kUnconfirmed = QStringLiteral("执行结果未确认");

// Pairs before, then the account's dtspId and the car's VIN, then pairs after.
ParamList withCar(const Creds& creds, ParamList before, const ParamList& after = {})
{
    before.append({userIdName(), creds.dtspId});
    before.append({vinKey(), creds.vin});
    before.append(after);
    return before;
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QCoro::Task<QString> submitForSeq(Creds creds, QString path, ParamList pairs, CancellationToken cancel)
{
    co_return seqFrom(co_await skyvaneData(std::move(creds), std::move(path), std::move(pairs), std::move(cancel)));
}

// Find car and trunk read their answers themselves; the trunk also wants a seq.
QCoro::Task<> submitSelfChecked(Creds creds, QString path, bool wantsSeq, QString refusedText, CancellationToken cancel)
{
    const ParamList pairs = withCar(creds, ParamList());
    checkSelfChecked(co_await skyvanePost(std::move(creds), std::move(path), pairs, std::move(cancel)), wantsSeq,
                     refusedText);
}

// Reads the asc status every 2 s until confirmed holds; a failed read is a miss.
QCoro::Task<> confirmByStatus(Creds creds, std::function<bool(const QJsonObject&)> confirmed, CancellationToken cancel)
{
    for (int attempt = 0;; ++attempt) {
        if (!co_await Clock::current().sleep(kPollInterval, cancel))
            throw detail::cancelledError();
        std::optional<QJsonObject> status;
        try {
            status = co_await fetchAscStatus(creds, cancel);
        } catch (const TransportError& error) {
            if (error.isCancellation())
                throw;
        } catch (const Failure&) {
        }
        if (status && confirmed(*status))
            co_return;
        if (attempt == kMaxAttempts - 1)
            throw Failure(kUnconfirmed);
    }
}

} // namespace

QCoro::Task<QString> WidgetCarClient::submitLock(Creds creds, bool lock, CancellationToken cancel)
{
    const ParamList pairs =
        withCar(creds, singlePair(lockValueKey(), lock ? QStringLiteral("0") : QStringLiteral("1")));
    return submitForSeq(std::move(creds), skyvaneLockPath(), pairs, std::move(cancel));
}

QCoro::Task<QString> WidgetCarClient::submitEngine(Creds creds, bool start, CancellationToken cancel)
{
    ParamList own = singlePair(engineStateKey(), flag(start));
    own.append({engineDurationKey(), QStringLiteral("15")});
    const ParamList pairs = withCar(creds, own);
    return submitForSeq(std::move(creds), skyvaneEnginePath(), pairs, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::submitFindCar(Creds creds, CancellationToken cancel)
{
    return submitSelfChecked(std::move(creds), skyvaneFindCarPath(), false, QStringLiteral("寻车失败 resultCode="),
                             std::move(cancel));
}

QCoro::Task<QString> WidgetCarClient::submitClimate(Creds creds, bool on, QString temperature,
                                                    std::optional<QString> seatKey, QString seatValue,
                                                    CancellationToken cancel)
{
    ParamList own = singlePair(airStateKey(), flag(on));
    own.append({temperatureKey(), temperature});
    own.append({climateExtraKeyA(), QStringLiteral("15")});
    own.append({airSwitchKey(), QStringLiteral("1")});
    if (seatKey)
        own.append({*seatKey, seatValue});
    const ParamList pairs = withCar(creds, own);
    return submitForSeq(std::move(creds), skyvaneClimatePath(), pairs, std::move(cancel));
}

QCoro::Task<QString> WidgetCarClient::submitWindows(Creds creds, QString code, CancellationToken cancel)
{
    const ParamList pairs = withCar(creds, {}, singlePair(windowCodeKey(), code));
    return submitForSeq(std::move(creds), skyvaneWindowsPath(), pairs, std::move(cancel));
}

QCoro::Task<QString> WidgetCarClient::submitSunroof(Creds creds, QString op, CancellationToken cancel)
{
    ParamList own = singlePair(sunroofStateKey(), op);
    own.append({sunroofAuxStateKey(), QStringLiteral("11")});
    own.append({sunroofExtraKey(), QStringLiteral("0")});
    const ParamList pairs = withCar(creds, own);
    return submitForSeq(std::move(creds), skyvaneSunroofPath(), pairs, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::submitTrunk(Creds creds, CancellationToken cancel)
{
    return submitSelfChecked(std::move(creds), skyvaneTrunkPath(), true, QStringLiteral("后备箱解锁失败 resultCode="),
                             std::move(cancel));
}

QCoro::Task<CommandResult> WidgetCarClient::queryResult(Creds creds, QString seq, CancellationToken cancel)
{
    const ParamList pairs = withCar(creds, singlePair(seqKey(), seq));
    std::optional<QJsonObject> data;
    try {
        data = co_await skyvaneData(std::move(creds), skyvaneResultPath(), pairs, std::move(cancel));
    } catch (const Failure& failure) {
        // The cloud has no result for this seq yet.
        if (failure.code() != QLatin1String("1008"))
            throw;
    }
    co_return data ? commandResultFrom(*data) : CommandResult();
}

QCoro::Task<> WidgetCarClient::awaitResult(Creds creds, QString seq, CancellationToken cancel)
{
    for (int attempt = 1;; ++attempt) {
        if (!co_await Clock::current().sleep(kPollInterval, cancel))
            throw detail::cancelledError();
        const CommandResult result = co_await queryResult(creds, seq, cancel);
        if (result.status == 0)
            co_return;
        if (result.status == 1 && result.message)
            throw Failure(*result.message);
        if (attempt == kMaxAttempts)
            throw Failure(kUnconfirmed);
    }
}

QCoro::Task<std::optional<QString>> WidgetCarClient::detail::polled(QCoro::Task<QString> submission)
{
    co_return co_await std::move(submission);
}

QCoro::Task<std::optional<QString>> WidgetCarClient::detail::notPolled(QCoro::Task<> submission)
{
    co_await std::move(submission);
    co_return std::nullopt;
}

QCoro::Task<> WidgetCarClient::detail::dispatchCommand(Creds creds, std::optional<QString> token, CommandPlan plan,
                                                       CancellationToken cancel)
{
    if (creds.isAsc()) {
        co_await ascSubmit(creds, plan.ascPath, std::move(token), plan.ascOwn, cancel);
        if (plan.ascConfirmed)
            co_await confirmByStatus(std::move(creds), plan.ascConfirmed, std::move(cancel));
        co_return;
    }
    // The control token is not sent on this channel.
    const std::optional<QString> seq = co_await plan.skyvaneSubmit(creds, cancel);
    if (seq)
        co_await awaitResult(std::move(creds), *seq, std::move(cancel));
}

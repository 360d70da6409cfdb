/*
 * Submits car commands on one of two channels and, where there is something to wait for, waits for
 * the car's outcome. On the skyvane channel each submit function builds its parameters from the
 * credentials and posts them; most give back a seq that awaitResult can follow, while find car and
 * trunk are judged by their first answer. The paths meet in dispatchCommand, which picks the
 * channel from the credentials, submits the plan, then polls the seq or the asc status.
 * Credentials and cancellation tokens travel by value, so each coroutine owns what it needs while
 * suspended.
 */
#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "cloudcore/constants.h"

using namespace WidgetCarClient;

namespace {

using namespace constants;

// Takes everything by value because the submit functions return this task without awaiting it:
// their own locals are gone when it resumes, and references to them would dangle. A refusal throws
// in skyvaneData and an empty seq in seqFrom, so a caller that gets a value can poll it.
QCoro::Task<QString> submitForSeq(Creds creds, QString path, ParamList pairs, CancellationToken cancel)
{
    co_return seqFrom(co_await skyvaneData(std::move(creds), std::move(path), std::move(pairs), std::move(cancel)));
}

// Find car and trunk read their answers themselves; the trunk also wants a seq.
QCoro::Task<> submitSelfChecked(Creds creds, QString path, bool wantsSeq, QString refusedText, CancellationToken cancel)
{
    // Built in a statement of its own, before creds is moved: the order in which arguments are
    // evaluated is unspecified, so reading creds inside the call below could find it already
    // emptied.
    const ParamList pairs = skyvaneCarPairs(detail::skyvaneCarOf(creds));
    checkSelfChecked(co_await skyvanePost(std::move(creds), std::move(path), pairs, std::move(cancel)), wantsSeq,
                     refusedText);
}

// Reads the asc status every 2 s until confirmed holds; a failed read is a miss.
QCoro::Task<> confirmByStatus(Creds creds, std::function<bool(const QJsonObject&)> confirmed, CancellationToken cancel)
{
    // The wait may call this repeatedly, so creds is captured by copy and never moved out; each
    // read finds it whole.
    const AscStatusRead read = [creds](CancellationToken c) { return detail::readAscStatus(creds, std::move(c)); };
    co_await detail::failureOnAPIErrorAwaited(
        awaitAscStatus(read, std::move(confirmed), widgetAscStatusWaitRules, std::move(cancel)));
}

} // namespace

QCoro::Task<QString> WidgetCarClient::submitLock(Creds creds, bool lock, CancellationToken cancel)
{
    const ParamList pairs = skyvaneLockPairs(detail::skyvaneCarOf(creds), lock);
    return submitForSeq(std::move(creds), skyvaneLockPath(), pairs, std::move(cancel));
}

QCoro::Task<QString> WidgetCarClient::submitEngine(Creds creds, bool start, CancellationToken cancel)
{
    const ParamList pairs = skyvaneEnginePairs(detail::skyvaneCarOf(creds), start);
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
    std::optional<SkyvaneSeat> seat;
    // seatValue counts only together with a key; without one, seat stays empty and the value is
    // ignored.
    if (seatKey)
        seat = SkyvaneSeat{*seatKey, seatValue};
    const ParamList pairs = skyvaneClimatePairs(detail::skyvaneCarOf(creds), on, temperature, seat);
    return submitForSeq(std::move(creds), skyvaneClimatePath(), pairs, std::move(cancel));
}

QCoro::Task<QString> WidgetCarClient::submitWindows(Creds creds, QString code, CancellationToken cancel)
{
    const ParamList pairs = skyvaneWindowPairs(detail::skyvaneCarOf(creds), code);
    return submitForSeq(std::move(creds), skyvaneWindowsPath(), pairs, std::move(cancel));
}

QCoro::Task<QString> WidgetCarClient::submitSunroof(Creds creds, QString op, CancellationToken cancel)
{
    const ParamList pairs = skyvaneSunroofPairs(detail::skyvaneCarOf(creds), op);
    return submitForSeq(std::move(creds), skyvaneSunroofPath(), pairs, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::submitTrunk(Creds creds, CancellationToken cancel)
{
    return submitSelfChecked(std::move(creds), skyvaneTrunkPath(), true, QStringLiteral("后备箱解锁失败 resultCode="),
                             std::move(cancel));
}

QCoro::Task<CommandResult> WidgetCarClient::queryResult(Creds creds, QString seq, CancellationToken cancel)
{
    return detail::failureOnAPIErrorAwaited(querySkyvaneResult(detail::skyvaneCarOf(creds), std::move(seq),
                                                               widgetSkyvaneResultRules.statusReading,
                                                               std::move(cancel)));
}

QCoro::Task<> WidgetCarClient::awaitResult(Creds creds, QString seq, CancellationToken cancel)
{
    // A failed command comes back as text, not as an exception; an empty optional means success.
    const std::optional<QString> failure = co_await detail::failureOnAPIErrorAwaited(
        awaitSkyvaneResult(detail::skyvaneCarOf(creds), std::move(seq), widgetSkyvaneResultRules, std::move(cancel)));
    if (failure)
        throw Failure(*failure);
}

// The result always holds a value, which is what makes dispatchCommand go on to wait for the car.
QCoro::Task<std::optional<QString>> WidgetCarClient::detail::polled(QCoro::Task<QString> submission)
{
    co_return co_await std::move(submission);
}

// The empty optional tells dispatchCommand there is no seq to poll; a failed submission has
// already thrown at the await.
QCoro::Task<std::optional<QString>> WidgetCarClient::detail::notPolled(QCoro::Task<> submission)
{
    co_await std::move(submission);
    co_return std::nullopt;
}

QCoro::Task<> WidgetCarClient::detail::dispatchCommand(Creds creds, std::optional<QString> token, CommandPlan plan,
                                                       CancellationToken cancel)
{
    if (creds.channel == ControlChannel::asc) {
        // creds and cancel are copied because the confirmation below still needs them; token has
        // no later use and is moved.
        co_await ascSubmit(creds, plan.ascPath, std::move(token), plan.ascOwn, cancel);
        // Without a predicate the command ends once the cloud has accepted it.
        if (plan.ascConfirmed)
            co_await confirmByStatus(std::move(creds), plan.ascConfirmed, std::move(cancel));
        co_return;
    }
    // The control token is not sent on this channel.
    const std::optional<QString> seq = co_await plan.skyvaneSubmit(creds, cancel);
    if (seq)
        co_await awaitResult(std::move(creds), *seq, std::move(cancel));
}

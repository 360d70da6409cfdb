// The channels' requests and the waits for a command's effect; apart from
// channelforms.cpp, whose forms the fuzz targets instrument (the instrumentation does
// not take coroutines).
#include "cloudcore/channelforms.h"

#include "cloudcore/constants.h"

#include "async/clock.h"
#include "net/http.h"

#include <chrono>

namespace {

// Both waits below sleep this long before each poll, the first one included, so a wait that finds
// nothing sleeps ten times two seconds, 20 in all, plus the time of the requests themselves.
constexpr auto kPollInterval = std::chrono::seconds(2);
constexpr int kMaxPolls = 10;
const QString kUnconfirmed = QStringLiteral("执行结果未确认");

TransportError cancelledError()
{
    return TransportError(TransportError::Kind::Cancelled, QStringLiteral("请求已取消"));
}

} // namespace

QCoro::Task<QJsonObject> postSkyvane(SkyvaneCar car, QString path, ParamList pairs, CancellationToken cancel)
{
    // The envelope is finished before the first suspension; its headers and body belong together
    // and are sent as one pair.
    const PreparedRequest request = skyvaneEnvelope(car.dtspId, car.sdkToken, pairs);
    const HTTPResult result = co_await performHTTPRequest(constants::skyvaneBaseURL() + path, QStringLiteral("POST"),
                                                          request.headers, request.body, std::move(cancel));
    co_return decodeSkyvaneResponse(result);
}

QCoro::Task<QJsonObject> postSkyvaneAccepted(SkyvaneCar car, QString path, ParamList pairs, CancellationToken cancel)
{
    co_return skyvaneAcceptedData(
        co_await postSkyvane(std::move(car), std::move(path), std::move(pairs), std::move(cancel)));
}

QCoro::Task<SkyvaneCommandResult> querySkyvaneResult(SkyvaneCar car, QString seq, JsonInteger statusReading,
                                                     CancellationToken cancel)
{
    // Built while car is still whole: the call below moves car away, so this line can't go after
    // it.
    const ParamList pairs = skyvaneResultPairs(car, seq);
    std::optional<QJsonObject> data;
    // Code 1008 leaves data empty, and the caller gets a default SkyvaneCommandResult to poll
    // past; other errors go on to the caller.
    try {
        data = co_await postSkyvaneAccepted(std::move(car), constants::skyvaneResultPath(), pairs, std::move(cancel));
    } catch (const APIError& error) {
        // The cloud has no result for this seq yet.
        if (error.code() != QLatin1String("1008"))
            throw;
    }
    co_return data ? skyvaneCommandResultFrom(*data, statusReading) : SkyvaneCommandResult();
}

// Polls until the command's outcome is known. Nothing means success (status 0); a text is the
// message to show. An error thrown by a query ends the wait at once, unlike in awaitAscStatus,
// where a failed read costs one attempt.
QCoro::Task<std::optional<QString>> awaitSkyvaneResult(SkyvaneCar car, QString seq, SkyvaneResultRules rules,
                                                       CancellationToken cancel)
{
    qint64 last = -1;
    for (int query = 0; query < kMaxPolls; ++query) {
        // A sleep that answers false was cut short, which is reported as a cancellation.
        if (!co_await Clock::current().sleep(kPollInterval, cancel))
            throw cancelledError();
        const SkyvaneCommandResult result = co_await querySkyvaneResult(car, seq, rules.statusReading, cancel);
        if (result.status == 0)
            co_return std::nullopt;
        // Status 1 ends the wait only when it brings a message; without one, or under
        // onlySuccessEnds, polling goes on.
        if (!rules.onlySuccessEnds && result.status == 1 && result.message)
            co_return result.message;
        last = result.status;
    }
    // The last status seen goes into the text; it is -1 only until the first query has answered.
    if (rules.onlySuccessEnds)
        co_return kUnconfirmed + QStringLiteral("（result=") + QString::number(last) + QStringLiteral("）");
    co_return kUnconfirmed;
}

QCoro::Task<QJsonObject> postSignedAsc(AscSignedRequest request, AscAnswerRules rules, CancellationToken cancel)
{
    // Headers and body are built from the same request.parameters; keep them so, or the headers
    // would describe other content than is sent.
    const HeaderSet headers = ascSignedHeaders(request.asdId, request.sdkToken, request.nonce, request.timestamp,
                                               request.parameters, request.controlToken);
    const HTTPResult result = co_await performHTTPRequest(request.url, QStringLiteral("POST"), headers,
                                                          ascRequestBody(request.parameters), std::move(cancel));
    co_return decodeAscResponse(result, rules);
}

// Unlike awaitSkyvaneResult, this answers the status object itself and throws when the attempts
// run out.
QCoro::Task<QJsonObject> awaitAscStatus(AscStatusRead read, std::function<bool(const QJsonObject&)> reached,
                                        AscStatusWaitRules rules, CancellationToken cancel)
{
    for (int attempt = 1;; ++attempt) {
        if (!co_await Clock::current().sleep(kPollInterval, cancel))
            throw cancelledError();
        std::optional<QJsonObject> status;
        try {
            status = co_await read(cancel);
        } catch (const TransportError& error) {
            // Only a cancellation leaves the loop here; another transport error leaves status
            // empty and counts as a miss.
            if (error.isCancellation())
                throw;
        } catch (const APIError&) {
            // A failed read is one miss.
        }
        // With this rule a cancellation that came during the read wins even over a status that
        // would have satisfied reached.
        if (rules.cancelAfterRead && cancel.isCancelled())
            throw cancelledError();
        if (status && reached(*status))
            co_return *status;
        // Tested after the read, so the tenth attempt is still judged and no eleventh sleep
        // begins.
        if (attempt == kMaxPolls)
            throw APIError(kUnconfirmed);
    }
}

/*
 * Sends the client's requests on the asc and skyvane channels and returns the answers as JSON
 * objects. The asc calls share postSigned, which leaves the cloud core's APIErrors alone; the
 * public functions around it turn them into Failure, and detail::readAscStatus keeps them for
 * callers that need the original. fetchStatus picks the channel from the credentials. ascSubmit
 * ends once the submission is accepted and does not wait for the car to act.
 */
#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "cloudcore/answers.h"
#include "cloudcore/channelforms.h"
#include "cloudcore/constants.h"

using namespace WidgetCarClient;

namespace {

using namespace constants;

// One signed asc request whose parameters were built with timestamp; the cloud
// core's errors as they are.
QCoro::Task<QJsonObject> postSigned(Creds creds, QString path, std::optional<QString> token, QString timestamp,
                                    ParamList parameters, CancellationToken cancel)
{
    // The nonce is drawn anew for each request, but the timestamp comes from the caller, because
    // ascSubmit has to build the same stamp into its parameters.
    AscSignedRequest request{
        .url = widgetAscBaseURL() + path,
        // The asdId header goes with every request of this client.
        .asdId = creds.asdId,
        .sdkToken = creds.sdkToken,
        .nonce = randomHexString(32),
        .timestamp = std::move(timestamp),
        .parameters = std::move(parameters),
        .controlToken = std::move(token),
    };
    co_return co_await postSignedAsc(std::move(request), widgetAscAnswerRules, std::move(cancel));
}

} // namespace

SkyvaneCar WidgetCarClient::detail::skyvaneCarOf(const Creds& creds)
{
    return {creds.dtspId, creds.sdkToken, creds.vin};
}

QCoro::Task<QJsonObject> WidgetCarClient::skyvanePost(Creds creds, QString path, ParamList pairs,
                                                      CancellationToken cancel)
{
    // No coroutine itself: the wrapped task is passed straight on. Its arguments are moved in by
    // value, so nothing in it points back at this frame.
    return detail::failureOnAPIErrorAwaited(
        postSkyvane(detail::skyvaneCarOf(creds), std::move(path), std::move(pairs), std::move(cancel)));
}

QCoro::Task<QJsonObject> WidgetCarClient::skyvaneData(Creds creds, QString path, ParamList pairs,
                                                      CancellationToken cancel)
{
    return detail::failureOnAPIErrorAwaited(
        postSkyvaneAccepted(detail::skyvaneCarOf(creds), std::move(path), std::move(pairs), std::move(cancel)));
}

QCoro::Task<QJsonObject> WidgetCarClient::ascPost(Creds creds, QString path, std::optional<QString> token,
                                                  ParamList parameters, CancellationToken cancel)
{
    const QString timestamp = millisecondTimestamp();
    co_return co_await detail::failureOnAPIErrorAwaited(postSigned(
        std::move(creds), std::move(path), std::move(token), timestamp, std::move(parameters), std::move(cancel)));
}

QCoro::Task<QJsonObject> WidgetCarClient::detail::readAscStatus(Creds creds, CancellationToken cancel)
{
    const QString timestamp = millisecondTimestamp();
    // Built before creds is moved into postSigned. Arguments of one call are evaluated in no fixed
    // order, so reading creds.vin inside that call could meet a moved-from object.
    const ParamList pairs = ascBaseParameters(creds.asdId, creds.vin);
    const QJsonObject answer =
        co_await postSigned(std::move(creds), ascStatusPath(), std::nullopt, timestamp, pairs, std::move(cancel));
    co_return ascStatusFromAnswer(answer, widgetAscAnswerRules);
}

QCoro::Task<QJsonObject> WidgetCarClient::fetchAscStatus(Creds creds, CancellationToken cancel)
{
    return detail::failureOnAPIErrorAwaited(detail::readAscStatus(std::move(creds), std::move(cancel)));
}

QCoro::Task<QJsonObject> WidgetCarClient::fetchStatus(Creds creds, CancellationToken cancel)
{
    if (creds.channel == ControlChannel::asc)
        co_return co_await fetchAscStatus(std::move(creds), std::move(cancel));
    // Taken from creds ahead of the move in the next statement, for the same reason as in
    // readAscStatus.
    const ParamList pairs = skyvaneCarPairs(detail::skyvaneCarOf(creds));
    co_return co_await skyvaneData(std::move(creds), skyvaneStatusPath(), pairs, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::ascSubmit(Creds creds, QString path, std::optional<QString> token, ParamList own,
                                         CancellationToken cancel)
{
    // The request id carries the time stamp that the request's header carries.
    const QString timestamp = millisecondTimestamp();
    // An APIError raised while the parameters are built becomes a Failure before anything is sent.
    const ParamList parameters =
        detail::failureOnAPIError([&] { return ascCommandParameters(timestamp, creds.vin, own); });
    const QJsonObject answer = co_await detail::failureOnAPIErrorAwaited(postSigned(
        std::move(creds), std::move(path), std::move(token), timestamp, parameters, std::move(cancel)));
    // An answer that arrived may still be a refusal. The check is called for its exception alone;
    // the answer's content is not returned.
    detail::failureOnAPIError([&answer] { checkAscSubmitted(answer, widgetAscAnswerRules); });
}

#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "cloudcore/answers.h"
#include "cloudcore/channelforms.h"
#include "cloudcore/constants.h"

using namespace WidgetCarClient;

namespace {

using namespace constants;

ParamList statusPairs(const Creds& creds)
{
    return {{userIdName(), creds.dtspId}, {vinKey(), creds.vin}};
}

// One signed asc request whose parameters were built with timestamp.
QCoro::Task<QJsonObject> postSigned(Creds creds, QString path, std::optional<QString> token, QString timestamp,
                                    ParamList parameters, CancellationToken cancel)
{
    const QString nonce = randomHex(32);
    // The asdId header goes with every request of this client.
    const HeaderSet headers = ascSignedHeaders(creds.asdId, creds.sdkToken, nonce, timestamp, parameters, token);
    const HTTPResult result = co_await send(widgetAscBaseURL() + path, QStringLiteral("POST"), headers,
                                            ascRequestBody(parameters), std::move(cancel));
    co_return detail::failureOnAPIError([&result] { return decodeAscResponse(result, widgetAscAnswerRules); });
}

} // namespace

QCoro::Task<QJsonObject> WidgetCarClient::skyvanePost(Creds creds, QString path, ParamList pairs,
                                                      CancellationToken cancel)
{
    const PreparedRequest request =
        detail::failureOnAPIError([&] { return skyvaneEnvelope(creds.dtspId, creds.sdkToken, pairs); });
    const HTTPResult result = co_await send(skyvaneBaseURL() + path, QStringLiteral("POST"), request.headers,
                                            request.body, std::move(cancel));
    co_return detail::failureOnAPIError([&result] { return decodeSkyvaneResponse(result); });
}

QCoro::Task<QJsonObject> WidgetCarClient::skyvaneData(Creds creds, QString path, ParamList pairs,
                                                      CancellationToken cancel)
{
    co_return skyvaneDataFrom(
        co_await skyvanePost(std::move(creds), std::move(path), std::move(pairs), std::move(cancel)));
}

QCoro::Task<QJsonObject> WidgetCarClient::ascPost(Creds creds, QString path, std::optional<QString> token,
                                                  ParamList parameters, CancellationToken cancel)
{
    const QString timestamp = millisecondTimestamp();
    co_return co_await postSigned(std::move(creds), std::move(path), std::move(token), timestamp, std::move(parameters),
                                  std::move(cancel));
}

QCoro::Task<QJsonObject> WidgetCarClient::fetchAscStatus(Creds creds, CancellationToken cancel)
{
    const ParamList pairs = ascBaseParameters(creds.asdId, creds.vin);
    const QJsonObject answer =
        co_await ascPost(std::move(creds), ascStatusPath(), std::nullopt, pairs, std::move(cancel));
    co_return detail::failureOnAPIError([&answer] { return ascStatusFromAnswer(answer, widgetAscAnswerRules); });
}

QCoro::Task<QJsonObject> WidgetCarClient::fetchStatus(Creds creds, CancellationToken cancel)
{
    if (creds.isAsc())
        co_return co_await fetchAscStatus(std::move(creds), std::move(cancel));
    const ParamList pairs = statusPairs(creds);
    co_return co_await skyvaneData(std::move(creds), skyvaneStatusPath(), pairs, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::ascSubmit(Creds creds, QString path, std::optional<QString> token, ParamList own,
                                         CancellationToken cancel)
{
    // The request id carries the time stamp that the request's header carries.
    const QString timestamp = millisecondTimestamp();
    const ParamList parameters =
        detail::failureOnAPIError([&] { return ascCommandParameters(timestamp, creds.vin, own); });
    const QJsonObject answer = co_await postSigned(std::move(creds), std::move(path), std::move(token), timestamp,
                                                   parameters, std::move(cancel));
    detail::failureOnAPIError([&answer] { checkAscSubmitted(answer, widgetAscAnswerRules); });
}

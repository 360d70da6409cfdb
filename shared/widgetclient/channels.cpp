#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "cloudcore/channelforms.h"
#include "cloudcore/constants.h"

using namespace WidgetCarClient;

namespace {

using namespace constants;

ParamList statusPairs(const Creds& creds)
{
    return {{userIdName(), creds.dtspId}, {vinKey(), creds.vin}};
}

ParamList ascBasePairs(const Creds& creds)
{
    return {{asdIdKey(), creds.asdId}, {clientKey(), clientValue()}, {vinKey(), creds.vin}};
}

ParamList ascCommandPairs(const Creds& creds, const QString& timestamp, const ParamList& own)
{
    ParamList pairs = {{ascCommandFlagKey(), QStringLiteral("1")},
                       {vinKey(), creds.vin},
                       {seqKey(), requestIdPrefix() + u'-' + timestamp}};
    pairs.append(own);
    return pairs;
}

// One signed asc request whose parameters were built with timestamp.
QCoro::Task<QJsonObject> postSigned(Creds creds, QString path, std::optional<QString> token, QString timestamp,
                                    ParamList parameters, CancellationToken cancel)
{
    const QString nonce = randomHex(32);
    // The asdId header goes with every request of this client.
    const HeaderSet headers = ascSignedHeaders(creds.asdId, creds.sdkToken, nonce, timestamp, parameters, token);
    co_return ascAnswer(co_await send(ascBaseAddress() + path, QStringLiteral("POST"), headers,
                                      ascRequestBody(parameters), std::move(cancel)));
}

} // namespace

QString WidgetCarClient::ascBaseAddress()
{
    QString base = asdBaseURL();
    base.chop(7);
    return base;
}

QCoro::Task<QJsonObject> WidgetCarClient::skyvanePost(Creds creds, QString path, ParamList pairs,
                                                      CancellationToken cancel)
{
    const PreparedRequest request =
        detail::failureOnAPIError([&] { return skyvaneEnvelope(creds.dtspId, creds.sdkToken, pairs); });
    co_return skyvaneAnswer(co_await send(skyvaneBaseURL() + path, QStringLiteral("POST"), request.headers,
                                          request.body, std::move(cancel)));
}

QCoro::Task<QJsonObject> WidgetCarClient::skyvaneData(Creds creds, QString path, ParamList pairs,
                                                      CancellationToken cancel)
{
    co_return skyvaneDataFrom(
        co_await skyvanePost(std::move(creds), std::move(path), std::move(pairs), std::move(cancel)));
}

QCoro::Task<QJsonObject> WidgetCarClient::quellarPost(Creds creds, QString path, std::optional<QString> token,
                                                      ParamList parameters, CancellationToken cancel)
{
    const QString timestamp = millisecondTimestamp();
    co_return co_await postSigned(std::move(creds), std::move(path), std::move(token), timestamp, std::move(parameters),
                                  std::move(cancel));
}

QCoro::Task<QJsonObject> WidgetCarClient::fetchAscStatus(Creds creds, CancellationToken cancel)
{
    const ParamList pairs = ascBasePairs(creds);
    co_return ascStatusFrom(
        co_await quellarPost(std::move(creds), ascStatusPath(), std::nullopt, pairs, std::move(cancel)));
}

QCoro::Task<QJsonObject> WidgetCarClient::fetchStatus(Creds creds, CancellationToken cancel)
{
    if (creds.isAsc())
        co_return co_await fetchAscStatus(std::move(creds), std::move(cancel));
    const ParamList pairs = statusPairs(creds);
    co_return co_await skyvaneData(std::move(creds), skyvaneStatusPath(), pairs, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::quellarSubmit(Creds creds, QString path, std::optional<QString> token, ParamList own,
                                             CancellationToken cancel)
{
    // The request id carries the time stamp that the request's header carries.
    const QString timestamp = millisecondTimestamp();
    const ParamList parameters = ascCommandPairs(creds, timestamp, own);
    checkAscSubmission(co_await postSigned(std::move(creds), std::move(path), std::move(token), timestamp, parameters,
                                           std::move(cancel)));
}

#include "ascrequest.h"

#include <constants.h>

#include <crypto.h>

#include <QMap>
#include <QUrl>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

QString signedValueText(const ParamValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* number = std::get_if<qint64>(&value))
        return QString::number(*number);
    return QStringLiteral("null");
}

// The parameters sorted by key; a key given twice keeps its last value.
ParamList sortedBodyMembers(const ParamList& parameters)
{
    QMap<QString, ParamValue> byKey;
    for (const auto& [key, value] : parameters)
        byKey.insert(key, value);
    ParamList members;
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        members.append({it.key(), it.value()});
    return members;
}

} // namespace

ParamList ascSdkParameters(const Session& session)
{
    using namespace constants;
    return {{ascSdkTokenKey(), session.sdkToken}, {clientKey(), clientValue()}};
}

QString signAscParameters(const ParamList& parameters, const QString& nonce, const QString& timestamp)
{
    using namespace constants;
    std::vector<qsizetype> order(size_t(parameters.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return parameters[a].first < parameters[b].first; });
    QStringList parts;
    parts.reserve(parameters.size() + 4);
    for (const qsizetype i : order)
        parts << parameters[i].first + u'=' + signedValueText(parameters[i].second);
    parts << signKeyName() + u'=' + ascSigningKey();
    parts << nonceName() + u'=' + nonce;
    parts << timestampName() + u'=' + timestamp;
    parts << clientHeader() + u'=' + clientValue();
    const QByteArray mac = Crypto::hmacSha256(ascSigningKey().toUtf8(), parts.join(u'&').toUtf8());
    return QString::fromLatin1(Crypto::base64Encode(mac).toUpper());
}

QString randomAlphanumericNonce()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const auto bytes = Crypto::randomBytes(32);
    if (!bytes)
        throw APIError(QStringLiteral("随机数生成失败"));
    QString nonce;
    nonce.reserve(32);
    for (const char byte : *bytes)
        nonce.append(QLatin1Char(alphabet[quint8(byte) % 62]));
    return nonce;
}

QJsonObject decodeAscResponse(const HTTPResult& result)
{
    if (result.json)
        return *result.json;
    QString head = cutText(result.text, 220);
    if (head != result.text)
        head.chop(1);  // the first 220 characters, without the ellipsis
    throw APIError(QStringLiteral("quellarcloud HTTP ") + QString::number(result.status) + QStringLiteral(": ") + head);
}

QCoro::Task<QJsonObject> postAscSignedSdk(Session session, QString path, std::optional<QString> controlToken,
                                          bool withAsdId, CancellationToken cancel)
{
    using namespace constants;
    const QString timestamp = millisecondTimestamp();
    const ParamList parameters = ascSdkParameters(session);
    const QString body = orderedJSONBody(sortedBodyMembers(parameters));
    const QString url = ascBaseURL() + path;
    if (url.isEmpty() || !QUrl(url, QUrl::StrictMode).isValid())
        throw APIError(QStringLiteral("请求构造失败"));
    const QString nonce = randomAlphanumericNonce();

    HeaderSet headers;
    headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
    if (withAsdId)
        headers.append({asdIdHeader(), session.asdId});
    headers.append({asdTokenHeader(), session.sdkToken});
    headers.append({clientHeader(), clientValue()});
    headers.append({nonceName(), nonce});
    headers.append({timestampName(), timestamp});
    headers.append({signatureName(), signAscParameters(parameters, nonce, timestamp)});
    if (controlToken && !controlToken->isEmpty())
        headers.append({controlTokenHeader(), *controlToken});

    const HTTPResult result = co_await performHTTPRequest(url, QStringLiteral("POST"), headers, body, std::move(cancel));
    co_return decodeAscResponse(result);
}

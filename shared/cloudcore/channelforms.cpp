/*
 * Builds the parameters, signatures, headers and bodies of requests to the skyvane, asc and
 * control-PIN services, and reads a command's outcome from answer data. Command builders return
 * ordered pairs: skyvane pairs go into skyvaneEnvelope, which makes a complete request, while asc
 * pairs pass through ascCommandParameters and then separately into ascSignedHeaders and
 * ascRequestBody. Those two must get the same parameters, or the signature does not fit the body.
 * The one state kept between calls is the request id prefix.
 */
#include "cloudcore/channelforms.h"

#include "cloudcore/apierror.h"
#include "cloudcore/constants.h"

#include "crypto/crypto.h"

#include <QMap>
#include <QStringList>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// The form a value takes in the asc signature. Text is not quoted, so the integer 15 and the text
// "15" sign alike although their JSON differs.
QString signedValueText(const ParamValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* number = std::get_if<qint64>(&value))
        return QString::number(*number);
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag ? QStringLiteral("true") : QStringLiteral("false");
    if (const auto* real = std::get_if<double>(&value))
        return shortestNumberText(*real);
    // Reached when the value holds none of the types above.
    return QStringLiteral("null");
}

} // namespace

QString skyvaneRequestToken(const QString& inner, const QString& nonce, const QString& timestamp)
{
    const QByteArray mac = Crypto::hmacSha256(constants::skyvaneRequestTokenKey().toUtf8(),
                                              (inner + u'\n' + nonce + u'\n' + timestamp).toUtf8());
    // An empty MAC means the computation failed; stopping here keeps a request with an empty token
    // from going out.
    if (mac.isEmpty())
        throw APIError(QStringLiteral("请求令牌生成失败"));
    return QString::fromLatin1(mac.toHex());
}

QString signAscParameters(const ParamList& parameters, const QString& nonce, const QString& timestamp)
{
    using namespace constants;
    // Positions are sorted instead of the pairs, so the caller's list keeps its order. Keys b, a,
    // a give the order 1, 2, 0. The comparison goes by character code, which puts "Z" before "a".
    std::vector<qsizetype> order(size_t(parameters.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return parameters[a].first < parameters[b].first; });
    QStringList pairs;
    pairs.reserve(parameters.size());
    for (const qsizetype i : order)
        pairs << parameters[i].first + u'=' + signedValueText(parameters[i].second);
    // The tail always starts with "&", also after no pairs at all.
    const QString text = pairs.join(u'&') + u'&' + signKeyName() + u'=' + ascSigningKey() + u'&' + nonceName() + u'='
        + nonce + u'&' + timestampName() + u'=' + timestamp + u'&' + clientHeader() + u'=' + clientValue();
    // The signing key is used twice, inside the text and as the HMAC key. Upper-casing comes after
    // the encoding and loses the letter case, so the result can be compared but not decoded back
    // to the MAC.
    const QByteArray mac = Crypto::hmacSha256(ascSigningKey().toUtf8(), text.toUtf8());
    return QString::fromLatin1(Crypto::base64Encode(mac).toUpper());
}

PreparedRequest skyvaneEnvelope(const QString& dtspId, const QString& sdkToken, const ParamList& pairs)
{
    using namespace constants;
    // Serialized once and used for both the token and the data member; any difference between the
    // two texts, even in pair order, would make the token wrong.
    const QString inner = orderedJSONBody(pairs);
    const QString nonce = randomHexString(32);
    // The token covers the time stamp that goes out in the header.
    const QString timestamp = millisecondTimestamp();
    const QString token = skyvaneRequestToken(inner, nonce, timestamp);
    PreparedRequest request;
    // Embedding escapes the quotes of the inner text: {"a":"b"} goes out as "{\"a\":\"b\"}". The
    // token covers the text before this escaping.
    request.body = orderedJSONBody({
        {skyvaneEnvelopeKey1(), skyvaneEnvelopeValue1()},
        {dataKey(), inner},
        {skyvaneNonceKey(), nonce},
        {skyvaneEnvelopeKey4(), skyvaneEnvelopeValue4()},
        {signatureName(), token},
    });
    request.headers = {
        {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
        {userIdName(), dtspId},
        {timestampName(), timestamp},
        {skyvaneTokenHeader(), sdkToken},
    };
    return request;
}

HeaderSet ascSignedHeaders(const std::optional<QString>& asdId, const QString& sdkToken, const QString& nonce,
                           const QString& timestamp, const ParamList& parameters,
                           const std::optional<QString>& controlToken)
{
    using namespace constants;
    HeaderSet headers;
    headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
    if (asdId)
        headers.append({asdIdHeader(), *asdId});
    headers.append({asdTokenHeader(), sdkToken});
    headers.append({clientHeader(), clientValue()});
    headers.append({nonceName(), nonce});
    headers.append({timestampName(), timestamp});
    // The nonce and time stamp signed here must be the same texts as in the two headers above, so
    // both come from the caller and are not drawn here.
    headers.append({signatureName(), signAscParameters(parameters, nonce, timestamp)});
    if (controlToken && !controlToken->isEmpty())
        headers.append({controlTokenHeader(), *controlToken});
    return headers;
}

HeaderSet asdRequestHeaders(const QString& sdkToken, const QString& asdId, const std::optional<QString>& extra)
{
    using namespace constants;
    // These requests carry no signature, so the nonce and time stamp can be drawn here without the
    // caller knowing them.
    HeaderSet headers{
        {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
        {asdTokenHeader(), sdkToken},
        {userIdName(), asdId},
        {nonceName(), randomHexString(32)},
        {timestampName(), millisecondTimestamp()},
        {clientHeader(), clientValue()},
    };
    // Unlike in ascSignedHeaders, an empty text is sent too; only an absent one leaves the header
    // out.
    if (extra)
        headers.append({controlTokenHeader(), *extra});
    return headers;
}

QString ascRequestBody(const ParamList& parameters)
{
    // The map both sorts and drops repeats: b=1, a=2, b=3 becomes {"a":2,"b":3}. The key order
    // matches that of the signature.
    QMap<QString, ParamValue> byKey;
    for (const auto& [key, value] : parameters)
        byKey.insert(key, value);
    ParamList members;
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        members.append({it.key(), it.value()});
    return orderedJSONBody(members);
}

QString launchRequestIdPrefix()
{
    // A draw that throws leaves the prefix unmade: the next call draws again.
    static const QString prefix = randomHexString(32);
    return prefix;
}

QString ascRequestId(const QString& timestamp)
{
    // Within one process ids differ only by their time stamp, so two commands need different time
    // stamps to get different ids.
    return launchRequestIdPrefix() + u'-' + timestamp;
}

ParamList ascBaseParameters(const QString& asdId, const QString& vin)
{
    using namespace constants;
    // The order here is free, since the signature and the body each sort by key.
    return {{asdIdKey(), asdId}, {clientKey(), clientValue()}, {vinKey(), vin}};
}

ParamList ascCommandParameters(const QString& timestamp, const QString& vin, const ParamList& own)
{
    using namespace constants;
    // The time stamp becomes part of the signed seqKey value, which is why it must exist before
    // the parameters are built.
    ParamList parameters = {
        {ascCommandFlagKey(), QStringLiteral("1")}, {vinKey(), vin}, {seqKey(), ascRequestId(timestamp)}};
    parameters.append(own);
    return parameters;
}

QString widgetAscBaseURL()
{
    // Cuts by count without looking at the text removed, so a change to the ending of asdBaseURL
    // must be matched here. The chop works on a copy.
    QString base = constants::asdBaseURL();
    base.chop(7);
    return base;
}

ParamList pinPublicKeyParameters()
{
    using namespace constants;
    return {{clientKey(), clientValue()}};
}

ParamList pinVerifyParameters(qint64 platform, const QString& vin, const QString& encryptedPin, const QString& asdId)
{
    using namespace constants;
    // The order reaches the service as written, because postAsdStep serializes the pairs without
    // sorting. The PIN must already be encrypted by the caller. qint64(0) makes the value a JSON
    // number, not a text.
    return {
        {platformKey(), platform},    {vinKey(), vin},
        {pinExtraKey(), qint64(0)},   {encryptedPinKey(), encryptedPin},
        {clientKey(), clientValue()}, {asdIdKey(), asdId},
    };
}

bool isWellFormedPin(const QString& pin)
{
    // Compares with '0' to '9' directly because QChar::isDigit would also accept digits of other
    // scripts. An empty text already fails on its length.
    return pin.size() >= 4 && pin.size() <= 8
        && std::all_of(pin.cbegin(), pin.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

ParamList skyvaneCarPairs(const SkyvaneCar& car, ParamList own)
{
    using namespace constants;
    // The SDK token is left out of the pairs; skyvaneEnvelope sends it as a header.
    own.append({userIdName(), car.dtspId});
    own.append({vinKey(), car.vin});
    return own;
}

ParamList skyvaneLockPairs(const SkyvaneCar& car, bool lock)
{
    using namespace constants;
    // Here "0" is the active order, the reverse of the engine and climate switches, where "1"
    // turns on.
    return skyvaneCarPairs(car, {{lockValueKey(), lock ? QStringLiteral("0") : QStringLiteral("1")}});
}

ParamList skyvaneEnginePairs(const SkyvaneCar& car, bool start)
{
    using namespace constants;
    // The duration is sent with a stop as well.
    return skyvaneCarPairs(car, {
                                    {engineStateKey(), start ? QStringLiteral("1") : QStringLiteral("0")},
                                    {engineDurationKey(), QStringLiteral("15")},
                                });
}

ParamList skyvaneWindowPairs(const SkyvaneCar& car, const QString& code)
{
    ParamList pairs = skyvaneCarPairs(car);
    // Appended afterwards because pairs passed to skyvaneCarPairs would land before the car's.
    pairs.append({constants::windowCodeKey(), code});
    return pairs;
}

ParamList skyvaneSunroofPairs(const SkyvaneCar& car, const QString& operation)
{
    using namespace constants;
    return skyvaneCarPairs(car, {
                                    {sunroofStateKey(), operation},
                                    {sunroofAuxStateKey(), QStringLiteral("11")},
                                    {sunroofExtraKey(), QStringLiteral("0")},
                                });
}

ParamList skyvaneClimatePairs(const SkyvaneCar& car, bool on, const QString& temperature,
                              const std::optional<SkyvaneSeat>& seat)
{
    using namespace constants;
    // Only airStateKey follows on; the temperature and the other two values go out unchanged when
    // switching off.
    ParamList own = {
        {airStateKey(), on ? QStringLiteral("1") : QStringLiteral("0")},
        {temperatureKey(), temperature},
        {climateExtraKeyA(), QStringLiteral("15")},
        {airSwitchKey(), QStringLiteral("1")},
    };
    if (seat)
        own.append({seat->key, seat->value});
    return skyvaneCarPairs(car, std::move(own));
}

ParamList skyvaneResultPairs(const SkyvaneCar& car, const QString& seq)
{
    return skyvaneCarPairs(car, {{constants::seqKey(), seq}});
}

SkyvaneCommandResult skyvaneCommandResultFrom(const QJsonObject& data, JsonInteger statusReading)
{
    using namespace constants;
    SkyvaneCommandResult result;
    // An unreadable or missing status becomes -1, the same as "no result yet", so it does not
    // count as success or refusal.
    result.status = jsonIntegerValue(data.value(commandStatusKey()), statusReading).value_or(-1);
    const QJsonValue message = data.value(commandMessageKey());
    // An empty text counts as no message; this matters because status 1 means a refusal only
    // together with a message.
    if (message.isString() && !message.toString().isEmpty())
        result.message = message.toString();
    return result;
}

ParamList ascLockPairs(bool lock)
{
    return singlePair(constants::ascLockKey(), lock ? QStringLiteral("0") : QStringLiteral("1"));
}

ParamList ascEnginePairs(bool start)
{
    using namespace constants;
    // The duration is an integer here, whereas the skyvane engine command sends it as text.
    return {{ascSwitchKey(), start ? QStringLiteral("1") : QStringLiteral("0")}, {ascEngineDurationKey(), qint64(15)}};
}

ParamList ascSunroofPairs(const QString& operation)
{
    using namespace constants;
    return {{ascSunroofExtraKey(), QStringLiteral("0")}, {ascSwitchKey(), operation}};
}

bool isEngineStateReached(const QJsonObject& status, bool start)
{
    // An empty field proves neither state: "" fails both checks, "0" satisfies only stop, and "2"
    // only start.
    const QString engine = stringValueOf(status.value(constants::engineStateKey()));
    if (start)
        return !engine.isEmpty() && engine != QLatin1String("0");
    return engine == QLatin1String("0");
}

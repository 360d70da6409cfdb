#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "cloudcore/constants.h"
#include "cloudcore/numbers.h"
#include "cloudcore/publickey.h"
#include "cloudcore/sharedstore.h"
#include "cloudcore/signing.h"
#include "defaults/defaults.h"

#include <QJsonDocument>

using namespace WidgetCarClient;

namespace {

using namespace constants;

// A member that is a JSON string; "" for anything else.
QString textMember(const QJsonObject& record, const QString& key)
{
    const QJsonValue value = record.value(key);
    return value.isString() ? value.toString() : QString();
}

// (Lists are built outside the coroutines: GCC 12 cannot keep an initializer list in a
// coroutine frame.)
ParamList publicKeyPairs()
{
    return {{clientKey(), clientValue()}};
}

ParamList verifyPairs(const Creds& creds, const QString& encryptedPin)
{
    return {
        {platformKey(), creds.platform},   {vinKey(), creds.vin},        {pinExtraKey(), qint64(0)},
        {encryptedPinKey(), encryptedPin}, {clientKey(), clientValue()}, {asdIdKey(), creds.asdId},
    };
}

QStringList publicKeyCandidates()
{
    return {publicKeyKeyA(), publicKeyKeyB(), publicKeyKeyC()};
}

// The first candidate member that is a JSON string, empty or not.
QString publicKeyOf(const QJsonValue& data)
{
    if (!data.isObject())
        return QString();
    const QJsonObject object = data.toObject();
    for (const QString& key : publicKeyCandidates()) {
        const QJsonValue candidate = object.value(key);
        if (candidate.isString())
            return candidate.toString();
    }
    return QString();
}

} // namespace

WidgetCarClient::Failure::Failure(QString message, QString code)
    : m_message(std::move(message)), m_code(std::move(code)), m_what(m_message.toUtf8())
{
}

std::optional<Creds> WidgetCarClient::loadCreds()
{
    // The app keeps the record in the keychain alone; a copy left in the suite by an
    // older writer is stale and never read.
    const std::optional<QString> text = sharedKeychainString(QString::fromLatin1(kSharedCredentialsKey));
    if (!text)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject record = document.object();

    Creds creds;
    creds.sdkToken = textMember(record, sharedSdkTokenKey());
    creds.dtspId = textMember(record, sharedDtspIdKey());
    creds.vin = textMember(record, vinKey());
    creds.phone = textMember(record, sharedPhoneKey());
    if (creds.sdkToken.isEmpty() || creds.dtspId.isEmpty() || creds.vin.isEmpty() || creds.phone.isEmpty())
        return std::nullopt;
    const QString pin = textMember(record, sharedPinKey());
    if (!pin.isEmpty())
        creds.pin = pin;
    creds.platform = jsonIntegerValue(record.value(platformKey()), JsonInteger::Whole).value_or(1);
    creds.asdId = textMember(record, sharedAsdIdKey());
    creds.channel = textMember(record, sharedChannelKey());
    return creds;
}

QCoro::Task<HTTPResult> WidgetCarClient::send(QString url, QString method, HeaderSet headers,
                                              std::optional<QString> body, CancellationToken cancel)
{
    std::optional<HTTPResult> result;
    QString refusal;
    try {
        result = co_await performHTTPRequest(std::move(url), std::move(method), std::move(headers), std::move(body),
                                             std::move(cancel));
    } catch (const APIError& error) {
        refusal = error.message();
    }
    if (!result)
        throw Failure(refusal);
    co_return std::move(*result);
}

QString WidgetCarClient::orderedJSON(const ParamList& pairs)
{
    return orderedJSONBody(pairs);
}

bool WidgetCarClient::isCode200(const QJsonValue& value)
{
    return isResultCode200(value);
}

QString WidgetCarClient::randomHex(int count)
{
    return detail::failureOnAPIError([count] { return randomHexString(count); });
}

QString WidgetCarClient::requestIdPrefix()
{
    return detail::failureOnAPIError([] { return launchRequestIdPrefix(); });
}

QString WidgetCarClient::cutBody(const QString& text)
{
    return cutText(text, 220);
}

QCoro::Task<QJsonValue> WidgetCarClient::ascRequest(Creds creds, QString path, ParamList pairs,
                                                    CancellationToken cancel)
{
    const HeaderSet headers =
        detail::failureOnAPIError([&] { return asdRequestHeaders(creds.sdkToken, creds.asdId, std::nullopt); });
    const HTTPResult result =
        co_await send(asdBaseURL() + path, QStringLiteral("POST"), headers, orderedJSON(pairs), std::move(cancel));
    if (!result.json)
        throw Failure(QStringLiteral("ASD ") + path + QStringLiteral(" HTTP ") + QString::number(result.status)
                      + QStringLiteral(": ") + cutBody(result.text));
    const QString code = stringValueOf(result.json->value(codeKey()));
    if (code != QLatin1String("000000"))
        throw Failure(QStringLiteral("ASD ") + path + QStringLiteral(" code=") + code + QStringLiteral(": ")
                          + cutBody(result.text),
                      code);
    co_return result.json->value(payloadKey());
}

QCoro::Task<QString> WidgetCarClient::fetchControlToken(Creds creds, CancellationToken cancel)
{
    if (!creds.pin || creds.pin->isEmpty())
        throw Failure(QStringLiteral("未预存车控密码，请先打开澄途驭控 App 在设置里预存"));
    const QJsonValue keyData = co_await ascRequest(creds, pinPublicKeyPath(), publicKeyPairs(), cancel);
    // An earlier candidate that is an empty text stops the search.
    const QString publicKey = publicKeyOf(keyData);
    if (publicKey.isEmpty())
        throw Failure(QStringLiteral("获取车控公钥失败"));
    const std::optional<QString> encrypted = rsaEncryptBase64(publicKey, *creds.pin);
    if (!encrypted)
        throw Failure(QStringLiteral("车控密码加密失败"));
    const QJsonValue tokenData =
        co_await ascRequest(creds, pinVerifyPath(), verifyPairs(creds, *encrypted), std::move(cancel));
    co_return tokenData.isObject() ? stringValueOf(tokenData.toObject().value(controlTokenKey())) : QString();
}

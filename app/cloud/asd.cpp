#include "cloud/asd.h"

#include "cloudcore/numbers.h"

#include "cloudcore/channelforms.h"
#include "cloudcore/constants.h"

#include "crypto/crypto.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString successCode = QStringLiteral("000000");
constexpr qint64 defaultLifetimeMs = 600000;

QCoro::Task<QJsonValue> postAsdStep(Session session, QString path, std::optional<QString> extra, ParamList pairs,
                                    QString step, CancellationToken cancel)
{
    const HTTPResult result = co_await performHTTPRequest(constants::asdBaseURL() + path, QStringLiteral("POST"),
                                                          asdHeaders(session, extra), orderedJSONBody(pairs), cancel);
    if (!result.json)
        throw APIError(QStringLiteral("ASD ") + path + QStringLiteral(" HTTP ") + QString::number(result.status)
                           + QStringLiteral(": ") + cutText(result.text, 220),
                       QString(), step);
    const QString code = responseStringValue(result.json->value(constants::codeKey()));
    if (code != successCode)
        throw APIError(QStringLiteral("ASD ") + path + QStringLiteral(" code=") + code + QStringLiteral(": ")
                           + cutText(result.text, 220),
                       code, step);
    co_return result.json->value(constants::payloadKey());
}

// (Lists are built outside the coroutines: GCC 12 cannot keep an initializer list in a
// coroutine frame.)
QStringList publicKeyCandidates()
{
    using namespace constants;
    return {publicKeyKeyA(), publicKeyKeyB(), publicKeyKeyC()};
}

ParamList publicKeyParameters()
{
    using namespace constants;
    return {{clientKey(), clientValue()}};
}

ParamList verifyParameters(const Session& session, const QString& encryptedPin)
{
    using namespace constants;
    return {
        {platformKey(), session.platform}, {vinKey(), session.vin},      {pinExtraKey(), qint64(0)},
        {encryptedPinKey(), encryptedPin}, {clientKey(), clientValue()}, {asdIdKey(), session.asdId},
    };
}

} // namespace

HeaderSet asdHeaders(const Session& session, const std::optional<QString>& extra)
{
    return asdRequestHeaders(session.sdkToken, session.asdId, extra);
}

QCoro::Task<QJsonValue> postAsd(Session session, QString path, std::optional<QString> extra, ParamList pairs,
                                CancellationToken cancel)
{
    co_return co_await postAsdStep(std::move(session), std::move(path), std::move(extra), std::move(pairs), QString(),
                                   std::move(cancel));
}

QCoro::Task<QString> fetchControlPublicKey(Session session, CancellationToken cancel)
{
    using namespace constants;
    const QString step = QString::fromLatin1(ControlPinStep::publicKey);
    const QJsonValue data = co_await postAsdStep(std::move(session), pinPublicKeyPath(), std::nullopt,
                                                 publicKeyParameters(), step, std::move(cancel));
    if (data.isObject()) {
        const QJsonObject object = data.toObject();
        for (const QString& key : publicKeyCandidates()) {
            const QJsonValue candidate = object.value(key);
            if (candidate.isString() && !candidate.toString().isEmpty())
                co_return candidate.toString();
        }
    }
    throw APIError(QStringLiteral("获取车控公钥失败：响应里没有公钥 ") + cutText(describeJsonValue(data), 200),
                   QString(), step);
}

QCoro::Task<ControlToken> verifyControlPin(Session session, QString pin, QString publicKey, CancellationToken cancel)
{
    using namespace constants;
    const auto encrypted = rsaEncryptBase64(publicKey, pin);
    if (!encrypted)
        throw APIError(QStringLiteral("PIN 加密失败"), QString(), QString::fromLatin1(ControlPinStep::encrypt));

    const QString step = QString::fromLatin1(ControlPinStep::verify);
    const QJsonValue data = co_await postAsdStep(session, pinVerifyPath(), std::nullopt,
                                                 verifyParameters(session, *encrypted), step, std::move(cancel));
    const QJsonObject object = data.toObject();
    const QJsonValue tokenValue = object.value(controlTokenKey());
    const QString token = tokenValue.isString() ? tokenValue.toString() : QString();
    if (token.isEmpty())
        throw APIError(QStringLiteral("车控密码校验没返回令牌：") + cutText(describeJsonValue(data), 200), QString(),
                       step);
    co_return ControlToken{token, jsonIntegerValue(object.value(tokenLifetimeKey())).value_or(defaultLifetimeMs)};
}

/*
 * Talks to the ASD service and trades the control PIN for a control token. The caller first gets
 * the key from fetchControlPublicKey() and passes it to verifyControlPin(), which encrypts the PIN
 * and sends it. Nothing is stored between the two calls, so key and token are the caller's to
 * keep.
 */
#include "cloud/asd.h"

#include "cloudcore/answers.h"
#include "cloudcore/channelforms.h"
#include "cloudcore/constants.h"
#include "cloudcore/numbers.h"

#include <QJsonObject>

namespace {

// 600000 ms / 1000 / 60 = 10 minutes.
constexpr qint64 defaultLifetimeMs = 600000;

} // namespace

HeaderSet asdHeaders(const Session& session, const std::optional<QString>& extra)
{
    return asdRequestHeaders(session.sdkToken, session.asdId, extra);
}

QCoro::Task<QJsonValue> postAsd(Session session, QString path, std::optional<QString> extra, ParamList pairs,
                                CancellationToken cancel)
{
    return postAsdStep(session.sdkToken, session.asdId, std::move(path), std::move(extra), std::move(pairs), QString(),
                       std::move(cancel));
}

QCoro::Task<QString> fetchControlPublicKey(Session session, CancellationToken cancel)
{
    using namespace constants;
    // The same step goes into the request and into the error below, so a caller sees one step name
    // for a refusal and for an answer without a key.
    const QString step = QString::fromLatin1(ControlPinStep::publicKey);
    const QJsonValue data = co_await postAsdStep(session.sdkToken, session.asdId, pinPublicKeyPath(), std::nullopt,
                                                 pinPublicKeyParameters(), step, std::move(cancel));
    const QString key = publicKeyFromData(data, EmptyKeyCandidate::Skipped);
    if (key.isEmpty())
        throw APIError(QStringLiteral("获取车控公钥失败：响应里没有公钥 ") + cutText(describeJsonValue(data), 200),
                       QString(), step);
    co_return key;
}

QCoro::Task<ControlToken> verifyControlPin(Session session, QString pin, QString publicKey, CancellationToken cancel)
{
    using namespace constants;
    // Done before any request, so an unusable key fails under the encrypt step and the PIN is not
    // sent.
    const auto encrypted = rsaEncryptBase64(publicKey, pin);
    if (!encrypted)
        throw APIError(QStringLiteral("PIN 加密失败"), QString(), QString::fromLatin1(ControlPinStep::encrypt));

    const QString step = QString::fromLatin1(ControlPinStep::verify);
    const QJsonValue data = co_await postAsdStep(
        session.sdkToken, session.asdId, pinVerifyPath(), std::nullopt,
        pinVerifyParameters(session.platform, session.vin, *encrypted, session.asdId), step, std::move(cancel));
    const QJsonObject object = data.toObject();
    const QJsonValue tokenValue = object.value(controlTokenKey());
    // A token that is not a JSON string, such as a number, counts as missing and throws. This
    // keeps the token of a returned ControlToken from being empty.
    const QString token = tokenValue.isString() ? tokenValue.toString() : QString();
    if (token.isEmpty())
        throw APIError(QStringLiteral("车控密码校验没返回令牌：") + cutText(describeJsonValue(data), 200), QString(),
                       step);
    co_return ControlToken{token, jsonIntegerValue(object.value(tokenLifetimeKey())).value_or(defaultLifetimeMs)};
}

/*
 * Reads the login record from the keychain, sends the client's basic requests and trades the saved
 * PIN for a control token. loadCreds reads without a prompt and returns nullopt when there is
 * nothing to use, while commandCreds may prompt and throws a Failure with a text for the user. An
 * APIError of the cloud core is caught here and thrown on as a Failure; other exceptions pass
 * unchanged. fetchControlToken builds on asdRequest, and its steps depend on each other in order.
 */
#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "cloudcore/answers.h"
#include "cloudcore/channelforms.h"
#include "cloudcore/constants.h"
#include "cloudcore/publickey.h"
#include "cloudcore/sharedstore.h"

#include <QCoroFuture>

using namespace WidgetCarClient;

namespace {

using namespace constants;

// The app keeps the record in the keychain alone; a copy left in the suite by an older
// writer is stale and never read.
Keychain::Read<Creds> readCreds(Keychain::Prompt prompt)
{
    // Decoding and encoding again replaces malformed bytes with the replacement character, so the
    // parser is given well-formed UTF-8 in any case.
    return sharedKeychainRead(QString::fromLatin1(kSharedCredentialsKey), prompt).then([](const QByteArray& data) {
        return credsFromRecord(QString::fromUtf8(data).toUtf8());
    });
}

} // namespace

std::optional<Creds> WidgetCarClient::loadCreds()
{
    // Taking the value alone drops the reason: a missing record, an unusable one and a failed read
    // all look the same to the caller.
    return readCreds(Keychain::Prompt::never).value;
}

QCoro::Task<Creds> WidgetCarClient::commandCreds(CancellationToken cancel)
{
    // The lambda captures nothing, so the queued read does not depend on this coroutine's frame.
    const QFuture<Keychain::Read<Creds>> reading = Keychain::runInOrder(
        Keychain::Prompt::allowed, [] { return readCreds(Keychain::Prompt::allowed); }, cancel);
    Keychain::Read<Creds> read = co_await reading;
    // The value is looked at before the token, so a record that was read is used even if the
    // cancellation arrived meanwhile.
    if (read.value)
        co_return std::move(*read.value);
    // A read cut short by the cancellation could not be made.
    throw Failure(read.isFailed() || cancel.isCancelled() ? QString::fromUtf8(Keychain::kUnreadableText)
                                                          : QStringLiteral("未登录或凭据未同步，请先打开澄途驭控 App"));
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
    // Without a result an APIError was caught, since any other exception has already left. This
    // Failure carries the message and no code.
    if (!result)
        throw Failure(refusal);
    co_return std::move(*result);
}

namespace {

// Shared body of the overloads that carry an answer. The error is copied out and thrown after the
// handler has ended. Once the try is left normally, exactly one of value and failure is set, so
// the last line always finds a value. The optional also spares T a default constructor.
template <typename T>
QCoro::Task<T> awaitedAsFailure(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::optional<WidgetCarClient::Failure> failure;
    try {
        value = co_await std::move(task);
    } catch (const APIError& error) {
        failure.emplace(error.message(), error.code());
    }
    if (failure)
        throw *failure;
    co_return std::move(*value);
}

} // namespace

QCoro::Task<QJsonObject> WidgetCarClient::detail::failureOnAPIErrorAwaited(QCoro::Task<QJsonObject> task)
{
    return awaitedAsFailure(std::move(task));
}

QCoro::Task<SkyvaneCommandResult>
WidgetCarClient::detail::failureOnAPIErrorAwaited(QCoro::Task<SkyvaneCommandResult> task)
{
    return awaitedAsFailure(std::move(task));
}

QCoro::Task<std::optional<QString>>
WidgetCarClient::detail::failureOnAPIErrorAwaited(QCoro::Task<std::optional<QString>> task)
{
    return awaitedAsFailure(std::move(task));
}

QCoro::Task<> WidgetCarClient::detail::failureOnAPIErrorAwaited(QCoro::Task<> task)
{
    // Written out again because a task without an answer has no value that the template's optional
    // could hold.
    std::optional<Failure> failure;
    try {
        co_await std::move(task);
    } catch (const APIError& error) {
        failure.emplace(error.message(), error.code());
    }
    if (failure)
        throw *failure;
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
    // Making the random text can itself raise an APIError, which is turned into a Failure like
    // that of a request.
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

QCoro::Task<QJsonValue> WidgetCarClient::asdRequest(Creds creds, QString path, ParamList pairs,
                                                    CancellationToken cancel)
{
    // The optional extra header of the service's requests is never sent from here.
    std::optional<QJsonValue> data;
    std::optional<Failure> failure;
    try {
        // The token and asdId are the only parts of creds this request uses; a car's vin has to be
        // among the caller's pairs.
        data = co_await postAsdStep(creds.sdkToken, creds.asdId, std::move(path), std::nullopt, std::move(pairs),
                                    QString(), std::move(cancel));
    } catch (const APIError& error) {
        failure.emplace(error.message(), error.code());
    }
    if (failure)
        throw *failure;
    co_return std::move(*data);
}

QCoro::Task<QString> WidgetCarClient::fetchControlToken(Creds creds, CancellationToken cancel)
{
    // A saved PIN that is not 4 to 8 digits is never sent: the service would only refuse it.
    if (!creds.pin || !isWellFormedPin(*creds.pin))
        throw Failure(QStringLiteral("未预存车控密码，请先打开澄途驭控 App 在设置里预存"));
    // The public key is asked for anew for each token, and creds is passed as a copy because its
    // PIN, vin and platform are still needed.
    const QJsonValue keyData = co_await asdRequest(creds, pinPublicKeyPath(), pinPublicKeyParameters(), cancel);
    // The first candidate that is a text decides, even an empty one.
    const QString publicKey = publicKeyFromData(keyData, EmptyKeyCandidate::Taken);
    if (publicKey.isEmpty())
        throw Failure(QStringLiteral("获取车控公钥失败"));
    // The PIN enters the request only as this encrypted text, made with the key just received. No
    // result, for instance from a key that cannot be used, ends the command before the verify
    // request.
    const std::optional<QString> encrypted = rsaEncryptBase64(publicKey, *creds.pin);
    if (!encrypted)
        throw Failure(QStringLiteral("车控密码加密失败"));
    const ParamList verifyPairs = pinVerifyParameters(creds.platform, creds.vin, *encrypted, creds.asdId);
    const QJsonValue tokenData = co_await asdRequest(creds, pinVerifyPath(), verifyPairs, std::move(cancel));
    // The verify answer's data is reduced to its token; an answer without one gives an empty text
    // here and no Failure.
    co_return controlTokenFrom(tokenData);
}

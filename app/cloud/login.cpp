#include "cloud/login.h"

#include "cloud/accountanswers.h"
#include "cloud/ascrequest.h"
#include "cloud/controlpin.h"

#include "cloudcore/constants.h"
#include "cloudcore/requestutils.h"
#include "keychain/keychain.h"
#include "net/http.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QCoroFuture>

#include <limits>

namespace {

const HeaderSet loginHeaders{
    {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
    {QStringLiteral("accept-language"), QStringLiteral("zh-CN,zh")},
};
const QString dartAgent = QStringLiteral("Dart/3.10 (dart:io)");

// (Lists are built outside the coroutines: GCC 12 cannot keep an initializer list in a
// coroutine frame.)
QString smsCodeBody(const QString& phone)
{
    using namespace constants;
    return orderedJSONBody({{phoneKey(), phone}, {smsExtraKey(), smsExtraValue()}});
}

QString loginBody(const QString& phone, const QString& code)
{
    using namespace constants;
    return orderedJSONBody({{phoneKey(), phone}, {smsCodeKey(), code}});
}

HeaderSet sdkTokenHeaders()
{
    return {{QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=UTF-8")},
            {QStringLiteral("User-Agent"), dartAgent}};
}

HeaderSet vehicleListHeaders()
{
    return {{QStringLiteral("User-Agent"), dartAgent}};
}

// Whether both texts can be sent in request headers; an answer that would split one
// is broken.
bool fitsHeaders(const QString& first, const QString& second)
{
    return Http::isHeaderText(first.toUtf8()) && Http::isHeaderText(second.toUtf8());
}

QString failure(const QString& prefix, const HTTPResult& result)
{
    return prefix + QStringLiteral(" HTTP ") + QString::number(result.status) + QStringLiteral(": ")
        + cutText(result.text, 220);
}

// The follow-up an asc car's service expects after a login. Its answer is not used
// and any failure of it, a cancellation included, is ignored: the login is complete.
QCoro::Task<> sendAscLoginFollowUp(const Session& session, CancellationToken cancel)
{
    try {
        co_await postAscSignedSdk(session, constants::ascLoginPath(), std::nullopt, false, std::move(cancel));
    } catch (const APIError&) {
    } catch (const TransportError&) {
    }
}

// The login's last step: the session into the keychain, then its shared members into
// the shared record, as one keychain job. Ends with whether the session was stored.
// While the stored session cannot be read (a locked keyring), nothing is written: the
// keyring may hold a session, a record and a PIN that this run never saw, and they
// stay as they are for a start that can read them.
QFuture<std::pair<Keychain::Outcome, Keychain::Outcome>> storeNewSession(const Session& session)
{
    using Keychain::Prompt;
    return Keychain::runInOrder(Prompt::allowed, [session] {
        const Keychain::Outcome earlier = readStoredSession(Prompt::allowed).outcome;
        if (earlier == Keychain::Outcome::failed)
            return std::pair(earlier, Keychain::Outcome::failed);
        const bool stored = saveSession(session, Prompt::allowed);
        syncSharedCredentials(session, Prompt::allowed);
        return std::pair(earlier, stored ? Keychain::Outcome::found : Keychain::Outcome::failed);
    });
}

} // namespace

QCoro::Task<QString> sendSmsCode(QString phone, CancellationToken cancel)
{
    using namespace constants;
    const QString body = smsCodeBody(phone);
    const HTTPResult result = co_await performHTTPRequest(accountLoginBaseURL() + smsCodePath(), QStringLiteral("POST"),
                                                          loginHeaders, body, std::move(cancel));
    if (!result.json || !isResultCode200(result.json->value(accountCodeKey())))
        throw APIError(failure(QStringLiteral("发短信失败"), result));
    co_return QString::fromUtf8(kSmsSentText);
}

QCoro::Task<LoginResult> loginWithSmsCode(QString phone, QString code, CancellationToken cancel)
{
    using namespace constants;
    Session session;
    session.phone = phone;

    const HTTPResult login = co_await performHTTPRequest(accountLoginBaseURL() + loginPath(), QStringLiteral("POST"),
                                                         loginHeaders, loginBody(phone, code), cancel);
    const auto loginData = acceptedAccountData(login);
    if (loginData) {
        session.accessToken = responseStringValue(loginData->value(accessTokenKey()));
        session.refreshToken = responseStringValue(loginData->value(refreshTokenKey()));
    }
    if (session.accessToken.isEmpty() || !fitsHeaders(session.accessToken, session.refreshToken))
        throw APIError(failure(QStringLiteral("登录失败"), login));

    const QString encodedToken = percentEncodeAlphanumericOnly(session.accessToken);
    const HTTPResult sdk =
        co_await performHTTPRequest(accountBaseURL() + sdkTokenPath() + encodedToken, QStringLiteral("POST"),
                                    sdkTokenHeaders(), QStringLiteral("{}"), cancel);
    const auto sdkData = acceptedAccountData(sdk);
    if (sdkData) {
        session.sdkToken = responseStringValue(sdkData->value(sdkTokenKey()));
        session.asdId = responseStringValue(sdkData->value(userIdName()));
    }
    // Both travel as request headers.
    if (session.sdkToken.isEmpty() || !fitsHeaders(session.sdkToken, session.asdId))
        throw APIError(failure(QStringLiteral("SDK 令牌获取失败"), sdk));

    const HTTPResult list =
        co_await performHTTPRequest(accountBaseURL() + vehicleListPath() + encodedToken + vehicleListSuffix(),
                                    QStringLiteral("GET"), vehicleListHeaders(), std::nullopt, cancel);
    readChosenVehicle(list, session);
    session.sdkExpire = responseStringValue(sdkData->value(sdkExpireKey()));
    session.dtspId = responseStringValue(sdkData->value(dtspIdKey()));

    if (session.vin.isEmpty())
        throw APIError(QStringLiteral("车辆列表里没拿到 VIN"));
    if (session.dtspId.isEmpty())
        throw APIError(QStringLiteral("SDK 令牌响应缺车控用户标识"));

    const QFuture<std::pair<Keychain::Outcome, Keychain::Outcome>> storing = storeNewSession(session);
    const auto [earlier, stored] = co_await storing;
    if (session.channel == ControlChannel::asc)
        co_await sendAscLoginFollowUp(session, cancel);
    co_return LoginResult{std::move(session), earlier, stored};
}

QCoro::Task<std::optional<UpdateInfo>> fetchUpdateInfo(CancellationToken cancel)
{
    using namespace constants;
    HTTPResult result;
    try {
        result = co_await performHTTPRequest(updateBaseURL() + updateInfoPath(), QStringLiteral("GET"), HeaderSet(),
                                             std::nullopt, std::move(cancel));
    } catch (const APIError&) {
        co_return std::nullopt;
    } catch (const TransportError&) {
        co_return std::nullopt;
    }
    co_return updateInfoFromAnswer(result);
}

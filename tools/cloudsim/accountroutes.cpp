/*
 * Answers the account, vehicle list, PIN, update and ASC login requests of the simulated cloud
 * from one shared SimAccount. addAccountRoutes ties the handlers to methods and paths; those that
 * take the request check its form first, then read or change the account under its mutex. Calls
 * build on one another through that account: smsCode issues the code that login uses up, login
 * returns the access token that sdkToken and vehicleList look for in the path, and verifyPin
 * stores a new control token. Bodies are mostly checked by rebuilding the expected text and
 * comparing it whole, so member order and spacing count as much as the values.
 */
#include "cloudsim/accountroutes.h"

#include "cloudsim/ascroutes.h"
#include "cloudsim/simreplay.h"

#include "cloudcore/constants.h"
#include "cloudcore/requestutils.h"

#include "crypto/crypto.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QMutexLocker>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace {

using namespace constants;

// Compared as a whole string, so a content type with a charset behind it does not match where this
// one is required.
const QString jsonType = QStringLiteral("application/json");
// sdkToken and vehicleList demand exactly this agent; a different Dart version in the header is
// refused.
const QString dartAgent = QStringLiteral("Dart/3.10 (dart:io)");

// Reduces a full address to its path, whose length tells sdkToken and vehicleList where the token
// begins in the request's path.
QString pathOf(const QString& url)
{
    return QUrl(url).path();
}

// The code is a JSON number here, while the ASD answers carry theirs as a string, so the two pairs
// of helpers are not interchangeable.
SimAnswer accountRefusal(int code, const QString& message)
{
    return SimAnswer::json({{accountCodeKey(), code}, {messageKey(), message}});
}

SimAnswer accountAccepted(const QJsonValue& data)
{
    return SimAnswer::json({{accountCodeKey(), 200}, {dataKey(), data}});
}

SimAnswer asdRefusal(const QString& code, const QString& message)
{
    return SimAnswer::json({{codeKey(), code}, {messageKey(), message}});
}

// Success is the string "000000" with the data under payloadKey, where the account service sends
// the number 200 and dataKey.
SimAnswer asdAccepted(const QJsonValue& data)
{
    return SimAnswer::json({{codeKey(), QStringLiteral("000000")}, {payloadKey(), data}});
}

// A negative length accepts any length, but empty text fails in either case. So 31 hex digits fail
// against 32 before a character is looked at, and an empty timestamp fails even with -1.
bool allOf(const QString& text, qsizetype length, bool (*accept)(QChar))
{
    if (length >= 0 && text.size() != length)
        return false;
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!accept(c))
            return false;
    }
    return true;
}

// Capital letters are refused, so a nonce containing "A" fails the header check.
bool isLowerHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

// Takes ASCII digits only; QChar::isDigit would also accept the decimal digits of other scripts.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Broken JSON or a top-level array gives an empty object. Its members then read as empty strings
// or missing numbers, and the callers' later comparisons refuse the request.
QJsonObject parseObject(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

// A JSON number holding a whole 64-bit integer.
std::optional<qint64> integerMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return number.toLongLong();
    return std::nullopt;
}

// The platform number the vehicle list gives for a vehicle, 1 without one.
qint64 platformNumber(const SimVehicle& vehicle)
{
    // A platform held as a string counts as 1 here too, although vehicleJson sends it unchanged.
    if (!vehicle.platform.isDouble())
        return 1;
    return vehicle.platform.toVariant().toLongLong();
}

QJsonObject vehicleJson(const SimVehicle& vehicle)
{
    QJsonObject out{
        {vinKey(), vehicle.vin},
        {carNameKey(), vehicle.carName},
        {carNameAltKey(), vehicle.carNameAlt},
        {plateKey(), vehicle.plate},
        {iccidKey(), vehicle.iccid},
        {snKey(), vehicle.sn},
        {defaultVehicleKey(), vehicle.isDefault ? 1 : 0},
    };
    // A null or undefined value leaves the member out altogether instead of sending it as null.
    if (!vehicle.platform.isNull() && !vehicle.platform.isUndefined())
        out.insert(platformKey(), vehicle.platform);
    if (!vehicle.channelInfo.isNull() && !vehicle.channelInfo.isUndefined())
        out.insert(channelInfoKey(), vehicle.channelInfo);
    // The extra members go in last, so one with the same key replaces the value set above.
    for (auto it = vehicle.extraMembers.begin(); it != vehicle.extraMembers.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// DER of the SubjectPublicKeyInfo that belongs to a private key.
QByteArray publicKeySpki(const QByteArray& privateKeyPem)
{
    // The BIO reads straight from the array's memory without copying it, so privateKeyPem must
    // stay alive and unchanged while the key is parsed. The unique_ptr frees it on every return
    // path.
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(privateKeyPem.constData(), int(privateKeyPem.size())), &BIO_free);
    if (!bio)
        return {};
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!key)
        return {};
    // With a null output the call only reports the size of the encoding, which is then used to
    // allocate the buffer.
    const int length = i2d_PUBKEY(key.get(), nullptr);
    if (length <= 0)
        return {};
    QByteArray der(length, Qt::Uninitialized);
    // i2d_PUBKEY moves the pointer it is given past the bytes it wrote, hence a separate pointer;
    // der still begins at the first byte.
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_PUBKEY(key.get(), &out) != length)
        return {};
    return der;
}

// The account service's login and SMS headers.
bool hasLoginHeaders(const SimRequest& request)
{
    return request.header(QStringLiteral("Content-Type")) == jsonType
        && request.header(QStringLiteral("accept-language")) == QLatin1String("zh-CN,zh");
}

SimAnswer smsCode(const SimRequest& request, SimAccount& account)
{
    const QJsonObject body = parseObject(request.body);
    const QString phone = body.value(phoneKey()).toString();
    // The phone comes from the body itself, so this comparison tests only the form: an extra
    // member, another order or different spacing is refused. Whether the number is the account's
    // is checked afterwards.
    const QString expected = orderedJSONBody({{phoneKey(), phone}, {smsExtraKey(), smsExtraValue()}});
    if (!hasLoginHeaders(request) || QString::fromUtf8(request.body) != expected)
        return accountRefusal(SimRefusal::accountBadRequest, QStringLiteral("请求参数错误"));
    QMutexLocker lock(&account.mutex);
    if (phone != account.phone)
        return accountRefusal(SimRefusal::accountBadRequest, QStringLiteral("手机号未注册"));
    // login accepts nothing until this has run, even if the caller already knows smsCode.
    account.issuedSmsCode = account.smsCode;
    return SimAnswer::json({{accountCodeKey(), 200}, {messageKey(), QStringLiteral("发送成功")}});
}

SimAnswer login(const SimRequest& request, SimAccount& account)
{
    const QJsonObject body = parseObject(request.body);
    const QString phone = body.value(phoneKey()).toString();
    const QString code = body.value(smsCodeKey()).toString();
    const QString expected = orderedJSONBody({{phoneKey(), phone}, {smsCodeKey(), code}});
    if (!hasLoginHeaders(request) || QString::fromUtf8(request.body) != expected)
        return accountRefusal(SimRefusal::accountBadRequest, QStringLiteral("请求参数错误"));
    QMutexLocker lock(&account.mutex);
    // The empty check matters: before a code is issued, or after one is used, an empty code in the
    // body would otherwise equal issuedSmsCode.
    if (phone != account.phone || account.issuedSmsCode.isEmpty() || code != account.issuedSmsCode)
        return accountRefusal(SimRefusal::accountWrongSmsCode, QStringLiteral("验证码错误"));
    // A code works for one login. A wrong attempt returns before this line and leaves the issued
    // code usable.
    account.issuedSmsCode.clear();
    return accountAccepted(
        QJsonObject{{accessTokenKey(), account.accessToken}, {refreshTokenKey(), account.refreshToken}});
}

SimAnswer sdkToken(const SimRequest& request, SimAccount& account)
{
    // The token is whatever follows the fixed path: with a prefix of "/x/", the path "/x/abc"
    // gives "abc". The whole remainder is compared later, so trailing characters make it a bad
    // token.
    const QString token = request.path.mid(pathOf(accountBaseURL() + sdkTokenPath()).size());
    if (request.header(QStringLiteral("Content-Type")) != QLatin1String("application/json; charset=UTF-8")
        || request.header(QStringLiteral("User-Agent")) != dartAgent || request.body != "{}")
        return accountRefusal(SimRefusal::accountBadRequest, QStringLiteral("请求参数错误"));
    QMutexLocker lock(&account.mutex);
    if (token != account.accessToken)
        return accountRefusal(SimRefusal::accountBadToken, QStringLiteral("登录已失效"));
    return accountAccepted(QJsonObject{{sdkTokenKey(), account.sdkToken},
                                       {sdkExpireKey(), account.sdkExpire},
                                       {userIdName(), account.asdId},
                                       {dtspIdKey(), account.dtspId}});
}

SimAnswer vehicleList(const SimRequest& request, SimAccount& account)
{
    QString rest = request.path.mid(pathOf(accountBaseURL() + vehicleListPath()).size());
    if (request.header(QStringLiteral("User-Agent")) != dartAgent || !request.body.isEmpty()
        || !rest.endsWith(vehicleListSuffix()))
        return accountRefusal(SimRefusal::accountBadRequest, QStringLiteral("请求参数错误"));
    // Safe to cut only because the suffix was confirmed above; otherwise this would remove
    // characters of the token itself.
    rest.chop(vehicleListSuffix().size());
    QMutexLocker lock(&account.mutex);
    if (rest != account.accessToken)
        return accountRefusal(SimRefusal::accountBadToken, QStringLiteral("登录已失效"));
    QJsonArray vehicles;
    for (const SimVehicle& vehicle : account.vehicles)
        vehicles.append(vehicleJson(vehicle));
    return accountAccepted(vehicles);
}

// The headers every ASD request carries; a refusal when one is wrong. The PIN service
// takes no control token: that is what it hands out.
std::optional<SimAnswer> checkAsdHeaders(const SimRequest& request, const SimAccount& account)
{
    const QString badRequest = QString::fromLatin1(SimRefusal::asdBadRequest);
    if (request.header(QStringLiteral("Content-Type")) != jsonType || request.header(clientHeader()) != clientValue()
        || !allOf(request.header(nonceName()), 32, isLowerHex) || !allOf(request.header(timestampName()), -1, isDigit)
        || hasHeader(request, controlTokenHeader()))
        return asdRefusal(badRequest, QStringLiteral("请求头错误"));
    // Runs after the digit check, so isFreshTimestamp gets only non-empty ASCII digits.
    if (!isFreshTimestamp(request.header(timestampName())))
        return asdRefusal(badRequest, QStringLiteral("时间戳无效"));
    {
        // The lock ends with this block and is released before useNonce receives the same account.
        QMutexLocker lock(&account.mutex);
        if (request.header(asdTokenHeader()) != account.sdkToken || request.header(userIdName()) != account.asdId)
            return asdRefusal(QString::fromLatin1(SimRefusal::asdBadToken), QStringLiteral("令牌无效"));
    }
    // The nonce comes last, so a request refused for its headers, timestamp or token has not used
    // it up.
    if (!useNonce(account, request, request.header(nonceName())))
        return asdRefusal(badRequest, QStringLiteral("nonce 重复"));
    return std::nullopt;
}

SimAnswer publicKey(const SimRequest& request, const SimAccount& account, const CloudSim& sim)
{
    if (auto refusal = checkAsdHeaders(request, account))
        return *refusal;
    if (QString::fromUtf8(request.body) != orderedJSONBody({{clientKey(), clientValue()}}))
        return asdRefusal(QString::fromLatin1(SimRefusal::asdBadRequest), QStringLiteral("请求参数错误"));
    const QByteArray spki = publicKeySpki(sim.privateKeyPem());
    if (spki.isEmpty())
        return asdRefusal(QStringLiteral("100500"), QStringLiteral("没有密钥"));
    QMutexLocker lock(&account.mutex);
    // Works on a copy, so adding the key below does not alter the account's own extra members.
    QJsonObject data = account.publicKeyExtraMembers;
    const QStringList candidates = {publicKeyKeyA(), publicKeyKeyB(), publicKeyKeyC()};
    // publicKeyMember selects the name the key is sent under: 0, 1 and 2 give A, B and C, and an
    // index outside that range falls back to A.
    data.insert(candidates.value(account.publicKeyMember, publicKeyKeyA()),
                QString::fromLatin1(Crypto::base64Encode(spki)));
    return asdAccepted(data);
}

// Checks run from form to content: headers, exact body, repeated ciphertext, vehicle, decryption,
// and last the PIN. Only a PIN that decrypts but differs is answered with asdWrongPin; earlier
// body faults share one bad-request answer, which does not tell them apart.
SimAnswer verifyPin(const SimRequest& request, SimAccount& account, const CloudSim& sim)
{
    if (auto refusal = checkAsdHeaders(request, account))
        return *refusal;
    const SimAnswer badRequest =
        asdRefusal(QString::fromLatin1(SimRefusal::asdBadRequest), QStringLiteral("请求参数错误"));
    const QJsonObject body = parseObject(request.body);
    const auto platform = integerMember(body, platformKey());
    const auto extra = integerMember(body, pinExtraKey());
    if (!platform || !extra)
        return badRequest;
    const QString vin = body.value(vinKey()).toString();
    const QString encrypted = body.value(encryptedPinKey()).toString();
    // clientValue is put in as a constant, so a body naming another client fails to match. The
    // other values are echoed from the body and need checks of their own.
    const QString expected = orderedJSONBody({
        {platformKey(), *platform},
        {vinKey(), vin},
        {pinExtraKey(), *extra},
        {encryptedPinKey(), encrypted},
        {clientKey(), clientValue()},
        {asdIdKey(), body.value(asdIdKey()).toString()},
    });
    // An extra of 5 would be rebuilt as 5 and match the text, so the demand for 0 has to be made
    // separately.
    if (QString::fromUtf8(request.body) != expected || *extra != 0)
        return badRequest;
    // Every encryption of a PIN differs (random padding): a ciphertext seen before is
    // a replay, whatever fresh headers it came with.
    if (!useNonce(account, request, QStringLiteral("pin ") + encrypted))
        return badRequest;

    // Held until the return, because vehicle is an iterator into account.vehicles and must not see
    // the list change.
    QMutexLocker lock(&account.mutex);
    const auto vehicle = std::find_if(account.vehicles.cbegin(), account.vehicles.cend(),
                                      [&](const SimVehicle& v) { return v.vin == vin; });
    // The end test stands before platformNumber, which dereferences the iterator.
    if (body.value(asdIdKey()).toString() != account.asdId || vehicle == account.vehicles.cend()
        || platformNumber(*vehicle) != *platform)
        return badRequest;
    const auto ciphertext = Crypto::base64DecodeStrict(encrypted.toLatin1());
    // A failed base64 decode skips the decryption and leaves pin empty, the same result as a
    // failed decryption.
    const auto pin = ciphertext ? Crypto::rsaDecryptPkcs1v15(sim.privateKeyPem(), *ciphertext) : std::nullopt;
    if (!pin)
        return badRequest;
    if (*pin != account.controlPin.toUtf8())
        return asdRefusal(QString::fromLatin1(SimRefusal::asdWrongPin), QStringLiteral("车控密码错误"));
    // The account holds one control token, so each successful check replaces the previous one.
    account.controlToken = QStringLiteral("sim-control-") + randomHexString(16);
    return asdAccepted(
        QJsonObject{{controlTokenKey(), account.controlToken}, {tokenLifetimeKey(), account.controlTokenLifetimeMs}});
}

// Looks at neither headers nor body, and sends the members bare, without the code and data
// wrapping of the account and ASD answers.
SimAnswer updateInfo(const SimAccount& account)
{
    QMutexLocker lock(&account.mutex);
    return SimAnswer::json({{updateBuildKey(), account.updateBuild},
                            {updateNotesKey(), account.updateNotes},
                            {updateURLKey(), account.updateUrl}});
}

SimAnswer ascLogin(const SimRequest& request, const SimAccount& account)
{
    // The variant holds either a ready refusal, which is passed on as it is, or the result of a
    // passed check.
    auto checked = checkAscRequest(request, account, false);
    if (auto* refusal = std::get_if<SimAnswer>(&checked))
        return *refusal;
    QMutexLocker lock(&account.mutex);
    // QMap iterates in key order, so the body is expected with its members sorted by name,
    // whatever order they are written in here.
    QMap<QString, ParamValue> members{{ascSdkTokenKey(), account.sdkToken}, {clientKey(), clientValue()}};
    ParamList sorted;
    for (auto it = members.cbegin(); it != members.cend(); ++it)
        sorted.append({it.key(), it.value()});
    if (QString::fromUtf8(request.body) != orderedJSONBody(sorted))
        return SimAnswer::json({{codeKey(), QString::fromLatin1(SimRefusal::ascBadRequest)},
                                {ascMessageKey(), QStringLiteral("请求参数错误")}});
    return SimAnswer::json({{codeKey(), QStringLiteral("000000")}, {ascMessageKey(), QStringLiteral("成功")}});
}

} // namespace

// Gives the account a default car if it has none, then registers the routes. The handlers keep
// pointers to sim and account, so both must outlive the use of these routes.
void addAccountRoutes(CloudSim& sim, SimAccount& account)
{
    {
        QMutexLocker lock(&account.mutex);
        // Vehicles set up before this call are kept; the default car is added only to an empty
        // list.
        if (account.vehicles.isEmpty()) {
            SimVehicle car;
            car.vin = QStringLiteral("LSIMSOLVANE800001");
            car.carName = QStringLiteral("瑟梵8高能版2.0T"); // the model's name, as the app writes it
            car.plate = QStringLiteral("沪A·S8001");
            car.iccid = QStringLiteral("89860000000000000001");
            car.sn = QStringLiteral("SIM-TBOX-0001");
            car.isDefault = true;
            car.platform = 1;
            account.vehicles.append(car);
        }
    }
    // The lambdas copy these pointers. Capturing the local variables by reference would leave them
    // dangling once this function returns.
    SimAccount* a = &account;
    const CloudSim* s = &sim;
    const QString post = QStringLiteral("POST");
    const QString get = QStringLiteral("GET");
    sim.addRoute(QStringLiteral("account.smsCode"), post, accountLoginBaseURL() + smsCodePath(),
                 [a](const SimRequest& r) { return smsCode(r, *a); });
    sim.addRoute(QStringLiteral("account.login"), post, accountLoginBaseURL() + loginPath(),
                 [a](const SimRequest& r) { return login(r, *a); });
    // The registered path here and in the vehicle list route is only the beginning of the
    // request's path; the access token follows it.
    sim.addRoute(
        QStringLiteral("account.sdkToken"), post, accountBaseURL() + sdkTokenPath(),
        [a](const SimRequest& r) { return sdkToken(r, *a); }, true);
    sim.addRoute(
        QStringLiteral("account.vehicleList"), get, accountBaseURL() + vehicleListPath(),
        [a](const SimRequest& r) { return vehicleList(r, *a); }, true);
    sim.addRoute(QStringLiteral("asd.publicKey"), post, asdBaseURL() + pinPublicKeyPath(),
                 [a, s](const SimRequest& r) { return publicKey(r, *a, *s); });
    sim.addRoute(QStringLiteral("asd.verify"), post, asdBaseURL() + pinVerifyPath(),
                 [a, s](const SimRequest& r) { return verifyPin(r, *a, *s); });
    sim.addRoute(QStringLiteral("update.info"), get, updateBaseURL() + updateInfoPath(),
                 [a](const SimRequest&) { return updateInfo(*a); });
    sim.addRoute(QStringLiteral("asc.login"), post, ascBaseURL() + ascLoginPath(),
                 [a](const SimRequest& r) { return ascLogin(r, *a); });
}

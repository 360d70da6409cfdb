/*
 * Answers requests for points, streak, task list and the daily sign-in from one shared SimCheckin,
 * refusing those that are not formed as expected. The points read has its token in a plain query;
 * the other three go through checkEncrypted, which decrypts the query, refuses a repeated IV and
 * compares the access token. A submission also has an encrypted body and changes the state at most
 * once while signedToday is unset. The account's and the check-in's mutexes are taken one after
 * the other, not nested.
 */
#include "cloudsim/checkinroutes.h"

#include "cloudcore/constants.h"
#include "cloudcore/requestutils.h"

#include "crypto/crypto.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMutexLocker>

namespace {

using namespace constants;

const QString dartAgent = QStringLiteral("Dart/2.19 (dart:io)");
const QString acceptAny = QStringLiteral("application/json, text/plain, */*");

const QList<QPair<QString, QString>>& encryptedHeaders()
{
    static const QList<QPair<QString, QString>> headers{
        {QStringLiteral("user-agent"), dartAgent},
        {QStringLiteral("appversioncode"), QStringLiteral("26030901")},
        {QStringLiteral("accept"), acceptAny},
        {QStringLiteral("appversion"), QStringLiteral("3.6.9")},
        {QStringLiteral("accept-language"), QStringLiteral("zh-CN,zh;q=0.9")},
        {QStringLiteral("content-type"), QStringLiteral("application/json; charset=UTF-8")},
        {QStringLiteral("agent"), QStringLiteral("android")},
        {QStringLiteral("encryptflag"), QStringLiteral("true")},
        {QStringLiteral("request-channel"), QStringLiteral("app")},
    };
    return headers;
}

SimAnswer refusal(int code, const QString& message)
{
    return SimAnswer::json({{accountCodeKey(), code}, {messageKey(), message}});
}

SimAnswer badRequest()
{
    return refusal(SimCheckin::badRequest, QStringLiteral("请求参数错误"));
}

// Kept for a request that is well formed but carries another token than the account's; errors of
// form get badRequest.
SimAnswer badToken()
{
    return refusal(SimCheckin::badToken, QStringLiteral("登录已失效"));
}

SimAnswer accepted(const QJsonValue& data)
{
    return SimAnswer::json({{accountCodeKey(), 200}, {dataKey(), data}});
}

bool isUnreserved(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isUpperHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

enum class Escapes { anyCase, capitals };

// Form-decodes a query value that must be fully percent-encoded: only unreserved
// characters and "%XX" may appear (with capitals: "%2F", never "%2f"). Nothing
// otherwise.
std::optional<QByteArray> decodeEncodedValue(const QString& text, Escapes escapes = Escapes::anyCase)
{
    // Both candidates have the same signature, so this is a plain function pointer chosen once for
    // the whole text.
    const auto isDigit = escapes == Escapes::capitals ? isUpperHexDigit : isHexDigit;
    const QByteArray bytes = text.toLatin1();
    // toLatin1 cannot keep characters outside Latin-1. Converting back shows such a loss, so the
    // text is refused instead of being judged in altered form.
    if (QString::fromLatin1(bytes) != text)
        return std::nullopt;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%') {
            // Two digits must follow the sign: in "a%2F" the sign is at 1 and 1 + 2 is below the
            // size 4, while "a%2" has size 3 and is refused.
            if (i + 2 >= bytes.size() || !isDigit(bytes[i + 1]) || !isDigit(bytes[i + 2]))
                return std::nullopt;
            // Skips the two digits just checked; the loop's own step passes the last one.
            i += 2;
        } else if (!isUnreserved(bytes[i])) {
            return std::nullopt;
        }
    }
    return QByteArray::fromPercentEncoding(bytes);
}

QString accessTokenOf(const SimAccount& account)
{
    // Gives back a copy, so callers compare the token without holding the lock and can take
    // checkin.mutex afterwards.
    QMutexLocker lock(&account.mutex);
    return account.accessToken;
}

// The Base64 bytes of an encrypted text (IV first), when they are an IV and whole blocks.
std::optional<QByteArray> encryptedBytes(const QByteArray& text)
{
    QByteArray base64 = text;
    // The encrypted text has "-" where Base64 has "+", and the strict decoder needs the standard
    // sign back.
    base64.replace('-', '+');
    const auto bytes = Crypto::base64DecodeStrict(base64);
    // The least size is 16 bytes of IV and one 16-byte block. 48 bytes pass, 40 do not, since they
    // would end in a partial block.
    if (!bytes || bytes->size() < 32 || bytes->size() % 16 != 0)
        return std::nullopt;
    return bytes;
}

// Records the IV of an encrypted text; false when it came before.
bool useIv(SimCheckin& checkin, const QByteArray& text)
{
    const auto bytes = encryptedBytes(text);
    if (!bytes)
        return false;
    // The test and the insert share one lock, so of two requests arriving together with the same
    // IV only one passes. The set serves queries and bodies of all encrypted routes alike.
    QMutexLocker lock(&checkin.mutex);
    const QByteArray iv = bytes->left(16);
    if (checkin.usedIvs.contains(iv))
        return false;
    checkin.usedIvs.insert(iv);
    return true;
}

// Checks headers, query and token of an encrypted request; a refusal when one is wrong.
// The query's plain text must be checkinQueryPrefix + the account's token + tail.
std::optional<SimAnswer> checkEncrypted(const SimRequest& request, const SimAccount& account, SimCheckin& checkin,
                                        const QString& tail)
{
    for (const auto& [name, value] : encryptedHeaders()) {
        if (request.header(name) != value)
            return badRequest();
    }
    const QString head = checkinQueryName() + u'=';
    if (!request.query.startsWith(head))
        return badRequest();
    const auto encrypted = decodeEncodedValue(request.query.mid(head.size()), Escapes::capitals);
    const auto plain = encrypted ? decryptCheckinText(*encrypted) : std::nullopt;
    // The IV is recorded only once the text has decrypted. A request that fails a later check has
    // used up its IV, so another try needs a new one.
    if (!plain || !useIv(checkin, *encrypted))
        return badRequest();
    QString text = QString::fromUtf8(*plain);
    // For the plain text prefix + "T1" + tail, cutting both ends leaves "T1" to compare. An empty
    // tail passes endsWith, and chop(0) then removes nothing.
    if (!text.startsWith(checkinQueryPrefix()) || !text.endsWith(tail))
        return badRequest();
    text = text.mid(checkinQueryPrefix().size());
    text.chop(tail.size());
    if (text != accessTokenOf(account))
        return badToken();
    return std::nullopt;
}

QJsonArray builtTasks(bool signedToday)
{
    auto item = [](const QString& title, bool done) {
        return QJsonObject{{taskTitleKey(), title}, {taskDoneKey(), done}};
    };
    const QJsonObject starter{{taskGroupTitleKey(), QStringLiteral("新手任务")},
                              {taskItemsKey(), QJsonArray{item(QStringLiteral("首次签到"), true)}}};
    // Only the last item follows signedToday; the other items have fixed states.
    const QJsonObject daily{
        {taskGroupTitleKey(), QStringLiteral("日常任务")},
        {taskItemsKey(),
         QJsonArray{item(QStringLiteral("浏览资讯"), false), item(QStringLiteral("每日签到"), signedToday)}}};
    return QJsonArray{starter, daily};
}

SimAnswer points(const SimRequest& request, const SimAccount& account, const SimCheckin& checkin)
{
    // The encryptflag header must be absent or empty, whereas the encrypted routes insist on
    // "true".
    if (request.header(QStringLiteral("User-Agent")) != dartAgent
        || request.header(QStringLiteral("Accept")) != acceptAny
        || !request.header(QStringLiteral("encryptflag")).isEmpty() || !request.body.isEmpty())
        return badRequest();
    QString query = request.query;
    if (!query.startsWith(checkinQueryPrefix()) || !query.endsWith(vehicleListSuffix()))
        return badRequest();
    query = query.mid(checkinQueryPrefix().size());
    query.chop(vehicleListSuffix().size());
    // Here "%2f" and "%2F" both pass; the encrypted queries accept capitals only.
    const auto token = decodeEncodedValue(query);
    if (!token)
        return badRequest();
    if (QString::fromUtf8(*token) != accessTokenOf(account))
        return badToken();
    QMutexLocker lock(&checkin.mutex);
    return accepted(QJsonObject{{pointsObjectKey(), QJsonObject{{pointsKey(), checkin.points}}}});
}

SimAnswer streak(const SimRequest& request, const SimAccount& account, SimCheckin& checkin)
{
    // The leading "&" belongs to the tail, so cutting the tail off leaves the bare token.
    const QString pair = u'&' + checkinStreakParamKey() + u'=' + checkinStreakParamValue();
    if (auto refused = checkEncrypted(request, account, checkin, pair))
        return *refused;
    // Tested after the query, so a request refused for its body has already used its IV.
    if (!request.body.isEmpty())
        return badRequest();
    QMutexLocker lock(&checkin.mutex);
    return accepted(QJsonObject{{streakKey(), checkin.streak}});
}

SimAnswer tasks(const SimRequest& request, const SimAccount& account, SimCheckin& checkin)
{
    if (auto refused = checkEncrypted(request, account, checkin, QString()))
        return *refused;
    if (!request.body.isEmpty())
        return badRequest();
    QMutexLocker lock(&checkin.mutex);
    // Undefined means that no list was set and one is built. Any other value, null included, is
    // answered as it is.
    if (!checkin.tasks.isUndefined())
        return accepted(checkin.tasks);
    return accepted(builtTasks(checkin.signedToday));
}

SimAnswer submit(const SimRequest& request, const SimAccount& account, SimCheckin& checkin)
{
    if (auto refused = checkEncrypted(request, account, checkin, QString()))
        return *refused;
    const auto body = decryptCheckinText(request.body);
    // The decrypted body must equal the expected JSON text exactly. useIv runs last and shares its
    // set with the query, so the body needs a different IV from the query's.
    if (!body || QString::fromUtf8(*body) != orderedJSONBody({{checkinSubmitKey(), checkinSubmitValue()}})
        || !useIv(checkin, request.body))
        return badRequest();
    QMutexLocker lock(&checkin.mutex);
    // Tested under the same lock as the changes below, so two submissions at once cannot both earn
    // the reward.
    if (checkin.signedToday)
        return refusal(SimCheckin::alreadySigned, QStringLiteral("今日已签到"));
    checkin.signedToday = true;
    checkin.streak += 1;
    checkin.points += checkin.reward;
    // Answers the points just earned, not the new total, which the points route reports.
    return SimAnswer::json({{accountCodeKey(), 200},
                            {messageKey(), QStringLiteral("签到成功")},
                            {dataKey(), QJsonObject{{pointsKey(), checkin.reward}}}});
}

} // namespace

std::optional<QByteArray> decryptCheckinText(const QByteArray& text)
{
    // Decoded once, on the first call. If that fails, every later call gives nullopt as well and
    // the encrypted routes refuse all requests.
    static const std::optional<QByteArray> key = Crypto::base64DecodeStrict(checkinKeyBase64().toLatin1());
    if (!key)
        return std::nullopt;
    const auto bytes = encryptedBytes(text);
    if (!bytes)
        return std::nullopt;
    // The first 16 bytes are the IV and the rest is the ciphertext; encryptedBytes has made sure
    // that at least one block follows.
    return Crypto::aes256CbcDecrypt(*key, bytes->left(16), bytes->mid(16));
}

void addCheckinRoutes(CloudSim& sim, SimAccount& account, SimCheckin& checkin)
{
    // The handlers copy these pointers, not the objects, so account and checkin must live as long
    // as the routes are served.
    SimAccount* a = &account;
    SimCheckin* c = &checkin;
    const QString get = QStringLiteral("GET");
    sim.addRoute(QStringLiteral("checkin.points"), get, accountBaseURL() + checkinPointsPath(),
                 [a, c](const SimRequest& r) { return points(r, *a, *c); });
    sim.addRoute(QStringLiteral("checkin.streak"), get, accountBaseURL() + checkinStreakPath(),
                 [a, c](const SimRequest& r) { return streak(r, *a, *c); });
    sim.addRoute(QStringLiteral("checkin.tasks"), get, accountBaseURL() + checkinTasksPath(),
                 [a, c](const SimRequest& r) { return tasks(r, *a, *c); });
    sim.addRoute(QStringLiteral("checkin.submit"), QStringLiteral("POST"), accountBaseURL() + checkinSubmitPath(),
                 [a, c](const SimRequest& r) { return submit(r, *a, *c); });
}

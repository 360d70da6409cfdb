/*
 * Builds, sends and reads the requests of the daily check-in. An encrypted request passes its
 * token and extra pairs through encryptCheckinQuery() into the URL, and a POST also encrypts its
 * JSON body; the answer comes back as a JSON object or an exception. fetchCheckinStatus() awaits
 * three requests in turn and gathers what each one yields, swallowing their failures but not a
 * cancellation. submitDailyCheckin() lets errors through and reads the service's verdict from the
 * answer. The decoded key is the state that encrypted requests share.
 */
#include "cloud/checkin.h"

#include "cloudcore/numbers.h"

#include "cloudcore/constants.h"
#include "crypto/crypto.h"
#include "net/http.h"

namespace {

const QString dartAgent = QStringLiteral("Dart/2.19 (dart:io)");
const QString acceptAny = QStringLiteral("application/json, text/plain, */*");

// The check-in key, decoded once; nothing when the configured text is not Base64.
const std::optional<QByteArray>& checkinKey()
{
    // Initialised once, on first use, and thread-safe as a function-local static. A failed
    // decoding is kept as well, so every later encryption then yields nothing.
    static const std::optional<QByteArray> key = Crypto::base64DecodeStrict(constants::checkinKeyBase64().toLatin1());
    return key;
}

// Every UTF-8 byte except ASCII letters, digits and "-", ".", "_", "~" as "%XX".
QString percentEncodeUnreserved(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

// The points request goes without the encryptflag header of the encrypted ones, since its query is
// plain text.
HeaderSet plainHeaders()
{
    return {{QStringLiteral("User-Agent"), dartAgent}, {QStringLiteral("Accept"), acceptAny}};
}

// The URL of an encrypted request, whose query's plain text is checkinQueryPrefix +
// token + tail; nothing when encryption fails.
std::optional<QString> encryptedURL(const QString& path, const QString& token, const QString& tail = {})
{
    using namespace constants;
    const auto query = encryptCheckinQuery(token + tail);
    if (!query)
        return std::nullopt;
    // The query value is already percent-encoded by encryptCheckinQuery(); encoding it again here
    // would turn each "%" into "%25".
    return accountBaseURL() + path + u'?' + checkinQueryName() + u'=' + *query;
}

// Each pair brings its own leading "&", so the result can follow the token directly: (a, 1) and
// (b, 2) give "&a=1&b=2", and no pairs give an empty text.
QString extraTail(const QList<QPair<QString, QString>>& extra)
{
    QString tail;
    for (const auto& [key, value] : extra)
        tail += u'&' + key + u'=' + value;
    return tail;
}

APIError encryptionFailed()
{
    return APIError(QStringLiteral("签到请求加密失败"));
}

QCoro::Task<QJsonObject> getEncrypted(QString path, QString token, QString tail, CancellationToken cancel)
{
    const auto url = encryptedURL(path, token, tail);
    if (!url)
        throw encryptionFailed();
    const HTTPResult result =
        co_await performHTTPRequest(*url, QStringLiteral("GET"), checkinHeaderTable(), std::nullopt, std::move(cancel));
    // The HTTP status decides nothing here: an error status with a JSON object is still returned,
    // and the caller judges its content.
    if (!result.json)
        throw APIError(QStringLiteral("签到状态接口无有效响应 HTTP ") + QString::number(result.status));
    co_return *result.json;
}

// The array at key when it is a list of objects.
std::optional<QJsonArray> objectList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray list = value.toArray();
    for (const QJsonValue& element : list) {
        // One element of another type rejects the whole list, whereas an empty array passes as an
        // empty list. fetchCheckinStatus() relies on this difference to tell an unusable answer
        // from one without tasks.
        if (!element.isObject())
            return std::nullopt;
    }
    return list;
}

bool doneFlag(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    // Text is compared exactly, unlike numbers: the number 2 counts as done, the text "2" does
    // not.
    if (value.isString())
        return value.toString() == u"true" || value.toString() == u"1";
    return false;
}

// Builds the list in a plain function, which keeps the initializer list out of the coroutine that
// sends it.
ParamList submitPairs()
{
    using namespace constants;
    return {{checkinSubmitKey(), checkinSubmitValue()}};
}

QList<QPair<QString, QString>> streakPairs()
{
    using namespace constants;
    return {{checkinStreakParamKey(), checkinStreakParamValue()}};
}

} // namespace

const HeaderSet& checkinHeaderTable()
{
    static const HeaderSet headers{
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

std::optional<QString> encryptCheckinPayload(const QString& text)
{
    const auto& key = checkinKey();
    if (!key)
        return std::nullopt;
    const auto iv = Crypto::randomBytes(16);
    if (!iv)
        return std::nullopt;
    const auto ciphertext = Crypto::aes256CbcEncrypt(*key, *iv, text.toUtf8());
    if (!ciphertext)
        return std::nullopt;
    // The IV goes in front because decryption needs it and it differs on every call. For 20 bytes
    // of text the padded ciphertext has 32 bytes, so 48 bytes are encoded into 64 characters.
    QByteArray encoded = Crypto::base64Encode(*iv + *ciphertext);
    encoded.replace('+', '-');
    return QString::fromLatin1(encoded);
}

std::optional<QString> encryptCheckinQuery(const QString& text)
{
    const auto encrypted = encryptCheckinPayload(constants::checkinQueryPrefix() + text);
    if (!encrypted)
        return std::nullopt;
    // Base64 may still contain "/" and "=", which become "%2F" and "%3D" here; the "-" put in
    // place of "+" passes unchanged. A request body skips this step.
    return percentEncodeUnreserved(*encrypted);
}

QCoro::Task<QJsonObject> postCheckin(QString path, QString token, ParamList pairs, CancellationToken cancel)
{
    const auto url = encryptedURL(path, token);
    // Query and body are encrypted separately, each with its own IV, and both must succeed before
    // the request is made.
    const auto body = encryptCheckinPayload(orderedJSONBody(pairs));
    if (!url || !body)
        throw encryptionFailed();
    const HTTPResult result =
        co_await performHTTPRequest(*url, QStringLiteral("POST"), checkinHeaderTable(), *body, std::move(cancel));
    if (!result.json)
        throw APIError(QStringLiteral("签到接口无有效响应 HTTP ") + QString::number(result.status));
    co_return *result.json;
}

QCoro::Task<QJsonObject> getCheckin(QString path, QString token, CancellationToken cancel)
{
    // Returns getEncrypted()'s task without being a coroutine itself. That coroutine takes its
    // parameters by value, so the task does not refer to arguments that are gone once this
    // function returns.
    return getEncrypted(std::move(path), std::move(token), QString(), std::move(cancel));
}

QCoro::Task<QJsonObject> getCheckinWithParams(QString path, QString token, QList<QPair<QString, QString>> extra,
                                              CancellationToken cancel)
{
    return getEncrypted(std::move(path), std::move(token), extraTail(extra), std::move(cancel));
}

std::optional<bool> parseCheckinTasks(const QJsonArray& groups)
{
    using namespace constants;
    std::optional<bool> signedToday;
    for (const QJsonValue& group : groups) {
        const QJsonObject groupObject = group.toObject();
        if (responseStringValue(groupObject.value(taskGroupTitleKey())) != u"日常任务")
            continue;
        // A malformed item list is treated as empty: the group adds nothing, and a flag found in
        // an earlier group stays.
        const QJsonArray items = objectList(groupObject.value(taskItemsKey())).value_or(QJsonArray());
        for (const QJsonValue& item : items) {
            const QJsonObject itemObject = item.toObject();
            if (!responseStringValue(itemObject.value(taskTitleKey())).contains(u"签到"))
                continue;
            // Later matches overwrite earlier ones: flags 1 and then 0 give false. A matching item
            // without a readable flag also gives false, not an absent value.
            signedToday = doneFlag(itemObject.value(taskDoneKey()));
        }
    }
    return signedToday;
}

QCoro::Task<CheckinStatus> fetchCheckinStatus(QString accessToken, CancellationToken cancel)
{
    using namespace constants;
    CheckinStatus status;

    // Points: a plain query with the token percent-encoded, so that characters such as
    // "&", "+" or "#" in it cannot change the URL.
    bool pointsAnswered = false;
    try {
        const QString url = accountBaseURL() + checkinPointsPath() + u'?' + checkinQueryPrefix()
            + percentEncodeUnreserved(accessToken) + vehicleListSuffix();
        // The token is copied here and for the streak request because later requests need it too;
        // only the last one may move it.
        const HTTPResult result =
            co_await performHTTPRequest(url, QStringLiteral("GET"), plainHeaders(), std::nullopt, cancel);
        const QJsonValue data = result.json ? result.json->value(dataKey()) : QJsonValue();
        // A data object is enough to count as answered, even when it holds no points.
        pointsAnswered = data.isObject();
        const QJsonValue pointsObject = data.toObject().value(pointsObjectKey());
        if (pointsObject.isObject())
            status.points = jsonIntegerValue(pointsObject.toObject().value(pointsKey()));
    } catch (const APIError&) {
    } catch (const TransportError& error) {
        // Must be rethrown: swallowed like other transport errors, a cancellation would let the
        // next request start.
        if (error.isCancellation())
            throw;
    }

    // Either of the first two requests can make the status known. If points were answered and the
    // streak fails, it stays known; if points failed, only a readable streak value makes it so.
    bool streakKnown = pointsAnswered;
    try {
        const QJsonObject answer =
            co_await getCheckinWithParams(checkinStreakPath(), accessToken, streakPairs(), cancel);
        const QJsonValue data = answer.value(dataKey());
        if (data.isObject())
            status.streak = jsonIntegerValue(data.toObject().value(streakKey()));
        if (status.streak)
            streakKnown = true;
    } catch (const APIError&) {
    } catch (const TransportError& error) {
        if (error.isCancellation())
            throw;
    }

    // Set before the task request, so that its failure leaves the verdict of the earlier two in
    // place.
    status.known = streakKnown;
    try {
        const QJsonObject answer = co_await getCheckin(checkinTasksPath(), accessToken, std::move(cancel));
        if (const auto groups = objectList(answer.value(dataKey()))) {
            status.signedToday = parseCheckinTasks(*groups);
            // Any valid group list settles it, an empty one included; signedToday may then still
            // be absent.
            status.known = true;
        }
    } catch (const APIError&) {
    } catch (const TransportError& error) {
        if (error.isCancellation())
            throw;
    }
    co_return status;
}

QCoro::Task<CheckinSubmission> submitDailyCheckin(QString accessToken, CancellationToken cancel)
{
    using namespace constants;
    const QJsonObject answer = co_await postCheckin(checkinSubmitPath(), accessToken, submitPairs(), std::move(cancel));
    CheckinSubmission submission;
    // A refusal is an ordinary result here; an exception means that no usable answer came or
    // encryption failed.
    submission.ok = isResultCode200(answer.value(accountCodeKey()));
    submission.message = responseStringValue(answer.value(messageKey()));
    co_return submission;
}

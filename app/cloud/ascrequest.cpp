/*
 * Builds the parameter sets of the asc requests, sends them signed, and reads the status and the
 * trips out of the answers. The post functions take one time stamp, build their parameters and
 * hand both to sendSigned(), which checks the URL, adds a fresh nonce and the session's tokens and
 * posts. They return the answer unjudged; the two fetch functions at the end check the result code
 * before they use the data. A command's answer is judged by its caller.
 */
#include "cloud/ascrequest.h"

#include "cloudcore/constants.h"

#include "crypto/crypto.h"

#include <QJsonArray>
#include <QUrl>

namespace {

// Sends the signed parameters; timestamp is the one the parameters were built with.
QCoro::Task<QJsonObject> sendSigned(Session session, QString path, std::optional<QString> controlToken, bool withAsdId,
                                    QString timestamp, ParamList parameters, CancellationToken cancel)
{
    // Checked before the nonce is drawn and before anything is sent. Strict mode refuses a
    // malformed path where the tolerant mode of QUrl would try to repair it.
    const QString url = constants::ascBaseURL() + path;
    if (url.isEmpty() || !QUrl(url, QUrl::StrictMode).isValid())
        throw APIError(QStringLiteral("请求构造失败"));
    // withAsdId decides about the header only; parameter sets that contain the asdId carry it
    // either way. The nonce is made here, so two requests do not share one even when their
    // parameters are equal.
    AscSignedRequest request{
        .url = url,
        .asdId = withAsdId ? std::optional<QString>(session.asdId) : std::nullopt,
        .sdkToken = session.sdkToken,
        .nonce = randomAlphanumericNonce(),
        .timestamp = std::move(timestamp),
        .parameters = std::move(parameters),
        .controlToken = std::move(controlToken),
    };
    co_return co_await postSignedAsc(std::move(request), {}, std::move(cancel));
}

} // namespace

ParamList ascSdkParameters(const Session& session)
{
    using namespace constants;
    return {{ascSdkTokenKey(), session.sdkToken}, {clientKey(), clientValue()}};
}

ParamList ascTripsParameters(const QString& day, const Session& session)
{
    using namespace constants;
    return {{clientKey(), clientValue()}, {ascDayKey(), day}, {vinKey(), session.vin}, {asdIdKey(), session.asdId}};
}

ParamList ascRegistrationParameters(const QString& timestamp, const Session& session)
{
    using namespace constants;
    // Built on the command head, so the registration carries the VIN and a request id just as a
    // command does.
    return ascCommandParameters(timestamp, session.vin, {{iccidKey(), session.iccid}, {snKey(), session.sn}});
}

QString randomAlphanumericNonce()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const auto bytes = Crypto::randomBytes(32);
    if (!bytes)
        throw APIError(QStringLiteral("随机数生成失败"));
    QString nonce;
    nonce.reserve(32);
    // The cast matters where char is signed: a byte of -1 becomes 255, and 255 % 62 = 7 picks 'h',
    // while a negative index would read before the array. The divisor is the number of letters and
    // digits, which leaves out the terminating zero of the literal. One byte gives one character.
    for (const char byte : *bytes)
        nonce.append(QLatin1Char(alphabet[quint8(byte) % 62]));
    return nonce;
}

QCoro::Task<QJsonObject> postAscSigned(Session session, QString path, std::optional<QString> controlToken,
                                       bool withAsdId, CancellationToken cancel)
{
    const QString timestamp = millisecondTimestamp();
    // Built in a statement of its own because the order in which call arguments are evaluated is
    // not fixed: inside the call below, the session could already be moved from when its fields
    // are read. The other post functions do the same.
    ParamList parameters = ascBaseParameters(session.asdId, session.vin);
    return sendSigned(std::move(session), std::move(path), std::move(controlToken), withAsdId, timestamp,
                      std::move(parameters), std::move(cancel));
}

QCoro::Task<QJsonObject> postAscSignedSdk(Session session, QString path, std::optional<QString> controlToken,
                                          bool withAsdId, CancellationToken cancel)
{
    const QString timestamp = millisecondTimestamp();
    ParamList parameters = ascSdkParameters(session);
    return sendSigned(std::move(session), std::move(path), std::move(controlToken), withAsdId, timestamp,
                      std::move(parameters), std::move(cancel));
}

QCoro::Task<QJsonObject> postAscSignedTrips(Session session, QString path, std::optional<QString> controlToken,
                                            bool withAsdId, QString day, CancellationToken cancel)
{
    const QString timestamp = millisecondTimestamp();
    ParamList parameters = ascTripsParameters(day, session);
    return sendSigned(std::move(session), std::move(path), std::move(controlToken), withAsdId, timestamp,
                      std::move(parameters), std::move(cancel));
}

QCoro::Task<QJsonObject> postAscCommand(Session session, QString path, std::optional<QString> controlToken,
                                        bool withAsdId, ParamList parameters, CancellationToken cancel)
{
    // One stamp serves both the request id inside the parameters and the signed header. Two
    // separate clock calls could fall on either side of a millisecond and give, say, an id from
    // 999 with a header of 1000.
    const QString timestamp = millisecondTimestamp();
    ParamList all = ascCommandParameters(timestamp, session.vin, parameters);
    return sendSigned(std::move(session), std::move(path), std::move(controlToken), withAsdId, timestamp,
                      std::move(all), std::move(cancel));
}

QCoro::Task<QJsonObject> postAscRegistration(Session session, QString path, std::optional<QString> controlToken,
                                             bool withAsdId, CancellationToken cancel)
{
    const QString timestamp = millisecondTimestamp();
    ParamList parameters = ascRegistrationParameters(timestamp, session);
    return sendSigned(std::move(session), std::move(path), std::move(controlToken), withAsdId, timestamp,
                      std::move(parameters), std::move(cancel));
}

namespace {

using namespace constants;

// The trip list of a data object, each trip with its id under tripIdKey.
QList<QJsonObject> tripsOf(const QJsonValue& data)
{
    // Data that is not an object converts to an empty one, so it ends at the array check below
    // like a missing list.
    const QJsonValue list = data.toObject().value(tripListKey());
    QList<QJsonObject> trips;
    if (!list.isArray())
        return trips;
    for (const QJsonValue& value : list.toArray()) {
        // One element that is not an object discards the whole list, including the trips already
        // collected: object, number, object gives no trips, not two.
        if (!value.isObject())
            return {};
        QJsonObject trip = value.toObject();
        // An id already under tripIdKey is never overwritten. A trip with neither key is kept and
        // stays without an id.
        if (!trip.contains(tripIdKey()) && trip.contains(ascTripIdKey()))
            trip.insert(tripIdKey(), trip.value(ascTripIdKey()));
        trips.append(trip);
    }
    return trips;
}

} // namespace

QCoro::Task<QJsonObject> fetchVehicleStatusAsc(Session session, CancellationToken cancel)
{
    const QJsonObject answer =
        co_await postAscSigned(std::move(session), ascStatusPath(), std::nullopt, true, std::move(cancel));
    // Throws on a refusal, so a caller that gets a value has a real status.
    co_return ascStatusFromAnswer(answer);
}

QCoro::Task<QList<QJsonObject>> fetchTripsOfDayAsc(Session session, QString day, CancellationToken cancel)
{
    const QJsonObject answer = co_await postAscSignedTrips(std::move(session), ascTripsPath(), std::nullopt, true,
                                                           std::move(day), std::move(cancel));
    // Must come before the list is read: tripsOf() answers an empty list for missing data, and a
    // refusal would otherwise look like a day without trips.
    checkAscReadAnswer(answer, QStringLiteral("行程获取失败 code="));
    co_return tripsOf(answer.value(payloadKey()));
}

/*
 * Sends a session's requests over the skyvane channel: an operation reduces the session to its
 * SkyvaneCar, builds parameter pairs from that and posts them to its own path. Queries answer the
 * data object or a part of it; commands answer a seq, which queryCommandResult later takes to ask
 * how the command went. Lock, engine, windows, sunroof and climate share sendCommand, while find
 * car and trunk post the bare envelope and check the answer themselves.
 */
#include "cloud/skyvane.h"

#include "cloudcore/answers.h"
#include "cloudcore/constants.h"
#include "cloudcore/numbers.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using namespace constants;

// Only the quoted answer is cut to 220; the leading text comes on top of that.
APIError missingSeq(const QString& description)
{
    return APIError(QStringLiteral("指令没返回 seq: ") + cutText(description, 220));
}

// Acceptance alone is not enough here: the result can only be asked for by seq, so an answer
// without one throws.
QCoro::Task<QString> sendCommand(Session session, QString path, ParamList pairs, CancellationToken cancel)
{
    const QJsonObject data = co_await sendSkyvaneRequest(std::move(session), std::move(path), std::move(pairs), cancel);
    const QString seq = responseStringValue(data.value(seqKey()));
    if (seq.isEmpty())
        throw missingSeq(describeJsonValue(data));
    co_return seq;
}

// Find car and trunk read their answers themselves.
QCoro::Task<QString> sendSelfCheckedCommand(Session session, QString path, QString refusedText,
                                            CancellationToken cancel)
{
    // Built in a statement of its own because the next one moves the session away; within a single
    // call the order of the two would not be fixed.
    const ParamList pairs = skyvaneCarPairs(skyvaneCarOf(session));
    const QJsonObject json = co_await postSkyvaneEnvelope(std::move(session), std::move(path), pairs, cancel);
    // The envelope call lets any result code through, so the refusal check has to come before the
    // search for a seq.
    const QJsonValue data = skyvaneSelfCheckedData(json, refusedText);
    const std::optional<QJsonObject> object = jsonObjectFromAny(data);
    const QString seq = object ? responseStringValue(object->value(seqKey())) : QString();
    if (seq.isEmpty())
        throw missingSeq(describeJsonValue(data));
    co_return seq;
}

} // namespace

// Filled by position with three texts, so the compiler would not notice two of them swapped.
SkyvaneCar skyvaneCarOf(const Session& session)
{
    return {session.dtspId, session.sdkToken, session.vin};
}

// A plain function that returns the inner task: the car is taken from the session during the call,
// and only the car travels on.
QCoro::Task<QJsonObject> postSkyvaneEnvelope(Session session, QString path, ParamList pairs, CancellationToken cancel)
{
    return postSkyvane(skyvaneCarOf(session), std::move(path), std::move(pairs), std::move(cancel));
}

QCoro::Task<QJsonObject> sendSkyvaneRequest(Session session, QString path, ParamList pairs, CancellationToken cancel)
{
    return postSkyvaneAccepted(skyvaneCarOf(session), std::move(path), std::move(pairs), std::move(cancel));
}

QCoro::Task<QJsonObject> fetchVehicleStatus(Session session, CancellationToken cancel)
{
    const ParamList pairs = skyvaneCarPairs(skyvaneCarOf(session));
    co_return co_await sendSkyvaneRequest(std::move(session), skyvaneStatusPath(), pairs, cancel);
}

QCoro::Task<QList<QJsonObject>> fetchTripsOfDay(Session session, QString day, CancellationToken cancel)
{
    // The day is added as one more pair to those that name the car.
    const ParamList pairs = skyvaneCarPairs(skyvaneCarOf(session), {{skyvaneDayKey(), day}});
    const QJsonObject data = co_await sendSkyvaneRequest(std::move(session), skyvaneTripsPath(), pairs, cancel);
    const QJsonValue list = data.value(tripListKey());
    QList<QJsonObject> trips;
    if (!list.isArray())
        co_return trips;
    for (const QJsonValue& trip : list.toArray()) {
        // One entry that is no object discards the whole day: two trips followed by a number give
        // an empty list, not two trips.
        if (!trip.isObject())
            co_return QList<QJsonObject>();
        trips.append(trip.toObject());
    }
    co_return trips;
}

QCoro::Task<QString> sendLockCommand(Session session, bool lock, CancellationToken cancel)
{
    const ParamList pairs = skyvaneLockPairs(skyvaneCarOf(session), lock);
    co_return co_await sendCommand(std::move(session), skyvaneLockPath(), pairs, cancel);
}

QCoro::Task<QString> sendEngineCommand(Session session, bool start, CancellationToken cancel)
{
    const ParamList pairs = skyvaneEnginePairs(skyvaneCarOf(session), start);
    co_return co_await sendCommand(std::move(session), skyvaneEnginePath(), pairs, cancel);
}

QCoro::Task<QString> sendWindowCommand(Session session, QString code, CancellationToken cancel)
{
    const ParamList pairs = skyvaneWindowPairs(skyvaneCarOf(session), code);
    co_return co_await sendCommand(std::move(session), skyvaneWindowsPath(), pairs, cancel);
}

QCoro::Task<QString> sendSunroofCommand(Session session, QString operation, CancellationToken cancel)
{
    const ParamList pairs = skyvaneSunroofPairs(skyvaneCarOf(session), operation);
    co_return co_await sendCommand(std::move(session), skyvaneSunroofPath(), pairs, cancel);
}

QCoro::Task<QString> sendAirConditionerCommand(Session session, bool on, QString temperature,
                                               std::optional<SkyvaneSeat> seat, CancellationToken cancel)
{
    const ParamList pairs = skyvaneClimatePairs(skyvaneCarOf(session), on, temperature, seat);
    co_return co_await sendCommand(std::move(session), skyvaneClimatePath(), pairs, cancel);
}

QCoro::Task<QString> sendFindCarCommand(Session session, CancellationToken cancel)
{
    co_return co_await sendSelfCheckedCommand(std::move(session), skyvaneFindCarPath(),
                                              QStringLiteral("寻车失败 resultCode="), cancel);
}

QCoro::Task<QString> sendTrunkCommand(Session session, CancellationToken cancel)
{
    co_return co_await sendSelfCheckedCommand(std::move(session), skyvaneTrunkPath(),
                                              QStringLiteral("后备箱解锁失败 resultCode="), cancel);
}

QCoro::Task<SkyvaneCommandResult> queryCommandResult(Session session, QString seq, CancellationToken cancel)
{
    // Only the car and the seq go into the query, so the same session and seq can be asked about
    // repeatedly.
    return querySkyvaneResult(skyvaneCarOf(session), std::move(seq), JsonInteger::Truncated, std::move(cancel));
}

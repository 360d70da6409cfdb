#include "cloud/skyvane.h"

#include "cloudcore/answers.h"
#include "cloudcore/constants.h"
#include "cloudcore/numbers.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using namespace constants;

// Request parameters naming the account and the car; every operation ends with them.
ParamValue text(const QString& value)
{
    return ParamValue(value);
}

ParamList withCar(const Session& session, ParamList pairs = {})
{
    pairs.append({userIdName(), text(session.dtspId)});
    pairs.append({vinKey(), text(session.vin)});
    return pairs;
}

APIError missingSeq(const QString& description)
{
    return APIError(QStringLiteral("指令没返回 seq: ") + cutText(description, 220));
}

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
    const ParamList pairs = withCar(session);
    const QJsonObject json = co_await postSkyvaneEnvelope(std::move(session), std::move(path), pairs, cancel);
    const QJsonValue code = json.value(resultCodeKey());
    if (isResultCode200(code)) {
        const QJsonValue data = json.value(dataKey());
        const std::optional<QJsonObject> object = jsonObjectFromAny(data);
        const QString seq = object ? responseStringValue(object->value(seqKey())) : QString();
        if (seq.isEmpty())
            throw missingSeq(describeJsonValue(data));
        co_return seq;
    }
    const QString message = responseStringValue(json.value(skyvaneMessageKey()));
    const QString codeText = responseStringValue(code);
    throw APIError(message.isEmpty() ? refusedText + codeText : message, codeText);
}

} // namespace

QCoro::Task<QJsonObject> postSkyvaneEnvelope(Session session, QString path, ParamList pairs, CancellationToken cancel)
{
    const PreparedRequest request = skyvaneEnvelope(session.dtspId, session.sdkToken, pairs);
    const HTTPResult result = co_await performHTTPRequest(skyvaneBaseURL() + path, QStringLiteral("POST"),
                                                          request.headers, request.body, cancel);
    co_return decodeSkyvaneResponse(result);
}

QCoro::Task<QJsonObject> sendSkyvaneRequest(Session session, QString path, ParamList pairs, CancellationToken cancel)
{
    co_return skyvaneAcceptedData(
        co_await postSkyvaneEnvelope(std::move(session), std::move(path), std::move(pairs), std::move(cancel)));
}

QCoro::Task<QJsonObject> fetchVehicleStatus(Session session, CancellationToken cancel)
{
    const ParamList pairs = withCar(session);
    co_return co_await sendSkyvaneRequest(std::move(session), skyvaneStatusPath(), pairs, cancel);
}

QCoro::Task<QList<QJsonObject>> fetchTripsOfDay(Session session, QString day, CancellationToken cancel)
{
    const ParamList pairs = withCar(session, {{skyvaneDayKey(), text(day)}});
    const QJsonObject data = co_await sendSkyvaneRequest(std::move(session), skyvaneTripsPath(), pairs, cancel);
    const QJsonValue list = data.value(tripListKey());
    QList<QJsonObject> trips;
    if (!list.isArray())
        co_return trips;
    for (const QJsonValue& trip : list.toArray()) {
        if (!trip.isObject())
            co_return QList<QJsonObject>();
        trips.append(trip.toObject());
    }
    co_return trips;
}

QCoro::Task<QString> sendLockCommand(Session session, bool lock, CancellationToken cancel)
{
    const ParamList pairs =
        withCar(session, {{lockValueKey(), text(lock ? QStringLiteral("0") : QStringLiteral("1"))}});
    co_return co_await sendCommand(std::move(session), skyvaneLockPath(), pairs, cancel);
}

QCoro::Task<QString> sendEngineCommand(Session session, bool start, CancellationToken cancel)
{
    const ParamList pairs = withCar(session,
                                    {
                                        {engineStateKey(), text(start ? QStringLiteral("1") : QStringLiteral("0"))},
                                        {engineDurationKey(), text(QStringLiteral("15"))},
                                    });
    co_return co_await sendCommand(std::move(session), skyvaneEnginePath(), pairs, cancel);
}

QCoro::Task<QString> sendWindowCommand(Session session, QString code, CancellationToken cancel)
{
    ParamList pairs = withCar(session);
    pairs.append({windowCodeKey(), text(code)});
    co_return co_await sendCommand(std::move(session), skyvaneWindowsPath(), pairs, cancel);
}

QCoro::Task<QString> sendSunroofCommand(Session session, QString operation, CancellationToken cancel)
{
    const ParamList pairs = withCar(session,
                                    {
                                        {sunroofStateKey(), text(operation)},
                                        {sunroofAuxStateKey(), text(QStringLiteral("11"))},
                                        {sunroofExtraKey(), text(QStringLiteral("0"))},
                                    });
    co_return co_await sendCommand(std::move(session), skyvaneSunroofPath(), pairs, cancel);
}

QCoro::Task<QString> sendAirConditionerCommand(Session session, bool on, QString temperature,
                                               std::optional<SkyvaneSeat> seat, CancellationToken cancel)
{
    ParamList order = {
        {airStateKey(), text(on ? QStringLiteral("1") : QStringLiteral("0"))},
        {temperatureKey(), text(temperature)},
        {climateExtraKeyA(), text(QStringLiteral("15"))},
        {airSwitchKey(), text(QStringLiteral("1"))},
    };
    if (seat)
        order.append({seat->key, text(seat->value)});
    const ParamList pairs = withCar(session, std::move(order));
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
    const ParamList pairs = withCar(session, {{seqKey(), text(seq)}});
    std::optional<QJsonObject> data;
    try {
        data = co_await sendSkyvaneRequest(std::move(session), skyvaneResultPath(), pairs, cancel);
    } catch (const APIError& error) {
        // The cloud has no result for this seq yet.
        if (error.code() != QLatin1String("1008"))
            throw;
    }
    SkyvaneCommandResult result;
    if (!data)
        co_return result;
    result.status = jsonIntegerValue(data->value(commandStatusKey())).value_or(-1);
    const QJsonValue message = data->value(commandMessageKey());
    if (message.isString() && !message.toString().isEmpty())
        result.message = message.toString();
    co_return result;
}

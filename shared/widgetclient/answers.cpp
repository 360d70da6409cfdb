#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "cloudcore/answers.h"
#include "cloudcore/constants.h"
#include "cloudcore/numbers.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QJsonDocument>
#include <QStringList>

using namespace WidgetCarClient;

namespace {

using namespace constants;

// A member that is a JSON string; "" for anything else.
QString textMember(const QJsonObject& record, const QString& key)
{
    const QJsonValue value = record.value(key);
    return value.isString() ? value.toString() : QString();
}

std::optional<QJsonObject> objectOf(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

WidgetCarClient::Failure::Failure(QString message, QString code)
    : m_message(std::move(message)), m_code(std::move(code)), m_what(m_message.toUtf8())
{
}

std::optional<Creds> WidgetCarClient::credsFromRecord(const QByteArray& json)
{
    const std::optional<QJsonObject> record = objectOf(json);
    if (!record)
        return std::nullopt;
    Creds creds;
    creds.sdkToken = textMember(*record, sharedSdkTokenKey());
    creds.dtspId = textMember(*record, sharedDtspIdKey());
    creds.vin = textMember(*record, vinKey());
    creds.phone = textMember(*record, sharedPhoneKey());
    if (creds.sdkToken.isEmpty() || creds.dtspId.isEmpty() || creds.vin.isEmpty() || creds.phone.isEmpty())
        return std::nullopt;
    const QString pin = textMember(*record, sharedPinKey());
    if (!pin.isEmpty())
        creds.pin = pin;
    creds.platform = jsonIntegerValue(record->value(platformKey()), JsonInteger::Whole).value_or(1);
    creds.asdId = textMember(*record, sharedAsdIdKey());
    creds.channel = textMember(*record, sharedChannelKey());
    return creds;
}

QString WidgetCarClient::controlTokenFrom(const QJsonValue& data)
{
    return data.isObject() ? stringValueOf(data.toObject().value(controlTokenKey())) : QString();
}

QJsonObject WidgetCarClient::skyvaneDataFrom(const QJsonObject& answer)
{
    return detail::failureOnAPIError([&answer] { return skyvaneAcceptedData(answer); });
}

void WidgetCarClient::checkSelfChecked(const QJsonObject& answer, bool wantsSeq, const QString& refusedText)
{
    const QJsonValue code = answer.value(resultCodeKey());
    if (isCode200(code)) {
        if (wantsSeq)
            seqFrom(jsonObjectFromAny(answer.value(dataKey())).value_or(QJsonObject()));
        return;
    }
    const QString message = stringValueOf(answer.value(skyvaneMessageKey()));
    const QString codeText = stringValueOf(code);
    throw Failure(message.isEmpty() ? refusedText + codeText : message, codeText);
}

QString WidgetCarClient::seqFrom(const QJsonObject& data)
{
    const QString seq = stringValueOf(data.value(seqKey()));
    if (seq.isEmpty())
        throw Failure(QStringLiteral("指令没返回 seq"));
    return seq;
}

CommandResult WidgetCarClient::commandResultFrom(const QJsonObject& data)
{
    CommandResult result;
    result.status = jsonIntegerValue(data.value(commandStatusKey()), JsonInteger::Whole).value_or(-1);
    const QJsonValue message = data.value(commandMessageKey());
    if (message.isString() && !message.toString().isEmpty())
        result.message = message.toString();
    return result;
}

QJsonObject WidgetCarClient::snapshotFrom(const QJsonObject& status, const std::optional<QJsonObject>& stored,
                                          double updatedAt)
{
    const auto storedText = [&stored](const char* field) {
        return stored ? stringValueOf(stored->value(QLatin1String(field))) : QString();
    };
    const auto text = [&status](const QString& key) { return stringValueOf(status.value(key)); };
    const VehicleStatus reading = VehicleStatus::fromJson(status);

    QJsonObject snapshot;
    snapshot.insert(QStringLiteral("carName"), storedText("carName"));
    snapshot.insert(QStringLiteral("plate"), storedText("plate"));
    snapshot.insert(QStringLiteral("oilSurplus"), text(fuelLevelKey()));
    snapshot.insert(QStringLiteral("mileageSurplus"), text(rangeKey()));
    snapshot.insert(QStringLiteral("odometer"), text(odometerKey()));
    snapshot.insert(QStringLiteral("airState"), text(airStateKey()));
    snapshot.insert(QStringLiteral("averageFuel"), text(averageFuelKey()));
    snapshot.insert(QStringLiteral("doorLock"), text(doorLockKey()));
    snapshot.insert(QStringLiteral("engineState"), text(engineStateKey()));
    snapshot.insert(QStringLiteral("sunroofOperateState"), text(sunroofStateKey()));
    snapshot.insert(QStringLiteral("dSeatHeatingState"), text(driverSeatHeatKey()));
    snapshot.insert(QStringLiteral("windowsClosed"), reading.windowsClosed());
    snapshot.insert(QStringLiteral("online"), reading.online());
    snapshot.insert(QStringLiteral("updatedAt"), updatedAt);
    return snapshot;
}

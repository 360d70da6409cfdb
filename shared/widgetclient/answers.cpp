/*
 * Turns JSON from the shared login record and from cloud answers into the values the client works
 * with. A login record that cannot be used comes back as nullopt, so a caller can treat it like a
 * missing one, while the skyvane readers throw. They run the cloud core's checks through
 * failureOnAPIError, so a refusal reaches callers as a Failure with the core's message and code.
 */
#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "cloudcore/answers.h"
#include "cloudcore/constants.h"
#include "cloudcore/numbers.h"
#include "net/http.h"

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
    // Text that does not parse gives a null document, which is no object either, so broken JSON
    // and a top-level array both end as nullopt.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

WidgetCarClient::Failure::Failure(QString message, QString code)
    : MessageError(std::move(message)), m_code(std::move(code))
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
    // These four are required; the fields read below may be missing and have a fallback or stay
    // empty.
    if (creds.sdkToken.isEmpty() || creds.dtspId.isEmpty() || creds.vin.isEmpty() || creds.phone.isEmpty())
        return std::nullopt;
    const QString pin = textMember(*record, sharedPinKey());
    if (!pin.isEmpty())
        creds.pin = pin;
    creds.platform = jsonIntegerValue(record->value(platformKey()), JsonInteger::Whole).value_or(1);
    creds.asdId = textMember(*record, sharedAsdIdKey());
    // A text that names no known channel means skyvane.
    creds.channel = controlChannelFromRaw(textMember(*record, sharedChannelKey())).value_or(ControlChannel::skyvane);
    // A text that would split a request header makes the record unusable.
    const QString* const texts[] = {&creds.sdkToken, &creds.dtspId, &creds.vin, &creds.phone, &creds.asdId, &pin};
    // The PIN is checked through the local text, since creds.pin stays unset when that text is
    // empty.
    for (const QString* text : texts) {
        if (!Http::isHeaderText(text->toUtf8()))
            return std::nullopt;
    }
    return creds;
}

QString WidgetCarClient::controlTokenFrom(const QJsonValue& data)
{
    // Data that is not an object gives an empty text instead of an exception.
    return data.isObject() ? stringValueOf(data.toObject().value(controlTokenKey())) : QString();
}

QJsonObject WidgetCarClient::skyvaneDataFrom(const QJsonObject& answer)
{
    return detail::failureOnAPIError([&answer] { return skyvaneAcceptedData(answer); });
}

void WidgetCarClient::checkSelfChecked(const QJsonObject& answer, bool wantsSeq, const QString& refusedText)
{
    const QJsonValue data =
        detail::failureOnAPIError([&] { return skyvaneSelfCheckedData(answer, refusedText); });
    // The seq itself is dropped: the call is made for its exception. Data that is no object
    // becomes an empty one, which has no seq and so throws.
    if (wantsSeq)
        seqFrom(jsonObjectFromAny(data).value_or(QJsonObject()));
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
    return skyvaneCommandResultFrom(data, widgetSkyvaneResultRules.statusReading);
}

/*
 * Turns the raw results of the skyvane, asc and control-PIN services into plain data, or throws an
 * APIError. A skyvane or asc result is first decoded to its JSON object, which then goes to the
 * check that fits the request; the control-PIN reader does both in one call. The decoders use the
 * HTTP status only as error text, so an object must still pass its check before its data counts.
 * Results depend on the arguments alone.
 */
#include "cloudcore/answers.h"

#include "cloudcore/apierror.h"
#include "cloudcore/constants.h"

#include <QStringList>

namespace {

using namespace constants;

// Codes are compared as text, so leading zeros count: "0" is not a success.
const QString kReadSuccess = QStringLiteral("000000");
const QString kAccepted = QStringLiteral("A00079");
const QString kBusy = QStringLiteral("A00082");

// The service's message, else fallback followed by the code.
APIError ascRefusal(const QJsonObject& answer, const QString& fallback, const QString& code,
                    const AscAnswerRules& rules)
{
    // The code also travels apart from the text, so callers can still tell refusals apart when the
    // service's own message hides it.
    const QString message = ascResponseMessage(answer, rules);
    return APIError(message.isEmpty() ? fallback + code : message, code);
}

} // namespace

QJsonObject decodeSkyvaneResponse(const HTTPResult& result)
{
    // An error status with a JSON object as body passes here; its result code decides later.
    if (!result.json)
        throw APIError(QStringLiteral("skyvane HTTP ") + QString::number(result.status) + QStringLiteral(": ")
                       + cutText(result.text, 220));
    return *result.json;
}

QJsonObject skyvaneAcceptedData(const QJsonObject& answer)
{
    const QJsonValue code = answer.value(resultCodeKey());
    if (!isResultCode200(code)) {
        const QString codeText = responseStringValue(code);
        throw APIError(QStringLiteral("skyvane 拒绝 resultCode=") + codeText + u' '
                           + responseStringValue(answer.value(skyvaneMessageKey())),
                       codeText);
    }
    // Unusable data looks the same as an empty object here, so callers must check for the members
    // they need.
    return jsonObjectFromAny(answer.value(dataKey())).value_or(QJsonObject());
}

QJsonValue skyvaneSelfCheckedData(const QJsonObject& answer, const QString& refusedText)
{
    const QJsonValue code = answer.value(resultCodeKey());
    // Handed on as it stands: unlike in skyvaneAcceptedData, JSON text is not unpacked.
    if (isResultCode200(code))
        return answer.value(dataKey());
    const QString message = responseStringValue(answer.value(skyvaneMessageKey()));
    const QString codeText = responseStringValue(code);
    throw APIError(message.isEmpty() ? refusedText + codeText : message, codeText);
}

QJsonObject decodeAscResponse(const HTTPResult& result, const AscAnswerRules& rules)
{
    if (result.json)
        return *result.json;
    // A 300-character body comes back as 220 characters plus "…", and the chop removes that mark.
    // A 220-character body comes back unchanged and must not lose its last character.
    QString quoted = cutText(result.text, 220);
    if (!rules.marksCutBody && quoted != result.text)
        quoted.chop(1); // the first 220 characters, without the ellipsis
    throw APIError(QStringLiteral("quellarcloud HTTP ") + QString::number(result.status) + QStringLiteral(": ")
                   + quoted);
}

QString ascResponseMessage(const QJsonObject& answer, const AscAnswerRules& rules)
{
    const QString first = stringValueOf(answer.value(ascMessageKey()));
    if (!first.isEmpty() || !rules.readsSecondMessage)
        return first;
    return stringValueOf(answer.value(messageKey()));
}

void checkAscReadAnswer(const QJsonObject& answer, const QString& fallback, const AscAnswerRules& rules)
{
    const QString code = stringValueOf(answer.value(codeKey()));
    if (code != kReadSuccess)
        throw ascRefusal(answer, fallback, code, rules);
}

QJsonObject ascStatusFromAnswer(const QJsonObject& answer, const AscAnswerRules& rules)
{
    // Checked before the data, so that a refusal without data keeps its own message and code.
    checkAscReadAnswer(answer, QStringLiteral("车况获取失败 code="), rules);
    const QJsonValue data = answer.value(payloadKey());
    if (!data.isObject())
        throw APIError(QStringLiteral("车况响应缺少 body"));
    return ascStatusFromData(data.toObject());
}

QJsonObject ascStatusFromData(const QJsonObject& data)
{
    QJsonObject status;
    for (auto it = data.begin(); it != data.end(); ++it) {
        // Both conditions must hold: a "65535" under a key without "Seat" is kept, as is a seat
        // value of "1".
        if (it.key().contains(QLatin1String("Seat")) && stringValueOf(it.value()) == QLatin1String("65535"))
            continue;
        status.insert(it.key(), it.value());
    }
    // Done after the loop, so the copy replaces a member the service itself sent under
    // averageFuelKey.
    if (data.contains(ascAverageFuelKey()))
        status.insert(averageFuelKey(), data.value(ascAverageFuelKey()));
    return status;
}

void checkAscSubmitted(const QJsonObject& answer, const AscAnswerRules& rules)
{
    const QString code = stringValueOf(answer.value(codeKey()));
    // Accepted means submitted, not carried out. The read code "000000" does not pass here.
    if (code == kAccepted)
        return;
    if (code == kBusy)
        throw APIError(QStringLiteral("有指令正在下发，请稍后再试"), code);
    throw ascRefusal(answer, QStringLiteral("车辆拒绝了指令 code="), code, rules);
}

QJsonValue asdAnswerData(const QString& path, const HTTPResult& result, const QString& step)
{
    // No result code is known at this point, so code() stays empty and only step is carried.
    if (!result.json)
        throw APIError(QStringLiteral("ASD ") + path + QStringLiteral(" HTTP ") + QString::number(result.status)
                           + QStringLiteral(": ") + cutText(result.text, 220),
                       QString(), step);
    const QString code = responseStringValue(result.json->value(codeKey()));
    if (code != kReadSuccess)
        throw APIError(QStringLiteral("ASD ") + path + QStringLiteral(" code=") + code + QStringLiteral(": ")
                           + cutText(result.text, 220),
                       code, step);
    return result.json->value(payloadKey());
}

QString publicKeyFromData(const QJsonValue& data, EmptyKeyCandidate empty)
{
    const QJsonObject object = data.toObject();
    // The order decides: with "" under the first key and "k" under the second, Skipped gives "k"
    // and Taken gives "".
    for (const QString& key : {publicKeyKeyA(), publicKeyKeyB(), publicKeyKeyC()}) {
        const QJsonValue candidate = object.value(key);
        if (!candidate.isString())
            continue;
        if (empty == EmptyKeyCandidate::Taken || !candidate.toString().isEmpty())
            return candidate.toString();
    }
    return QString();
}

#pragma once

#include "cloudcore/requestutils.h"

#include "async/cancellation.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <QCoroTask>

#include <optional>

// The readers of the cloud's answers, and the control-PIN service's request, for
// both the app's cloud client and the widget's command code. Where the two read an
// answer differently, a parameter says how. Every refusal is an APIError carrying
// the cloud's code; the widget's command code turns it into its own error.

// --- skyvane ---

// The answer's JSON object, whatever the HTTP status; otherwise APIError
// "skyvane HTTP <status>: " and the body cut to 220 characters and "…".
QJsonObject decodeSkyvaneResponse(const HTTPResult& result);

// The data of an accepted skyvane answer: its data member, given as an object or as
// JSON text holding one (anything else gives an empty object). A result code other
// than 200 throws APIError "skyvane 拒绝 resultCode=<code> <message>" carrying the code.
QJsonObject skyvaneAcceptedData(const QJsonObject& answer);

// The data member of a find-car or trunk answer whose result code is 200. Otherwise
// APIError with the answer's skyvaneMessageKey, else refusedText followed by the
// code, carrying the code.
QJsonValue skyvaneSelfCheckedData(const QJsonObject& answer, const QString& refusedText);

// --- asc ---

// How a client reads the asc service's answers. The default is the app's cloud
// client; the widget's command code differs in both points.
struct AscAnswerRules {
    // A refusal whose ascMessageKey is empty shows messageKey before falling back to
    // the code text.
    bool readsSecondMessage = true;
    // "quellarcloud HTTP" quotes a body longer than 220 characters as its first 220
    // followed by "…"; otherwise as the first 220 alone.
    bool marksCutBody = false;
};
inline constexpr AscAnswerRules widgetAscAnswerRules{false, true};

// The answer's JSON object, whatever the HTTP status; otherwise APIError
// "quellarcloud HTTP <status>: " and the body's first 220 characters.
QJsonObject decodeAscResponse(const HTTPResult& result, const AscAnswerRules& rules = {});

// The service's message: ascMessageKey when not empty, else messageKey when the
// rules read it; may be empty.
QString ascResponseMessage(const QJsonObject& answer, const AscAnswerRules& rules = {});

// Returns when a read's result code is "000000"; otherwise throws APIError with the
// service's message, else fallback followed by the code, carrying the code.
void checkAscReadAnswer(const QJsonObject& answer, const QString& fallback, const AscAnswerRules& rules = {});

// The vehicle status of a status answer: the read check with "车况获取失败 code=",
// then its data object (APIError "车况响应缺少 body" without one) by ascStatusFromData.
QJsonObject ascStatusFromAnswer(const QJsonObject& answer, const AscAnswerRules& rules = {});

// The vehicle status of a status answer's data object: its members, without those
// whose key contains "Seat" and whose value reads "65535" (a seat the car does not
// report); ascAverageFuelKey, when present, is copied to averageFuelKey.
QJsonObject ascStatusFromData(const QJsonObject& data);

// The submit check of every asc command: returns when the service accepted it
// ("A00079"); otherwise throws APIError "有指令正在下发，请稍后再试" for "A00082",
// else the service's message, else "车辆拒绝了指令 code=" and the code; the code
// is carried in code().
void checkAscSubmitted(const QJsonObject& answer, const AscAnswerRules& rules = {});

// --- The control-PIN service ---

// The data member of the service's answer to path when its code is "000000"
// (undefined when absent). Otherwise APIError "ASD <path> code=<code>: <body>"
// carrying the code, or "ASD <path> HTTP <status>: <body>" for an answer that is not
// a JSON object; the body is cut to 220 characters and "…". Both carry step.
QJsonValue asdAnswerData(const QString& path, const HTTPResult& result, const QString& step = {});

// One request to the service: a POST of pairs (in order) to asdBaseURL + path with
// asdRequestHeaders; its answer read by asdAnswerData, whose errors carry step.
// APIError "URL 无效" for an address that does not parse; transport failures pass
// through as TransportError.
QCoro::Task<QJsonValue> postAsdStep(QString sdkToken, QString asdId, QString path, std::optional<QString> extra,
                                    ParamList pairs, QString step, CancellationToken cancel = {});

// Which public-key candidate counts: the app's exchange passes over an empty text,
// the widget's command code stops at the first text, empty or not.
enum class EmptyKeyCandidate { Skipped, Taken };

// The public key of the public-key answer's data: the first of publicKeyKeyA,
// publicKeyKeyB and publicKeyKeyC that is a text (and, with Skipped, not empty).
// Empty when there is none or data is not an object.
QString publicKeyFromData(const QJsonValue& data, EmptyKeyCandidate empty);

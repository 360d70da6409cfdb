#pragma once

#include "cloudcore/answers.h"
#include "cloudcore/numbers.h"
#include "cloudcore/requestutils.h"

#include "async/cancellation.h"

#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

// The request forms of the two vehicle channels and of the control-PIN service, and
// the two waits for a command's effect: the app's cloud client and the widget's
// command code build their requests from these and wait with them (their answers are
// read in cloudcore/answers.h). Where the two clients differ, a parameter says how.

// The skyvane request token of one request: the lower-case hex HMAC-SHA256, keyed by
// the UTF-8 bytes of the deployment setting skyvaneRequestTokenKey, of the UTF-8
// bytes of
//   inner + "\n" + nonce + "\n" + timestamp
// where timestamp is the decimal text sent in the timestampName header of the same
// request. Neither the nonce nor the time stamp holds a line feed, so the text is
// unambiguous. A deployment that needs another scheme replaces this function only.
// Throws APIError when no token can be made.
QString skyvaneRequestToken(const QString& inner, const QString& nonce, const QString& timestamp);

// The asc signature: the pairs sorted by key (stable), "key=value" joined by "&", then
// the signing key, nonce, time stamp and client value as four more pairs; HMAC-SHA256
// keyed with the signing key, standard Base64, upper-cased (44 characters).
QString signAscParameters(const ParamList& parameters, const QString& nonce, const QString& timestamp);

// The body of an asc request: the parameters as one compact JSON object with the
// members in ascending key order; a key given twice keeps its last value.
QString ascRequestBody(const ParamList& parameters);

// 32 lower-case hex digits, drawn once per process on first use. Throws APIError
// when the random source fails; the next call draws again.
QString launchRequestIdPrefix();
// launchRequestIdPrefix() + "-" + timestamp: the request id of an asc command.
QString ascRequestId(const QString& timestamp);

// The parameters of an asc status read: asdIdKey: asdId, clientKey: clientValue,
// vinKey: vin.
ParamList ascBaseParameters(const QString& asdId, const QString& vin);
// The parameters of an asc command: ascCommandFlagKey: "1", vinKey: vin, seqKey:
// ascRequestId(timestamp), then the command's own pairs in their order. timestamp
// must be the one the request sends. Throws APIError when the random source fails.
ParamList ascCommandParameters(const QString& timestamp, const QString& vin, const ParamList& own);

// The asc base address of the widget's command code: the control-PIN service's base
// address (asdBaseURL) without its last 7 characters.
QString widgetAscBaseURL();

// The control-PIN service's two requests: the public key (clientKey: clientValue)
// and the verification, in this order: platformKey: platform (a JSON integer),
// vinKey: vin, pinExtraKey: 0, encryptedPinKey: encryptedPin, clientKey:
// clientValue, asdIdKey: asdId.
ParamList pinPublicKeyParameters();
ParamList pinVerifyParameters(qint64 platform, const QString& vin, const QString& encryptedPin, const QString& asdId);

// Whether a text is a control PIN as typed: 4 to 8 ASCII digits and nothing else, not
// trimmed: "1234\n" does not pass, nor do the digits of other scripts ("１２３４" typed
// with a full-width input method). Nothing else is ever sent for verification: the
// service would only count a wrong attempt.
bool isWellFormedPin(const QString& pin);

// The headers and body of one request, ready to send.
struct PreparedRequest {
    HeaderSet headers;
    QString body;
};

// One skyvane request: the headers
//   Content-Type: application/json, userIdName: dtspId, timestampName: the
//   millisecond time stamp, skyvaneTokenHeader: the SDK token
// and the five-member envelope, in this order, all members JSON strings:
//   skyvaneEnvelopeKey1: skyvaneEnvelopeValue1
//   dataKey:             the inner text (the pairs as a compact JSON object, embedded
//                        as one escaped JSON string)
//   skyvaneNonceKey:     32 fresh lower-case hex digits
//   skyvaneEnvelopeKey4: skyvaneEnvelopeValue4
//   signatureName:       the request token over the inner text, nonce and time stamp
// Throws APIError when the random source or the token fails.
PreparedRequest skyvaneEnvelope(const QString& dtspId, const QString& sdkToken, const ParamList& pairs);

// The headers of a signed asc request, in this order:
//   Content-Type: application/json
//   asdIdHeader: asdId                    (only when given)
//   asdTokenHeader: the SDK token
//   clientHeader: clientValue
//   nonceName: nonce
//   timestampName: timestamp
//   signatureName: signAscParameters(parameters, nonce, timestamp)
//   controlTokenHeader: the control token (only when given and not empty)
HeaderSet ascSignedHeaders(const std::optional<QString>& asdId, const QString& sdkToken, const QString& nonce,
                           const QString& timestamp, const ParamList& parameters,
                           const std::optional<QString>& controlToken);

// The headers of a control-PIN service request: Content-Type, the SDK token,
// userIdName: asdId, a fresh 32-digit lower-case hex nonce, the millisecond time
// stamp and the client value; extra, when given, as the control-token header.
// Throws APIError when the random source fails.
HeaderSet asdRequestHeaders(const QString& sdkToken, const QString& asdId, const std::optional<QString>& extra);

// --- skyvane commands ---

// The account and car a skyvane request names.
struct SkyvaneCar {
    QString dtspId;
    QString sdkToken;
    QString vin;
};

// The optional seat pair of a climate order: a status key of a seat function and its value.
struct SkyvaneSeat {
    QString key;
    QString value;
};

// The pairs of a skyvane request: own, then userIdName: dtspId and vinKey: vin.
ParamList skyvaneCarPairs(const SkyvaneCar& car, ParamList own = {});
// The pairs of the commands: each command's own pairs, then the car's (the windows
// code alone comes after them).
// lock: lockValueKey "0" to lock, "1" to unlock.
ParamList skyvaneLockPairs(const SkyvaneCar& car, bool lock);
// engineStateKey "1"/"0", engineDurationKey "15".
ParamList skyvaneEnginePairs(const SkyvaneCar& car, bool start);
// The car's pairs, then windowCodeKey: code.
ParamList skyvaneWindowPairs(const SkyvaneCar& car, const QString& code);
// sunroofStateKey: operation, sunroofAuxStateKey "11", sunroofExtraKey "0".
ParamList skyvaneSunroofPairs(const SkyvaneCar& car, const QString& operation);
// airStateKey "1"/"0", temperatureKey, climateExtraKeyA "15", airSwitchKey "1", then
// the seat pair when given.
ParamList skyvaneClimatePairs(const SkyvaneCar& car, bool on, const QString& temperature,
                              const std::optional<SkyvaneSeat>& seat);
// seqKey: seq.
ParamList skyvaneResultPairs(const SkyvaneCar& car, const QString& seq);

// One skyvane envelope (skyvaneEnvelope) POSTed to skyvaneBaseURL + path; the answer's
// JSON object whatever its code (decodeSkyvaneResponse). APIError "URL 无效" for an
// address that does not parse; transport failures pass through as TransportError.
QCoro::Task<QJsonObject> postSkyvane(SkyvaneCar car, QString path, ParamList pairs, CancellationToken cancel = {});
// postSkyvane plus the code check: the data of an accepted answer (skyvaneAcceptedData).
QCoro::Task<QJsonObject> postSkyvaneAccepted(SkyvaneCar car, QString path, ParamList pairs,
                                             CancellationToken cancel = {});

// The answer of a command result query. status 0: executed; -1: no result yet;
// anything else: the car's or the cloud's code (1 with a message: refused).
struct SkyvaneCommandResult {
    qint64 status = -1;
    std::optional<QString> message; // present only when non-empty

    bool operator==(const SkyvaneCommandResult&) const = default;
};

// The result of a command's data: commandStatusKey read under statusReading (-1 when
// it is no integer), commandMessageKey when it is a non-empty text.
SkyvaneCommandResult skyvaneCommandResultFrom(const QJsonObject& data, JsonInteger statusReading);

// The result of a command by its seq. A refusal with result code 1008 means "not yet"
// and answers {-1, nothing}; every other error propagates.
QCoro::Task<SkyvaneCommandResult> querySkyvaneResult(SkyvaneCar car, QString seq, JsonInteger statusReading,
                                                     CancellationToken cancel = {});

// How a client waits for a skyvane command's result.
struct SkyvaneResultRules {
    // Only status 0 ends the wait early, and the failure after the last query names
    // the last status ("（result=<status>）" after the text). Otherwise status 1 with
    // a message fails at once with that message.
    bool onlySuccessEnds = false;
    // How the status of an answer is read.
    JsonInteger statusReading = JsonInteger::Truncated;
};
inline constexpr SkyvaneResultRules widgetSkyvaneResultRules{false, JsonInteger::Whole};

// Asks for the result of the command seq every 2 s, the first 2 s from now, at most
// ten times. Answers nothing once the car carried it out, else why the command failed:
// a refusal's message or, after the tenth query, that the result is unconfirmed. A
// query's error propagates; a cancelled wait throws the TransportError of kind
// Cancelled.
QCoro::Task<std::optional<QString>> awaitSkyvaneResult(SkyvaneCar car, QString seq, SkyvaneResultRules rules,
                                                       CancellationToken cancel = {});

// --- asc commands ---

// The own pairs of three commands (cf. ascCommandParameters).
// lock: ascLockKey "0" to lock, "1" to unlock.
ParamList ascLockPairs(bool lock);
// ascSwitchKey "1"/"0", ascEngineDurationKey 15 (a JSON integer).
ParamList ascEnginePairs(bool start);
// ascSunroofExtraKey "0", ascSwitchKey: operation.
ParamList ascSunroofPairs(const QString& operation);

// Whether a status shows the engine as commanded. Start: the engine field is neither
// empty nor "0" ("-" included). Stop: it is "0".
bool isEngineStateReached(const QJsonObject& status, bool start);

// One signed asc request.
struct AscSignedRequest {
    QString url;
    std::optional<QString> asdId; // sent in the asdId header when given
    QString sdkToken;
    QString nonce;
    QString timestamp; // the one the parameters were built with
    ParamList parameters;
    std::optional<QString> controlToken; // sent when given and not empty
};

// A POST of ascRequestBody(parameters) to url with ascSignedHeaders; the answer's JSON
// object whatever its code, read by decodeAscResponse under rules. APIError "URL 无效"
// for an address that does not parse; transport failures pass through as TransportError.
QCoro::Task<QJsonObject> postSignedAsc(AscSignedRequest request, AscAnswerRules rules, CancellationToken cancel = {});

// How a client waits for the status an asc command brings about.
struct AscStatusWaitRules {
    // A read that returns after the wait was cancelled ends it as cancelled, even
    // when its status shows the command done.
    bool cancelAfterRead = true;
};
inline constexpr AscStatusWaitRules widgetAscStatusWaitRules{false};

using AscStatusRead = std::function<QCoro::Task<QJsonObject>(CancellationToken)>;

// Reads the status by read every 2 s, the first 2 s from now, at most ten times,
// until reached holds, and answers that status. A read that fails with an APIError or
// a TransportError other than cancellation is a miss; after ten misses an APIError
// saying the result is unconfirmed. A cancelled wait or read throws the
// TransportError of kind Cancelled.
QCoro::Task<QJsonObject> awaitAscStatus(AscStatusRead read, std::function<bool(const QJsonObject&)> reached,
                                        AscStatusWaitRules rules, CancellationToken cancel = {});

#pragma once

#include "cloudcore/requestutils.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The request forms of the two vehicle channels and of the control-PIN service: the
// app's cloud client and the widget's command code build their requests from these
// (their answers are read in cloudcore/answers.h).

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

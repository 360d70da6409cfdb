#pragma once

#include "cloudcore/requestutils.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The request forms of the two vehicle channels and of the control-PIN service, and
// the readers of their answers where both clients read them alike: the app's cloud
// client and the widget's command code build on these.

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

// The data of an accepted skyvane answer: its data member, given as an object or as
// JSON text holding one (anything else gives an empty object). A result code other
// than 200 throws APIError "skyvane 拒绝 resultCode=<code> <message>" carrying the code.
QJsonObject skyvaneAcceptedData(const QJsonObject& answer);

// The vehicle status of an asc status answer's data object: its members, without
// those whose key contains "Seat" and whose value reads "65535" (a seat the car does
// not report); ascAverageFuelKey, when present, is copied to averageFuelKey.
QJsonObject ascStatusFromData(const QJsonObject& data);

#pragma once

#include "session.h"

#include <cancellation.h>
#include <requestutils.h>

#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <optional>

// Signed requests of the asc service: a JSON POST (members in ascending key order)
// whose headers carry the account's identifiers, a nonce, a millisecond time stamp
// and an HMAC-SHA256 signature over the parameters, nonce and time stamp.

// The SDK parameter set: the SDK token and the client value.
ParamList ascSdkParameters(const Session& session);

// Sends ascSdkParameters(session) to path. withAsdId adds the account's asdId header;
// controlToken, when not empty, goes out as the control-token header. Answers the
// answer's JSON object, whatever the HTTP status. Throws APIError "请求构造失败"
// (nothing sent) when the URL does not parse and APIError "quellarcloud HTTP ..."
// when the answer is not a JSON object; transport failures pass through.
QCoro::Task<QJsonObject> postAscSignedSdk(Session session, QString path, std::optional<QString> controlToken,
                                          bool withAsdId, CancellationToken cancel = {});

// The signature: the pairs sorted by key (stable), "key=value" joined by "&", then the
// signing key, nonce, time stamp and client value as four more pairs; HMAC-SHA256
// keyed with the signing key, standard Base64, upper-cased (44 characters).
QString signAscParameters(const ParamList& parameters, const QString& nonce, const QString& timestamp);

// 32 characters of a-z, A-Z and 0-9 from the secure random source.
QString randomAlphanumericNonce();

// The answer's JSON object; otherwise APIError "quellarcloud HTTP " + status + ": "
// and the first 220 characters of the body (no ellipsis).
QJsonObject decodeAscResponse(const HTTPResult& result);

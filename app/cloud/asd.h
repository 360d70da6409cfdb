#pragma once

#include "cloud/session.h"

#include "async/cancellation.h"
#include "cloudcore/publickey.h"
#include "cloudcore/requestutils.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <QCoroTask>

#include <optional>

// The ASD service and the control-PIN exchange: fetch the service's RSA public key,
// send the PIN encrypted with it, receive a short-lived control token.
//
// Every APIError of the exchange names the request that failed in step() (one of
// the ControlPinStep values) and, when the service refused, its result code in code().

namespace ControlPinStep {
inline constexpr char publicKey[] = "publicKey"; // fetching the public key
inline constexpr char encrypt[] = "encrypt"; // the key was unusable; nothing was sent
inline constexpr char verify[] = "verify"; // the verification request (a wrong PIN included)
} // namespace ControlPinStep

// The headers of every ASD request: a new nonce and time stamp each call; extra,
// when given, goes out as the control-token header.
HeaderSet asdHeaders(const Session& session, const std::optional<QString>& extra);

// POSTs pairs (in order) to the ASD service and answers the data member of an
// accepted answer (undefined when absent). A refusal or an answer that is not JSON
// throws APIError; transport failures pass through as TransportError.
QCoro::Task<QJsonValue> postAsd(Session session, QString path, std::optional<QString> extra, ParamList pairs,
                                CancellationToken cancel = {});

// The service's public key: Base64 of a DER SubjectPublicKeyInfo.
QCoro::Task<QString> fetchControlPublicKey(Session session, CancellationToken cancel = {});

struct ControlToken {
    QString token; // never empty
    qint64 expiresMs = 0; // lifetime counted from the answer
};

// Verifies pin with a key from fetchControlPublicKey (fetch a new one for every
// verification). A lifetime the answer does not give as a number is 10 minutes.
QCoro::Task<ControlToken> verifyControlPin(Session session, QString pin, QString publicKey,
                                           CancellationToken cancel = {});

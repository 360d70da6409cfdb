#pragma once

#include "cloud/session.h"

#include "cloudcore/channelforms.h"
#include "cloudcore/requestutils.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

// The skyvane vehicle channel. Every request is one POST to skyvaneBaseURL + path
// with the headers
//   Content-Type: application/json, userIdName: dtspId, timestampName: the
//   millisecond time stamp, skyvaneTokenHeader: the SDK token
// and a five-member envelope, in this order, all members JSON strings:
//   skyvaneEnvelopeKey1: skyvaneEnvelopeValue1
//   dataKey:             the inner text (the operation's parameters as a compact JSON
//                        object, embedded as one escaped JSON string)
//   skyvaneNonceKey:     32 fresh lower-case hex digits
//   skyvaneEnvelopeKey4: skyvaneEnvelopeValue4
//   signatureName:       the request token (skyvaneRequestToken, cloudcore/channelforms.h)
//
// Errors: APIError for refusals and unusable answers (a refusal carries the cloud's
// result code in code()), TransportError for transport failures and cancellation.

// The account and car of the session, as the skyvane forms name them.
SkyvaneCar skyvaneCarOf(const Session& session);

// Sends one envelope; answers the JSON object of the answer whatever its code or
// HTTP status. An answer that is no JSON object throws
// "skyvane HTTP <status>: <answer text cut to 220>".
QCoro::Task<QJsonObject> postSkyvaneEnvelope(Session session, QString path, ParamList pairs,
                                             CancellationToken cancel = {});

// postSkyvaneEnvelope plus the code check. Answers the data object (given as an
// object or as JSON text holding one; anything else gives an empty object). A code
// other than 200 throws "skyvane 拒绝 resultCode=<code> <message>" carrying the code.
QCoro::Task<QJsonObject> sendSkyvaneRequest(Session session, QString path, ParamList pairs,
                                            CancellationToken cancel = {});

// The vehicle status dictionary (possibly empty).
QCoro::Task<QJsonObject> fetchVehicleStatus(Session session, CancellationToken cancel = {});
// The trips of one day ("yyyy-MM-dd"); empty unless the trip list is a list of objects.
QCoro::Task<QList<QJsonObject>> fetchTripsOfDay(Session session, QString day, CancellationToken cancel = {});

// Commands; each answers the seq under which the cloud queued it (never empty).
QCoro::Task<QString> sendLockCommand(Session session, bool lock, CancellationToken cancel = {});
QCoro::Task<QString> sendEngineCommand(Session session, bool start, CancellationToken cancel = {});
// code: "1" ventilate, "0" close, "3" open all windows.
QCoro::Task<QString> sendWindowCommand(Session session, QString code, CancellationToken cancel = {});
// operation: "1" open, "2" tilt, "0" close.
QCoro::Task<QString> sendSunroofCommand(Session session, QString operation, CancellationToken cancel = {});
QCoro::Task<QString> sendAirConditionerCommand(Session session, bool on, QString temperature,
                                               std::optional<SkyvaneSeat> seat, CancellationToken cancel = {});
// Find car and trunk refusals throw the cloud's message, or "寻车失败 resultCode=<code>"
// / "后备箱解锁失败 resultCode=<code>" when it gives none.
QCoro::Task<QString> sendFindCarCommand(Session session, CancellationToken cancel = {});
QCoro::Task<QString> sendTrunkCommand(Session session, CancellationToken cancel = {});

// The result of a command by its seq. A refusal with result code 1008 means "not yet"
// and answers {-1, nothing}; every other error propagates.
QCoro::Task<SkyvaneCommandResult> queryCommandResult(Session session, QString seq, CancellationToken cancel = {});

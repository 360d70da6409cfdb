#pragma once

#include "cloud/session.h"

#include "async/cancellation.h"
#include "cloudcore/answers.h"
#include "cloudcore/channelforms.h"
#include "cloudcore/requestutils.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

// Signed requests of the asc service: a JSON POST to ascBaseURL + path whose body holds
// the parameters with the members in ascending key order (a key given twice keeps its
// last value), and whose headers are, in this order:
//   Content-Type: application/json
//   asdIdHeader: the account's asdId          (only when withAsdId)
//   asdTokenHeader: the SDK token
//   clientHeader: clientValue
//   nonceName: a fresh 32-character nonce
//   timestampName: the millisecond time stamp
//   signatureName: signAscParameters(parameters, nonce, time stamp)
//   controlTokenHeader: the control token     (only when given and not empty)
//
// Every form answers the answer's JSON object, whatever the HTTP status. Errors:
// APIError "请求构造失败" (nothing sent) when the URL does not parse; APIError from
// decodeAscResponse (cloudcore/answers.h) when the answer is not a JSON object;
// TransportError for transport failures and cancellation.

// Parameter sets besides the status read's and the commands' (cloudcore/channelforms.h).
ParamList ascSdkParameters(const Session& session);
ParamList ascTripsParameters(const QString& day, const Session& session);
// The command head with the car's ICCID and unit serial number; the request id
// inside is built from timestamp, which must be the request's own.
ParamList ascRegistrationParameters(const QString& timestamp, const Session& session);

// The five forms; each signs and sends its own parameter set.
QCoro::Task<QJsonObject> postAscSigned(Session session, QString path, std::optional<QString> controlToken,
                                       bool withAsdId, CancellationToken cancel = {});
QCoro::Task<QJsonObject> postAscSignedSdk(Session session, QString path, std::optional<QString> controlToken,
                                          bool withAsdId, CancellationToken cancel = {});
QCoro::Task<QJsonObject> postAscSignedTrips(Session session, QString path, std::optional<QString> controlToken,
                                            bool withAsdId, QString day, CancellationToken cancel = {});
// parameters: the command's own pairs, sent after the flag, the VIN and the request id.
QCoro::Task<QJsonObject> postAscCommand(Session session, QString path, std::optional<QString> controlToken,
                                        bool withAsdId, ParamList parameters, CancellationToken cancel = {});
QCoro::Task<QJsonObject> postAscRegistration(Session session, QString path, std::optional<QString> controlToken,
                                             bool withAsdId, CancellationToken cancel = {});

// 32 characters of a-z, A-Z and 0-9 from the secure random source.
QString randomAlphanumericNonce();

// The vehicle status. Members whose key contains "Seat" and whose value reads "65535"
// are left out; ascAverageFuelKey, when present, is copied to averageFuelKey. A result
// code other than "000000" throws the service's message, else "车况获取失败 code=<code>"
// (carrying the code); an answer without a data object throws "车况响应缺少 body".
QCoro::Task<QJsonObject> fetchVehicleStatusAsc(Session session, CancellationToken cancel = {});

// The trips of one day ("yyyy-MM-dd") in the service's order, each with tripIdKey filled
// from ascTripIdKey when it has none. Empty unless the trip list is a list of objects.
// Refusals as for the status, with "行程获取失败 code=<code>".
QCoro::Task<QList<QJsonObject>> fetchTripsOfDayAsc(Session session, QString day, CancellationToken cancel = {});

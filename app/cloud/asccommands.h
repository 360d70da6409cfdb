#pragma once

#include "cloud/session.h"

#include "async/cancellation.h"
#include "cloudcore/channelforms.h"
#include "cloudcore/requestutils.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <optional>

// Remote commands of an asc car. Each is one postAscCommand with the caller's control
// token (none when absent or empty) and the command's own pairs. The answer's result
// code decides (checkAscSubmitted, cloudcore/answers.h): "A00079" accepted; "A00082"
// throws "有指令正在下发，请稍后再试"; anything else throws the service's message,
// else "车辆拒绝了指令 code=<code>". A refusal carries its code in APIError::code().
//
// Lock, engine, windows and sunroof then watch the car: every 2 s, at most 10 times,
// they read the status until it shows the commanded state and answer that status; a
// failed read counts as a miss; after ten misses they throw that the result is
// unconfirmed (awaitAscStatus, cloudcore/channelforms.h). The car's registration is
// the caller's (AscChannel starts it before them).
//
// Cancellation ends a command at once with the TransportError of kind Cancelled and
// reads nothing more.

// lock: true locks ("0"), false unlocks ("1").
QCoro::Task<QJsonObject> sendLockCommandAsc(Session session, bool lock, std::optional<QString> controlToken,
                                            CancellationToken cancel = {});
QCoro::Task<QJsonObject> sendEngineCommandAsc(Session session, bool start, std::optional<QString> controlToken,
                                              CancellationToken cancel = {});
// code: the window code; expected: the value all four window fields show when done.
QCoro::Task<QJsonObject> sendWindowCommandAsc(Session session, QString code, QString expected,
                                              std::optional<QString> controlToken, CancellationToken cancel = {});
// operation: the sunroof code; reached: where the sunroof shows it done, read as every
// reader reads it (open "6" or "7", tilted "1" or "8", closed "2").
QCoro::Task<QJsonObject> sendSunroofCommandAsc(Session session, QString operation, VehicleStatus::Sunroof reached,
                                               std::optional<QString> controlToken, CancellationToken cancel = {});

// Commands that end once the service accepted them.
QCoro::Task<> sendAirOrderAsc(Session session, ParamList parameters, std::optional<QString> controlToken,
                              CancellationToken cancel = {});
QCoro::Task<> sendFindCarCommandAsc(Session session, std::optional<QString> controlToken,
                                    CancellationToken cancel = {});
QCoro::Task<> sendTrunkCommandAsc(Session session, bool open, std::optional<QString> controlToken,
                                  CancellationToken cancel = {});
// Steering-wheel heating.
QCoro::Task<> sendAuxSwitchCommandAsc(Session session, bool on, std::optional<QString> controlToken,
                                      CancellationToken cancel = {});
// The submit step of sendLockCommandAsc alone: no registration, no polling.
QCoro::Task<> postLockCommandAsc(Session session, bool lock, std::optional<QString> controlToken,
                                 CancellationToken cancel = {});

#pragma once

#include "cloud/session.h"

#include "async/cancellation.h"
#include "caraction/caraction.h"
#include "errors/messageerror.h"

#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <exception>

// Runs one remote action outside the app's window, from what the keychain keeps
// alone: the stored session and the saved control PIN. Every action loads the
// session again, verifies the saved PIN again (the token is dropped afterwards) and
// sends on the session's channel (CarChannel); a skyvane command's result is asked
// for every 2 s, at most ten times. Nothing else is read or written: no store,
// no shared record, no widget snapshot, busy mark or notification. The one lasting
// effect besides the command is the removal of a saved PIN the PIN service refused.
//
// Failures are Failure (the texts below), or the APIError or TransportError of a
// request, each with its one message for the owner (errorMessage). `cancel` ends a
// command at once with the TransportError of kind Cancelled.
namespace CarControlExecutor {

class Failure : public MessageError {
public:
    using MessageError::MessageError;
};

// The session's expiry, sdkExpire, read by its size: above 1e12 milliseconds, between
// 1e9 and 1e11 seconds (bounds excluded), else a local "yyyy-MM-dd HH:mm:ss". Spaces
// and tabs around it are trimmed, line breaks are not; anything unreadable has not
// expired. `now` defaults to the process clock.
bool isSessionExpired(const Session& session);
bool isSessionExpired(const Session& session, const QDateTime& now);

// The session gate: the stored session, not expired. The control-PIN step: a control
// token from the saved PIN; a saved PIN that is not one as typed (isWellFormedPin)
// counts as none and is never sent; a PIN the service refused is removed. Both read
// the keychain on its worker, so that `cancel` ends a read the Secret Service leaves
// unanswered; a keychain that cannot be read fails with a text of its own, not as
// "nothing stored".
QCoro::Task<Session> gatedSession(CancellationToken cancel = {});
QCoro::Task<QString> verifyStoredPin(Session session, CancellationToken cancel = {});

// Runs the action: true once it was sent and done; false when the account's channel
// cannot send it (the asc-only actions on skyvane), where nothing is sent and no PIN
// is read. The A/C's orders take the set temperature the car reports; seat heat is
// the driver's.
QCoro::Task<bool> run(CarActionId action, CancellationToken cancel = {});

// The set cabin temperature for a climate order: the status's text unchanged, a
// number's text, else "20.0" (also when the status cannot be read).
QCoro::Task<QString> currentAirTemperature(Session session, CancellationToken cancel = {});

} // namespace CarControlExecutor

#pragma once

#include "cloud/accountanswers.h"
#include "cloud/session.h"

#include "async/cancellation.h"

#include <QString>

#include <QCoroTask>

#include <optional>

// The text sendSmsCode answers on success; the login page compares with it.
inline constexpr char kSmsSentText[] = "验证码已发送";

// Asks the account service to send an SMS code to phone. Answers kSmsSentText;
// a refusal throws APIError, transport failures pass through as TransportError.
QCoro::Task<QString> sendSmsCode(QString phone, CancellationToken cancel = {});

// A login's outcome: the new session, and whether the keychain now holds it. When it
// does not the owner is signed in for this run only: the keychain refused the session,
// or it could not be read (no Secret Service, a locked keyring, no answer in time) and
// nothing was written over what it holds.
struct LoginResult {
    enum class Kept { stored, notStored, keychainUnreadable };
    Session session;
    Kept kept = Kept::notStored;
};

// Logs in with phone and SMS code: login, SDK token, vehicle list, choice of the car
// (the one marked default, else the first) and of its command channel. On success
// the session is stored and the shared credentials record holds it (one job on the
// keychain's worker, awaited), unless the stored session cannot be read: then nothing
// is written over what the keychain holds; for an asc car the service's login follow-up is sent,
// and its failure is ignored. Nothing is stored when any step before fails.
QCoro::Task<LoginResult> loginWithSmsCode(QString phone, QString code, CancellationToken cancel = {});

// The published update information; nothing when it cannot be had for any reason.
QCoro::Task<std::optional<UpdateInfo>> fetchUpdateInfo(CancellationToken cancel = {});

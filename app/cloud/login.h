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

// A login's outcome: the new session, and what the keychain told of the session it held
// (read first) and of the new one. When the new one is not stored the owner is signed in
// for this run only: the keychain refused it, or the earlier one could not be read (no
// Secret Service, a locked keyring that stayed locked, no answer in time) and nothing
// was written over what the keychain holds.
struct LoginResult {
    Session session;
    Keychain::Outcome earlier = Keychain::Outcome::none;
    Keychain::Outcome stored = Keychain::Outcome::failed;
};

// Logs in with phone and SMS code: login, SDK token, vehicle list, choice of the car
// (the one marked default, else the first) and of its command channel. On success
// the session is stored and the shared credentials record holds it (one job on the
// owner's keychain lane, awaited: a locked keyring asks to be unlocked), unless the
// stored session cannot be read: then nothing
// is written over what the keychain holds; for an asc car the service's login follow-up is sent,
// and its failure is ignored. Nothing is stored when any step before fails.
QCoro::Task<LoginResult> loginWithSmsCode(QString phone, QString code, CancellationToken cancel = {});

// The published update information; nothing when it cannot be had for any reason.
QCoro::Task<std::optional<UpdateInfo>> fetchUpdateInfo(CancellationToken cancel = {});

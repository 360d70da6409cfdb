#pragma once

#include "cloudcore/apierror.h"
#include "cloudcore/controlchannel.h"

#include "async/cancellation.h"
#include "keychain/keychain.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <optional>

// The signed-in account and its car; replaced whole by each login.
struct Session {
    QString phone;
    QString accessToken;
    QString refreshToken;
    QString sdkToken;
    QString sdkExpire;
    QString asdId;
    QString dtspId;
    QString vin;
    QString carName;
    QString plate;
    ControlChannel channel = ControlChannel::skyvane;
    qint64 platform = 1;
    QString iccid;
    QString sn;

    bool operator==(const Session&) const = default;

    // The stored JSON form: exactly the 14 fields by name.
    QByteArray toJson() const;
    // Every one of the 14 members with its JSON type is required; others are ignored.
    static std::optional<Session> fromJson(const QByteArray& json);
};

// Keychain items of the app's private service "com.kavo5512.tovrencar", by account.
// A failed read answers nothing; a save answers whether the item now holds the
// data (false: no Secret Service, a locked keyring, no answer in time).
bool keychainSave(const QByteArray& data, const QString& key, Keychain::Prompt prompt);
std::optional<QByteArray> keychainLoad(const QString& key, Keychain::Prompt prompt);
Keychain::Outcome keychainDelete(const QString& key, Keychain::Prompt prompt);

inline constexpr char kSessionAccount[] = "tovren.session.v1";

// Writes the session to the keychain (the login's last step). False when it was
// not stored: the owner is signed in for this run only.
bool saveSession(const Session& session, Keychain::Prompt prompt);
// The stored session: found, none (absent, undecodable, or without an SDK token), or a
// keychain that could not be read.
Keychain::Read<Session> readStoredSession(Keychain::Prompt prompt);
// Forgets the stored session and the shared credentials record, wherever the keychain
// lets it; the saved PIN stays.
void clearStoredSession(Keychain::Prompt prompt);

// The same two, awaited: they run on the keychain's lane that `prompt` names, after the
// keychain work handed over to it before them (Keychain::runInOrder), keeping the
// caller's thread free. A read whose `cancel` fires ends at once, failed.
QCoro::Task<Keychain::Read<Session>> readStoredSessionAsync(Keychain::Prompt prompt, CancellationToken cancel = {});
QCoro::Task<> clearStoredSessionAsync(Keychain::Prompt prompt);

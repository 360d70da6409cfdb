#pragma once

#include "cloud/session.h"

#include <QString>

#include <QCoroTask>

#include <optional>

inline constexpr char kControlPinAccount[] = "control-pin";

// The control PIN saved in the keychain (service "com.kavo5512.tovrencar.pin").
std::optional<QString> loadControlPin();
// The same, telling a keychain that could not be read from one that holds no PIN.
Keychain::Read<QString> readControlPin();
// Replaces the saved PIN in place; the shared record gets the new PIN only when the
// keychain accepted it. Answers whether the PIN was saved.
bool saveControlPin(const QString& pin);
// Removes the saved PIN and its copy in the shared record. Answers whether no PIN item
// is left (removed, or there was none); the record loses its PIN either way. A PIN the
// keychain could not read is not removed unseen: false, and both stay.
bool deleteControlPin();

// Copies the session members that code outside the app needs into the shared
// credentials record; the PIN and any other member stay. A record that could not be
// read is not written.
void syncSharedCredentials(const Session& session);

// A launch's repair of the shared record: syncSharedCredentials(session), then the
// saved PIN, or its absence, into the record (nothing when the PIN could not be read); as one job, awaited on the
// keychain's worker after the keychain work handed over before it (Keychain::runInOrder), keeping the caller's thread
// free. Once `cancel` fires its keychain calls fail at once.
QCoro::Task<> repairSharedCredentialsAsync(Session session, CancellationToken cancel = {});

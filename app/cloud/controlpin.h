#pragma once

#include "cloud/session.h"

#include <QString>

#include <QCoroTask>

#include <optional>

inline constexpr char kControlPinAccount[] = "control-pin";

// The control PIN saved in the keychain (service "com.kavo5512.tovrencar.pin").
std::optional<QString> loadControlPin(Keychain::Prompt prompt);
// The same, telling a keychain that could not be read from one that holds no PIN.
Keychain::Read<QString> readControlPin(Keychain::Prompt prompt);
// Replaces the saved PIN in place; the shared record gets the new PIN only when the
// keychain accepted it. Answers whether the PIN was saved.
bool saveControlPin(const QString& pin, Keychain::Prompt prompt);
// Removes the saved PIN and its copy in the shared record. Answers whether no PIN item
// is left (removed, or there was none); the record loses its PIN either way, unless it
// could not be read.
bool deleteControlPin(Keychain::Prompt prompt);

// Copies the session members that code outside the app needs into the shared
// credentials record; the PIN and any other member stay. A record that could not be
// read is not written.
void syncSharedCredentials(const Session& session, Keychain::Prompt prompt);

// A launch's repair of the shared record: syncSharedCredentials(session), then the
// saved PIN, or its absence, into the record (nothing when the PIN could not be read);
// as one job on the owner's lane (the window's start is the owner's), awaited, keeping
// the caller's thread free. Once `cancel` fires its keychain calls fail at once.
QCoro::Task<> repairSharedCredentialsAsync(Session session, CancellationToken cancel = {});

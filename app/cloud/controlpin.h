#pragma once

#include "cloud/session.h"

#include <QString>

#include <optional>

inline constexpr char kControlPinAccount[] = "control-pin";

// The control PIN saved in the keychain (service "com.kavo5512.tovrencar.pin").
std::optional<QString> loadControlPin();
// Replaces the saved PIN in place; the shared record gets the new PIN only when the
// keychain accepted it. Answers whether the PIN was saved.
bool saveControlPin(const QString& pin);
// Removes the saved PIN and its copy in the shared record.
void deleteControlPin();

// Copies the session members that code outside the app needs into the shared
// credentials record; the PIN and any other member stay.
void syncSharedCredentials(const Session& session);

#pragma once

#include "keychain/keychain.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The app group shared by the app and the widget executable.
inline constexpr char kAppGroup[] = "group.5b2fa91c07d3e6a4.5";
// Key of the shared credentials record (also its keychain account).
inline constexpr char kSharedCredentialsKey[] = "shared.creds.v1";
// The widget snapshot: suite key and keychain account. Both executables write it.
inline constexpr char kSnapshotKey[] = "snapshot.v1";
inline constexpr char kSnapshotKeychainKey[] = "widget.snapshot.v1";
// The widget's car picture: a PNG file of this name at the top of the app group's
// container, and a JPEG copy in the keychain under this account. The app writes
// them; the widget reads them.
inline constexpr char kWidgetCarImageFile[] = "widget-car.png";
inline constexpr char kWidgetCarImageKeychainKey[] = "widget.carImage.v1";

// Shared keychain service: items of service "com.kavo5512.tovrencar.shared" whose
// account is the key. A failed read answers nothing. Most of them mirror what the app
// group holds and are written while the owner does something else (a snapshot at each
// status, marks, selections, the car picture): such a write is made in the background,
// never asks the owner to unlock the keyring, and while it is locked is left out until a
// later write after it was unlocked.
std::optional<QByteArray> sharedKeychainData(const QString& key, Keychain::Prompt prompt);
std::optional<QString> sharedKeychainString(const QString& key, Keychain::Prompt prompt);
// The same, telling a keychain that could not be read from one without the item.
Keychain::Read<QByteArray> sharedKeychainRead(const QString& key, Keychain::Prompt prompt);
// A mirror's write, in the background (Keychain::saveInBackground); it never asks. The
// future ends once it was made (or a newer one of the item was). `current`, when given,
// answers the mirrored value as the write is sent (see Keychain::CurrentValue).
QFuture<Keychain::Outcome> sharedKeychainSet(const QByteArray& data, const QString& key,
                                             Keychain::CurrentValue current = {});
Keychain::Outcome sharedKeychainDelete(const QString& key, Keychain::Prompt prompt);

// The shared credentials record: the session fields and saved PIN that code running
// outside the app needs. It holds secrets, so it is kept only in the shared keychain;
// a copy in the app-group suite is still read first, and every write removes it.
// Written by what the owner starts (a login, the PIN's saving and clearing, a logout, the
// window's start), which may ask to unlock the keyring.
//
// The record: found, or none (no record anywhere, or none that parses), or failed when
// the keychain copy had to be read and could not be (a locked keyring, no Secret
// Service): a record that may exist but was not seen.
Keychain::Read<QJsonObject> readSharedCredentials(Keychain::Prompt prompt);
// Stores the record, or removes both copies when it is empty.
void writeSharedCredentials(const QJsonObject& record, Keychain::Prompt prompt);
// Sets the PIN member when pin is present and not empty, removes it otherwise. A record
// that could not be read is left as it is: writing over it would lose its members.
void setSharedCredentialsPin(const std::optional<QString>& pin, Keychain::Prompt prompt);

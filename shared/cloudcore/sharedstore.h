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
// account is the key. Failures are ignored; a failed read answers nothing. Most of
// them mirror what the app group holds and are written while the owner does something
// else (a snapshot at each status, marks, selections, the car picture): unless told
// otherwise they never ask the owner to unlock the keyring, and while it is locked they
// are left as they are until a later write after it was unlocked.
std::optional<QByteArray> sharedKeychainData(const QString& key, Keychain::Prompt prompt = Keychain::Prompt::never);
std::optional<QString> sharedKeychainString(const QString& key, Keychain::Prompt prompt = Keychain::Prompt::never);
// The same, telling a keychain that could not be read from one without the item.
Keychain::Read<QByteArray> sharedKeychainRead(const QString& key, Keychain::Prompt prompt = Keychain::Prompt::never);
void sharedKeychainSet(const QByteArray& data, const QString& key, Keychain::Prompt prompt = Keychain::Prompt::never);
void sharedKeychainDelete(const QString& key);

// The shared credentials record: the session fields and saved PIN that code running
// outside the app needs. It holds secrets, so it is kept only in the shared keychain;
// a copy in the app-group suite is still read first, and every write removes it.
// An empty object means "no record". Written by what the owner starts (a login, the
// PIN's saving and clearing), which may ask to unlock the keyring.
QJsonObject readSharedCredentials();
// The same, or nothing when the keychain copy had to be read and could not be (a locked
// keyring, no Secret Service): a record that may exist but was not seen.
std::optional<QJsonObject> readableSharedCredentials();
void writeSharedCredentials(const QJsonObject& record);
// Sets the PIN member when pin is present and not empty, removes it otherwise. A record
// that could not be read is left as it is: writing over it would lose its members.
void setSharedCredentialsPin(const std::optional<QString>& pin);

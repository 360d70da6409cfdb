#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Generic-password items in the Secret Service (the login keyring), one item
// per (service, account) and scope. Values are bytes: zeros and invalid UTF-8
// survive, and empty data is stored and loads back as empty bytes.
// Every call blocks until the Secret Service answers; all are thread-safe.
namespace Keychain {

inline constexpr char kAppService[] = "com.kavo5512.tovrencar";
inline constexpr char kPinService[] = "com.kavo5512.tovrencar.pin";
inline constexpr char kSharedService[] = "com.kavo5512.tovrencar.shared";

enum class Status { Ok, NotFound, Failed };

// Replaces the item's value when it exists, adds it otherwise.
Status save(const QString& service, const QString& account, const QByteArray& data);
// nullopt when there is no such item or the Secret Service cannot be reached.
std::optional<QByteArray> load(const QString& service, const QString& account);
// Ok when an item was deleted, NotFound when there was none.
Status remove(const QString& service, const QString& account);

// The scope attribute every item carries and every query matches ("user"
// unless changed). Process-wide; lets tests share one keyring.
void setScope(const QString& scope);
QString scope();

} // namespace Keychain

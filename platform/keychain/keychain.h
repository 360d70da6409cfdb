#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

// Generic-password items in the Secret Service (the login keyring), one item
// per (service, account) and scope. Values are bytes: zeros and invalid UTF-8
// survive, and empty data is stored and loads back as empty bytes.
//
// Every call is bounded: one that the Secret Service has not answered within
// callTimeout() is given up and fails. The plain calls block the calling thread
// for at most that long; the awaited ones (…Async) run the call on a worker
// thread of their own and keep the caller's event loop free meanwhile. All are
// thread-safe.
namespace Keychain {

inline constexpr char kAppService[] = "com.kavo5512.tovrencar";
inline constexpr char kPinService[] = "com.kavo5512.tovrencar.pin";
inline constexpr char kSharedService[] = "com.kavo5512.tovrencar.shared";

inline constexpr std::chrono::milliseconds defaultCallTimeout{3000};

enum class Status { Ok, NotFound, Failed };

// Replaces the item's value when it exists, adds it otherwise. Failed when the
// value was not stored (no Secret Service, a locked keyring, no answer in time).
Status save(const QString& service, const QString& account, const QByteArray& data);
// nullopt when there is no such item or the Secret Service cannot be reached.
std::optional<QByteArray> load(const QString& service, const QString& account);
// Ok when an item was deleted, NotFound when there was none.
Status remove(const QString& service, const QString& account);

// The same calls, awaited. The scope is the one current when the call is made.
QCoro::Task<Status> saveAsync(QString service, QString account, QByteArray data);
QCoro::Task<std::optional<QByteArray>> loadAsync(QString service, QString account);
QCoro::Task<Status> removeAsync(QString service, QString account);

// How long one call may wait for the Secret Service (defaultCallTimeout unless
// changed). Process-wide; lets tests wait less.
void setCallTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds callTimeout();

// The scope attribute every item carries and every query matches ("user"
// unless changed). Process-wide; lets tests share one keyring.
void setScope(const QString& scope);
QString scope();

} // namespace Keychain

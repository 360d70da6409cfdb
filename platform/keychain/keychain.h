#pragma once

#include "async/cancellation.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Generic-password items in the Secret Service (the login keyring), one item
// per (service, account) and scope. Values are bytes: zeros and invalid UTF-8
// survive, and empty data is stored and loads back as empty bytes.
//
// Every call is bounded: one that the Secret Service has not answered within
// callTimeout() is given up and fails, whatever the service or libsecret does
// meanwhile; what it would have answered later is dropped, and the next call talks
// to the service on a connection of its own. The plain calls block the calling
// thread for at most that long; the awaited ones (…Async, runInOrder) run on the
// keychain's worker thread and keep the caller's event loop free meanwhile. The
// worker takes them one at a time, in the order they were made. All are
// thread-safe. A Secret Service that restarted under the running program is found
// again: a call that failed otherwise than by its bound or a cancellation connects
// anew and is made once more, within the same bound.
//
// When the program ends (its application object goes, or finish() is called), the
// work still queued gets a second to finish; then every call waiting for the
// service is given up and every later one fails at once, so that the program ends.
namespace Keychain {

inline constexpr char kAppService[] = "com.kavo5512.tovrencar";
inline constexpr char kPinService[] = "com.kavo5512.tovrencar.pin";
inline constexpr char kSharedService[] = "com.kavo5512.tovrencar.shared";

inline constexpr std::chrono::milliseconds defaultCallTimeout{3000};

// What the owner is told when the keychain could not be read at all (no Secret Service,
// a locked keyring, no answer in time), as distinct from one that holds nothing.
inline constexpr char kUnreadableText[] = "无法读取系统钥匙串，请确认钥匙串服务已启动并已解锁";

enum class Status { Ok, NotFound, Failed };

// Whether a call may ask the owner to unlock a locked keyring (the Secret Service's
// prompt). Work the owner did not start never asks: while the keyring is locked its
// writes are left out and its reads fail, as with a keyring that cannot be reached.
// Such a write also leaves an item that cannot be read as it is, and makes no write
// where the item holds the value already.
enum class Prompt { allowed, never };

// What a read found: the value, or none, or a keychain that could not be read at
// all (failed: no Secret Service, a locked keyring, no answer in time), which is not
// the same as nothing stored.
template <typename T>
struct Read {
    std::optional<T> value;
    bool failed = false;
};

// Replaces the item's value when it exists, adds it otherwise. Failed when the
// value was not stored (no Secret Service, a locked keyring, no answer in time).
Status save(const QString& service, const QString& account, const QByteArray& data, Prompt prompt = Prompt::allowed);
// nullopt when there is no such item or the Secret Service cannot be reached.
std::optional<QByteArray> load(const QString& service, const QString& account, Prompt prompt = Prompt::allowed);
// The same, telling the two apart.
Read<QByteArray> read(const QString& service, const QString& account, Prompt prompt = Prompt::allowed);
// Ok when an item was deleted, NotFound when there was none. Never asks: an item that
// a locked keyring keeps is left, and the removal fails.
Status remove(const QString& service, const QString& account);

// The same calls, awaited. The scope is the one current when the call is made.
QCoro::Task<Status> saveAsync(QString service, QString account, QByteArray data);
QCoro::Task<std::optional<QByteArray>> loadAsync(QString service, QString account);
QCoro::Task<Status> removeAsync(QString service, QString account);

namespace detail {
    QFuture<void> startJob(std::function<void()> job, CancellationToken cancel);
} // namespace detail

// Hands `job`, plain keychain calls and whatever else it needs, to the worker; the
// future (to co_await) ends with what the job returned. Jobs and awaited calls run
// one after another in the order they were handed over, so a read-modify-write made
// of several calls is never interleaved with another, and a job sees what earlier
// ones stored. The job's calls use the scope current when runInOrder was called.
//
// Once `cancel` fires, every call the job makes fails at once, one that is waiting
// for the Secret Service included, so the job ends promptly; a job whose token fired
// before its turn does not run at all and ends with a default value.
//
// (A future rather than a task: clang 14 cannot build a coroutine template such as
// a task-returning one here for every kind of job under the address sanitizer.)
template <typename Job>
QFuture<std::invoke_result_t<Job&>> runInOrder(Job job, CancellationToken cancel = {})
{
    using Result = std::invoke_result_t<Job&>;
    if constexpr (std::is_void_v<Result>) {
        return detail::startJob(std::move(job), std::move(cancel));
    } else {
        auto result = std::make_shared<Result>();
        return detail::startJob([job = std::move(job), result]() mutable { *result = job(); }, std::move(cancel))
            .then(QtFuture::Launch::Sync, [result] { return std::move(*result); });
    }
}

// Ends the keychain's work as the program ends: what is queued on the worker gets
// `grace` to finish, then every call still waiting for the Secret Service is given
// up and every later one fails at once; returns once the worker is idle. Made by
// itself when the application object goes; callable earlier, and more than once.
void finish(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

// How long one call may wait for the Secret Service (defaultCallTimeout unless
// changed). Process-wide; lets tests wait less.
void setCallTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds callTimeout();

// The scope attribute every item carries and every query matches ("user"
// unless changed). Process-wide; lets tests share one keyring. Inside a job,
// scope() answers the job's scope.
void setScope(const QString& scope);
QString scope();

} // namespace Keychain

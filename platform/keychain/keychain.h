#pragma once

#include "async/cancellation.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Generic-password items in the Secret Service (the login keyring), one item per
// (service, account) and scope. Values are bytes: zeros and invalid UTF-8 survive, and
// empty data is stored and loads back as empty bytes.
//
// Every call is bounded: one that the Secret Service has not answered within
// callTimeout() fails, whatever the service does meanwhile, and one whose service goes
// away (its name loses its owner) fails at once. The one wait that is not bounded so is
// the owner's answer to the service's unlock prompt, which a call that may ask waits for
// while the prompt is up, up to promptTimeout(); its own steps then get the usual bound.
// Nothing here ever withdraws a prompt: a call that stops waiting leaves the prompt to
// the service and the owner, and a later call finds the keyring as they left it.
//
// All calls are thread-safe. The plain ones block the calling thread, so they belong on
// a worker: runInOrder hands a job of them to one of the keychain's two lanes.
//
// When the program ends (its application object goes, or finish() is called), the
// calls still under way get a second; then every one of them fails, and every later one
// fails at once, so that the program ends.
namespace Keychain {

inline constexpr char kAppService[] = "com.kavo5512.tovrencar";
inline constexpr char kPinService[] = "com.kavo5512.tovrencar.pin";
inline constexpr char kSharedService[] = "com.kavo5512.tovrencar.shared";

inline constexpr std::chrono::milliseconds defaultCallTimeout{3000};
// The owner's time to answer the unlock prompt: a person's, not a service's.
inline constexpr std::chrono::milliseconds defaultPromptTimeout{std::chrono::minutes(2)};

// What the owner is told when the keychain could not be read at all (no Secret Service,
// a locked keyring, no answer in time), as distinct from one that holds nothing.
inline constexpr char kUnreadableText[] = "无法读取系统钥匙串，请确认钥匙串服务已启动并已解锁";

// Whether a call may ask the owner to unlock a locked keyring (the Secret Service's
// prompt). Only what the owner started may ask: a command, a login, saving and clearing
// the PIN, a logout, the window's start. Work the owner did not start never asks and
// never waits for a prompt: while the keyring is locked its reads fail and its writes
// are left out, as with a keyring that cannot be reached.
enum class Prompt { allowed, never };

// What a call found of its item, the one answer every call gives:
//   found   the item is there: a read brings its value, a save stored it, a removal
//           removed it;
//   none    there is no such item (a removal found nothing to remove);
//   failed  the keychain could not tell, or refused: no Secret Service, a keyring that
//           stayed locked, no answer in time.
enum class Outcome { found, none, failed };

// A read's answer: the outcome, and the value when it is found.
template <typename T>
struct Read {
    Outcome outcome = Outcome::none;
    std::optional<T> value;

    static Read found(T v) { return {Outcome::found, std::move(v)}; }
    static Read none() { return {Outcome::none, std::nullopt}; }
    static Read failed() { return {Outcome::failed, std::nullopt}; }

    bool isFound() const { return outcome == Outcome::found; }
    bool isNone() const { return outcome == Outcome::none; }
    bool isFailed() const { return outcome == Outcome::failed; }

    // The value read as something else: `f` answers an optional, and nothing reads as
    // none (a value that does not decode is no value). None and failed stay as they are.
    template <typename F>
    auto then(F f) const -> Read<typename std::invoke_result_t<F, const T&>::value_type>
    {
        using U = typename std::invoke_result_t<F, const T&>::value_type;
        if (!isFound())
            return {outcome, std::nullopt};
        std::optional<U> made = f(*value);
        return made ? Read<U>::found(std::move(*made)) : Read<U>::none();
    }
};

// The item's value, or none, or failed.
Read<QByteArray> read(const QString& service, const QString& account, Prompt prompt);
// Replaces the item's value when it exists, adds it otherwise: found when stored.
// A write that never asks also makes no call when the program knows the item holds the
// value already (it wrote or read it last).
Outcome save(const QString& service, const QString& account, const QByteArray& data, Prompt prompt);
// Removes the item: found when it was removed, none when there was none; failed leaves it.
Outcome remove(const QString& service, const QString& account, Prompt prompt);

// A write that never asks and that nobody waits for: handed over at once, made in the
// background. Writes of one item coalesce: while one is under way at most one waits,
// with the newest value, and the future of one that a newer one replaced ends with the
// newer one's outcome. Scope as current now.
QFuture<Outcome> saveInBackground(const QString& service, const QString& account, const QByteArray& data);
// The same for a copy of what another store holds, which other programs change too:
// `current` is asked for the value as the write is sent (on the keychain's own thread),
// so that the copy is what its source holds then, whatever order this program's and
// the others' writes were handed over in; `data` stands in when it answers nothing.
using CurrentValue = std::function<std::optional<QByteArray>()>;
QFuture<Outcome> saveInBackground(const QString& service, const QString& account, const QByteArray& data,
                                  CurrentValue current);

namespace detail {
    QFuture<void> startJob(Prompt prompt, std::function<void()> job, CancellationToken cancel);
} // namespace detail

// Hands `job`, plain keychain calls and whatever else it needs, to one of the keychain's
// two lanes, chosen by `prompt`: the owner's acts (allowed), which may wait for the owner
// to unlock the keyring, and the work the owner did not start (never), which goes on
// meanwhile. The future (to co_await) ends with what the job returned. Each lane runs its
// jobs one after another in the order they were handed over, so a read-modify-write made
// of several calls is never interleaved with another of its lane, and a job sees what
// earlier ones of its lane stored. The job's calls use the scope current when runInOrder
// was called.
//
// Once `cancel` fires, every call the job makes fails at once, one that is waiting
// included, so the job ends promptly; a job whose token fired before its turn does not
// run at all and ends with a default value.
template <typename Job>
QFuture<std::invoke_result_t<Job&>> runInOrder(Prompt prompt, Job job, CancellationToken cancel = {})
{
    using Result = std::invoke_result_t<Job&>;
    if constexpr (std::is_void_v<Result>) {
        return detail::startJob(prompt, std::move(job), std::move(cancel));
    } else {
        auto result = std::make_shared<Result>();
        return detail::startJob(
                   prompt, [job = std::move(job), result]() mutable { *result = job(); }, std::move(cancel))
            .then(QtFuture::Launch::Sync, [result] { return std::move(*result); });
    }
}

// Waits until the work handed over so far has ended: the jobs of both lanes and the
// writes in the background (each call within its bound, or the owner's time).
void settle();

// Ends the keychain's work as the program ends: a call waiting for the owner's answer to
// a prompt stops waiting at once (the prompt stays with the service), the others get
// `grace` to finish, then every call still under way fails and every later one fails at
// once; returns once both lanes and the background writes are idle. Made by itself when
// the application object goes; callable earlier, and more than once.
void finish(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

// How long one step may wait for the Secret Service (defaultCallTimeout unless
// changed). Process-wide; lets tests wait less.
void setCallTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds callTimeout();
// How long the owner's answer to a prompt is waited for: defaultPromptTimeout, or the
// milliseconds in $TOVREN_KEYCHAIN_PROMPT_LIMIT_MS, unless changed. Process-wide.
void setPromptTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds promptTimeout();
// The window the service's prompt is shown for (the X11 window's number in decimal; ""
// without a window, as for a command run from a terminal).
void setPromptWindow(const QString& windowId);

// The scope attribute every item carries and every query matches ("user" unless
// changed). Process-wide; lets tests share one keyring. Inside a job, scope() answers the
// job's scope.
void setScope(const QString& scope);
QString scope();

} // namespace Keychain

#pragma once

// The keychain's client of the Secret Service: one thread of its own, which runs a GLib
// main context for the program's life and makes every call to the service there, on one
// connection and one session. Callers on other threads hand it calls and wait for their
// answers; nothing of GLib's is shared with their threads.

#include "keychain/keychain.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace Keychain::detail {

// An item: what it is stored under.
struct ItemKey {
    QString scope;
    QString service;
    QString account;

    bool operator<(const ItemKey& other) const
    {
        return std::tie(scope, service, account) < std::tie(other.scope, other.service, other.account);
    }
    bool operator==(const ItemKey&) const = default;
};

enum class Kind { read, save, remove };

// One call, as its caller and the client's thread share it: what it asks, and its
// answer once it has one. The first answer counts, whoever gives it: the service, the
// end of its time, its caller's cancellation, the end of the program.
class Call {
public:
    Call(Kind kind, ItemKey item, QByteArray data, Prompt prompt, CurrentValue current = {});

    const Kind kind;
    const ItemKey item;
    const QByteArray data;
    const Prompt prompt;
    // A save's value as it is sent: `current`'s answer, else `data`. Client's thread.
    QByteArray value() const;

    // Ends the call with this answer; false when it had ended already. Any thread.
    bool end(Outcome outcome, std::optional<QByteArray> value = std::nullopt);
    bool ended() const;
    // Blocks until the call has ended; its answer.
    Read<QByteArray> wait();
    // Runs `then` once, on the thread that ends the call (at once when it has ended).
    void whenEnded(std::function<void(Outcome)> then);

private:
    const CurrentValue m_current;
    mutable std::mutex m_mutex;
    std::condition_variable m_endedCondition;
    bool m_ended = false;
    Read<QByteArray> m_answer;
    std::vector<std::function<void(Outcome)>> m_then;
};

class ServiceClient;

// The window the service's prompts are shown for (Keychain::setPromptWindow).
QString promptWindow();

// The client: any thread may use these.
class SecretServiceClient {
public:
    static SecretServiceClient& instance();

    // Makes the call; it ends by itself (see Call).
    void start(const std::shared_ptr<Call>& call);
    // The call ended elsewhere (its caller's cancellation): what it still waits for is
    // dropped.
    void drop(const std::shared_ptr<Call>& call);
    // A write nobody waits for; writes of one item coalesce (Keychain::saveInBackground).
    QFuture<Outcome> saveInBackground(ItemKey item, QByteArray data, CurrentValue current);
    // From now on nothing waits for the owner's answer to a prompt, and no call lasts past
    // `by`; once it has passed every call fails at once.
    void closeBy(std::chrono::steady_clock::time_point by);
    // Waits until no call is under way, or `until`; whether none is.
    bool waitIdle(std::chrono::steady_clock::time_point until);

private:
    SecretServiceClient();
    ServiceClient* m_client; // lives on its thread for the program's life
};

} // namespace Keychain::detail

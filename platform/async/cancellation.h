#pragma once

#include <functional>
#include <memory>

// A handle on a shared cancellation state: copies observe and cancel the same
// state. A default-constructed token is a fresh state that nobody has cancelled.
// All members are thread-safe.
class CancellationToken {
public:
    CancellationToken();

    // Marks the state cancelled and runs the registered callbacks once, in the
    // order they were registered, on the calling thread. Later calls do nothing.
    void cancel();
    bool isCancelled() const;

    // Registers fn to run on cancel(); when already cancelled, fn runs at once on
    // the calling thread. Returns an id for removeCallback().
    int onCancel(std::function<void()> fn);
    // Forgets a callback that has not run yet; unknown ids are ignored. A callback
    // already being run by a concurrent cancel() on another thread may still finish.
    void removeCallback(int id);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Brings a cancellation to the thread that creates this object: while it exists,
// cancelling the token (from any thread) queues fn to that thread's event loop.
// Destroying it, on the same thread, unregisters fn and drops a queued call that
// has not run yet, so fn may safely refer to objects that die with it.
class CancellationSubscription {
public:
    CancellationSubscription(CancellationToken token, std::function<void()> fn);
    ~CancellationSubscription();

    CancellationSubscription(const CancellationSubscription&) = delete;
    CancellationSubscription& operator=(const CancellationSubscription&) = delete;

private:
    struct Shared;
    CancellationToken m_token;
    std::shared_ptr<Shared> m_shared;
    int m_id = 0;
};

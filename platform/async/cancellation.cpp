/*
 * Runs registered callbacks on a cancellation and can carry it over to another thread's event
 * loop. Copies of a token share one state guarded by a mutex, and callbacks run only after that
 * mutex is released. A subscription registers a callback that merely posts to a context object on
 * the creating thread, where the caller's function then runs.
 */
#include "async/cancellation.h"

#include <QObject>

#include <map>
#include <mutex>
#include <utility>

struct CancellationToken::State {
    std::mutex mutex;
    bool cancelled = false;
    int nextId = 1;
    std::map<int, std::function<void()>> callbacks;
};

CancellationToken::CancellationToken() : m_state(std::make_shared<State>()) { }

void CancellationToken::cancel()
{
    std::map<int, std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        // Taken under the same lock that sets the flag, so a callback is either in this batch or
        // finds the flag set in onCancel() and runs there; none falls between.
        callbacks.swap(m_state->callbacks);
    }
    // Outside the lock: a callback may use this token again.
    for (auto& [id, fn] : callbacks)
        fn();
}

bool CancellationToken::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

int CancellationToken::onCancel(std::function<void()> fn)
{
    int id = 0;
    {
        std::lock_guard lock(m_state->mutex);
        id = m_state->nextId++;
        if (!m_state->cancelled) {
            m_state->callbacks.emplace(id, std::move(fn));
            return id;
        }
    }
    // Already cancelled, so fn was never stored; the id returned matches no entry and removing it
    // does nothing.
    fn();
    return id;
}

void CancellationToken::removeCallback(int id)
{
    std::lock_guard lock(m_state->mutex);
    m_state->callbacks.erase(id);
}

struct CancellationSubscription::Shared {
    std::mutex mutex;
    QObject* context = nullptr; // guarded by mutex; lives on the owner thread
    bool active = true; // owner thread only
    std::function<void()> fn; // owner thread only
};

CancellationSubscription::CancellationSubscription(CancellationToken token, std::function<void()> fn)
    : m_token(std::move(token)), m_shared(std::make_shared<Shared>())
{
    // Context and function are set before registering, since onCancel() runs the callback at once
    // on a cancelled token.
    m_shared->context = new QObject;
    m_shared->fn = std::move(fn);
    // Captures the shared state, not this: a cancel() on another thread may still run the callback
    // after the subscription is destroyed.
    m_id = m_token.onCancel([shared = m_shared] {
        // Held while posting, so the destructor cannot take the context away between the check and
        // the call.
        std::lock_guard lock(shared->mutex);
        if (!shared->context)
            return;
        QMetaObject::invokeMethod(
            shared->context,
            [shared] {
                if (shared->active)
                    shared->fn();
            },
            Qt::QueuedConnection);
    });
}

CancellationSubscription::~CancellationSubscription()
{
    m_token.removeCallback(m_id);
    m_shared->active = false;
    QObject* context = nullptr;
    {
        std::lock_guard lock(m_shared->mutex);
        context = std::exchange(m_shared->context, nullptr);
    }
    // Later, not now: this may run inside the queued call on that very object.
    context->deleteLater();
}

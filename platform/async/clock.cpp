/*
 * Supplies time and waits in three forms: real Qt timers, waits that only record their length and
 * jump ahead, and waits that stand still until advance() reaches them. Each sleep() is a coroutine
 * giving true when its time has passed and false when cancelled. In the stepped form, sleep()
 * parks a waiter in an ordered map; advance(), a cancellation or the destructor takes it out and
 * ends it, which resumes the coroutine on the spot.
 */
#include "async/clock.h"

#include <QTimer>

#include <QCoroTimer>

#include <algorithm>
#include <atomic>
#include <coroutine>

namespace {

using std::chrono::milliseconds;

class RealClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    QCoro::Task<bool> sleep(milliseconds ms, CancellationToken token = {}) override
    {
        if (token.isCancelled())
            co_return false;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        bool cancelled = false;
        // A cancellation makes the timer fire on the next turn of the event loop.
        const CancellationSubscription subscription(token, [&] {
            // The timer fires in both cases, so this flag decides the result. It is set on the
            // sleeping thread and needs no lock.
            cancelled = true;
            timer.start(0);
        });
        // Runs before the event loop can deliver a queued cancellation, so it cannot override the
        // restart with 0. A negative wait counts as zero.
        timer.start(std::max(ms, milliseconds(0)));
        co_await timer;
        co_return !cancelled;
    }
};

RealClock& realClock()
{
    static RealClock clock;
    return clock;
}

// Null stands for the real clock.
std::atomic<Clock*> currentClock{nullptr};

} // namespace

Clock::~Clock() = default;

Clock& Clock::current()
{
    Clock* c = currentClock.load();
    return c ? *c : realClock();
}

void Clock::setCurrent(Clock* c)
{
    currentClock.store(c);
}

VirtualClock::VirtualClock(QDateTime start) : m_now(start.toUTC()) { }

QDateTime VirtualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

QCoro::Task<bool> VirtualClock::sleep(milliseconds ms, CancellationToken token)
{
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.append(ms);
    }
    if (token.isCancelled())
        co_return false;
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    // The token may have been cancelled during that turn; time must then stay where it is.
    if (token.isCancelled())
        co_return false;
    // advance() locks m_mutex itself, and a std::mutex is not recursive, so no lock may be held
    // here.
    advance(std::max(ms, milliseconds(0)));
    co_return true;
}

void VirtualClock::setNow(QDateTime instant)
{
    std::lock_guard lock(m_mutex);
    m_now = instant.toUTC();
}

void VirtualClock::advance(milliseconds ms)
{
    std::lock_guard lock(m_mutex);
    m_now = m_now.addMSecs(ms.count());
}

QList<milliseconds> VirtualClock::sleeps() const
{
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

// One sleep of a SteppedClock: the suspended coroutine and how its wait ended.
struct SteppedClock::Waiter {
    std::coroutine_handle<> handle;
    bool ended = false;
    bool reached = false;

    void end(bool reachedEnd)
    {
        if (ended)
            return;
        // The result is stored before resuming, because the coroutine reads it inside resume().
        ended = true;
        reached = reachedEnd;
        // The handle is cleared first: the coroutine may run to its end and free its frame before
        // resume() returns.
        if (handle)
            std::exchange(handle, nullptr).resume();
    }
};

namespace {

struct WaitFor {
    std::shared_ptr<SteppedClock::Waiter> waiter;
    // A waiter that ended before the await began must not suspend, as nobody would resume it.
    bool await_ready() const noexcept { return waiter->ended; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->handle = handle; }
    bool await_resume() const noexcept { return waiter->reached; }
};

} // namespace

SteppedClock::SteppedClock(QDateTime start) : m_now(start.toUTC()) { }

SteppedClock::~SteppedClock()
{
    // Waits that never ended end now, as cancelled, so that nothing stays suspended.
    while (!m_waiters.empty()) {
        const std::shared_ptr<Waiter> waiter = m_waiters.begin()->second;
        m_waiters.erase(m_waiters.begin());
        waiter->end(false);
    }
}

QDateTime SteppedClock::now() const
{
    return m_now;
}

int SteppedClock::pending() const
{
    return int(m_waiters.size());
}

QCoro::Task<bool> SteppedClock::sleep(milliseconds ms, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    const auto waiter = std::make_shared<Waiter>();
    // The counter keeps keys unique and ties in order: two sleeps of 100 ms asked for at 1000 get
    // (1100, 0) and (1100, 1).
    const auto key = std::make_pair(m_now.toMSecsSinceEpoch() + std::max<qint64>(ms.count(), 0), m_next++);
    m_waiters.emplace(key, waiter);
    const int callback = token.onCancel([this, key, waiter] {
        m_waiters.erase(key);
        waiter->end(false);
    });
    const bool reached = co_await WaitFor{waiter};
    // The callback refers to this clock, so it must be gone before a later cancel() could run it.
    token.removeCallback(callback);
    co_return reached;
}

void SteppedClock::advance(milliseconds ms)
{
    const qint64 target = m_now.toMSecsSinceEpoch() + ms.count();
    // Looks at the first entry afresh each round, since a resumed coroutine may sleep again.
    // Advancing 300 from 0, a sleep ending at 100 may start one of 150, which ends at 250 in the
    // same call.
    while (!m_waiters.empty() && m_waiters.begin()->first.first <= target) {
        const auto it = m_waiters.begin();
        const std::shared_ptr<Waiter> waiter = it->second;
        m_now = QDateTime::fromMSecsSinceEpoch(it->first.first, Qt::UTC);
        // Removed before resuming, which may change the map and would leave the entry to be found
        // again.
        m_waiters.erase(it);
        waiter->end(true);
    }
    m_now = QDateTime::fromMSecsSinceEpoch(target, Qt::UTC);
}

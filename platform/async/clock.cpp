#include "async/clock.h"

#include <QTimer>

#include <QCoroTimer>

#include <algorithm>
#include <atomic>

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
            cancelled = true;
            timer.start(0);
        });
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
    if (token.isCancelled())
        co_return false;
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

/*
 * Hands out frames to subscribers through a record that the clock owns and each subscription
 * refers to weakly, so either side may go first. onFrame() registers a callback and deliverFrame()
 * calls it until its subscription is reset or destroyed. The first arrival and the last departure
 * switch ticking in the concrete clock.
 */
#include "scene3d/animation/frameclock.h"

#include <QCoreApplication>
#include <QPointer>

#include <vector>

struct FrameClock::Subscription::Shared {
    FrameClock* clock = nullptr; // cleared when the clock goes
    std::map<int, FrameCallback> callbacks;
    int nextId = 1;

    void remove(int id)
    {
        // An id already removed erases nothing, so a second removal does not stop the clock again.
        if (callbacks.erase(id) && callbacks.empty() && clock)
            clock->setTicking(false);
    }
};

FrameClock::Subscription::Subscription(Subscription&& other) noexcept
    : m_shared(std::move(other.m_shared)), m_id(other.m_id)
{
    other.m_id = 0;
}

FrameClock::Subscription& FrameClock::Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        // Drops the callback held so far; otherwise it would stay registered with nothing left to
        // remove it.
        reset();
        m_shared = std::move(other.m_shared);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

FrameClock::Subscription::~Subscription()
{
    reset();
}

bool FrameClock::Subscription::isActive() const
{
    const auto shared = m_shared.lock();
    // Ids start at 1, so the 0 of an empty or moved-from subscription matches nothing.
    return shared && shared->callbacks.count(m_id);
}

void FrameClock::Subscription::reset()
{
    if (const auto shared = m_shared.lock())
        shared->remove(m_id);
    m_shared.reset();
    m_id = 0;
}

FrameClock::FrameClock() : m_shared(std::make_shared<Subscription::Shared>())
{
    m_shared->clock = this;
}

FrameClock::~FrameClock()
{
    // Cleared first, so that remove() cannot reach setTicking(), whose override is already gone at
    // this point.
    m_shared->clock = nullptr;
    m_shared->callbacks.clear();
}

FrameClock::Subscription FrameClock::onFrame(FrameCallback callback)
{
    const int id = m_shared->nextId++;
    const bool first = m_shared->callbacks.empty();
    m_shared->callbacks.emplace(id, std::move(callback));
    if (first)
        setTicking(true);
    return Subscription(m_shared, id);
}

int FrameClock::subscriberCount() const
{
    return int(m_shared->callbacks.size());
}

void FrameClock::deliverFrame()
{
    // Keeps the record alive if a callback destroys the clock; the map is then empty and the
    // remaining ids are skipped.
    const std::shared_ptr<Subscription::Shared> shared = m_shared;
    std::vector<int> ids;
    ids.reserve(shared->callbacks.size());
    for (const auto& [id, callback] : shared->callbacks)
        ids.push_back(id);
    // Read once, so all subscribers of a frame get the same time.
    const double time = now();
    for (int id : ids) {
        const auto it = shared->callbacks.find(id);
        if (it == shared->callbacks.end())
            continue;
        // A copy: the callback may unsubscribe itself while it runs.
        const FrameCallback callback = it->second;
        callback(time);
    }
}

FrameClock& FrameClock::shared()
{
    // The application owns the clock and deletes it; the pointer then turns null and a later call
    // makes a new one.
    static QPointer<TimerFrameClock> clock;
    if (!clock)
        clock = new TimerFrameClock(8, QCoreApplication::instance());
    return *clock;
}

TimerFrameClock::TimerFrameClock(int intervalMs, QObject* parent) : QObject(parent)
{
    m_elapsed.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { deliverFrame(); });
}

double TimerFrameClock::now() const
{
    return double(m_elapsed.nsecsElapsed()) / 1e9;
}

void TimerFrameClock::setTicking(bool ticking)
{
    if (ticking)
        m_timer.start();
    else
        m_timer.stop();
}

void VirtualFrameClock::advance(double seconds, double frameInterval)
{
    const double end = m_now + seconds;
    const double step = frameInterval > 0 ? frameInterval : seconds;
    // The tolerance keeps rounding from adding a tiny extra frame. advance(0.025, 0.01) gives
    // frames at 0.01, 0.02 and 0.025; 0 seconds gives none.
    while (m_now < end - 1e-12) {
        m_now = std::min(end, m_now + step);
        deliverFrame();
    }
}

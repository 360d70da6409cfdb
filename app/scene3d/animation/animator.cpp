/*
 * Keeps timed changes in one list and drives them from a single clock subscription. animate() and
 * repeat() first clear their key, then add() stamps the entry with an id and a start on the
 * animator's own time. onFrame() moves that time on and calls the entries' callbacks. Changes to
 * the list or the pause state end in listen(), which starts or drops the subscription, so m_time
 * and m_lastNow must stay a matching pair.
 */
#include "scene3d/animation/animator.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A CSS-style timing curve through (0, 0), (x1, y1), (x2, y2), (1, 1): the y for
// a given x, found by bisection on the monotonic x(s).
double bezier(double x1, double y1, double x2, double y2, double x)
{
    // One coordinate of the curve at s. The end points are 0 and 1, so the first term vanishes and
    // the last has weight 1.
    const auto at = [](double p1, double p2, double s) {
        const double r = 1 - s;
        return 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s;
    };
    double low = 0, high = 1, s = x;
    for (int i = 0; i < 48; ++i) {
        s = (low + high) / 2;
        if (at(x1, x2, s) < x)
            low = s;
        else
            high = s;
    }
    return at(y1, y2, (low + high) / 2);
}

} // namespace

double eased(Easing easing, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // The ends are returned exactly, where the bisection would only come near them.
    if (t == 0.0 || t == 1.0)
        return t;
    switch (easing) {
    case Easing::Linear:
        return t;
    case Easing::EaseIn:
        return bezier(0.42, 0, 1, 1, t);
    case Easing::EaseOut:
        return bezier(0, 0, 0.58, 1, t);
    case Easing::EaseInOut:
        return bezier(0.42, 0, 0.58, 1, t);
    }
    return t;
}

Animator::Animator(FrameClock& clock) : m_clock(clock) { }

Animator::~Animator()
{
    // Members go in reverse order, so without this the entries would be destroyed while the clock
    // still held a callback to this object.
    m_subscription.reset();
}

double Animator::time() const
{
    // m_time is complete while nothing listens; otherwise the part since the last frame is added,
    // so a change begun between two frames starts at its true moment.
    if (m_paused || !m_subscription.isActive())
        return m_time;
    return m_time + (m_clock.now() - m_lastNow);
}

void Animator::animate(const AnimationKey& key, double seconds, Easing easing, Step step, Done done)
{
    stop(key);
    // Written as a negation so that NaN also counts as no duration.
    if (!(seconds > 0)) {
        if (step)
            step(1.0);
        if (done)
            done();
        return;
    }
    Entry entry;
    entry.key = key;
    entry.duration = seconds;
    entry.easing = easing;
    entry.step = std::move(step);
    entry.done = std::move(done);
    add(std::move(entry));
}

void Animator::repeat(const AnimationKey& key, Tick tick)
{
    stop(key);
    Entry entry;
    entry.key = key;
    entry.duration = -1;
    entry.tick = std::move(tick);
    add(std::move(entry));
}

void Animator::add(Entry entry)
{
    // The id outlives changes to the list: onFrame() finds an entry again by it after other
    // callbacks have run.
    entry.id = m_nextId++;
    entry.start = time();
    m_entries.push_back(std::move(entry));
    listen();
}

bool Animator::isRunning(const AnimationKey& key) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == key; });
}

void Animator::stop(const AnimationKey& key)
{
    m_entries.remove_if([&](const Entry& e) { return e.key == key; });
    listen();
}

void Animator::stopAll()
{
    m_entries.clear();
    listen();
}

int Animator::runningCount() const
{
    return int(m_entries.size());
}

void Animator::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    // Must come before m_paused changes, because time() leaves out the part since the last frame
    // once paused.
    m_time = time();
    m_paused = paused;
    listen();
}

// Listens to the clock exactly while something runs unpaused.
void Animator::listen()
{
    const bool wanted = !m_paused && !m_entries.empty();
    if (wanted == m_subscription.isActive())
        return;
    if (wanted) {
        // Starts counting from here, so the idle or paused gap does not enter the next dt.
        m_lastNow = m_clock.now();
        m_subscription = m_clock.onFrame([this](double now) { onFrame(now); });
    } else {
        // Saved before the reset, as time() adds the running part only while subscribed.
        m_time = time();
        m_subscription.reset();
    }
}

void Animator::onFrame(double now)
{
    const double dt = std::max(0.0, now - m_lastNow);
    m_time += dt;
    m_lastNow = now;

    // Entries added by a callback are not in this list and wait for the next frame.
    std::vector<quint64> ids;
    for (const Entry& entry : m_entries)
        ids.push_back(entry.id);
    for (quint64 id : ids) {
        // Steps and completions may start and stop entries, this one included.
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
        if (it == m_entries.end())
            continue;
        if (it->duration < 0) {
            // A copy, since a tick that stops its own key destroys the stored function while it
            // runs.
            const Tick tick = it->tick;
            if (tick)
                tick(dt);
            continue;
        }
        // Sums of frame times fall short of the total by rounding: a change within
        // a nanosecond of its end has ended.
        const double elapsed = m_time - it->start + 1e-9;
        const double progress = std::clamp(elapsed / it->duration, 0.0, 1.0);
        const Step step = it->step;
        const Easing easing = it->easing;
        if (progress < 1.0) {
            if (step)
                step(eased(easing, progress));
            continue;
        }
        // Taken out and erased before the last calls, so both see the change as no longer running
        // and may start a new one under the same key. Stopping the key in the last step no longer
        // prevents the completion.
        const Done done = std::move(it->done);
        m_entries.erase(it);
        if (step)
            step(1.0);
        if (done)
            done();
    }
    listen();
}

/*
 * Turns all running spinners from one shared timer. Starting a clock registers it with the ticker,
 * and each tick computes a single angle from Clock::current() and hands it to every registered
 * clock. The ticker holds bare pointers, so a clock that is destroyed while running has to
 * deregister itself first.
 */
#include "activity/spinnerclock.h"

#include "activity/activitylook.h"

#include "async/clock.h"

#include <QList>
#include <QTimer>

// The one timer of all running spinner clocks.
class SpinnerTicker : public QObject {
public:
    static SpinnerTicker& instance()
    {
        static SpinnerTicker ticker;
        return ticker;
    }

    void add(SpinnerClock* clock)
    {
        if (!m_clocks.contains(clock))
            m_clocks.append(clock);
        // Every running spinner shows the angle of this moment at once.
        tick();
        if (!m_timer.isActive())
            m_timer.start();
    }

    void remove(SpinnerClock* clock)
    {
        m_clocks.removeAll(clock);
        // The last clock to leave stops the timer; the next add() starts it again.
        if (m_clocks.isEmpty())
            m_timer.stop();
    }

    int count() const { return int(m_clocks.size()); }

    void tick()
    {
        const double angle = ActivityLook::spinnerAngle(Clock::current().now());
        for (SpinnerClock* clock : std::as_const(m_clocks))
            clock->setAngle(angle);
    }

private:
    SpinnerTicker()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(SpinnerClock::intervalMs());
        connect(&m_timer, &QTimer::timeout, this, &SpinnerTicker::tick);
    }

    QTimer m_timer;
    QList<SpinnerClock*> m_clocks;
};

SpinnerClock::SpinnerClock(QObject* parent) : QObject(parent)
{
    m_angle = ActivityLook::spinnerAngle(Clock::current().now());
}

SpinnerClock::~SpinnerClock()
{
    if (m_running)
        SpinnerTicker::instance().remove(this);
}

// At 34 ms a second holds 1000 / 34 = 29.4 readings; 33 ms would give 30.3.
int SpinnerClock::intervalMs()
{
    // 1/30 s, rounded up so that no second holds more than 30 readings.
    return 34;
}

int SpinnerClock::runningCount()
{
    return SpinnerTicker::instance().count();
}

void SpinnerClock::setRunning(bool running)
{
    if (running == m_running)
        return;
    // Set before add(), whose immediate tick can emit angleChanged: a listener to that signal then
    // already finds the clock running.
    m_running = running;
    if (running)
        SpinnerTicker::instance().add(this);
    else
        SpinnerTicker::instance().remove(this);
    emit runningChanged();
}

void SpinnerClock::setAngle(double angle)
{
    if (angle == m_angle)
        return;
    m_angle = angle;
    emit angleChanged();
}

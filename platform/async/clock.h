#pragma once

#include "async/cancellation.h"

#include <QDateTime>
#include <QList>

#include <QCoroTask>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

// Source of the current time and of waits, so that tests can replace real time.
class Clock {
public:
    virtual ~Clock();

    // The current instant, in UTC.
    virtual QDateTime now() const = 0;
    // Waits ms milliseconds on the calling thread's event loop. Returns true when
    // the time has passed, false as soon as the token is (or becomes) cancelled.
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds ms, CancellationToken token = {}) = 0;

    // The process-wide clock: the real one unless a test has set another.
    static Clock& current();
    // Makes c the process-wide clock; nullptr restores the real one. c must
    // outlive its use.
    static void setCurrent(Clock* c);
};

// A clock for tests. now() starts at the given instant and moves only through
// setNow(), advance() and sleep(). sleep() records the requested duration,
// resumes on the next event-loop turn without real waiting and then advances
// now() by the duration (not at all when the token is cancelled).
class VirtualClock : public Clock {
public:
    explicit VirtualClock(QDateTime start);

    QDateTime now() const override;
    QCoro::Task<bool> sleep(std::chrono::milliseconds ms, CancellationToken token = {}) override;

    void setNow(QDateTime instant);
    void advance(std::chrono::milliseconds ms);
    // Every duration sleep() was asked for, oldest first, cancelled ones included.
    QList<std::chrono::milliseconds> sleeps() const;

private:
    mutable std::mutex m_mutex;
    QDateTime m_now;
    QList<std::chrono::milliseconds> m_sleeps;
};

// A clock for tests of timelines: time stands still until the test moves it. A sleep
// ends when advance() carries now() past its end; sleeps that end within one advance()
// end in the order of their ends, each with now() at its own end, so what they start
// in turn runs at the right instant. Main thread only.
class SteppedClock : public Clock {
public:
    explicit SteppedClock(QDateTime start);
    ~SteppedClock() override;

    QDateTime now() const override;
    QCoro::Task<bool> sleep(std::chrono::milliseconds ms, CancellationToken token = {}) override;

    // Moves time forward by ms, ending every sleep due on the way.
    void advance(std::chrono::milliseconds ms);
    // How many sleeps wait.
    int pending() const;

    struct Waiter;

private:
    QDateTime m_now;
    quint64 m_next = 0;
    // Ordered by end, then by the order of asking.
    std::map<std::pair<qint64, quint64>, std::shared_ptr<Waiter>> m_waiters;
};

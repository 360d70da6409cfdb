/*
 * Drives the splash from start to removal with detached coroutines that sleep and then call a
 * step. Timers and finish() can reach the same step, so each step checks its flag first and does
 * nothing the second time. Every wait holds a copy of the lifetime token, which the destructor
 * cancels, so no step runs on a destroyed object.
 */
#include "shell/splashsequence.h"

#include "shell/splash/splashdone.h"

#include "async/clock.h"
#include "async/detached.h"

#include <utility>

using namespace std::chrono_literals;

SplashSequence::SplashSequence(QObject* parent) : QObject(parent) { }

SplashSequence::~SplashSequence()
{
    m_lifetime.cancel();
}

void SplashSequence::start()
{
    startDetached(after(50ms, &SplashSequence::markContentReady), "splash timeline");
    startDetached(after(400ms, &SplashSequence::markContentSettled), "splash timeline");
    startDetached(checkExit(900ms, 0ms), "splash timeline");
}

QCoro::Task<> SplashSequence::after(std::chrono::milliseconds delay, void (SplashSequence::*step)())
{
    const CancellationToken lifetime = m_lifetime;
    co_await Clock::current().sleep(delay, lifetime);
    if (!lifetime.isCancelled())
        (this->*step)();
}

QCoro::Task<> SplashSequence::checkExit(std::chrono::milliseconds delay, std::chrono::milliseconds elapsed)
{
    const CancellationToken lifetime = m_lifetime;
    for (;;) {
        co_await Clock::current().sleep(delay, lifetime);
        if (lifetime.isCancelled() || m_splashGone)
            co_return;
        // The sum is the time slept since start(): 900 ms at the first check, then 950, 1000 and
        // so on up to 1800, where the exit comes due even with unsettled content.
        if (m_contentSettled || elapsed + delay >= 1800ms) {
            // The loop ends here either way, so a held exit is left for setHeld(false) to begin.
            if (m_held)
                m_exitDue = true;
            else
                beginExit();
            co_return;
        }
        elapsed += delay;
        delay = 50ms;
    }
}

void SplashSequence::markContentReady()
{
    if (m_contentReady)
        return;
    m_contentReady = true;
    emit changed();
}

void SplashSequence::markContentSettled()
{
    if (m_contentSettled)
        return;
    m_contentSettled = true;
    emit changed();
}

void SplashSequence::beginExit()
{
    if (m_splashGone || m_exitStarted)
        return;
    m_exitStarted = true;
    emit changed();
    startDetached(after(100ms, &SplashSequence::startIntro), "splash timeline");
    startDetached(after(450ms, &SplashSequence::finish), "splash timeline");
}

void SplashSequence::startIntro()
{
    if (m_introStarted)
        return;
    m_introStarted = true;
    SplashDone::post();
}

void SplashSequence::setHeld(bool held)
{
    if (held == m_held)
        return;
    m_held = held;
    emit changed();
    // Reading the mark also clears it. If no exit came due during the hold, checkExit() is still
    // running and begins it in its time.
    if (!m_held && std::exchange(m_exitDue, false))
        beginExit();
}

void SplashSequence::finish()
{
    if (m_splashGone || m_held)
        return;
    // A tap may come before the timers, so what they would have set is set here.
    m_contentReady = true;
    m_contentSettled = true;
    startIntro();
    m_splashGone = true;
    emit changed();
}

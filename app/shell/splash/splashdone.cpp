/*
 * Keeps the hand-over flag in one process-wide object and signals its single change.
 */
#include "shell/splash/splashdone.h"

SplashDone& SplashDone::instance()
{
    static SplashDone done;
    return done;
}

bool SplashDone::isDone()
{
    return instance().m_done;
}

void SplashDone::post()
{
    SplashDone& done = instance();
    if (done.m_done)
        return;
    // Set before the signal, so a slot that asks isDone() already sees true.
    done.m_done = true;
    emit done.tovrenSplashDone();
}

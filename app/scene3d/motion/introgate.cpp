/*
 * Opens once: finishSplash() sets its flag before emitting splashDone(), and later calls do
 * nothing.
 */
#include "scene3d/motion/introgate.h"

IntroGate::IntroGate(QObject* parent) : QObject(parent) { }

IntroGate& IntroGate::process()
{
    static IntroGate* gate = new IntroGate;
    return *gate;
}

void IntroGate::finishSplash()
{
    if (m_splashDone)
        return;
    m_splashDone = true;
    emit splashDone();
}

#include "scene3d/motion/introgate.h"

#include "shell/splash/splashdone.h"

IntroGate::IntroGate(QObject* parent) : QObject(parent) { }

IntroGate& IntroGate::process()
{
    static IntroGate* gate = [] {
        auto* made = new IntroGate;
        made->m_followsProcessSplash = true;
        QObject::connect(&SplashDone::instance(), &SplashDone::tovrenSplashDone, made, &IntroGate::finishSplash);
        return made;
    }();
    return *gate;
}

bool IntroGate::isSplashDone() const
{
    return m_splashDone || (m_followsProcessSplash && SplashDone::isDone());
}

void IntroGate::finishSplash()
{
    if (m_splashDone)
        return;
    m_splashDone = true;
    emit splashDone();
}

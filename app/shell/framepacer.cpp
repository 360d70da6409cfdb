#include "shell/framepacer.h"

#include <QScreen>

#include <thread>

FramePacer::FramePacer(QObject* parent) : QObject(parent), m_interval(1'000'000'000LL / 60) { }

void FramePacer::setWindow(QQuickWindow* window)
{
    if (m_window == window)
        return;
    disconnect(m_swapped);
    disconnect(m_screen);
    m_window = window;
    if (m_window) {
        readInterval();
        m_screen = connect(m_window, &QWindow::screenChanged, this, &FramePacer::readInterval);
        m_swapped = connect(m_window, &QQuickWindow::frameSwapped, this, &FramePacer::pace, Qt::DirectConnection);
    }
    emit windowChanged();
}

void FramePacer::readInterval()
{
    QScreen* screen = m_window ? m_window->screen() : nullptr;
    const double rate = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
    m_interval = static_cast<long long>(1e9 / rate);
}

void FramePacer::pace()
{
    const Clock::time_point now = Clock::now();
    // A frame late by a refresh or more starts the count again from itself: the frames
    // after it are not hurried to catch up.
    if (m_next <= now)
        m_next = now;
    else
        std::this_thread::sleep_until(m_next);
    m_next += std::chrono::nanoseconds(m_interval.load());
}

#include "support/frametimer.h"

#include <QQuickWindow>

FirstFrameTimer::FirstFrameTimer(QQuickWindow* window) : QObject(window)
{
    // Both on the render thread (or this one, with the basic render loop), while this
    // thread waits for the sync or runs the frame itself.
    connect(
        window, &QQuickWindow::afterSynchronizing, this,
        [this] {
            int armed = 1;
            m_state.compare_exchange_strong(armed, 2);
        },
        Qt::DirectConnection);
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            int synced = 2;
            if (!m_state.compare_exchange_strong(synced, 0))
                return;
            const double seconds = m_clock.nsecsElapsed() / 1e9;
            QMetaObject::invokeMethod(
                this, [this, seconds] { m_done(seconds); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

void FirstFrameTimer::arm(std::function<void(double)> done)
{
    QElapsedTimer now;
    now.start();
    arm(now, std::move(done));
}

void FirstFrameTimer::arm(const QElapsedTimer& started, std::function<void(double)> done)
{
    m_done = std::move(done);
    m_clock = started;
    m_state = 1;
    if (auto* window = qobject_cast<QQuickWindow*>(parent()))
        window->update();
}

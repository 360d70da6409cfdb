#include "support/appwindow.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>

#include <sys/resource.h>
#include <unistd.h>

BenchAppWindow::BenchAppWindow()
{
    ViewHarness::prepareProcess(QStringLiteral("bench"));
    m_view.load();
}

bool BenchAppWindow::go(int page) const
{
    QQuickItem* layer = item(QStringLiteral("pageLayer"));
    return layer && QMetaObject::invokeMethod(layer->parentItem(), "go", Q_ARG(int, page));
}

bool BenchAppWindow::back() const
{
    QQuickItem* layer = item(QStringLiteral("pageLayer"));
    QObject* navigator = layer ? layer->parentItem()->findChild<QObject*>(QStringLiteral("navigator")) : nullptr;
    return navigator && QMetaObject::invokeMethod(navigator, "back");
}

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
    m_done = std::move(done);
    m_clock.start();
    m_state = 1;
    if (auto* window = qobject_cast<QQuickWindow*>(parent()))
        window->update();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

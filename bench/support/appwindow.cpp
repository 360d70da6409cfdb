#include "support/appwindow.h"

#include "core/coretypes.h"
#include "shell/instance/appinstance.h"
#include "shell/instanceforeign.h"
#include "store/appstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>

#include <sys/resource.h>
#include <unistd.h>

BenchAppWindow::BenchAppWindow()
{
    qputenv("TOVREN_INSTANCE_NAME",
            QStringLiteral("com.kavo5512.tovrencar.bench%1").arg(QCoreApplication::applicationPid()).toLatin1());
    m_instance = std::make_unique<AppInstance>();
    m_instance->claim(QString());
    m_store = std::make_unique<AppStore>();
    AppStoreForeign::setInstance(m_store.get());
    AppInstanceForeign::setInstance(m_instance.get());
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Shell/Main.qml")));
    m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().value(0));
}

BenchAppWindow::~BenchAppWindow()
{
    m_engine.reset();
    AppStoreForeign::setInstance(nullptr);
    AppInstanceForeign::setInstance(nullptr);
}

QQuickItem* BenchAppWindow::item(const QString& name) const
{
    return m_window ? findItem(m_window->contentItem(), name) : nullptr;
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

QQuickItem* findItem(QQuickItem* parent, const QString& name)
{
    if (!parent)
        return nullptr;
    for (QQuickItem* child : parent->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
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

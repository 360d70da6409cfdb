/*
 * Decides whether an OpenGL renderer name belongs to a software rasteriser and keeps a watch's
 * answer in step with the window it is given. setWindow() hooks a lambda onto the window's
 * beforeSynchronizing signal; it looks up the name on the emitting thread and posts the verdict
 * through the window's event queue to report(). report() drops the hook, stores the verdict in the
 * process-wide lastSoftware and signals only a changed answer. Watches made later start from the
 * stored value.
 */
#include "scene3d/render/softwarerenderer.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <array>
#include <atomic>
#include <memory>

namespace {

// What the last window read said, for views made after it: -1 none yet, else
// 0 or 1.
std::atomic<int> lastSoftware{-1};

} // namespace

bool isSoftwareRendererName(const QString& rendererName)
{
    static constexpr std::array<QLatin1StringView, 6> names{
        QLatin1StringView("llvmpipe"),
        QLatin1StringView("softpipe"),
        QLatin1StringView("software rasterizer"),
        QLatin1StringView("swrast"),
        QLatin1StringView("swiftshader"),
        QLatin1StringView("microsoft basic render driver"),
    };
    for (const QLatin1StringView name : names) {
        if (rendererName.contains(name, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Anything but 0 counts as software, so both -1 (nothing read yet) and 1 start as true.
SoftwareRendererWatch::SoftwareRendererWatch(QObject* parent)
    : QObject(parent), m_software(lastSoftware.load() != 0) { }

SoftwareRendererWatch::~SoftwareRendererWatch()
{
    disconnectWindow();
}

void SoftwareRendererWatch::setWindow(QQuickWindow* window)
{
    if (window == m_window)
        return;
    disconnectWindow();
    m_window = window;
    if (!window)
        return;
    // The render thread reads the name and hands it over by a queued call; the
    // flag stops a second read when frames follow before the disconnect.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The queued call may run after the watch is destroyed; the guarded pointer is then null and
    // the verdict is dropped.
    QPointer<SoftwareRendererWatch> self(this);
    m_sync = connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [window, done, self] {
            if (done->exchange(true))
                return;
            QSGRendererInterface* renderer = window->rendererInterface();
            // The flag is already set by now, so a window drawn through another API is not tried
            // again and m_software keeps its earlier answer.
            if (!renderer || renderer->graphicsApi() != QSGRendererInterface::OpenGL)
                return;
            QOpenGLContext* context = QOpenGLContext::currentContext();
            if (!context)
                return;
            const auto* name = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
            const bool software = isSoftwareRendererName(QString::fromLatin1(name ? name : ""));
            QMetaObject::invokeMethod(
                window,
                [self, software] {
                    if (self)
                        self->report(software);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

void SoftwareRendererWatch::disconnectWindow()
{
    if (m_sync)
        disconnect(m_sync);
    m_sync = {};
}

void SoftwareRendererWatch::report(bool software)
{
    disconnectWindow();
    // Stored before the comparison, so a first verdict that merely confirms the starting value
    // still replaces -1.
    lastSoftware.store(software ? 1 : 0);
    if (software == m_software)
        return;
    m_software = software;
    emit softwareChanged();
}

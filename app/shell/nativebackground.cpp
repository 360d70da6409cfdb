#include "shell/nativebackground.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QQuickWindow>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

NativeBackground::NativeBackground(QObject* parent) : QObject(parent) { }

NativeBackground::~NativeBackground()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void NativeBackground::setWindow(QWindow* window)
{
    if (m_window == window)
        return;
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    m_drawn = false;
    if (m_window) {
        // The surface is made when the window is first shown, just before it is mapped.
        m_window->installEventFilter(this);
        if (auto* quick = qobject_cast<QQuickWindow*>(m_window.data())) {
            connect(
                quick, &QQuickWindow::frameSwapped, this, [this] { m_drawn = true; }, Qt::DirectConnection);
        }
    }
    emit windowChanged();
    apply();
}

void NativeBackground::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    apply();
}

bool NativeBackground::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::PlatformSurface
        && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated)
        apply();
    return QObject::eventFilter(watched, event);
}

void NativeBackground::apply()
{
#if QT_CONFIG(xcb)
    if (!m_window || !m_window->handle())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = xcb_window_t(m_window->winId());
    // Opaque in a visual with alpha as well; a visual without ignores the top byte.
    const uint32_t pixel = 0xFF000000u | (m_color.rgb() & 0xFFFFFFu);
    xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXEL, &pixel);
    // Before the first frame the window shows nothing of the app's: repaint it in the
    // colour now. After, the colour waits for what the window next uncovers, and the
    // app's frames stay as they are.
    if (!m_drawn)
        xcb_clear_area(connection, 0, id, 0, 0, 0, 0);
    xcb_flush(connection);
#endif
}

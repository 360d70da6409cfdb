#include "TovrenCarWidgets/widgetwindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QQuickItem>
#include <QStyleHints>

namespace {

// Whether a press at `position` (in the window) is on one of the widget's buttons,
// whose presses never move the window: an item there that takes presses and does not
// span the whole widget, as its tap area does.
bool isOnButton(QQuickItem* root, const QPointF& position)
{
    const QSizeF whole = root->size();
    for (QQuickItem* item = root; item;) {
        if ((item->acceptedMouseButtons() & Qt::LeftButton)
            && (item->width() < whole.width() || item->height() < whole.height()))
            return true;
        const QPointF local = item->mapFromScene(position);
        item = item->childAt(local.x(), local.y());
    }
    return false;
}

} // namespace

QSize WidgetWindow::familySize(const QString& family)
{
    if (family == QLatin1String("small"))
        return {170, 170};
    if (family == QLatin1String("medium"))
        return {364, 170};
    if (family == QLatin1String("large"))
        return {364, 382};
    return {};
}

WidgetWindow::WidgetWindow(QQmlEngine* engine, const QString& family, const QUrl& content,
                           const QVariantMap& properties)
    : QQuickView(engine, nullptr), m_family(family)
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    setTitle(QStringLiteral("澄途驭控小组件"));
    // The widget's rounded corners show the desktop through.
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    const QSize size = familySize(family);
    setMinimumSize(size);
    setMaximumSize(size);
    resize(size);
    setResizeMode(QQuickView::SizeRootObjectToView);
    setInitialProperties(properties);
    setSource(content);
    connect(this, &QWindow::xChanged, this, &WidgetWindow::moved);
    connect(this, &QWindow::yChanged, this, &WidgetWindow::moved);
}

WidgetWindow::~WidgetWindow()
{
    delete m_menu;
}

QMenu* WidgetWindow::openMenu() const
{
    return m_menu && m_menu->isVisible() ? m_menu.data() : nullptr;
}

void WidgetWindow::showMenu(const QPoint& globalPosition)
{
    if (!m_menu) {
        m_menu = new QMenu;
        m_menu->addAction(QStringLiteral("移除小组件"), this, &WidgetWindow::removeRequested, Qt::QueuedConnection);
    }
    m_menu->popup(globalPosition);
}

bool WidgetWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return pointerPressed(static_cast<QMouseEvent*>(event)) || QQuickView::event(event);
    case QEvent::MouseMove:
        return pointerMoved(static_cast<QMouseEvent*>(event)) || QQuickView::event(event);
    case QEvent::MouseButtonRelease:
        return pointerReleased(static_cast<QMouseEvent*>(event)) || QQuickView::event(event);
    default:
        return QQuickView::event(event);
    }
}

bool WidgetWindow::pointerPressed(QMouseEvent* event)
{
    m_heldPress.reset();
    m_followingPointer = false;
    if (event->button() == Qt::RightButton) {
        event->accept();
        showMenu(event->globalPosition().toPoint());
        return true;
    }
    // A press outside the buttons waits: a drag from it moves the window, and the
    // content sees it only as a tap, on its release.
    if (event->button() == Qt::LeftButton && event->type() == QEvent::MouseButtonPress
        && !isOnButton(contentItem(), event->position())) {
        m_heldPress.reset(static_cast<QMouseEvent*>(event->clone()));
        event->accept();
        return true;
    }
    return false;
}

bool WidgetWindow::pointerMoved(QMouseEvent* event)
{
    if (m_followingPointer) {
        setPosition((event->globalPosition() - m_grip).toPoint());
        event->accept();
        return true;
    }
    if (!m_heldPress)
        return false;
    if ((event->position() - m_heldPress->position()).manhattanLength()
        >= QGuiApplication::styleHints()->startDragDistance()) {
        m_grip = m_heldPress->position();
        m_heldPress.reset();
        // The window manager moves the window from here on; without one (a bare X
        // server) the window follows the pointer itself.
        if (!startSystemMove()) {
            m_followingPointer = true;
            setPosition((event->globalPosition() - m_grip).toPoint());
        }
    }
    event->accept();
    return true;
}

bool WidgetWindow::pointerReleased(QMouseEvent* event)
{
    if (m_followingPointer) {
        m_followingPointer = false;
        event->accept();
        return true;
    }
    // A tap: the content gets its press now, then the release.
    if (const std::unique_ptr<QMouseEvent> press = std::move(m_heldPress); press && event->button() == press->button())
        QQuickView::event(press.get());
    return false;
}

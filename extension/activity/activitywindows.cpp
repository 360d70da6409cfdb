/*
 * Mirrors the host's active state in a pair of Qt Quick windows. A change of the current activity
 * reaches follow() through the event loop, and follow() either builds, places and shows both
 * windows or destroys both. Each QML root is given the host when it is created, so a newer
 * activity reuses the windows that are already there.
 */
#include "activity/activitywindows.h"

#include "activity/widgetactivityhost.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>
#include <QSurfaceFormat>

namespace {

// Between a window and the screen's edge.
constexpr int kMargin = 12;

constexpr Qt::WindowFlags kFloating =
    Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::Tool;

QRect availableArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

ActivityWindows::ActivityWindows(WidgetActivityHost* host, QQmlEngine* engine, QObject* parent)
    : QObject(parent), m_host(host), m_engine(engine)
{
    // Queued: an end followed at once by a new request keeps the windows.
    connect(m_host, &WidgetActivityHost::currentChanged, this, &ActivityWindows::follow, Qt::QueuedConnection);
    // Called directly as well, because an activity that was active before the connection was made
    // sends no further signal.
    follow();
}

ActivityWindows::~ActivityWindows() = default;

QRect ActivityWindows::bannerGeometry(const QRect& available, const QSize& size)
{
    // QRect::right() is left + width - 1, hence the + 1. With an area 1920 wide from 0 and a
    // banner of 300, x is 1919 + 1 - 12 - 300 = 1608, which leaves 12 to the edge.
    return QRect(QPoint(available.right() + 1 - kMargin - size.width(), available.top() + kMargin), size);
}

QRect ActivityWindows::pillGeometry(const QRect& available, const QSize& size)
{
    // In an area 1920 wide from 0, a pill of 200 starts at 860 and one of 300 at 810, so it grows
    // by 50 on either side.
    return QRect(QPoint(available.left() + (available.width() - size.width()) / 2, available.top() + kMargin), size);
}

void ActivityWindows::follow()
{
    if (!m_host->isActive()) {
        // Gone with the activity: nothing of it draws or animates.
        m_banner.reset();
        m_pill.reset();
        return;
    }
    // m_banner stands for both windows, since they are made and reset together.
    if (!m_banner) {
        m_banner = makeView("ActivityBannerSurface.qml", kFloating | Qt::WindowTransparentForInput);
        m_pill = makeView("ActivityPill.qml", kFloating);
        // The pill grows and shrinks about its centre.
        connect(m_pill.get(), &QWindow::widthChanged, this, &ActivityWindows::place);
        // Loading has given the views their root items' sizes, so they can be placed before they
        // are first shown.
        place();
        m_banner->show();
        m_pill->show();
    }
}

std::unique_ptr<QQuickView> ActivityWindows::makeView(const char* file, Qt::WindowFlags flags)
{
    auto view = std::make_unique<QQuickView>(m_engine, nullptr);
    view->setFlags(flags);
    // Transparent around the rounded shapes.
    QSurfaceFormat format = view->format();
    format.setAlphaBufferSize(8);
    view->setFormat(format);
    view->setColor(Qt::transparent);
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    // Must come before setSource(), which creates the root object with these properties.
    view->setInitialProperties({{QStringLiteral("host"), QVariant::fromValue(m_host)}});
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Widgets/Activity/") + QLatin1String(file)));
    return view;
}

void ActivityWindows::place()
{
    const QRect available = availableArea();
    if (m_banner)
        m_banner->setGeometry(bannerGeometry(available, m_banner->size()));
    if (m_pill)
        m_pill->setGeometry(pillGeometry(available, m_pill->size()));
}

#pragma once

#include <QObject>
#include <QRect>

#include <memory>

class QQmlEngine;
class QQuickView;
class WidgetActivityHost;

// The host's current activity on the desktop, in two windows that exist only while
// there is one: the banner at the top right of the primary screen, which never takes
// focus or clicks, and the pill (the compact form) at the top centre, which grows into
// the expanded form while the pointer is over it and never takes focus either.
class ActivityWindows : public QObject {
    Q_OBJECT

public:
    // The host and the engine must outlive this object.
    ActivityWindows(WidgetActivityHost* host, QQmlEngine* engine, QObject* parent = nullptr);
    ~ActivityWindows() override;

    // The windows while they exist (nullptr otherwise), for tests.
    QQuickView* banner() const { return m_banner.get(); }
    QQuickView* pill() const { return m_pill.get(); }

    // Where the windows go on a screen's available area.
    static QRect bannerGeometry(const QRect& available, const QSize& size);
    static QRect pillGeometry(const QRect& available, const QSize& size);

private:
    void follow();
    std::unique_ptr<QQuickView> makeView(const char* file, Qt::WindowFlags flags);
    void place();

    WidgetActivityHost* m_host;
    QQmlEngine* m_engine;
    std::unique_ptr<QQuickView> m_banner;
    std::unique_ptr<QQuickView> m_pill;
};

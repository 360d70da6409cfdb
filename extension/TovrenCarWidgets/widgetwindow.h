#pragma once

#include <QPoint>
#include <QPointer>
#include <QQuickView>
#include <QSize>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class QMenu;
class QMouseEvent;

// One widget on the desktop: a frameless Qt Quick window of its family's size, kept
// below the other windows and out of the task bar (where the window manager honours
// it), with transparent corners. A press and drag outside the buttons moves it; a
// right click offers "移除小组件".
class WidgetWindow : public QQuickView {
    Q_OBJECT

public:
    // 170 × 170, 364 × 170, 364 × 382; empty for another family.
    static QSize familySize(const QString& family);

    // Shows the QML file at `content` (its root item sized to the window), made with
    // `properties` set, in `engine`.
    WidgetWindow(QQmlEngine* engine, const QString& family, const QUrl& content, const QVariantMap& properties);
    ~WidgetWindow() override;

    QString family() const { return m_family; }
    // The right-click menu while it is open (tests), else nullptr.
    QMenu* openMenu() const;

signals:
    // "移除小组件" was chosen.
    void removeRequested();
    // The window is at another place on the screen.
    void moved();

protected:
    // Pointer events reach the content through here first.
    bool event(QEvent* event) override;

private:
    // Each true when it took the event, which then goes no further.
    bool pointerPressed(QMouseEvent* event);
    bool pointerMoved(QMouseEvent* event);
    bool pointerReleased(QMouseEvent* event);
    void showMenu(const QPoint& globalPosition);

    QString m_family;
    QPointer<QMenu> m_menu;
    // A left press outside the buttons, held back until it turns out a tap or a drag.
    std::unique_ptr<QMouseEvent> m_heldPress;
    // Moving by hand, where the system cannot move the window: the point of the
    // window that follows the pointer.
    bool m_followingPointer = false;
    QPointF m_grip;
};

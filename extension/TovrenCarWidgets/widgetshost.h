#pragma once

#include "TovrenCarWidgets/widgetplacements.h"
#include "TovrenCarWidgets/widgetscommand.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class QQmlEngine;
class QQuickView;
class ActivityWindows;
class WidgetActivityHost;
class WidgetChoices;
class WidgetControls;
class WidgetEntry;
class WidgetTimeline;
class WidgetTray;
class WidgetWindow;

// Everything the widget program shows, in one process: the widget windows drawing the
// one timeline's entry, the tray menu of the ten controls (where the desktop has a
// tray), the controls window, the activity of a widget command, and, started by hand
// with nothing placed and no tray, the window of what it can show. Keeps the placed
// widgets and, while any is placed, the autostart entry that brings them back.
class WidgetsHost : public QObject {
    Q_OBJECT

public:
    explicit WidgetsHost(QObject* parent = nullptr);
    ~WidgetsHost() override;

    // Follows the reload signals, makes the first timeline, shows the tray and becomes
    // the activity host.
    void start();
    // What a start asks for: widgets added (while fewer than
    // WidgetPlacements::maxWidgets are placed; others are passed over), the controls
    // window, or the placed widgets restored; when that shows nothing and there is no
    // tray, the choices window, unless the start is the one at login.
    void perform(const WidgetsCommand& command);

    // Whether anything is shown or can be asked for (a widget, the controls window,
    // the choices window, the tray); without, the program has nothing to do.
    bool isShowing() const;

    QList<WidgetWindow*> widgetWindows() const;
    QQuickView* controlsWindow() const { return m_controlsWindow.get(); }
    QQuickView* choicesWindow() const { return m_choicesWindow.get(); }
    WidgetTray* tray() const { return m_tray.get(); }
    ActivityWindows* activityWindows() const { return m_activityWindows.get(); }

signals:
    // Nothing is left to show.
    void idle();
    // "退出小组件" was chosen.
    void quitRequested();

private:
    void addWidget(const PlacedWidget& placed);
    void removeWidget(WidgetWindow* window);
    void restore();
    void savePlacements();
    // A window of the program's own (not a widget) showing the panel at `content`, made
    // with `properties` set.
    std::unique_ptr<QQuickView> makePanelWindow(const QString& title, const QUrl& content,
                                                const QVariantMap& properties);
    void showControls();
    void showChoices();
    void checkIdle();

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<WidgetTimeline> m_timeline;
    std::unique_ptr<WidgetEntry> m_entry;
    std::unique_ptr<WidgetControls> m_controls;
    std::unique_ptr<WidgetActivityHost> m_activityHost;
    std::unique_ptr<ActivityWindows> m_activityWindows;
    std::unique_ptr<WidgetTray> m_tray;
    std::unique_ptr<QQuickView> m_controlsWindow;
    std::unique_ptr<WidgetChoices> m_choices;
    std::unique_ptr<QQuickView> m_choicesWindow;
    QList<WidgetWindow*> m_windows; // owned, in the order they were added
    QList<QPointer<WidgetWindow>> m_leaving; // removed, deleted later
    QTimer m_saveTimer; // positions are written once a move has settled
    bool m_restored = false;
};

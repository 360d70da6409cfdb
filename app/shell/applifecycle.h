#pragma once

#include "store/appstore.h"
#include "store/backgroundrefresh.h"
#include "store/storereader.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QWindow>

// The app's scene phase, read from its window: active while the window is shown and
// not minimised (focus is not needed), background while it is hidden, minimised or
// closed. Going to the background asks for the next background refresh; becoming
// active runs the daily check-in and the update check (UpdateChecker::shared()) when
// they are due. The phase the window starts with runs nothing.
class AppLifecycle : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    explicit AppLifecycle(QObject* parent = nullptr);

    QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);
    bool active() const { return m_active; }

    static bool isActiveVisibility(QWindow::Visibility visibility);

    // What carries out the background scheduling (tests record it).
    static void setBackgroundLauncher(BackgroundLauncher launcher);

signals:
    void windowChanged();
    void activeChanged();

private:
    void onVisibilityChanged();

    QPointer<QWindow> m_window;
    bool m_active = false;
    bool m_seen = false;
};

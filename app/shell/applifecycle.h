#pragma once

#include "store/appstore.h"
#include "store/backgroundrefresh.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QWindow>

#include <functional>

// The app's scene phase, read from its window: active while the window is shown and
// not minimised (focus is not needed), background while it is hidden, minimised or
// closed. Going to the background asks for the next background refresh; becoming
// active runs the daily check-in and the update check when they are due. The phase the
// window starts with runs nothing.
class AppLifecycle : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    explicit AppLifecycle(QObject* parent = nullptr);

    QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);
    AppStore* store() const { return m_store; }
    void setStore(AppStore* store);
    bool active() const { return m_active; }

    static bool isActiveVisibility(QWindow::Visibility visibility);

    // What carries out the background scheduling (tests record it).
    static void setBackgroundLauncher(BackgroundLauncher launcher);
    // The update check of the account pages, run when the app becomes active.
    static void setUpdateCheck(std::function<void()> checkIfDue);

signals:
    void windowChanged();
    void storeChanged();
    void activeChanged();

private:
    void onVisibilityChanged();

    QPointer<QWindow> m_window;
    QPointer<AppStore> m_store;
    bool m_active = false;
    bool m_seen = false;
};

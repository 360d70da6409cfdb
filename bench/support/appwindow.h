#pragma once

#include "shell/instance/appinstance.h"
#include "store/appstore.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>

// The app's own window in this process, as a benchmark runs it: the running instance
// under a bus name of the process's own, a store made for the window, and Main.qml with
// every module, signed in when a session is stored. Made after the QGuiApplication.
class BenchAppWindow {
public:
    BenchAppWindow();
    ~BenchAppWindow();
    BenchAppWindow(const BenchAppWindow&) = delete;
    BenchAppWindow& operator=(const BenchAppWindow&) = delete;

    AppStore& store() { return m_store; }
    // Null when Main.qml did not load.
    QQuickWindow* window() const { return m_window; }

private:
    AppInstance m_instance;
    AppStore m_store;
    QQmlApplicationEngine m_engine;
    QQuickWindow* m_window = nullptr;
};

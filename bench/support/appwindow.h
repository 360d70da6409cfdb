#pragma once

#include "viewtest/viewharness.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class AppStore;
class QQuickItem;
class QQuickWindow;

// The app's own window (Main.qml with every module) on a store of its own, signed in
// with the stored session, loaded as the view tests load it (the splash left to go by
// itself), for the benchmarks that drive it in a process of their own. Needs the
// QGuiApplication.
class BenchAppWindow {
public:
    BenchAppWindow();

    // None when Main.qml did not load.
    QQuickWindow* window() const { return m_view.window(); }
    AppStore& store() const { return *m_view.store(); }
    // An item by name at any depth of the items.
    QQuickItem* item(const QString& name) const { return m_view.item(name); }
    // The shell's page switch and its back, as a tap would call them.
    bool go(int page) const;
    bool back() const;

private:
    ViewHarness m_view;
};

// Times the first frame that shows the scene as it stands when arm() returns to the
// event loop: from arm() to the swap of the first frame whose sync came after it (a
// frame already being drawn does not count).
class FirstFrameTimer : public QObject {
public:
    explicit FirstFrameTimer(QQuickWindow* window);
    // done(seconds) runs on this thread once that frame is on screen.
    void arm(std::function<void(double)> done);

private:
    std::atomic<int> m_state{0}; // 0 idle, 1 armed, 2 synced
    QElapsedTimer m_clock;
    std::function<void(double)> m_done;
};

// The process's CPU time (every thread), its resident memory now and its peak.
double cpuSeconds();
double residentMegabytes();
double peakResidentMegabytes();

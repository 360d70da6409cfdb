#pragma once

#include "support/frametimer.h"
#include "support/processrun.h"
#include "viewtest/viewharness.h"

#include <QString>

class AppStore;
class QQuickItem;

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

#pragma once

#include "shell/instance/appinstance.h"
#include "store/appstore.h"

#include <QPointF>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <memory>

// The app's window as the owner sees it, for view tests: the real Main.qml under Xvfb
// on a store made for each window, driven with mouse and keys. Items are found by their
// objectName. Screenshots go to the build's artefacts folder.
//
// Failures inside the helpers are reported to the running test like any QVERIFY.
class ViewHarness {
public:
    ViewHarness();
    ~ViewHarness();

    // Readies the process for view tests, in initTestCase(): the running instance gets a
    // bus name of this process's own ending in `tag` (so that test programs can run side
    // by side), and texts are drawn in the CJK font.
    static void prepareProcess(const QString& tag);

    // Opens the window on a store made now (signed in when a session is stored) with the
    // splash tapped away; signed in, waits for the first refresh. A start link is
    // claimed as the first instance's.
    void open(const QString& startLink = QString());
    // Loads the window without touching it: the splash still shows.
    void load();
    void close();

    AppStore* store() const { return m_store.get(); }
    AppInstance* instance() const { return m_instance.get(); }
    QQuickWindow* window() const { return m_window; }

    QQuickItem* item(const QString& name) const;
    QObject* object(const QString& name) const;
    // Taps the centre of the named item once it is visible, inside the window and no
    // longer moving.
    void click(const QString& name);
    void tapAt(QPointF point);
    // A drag in ten steps, as a finger moves.
    void drag(QPoint from, QPoint to);
    void typeInto(const QString& name, const QString& text);
    void typeText(const QString& text);

    // Saves the window as <name>-dark.png and, on a white background, <name>-light.png.
    void screenshots(const QString& name);
    void saveShot(const QString& file);
    // The window as it is drawn now.
    QImage grab() const;

private:
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<AppInstance> m_instance;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
};

#pragma once

#include "shell/instance/appinstance.h"
#include "store/appstore.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <functional>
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

    // An item by name, through the objects' tree and then the items'.
    QQuickItem* item(const QString& name) const;
    // A child of `parent` by name at any depth, through the items' own tree: items that
    // loaders and repeaters make need not be children of anything as objects.
    static QQuickItem* itemInside(QQuickItem* parent, const QString& name);
    // The first visible item under `parent`, breadth first, whose text reads `text`: a
    // part of a dialog or a sheet that is named by its text alone.
    static QQuickItem* visibleItemWithText(QQuickItem* parent, const QString& text);
    QObject* object(const QString& name) const;
    // Taps the centre of the named item once it is visible, inside the window and no
    // longer moving.
    void click(const QString& name);
    void click(QQuickItem* target);
    // Waits until `value` reads the same before and after the window has drawn a frame,
    // with no layout pending: whatever moves it (an animation, a spring, a layout) has
    // come to rest. Animations step once a frame, however slow the machine, where a pause
    // of some milliseconds may see no step at all.
    void waitStill(const std::function<QVariant()>& value);
    // Waits until the confirmation card has been on screen, drawn whole, naming the
    // request that waits: from then on a tap on its 确认 confirms that request.
    void waitConfirmOnScreen();
    // Waits until every entrance (Tovren.Components' Entrance) in the window has shown
    // its content.
    void waitEntrances();
    void tapAt(QPointF point);
    // A drag in ten steps, as a finger moves.
    void drag(QPoint from, QPoint to);
    void typeInto(const QString& name, const QString& text);
    void typeText(const QString& text);

    // An item's rectangle in window points.
    static QRectF sceneRect(const QQuickItem* item);
    // Whether a pixel is within `tolerance` of a colour in each of red, green and blue.
    static bool pixelNear(QRgb pixel, QColor expected, int tolerance = 6);
    // Whether some pixel of an area (in window points) of a shot is near a colour: a
    // coloured text or shape is drawn there.
    static bool anyPixelNear(const QImage& shot, const QRectF& area, QColor expected, int tolerance = 12);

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

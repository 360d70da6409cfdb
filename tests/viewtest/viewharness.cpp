/*
 * Drives the app's window for view tests and reads it back: it builds the store, the running
 * instance and the QML engine, finds items by objectName, and sends mouse and key events through
 * QTest. open() runs close(), load() and the splash's tap in turn; load() also works alone and
 * keeps an instance that exists. The store and the instance outlive the engine whose QML uses
 * them, in load() and in close(). A failed QVERIFY returns from the helper it stands in and no
 * further, so a caller that must stop tests for it, as click() does after waitStill().
 */
#include "viewtest/viewharness.h"
#include "viewtest/framecount.h"

#include "core/coretypes.h"
#include "shell/appmodules.h"
#include "shell/instanceforeign.h"

#include "defaults/defaults.h"
#include "preferences/settings.h"
#include "support/storedsettings.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <utility>

namespace {

} // namespace

ViewHarness::ViewHarness()
{
    // QImage::save() creates no folders, so saveShot() depends on this one; mkpath() also succeeds
    // when it exists already.
    QDir().mkpath(QStringLiteral(TOVREN_ARTIFACT_DIR));
}

ViewHarness::~ViewHarness()
{
    close();
}

void ViewHarness::prepareProcess(const QString& tag)
{
    // The process id keeps two runs of one test program apart: tag "login" in process 4711 gives a
    // name ending in login4711. The tag has to be Latin-1.
    qputenv("TOVREN_INSTANCE_NAME",
            QStringLiteral("com.kavo5512.tovrencar.%1%2").arg(tag).arg(QCoreApplication::applicationPid()).toLatin1());
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
}

void ViewHarness::load()
{
    // The running instance stays: open() has made it and given it the start link.
    m_engine.reset();
    // The window is the engine's root object and died with it. Cleared here, item() and grab()
    // answer null even if the load below fails.
    m_window = nullptr;
    AppStoreForeign::setInstance(nullptr);
    m_store.reset();
    m_store = std::make_unique<AppStore>();
    if (!m_instance)
        m_instance = std::make_unique<AppInstance>();
    // Handed over before the engine is made, so that the QML finds them while it loads.
    AppStoreForeign::setInstance(m_store.get());
    AppInstanceForeign::setInstance(m_instance.get());
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Shell/Main.qml")));
    // A QML error shows as an empty list. The return leaves m_window null, by which open() knows
    // that there is nothing to go on with.
    QVERIFY(!m_engine->rootObjects().isEmpty());
    m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window, 30000));
    // open() counts on this size: its tap at x 195 is the middle of 390.
    QCOMPARE(m_window->size(), QSize(390, 844));
}

void ViewHarness::open(const QString& startLink)
{
    close();
    m_instance = std::make_unique<AppInstance>();
    if (!startLink.isEmpty())
        QCOMPARE(m_instance->claim(startLink), AppInstance::Role::First);
    load();
    if (!m_window)
        return;
    // The splash goes at a tap.
    if (item(QStringLiteral("splash"))->isVisible())
        tapAt(QPointF(195, 700));
    // Looked up by name on each try, so the splash has to stay in the tree, hidden, once it is
    // gone from view.
    QTRY_VERIFY(!item(QStringLiteral("splash"))->isVisible());
    if (m_store->hasSession())
        QTRY_VERIFY(!m_store->isRefreshing());
}

void ViewHarness::close()
{
    // The engine goes first, while the objects its QML is bound to still exist; the two foreign
    // pointers are cleared before what they point to is destroyed.
    m_engine.reset();
    m_window = nullptr;
    AppStoreForeign::setInstance(nullptr);
    AppInstanceForeign::setInstance(nullptr);
    m_instance.reset();
    m_store.reset();
}

QQuickItem* ViewHarness::item(const QString& name) const
{
    if (!m_window)
        return nullptr;
    if (QQuickItem* found = m_window->findChild<QQuickItem*>(name))
        return found;
    // Items a repeater made are children of nothing as objects.
    return itemInside(m_window->contentItem(), name);
}

// Depth first, a child before its own descendants; `parent` itself is not compared.
QQuickItem* ViewHarness::itemInside(QQuickItem* parent, const QString& name)
{
    if (!parent)
        return nullptr;
    for (QQuickItem* child : parent->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = itemInside(child, name))
            return found;
    }
    return nullptr;
}

// `parent` itself may match. A hidden item is dropped with everything under it. An item without a
// text property reads as an empty string, so an empty `text` would match the first visible one.
QQuickItem* ViewHarness::visibleItemWithText(QQuickItem* parent, const QString& text)
{
    QList<QQuickItem*> items;
    if (parent)
        items << parent;
    while (!items.isEmpty()) {
        QQuickItem* item = items.takeFirst();
        if (!item->isVisible())
            continue;
        if (item->property("text").toString() == text)
            return item;
        items << item->childItems();
    }
    return nullptr;
}

QObject* ViewHarness::object(const QString& name) const
{
    return m_window ? m_window->findChild<QObject*>(name) : nullptr;
}

QRectF ViewHarness::sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

bool ViewHarness::pixelNear(QRgb pixel, QColor expected, int tolerance)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance && qAbs(qGreen(pixel) - expected.green()) <= tolerance
        && qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

bool ViewHarness::anyPixelNear(const QImage& shot, const QRectF& area, QColor expected, int tolerance)
{
    // The area is in points, the shot in device pixels: at a ratio of 2, x from 10 to 15 becomes
    // pixels 20 to 29. Edges round outwards, and an area wholly outside the shot leaves an empty
    // rectangle, hence false.
    const double scale = shot.devicePixelRatio();
    const QRect pixels = QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect() & shot.rect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (pixelNear(shot.pixel(x, y), expected, tolerance))
                return true;
    return false;
}

void ViewHarness::tapAt(QPointF point)
{
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, point.toPoint());
}

void ViewHarness::drag(QPoint from, QPoint to)
{
    // From x 10 to x 110 the moves go to 20, 30 and so on up to 110, each after 10 ms, so that the
    // gesture takes time as well as distance.
    QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(m_window, from + (to - from) * step / 10, 10);
    QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, to, 10);
}

void ViewHarness::click(const QString& name)
{
    // Items that loaders make may come a moment after the window has opened.
    QQuickItem* target = nullptr;
    QTRY_VERIFY2((target = item(name)), qPrintable(name));
    click(target);
}

void ViewHarness::click(QQuickItem* target)
{
    QVERIFY(target);
    // Mapped anew at each call, since the item may still be moving between the checks and the tap.
    const auto centre = [target] { return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)); };
    // Visible, inside the window and no longer moving in.
    QTRY_VERIFY2(target->isVisible(), qPrintable(target->objectName()));
    waitStill([&centre] { return centre(); });
    // Without this a target that never came to rest would still be tapped, wherever it happened to
    // be.
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY2(QRectF(QPointF(0, 0), m_window->size()).contains(centre()), qPrintable(target->objectName()));
    tapAt(centre());
}

void ViewHarness::waitConfirmOnScreen()
{
    QObject* onScreen = object(QStringLiteral("confirmOnScreen"));
    QVERIFY(onScreen);
    QTRY_VERIFY(m_store->commands()->hasPendingConfirm());
    // Both sides are read again on each try, so a request that replaces the first one while
    // waiting is the one compared.
    QTRY_COMPARE(onScreen->property("presented").toString(), m_store->commands()->pendingConfirmId());
}

void ViewHarness::waitEntrances()
{
    const auto showing = [this] {
        int count = 0;
        const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            // QML names the class of a type written in a file like Entrance_QMLTYPE_7; the
            // underscore keeps out types whose names merely begin with Entrance.
            if (QByteArrayView(item->metaObject()->className()).startsWith("Entrance_")
                && !item->property("shown").toBool())
                ++count;
            for (QQuickItem* child : item->childItems())
                visit(child);
        };
        if (m_window)
            visit(m_window->contentItem());
        return count;
    };
    QTRY_COMPARE(showing(), 0);
}

void ViewHarness::waitStill(const std::function<QVariant()>& value)
{
    FrameCount frames(m_window);
    // It is found still moving only once it has moved for 15 s of the animations' own
    // time, whichever clock steps them: the render loop steps them by a frame's interval
    // a frame (900 frames), or, once frames come late, by the wall clock (15 s). A busy
    // machine draws fewer frames in a second; counted in seconds alone, a motion of
    // 0.3 s drawn a frame a second would seem endless.
    QElapsedTimer clock;
    clock.start();
    int framesMoving = 0;
    for (;;) {
        QVERIFY(QQuickTest::qWaitForPolish(m_window));
        const QVariant before = value();
        // Two frames asked for after the reading: the first may have been under way
        // before it, the second has stepped the animations since.
        frames.take();
        for (int drawn = 1; drawn <= 2; ++drawn) {
            // A window at rest draws nothing by itself; without this request the count would stand
            // still and the wait time out.
            m_window->update();
            QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= drawn, 60000);
        }
        QVERIFY(QQuickTest::qWaitForPolish(m_window));
        if (value() == before)
            return;
        framesMoving += frames.count();
        // Fails once both limits are passed. At 60 frames a second they meet at 15 s; at 5 a
        // second the 900 frames take 180 s.
        QVERIFY2(framesMoving < 900 || clock.elapsed() < 15000, "still moving");
    }
}

void ViewHarness::typeInto(const QString& name, const QString& text)
{
    click(name);
    QQuickItem* field = item(name);
    // Keys are sent to the window, which passes them to the item with the focus; typed sooner, the
    // first ones could go elsewhere.
    QTRY_VERIFY(field->hasActiveFocus());
    typeText(text);
}

void ViewHarness::typeText(const QString& text)
{
    // Latin-1 text such as digits and letters: toLatin1() turns other characters into 0.
    for (const QChar c : text)
        QTest::keyClick(m_window, c.toLatin1());
}

QImage ViewHarness::grab() const
{
    return m_window ? m_window->grabWindow() : QImage();
}

void ViewHarness::saveShot(const QString& file)
{
    QTest::qWait(400); // let fades and springs settle
    const QImage shot = grab();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(QStringLiteral(TOVREN_ARTIFACT_DIR "/") + file));
}

void ViewHarness::screenshots(const QString& name)
{
    // Takes the background as it stands, so this has to come before a test chooses a light one.
    saveShot(name + QStringLiteral("-dark.png"));
    Settings::instance().setBgChoice(BgChoice::white);
    saveShot(name + QStringLiteral("-light.png"));
    storedsettings::store("bgChoice", QVariant());
}

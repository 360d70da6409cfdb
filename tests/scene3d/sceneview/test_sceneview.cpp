// SceneCarView.qml shown in a window under Xvfb, over the stand-in car: what each
// state change shows, probed in the drawn pixels, and the owner's fingers.
#include "scene3d/animation/frameclock.h"
#include "scene3d/carnodes/carnames.h"
#include "scene3d/carnodes/carnodes.h"
#include "scene3d/decorations/plate.h"
#include "scene3d/motion/introgate.h"
#include "scene3d/review/reviewtestsupport.h"
#include "scene3d/scene/mirroredcopy.h"
#include "scene3d/scene/scenenodes.h"
#include "scene3d/scenecarcontroller.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QPointingDevice>
#include <QQmlEngine>
#include <QQuick3D>
#include <QQuick3DObject>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <memory>

Q_IMPORT_QML_PLUGIN(Tovren_Scene3DPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_CorePlugin)

namespace {

QString artifact(const QString& name)
{
    QDir().mkpath(QStringLiteral(TOVREN_ARTIFACT_DIR));
    return QDir(QStringLiteral(TOVREN_ARTIFACT_DIR)).filePath(name);
}

int difference(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

} // namespace

class SceneViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickView> window;
    VirtualFrameClock clock;
    IntroGate gate;
    QTemporaryDir atlasDir;
    SceneCarController* controller = nullptr;
    QQuickItem* view = nullptr;
    SceneCarInputs inputs;

    SceneCarCoordinator& scene() { return *controller->coordinator(); }

    QImage grab()
    {
        // Whatever the clock moved is drawn by the next frame.
        window->update();
        QTest::qWait(30);
        return window->grabWindow();
    }

    void apply()
    {
        controller->setInputs(inputs);
        clock.advance(1.0); // every change done
    }

    QVector3D centreOf(QQuick3DObject* node) const
    {
        const GltfBounds box = boundingBox({node}, nullptr);
        return (box.min + box.max) / 2;
    }

    QQuick3DObject* part(const QString& text) const
    {
        return collectNodesContaining(controller->coordinator()->carPivot(), text).value(0);
    }

    // Turns the car about its axis to `yaw` (the turntable is still: the clock
    // moves only when told).
    void turnCar(float yaw)
    {
        scene().panBegan();
        scene().panChanged({(yaw - scene().motion().carYaw()) / 0.0075, 0});
        scene().panEnded();
        clock.advance(1.0);
        scene().panBegan(); // keeps the turntable still for the picture
        clock.advance(0.01);
    }

    // Where the node's box lands on screen.
    QRect screenArea(QQuick3DObject* node, QSize size = {390, 844}) const
    {
        const GltfBounds box = boundingBox({node}, nullptr);
        QPolygon corners;
        for (int i = 0; i < 8; ++i)
            corners << projected(view,
                                 {i & 1 ? box.max.x() : box.min.x(), i & 2 ? box.max.y() : box.min.y(),
                                  i & 4 ? box.max.z() : box.min.z()});
        return corners.boundingRect().intersected(QRect(QPoint(0, 0), size));
    }

    static int changedPixels(const QImage& a, const QImage& b, const QRect& area)
    {
        int changed = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                changed += difference(a.pixelColor(x, y), b.pixelColor(x, y)) > 40;
        return changed;
    }

    QPointingDevice* touchDevice()
    {
        static QPointingDevice* device = QTest::createTouchDevice();
        return device;
    }

    void drag(QPoint from, QPoint by)
    {
        grab(); // picks see the scene as last drawn
        QPointingDevice* device = touchDevice();
        QTest::touchEvent(window.get(), device).press(0, from);
        QTest::qWait(8);
        const int steps = 12;
        for (int i = 1; i <= steps; ++i)
            QTest::touchEvent(window.get(), device).move(0, from + by * i / steps);
        QTest::qWait(8);
        QTest::touchEvent(window.get(), device).release(0, from + by);
        QTest::qWait(8);
    }

    void tapAt(QPoint at)
    {
        QPointingDevice* device = touchDevice();
        QTest::touchEvent(window.get(), device).press(0, at);
        QTest::qWait(8);
        QTest::touchEvent(window.get(), device).release(0, at);
        QTest::qWait(8);
        QTest::qWait(20);
    }

    void settleTurn()
    {
        scene().panEnded();
        clock.advance(0.6);
    }

private slots:
    void initTestCase()
    {
        QImage atlas(512, 512, QImage::Format_RGB32);
        atlas.fill(QColor(40, 40, 44));
        QVERIFY(atlas.save(atlasDir.filePath(QStringLiteral("TextureMapAtlas.png"))));
        setPlateAtlasPath(atlasDir.filePath(QStringLiteral("TextureMapAtlas.png")));

        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(390, 844);
        window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Scene3D/SceneCarView.qml")));
        QVERIFY2(window->rootObject(),
                 qPrintable(window->errors().isEmpty() ? QString() : window->errors().first().toString()));
        controller = window->rootObject()->property("controller").value<SceneCarController*>();
        view = window->rootObject()->property("view").value<QQuickItem*>();
        QVERIFY(controller && view);
        controller->setFrameClock(&clock);
        gate.finishSplash();
        gate.markPlayed(); // a later scene of the run: at home at once
        controller->setIntroGate(&gate);
        inputs.bg = QColor(0x35, 0x35, 0x3A); // graphite, the default page
        inputs.paint = RgbColor::fromRgb24(0xFAFAF8); // pearl white: the parts stand out on it
        inputs.plate = QStringLiteral("鲁A·12345");
        inputs.lightCount = 5;
        inputs.modelState.mirrorsFolded = false;
        controller->setInputs(inputs);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        controller->setProperty("source",
                                QUrl::fromLocalFile(QDir(QStringLiteral(TOVREN_MODEL_DIR)).filePath("solvane8.glb")));
        QTRY_COMPARE(controller->status(), SceneCarController::Status::Ready);
        QVERIFY(controller->coordinator()->carPivot());
        clock.advance(1);
        scene().panBegan(); // hold the turntable
        clock.advance(0.01);
    }

    void cleanupTestCase()
    {
        // Hidden, the window draws no more: its scene can go while no frame of it
        // is being drawn.
        window->hide();
        QTest::qWait(50);
        window.reset();
        setPlateAtlasPath({});
    }

    void showsTheCarOnThePageColour()
    {
        const QImage image = grab();
        QVERIFY(image.save(artifact(QStringLiteral("scene-car.png"))));
        for (auto [bg, paint, name] : {std::tuple{QColor(0x35, 0x35, 0x3A), 0xB3BAC4u, "scene-graphite-silver.png"},
                                       std::tuple{QColor(0xDD, 0xEB, 0xF7), 0xFAFAF8u, "scene-sky-white.png"}}) {
            SceneCarInputs other = inputs;
            other.bg = bg;
            other.paint = RgbColor::fromRgb24(paint);
            controller->setInputs(other);
            clock.advance(0.1);
            grab().save(artifact(QString::fromLatin1(name)));
        }
        controller->setInputs(inputs);
        clock.advance(0.1);
        QCOMPARE(meanColour(image, {5, 5}, 2).rgb() & 0xFFFFFF, inputs.bg.rgb() & 0xFFFFFF);
        const QPoint door = projected(view, centreOf(part("lf_door_cheqi")));
        const QColor paint = meanColour(image, door, 2);
        QVERIFY2(paint.lightness() > 120, qPrintable(describe(paint)));
    }

    void partsOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("probe"); // the node whose places are probed
        QTest::addColumn<float>("yaw"); // the car turned so that the part faces the camera

        QTest::newRow("left front door") << "lf_door"
                                         << "lf_door_cheqi" << 0.0f;
        QTest::newRow("left rear door") << "lr_door"
                                        << "lr_door_cheqi" << 0.0f;
        QTest::newRow("right front door") << "rf_door"
                                          << "rf_door_cheqi" << float(M_PI);
        QTest::newRow("right rear door") << "rr_door"
                                         << "rr_door_cheqi" << float(M_PI);
        QTest::newRow("trunk") << "trunk"
                               << "trunk_cheqi" << float(M_PI);
        QTest::newRow("hood") << "hood"
                              << "yinqinggai_panel" << 0.0f;
        QTest::newRow("sunroof slid") << "sunroof slid"
                                      << "car_body_top_glass" << 0.0f;
        QTest::newRow("sunroof tilted") << "sunroof tilted"
                                        << "car_body_top_glass" << 0.0f;
        QTest::newRow("windows down") << "windows"
                                      << "lf_door_glass" << 0.0f;
    }

    // Each part, opened, is drawn somewhere else: the pixels where it was and where
    // it went change, and nothing far from it does.
    void partsOpen()
    {
        QFETCH(QString, name);
        QFETCH(QString, probe);
        QFETCH(float, yaw);
        turnCar(yaw);
        QQuick3DObject* node = part(probe);
        QVERIFY(node);
        const QRect closedArea = screenArea(node);
        const QImage closed = grab();

        CarModelState open = inputs.modelState;
        const QStringList doors{"lf_door", "rf_door", "lr_door", "rr_door"};
        if (doors.contains(name))
            open.doors[std::size_t(doors.indexOf(name))] = true;
        else if (name == "trunk")
            open.trunkOpen = true;
        else if (name == "hood")
            open.hoodOpen = true;
        else if (name == "sunroof slid")
            open.sunroof = 2;
        else if (name == "sunroof tilted")
            open.sunroof = 1;
        else
            open.windows = {0.78f, 0.78f, 0.78f, 0.78f};
        inputs.demoState = open;
        apply();
        const QRect openArea = screenArea(node);
        const QImage opened = grab();
        opened.save(artifact(QStringLiteral("scene-open-%1.png").arg(QString(name).replace(' ', '-'))));
        inputs.demoState.reset();
        apply();
        settleTurn();

        const int moved = changedPixels(closed, opened, closedArea.united(openArea));
        const int far = changedPixels(closed, opened, QRect(300, 700, 80, 120)); // the floor far in front
        QVERIFY2(moved >= 40, qPrintable(QStringLiteral("%1 pixels changed").arg(moved)));
        QCOMPARE(far, 0);
    }

    void lampsLightUp()
    {
        turnCar(float(M_PI_4)); // the front to the camera
        QQuick3DObject* lamp = part("qiandadeng_headlight_map_c");
        QVERIFY(lamp);
        const QRect area = screenArea(lamp);
        inputs.lightCount = 2;
        apply();
        grab(); // the frame of the new lights drawn before the one compared
        const QImage off = grab();
        inputs.demoLights = true;
        apply();
        const QImage on = grab();
        on.save(artifact(QStringLiteral("scene-lamps-on.png")));
        inputs.demoLights.reset();
        inputs.modelState.lightsOn = true; // the vehicle's lamps take over again...
        apply();
        inputs.modelState.lightsOn = false; // ...and go out
        apply();
        const QImage outAgain = grab();
        inputs.lightCount = 5;
        apply();
        settleTurn();

        // The lamp part is both light bars, so its area also holds the nose between
        // them: count the pixels that light up rather than average the area.
        int brightened = 0;
        QColor brightest(Qt::black);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor before = off.pixelColor(x, y), after = on.pixelColor(x, y);
                brightened += after.lightness() > before.lightness() + 40;
                if (after.lightness() > brightest.lightness())
                    brightest = after;
            }
        QVERIFY2(brightened >= 20, qPrintable(QStringLiteral("%1 pixels lit").arg(brightened)));
        const int stillLit = changedPixels(off, outAgain, area);
        QVERIFY2(stillLit < brightened / 10,
                 qPrintable(QStringLiteral("%1 of %2 pixels still lit").arg(stillLit).arg(brightened)));
        // The glow is white on the head lamps.
        QVERIFY2(brightest.lightness() > 200 && std::abs(brightest.red() - brightest.blue()) < 40,
                 qPrintable(describe(brightest)));
    }

    // The plates show the plate texture: on the stand-in's front plate (whose face
    // takes the whole texture) the two plates with their white text and borders
    // over the blue, where the file's plate is plain blue. Drawn three times larger
    // to see the small plate.
    void platesShowTheText()
    {
        turnCar(float(M_PI_4)); // the front to the camera
        window->resize(1170, 2532);
        QTRY_COMPARE(int(view->width()), 1170);
        QQuick3DObject* plate = part("chepai_front");
        QVERIFY(plate);
        const QImage image = grab();
        const QRect area = screenArea(plate, image.size());
        window->resize(390, 844);
        QTRY_COMPARE(int(view->width()), 390);
        settleTurn();
        image.copy(area.adjusted(-20, -20, 20, 20)).save(artifact(QStringLiteral("scene-plate.png")));
        // The upper half of the face holds the plates.
        const QRect plates(area.left() + area.width() / 6, area.top() + area.height() / 8, area.width() * 2 / 3,
                           area.height() * 3 / 8);
        int light = 0, blue = 0;
        for (int y = plates.top(); y <= plates.bottom(); ++y)
            for (int x = plates.left(); x <= plates.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                light += c.lightness() > 110 && std::abs(c.red() - c.blue()) < 70;
                blue += c.blue() > c.red() + 50;
            }
        QVERIFY2(light >= 10 && blue >= 60, qPrintable(QStringLiteral("light %1, blue %2").arg(light).arg(blue)));
    }

    // The stand-in car's body is closed under its hood; with the shell hidden the
    // bay built under the hood shows: a dark cover with light lettering.
    void engineBayUnderTheOpenHood()
    {
        QQuick3DObject* shell = part("car_body");
        QVERIFY(shell && nodeName(shell) == QStringLiteral("car_body"));
        QQuick3DObject* cover = part("enginebaycoverplate");
        QVERIFY(cover);
        setHidden(shell, true);
        inputs.demoState = inputs.modelState;
        inputs.demoState->hoodOpen = true;
        apply();
        const QImage image = grab();
        image.save(artifact(QStringLiteral("scene-engine-bay.png")));
        const QRect area = screenArea(cover);
        inputs.demoState.reset();
        apply();
        setHidden(shell, false);
        int dark = 0, light = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const int l = image.pixelColor(x, y).lightness();
                dark += l < 45;
                light += l > 150;
            }
        QVERIFY2(dark > 200 && light > 10, qPrintable(QStringLiteral("dark %1, light %2").arg(dark).arg(light)));
    }

    // Below the car the floor shows the car mirrored, fading into the page colour.
    void floorReflectsTheCar()
    {
        turnCar(0);
        const QImage image = grab();
        QQuick3DObject* door = part("lf_door_cheqi");
        const QVector3D above = centreOf(door);
        const QPoint reflected = projected(view, {above.x(), -above.y(), above.z()});
        const QColor floor = meanColour(image, {40, 780}, 2);
        const QColor mirrored = meanColour(image, reflected, 2);
        QCOMPARE(floor.rgb() & 0xFFFFFF, inputs.bg.rgb() & 0xFFFFFF); // plain page colour away from the car
        QVERIFY2(mirrored.lightness() > floor.lightness() + 20, qPrintable(describe(mirrored) + " " + describe(floor)));
        image.save(artifact(QStringLiteral("scene-reflection.png")));
        QVERIFY2(mirrored.lightness() < meanColour(image, projected(view, above), 2).lightness(),
                 "the reflection is fainter than the car");
        // It is drawn by the view beneath at half the resolution, not by the car's.
        QVERIFY(controller->reflectionStage());
        QCOMPARE(parentNode(scene().stage().reflection()->mirror()), controller->reflectionStage());
        QCOMPARE(parentNode(scene().reflectionCamera()), controller->reflectionStage());
    }

    // --- Fingers ---------------------------------------------------------------------

    void dragOnTheCarTurnsIt()
    {
        turnCar(0);
        settleTurn();
        const QPoint door = projected(view, centreOf(part("lf_door_cheqi")));
        const float before = scene().motion().carYaw();
        drag(door, QPoint(120, 0));
        QVERIFY2(std::abs(scene().motion().carYaw() - (before + 120 * 0.0075f)) < 0.01f,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(scene().motion().carYaw())));
        QVERIFY(scene().motion().isSpinning()); // turning on again after the release
        QVERIFY(!scene().motion().isCameraGestureActive());

        // A drag that starts on the floor beside the car turns nothing.
        const float turned = scene().motion().carYaw();
        drag({40, 760}, QPoint(120, 0));
        QCOMPARE(scene().motion().carYaw(), turned);

        // Down on the car raises the camera, which eases back after the release.
        turnCar(0);
        settleTurn();
        const QVector3D rest = position(scene().camera());
        drag(projected(view, centreOf(part("lf_door_cheqi"))), QPoint(0, 60));
        QVERIFY2(position(scene().camera()).y() > rest.y() + 0.3f,
                 qPrintable(QString::number(position(scene().camera()).y())));
        clock.advance(0.6);
        QVERIFY((position(scene().camera()) - rest).length() < 1e-3f);
        scene().panBegan(); // hold the turntable again
    }

    void tapsReachThePage()
    {
        scene().panEnded();
        clock.advance(1);
        QSignalSpy model(controller, &SceneCarController::modelTapped);
        QSignalSpy blank(controller, &SceneCarController::blankTapped);
        tapAt({200, 600});
        QCOMPARE(model.size(), 1);
        tapAt({200, 80}); // near the top while the cards are down
        QCOMPARE(model.size(), 1);

        // Right after a pan a tap is taken for its end.
        drag(projected(view, centreOf(part("lf_door_cheqi"))), QPoint(60, 0));
        tapAt({200, 600});
        QCOMPARE(model.size(), 1);
        clock.advance(0.3);
        tapAt({200, 600});
        QCOMPARE(model.size(), 2);

        inputs.acPanelOpen = true;
        apply();
        tapAt({200, 80});
        QCOMPARE(blank.size(), 1);
        QCOMPARE(model.size(), 2);
        inputs.acPanelOpen = false;
        apply();
        scene().panBegan();
    }

    void twoFingersTwiceAskForDemo()
    {
        QSignalSpy demo(controller, &SceneCarController::demoRequested);
        QSignalSpy model(controller, &SceneCarController::modelTapped);
        scene().panEnded();
        clock.advance(1);
        QPointingDevice* device = touchDevice();
        const auto twoFingerTap = [&] {
            QTest::touchEvent(window.get(), device).press(0, {170, 600}).press(1, {230, 600});
            QTest::qWait(8);
            QTest::touchEvent(window.get(), device).release(0, {170, 600}).release(1, {230, 600});
            QTest::qWait(8);
        };
        twoFingerTap();
        QCOMPARE(demo.size(), 0);
        twoFingerTap();
        QCOMPARE(demo.size(), 1);
        QCOMPARE(model.size(), 0); // two fingers make no one-finger tap
        tapAt({200, 600}); // a one-finger tap after them counts again
        QCOMPARE(model.size(), 1);

        // On a desktop, a double click with Ctrl held.
        QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::ControlModifier, {200, 600});
        QCOMPARE(demo.size(), 2);
        scene().panBegan();
    }

    void pinchZoomsAndEasesBack()
    {
        scene().panEnded();
        clock.advance(1);
        const QVector3D rest = position(scene().camera());
        const QVector3D target = scene().motion().restCameraTarget();
        QPointingDevice* device = touchDevice();
        QTest::touchEvent(window.get(), device).press(0, {150, 600}).press(1, {250, 600});
        QTest::qWait(8);
        for (int i = 1; i <= 10; ++i)
            QTest::touchEvent(window.get(), device).move(0, {150 - 6 * i, 600}).move(1, {250 + 6 * i, 600});
        QTest::qWait(8);
        QTest::touchEvent(window.get(), device).release(0, {90, 600}).release(1, {310, 600});
        QTest::qWait(8);
        // Released, the camera eases back only as the clock moves.
        const float closer = (position(scene().camera()) - target).length();
        QVERIFY2(closer < (rest - target).length() * 0.95f, qPrintable(QString::number(closer)));
        clock.advance(0.4);
        QVERIFY((position(scene().camera()) - rest).length() < 1e-3f);

        // The mouse wheel stands in for it on a desktop.
        QWheelEvent wheel({200, 600}, window->mapToGlobal(QPointF(200, 600)), {}, {0, 240}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window.get(), &wheel);
        QVERIFY((position(scene().camera()) - target).length() < (rest - target).length() * 0.8f);
        QTest::qWait(400); // the wheel's pinch ends a moment after the last notch
        clock.advance(0.4);
        QVERIFY((position(scene().camera()) - rest).length() < 1e-3f);
        scene().panBegan();
    }

    // A file that is read at once (here one that is not there) still reports from
    // the event loop: whoever sets the source connects after setting it and hears it.
    void unreadableFileReportedAfterTheSetter()
    {
        SceneCarController other;
        other.setStage(controller->stage());
        QSignalSpy unreadable(&other, &SceneCarController::modelUnreadable);
        other.setSource(QUrl::fromLocalFile(QStringLiteral("/nonexistent/solvane8.glb")));
        QCOMPARE(unreadable.size(), 0);
        QCOMPARE(other.status(), SceneCarController::Status::Loading);
        QTRY_COMPARE(unreadable.size(), 1);
        QCOMPARE(other.status(), SceneCarController::Status::Unreadable);
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QSurfaceFormat::setDefaultFormat(QQuick3D::idealSurfaceFormat(4));
    SceneViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_sceneview.moc"

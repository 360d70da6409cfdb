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
#include "scene3d/support/standinscene.h"

#include "scene3d/support/sceneviewtest.h"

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

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <memory>

namespace {

using sceneview::artifact;

int difference(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// The luminance of a colour's sRGB components, 0 to 255 (Rec. 709 weights).
double luma(const QColor& c)
{
    return 0.2126 * c.red() + 0.7152 * c.green() + 0.0722 * c.blue();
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
    // While the car was shown part by part: the frames drawn, and its largest size.
    int heldBackFrames = 0;
    float heldBackScale = 0;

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

    // Where a point of the scene lands in the view, unrounded.
    QPointF viewPoint(const QVector3D& world) const
    {
        QVector3D onScreen;
        QMetaObject::invokeMethod(view, "mapFrom3DScene", Q_RETURN_ARG(QVector3D, onScreen), Q_ARG(QVector3D, world));
        return onScreen.toPointF();
    }

    // The box around the car's vertices as the view projects them. The outermost
    // vertices are found in the camera's own space (x / depth and y / depth grow
    // with the view's x and y whatever the field of view), then projected by the
    // view.
    QRectF carOnScreen(const QList<QVector3D>& vertices)
    {
        const QMatrix4x4 toWorld = worldTransform(scene().carPivot());
        const QMatrix4x4 toEye = worldTransform(scene().camera()).inverted();
        std::array<QVector3D, 4> outermost;
        std::array<float, 4> reach{FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX};
        for (const QVector3D& vertex : vertices) {
            const QVector3D world = toWorld.map(vertex);
            const QVector3D eye = toEye.map(world);
            const float across = eye.x() / -eye.z();
            const float up = eye.y() / -eye.z();
            for (auto [i, value, lower] : {std::tuple{0, across, true}, std::tuple{1, across, false},
                                           std::tuple{2, up, true}, std::tuple{3, up, false}}) {
                if (lower ? value < reach[i] : value > reach[i]) {
                    reach[i] = value;
                    outermost[i] = world;
                }
            }
        }
        QPolygonF corners;
        for (const QVector3D& world : outermost)
            corners << viewPoint(world);
        return corners.boundingRect();
    }

    // Turns the car to `yaw` (radians) and holds it there.
    void holdCarAt(float yaw)
    {
        scene().panBegan();
        scene().panChanged({(yaw - scene().motion().carYaw()) / 0.0075, 0});
    }

    void showAt(QSize size)
    {
        window->resize(size);
        QTRY_COMPARE(view->size(), QSizeF(size));
        grab(); // the camera's projection follows the view's size when drawn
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
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
        const QMetaObject::Connection frames = connect(window.get(), &QQuickWindow::frameSwapped, this, [this] {
            SceneCarCoordinator* coordinator = controller->coordinator();
            if (coordinator && coordinator->isHeldBack() && coordinator->carPivot()) {
                ++heldBackFrames;
                heldBackScale = std::max(heldBackScale, scale(coordinator->carPivot()).x());
            }
        });
        controller->setProperty("source",
                                QUrl::fromLocalFile(QDir(QStringLiteral(TOVREN_MODEL_DIR)).filePath("solvane8.glb")));
        // The car is shown part by part, a new look a frame, each frame long on llvmpipe.
        QTRY_COMPARE_WITH_TIMEOUT(controller->status(), SceneCarController::Status::Ready, 60000);
        disconnect(frames);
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

    // A test that showed the window in another size leaves it as the others expect it.
    void cleanup()
    {
        if (window->size() != QSize(390, 844))
            showAt({390, 844});
    }

    // In its window the car is shown part by part over several frames, a speck until it
    // is whole, so that no one frame prepares the shaders of every material; the
    // window keeps drawing meanwhile, and the controller is ready once the car is whole.
    void carShownPartByPartInItsWindow()
    {
        QVERIFY2(heldBackFrames >= 4, qPrintable(QString::number(heldBackFrames)));
        QVERIFY(heldBackScale > 0);
        QVERIFY(heldBackScale < scale(scene().carPivot()).x() / 500);
        QVERIFY(!scene().isHeldBack());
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
    // bay built under the hood shows: a dark cover with light lettering. The studio
    // lights the cover's dark grey as it lights the paint, so it reads a dark grey,
    // well below the lettering, rather than black.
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
                dark += l < 100;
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

    // --- Framing -----------------------------------------------------------------------

    // Turned to any angle the car stays whole in the view and turns about the view's
    // middle column, front and rear on centred; a view wider than a phone shows the
    // car as tall as a phone does, never larger.
    void carStaysInFrame_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("phone 390 x 844") << QSize(390, 844);
        QTest::newRow("wide 800 x 900") << QSize(800, 900);
        QTest::newRow("landscape 1280 x 800") << QSize(1280, 800);
    }

    void carStaysInFrame()
    {
        QFETCH(QSize, size);
        const QList<QVector3D> vertices = standin::meshVertices(scene().carPivot(), scene().carPivot());
        QVERIFY(vertices.size() > 1000);
        GltfBounds box;
        for (const QVector3D& vertex : vertices)
            box.add(vertex);
        const QVector3D footprintCentre((box.min.x() + box.max.x()) / 2, box.min.y(), (box.min.z() + box.max.z()) / 2);

        // The share of the view's height the car takes in a phone-shaped view, side on.
        const float sideOn = qDegreesToRadians(135.0f);
        holdCarAt(sideOn);
        showAt({390, 844});
        const double phoneShare = carOnScreen(vertices).height() / 844;

        showAt(size);
        QCOMPARE(scene().reflectionCamera()->property("fieldOfView"), scene().camera()->property("fieldOfView"));
        const QRectF whole(QPointF(0, 0), QSizeF(size));
        const double middle = size.width() / 2.0;
        QStringList faults;
        for (int degrees = 0; degrees < 360; degrees += 10) {
            holdCarAt(qDegreesToRadians(float(degrees)));
            const QRectF area = carOnScreen(vertices);
            if (!whole.contains(area))
                faults << QStringLiteral("%1°: x %2...%3, y %4...%5")
                              .arg(degrees)
                              .arg(area.left(), 0, 'f', 1)
                              .arg(area.right(), 0, 'f', 1)
                              .arg(area.top(), 0, 'f', 1)
                              .arg(area.bottom(), 0, 'f', 1);
            const QPointF axis = viewPoint(worldTransform(scene().carPivot()).map(footprintCentre));
            if (std::abs(axis.x() - middle) > 1)
                faults << QStringLiteral("%1°: the car's middle at x %2").arg(degrees).arg(axis.x(), 0, 'f', 1);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));

        for (const float frontOrRear : {45.0f, 225.0f}) {
            holdCarAt(qDegreesToRadians(frontOrRear));
            const QRectF area = carOnScreen(vertices);
            QVERIFY2(std::abs(area.center().x() - middle) < 2,
                     qPrintable(QStringLiteral("%1°: x %2...%3").arg(frontOrRear).arg(area.left()).arg(area.right())));
        }

        holdCarAt(sideOn);
        const QRectF sideArea = carOnScreen(vertices);
        QVERIFY2(std::abs(sideArea.height() / size.height() - phoneShare) < 0.01 * phoneShare,
                 qPrintable(QStringLiteral("%1 of the height, %2 in a phone")
                                .arg(sideArea.height() / size.height())
                                .arg(phoneShare)));
        grab().save(artifact(QStringLiteral("scene-frame-%1x%2.png").arg(size.width()).arg(size.height())));
    }

    // --- Paint and studio ------------------------------------------------------------

    void paintShows_data()
    {
        QTest::addColumn<QColor>("page");
        QTest::addColumn<uint>("paint");
        QTest::addColumn<double>("low"); // bounds of the flank's luminance
        QTest::addColumn<double>("high");

        const QColor graphite(0x35, 0x35, 0x3A), white(0xFF, 0xFF, 0xFF);
        // Silver and pearl white read within a quarter of their paint.
        const auto near = [](uint paint) {
            const double l = luma(RgbColor::fromRgb24(paint).toQColor());
            return std::pair{0.75 * l, 1.25 * l};
        };
        for (const auto& [name, page] : {std::pair{"dark page", graphite}, std::pair{"light page", white}}) {
            const auto [silverLow, silverHigh] = near(0xB3BAC4);
            QTest::addRow("silver, %s", name) << page << 0xB3BAC4u << silverLow << silverHigh;
            const auto [whiteLow, whiteHigh] = near(0xFAFAF8);
            QTest::addRow("pearl white, %s", name) << page << 0xFAFAF8u << whiteLow << whiteHigh;
            // Black reads dark, yet the studio's light shows on it.
            const double black = luma(QColor(0x0F, 0x0F, 0x12));
            QTest::addRow("graphite black, %s", name) << page << 0x0F0F12u << black + 20 << 110.0;
        }
    }

    // Under the home page's lights (ambient, key and spot) the paint shows on the
    // flank, the studio in the side glass, and the rims are bright metal, on either
    // page.
    void paintShows()
    {
        QFETCH(QColor, page);
        QFETCH(uint, paint);
        QFETCH(double, low);
        QFETCH(double, high);
        const SceneCarInputs before = inputs;
        inputs.bg = page;
        inputs.paint = RgbColor::fromRgb24(paint);
        inputs.lightCount = 3;
        apply();
        turnCar(0);
        grab();
        const QImage image = grab();
        inputs = before;
        apply();
        image.save(artifact(QStringLiteral("scene-paint-%1-%2.png")
                                .arg(paint, 6, 16, QLatin1Char('0'))
                                .arg(page.lightness() > 128 ? "light" : "dark")));

        const auto patch = [&](const char* name) {
            QQuick3DObject* node = part(QString::fromLatin1(name));
            return node ? meanColour(image, projected(view, centreOf(node)), 4) : QColor();
        };
        const QColor flank = patch("lf_door_cheqi");
        QVERIFY2(
            luma(flank) >= low && luma(flank) <= high,
            qPrintable(
                QStringLiteral("%1: %2, expected %3 to %4").arg(describe(flank)).arg(luma(flank)).arg(low).arg(high)));
        // The glass itself is nearly black: what shows is the studio it mirrors.
        const QColor glass = patch("lf_door_glass");
        QVERIFY2(luma(glass) > 100, qPrintable(describe(glass)));
        // Silver rims (#CCD1DB) read within a third of their colour.
        const QColor rim = patch("wheel_rim_fl");
        QVERIFY2(luma(rim) > luma(QColor(0xCC, 0xD1, 0xDB)) * 2 / 3, qPrintable(describe(rim)));
    }

    // The reflection is drawn at half the resolution and brought up to the full
    // size through a filter: along the edge where the mirrored car meets the floor
    // the boundary moves smoothly from one column to the next, where drawing the
    // half-size picture texel by texel would move it in steps of 2 px.
    void reflectionEdgesAreSmooth()
    {
        turnCar(0);
        grab();
        const QImage image = grab();
        // The lowest edge of the reflection, its boundary with the plain floor
        // below, found in each column from the bottom up to a fraction of a pixel.
        QQuick3DObject* car = scene().carPivot();
        const GltfBounds box = boundingBox({car}, nullptr);
        const QPoint under = projected(view, {0, -box.max.y() * 0.5f, 0});
        const QColor floor = inputs.bg;
        image.copy(QRect(under - QPoint(120, 60), QSize(240, 160)))
            .scaled(960, 640)
            .save(artifact(QStringLiteral("scene-reflection-edge.png")));
        QList<double> edge;
        for (int x = under.x() - 60; x <= under.x() + 60; ++x) {
            int y = image.height() - 9;
            while (y > under.y() + 8 && difference(image.pixelColor(x, y), floor) < 24)
                --y;
            // y is the lowest clearly reflected pixel; below it the reflection fades
            // into the floor. The boundary is where the colour is halfway between
            // the floor's and the reflection's just inside, between two pixels.
            const double half = std::max(difference(image.pixelColor(x, y - 8), floor), 24) / 2.0;
            int row = y + 6;
            while (row > y - 8 && difference(image.pixelColor(x, row), floor) < half)
                --row;
            const double above = difference(image.pixelColor(x, row), floor);
            const double below = difference(image.pixelColor(x, row + 1), floor);
            edge << row + 1 - (half - below) / std::max(above - below, 1.0);
        }
        // The longest stretch without a corner: where the boundary passes from one
        // part's mirror image to another's it jumps by several pixels or turns back.
        qsizetype bestStart = 0, bestLength = 0;
        double trend = 0;
        for (qsizetype start = 0, i = 1; i <= edge.size(); ++i) {
            const double step = i < edge.size() ? edge[i] - edge[i - 1] : 0;
            const bool corner = i == edge.size() || std::abs(step) >= 3 || step * trend < -0.25;
            if (std::abs(step) >= 0.5)
                trend = step;
            if (corner) {
                if (i - start > bestLength)
                    bestStart = start, bestLength = i - start;
                start = i;
                trend = 0;
            }
        }
        QVERIFY2(bestLength >= 30, qPrintable(QString::number(bestLength)));
        // Texel by texel, the boundary climbs a staircase of 2 px steps: from one
        // column to the next it moves by nothing, then by a whole step, and its
        // advance changes by a pixel or more. Filtered, it advances evenly.
        double largestStep = 0, largestChange = 0;
        for (qsizetype i = bestStart + 1; i < bestStart + bestLength; ++i) {
            largestStep = std::max(largestStep, std::abs(edge[i] - edge[i - 1]));
            if (i + 1 < bestStart + bestLength)
                largestChange = std::max(largestChange, std::abs(edge[i + 1] - 2 * edge[i] + edge[i - 1]));
        }
        QVERIFY2(largestStep < 1.5 && largestChange < 0.85,
                 qPrintable(
                     QStringLiteral("steps up to %1 px, changing by up to %2 px").arg(largestStep).arg(largestChange)));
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
        // The wheel's pinch ends a moment after the last notch.
        QTRY_VERIFY(!scene().motion().isCameraGestureActive());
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

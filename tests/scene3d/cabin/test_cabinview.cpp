// The cabin view drawn under Xvfb: the car inside with its windows of the cabin's
// glass, the streaks shown only with the airflow on, the cabin's own dark background
// in front of a light page, a drag and a fling turning the camera, and the frame
// clock left while nothing moves.
#include "scene3d/animation/frameclock.h"
#include "scene3d/carnodes/carnames.h"
#include "scene3d/interiorscene.h"
#include "scene3d/modelstore/modelstore.h"
#include "scene3d/scene/scenenodes.h"

#include "defaults/defaults.h"

#include "scene3d/support/sceneviewtest.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuick3D>
#include <QQuickItem>
#include <QQuickView>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using sceneview::artifact;

int brightness(const QImage& image, QPoint at)
{
    int sum = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QRgb p = image.pixel(std::clamp(at.x() + dx, 0, image.width() - 1),
                                       std::clamp(at.y() + dy, 0, image.height() - 1));
            sum += qRed(p) + qGreen(p) + qBlue(p);
        }
    return sum / 25;
}

struct Cabin {
    VirtualFrameClock clock;
    QQuickView window;
    InteriorScene* scene = nullptr;

    bool open(const QColor& bg, bool airflowOn, QSize size = QSize(390, 380))
    {
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(size);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Scene3D/InteriorSceneView.qml")));
        if (!window.rootObject())
            return false;
        scene = window.rootObject()->property("scene").value<InteriorScene*>();
        if (!scene)
            return false;
        scene->setFrameClock(&clock);
        scene->setBg(bg);
        scene->setAirflowOn(airflowOn);
        window.show();
        return QTest::qWaitForWindowExposed(&window, 30000);
    }
    QImage frame(double seconds = 0.1)
    {
        clock.advance(seconds, 1.0 / 60);
        QCoreApplication::processEvents();
        return window.grabWindow();
    }
    // Where a point of the car's space is drawn now.
    QPointF drawnAt(const QVector3D& point)
    {
        QVector3D onScreen;
        QMetaObject::invokeMethod(window.rootObject()->property("view").value<QQuickItem*>(), "mapFrom3DScene",
                                  Q_RETURN_ARG(QVector3D, onScreen), Q_ARG(QVector3D, point));
        return onScreen.toPointF();
    }
    // A drag from `from` by `by` in `steps` moves of `msPerStep` each (by the events'
    // clock, not waited for); the finger stays down.
    void dragBy(QPoint from, QPoint by, int steps, int msPerStep)
    {
        QTest::mousePress(&window, Qt::LeftButton, {}, from);
        for (int step = 1; step <= steps; ++step)
            QTest::mouseMove(&window, from + by * step / steps, msPerStep);
    }
    void release(QPoint at) { QTest::mouseRelease(&window, Qt::LeftButton, {}, at, 1); }
};

// The car's model file in place, copied once.
bool haveModel()
{
    const QString file = ModelStore::directory() + QStringLiteral("/solvane8.glb");
    return QFile::exists(file)
        || QFile::copy(QDir(QStringLiteral(TOVREN_MODEL_DIR)).filePath(QStringLiteral("solvane8.glb")), file);
}

} // namespace

class CabinViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir roots;

private slots:
    void initTestCase()
    {
        QVERIFY(roots.isValid());
        Defaults::setLocations(roots.filePath(QStringLiteral("config")), roots.filePath(QStringLiteral("data")));
    }

    // Without a model the cabin is its background, with the streaks in front of it.
    void backgroundFollowsThePage_data()
    {
        QTest::addColumn<QColor>("page");
        QTest::addColumn<QColor>("shown");
        QTest::newRow("white page") << QColor(Qt::white) << QColor::fromRgbF(0.208f, 0.208f, 0.227f);
        QTest::newRow("dark blue page") << QColor(0x20, 0x30, 0x48) << QColor(0x20, 0x30, 0x48);
    }

    void backgroundFollowsThePage()
    {
        QFETCH(QColor, page);
        QFETCH(QColor, shown);
        QCOMPARE(InteriorScene::cabinBackground(page), shown);
        Cabin cabin;
        QVERIFY(cabin.open(page, true));
        QTRY_COMPARE(cabin.scene->streaks().size(), 48);
        const QImage image = cabin.frame();
        const QRgb corner = image.pixel(3, 3);
        QVERIFY2(qAbs(qRed(corner) - shown.red()) <= 2 && qAbs(qGreen(corner) - shown.green()) <= 2
                     && qAbs(qBlue(corner) - shown.blue()) <= 2,
                 qPrintable(QString::number(corner, 16)));
        QVERIFY(!cabin.scene->hasCar());
        image.save(artifact(QStringLiteral("cabin-empty-%1.png").arg(page.name().mid(1))));
    }

    // The car is inside; the streaks light the picture while the airflow is on and
    // are gone once it has faded out, and then no frames are asked for.
    void streaksOnlyWithTheAirflow()
    {
        QVERIFY(haveModel());
        Cabin cabin;
        QVERIFY(cabin.open(QColor(0x35, 0x35, 0x3A), true));
        QTRY_VERIFY_WITH_TIMEOUT(cabin.scene->hasCar(), 30000);
        QTRY_COMPARE(cabin.scene->streaks().size(), 48);
        const QImage on = cabin.frame();
        on.save(artifact(QStringLiteral("cabin-airflow-on.png")));
        QVERIFY(cabin.scene->isTicking());
        // The brightest streak, where it is drawn.
        int brightest = 0;
        for (int i = 1; i < 48; ++i)
            if (cabin.scene->streakLevel(i) > cabin.scene->streakLevel(brightest))
                brightest = i;
        QVERIFY(cabin.scene->streakLevel(brightest) > 0.2f);
        const QPoint at =
            cabin.drawnAt(cabin.scene->streaks().at(brightest)->property("scenePosition").value<QVector3D>()).toPoint();
        cabin.scene->setAirflowOn(false);
        QImage off = cabin.frame(1.0);
        QCOMPARE(cabin.scene->motion().level(), 0.0f);
        for (int i = 0; i < 48; ++i)
            QCOMPARE(cabin.scene->streakLevel(i), 0.0f);
        QVERIFY(!cabin.scene->isTicking());
        off.save(artifact(QStringLiteral("cabin-airflow-off.png")));
        // Where the streak was drawn, the picture is brighter with it.
        QVERIFY2(brightness(on, at) > brightness(off, at) + 8,
                 qPrintable(QStringLiteral("%1 vs %2 at %3, %4")
                                .arg(brightness(on, at))
                                .arg(brightness(off, at))
                                .arg(at.x())
                                .arg(at.y())));
    }

    // A drag turns the camera so that the cabin follows the finger: right and down
    // move the dashboard right and down in the picture.
    void aDragTurnsTheCamera()
    {
        QVERIFY(haveModel());
        Cabin cabin;
        QVERIFY(cabin.open(QColor(0x35, 0x35, 0x3A), false));
        QTRY_VERIFY_WITH_TIMEOUT(cabin.scene->hasCar(), 30000);
        const QVector3D vent(0.17f, 0.8f, 0.55f);
        const QImage before = cabin.frame();
        const QPointF ventBefore = cabin.drawnAt(vent);

        const QPoint from(195, 190);
        cabin.dragBy(from, QPoint(100, 40), 20, 16);
        // 0.0032 rad a point, from where the finger went down.
        QVERIFY2(qAbs(cabin.scene->motion().yaw() - 0.32f) < 0.035f,
                 qPrintable(QString::number(cabin.scene->motion().yaw())));
        QVERIFY(qAbs(cabin.scene->motion().absolutePitch() - (-0.26f + 0.128f)) < 0.035f);
        const QImage turned = cabin.frame();
        cabin.release(from + QPoint(100, 40));
        turned.save(artifact(QStringLiteral("cabin-turned.png")));
        const QPointF ventAfter = cabin.drawnAt(vent);
        QVERIFY2(ventAfter.x() > ventBefore.x() + 60 && ventAfter.y() > ventBefore.y() + 20,
                 qPrintable(QStringLiteral("%1,%2 -> %3,%4")
                                .arg(ventBefore.x())
                                .arg(ventBefore.y())
                                .arg(ventAfter.x())
                                .arg(ventAfter.y())));
        // The picture is drawn from the turned camera.
        int changed = 0;
        for (int y = 40; y < 340; y += 20)
            for (int x = 40; x < 350; x += 20)
                changed += qAbs(qGray(before.pixel(x, y)) - qGray(turned.pixel(x, y))) > 12;
        QVERIFY2(changed > 40, qPrintable(QString::number(changed)));
    }

    // A drag of 500 points right turns to the limit of 1 radian and no further; the
    // fling that follows at the limit stops at the first frame, and with it the frames.
    void aLongDragStopsAtTheLimit()
    {
        Cabin cabin;
        QVERIFY(cabin.open(QColor(0x35, 0x35, 0x3A), false, QSize(640, 380)));
        QTRY_VERIFY(cabin.scene->camera());
        const QPoint from(40, 190);
        cabin.dragBy(from, QPoint(500, 0), 25, 16);
        QCOMPARE(cabin.scene->motion().yaw(), 1.0f);
        QTest::mouseMove(&cabin.window, from + QPoint(560, 0), 16);
        QCOMPARE(cabin.scene->motion().yaw(), 1.0f);
        cabin.release(from + QPoint(560, 0));
        QVERIFY(cabin.scene->motion().yawSpeed() > 0);
        QVERIFY(cabin.clock.isTicking());
        cabin.clock.advance(1.0 / 60, 1.0 / 60);
        QCOMPARE(cabin.scene->motion().yaw(), 1.0f);
        QCOMPARE(cabin.scene->motion().yawSpeed(), 0.0f);
        QVERIFY(!cabin.scene->isTicking());
        QVERIFY(!cabin.clock.isTicking());
    }

    // A fling carries the turn on after the release, slower every frame, and stops;
    // then the frame clock is left and the camera stays where it stopped.
    void aFlingDecaysToAStop()
    {
        QVERIFY(haveModel());
        Cabin cabin;
        QVERIFY(cabin.open(QColor(0x35, 0x35, 0x3A), false));
        QTRY_VERIFY_WITH_TIMEOUT(cabin.scene->hasCar(), 30000);
        const QVector3D vent(0.17f, 0.8f, 0.55f);
        const QPoint from(195, 190);
        cabin.dragBy(from, QPoint(40, 0), 10, 16); // 250 points a second
        cabin.release(from + QPoint(40, 0));
        const CabinMotion& motion = cabin.scene->motion();
        const float released = motion.yaw();
        const QPointF drawnAtRelease = cabin.drawnAt(vent);
        QVERIFY2(motion.yawSpeed() > 0.2f, qPrintable(QString::number(motion.yawSpeed())));
        QVERIFY(cabin.scene->isTicking());
        QVERIFY(cabin.clock.isTicking());

        float yaw = motion.yaw();
        float speed = motion.yawSpeed();
        int frames = 0;
        for (; motion.yawSpeed() > 0 && frames < 600; ++frames) {
            cabin.clock.advance(1.0 / 60, 1.0 / 60);
            QVERIFY(motion.yawSpeed() < speed);
            // The frame that finds the speed too low to go on turns no more.
            QVERIFY(motion.yawSpeed() == 0 ? motion.yaw() == yaw : motion.yaw() > yaw);
            yaw = motion.yaw();
            speed = motion.yawSpeed();
        }
        QCOMPARE(motion.yawSpeed(), 0.0f);
        QVERIFY2(frames > 30, qPrintable(QString::number(frames)));
        QVERIFY2(yaw > released + 0.05f, qPrintable(QStringLiteral("%1 -> %2").arg(released).arg(yaw)));
        QVERIFY(yaw < CabinMotion::yawLimit);
        QVERIFY(!cabin.scene->isTicking());
        QVERIFY(!cabin.clock.isTicking());
        const QImage stopped = cabin.frame(1.0);
        stopped.save(artifact(QStringLiteral("cabin-fling-stopped.png")));
        QCOMPARE(motion.yaw(), yaw);
        QVERIFY(cabin.drawnAt(vent).x() > drawnAtRelease.x() + 10);
    }

    // In the loaded cabin every window is of the cabin's glass; the lamps' glass
    // keeps its own.
    void windowsOfCabinGlass()
    {
        QVERIFY(haveModel());
        Cabin cabin;
        QVERIFY(cabin.open(QColor(0x35, 0x35, 0x3A), false));
        QTRY_VERIFY_WITH_TIMEOUT(cabin.scene->hasCar(), 30000);
        const QStringList windows{"car_body_top_glass", "car_body_top_glass_1", "windshield_glass", "rear_window_glass",
                                  "lf_door_glass",      "rf_door_glass",        "lr_door_glass",    "rr_door_glass"};
        const SceneMaterial cabinGlass = InteriorScene::cabinGlassMaterial();
        QStringList windowsSeen;
        QStringList lampsSeen;
        for (QQuick3DObject* node : geometryNodes(cabin.scene->car())) {
            const QString name = nodeName(node).toLower();
            if (!name.contains(QLatin1String("glass")))
                continue;
            const QList<SceneMaterial> own = materials(node);
            if (windows.contains(name)) {
                windowsSeen << name;
                QVERIFY2(own == QList<SceneMaterial>{cabinGlass}, qPrintable(name));
            } else {
                QVERIFY2(name.contains(QLatin1String("weideng")) || name.contains(QLatin1String("qiandadeng")),
                         qPrintable(name));
                lampsSeen << name;
                QVERIFY2(!own.isEmpty() && !own.contains(cabinGlass), qPrintable(name));
            }
        }
        windowsSeen.sort();
        QStringList all = windows;
        all.sort();
        QCOMPARE(windowsSeen, all);
        QVERIFY(lampsSeen.contains(QStringLiteral("qiandadeng_headlight_glass")));
        QVERIFY(lampsSeen.contains(QStringLiteral("weideng_glass")));
    }
};

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QSurfaceFormat::setDefaultFormat(QQuick3D::idealSurfaceFormat());
    CabinViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_cabinview.moc"

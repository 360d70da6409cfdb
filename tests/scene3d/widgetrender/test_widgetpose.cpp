// The widget car pose editor: its drag rules as a table, and its content driven
// under Xvfb with the program's picture worker: the live scene built once while no
// picture exists, a release under the drag threshold rendering nothing, and
// releases storing the pose and bringing the new picture to the file, the keychain
// and the sheet, the later of two quick ones last.
#include "scene3d/widgetposemodel.h"
#include "scene3d/widgetposepreview.h"
#include "scene3d/widgetrender/widgetpicture.h"
#include "scene3d/widgetrender/widgetrenderworker.h"
#include "scene3d/widgetrender/widgetscene.h"

#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "preferences/choices.h"
#include "preferences/settings.h"
#include "scene3d/modelstore/modelstore.h"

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

QQuickItem* findItem(QQuickItem* root, const char* name)
{
    return root->findChild<QQuickItem*>(QString::fromLatin1(name));
}

} // namespace

class WidgetPoseTest : public QObject {
    Q_OBJECT

    QTemporaryDir roots;
    std::unique_ptr<WidgetRenderWorker> worker;
    std::unique_ptr<WidgetPoseModel> model;
    std::unique_ptr<QQuickView> window;

    QQuickItem* area() { return findItem(window->rootObject(), "poseArea"); }

    // A drag on the picture area by `by` points, in steps, from its centre.
    void drag(QPoint by)
    {
        const QPoint start = area()->mapToScene(QPointF(area()->width() / 2, area()->height() / 2)).toPoint();
        QTest::mousePress(window.get(), Qt::LeftButton, {}, start);
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(window.get(), start + by * step / 8, 16);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, start + by, 16);
    }

    // The window as it is now, on the dark page as <name>-dark.png and on the white page
    // as <name>-light.png.
    void screenshots(const QString& name)
    {
        window->grabWindow().save(artifact(name + QStringLiteral("-dark.png")));
        Settings::instance().setBgChoice(BgChoice::white);
        window->setColor(Qt::white);
        // The text is drawn dark on the white page.
        const QQuickItem* text = findItem(window->rootObject(), "poseExplanation");
        const QRectF line = text->mapRectToScene(QRectF(0, 0, text->width(), 14));
        const auto drawnDark = [line](const QImage& shot) {
            for (int x = int(line.left()); x < int(line.right()); ++x)
                for (int y = int(line.top()); y < int(line.bottom()); ++y)
                    if (qGray(shot.pixel(x, y)) < 160)
                        return true;
            return false;
        };
        QImage light;
        QTRY_VERIFY(drawnDark(light = window->grabWindow()));
        light.save(artifact(name + QStringLiteral("-light.png")));
        Settings::instance().setBgChoice(BgChoice::graphite);
        window->setColor(QColor(0x35, 0x35, 0x3A));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(roots.isValid());
        Defaults::setLocations(roots.filePath(QStringLiteral("config")), roots.filePath(QStringLiteral("data")));
        Keychain::setScope(QStringLiteral("test-widgetpose-%1").arg(QCoreApplication::applicationPid()));
        sharedKeychainDelete(QString::fromLatin1(kWidgetCarImageKeychainKey));
        worker = std::make_unique<WidgetRenderWorker>(WidgetScenePainter::factory());
        WidgetRenderWorker::setInstance(worker.get());
    }

    void cleanupTestCase()
    {
        window.reset();
        model.reset();
        WidgetRenderWorker::setInstance(nullptr);
        worker.reset();
        sharedKeychainDelete(QString::fromLatin1(kWidgetCarImageKeychainKey));
    }

    void dragRules_data()
    {
        QTest::addColumn<double>("startYaw");
        QTest::addColumn<double>("startPitch");
        QTest::addColumn<QPointF>("by");
        QTest::addColumn<double>("yaw");
        QTest::addColumn<double>("pitch");

        QTest::newRow("350 + 40 pt right") << 350.0 << 0.0 << QPointF(40, 0) << 8.0 << 0.0;
        QTest::newRow("10 + 40 pt left") << 10.0 << 0.0 << QPointF(-40, 0) << 352.0 << 0.0;
        QTest::newRow("200 pt down held to 30") << 0.0 << 0.0 << QPointF(0, 200) << 0.0 << 30.0;
        QTest::newRow("100 pt up held to -12") << 0.0 << 0.0 << QPointF(0, -100) << 0.0 << -12.0;
        QTest::newRow("two turns left") << 0.0 << 5.0 << QPointF(-1600, 10) << 0.0 << 7.2;
    }

    void dragRules()
    {
        QFETCH(double, startYaw);
        QFETCH(double, startPitch);
        QFETCH(QPointF, by);
        QFETCH(double, yaw);
        QFETCH(double, pitch);
        QVERIFY(qAbs(WidgetPoseModel::draggedYaw(startYaw, by.x()) - yaw) < 1e-9);
        QVERIFY(WidgetPoseModel::draggedYaw(startYaw, by.x()) < 360);
        QVERIFY(qAbs(WidgetPoseModel::draggedPitch(startPitch, by.y()) - pitch) < 1e-9);
    }

    void readout_data()
    {
        QTest::addColumn<double>("yaw");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<QString>("text");
        QTest::newRow("359.6 reads 360") << 359.6 << 0.0 << "方位 360° · 俯仰 0°";
        QTest::newRow("halves away from zero") << 12.5 << -2.5 << "方位 13° · 俯仰 -3°";
    }

    void readout()
    {
        QFETCH(double, yaw);
        QFETCH(double, pitch);
        QFETCH(QString, text);
        QCOMPARE(WidgetPoseModel::readoutText(yaw, pitch), text);
    }

    // The sheet opens on the stored pose with the live scene, as no picture exists.
    void opensWithTheLiveScene()
    {
        QVERIFY(QFile::copy(QDir(QStringLiteral(TOVREN_MODEL_DIR)).filePath(QStringLiteral("solvane8.glb")),
                            ModelStore::directory() + QStringLiteral("/solvane8.glb")));
        QCOMPARE(ModelStore::shared().phase(), ModelStore::Phase::Ready);
        Settings::instance().setPoseYaw(350);
        Settings::instance().setPosePitch(2);

        model = std::make_unique<WidgetPoseModel>();
        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(360, 420);
        window->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model.get())}});
        window->setColor(QColor(0x35, 0x35, 0x3A));
        window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Scene3D/WidgetPoseEditor.qml")));
        QVERIFY2(window->rootObject(),
                 qPrintable(window->errors().isEmpty() ? QString() : window->errors().first().toString()));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
        QCOMPARE(model->draftYaw(), 350.0);
        QCOMPARE(findItem(window->rootObject(), "poseReadout")->property("text").toString(),
                 QStringLiteral("方位 350° · 俯仰 2°"));
        QVERIFY(!model->hasPicture());
        auto* preview = window->rootObject()->findChild<WidgetPosePreview*>();
        QVERIFY(preview);
        QTRY_VERIFY_WITH_TIMEOUT(preview->camera(), 30000);
        QCOMPARE(area()->height(), area()->width() / 1.6);
        QTest::qWait(500);
        screenshots(QStringLiteral("widget-pose-live"));
    }

    // Under two points a press and release is no drag: nothing stored, nothing drawn.
    void aTinyMoveRendersNothing()
    {
        const int taken = worker->jobsTaken();
        drag(QPoint(1, 1));
        QTest::qWait(200);
        worker->waitUntilIdle();
        QCOMPARE(worker->jobsTaken(), taken);
        QCOMPARE(Settings::instance().poseYaw(), 350.0);
        QVERIFY(!model->dragging());
    }

    // A release stores the pose and renders it; the picture replaces the live scene,
    // which was built once for the sheet.
    void aReleaseStoresAndRenders()
    {
        auto* preview = window->rootObject()->findChild<WidgetPosePreview*>();
        drag(QPoint(40, 20));
        QCOMPARE(Settings::instance().poseYaw(), model->draftYaw());
        QVERIFY(qAbs(Settings::instance().poseYaw() - 8) < 1.0); // 350 + about 18
        QVERIFY(Settings::instance().posePitch() > 2);
        QTRY_VERIFY_WITH_TIMEOUT(model->hasPicture(), 30000);
        QVERIFY(model->showsPicture());
        QVERIFY(QFile::exists(widgetCarImagePath()));
        QVERIFY(sharedKeychainData(QString::fromLatin1(kWidgetCarImageKeychainKey)));
        QCOMPARE(preview->builds(), 1);
        QTest::qWait(200);
        screenshots(QStringLiteral("widget-pose-picture"));
    }

    // Two quick releases: file, keychain and sheet end on the second pose's picture.
    void twoQuickReleasesLeaveTheSecond()
    {
        drag(QPoint(-60, 0));
        drag(QPoint(0, -30));
        const double yaw = model->draftYaw();
        const double pitch = model->draftPitch();
        QCOMPARE(Settings::instance().poseYaw(), yaw);
        QCOMPARE(Settings::instance().posePitch(), pitch);
        worker->waitUntilIdle();
        const QImage file(widgetCarImagePath());
        QVERIFY(!file.isNull());
        // The hand-back arrives through the event loop.
        QTRY_COMPARE(model->picture().convertToFormat(QImage::Format_RGB32),
                     file.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(sharedKeychainData(QString::fromLatin1(kWidgetCarImageKeychainKey)), widgetJPEGData(file));
        // The picture is the one of the stored pose: drawn again, the same.
        WidgetRenderJob again;
        again.request = model->request(yaw, pitch);
        QImage redrawn;
        again.handBack = [&redrawn](const QImage& picture) { redrawn = picture; };
        again.handBackContext = model.get();
        worker->put(again);
        QTRY_VERIFY_WITH_TIMEOUT(!redrawn.isNull(), 30000);
        QCOMPARE(redrawn.convertToFormat(QImage::Format_RGB32), file.convertToFormat(QImage::Format_RGB32));
    }

    // "恢复默认" stores 0, 0 and renders.
    void resetGoesBackToZero()
    {
        const int taken = worker->jobsTaken();
        QMetaObject::invokeMethod(model.get(), "resetPose");
        QCOMPARE(Settings::instance().poseYaw(), 0.0);
        QCOMPARE(Settings::instance().posePitch(), 0.0);
        QCOMPARE(findItem(window->rootObject(), "poseReadout")->property("text").toString(),
                 QStringLiteral("方位 0° · 俯仰 0°"));
        worker->waitUntilIdle();
        QCOMPARE(worker->jobsTaken(), taken + 1);
    }
};

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QSurfaceFormat::setDefaultFormat(QQuick3D::idealSurfaceFormat());
    WidgetPoseTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_widgetpose.moc"

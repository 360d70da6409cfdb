// CarShowcase.qml over the model store and the fake cloud: the download overlay in
// each of its phases, the car once the file is there, and a file the scene cannot
// show. The showcase's rules (plate text, overlay texts, settings) as tables.
#include "cloudsim/modelroutes.h"
#include "cloudsim/simfixture.h"
#include "defaults/defaults.h"
#include "pages/home/carshowcasemodel.h"
#include "scene3d/modelcache/modelfilecache.h"
#include "scene3d/modelstore/bytecount.h"
#include "scene3d/modelstore/modelstore.h"
#include "scene3d/motion/introgate.h"
#include "scene3d/scenecarcontroller.h"
#include "shell/splash/splashdone.h"
#include "support/storedsettings.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuick3D>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Tovren_PagesPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_Scene3DPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_CorePlugin)

Q_DECLARE_METATYPE(ModelStore::Phase)

namespace {

QString artifact(const QString& name)
{
    QDir().mkpath(QStringLiteral(TOVREN_ARTIFACT_DIR));
    return QDir(QStringLiteral(TOVREN_ARTIFACT_DIR)).filePath(name);
}

// A visible item of the view by its object name.
QQuickItem* shown(QQuickItem* root, const char* name)
{
    auto* item = root->findChild<QQuickItem*>(QString::fromLatin1(name));
    return item && item->isVisible() ? item : nullptr;
}

QString textOf(QQuickItem* root, const char* name)
{
    QQuickItem* item = shown(root, name);
    return item ? item->property("text").toString() : QString();
}

} // namespace

class ShowcaseTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<SimFixture> fixture;
    std::unique_ptr<QQuickView> window;

    QString modelPath() const { return ModelStore::directory() + QStringLiteral("/solvane8.glb"); }
    QString sizeText() const { return byteCountText(ModelStore::fileByteCount()); }

    // A showcase in a window of the phone's size, on a dark or light page.
    QQuickItem* show(const QString& bgChoice = QStringLiteral("graphite"))
    {
        storedsettings::store("bgChoice", bgChoice);
        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(390, 844);
        window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Pages/CarShowcase.qml")));
        if (!window->rootObject())
            return nullptr;
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get(), 30000))
            return nullptr;
        return window->rootObject();
    }

    CarShowcaseModel* model() const { return window->rootObject()->property("model").value<CarShowcaseModel*>(); }

    void close()
    {
        if (!window)
            return;
        // Hidden first, the window draws no more while its scene goes.
        window->hide();
        QTest::qWait(50);
        window.reset();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        fixture = std::make_unique<SimFixture>();
        addModelRoutes(fixture->sim());
        Defaults::setLocations(dir.filePath(QStringLiteral("config")), dir.filePath(QStringLiteral("data")));
        // The splash has handed over and the drive-in has played in this run:
        // scenes start at home.
        SplashDone::post();
        IntroGate::process().markPlayed();
    }

    void init()
    {
        fixture->sim().clearScripts();
        fixture->sim().clearRecorded();
        ModelStore::shared().deleteModel();
        ModelFileCache::shared().remove(modelPath());
        storedsettings::clear();
    }

    void cleanup() { close(); }

    void cleanupTestCase()
    {
        close();
        fixture.reset();
    }

    void plateText_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("accountPlate");
        QTest::addColumn<QString>("shown");

        QTest::newRow("the setting wins") << "京A·1" << true << "沪B·2"
                                          << "京A·1";
        QTest::newRow("spaces are used as typed") << "   " << true << "沪B·2"
                                                  << "   ";
        QTest::newRow("the account's plate") << "" << true << "沪B·2"
                                             << "沪B·2";
        QTest::newRow("the account's empty plate") << "" << true << ""
                                                   << "";
        QTest::newRow("signed out: the demo plate") << "" << false << "沪B·2"
                                                    << "鲁Q·3NK47";
    }

    void plateText()
    {
        QFETCH(QString, setting);
        QFETCH(bool, signedIn);
        QFETCH(QString, accountPlate);
        QFETCH(QString, shown);
        QCOMPARE(CarShowcaseModel::plateText(setting, signedIn, accountPlate), shown);
    }

    void overlayTexts_data()
    {
        QTest::addColumn<ModelStore::Phase>("phase");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("text");

        QTest::newRow("0.996 shows 100") << ModelStore::Phase::Downloading << 0.996 << "下载中 100% · 共 11 MB";
        QTest::newRow("0.994 shows 99") << ModelStore::Phase::Downloading << 0.994 << "下载中 99% · 共 11 MB";
        QTest::newRow("0.125 shows 13") << ModelStore::Phase::Downloading << 0.125 << "下载中 13% · 共 11 MB";
        QTest::newRow("0.005 shows 1") << ModelStore::Phase::Downloading << 0.005 << "下载中 1% · 共 11 MB";
        QTest::newRow("failed") << ModelStore::Phase::Failed << 0.0 << "服务器返回 404";
        QTest::newRow("missing") << ModelStore::Phase::Missing << 0.0 << "首次使用需联网下载（约 11 MB），之后离线可用";
    }

    void overlayTexts()
    {
        QFETCH(ModelStore::Phase, phase);
        QFETCH(double, progress);
        QFETCH(QString, text);
        QCOMPARE(
            CarShowcaseModel::statusTextFor(phase, progress, QStringLiteral("服务器返回 404"), byteCountText(10991055)),
            text);
    }

    // Twelve settings, read with their defaults, reach the scene; a paint that
    // names no case is the first swatch.
    void settingsReachTheScene()
    {
        CarShowcaseModel showcase;
        SceneCarInputs inputs = showcase.sceneInputs();
        QCOMPARE(inputs.bg, QColor(0x35, 0x35, 0x3A));
        QCOMPARE(inputs.paint, RgbColor::fromRgb24(0xB3BAC4));
        QCOMPARE(inputs.plate, QStringLiteral("鲁Q·3NK47"));
        QCOMPARE(inputs.modelScale, 1.25);
        QCOMPARE(inputs.lightCount, 3);
        QCOMPARE(inputs.widgetPoseYaw, 0.0);
        QCOMPARE(inputs.widgetPosePitch, 0.0);
        QCOMPARE(inputs.appearance, ModelAppearance());
        QCOMPARE(inputs.modelState, CarModelState());

        storedsettings::store("bgChoice", QStringLiteral("custom"));
        storedsettings::store("bgCustomHex", QStringLiteral("#112233"));
        storedsettings::store("paintChoice", QStringLiteral("gold"));
        storedsettings::store("plateNumber", QStringLiteral("京A·88888"));
        storedsettings::store("modelScale", 2.0);
        storedsettings::store("lightCount", 9);
        storedsettings::store("poseYaw", 30.0);
        storedsettings::store("posePitch", -4.5);
        storedsettings::store("ambientColor", QStringLiteral("violet"));
        inputs = showcase.sceneInputs();
        QCOMPARE(inputs.bg, QColor(0x11, 0x22, 0x33));
        QCOMPARE(inputs.paint, RgbColor::fromRgb24(0xB3BAC4));
        QCOMPARE(inputs.plate, QStringLiteral("京A·88888"));
        QCOMPARE(inputs.modelScale, 2.0); // the scene holds it to its range
        QCOMPARE(inputs.lightCount, 9); // passed as set
        QCOMPARE(inputs.widgetPoseYaw, 30.0);
        QCOMPARE(inputs.widgetPosePitch, -4.5);
        QCOMPARE(inputs.appearance.ambient, AmbientColor::violet);
        QCOMPARE(showcase.backgroundColor(), QColor(0x11, 0x22, 0x33));
    }

    // A frame of the cards' spring hands the scene its lift alone; any other
    // change hands it everything, the lift included.
    void liftGoesToTheSceneAlone()
    {
        CarShowcaseModel showcase;
        SceneCarController scene;
        showcase.setScene(&scene);
        SceneCarInputs marked = scene.inputs();
        marked.plate = QStringLiteral("marked");
        marked.lightCount = 4;
        scene.setInputs(marked);
        QSignalSpy lift(&showcase, &CarShowcaseModel::liftProgressChanged);
        QSignalSpy inputs(&showcase, &CarShowcaseModel::inputsChanged);

        showcase.setLiftProgress(0.6);
        QCOMPARE(scene.inputs().liftProgress, 0.6);
        QCOMPARE(scene.inputs().plate, QStringLiteral("marked"));
        QCOMPARE(scene.inputs().lightCount, 4);
        QCOMPARE(lift.size(), 1);
        QCOMPARE(inputs.size(), 0);

        showcase.setAcPanelOpen(true);
        QCOMPARE(scene.inputs().plate, QStringLiteral("鲁Q·3NK47"));
        QCOMPARE(scene.inputs().lightCount, 3);
        QCOMPARE(scene.inputs().liftProgress, 0.6);
        QVERIFY(scene.inputs().acPanelOpen);
    }

    // Without a store to ask, the overlay shows the first-use note and a spinner.
    void overlayMissing()
    {
        CarShowcaseModel showcase;
        showcase.setModelStore(nullptr);
        QCOMPARE(showcase.phase(), ModelStore::Phase::Missing);
        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(390, 844);
        window->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&showcase)}});
        window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Pages/ModelDownloadOverlay.qml")));
        QVERIFY(window->rootObject());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
        QQuickItem* root = window->rootObject();
        QCOMPARE(textOf(root, "overlayTitle"), QStringLiteral("瑟梵8 车模"));
        QCOMPARE(textOf(root, "overlayNote"),
                 QStringLiteral("首次使用需联网下载（约 ") + sizeText() + QStringLiteral("），之后离线可用"));
        QVERIFY(!shown(root, "retryButton"));
        QVERIFY(!shown(root, "overlayProgress"));
        const QImage image = window->grabWindow();
        image.save(artifact(QStringLiteral("overlay-missing.png")));
        QCOMPARE(image.pixelColor(5, 5).rgb() & 0xFFFFFF, 0x35353Au);
        // The symbol and the title are drawn: light pixels across the middle.
        QQuickItem* icon = shown(root, "overlayIcon");
        QVERIFY(icon);
        const QPointF iconAt = icon->mapToScene(QPointF(icon->width() / 2, icon->height() / 2));
        int light = 0;
        for (int dx = -20; dx <= 20; ++dx)
            light += image.pixelColor(int(iconAt.x()) + dx, int(iconAt.y())).lightness() > 100;
        QVERIFY2(light > 3, "the car symbol is drawn");
        close();
    }

    // Coming on screen without a file starts the download; the overlay follows it
    // and gives way to the car when the file is there.
    void overlayDownloadingThenTheCar()
    {
        SimAnswer slow = modelAnswer();
        slow.pieceSize = int(slow.body.size() / 200) + 1;
        slow.pieceDelayMs = 15;
        fixture->sim().script(QStringLiteral("model"), slow, 1);
        QQuickItem* root = show(QStringLiteral("sky"));
        QVERIFY(root);
        QTRY_VERIFY(model()->progress() > 0.1);
        QCOMPARE(model()->phase(), ModelStore::Phase::Downloading);
        QVERIFY(shown(root, "overlayProgress"));
        const QString text = textOf(root, "overlayProgressText");
        QVERIFY2(text.startsWith(QStringLiteral("下载中 ")) && text.endsWith(QStringLiteral("% · 共 ") + sizeText()),
                 qPrintable(text));
        const QImage image = window->grabWindow();
        image.save(artifact(QStringLiteral("overlay-downloading.png")));
        // The bar's filled part is green (the success colour) on the light page.
        QQuickItem* bar = shown(root, "overlayProgress");
        const QPointF start = bar->mapToScene(QPointF(3, bar->height() / 2));
        const QColor filled = image.pixelColor(start.toPoint());
        QVERIFY2(filled.green() > filled.red() + 40, qPrintable(filled.name()));

        QTRY_COMPARE_WITH_TIMEOUT(model()->phase(), ModelStore::Phase::Ready, 20000);
        auto* sceneView = root->property("sceneView").value<QQuickItem*>();
        QVERIFY(sceneView);
        QVERIFY(!root->findChild<QQuickItem*>(QStringLiteral("modelDownloadOverlay"))->isVisible());
        auto* controller = sceneView->property("controller").value<SceneCarController*>();
        QTRY_COMPARE_WITH_TIMEOUT(controller->status(), SceneCarController::Status::Ready, 60000);
        QCOMPARE(controller->inputs().plate, QStringLiteral("鲁Q·3NK47"));
        QTest::qWait(200);
        const QImage car = window->grabWindow();
        car.save(artifact(QStringLiteral("showcase-car.png")));
        // The car stands in the middle of the page.
        const QColor page = car.pixelColor(5, 5);
        int onCar = 0;
        for (int x = 100; x < 290; x += 5)
            onCar += car.pixelColor(x, 360) != page;
        QVERIFY2(onCar > 20, "the car is drawn across the middle");
        QCOMPARE(fixture->sim().recorded(QStringLiteral("model")).size(), 1);
    }

    // A failed download: coming back to the page tries again at once; "重试" too.
    void overlayFailedThenRetried()
    {
        fixture->sim().script(QStringLiteral("model"),
                              SimAnswer::raw(404, "no such model", QStringLiteral("text/plain")), 2);
        QQuickItem* root = show();
        QVERIFY(root);
        QTRY_COMPARE(model()->phase(), ModelStore::Phase::Failed);
        QCOMPARE(textOf(root, "overlayMessage"), QStringLiteral("服务器返回 404"));
        QQuickItem* retry = shown(root, "retryButton");
        QVERIFY(retry);
        QTest::qWait(50);
        window->grabWindow().save(artifact(QStringLiteral("overlay-failed.png")));
        QCOMPARE(fixture->sim().recorded(QStringLiteral("model")).size(), 1);

        model()->setIsActive(false);
        model()->setIsActive(true);
        QTRY_COMPARE(fixture->sim().recorded(QStringLiteral("model")).size(), 2);
        QTRY_COMPARE(model()->phase(), ModelStore::Phase::Failed);

        retry = shown(root, "retryButton");
        QVERIFY(retry);
        const QPointF at = retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, at.toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(model()->phase(), ModelStore::Phase::Ready, 20000);
        QCOMPARE(fixture->sim().recorded(QStringLiteral("model")).size(), 3);
    }

    // A file of the right size that gives no car: the scene reports it, the store
    // deletes it and shows the failure; coming on screen again does not fetch the
    // same file again, the owner's retry does.
    void fileTheSceneCannotShow()
    {
        QFile file(modelPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(int(ModelStore::fileByteCount()), 'x'));
        file.close();
        QCOMPARE(ModelStore::shared().phase(), ModelStore::Phase::Ready);

        QQuickItem* root = show();
        QVERIFY(root);
        // The file is read in a worker and the scene made first: slow on a loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(model()->phase(), ModelStore::Phase::Failed, 20000);
        QVERIFY(!QFile::exists(modelPath()));
        QCOMPARE(textOf(root, "overlayMessage"), QStringLiteral("模型文件已损坏，请重新下载"));
        QVERIFY(shown(root, "retryButton"));
        QTest::qWait(100);
        window->grabWindow().save(artifact(QStringLiteral("overlay-unreadable.png")));
        QCOMPARE(fixture->sim().recorded(QStringLiteral("model")).size(), 0);

        // The page goes and comes back: still failed, nothing fetched.
        model()->setIsActive(false);
        model()->setIsActive(true);
        QTest::qWait(100);
        QCOMPARE(model()->phase(), ModelStore::Phase::Failed);
        QCOMPARE(fixture->sim().recorded(QStringLiteral("model")).size(), 0);

        model()->retry();
        QTRY_COMPARE_WITH_TIMEOUT(model()->phase(), ModelStore::Phase::Ready, 20000);
        QCOMPARE(fixture->sim().recorded(QStringLiteral("model")).size(), 1);
        QTRY_VERIFY(root->property("sceneView").value<QQuickItem*>());
    }

    // The file deleted while the car is shown: the scene goes, the overlay comes
    // back and downloads again.
    void deletedWhileShown()
    {
        QQuickItem* root = show();
        QVERIFY(root);
        QTRY_COMPARE_WITH_TIMEOUT(model()->phase(), ModelStore::Phase::Ready, 20000);
        auto* sceneView = root->property("sceneView").value<QQuickItem*>();
        QVERIFY(sceneView);
        QTRY_COMPARE_WITH_TIMEOUT(sceneView->property("controller").value<SceneCarController*>()->status(),
                                  SceneCarController::Status::Ready, 60000);
        QTest::qWait(300); // the car drawn, turning
        ModelStore::shared().deleteModel();
        QTRY_VERIFY(!root->property("sceneView").value<QQuickItem*>());
        QTRY_COMPARE_WITH_TIMEOUT(model()->phase(), ModelStore::Phase::Ready, 20000);
        QTRY_VERIFY(root->property("sceneView").value<QQuickItem*>());
        QTest::qWait(300);
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QSurfaceFormat::setDefaultFormat(QQuick3D::idealSurfaceFormat(4));
    ShowcaseTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_showcase.moc"

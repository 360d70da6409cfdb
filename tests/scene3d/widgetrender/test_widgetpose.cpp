// The widget car pose editor: its drag rules as a table, and its content driven
// under Xvfb with the program's picture and preview workers and the fake cloud's model
// download: without the model file the download it starts, its failure with "重试",
// its percentage and the spinner, then the car once the file has come; with the file
// the live scene built once while no picture exists, a release under the drag
// threshold rendering nothing, and releases storing the pose and bringing the new
// picture to the file, the keychain and the sheet, the later of two quick ones last;
// the preview's painter kept for a showing and ended when the preview goes, and its
// scene kept for the pose alone.
#include "scene3d/widgetposepreview.h"
#include "scene3d/widgetrender/widgetpicture.h"
#include "scene3d/widgetrender/widgetrenderworker.h"
#include "scene3d/widgetrender/widgetscene.h"

#include "cloudcore/sharedstore.h"
#include "cloudsim/modelroutes.h"
#include "cloudsim/simfixture.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "preferences/choices.h"
#include "preferences/settings.h"
#include "scene3d/carstate/carstate.h"
#include "scene3d/modelstore/modelstore.h"
#include "settings/widgetposemodel.h"

#include "scene3d/support/sceneviewtest.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QQmlEngine>
#include <QQuick3D>
#include <QQuickItem>
#include <QQuickView>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(Tovren_SettingsPlugin)

namespace {

using sceneview::artifact;

QQuickItem* findItem(QQuickItem* root, const char* name)
{
    return root->findChild<QQuickItem*>(QString::fromLatin1(name));
}

// Whether some pixel of `area` (in window points) of a shot passes `test`.
bool anyPixel(const QImage& shot, const QRectF& area, const std::function<bool(QRgb)>& test)
{
    const double scale = shot.devicePixelRatio();
    const QRect pixels = QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect() & shot.rect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (test(shot.pixel(x, y)))
                return true;
    return false;
}

// A test for pixels within `tolerance` of `colour` in each channel.
std::function<bool(QRgb)> near(QRgb colour, int tolerance = 16)
{
    return [colour, tolerance](QRgb pixel) {
        return qAbs(qRed(pixel) - qRed(colour)) <= tolerance && qAbs(qGreen(pixel) - qGreen(colour)) <= tolerance
            && qAbs(qBlue(pixel) - qBlue(colour)) <= tolerance;
    };
}

// The dark page's texts and the download bar's fill.
constexpr QRgb textPrimaryOnDark = 0xF2F2F4;
constexpr QRgb textSecondaryOnDark = 0x9A9AA0;
constexpr QRgb successGreen = 0x1E9E5A;

QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace

class WidgetPoseTest : public QObject {
    Q_OBJECT

    QTemporaryDir roots;
    std::unique_ptr<SimFixture> fixture;
    std::unique_ptr<WidgetRenderWorker> worker;
    std::unique_ptr<WidgetPreviewWorker> previews;
    std::unique_ptr<WidgetPoseModel> model;
    std::unique_ptr<QQuickView> window;

    QQuickItem* item(const char* name) { return findItem(window->rootObject(), name); }
    QQuickItem* area() { return item("poseArea"); }
    qsizetype modelRequests() const { return fixture->sim().recorded(QStringLiteral("model")).size(); }

    // The editor on the dark page, as the sheet shows it.
    void openEditor()
    {
        model = std::make_unique<WidgetPoseModel>();
        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(360, 420);
        window->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model.get())}});
        window->setColor(QColor(0x35, 0x35, 0x3A));
        window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Settings/WidgetPoseEditor.qml")));
        QVERIFY2(window->rootObject(),
                 qPrintable(window->errors().isEmpty() ? QString() : window->errors().first().toString()));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
    }

    void closeEditor()
    {
        window.reset();
        model.reset();
    }

    void click(QQuickItem* target)
    {
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, sceneRect(target).center().toPoint());
    }

    // A drag on the picture area by `by` points, in steps, from its centre.
    void drag(QPoint by)
    {
        const QPoint start = area()->mapToScene(QPointF(area()->width() / 2, area()->height() / 2)).toPoint();
        QTest::mousePress(window.get(), Qt::LeftButton, {}, start);
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(window.get(), start + by * step / 8, 16);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, start + by, 16);
    }

    // Whether the picture area is drawn inside its rounded rectangle on the dark page:
    // the page at its four corners, white or the car a little further in.
    bool roundedOnThePage(const QImage& shot)
    {
        const QRectF rect = sceneRect(area());
        const QPointF corners[] = {rect.topLeft(), rect.topRight() - QPointF(1, 0), rect.bottomLeft() - QPointF(0, 1),
                                   rect.bottomRight() - QPointF(1, 1)};
        const QPointF centre = rect.center();
        const auto page = near(qRgb(0x35, 0x35, 0x3A), 8);
        for (const QPointF corner : corners) {
            const QPointF inward((centre.x() - corner.x()) > 0 ? 1 : -1, (centre.y() - corner.y()) > 0 ? 1 : -1);
            if (!anyPixel(shot, QRectF(corner + inward, QSizeF(1, 1)), page))
                return false;
            if (anyPixel(shot, QRectF(corner + inward * 12, QSizeF(1, 1)), page))
                return false;
        }
        return true;
    }

    // The window as it is now, on the dark page as <name>-dark.png and on the white page
    // as <name>-light.png, once the text item `textName` is drawn dark there.
    void screenshots(const QString& name, const char* textName = "poseExplanation")
    {
        window->grabWindow().save(artifact(name + QStringLiteral("-dark.png")));
        Settings::instance().setBgChoice(BgChoice::white);
        window->setColor(Qt::white);
        const QQuickItem* text = item(textName);
        const QRectF line = text->mapRectToScene(QRectF(0, 0, text->width(), 14));
        const auto drawnDark = [line](const QImage& shot) {
            return anyPixel(shot, line, [](QRgb pixel) { return qGray(pixel) < 160; });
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
        // Before anything reads the cloud's constants.
        fixture = std::make_unique<SimFixture>();
        addModelRoutes(fixture->sim());
        Defaults::setLocations(roots.filePath(QStringLiteral("config")), roots.filePath(QStringLiteral("data")));
        Keychain::setScope(QStringLiteral("test-widgetpose-%1").arg(QCoreApplication::applicationPid()));
        sharedKeychainDelete(QString::fromLatin1(kWidgetCarImageKeychainKey), Keychain::Prompt::never);
        worker = std::make_unique<WidgetRenderWorker>(WidgetScenePainter::factory());
        WidgetRenderWorker::setInstance(worker.get());
        previews = std::make_unique<WidgetPreviewWorker>();
        WidgetRenderWorker::setPreviews(previews.get());
    }

    void cleanupTestCase()
    {
        closeEditor();
        WidgetRenderWorker::setInstance(nullptr);
        WidgetRenderWorker::setPreviews(nullptr);
        worker.reset();
        previews.reset();
        sharedKeychainDelete(QString::fromLatin1(kWidgetCarImageKeychainKey), Keychain::Prompt::never);
        fixture.reset();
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

    // Without the model file, opening the editor starts the download; it fails, and the
    // editor shows the sentence, the store's message unchanged and "重试".
    void withoutTheModelAFailureOffersRetry()
    {
        QCOMPARE(ModelStore::shared().phase(), ModelStore::Phase::Missing);
        fixture->sim().script(QStringLiteral("model"), SimAnswer::raw(404, "no such model"), 1);
        openEditor();
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), ModelStore::Phase::Failed, 60000);
        QCOMPARE(modelRequests(), 1);

        QVERIFY(!area()->isVisible());
        QVERIFY(!item("poseExplanation")->isVisible());
        QVERIFY(!item("poseReadout")->isVisible());
        QVERIFY(item("poseModelMissing")->isVisible());
        QCOMPARE(item("poseMissingText")->property("text").toString(),
                 QStringLiteral("瑟梵8 的模型还没下载好，下载完就能调姿态。"));
        QQuickItem* message = item("poseMessage");
        QVERIFY(message->isVisible());
        QCOMPARE(message->property("text").toString(), QStringLiteral("服务器返回 404"));
        QQuickItem* retry = item("poseRetry");
        QVERIFY(retry->isVisible());
        QVERIFY(!item("poseProgress")->isVisible());
        QVERIFY(!item("poseProgressText")->isVisible());
        QVERIFY(!item("poseSpinner")->isVisible());

        // The sentence and the message in grey, "重试" light on its capsule below them.
        const QImage shot = window->grabWindow();
        QVERIFY(anyPixel(shot, sceneRect(item("poseMissingText")), near(textSecondaryOnDark)));
        QVERIFY(anyPixel(shot, sceneRect(message), near(textSecondaryOnDark)));
        QVERIFY(anyPixel(shot, sceneRect(retry), near(textPrimaryOnDark, 24)));
        const QRectF capsule = sceneRect(retry);
        QVERIFY(capsule.top() >= sceneRect(message).bottom());
        // Inside the capsule's rounded left end, before the label: the page lightened by the fill.
        const QRgb fill =
            shot.pixel((QPointF(capsule.left() + 4, capsule.center().y()) * shot.devicePixelRatio()).toPoint());
        QVERIFY2(qGray(fill) > 0x3A + 8 && qGray(fill) < 0x70, qPrintable(QString::number(fill, 16)));
        screenshots(QStringLiteral("widget-pose-failed"), "poseMissingText");
    }

    // "重试" starts the download again: the message and the button give way to the bar
    // and "下载中 N%", which follow the arriving bytes.
    void retryShowsThePercentage()
    {
        // A quarter of the file every four seconds.
        SimAnswer slow = modelAnswer();
        slow.pieceSize = int(slow.body.size() / 4) + 1;
        slow.pieceDelayMs = 4000;
        fixture->sim().script(QStringLiteral("model"), slow, 1);
        click(item("poseRetry"));
        QTRY_COMPARE(modelRequests(), 2);
        QCOMPARE(model->phase(), ModelStore::Phase::Downloading);
        QVERIFY(!item("poseMessage")->isVisible());
        QVERIFY(!item("poseRetry")->isVisible());
        QVERIFY(!item("poseSpinner")->isVisible());
        QQuickItem* bar = item("poseProgress");
        QQuickItem* text = item("poseProgressText");
        QVERIFY(bar->isVisible());
        QVERIFY(text->isVisible());

        const auto percent = [this] { return qRound(ModelStore::shared().progress() * 100); };
        QTRY_VERIFY_WITH_TIMEOUT(percent() > 0, 60000);
        QCOMPARE(model->phase(), ModelStore::Phase::Downloading);
        const int first = percent();
        QVERIFY(first < 100);
        QCOMPARE(text->property("text").toString(), QStringLiteral("下载中 %1%").arg(first));

        // The bar: green from its start to the fraction, the track after it.
        const QQuickItem* filled = bar->childItems().constFirst();
        QCOMPARE(filled->width(), bar->width() * ModelStore::shared().progress());
        const QImage shot = window->grabWindow();
        const QRectF track = sceneRect(bar);
        QVERIFY(anyPixel(shot, QRectF(track.left() + 1, track.top(), 2, track.height()), near(successGreen, 24)));
        QVERIFY(!anyPixel(shot, QRectF(track.right() - 3, track.top(), 2, track.height()), near(successGreen, 60)));
        QVERIFY(anyPixel(shot, QRectF(track.right() - 3, track.top(), 2, track.height()),
                         [](QRgb pixel) { return qGray(pixel) > 0x3A + 8; }));
        QVERIFY(anyPixel(shot, sceneRect(text), near(textSecondaryOnDark)));
        screenshots(QStringLiteral("widget-pose-downloading"), "poseMissingText");

        QTRY_VERIFY_WITH_TIMEOUT(percent() > first, 60000);
        QCOMPARE(model->phase(), ModelStore::Phase::Downloading);
        QCOMPARE(text->property("text").toString(), QStringLiteral("下载中 %1%").arg(percent()));
    }

    // With no download running and no failure (here the model deleted meanwhile), the
    // spinner turns in place of the bar.
    void noDownloadShowsTheSpinner()
    {
        ModelStore::shared().deleteModel();
        QCOMPARE(model->phase(), ModelStore::Phase::Missing);
        QQuickItem* spinner = item("poseSpinner");
        QVERIFY(spinner->isVisible());
        QVERIFY(spinner->property("running").toBool());
        QVERIFY(!item("poseProgress")->isVisible());
        QVERIFY(!item("poseProgressText")->isVisible());
        QVERIFY(!item("poseMessage")->isVisible());
        QVERIFY(!item("poseRetry")->isVisible());
        QVERIFY(item("poseMissingText")->isVisible());
        QTRY_VERIFY(anyPixel(window->grabWindow(), sceneRect(spinner), near(textSecondaryOnDark, 24)));
        screenshots(QStringLiteral("widget-pose-waiting"), "poseMissingText");
    }

    // Opened again, the editor starts the download once more; once the file is there it
    // shows the car in place of the download.
    void theDownloadedModelShowsTheCar()
    {
        closeEditor();
        const qsizetype asked = modelRequests();
        openEditor();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(modelRequests() > asked);
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), ModelStore::Phase::Ready, 60000);
        QVERIFY(!item("poseModelMissing")->isVisible());
        QVERIFY(area()->isVisible());
        QVERIFY(item("poseExplanation")->isVisible());
        QCOMPARE(item("poseReadout")->property("text").toString(), QStringLiteral("方位 0° · 俯仰 0°"));
        auto* preview = window->rootObject()->findChild<WidgetPosePreview*>();
        QVERIFY(preview);
        QTRY_VERIFY_WITH_TIMEOUT(preview->drawn(), 30000);
        QCOMPARE(preview->builds(), 1);
        // The car drawn dark on the white picture area.
        const QRectF inside = sceneRect(area()).adjusted(4, 4, -4, -4);
        QTRY_VERIFY_WITH_TIMEOUT(anyPixel(window->grabWindow(), inside, [](QRgb pixel) { return qGray(pixel) < 120; }),
                                 30000);
        QTRY_VERIFY(roundedOnThePage(window->grabWindow()));
        screenshots(QStringLiteral("widget-pose-downloaded"));
    }

    // The sheet opens on the stored pose with the live scene, as no picture exists.
    void opensWithTheLiveScene()
    {
        // A new editor over a model file put in place by hand.
        closeEditor();
        ModelStore::shared().deleteModel();
        QVERIFY(QFile::copy(QDir(QStringLiteral(TOVREN_MODEL_DIR)).filePath(QStringLiteral("solvane8.glb")),
                            ModelStore::directory() + QStringLiteral("/solvane8.glb")));
        QCOMPARE(ModelStore::shared().phase(), ModelStore::Phase::Ready);
        Settings::instance().setPoseYaw(350);
        Settings::instance().setPosePitch(2);

        openEditor();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(model->draftYaw(), 350.0);
        QCOMPARE(item("poseReadout")->property("text").toString(), QStringLiteral("方位 350° · 俯仰 2°"));
        QVERIFY(!model->hasPicture());
        auto* preview = window->rootObject()->findChild<WidgetPosePreview*>();
        QVERIFY(preview);
        QTRY_VERIFY_WITH_TIMEOUT(preview->drawn(), 30000);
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
        QVERIFY(sharedKeychainData(QString::fromLatin1(kWidgetCarImageKeychainKey), Keychain::Prompt::never));
        QCOMPARE(preview->builds(), 1);
        QTRY_VERIFY(roundedOnThePage(window->grabWindow()));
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
        QCOMPARE(sharedKeychainData(QString::fromLatin1(kWidgetCarImageKeychainKey), Keychain::Prompt::never),
                 widgetJPEGData(file));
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

    // Hidden and shown again (the settings sheet keeps the editor from one opening to
    // the next), the editor starts from the stored pose and shows the stored picture;
    // its preview's scene is built again when what the car looks like changed
    // meanwhile, and kept when nothing did.
    void shownAgainStartsFromWhatIsStored_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("rebuilt");
        QTest::newRow("nothing") << QString() << false;
        QTest::newRow("paint") << QStringLiteral("paint") << true;
        QTest::newRow("rims") << QStringLiteral("rims") << true;
        QTest::newRow("light count") << QStringLiteral("lights") << true;
    }
    void shownAgainStartsFromWhatIsStored()
    {
        QFETCH(QString, change);
        QFETCH(bool, rebuilt);
        auto* preview = window->rootObject()->findChild<WidgetPosePreview*>();
        QVERIFY(preview);
        QTRY_VERIFY_WITH_TIMEOUT(preview->drawn(), 30000);
        worker->waitUntilIdle();
        QTRY_VERIFY(model->showsPicture());
        const int built = preview->builds();
        QQuickItem* editor = window->rootObject();

        editor->setVisible(false);
        Settings& settings = Settings::instance();
        const double yaw = settings.poseYaw() < 180 ? 200 : 100;
        settings.setPoseYaw(yaw);
        settings.setPosePitch(-4);
        if (change == u"paint")
            settings.setPaintChoice(settings.paintChoice() == Choice::PaintChoice::emerald
                                        ? Choice::PaintChoice::agateRed
                                        : Choice::PaintChoice::emerald);
        else if (change == u"rims")
            settings.setRimColor(settings.rimColor() == Choice::RimColor::gunmetal ? Choice::RimColor::obsidian
                                                                                   : Choice::RimColor::gunmetal);
        else if (change == u"lights")
            settings.setLightCount(settings.lightCount() == 4 ? 2 : 4);
        // Another picture stored meanwhile (by the widget's own renders).
        QImage stored(64, 40, QImage::Format_RGB32);
        stored.fill(Qt::red);
        QVERIFY(stored.save(widgetCarImagePath(), "PNG"));
        editor->setVisible(true);

        QCOMPARE(model->draftYaw(), yaw);
        QCOMPARE(model->draftPitch(), -4.0);
        QCOMPARE(findItem(editor, "poseReadout")->property("text").toString(), WidgetPoseModel::readoutText(yaw, -4));
        QCOMPARE(model->picture().convertToFormat(QImage::Format_RGB32), stored);
        QVERIFY(findItem(editor, "posePicture")->isVisible());
        if (rebuilt)
            QTRY_COMPARE_WITH_TIMEOUT(preview->builds(), built + 1, 30000);
        QCOMPARE(preview->builds(), built + (rebuilt ? 1 : 0));
        QVERIFY(preview->drawn());
        QVERIFY(preview->builtFrom());
        QVERIFY(*preview->builtFrom() == model->request(0, 0));
        QVERIFY(preview->builtFrom()->paint == paintColor(settings.paintChoice()));
    }

    // The preview's frames, through a drag and the picture it brings, come from one
    // painter of the preview worker, held while the preview shows; when the editor
    // goes, and the preview with it, the painter ends, and with it its renderer and
    // scene.
    void thePreviewWorkerLetsGoWithThePreview()
    {
        auto* preview = window->rootObject()->findChild<WidgetPosePreview*>();
        QVERIFY(preview);
        QTRY_VERIFY_WITH_TIMEOUT(preview->drawn(), 30000);
        previews->waitUntilIdle();
        QVERIFY(previews->holdsPainter());
        const int made = previews->paintersMade();
        const QImage before = preview->frame();
        drag(QPoint(50, 10));
        QTRY_VERIFY_WITH_TIMEOUT(preview->frame() != before, 30000);
        worker->waitUntilIdle();
        previews->waitUntilIdle();
        QCOMPARE(previews->paintersMade(), made);
        QVERIFY(previews->holdsPainter());

        closeEditor();
        previews->waitUntilIdle();
        QVERIFY(!previews->holdsPainter());
        QCOMPARE(previews->paintersMade(), made);
    }

    // The preview's painter builds its scene for a frame's request and keeps it while
    // the next asks for another pose alone; another paint, light count or size builds
    // it again. Every change shows, at the size asked for.
    void thePreviewPainterKeepsItsSceneForThePose_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("rebuilt");
        QTest::newRow("the pose") << QStringLiteral("pose") << false;
        QTest::newRow("the paint") << QStringLiteral("paint") << true;
        QTest::newRow("the light count") << QStringLiteral("lights") << true;
        QTest::newRow("the size") << QStringLiteral("size") << true;
    }

    void thePreviewPainterKeepsItsSceneForThePose()
    {
        QFETCH(QString, change);
        QFETCH(bool, rebuilt);
        const std::shared_ptr<QOffscreenSurface> surface = makeWidgetSurface();
        WidgetPreviewPainter painter(surface.get());
        WidgetRenderJob job;
        job.request.modelURL =
            QUrl::fromLocalFile(QDir(QStringLiteral(TOVREN_MODEL_DIR)).filePath(QStringLiteral("solvane8.glb")));
        job.request.paint = paintColor(Choice::PaintChoice::emerald);
        job.size = QSize(320, 200);
        const QImage first = painter.paint(job);
        QCOMPARE(first.size(), job.size);
        QCOMPARE(painter.builds(), 1);

        if (change == u"pose")
            job.request.yawDeg = 90;
        else if (change == u"paint")
            job.request.paint = paintColor(Choice::PaintChoice::agateRed);
        else if (change == u"lights")
            job.request.lightCount = 5;
        else
            job.size = QSize(400, 250);
        const QImage second = painter.paint(job);
        QCOMPARE(second.size(), job.size);
        QCOMPARE(painter.builds(), rebuilt ? 2 : 1);
        QVERIFY(second != first);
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

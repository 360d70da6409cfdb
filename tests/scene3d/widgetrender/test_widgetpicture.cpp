// The widget car picture drawn under Xvfb by the worker with the real painter, as the
// program makes it: its size and white ground, the car and its shadow in frame, the
// pose turning the car, what a model that builds nothing leaves behind, the keychain
// copy kept when its bytes are the same, and the exterior scene view sending one
// picture once its drive-in is over.
#include "scene3d/animation/frameclock.h"
#include "scene3d/motion/introgate.h"
#include "scene3d/scenecarcontroller.h"
#include "scene3d/widgetrender/widgetpicture.h"
#include "scene3d/widgetrender/widgetrenderworker.h"
#include "scene3d/widgetrender/widgetscene.h"

#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "support/reloadlistener.h"
#include "widgetreload/widgetreload.h"

#include "scene3d/support/sceneviewtest.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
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

using StringMap = QMap<QString, QString>;

namespace {

using sceneview::artifact;

QUrl modelUrl()
{
    return QUrl::fromLocalFile(QDir(QStringLiteral(TOVREN_MODEL_DIR)).filePath(QStringLiteral("solvane8.glb")));
}

// A red car stands out from its neutral grey shadow.
const RgbColor red = RgbColor::fromRgb24(0xC01818);

WidgetRenderJob job(double yaw, double pitch = 0, QUrl model = modelUrl())
{
    WidgetRenderJob j;
    j.request.modelURL = std::move(model);
    j.request.paint = red;
    j.request.plate = QStringLiteral("鲁Q·3NK47");
    j.request.lightCount = 5;
    j.request.yawDeg = yaw;
    j.request.pitchDeg = pitch;
    return j;
}

bool isWhite(QRgb p)
{
    return qRed(p) >= 250 && qGreen(p) >= 250 && qBlue(p) >= 250;
}
bool isPaint(QRgb p)
{
    return qRed(p) > 60 && qRed(p) > qGreen(p) + 40 && qRed(p) > qBlue(p) + 40;
}
// The shadow: a light neutral grey.
bool isShadow(QRgb p)
{
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    return std::max({r, g, b}) - std::min({r, g, b}) <= 6 && r >= 150 && r < 248;
}

struct Silhouette {
    QRect paint; // around the painted pixels
    QList<QPoint> painted;
    int shadowBelow = 0; // shadow pixels below the paint's middle
};

Silhouette silhouetteOf(const QImage& image)
{
    Silhouette s;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (isPaint(image.pixel(x, y))) {
                s.painted << QPoint(x, y);
                s.paint |= QRect(x, y, 1, 1);
            }
        }
    }
    for (int y = s.paint.center().y(); y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            s.shadowBelow += isShadow(image.pixel(x, y));
    }
    return s;
}

// When the keychain copy was last written, as the Secret Service keeps it (seconds).
std::optional<quint64> keychainCopyModified()
{
    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    const StringMap attributes{{QStringLiteral("service"), QString::fromLatin1(Keychain::kSharedService)},
                               {QStringLiteral("account"), QString::fromLatin1(kWidgetCarImageKeychainKey)},
                               {QStringLiteral("scope"), Keychain::scope()}};
    const QDBusMessage answer = service.call(QStringLiteral("SearchItems"), QVariant::fromValue(attributes));
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return std::nullopt;
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(answer.arguments().first());
    if (unlocked.size() != 1)
        return std::nullopt;
    QDBusInterface item(QStringLiteral("org.freedesktop.secrets"), unlocked.first().path(),
                        QStringLiteral("org.freedesktop.Secret.Item"));
    const QVariant modified = item.property("Modified");
    return modified.isValid() ? std::optional<quint64>(modified.toULongLong()) : std::nullopt;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class WidgetPictureTest : public QObject {
    Q_OBJECT

    QTemporaryDir roots;
    std::unique_ptr<WidgetRenderWorker> worker;
    ReloadListener reloads;

    QImage make(const WidgetRenderJob& j)
    {
        worker->put(j);
        worker->waitUntilIdle();
        return QImage(widgetCarImagePath());
    }

private slots:
    void initTestCase()
    {
        qDBusRegisterMetaType<StringMap>();
        QVERIFY(roots.isValid());
        Defaults::setLocations(roots.filePath(QStringLiteral("config")), roots.filePath(QStringLiteral("data")));
        Keychain::setScope(QStringLiteral("test-widgetpicture-%1").arg(QCoreApplication::applicationPid()));
        sharedKeychainDelete(QString::fromLatin1(kWidgetCarImageKeychainKey), Keychain::Prompt::never);
        QVERIFY(reloads.listen());
        worker = std::make_unique<WidgetRenderWorker>(WidgetScenePainter::factory());
    }

    void cleanupTestCase()
    {
        worker.reset();
        sharedKeychainDelete(QString::fromLatin1(kWidgetCarImageKeychainKey), Keychain::Prompt::never);
    }

    // White all round, the car whole in the middle, its shadow on the ground under it.
    void thePictureShowsTheCar()
    {
        const QImage picture = make(job(0));
        picture.save(artifact(QStringLiteral("widget-car-yaw0.png")));
        QCOMPARE(picture.size(), QSize(960, 600));
        for (const QPoint corner : {QPoint(2, 2), QPoint(957, 2), QPoint(2, 597), QPoint(957, 597)})
            QVERIFY2(isWhite(picture.pixel(corner)), qPrintable(QString::number(picture.pixel(corner), 16)));
        const Silhouette s = silhouetteOf(picture);
        QVERIFY2(s.painted.size() > 2000, qPrintable(QString::number(s.painted.size())));
        // In frame, with white to spare on every side.
        QVERIFY(s.paint.left() > 10 && s.paint.right() < 950 && s.paint.top() > 10 && s.paint.bottom() < 590);
        QVERIFY(qAbs(s.paint.center().x() - 480) < 120);
        QVERIFY2(s.shadowBelow > 200, qPrintable(QString::number(s.shadowBelow)));
        // The keychain copy came with it.
        const std::optional<QByteArray> copy =
            sharedKeychainData(QString::fromLatin1(kWidgetCarImageKeychainKey), Keychain::Prompt::never);
        QVERIFY(copy);
        QCOMPARE(QImage::fromData(*copy, "JPEG").size(), QSize(768, 480));
    }

    // Turning the pose by 90° shows the car from elsewhere: its outline changes.
    void theYawTurnsTheCar()
    {
        const Silhouette front = silhouetteOf(make(job(0)));
        const QImage turnedPicture = make(job(90));
        turnedPicture.save(artifact(QStringLiteral("widget-car-yaw90.png")));
        const Silhouette turned = silhouetteOf(turnedPicture);
        QVERIFY(turned.painted.size() > 2000);
        const QSet<QPoint> a(front.painted.begin(), front.painted.end());
        const QSet<QPoint> b(turned.painted.begin(), turned.painted.end());
        const qsizetype shared = QSet<QPoint>(a).intersect(b).size();
        const qsizetype all = QSet<QPoint>(a).unite(b).size();
        QVERIFY2(shared < all * 0.8, qPrintable(QStringLiteral("%1 of %2").arg(shared).arg(all)));
    }

    // Once a picture is written the worker holds no renderer, scene or model; the next
    // picture, made by a renderer of its own, is the same picture.
    void nothingIsHeldBetweenPictures()
    {
        const QImage first = make(job(20));
        QVERIFY(!worker->holdsPainter());
        const QImage again = make(job(20));
        QVERIFY(!worker->holdsPainter());
        QVERIFY(!again.isNull());
        QCOMPARE(again, first);
    }

    // A model that builds no car leaves both copies as they were and reloads nothing.
    void anUnloadableModelLeavesThePicture()
    {
        make(job(30));
        const QByteArray png = fileBytes(widgetCarImagePath());
        const std::optional<QByteArray> copy =
            sharedKeychainData(QString::fromLatin1(kWidgetCarImageKeychainKey), Keychain::Prompt::never);
        QVERIFY(!png.isEmpty() && copy);
        QTest::qWait(200);
        reloads.count = 0;

        QTemporaryDir dir;
        const QString broken = dir.filePath(QStringLiteral("broken.glb"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("glTF not really");
        file.close();
        make(job(60, 0, QUrl::fromLocalFile(broken)));
        make(job(60, 0, QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.glb")))));
        QTest::qWait(300);
        QCOMPARE(fileBytes(widgetCarImagePath()), png);
        QCOMPARE(sharedKeychainData(QString::fromLatin1(kWidgetCarImageKeychainKey), Keychain::Prompt::never), copy);
        QCOMPARE(reloads.count, 0);
    }

    // The same picture again leaves the keychain copy unwritten but still reloads the
    // widgets; another picture rewrites it.
    void theKeychainCopyIsWrittenOnlyWhenItChanges()
    {
        make(job(10));
        const std::optional<quint64> first = keychainCopyModified();
        QVERIFY(first);
        QTest::qWait(1100); // the Secret Service keeps whole seconds
        reloads.count = 0;
        make(job(10));
        QCOMPARE(keychainCopyModified(), first);
        QTRY_COMPARE(reloads.count, 1);
        make(job(50));
        QVERIFY(keychainCopyModified() > first);
    }

    // The exterior scene view, with the program's worker on, hands one picture on
    // once its drive-in is over, and none before.
    void theSceneSendsOnePictureAfterTheDriveIn()
    {
        QFile::remove(widgetCarImagePath());
        WidgetRenderWorker::setInstance(worker.get());
        VirtualFrameClock clock;
        IntroGate gate;
        QQuickView window;
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(390, 600);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Scene3D/SceneCarView.qml")));
        QVERIFY(window.rootObject());
        auto* controller = window.rootObject()->property("controller").value<SceneCarController*>();
        QVERIFY(controller);
        controller->setFrameClock(&clock);
        controller->setIntroGate(&gate);
        SceneCarInputs inputs;
        inputs.modelURL = modelUrl();
        inputs.paint = red;
        controller->setInputs(inputs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        const int jobsBefore = worker->jobsTaken();
        controller->setProperty("source", modelUrl());
        QTRY_COMPARE_WITH_TIMEOUT(controller->status(), SceneCarController::Status::Ready, 60000);
        clock.advance(3);
        QCoreApplication::processEvents();
        worker->waitUntilIdle();
        QCOMPARE(worker->jobsTaken(), jobsBefore); // waiting for the drive-in
        gate.finishSplash();
        for (int i = 0; i < 10 && !controller->coordinator()->motion().isIntroCompleted(); ++i)
            clock.advance(1);
        QVERIFY(controller->coordinator()->motion().isIntroCompleted());
        QTRY_COMPARE(worker->jobsTaken(), jobsBefore + 1);
        worker->waitUntilIdle();
        QVERIFY(QFile::exists(widgetCarImagePath()));
        // The next updates repeat the inputs: no picture.
        controller->setInputs(inputs);
        clock.advance(2);
        QTest::qWait(1200);
        QCOMPARE(worker->jobsTaken(), jobsBefore + 1);
        WidgetRenderWorker::setInstance(nullptr);
    }
};

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QSurfaceFormat::setDefaultFormat(QQuick3D::idealSurfaceFormat());
    WidgetPictureTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_widgetpicture.moc"

// The widget car picture without a display: each scene's scheduling on a stepped
// clock, the worker's waiting slot with a painter that only colours its pictures, the
// keychain copy's size, the camera's placement and the picture scene's lights.
#include "scene3d/carnodes/carnodes.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/scenelights.h"
#include "scene3d/scene/scenenodes.h"
#include "scene3d/support/standinscene.h"
#include "scene3d/widgetrender/widgetpicture.h"
#include "scene3d/widgetrender/widgetrenderscheduler.h"
#include "scene3d/widgetrender/widgetrenderworker.h"
#include "scene3d/widgetrender/widgetscene.h"

#include "async/clock.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QMatrix4x4>
#include <QQuick3DObject>
#include <QTest>

#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

using namespace std::chrono_literals;

namespace {

WidgetRenderRequest baseRequest()
{
    WidgetRenderRequest r;
    r.modelURL = QUrl::fromLocalFile(QStringLiteral("/nowhere/car.glb"));
    r.paint = RgbColor::fromRgb24(0xB3BAC4);
    r.plate = QStringLiteral("鲁Q·3NK47");
    r.lightCount = 3;
    return r;
}

// Every job put in the slot, with the time it came.
struct RecordingSlot : WidgetRenderSlot {
    const Clock* clock = nullptr;
    QDateTime start;
    QList<WidgetRenderJob> jobs;
    QList<qint64> at; // ms after start
    void put(WidgetRenderJob job) override
    {
        jobs << job;
        at << start.msecsTo(clock->now());
    }
};

struct SchedulerFixture {
    SteppedClock clock{QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC)};
    RecordingSlot slot;
    std::unique_ptr<WidgetRenderScheduler> scheduler;

    SchedulerFixture()
    {
        Clock::setCurrent(&clock);
        slot.clock = &clock;
        slot.start = clock.now();
        scheduler = std::make_unique<WidgetRenderScheduler>(slot, [](const QUrl&) { return nullptr; });
    }
    ~SchedulerFixture()
    {
        scheduler.reset();
        Clock::setCurrent(nullptr);
    }
    // Moves time on in steps of 100 ms, letting queued calls run at every step.
    void run(std::chrono::milliseconds span)
    {
        for (auto t = 0ms; t < span; t += 100ms) {
            QCoreApplication::sendPostedEvents();
            clock.advance(100ms);
        }
        QCoreApplication::sendPostedEvents();
    }
};

// A painter that gives each request a picture of one colour, red taken from the
// yaw, and can be held inside a picture until released.
struct HeldPainter : WidgetPicturePainter {
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool hold = false;
        bool inside = false;
        QList<double> painted; // yaws
        int made = 0; // painters made
        int ended = 0; // and ended
    };
    std::shared_ptr<Shared> shared;
    explicit HeldPainter(std::shared_ptr<Shared> s) : shared(std::move(s))
    {
        const std::lock_guard lock(shared->mutex);
        ++shared->made;
    }
    ~HeldPainter() override
    {
        const std::lock_guard lock(shared->mutex);
        ++shared->ended;
    }
    QImage paint(const WidgetRenderJob& job) override
    {
        std::unique_lock lock(shared->mutex);
        shared->inside = true;
        shared->changed.notify_all();
        shared->changed.wait(lock, [this] { return !shared->hold; });
        shared->inside = false;
        shared->painted << job.request.yawDeg;
        if (job.request.yawDeg < 0)
            return {}; // no picture
        QImage picture(16, 10, QImage::Format_RGB32);
        picture.fill(QColor(int(job.request.yawDeg) % 256, 0, 0));
        return picture;
    }
};

struct WorkerFixture {
    std::shared_ptr<HeldPainter::Shared> shared = std::make_shared<HeldPainter::Shared>();
    std::mutex outputMutex;
    QList<QRgb> outputs; // each picture's colour
    std::unique_ptr<WidgetRenderWorker> worker;

    explicit WorkerFixture(WidgetRenderWorker::PainterLife life = WidgetRenderWorker::PainterLife::UntilIdle)
    {
        worker = std::make_unique<WidgetRenderWorker>([s = shared] { return std::make_unique<HeldPainter>(s); },
                                                      [this](const QImage& picture) {
                                                          const std::lock_guard lock(outputMutex);
                                                          outputs << picture.pixel(0, 0);
                                                      },
                                                      life);
    }
    void hold()
    {
        const std::lock_guard lock(shared->mutex);
        shared->hold = true;
    }
    void release()
    {
        {
            const std::lock_guard lock(shared->mutex);
            shared->hold = false;
        }
        shared->changed.notify_all();
    }
    void waitInside()
    {
        std::unique_lock lock(shared->mutex);
        shared->changed.wait(lock, [this] { return shared->inside; });
    }
    QList<double> painted()
    {
        const std::lock_guard lock(shared->mutex);
        return shared->painted;
    }
    // Painters made and ended so far.
    std::pair<int, int> painters()
    {
        const std::lock_guard lock(shared->mutex);
        return {shared->made, shared->ended};
    }
    static WidgetRenderJob job(double yaw)
    {
        WidgetRenderJob j;
        j.request = baseRequest();
        j.request.yawDeg = yaw;
        return j;
    }
};

// The eight corners of a box.
QList<QVector3D> corners(const GltfBounds& b)
{
    QList<QVector3D> all;
    for (int i = 0; i < 8; ++i)
        all << QVector3D(i & 1 ? b.max.x() : b.min.x(), i & 2 ? b.max.y() : b.min.y(), i & 4 ? b.max.z() : b.min.z());
    return all;
}

} // namespace

class WidgetRenderTest : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase() { standin::release(); }

    // --- Scheduling --------------------------------------------------------------------

    // An appearance alone starts no picture; the next change shows it with its own.
    void appearanceOnlyWaitsForAnotherChange()
    {
        SchedulerFixture f;
        WidgetRenderRequest r = baseRequest();
        f.scheduler->request(r, true);
        f.run(1s);
        QCOMPARE(f.slot.jobs.size(), 1);

        r.appearance.interior = InteriorTint::wine;
        r.appearance.rim = RimColor::obsidian;
        f.scheduler->request(r, true);
        QVERIFY(!f.scheduler->pending());
        f.run(5s);
        QCOMPARE(f.slot.jobs.size(), 1);

        r.paint = RgbColor::fromRgb24(0x730712);
        f.scheduler->request(r, true);
        f.run(1s);
        QCOMPARE(f.slot.jobs.size(), 2);
        QCOMPARE(f.slot.jobs.last().request, r); // paint and appearance
    }

    void burstsGiveOnePicture_data()
    {
        QTest::addColumn<int>("stepMs"); // between changes
        QTest::addColumn<int>("changes");
        QTest::addColumn<QList<qint64>>("pictures"); // ms after the first change

        QTest::newRow("three changes 0.5 s apart") << 500 << 3 << QList<qint64>{1900};
        // The change that comes 4 s into the burst goes at once; the next burst starts.
        QTest::newRow("changes every 0.5 s for 6 s") << 500 << 13 << QList<qint64>{4000, 6900};
        QTest::newRow("changes 1 s apart") << 1000 << 3 << QList<qint64>{900, 1900, 2900};
        QTest::newRow("one change") << 0 << 1 << QList<qint64>{900};
    }

    void burstsGiveOnePicture()
    {
        QFETCH(int, stepMs);
        QFETCH(int, changes);
        QFETCH(QList<qint64>, pictures);
        SchedulerFixture f;
        WidgetRenderRequest r = baseRequest();
        for (int i = 0; i < changes; ++i) {
            r.yawDeg = i + 1;
            f.scheduler->request(r, true);
            f.run(std::chrono::milliseconds(stepMs));
        }
        f.run(10s);
        QCOMPARE(f.slot.at, pictures);
        QCOMPARE(f.slot.jobs.last().request.yawDeg, double(changes));
        QCOMPARE(f.clock.pending(), 0);
    }

    // Before the drive-in's end requests only collect; its end sends the newest at once.
    void changesBeforeTheIntroGiveOnePictureAtTheFlush()
    {
        SchedulerFixture f;
        WidgetRenderRequest r = baseRequest();
        for (int i = 1; i <= 3; ++i) {
            r.yawDeg = i;
            f.scheduler->request(r, false);
            f.run(2s);
        }
        QVERIFY(f.slot.jobs.isEmpty());
        QVERIFY(!f.scheduler->isScheduled());
        f.scheduler->flush();
        QCOMPARE(f.slot.at, QList<qint64>{6000});
        QCOMPARE(f.slot.jobs.last().request.yawDeg, 3.0);
        f.run(5s);
        QCOMPARE(f.slot.jobs.size(), 1);
        f.scheduler->flush(); // nothing pending
        QCOMPARE(f.slot.jobs.size(), 1);
    }

    // A, B, A within the debounce: the widget keeps A, as the car shows, and the burst
    // is over, so a later change waits its 0.9 s again.
    void returningToThePictureDropsThePending()
    {
        SchedulerFixture f;
        const WidgetRenderRequest a = baseRequest();
        WidgetRenderRequest b = a;
        b.paint = RgbColor::fromRgb24(0x730712);
        f.scheduler->request(a, true);
        f.run(1s);
        QCOMPARE(f.slot.jobs.size(), 1);
        f.scheduler->request(b, true);
        f.run(300ms);
        f.scheduler->request(a, true);
        QVERIFY(!f.scheduler->pending());
        QVERIFY(!f.scheduler->isScheduled());
        f.run(5s);
        QCOMPARE(f.slot.jobs.size(), 1);
        QCOMPARE(f.clock.pending(), 0);
        f.scheduler->request(b, true);
        f.run(2s);
        QCOMPARE(f.slot.at, (QList<qint64>{900, 6300 + 900}));
    }

    // The document goes with the job, taken at the flush.
    void theFlushTakesTheDocument()
    {
        SteppedClock clock(QDateTime::currentDateTimeUtc());
        Clock::setCurrent(&clock);
        RecordingSlot slot;
        slot.clock = &clock;
        auto document = std::make_shared<const GltfDocument>();
        QList<QUrl> asked;
        WidgetRenderScheduler scheduler(slot, [&](const QUrl& url) {
            asked << url;
            return document;
        });
        scheduler.request(baseRequest(), false);
        QVERIFY(asked.isEmpty());
        scheduler.flush();
        QCOMPARE(asked, QList<QUrl>{baseRequest().modelURL});
        QCOMPARE(slot.jobs.value(0).document, document);
        Clock::setCurrent(nullptr);
    }

    // --- The worker --------------------------------------------------------------------

    // Five requests while a picture is made leave only the newest; then the worker ends.
    void theNewestWaitingRequestIsMadeNext()
    {
        WorkerFixture f;
        QVERIFY(!f.worker->isRunning());
        f.hold();
        f.worker->put(WorkerFixture::job(1));
        f.waitInside();
        for (int yaw = 2; yaw <= 6; ++yaw)
            f.worker->put(WorkerFixture::job(yaw));
        QVERIFY(f.worker->isRunning());
        f.release();
        f.worker->waitUntilIdle();
        QVERIFY(!f.worker->isRunning());
        QCOMPARE(f.painted(), (QList<double>{1, 6}));
        QCOMPARE(f.outputs, (QList<QRgb>{qRgb(1, 0, 0), qRgb(6, 0, 0)}));
        QCOMPARE(f.worker->jobsTaken(), 2);

        // Idle, the next job starts it again; one without a picture writes nothing.
        f.worker->put(WorkerFixture::job(-1));
        f.worker->waitUntilIdle();
        QCOMPARE(f.painted().size(), 3);
        QCOMPARE(f.outputs.size(), 2);
    }

    // The painter lives while pictures are made, one after another as long as a job
    // waits, and is ended once the slot is empty: nothing is held between pictures,
    // whether the last one gave a picture or not.
    void thePainterIsHeldOnlyWhilePicturesAreMade_data()
    {
        QTest::addColumn<double>("lastYaw");
        QTest::newRow("a picture") << 6.0;
        QTest::newRow("no picture") << -1.0;
    }

    void thePainterIsHeldOnlyWhilePicturesAreMade()
    {
        QFETCH(double, lastYaw);
        using Painters = std::pair<int, int>;
        WorkerFixture f;
        QVERIFY(!f.worker->holdsPainter());
        QCOMPARE(f.painters(), Painters(0, 0));

        f.hold();
        f.worker->put(WorkerFixture::job(1));
        f.waitInside();
        QVERIFY(f.worker->holdsPainter());
        f.worker->put(WorkerFixture::job(lastYaw));
        f.release();
        f.worker->waitUntilIdle();
        QCOMPARE(f.painted(), (QList<double>{1, lastYaw}));
        QCOMPARE(f.painters(), Painters(1, 1)); // one painter for the two
        QVERIFY(!f.worker->holdsPainter());

        // The next picture makes a painter again, and ends it again.
        f.worker->put(WorkerFixture::job(7));
        f.worker->waitUntilIdle();
        QCOMPARE(f.outputs.last(), qRgb(7, 0, 0));
        QCOMPARE(f.painters(), Painters(2, 2));
        QVERIFY(!f.worker->holdsPainter());
    }

    // A live preview's worker keeps its painter from one frame to the next, also while
    // no job waits, until it is released: then it ends it once the jobs waiting are
    // made, and tells on the main thread (unless the receiver is gone by then). A
    // worker without a painter tells at once; the next frame makes a painter again.
    void aPreviewPainterIsHeldUntilReleased_data()
    {
        QTest::addColumn<int>("framesBefore");
        QTest::addColumn<bool>("jobWaits"); // a frame asked for while the release is asked for
        QTest::addColumn<bool>("receiverGone");
        QTest::newRow("after frames") << 3 << false << false;
        QTest::newRow("a frame still waiting") << 2 << true << false;
        QTest::newRow("receiver gone") << 1 << false << true;
        QTest::newRow("no painter yet") << 0 << false << false;
    }

    void aPreviewPainterIsHeldUntilReleased()
    {
        QFETCH(int, framesBefore);
        QFETCH(bool, jobWaits);
        QFETCH(bool, receiverGone);
        using Painters = std::pair<int, int>;
        WorkerFixture f(WidgetRenderWorker::PainterLife::UntilReleased);
        for (int frame = 1; frame <= framesBefore; ++frame) {
            f.worker->put(WorkerFixture::job(frame));
            f.worker->waitUntilIdle();
            QVERIFY(f.worker->holdsPainter());
        }
        QCOMPARE(f.painters(), Painters(framesBefore > 0 ? 1 : 0, 0));

        auto receiver = std::make_unique<QObject>();
        int told = 0;
        if (jobWaits) {
            f.hold();
            f.worker->put(WorkerFixture::job(10));
            f.waitInside();
            f.worker->put(WorkerFixture::job(11));
        }
        f.worker->release([&told] { ++told; }, receiver.get());
        if (receiverGone)
            receiver.reset();
        f.release();
        f.worker->waitUntilIdle();
        QVERIFY(!f.worker->holdsPainter());
        const int made = framesBefore > 0 ? 1 : 0;
        QCOMPARE(f.painters(), Painters(made, made));
        if (jobWaits)
            QCOMPARE(f.painted().mid(framesBefore), (QList<double>{10, 11}));
        QCOMPARE(told, 0); // not before the main thread's events
        QCoreApplication::sendPostedEvents();
        QCOMPARE(told, receiverGone ? 0 : 1);

        f.worker->put(WorkerFixture::job(20));
        f.worker->waitUntilIdle();
        QVERIFY(f.worker->holdsPainter());
        QCOMPARE(f.painters(), Painters(made + 1, made));
        QCOMPARE(f.worker->paintersMade(), made + 1);
    }

    // A job without a hand-back that displaces one with a hand-back takes it over: the
    // waiting receiver gets the picture made last, or nothing once it is gone.
    void aDisplacedHandBackIsTakenOver_data()
    {
        QTest::addColumn<bool>("receiverGone");
        QTest::newRow("receiver there") << false;
        QTest::newRow("receiver gone") << true;
    }

    void aDisplacedHandBackIsTakenOver()
    {
        QFETCH(bool, receiverGone);
        WorkerFixture f;
        auto receiver = std::make_unique<QObject>();
        QList<QRgb> handedBack;
        f.hold();
        f.worker->put(WorkerFixture::job(1));
        f.waitInside();
        WidgetRenderJob editor = WorkerFixture::job(2);
        editor.handBack = [&handedBack](const QImage& picture) { handedBack << picture.pixel(0, 0); };
        editor.handBackContext = receiver.get();
        f.worker->put(editor);
        f.worker->put(WorkerFixture::job(3));
        if (receiverGone)
            receiver.reset();
        f.release();
        f.worker->waitUntilIdle();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(f.painted(), (QList<double>{1, 3}));
        QCOMPARE(handedBack, receiverGone ? QList<QRgb>{} : QList<QRgb>{qRgb(3, 0, 0)});
    }

    // --- The keychain copy -------------------------------------------------------------

    void jpegIsAtMost768Wide_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("copy");
        QTest::newRow("widget picture") << QSize(960, 600) << QSize(768, 480);
        QTest::newRow("half rounds away from zero") << QSize(1536, 1001) << QSize(768, 501);
        QTest::newRow("narrow kept") << QSize(400, 300) << QSize(400, 300);
    }

    void jpegIsAtMost768Wide()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, copy);
        QImage image(picture, QImage::Format_RGBA8888_Premultiplied);
        image.fill(QColor(20, 120, 220, 128)); // half transparent: the copy is opaque
        const std::optional<QByteArray> data = widgetJPEGData(image);
        QVERIFY(data);
        QBuffer buffer(const_cast<QByteArray*>(&*data));
        QImageReader reader(&buffer, "JPEG");
        const QImage decoded = reader.read();
        QCOMPARE(decoded.size(), copy);
        QVERIFY(!decoded.hasAlphaChannel());
        QVERIFY(!widgetJPEGData(QImage()));
    }

    // --- The camera --------------------------------------------------------------------

    void cameraTurnsAndTilts_data()
    {
        QTest::addColumn<double>("yaw");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<double>("turn"); // degrees about the car
        QTest::addColumn<double>("tilt"); // degrees above it

        QTest::newRow("pose 0, 0") << 0.0 << 0.0 << 45.0 << 16.96;
        QTest::newRow("pitch -20 held to 4") << 0.0 << -20.0 << 45.0 << 4.0;
        QTest::newRow("pitch 40 held to 48") << 0.0 << 40.0 << 45.0 << 48.0;
        QTest::newRow("yaw 90") << 90.0 << 10.0 << 135.0 << 26.96;
    }

    void cameraTurnsAndTilts()
    {
        QFETCH(double, yaw);
        QFETCH(double, pitch);
        QFETCH(double, turn);
        QFETCH(double, tilt);
        GltfBounds box;
        box.add(QVector3D(-1, 0, -2.2f));
        box.add(QVector3D(1, 1.5f, 2.2f));
        const WidgetCameraPlacement p = widgetCameraPlacement(yaw, pitch, box);
        QCOMPARE(p.target, QVector3D(0, 0.75f, 0));
        const QVector3D d = (p.position - p.target).normalized();
        QVERIFY(qAbs(qRadiansToDegrees(std::asin(d.y())) - tilt) < 0.005);
        QVERIFY(qAbs(qRadiansToDegrees(std::atan2(d.z(), d.x())) - turn) < 0.005);
        QVERIFY((p.position - p.target).length() >= 2 * 1.06f - 1e-4f);
    }

    // The stand-in car, as the picture builds it, fits the picture from every pose.
    void theCarFitsThePicture_data()
    {
        QTest::addColumn<double>("yaw");
        QTest::addColumn<double>("pitch");
        for (double yaw : {0.0, 90.0, 200.0, 315.0})
            for (double pitch : {-12.0, 0.0, 30.0})
                QTest::addRow("yaw %g pitch %g", yaw, pitch) << yaw << pitch;
    }

    void theCarFitsThePicture()
    {
        QFETCH(double, yaw);
        QFETCH(double, pitch);
        auto parent = std::unique_ptr<QQuick3DObject>(standin::factory().createNode(nullptr));
        WidgetRenderRequest request = baseRequest();
        const std::optional<WidgetScene> scene =
            buildWidgetScene(standin::factory(), parent.get(), standin::parsed(CarVariant::Complete), request);
        QVERIFY(scene);
        placeWidgetCamera(*scene, yaw, pitch);
        QMatrix4x4 projection;
        projection.perspective(kWidgetFieldOfView, 1.6f, 0.1f, 100);
        const QMatrix4x4 view = worldTransform(scene->camera).inverted();
        for (const QVector3D& corner : corners(scene->bounds)) {
            const QVector3D ndc = (projection * view).map(corner);
            QVERIFY2(std::abs(ndc.x()) <= 1 && std::abs(ndc.y()) <= 1 && ndc.z() < 1,
                     qPrintable(QStringLiteral("%1, %2").arg(ndc.x()).arg(ndc.y())));
        }
        // The car stands where the camera looks, its box that of the car as drawn.
        QCOMPARE(scene->bounds.isEmpty(), false);
        QVERIFY(std::abs(scene->bounds.min.y()) < 0.05f);
    }

    // Two scenes built one after the other (the pose sheet's preview at each opening)
    // show the shadow over one copy of its pixels, each with an image of its own.
    void scenesShareTheShadowsPixels()
    {
        const auto shadowImage = [](const WidgetScene& scene) {
            for (QQuick3DObject* node : childNodes(scene.root))
                if (nodeName(node) == QLatin1String("widgetShadow"))
                    return materials(node).value(0).diffuseTexture;
            return std::shared_ptr<const GltfImage>();
        };
        auto parent = std::unique_ptr<QQuick3DObject>(standin::factory().createNode(nullptr));
        const std::optional<WidgetScene> one =
            buildWidgetScene(standin::factory(), parent.get(), standin::parsed(CarVariant::Complete), baseRequest());
        const std::optional<WidgetScene> other =
            buildWidgetScene(standin::factory(), parent.get(), standin::parsed(CarVariant::Complete), baseRequest());
        QVERIFY(one && other);
        const auto a = shadowImage(*one);
        const auto b = shadowImage(*other);
        QVERIFY(a && b);
        QVERIFY(a != b);
        QVERIFY(a->rgba.isSharedWith(b->rgba));
    }

    // One light gives the ambient light alone; five give every light at the picture's
    // own levels.
    void lightCountSwitchesTheLights_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<float>>("levels"); // key, spot, fill, rim
        QTest::newRow("1") << 1 << QList<float>{0, 0, 0, 0};
        QTest::newRow("3") << 3 << QList<float>{700, 400, 0, 0};
        QTest::newRow("5") << 5 << QList<float>{700, 400, 260, 440};
        QTest::newRow("9 counts as 5") << 9 << QList<float>{700, 400, 260, 440};
    }

    void lightCountSwitchesTheLights()
    {
        QFETCH(int, count);
        QFETCH(QList<float>, levels);
        auto parent = std::unique_ptr<QQuick3DObject>(standin::factory().createNode(nullptr));
        WidgetRenderRequest request = baseRequest();
        request.lightCount = count;
        const std::optional<WidgetScene> scene =
            buildWidgetScene(standin::factory(), parent.get(), standin::parsed(CarVariant::Complete), request);
        QVERIFY(scene);
        QList<QQuick3DObject*> lights;
        for (QQuick3DObject* node : childNodes(scene->root)) {
            if (node->inherits("QQuick3DAbstractLight"))
                lights << node;
        }
        QCOMPARE(lights.size(), 5);
        // The ambient light is carried as a colour of 16 bits a channel.
        QVERIFY(qAbs(lightIntensity(lights[0], SceneLightKind::Ambient) - kWidgetAmbientLight) < 0.1f);
        const SceneLightKind kinds[] = {SceneLightKind::Directional, SceneLightKind::Spot, SceneLightKind::Directional,
                                        SceneLightKind::Directional};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(lightIntensity(lights[i + 1], kinds[i]), levels[i]);
    }
};

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    WidgetRenderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_widgetrender.moc"

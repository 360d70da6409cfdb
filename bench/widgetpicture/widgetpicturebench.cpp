// bench-widgetpicture MODEL.glb
//
// What the widget car picture and the A/C page's cabin cost, each beside a yardstick
// measured in the same run, on the display's renderer (llvmpipe under Xvfb):
//
//   picture  the review frame of the model (960 x 600, 4x multisampling, read back
//            in full; as bench-carframe draws it) as the yardstick; then pictures
//            made by the program's worker with its own renderer, warm (after two),
//            each timed from its flush (the job handed to the worker, with the
//            parsed document from the model cache) until the picture is made, and
//            until its outputs are written (the PNG replaced, the keychain copy, the
//            widgets' reload); the times in review frames. Resident memory after 5
//            pictures and every 10, as it is and once malloc_trim() has given the
//            allocator's free memory back.
//   home     the home page's car (CarShowcase.qml, the car turning, 390 x 844):
//            mean frame time while every frame is drawn at once, without pictures
//            and while the worker makes pictures back to back, in turns.
//   cabin    the cabin (InteriorSceneView.qml, 390 x 360, the car inside, the view
//            swaying a little every frame so that every frame is drawn afresh):
//            mean frame time with the airflow off and on, in turns.
//
// TOVREN_BENCH_PICTURES (50), TOVREN_BENCH_DRAW_SECONDS (5 a stretch) and
// TOVREN_BENCH_ROUNDS (2 turns of each) shorten a run. Runs inside
// scripts/session.sh (a display, a session bus and a keyring, fresh folders).
#include "scene3d/carreview.h"
#include "scene3d/carstate/carstate.h"
#include "scene3d/interiorscene.h"
#include "scene3d/modelcache/modelfilecache.h"
#include "scene3d/modelstore/modelstore.h"
#include "scene3d/render/offscreenrenderer.h"
#include "scene3d/scene/scenenodes.h"
#include "scene3d/scenecarcontroller.h"
#include "scene3d/widgetrender/widgetpicture.h"
#include "scene3d/widgetrender/widgetrenderworker.h"
#include "scene3d/widgetrender/widgetscene.h"

#include "scene/showcasewindow.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuick3D>
#include <QQuickItem>
#include <QQuickView>
#include <QSurfaceFormat>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

Q_IMPORT_QML_PLUGIN(Tovren_Scene3DPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_CorePlugin)

namespace {

int envInt(const char* name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double residentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// Runs the event loop until `done` or the deadline; false at the deadline.
bool waitFor(const std::function<bool()>& done, int ms = 120000)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Lets the loop run for `ms`.
void pause(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

// The picture of a pose, as the home page's scene would ask for it, with the document
// taken from the model cache on the main thread.
WidgetRenderJob pictureJob(const QString& model, const std::shared_ptr<const GltfDocument>& document, int i)
{
    WidgetRenderJob job;
    job.request.modelURL = QUrl::fromLocalFile(model);
    job.request.paint = paintColor(PaintChoice::silver);
    job.request.plate = QStringLiteral("鲁Q·3NK47");
    job.request.lightCount = 3;
    job.request.yawDeg = (i * 17) % 360;
    job.request.pitchDeg = i % 20;
    job.document = document;
    return job;
}

// The worker with its outputs timed: the picture made, then written where the widget
// reads it.
struct TimedWorker {
    std::mutex mutex;
    QElapsedTimer clock;
    std::vector<double> madeMs;
    std::vector<double> writtenMs;
    std::atomic<int> pictures{0};
    std::function<void()> afterEach; // on the worker's thread
    WidgetRenderWorker worker{WidgetScenePainter::factory(),
                              [this](const QImage& picture) {
                                  const double made = double(clock.nsecsElapsed()) / 1e6;
                                  writeWidgetPicture(picture);
                                  const double written = double(clock.nsecsElapsed()) / 1e6;
                                  {
                                      std::lock_guard lock(mutex);
                                      madeMs.push_back(made);
                                      writtenMs.push_back(written);
                                  }
                                  ++pictures;
                                  if (afterEach)
                                      afterEach();
                              }};
};

int benchPictures(const QString& model)
{
    const int count = envInt("TOVREN_BENCH_PICTURES", 50);
    // The yardstick: the review frame, as bench-carframe draws it.
    std::vector<double> frames;
    {
        OffscreenRenderer renderer;
        if (!renderer.isValid()) {
            std::printf("no OpenGL context: run under an X display\n");
            return 1;
        }
        QQuickItem* root = renderer.loadContent(CarReview::viewUrl());
        CarReview* review = root ? root->property("review").value<CarReview*>() : nullptr;
        if (!review)
            return 1;
        root->setProperty("source", QUrl::fromLocalFile(model));
        if (!waitFor([review] { return review->status() != CarReview::Status::Loading; })
            || review->status() != CarReview::Status::Ready) {
            std::printf("the review view shows no car\n");
            return 1;
        }
        for (int k = 0; k < 3; ++k)
            renderer.render();
        for (int k = 0; k < 40; ++k) {
            setRotation(review->car(), QQuaternion::fromAxisAndAngle(0, 1, 0, 0.5f * float(k + 1)));
            QElapsedTimer timer;
            timer.start();
            renderer.render();
            frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    const double frame = median(frames);

    TimedWorker timed;
    std::vector<double> made;
    std::vector<double> written;
    // Resident memory as pictures are made: as it is, and once the allocator has given
    // back what it holds free.
    QStringList rss;
    QStringList trimmed;
    for (int i = 0; i < count + 2; ++i) {
        timed.clock.start();
        timed.worker.put(pictureJob(model, ModelFileCache::shared().cached(model), i));
        timed.worker.waitUntilIdle();
        if (i >= 2) { // warm: the first two make the renderer and read the file
            std::lock_guard lock(timed.mutex);
            made.push_back(timed.madeMs.back());
            written.push_back(timed.writtenMs.back());
        }
        if (i + 1 == 5 || (i + 1) % 10 == 0 || i + 1 == count + 2) {
            rss << QStringLiteral("%1: %2").arg(i + 1).arg(residentMB(), 0, 'f', 1);
            malloc_trim(0);
            trimmed << QStringLiteral("%1: %2").arg(i + 1).arg(residentMB(), 0, 'f', 1);
        }
    }
    std::printf("review frame (yardstick): median %.2f ms of 40\n", frame);
    std::printf("picture, warm, median of %d: made %.1f ms (%.1f frames), outputs written %.1f ms (%.1f frames)\n",
                count, median(made), median(made) / frame, median(written), median(written) / frame);
    std::printf("resident memory (MB) after N pictures: %s\n", qPrintable(rss.join(QStringLiteral(", "))));
    std::printf("  the same once the allocator has given back its free memory: %s\n",
                qPrintable(trimmed.join(QStringLiteral(", "))));
    return 0;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct FrameCost {
    double wallMs = -1; // mean time from one frame to the next
    double cpuMs = -1; // the process's CPU (every thread) per frame
};

// What a frame of `window` costs over `seconds` while every frame is asked for at
// once; `eachFrame` runs before each.
FrameCost frameTime(QQuickWindow* window, int seconds, const std::function<void(int)>& eachFrame = {})
{
    int frames = 0;
    // The signal comes queued from the render thread: calls still queued at the end
    // go with their context.
    QObject counting;
    QObject::connect(window, &QQuickWindow::frameSwapped, &counting, [&] {
        ++frames;
        if (eachFrame)
            eachFrame(frames);
        window->update();
    });
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = cpuSeconds();
    window->update();
    pause(seconds * 1000);
    if (frames == 0)
        return {};
    return {double(clock.nsecsElapsed()) / 1e6 / frames, (cpuSeconds() - cpuBefore) * 1000 / frames};
}

// "W ms (CPU C ms)" of the medians.
QString costText(const std::vector<FrameCost>& costs, double FrameCost::*part)
{
    std::vector<double> values;
    for (const FrameCost& cost : costs)
        values.push_back(cost.*part);
    return QString::number(median(values), 'f', 2);
}

double ratioOf(const std::vector<FrameCost>& over, const std::vector<FrameCost>& under, double FrameCost::*part)
{
    std::vector<double> a;
    std::vector<double> b;
    for (const FrameCost& cost : over)
        a.push_back(cost.*part);
    for (const FrameCost& cost : under)
        b.push_back(cost.*part);
    return median(a) / median(b);
}

void printCosts(const char* what, const char* first, const std::vector<FrameCost>& a, const char* second,
                const std::vector<FrameCost>& b)
{
    std::printf("%s: %s %s ms (CPU %s ms a frame), %s %s ms (CPU %s ms a frame); ratio %.2f (CPU %.2f)\n", what,
                first, qPrintable(costText(a, &FrameCost::wallMs)), qPrintable(costText(a, &FrameCost::cpuMs)),
                second, qPrintable(costText(b, &FrameCost::wallMs)), qPrintable(costText(b, &FrameCost::cpuMs)),
                ratioOf(b, a, &FrameCost::wallMs), ratioOf(b, a, &FrameCost::cpuMs));
}

int benchHome(const QString& model)
{
    const int seconds = envInt("TOVREN_BENCH_DRAW_SECONDS", 5);
    const int rounds = envInt("TOVREN_BENCH_ROUNDS", 2);
    QQuickView window;
    QQuickItem* root = benchscene::showShowcase(window);
    if (!root)
        return 1;
    const bool ready = waitFor([root] {
        auto* view = root->property("sceneView").value<QQuickItem*>();
        auto* controller = view ? view->property("controller").value<SceneCarController*>() : nullptr;
        return controller && controller->status() == SceneCarController::Status::Ready;
    });
    if (!ready) {
        std::printf("the showcase shows no car\n");
        return 1;
    }
    pause(2000);

    // Back to back: each picture made asks for the next (on the worker's thread, with
    // the document the cache held at the start).
    const std::shared_ptr<const GltfDocument> document = ModelFileCache::shared().cached(model);
    std::atomic<bool> going{false};
    std::atomic<int> next{0};
    TimedWorker timed;
    timed.afterEach = [&] {
        if (going)
            timed.worker.put(pictureJob(model, document, next++));
    };
    timed.clock.start();
    timed.worker.put(pictureJob(model, document, next++)); // the renderer made before measuring
    timed.worker.waitUntilIdle();

    std::vector<FrameCost> without;
    std::vector<FrameCost> with;
    for (int round = 0; round < rounds; ++round) {
        without.push_back(frameTime(&window, seconds));
        going = true;
        const int before = timed.pictures;
        timed.worker.put(pictureJob(model, document, next++));
        with.push_back(frameTime(&window, seconds));
        going = false;
        timed.worker.waitUntilIdle();
        std::printf("  round %d: %.2f ms without, %.2f ms with %d pictures\n", round + 1, without.back().wallMs,
                    with.back().wallMs, int(timed.pictures) - before);
    }
    printCosts("home car frame", "without pictures", without, "with pictures back to back", with);
    return 0;
}

int benchCabin()
{
    const int seconds = envInt("TOVREN_BENCH_DRAW_SECONDS", 5);
    const int rounds = envInt("TOVREN_BENCH_ROUNDS", 2);
    QQuickView window;
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Scene3D/InteriorSceneView.qml")));
    QQuickItem* root = window.rootObject();
    auto* scene = root ? root->property("scene").value<InteriorScene*>() : nullptr;
    if (!scene)
        return 1;
    window.resize(390, 360);
    window.show();
    if (!waitFor([scene] { return scene->hasCar() && scene->streaks().size() == 48; })) {
        std::printf("the cabin shows no car\n");
        return 1;
    }
    pause(1000);
    // A small sway of the view: every frame is drawn afresh, airflow or not.
    scene->panBegan();
    const auto sway = [scene](int frame) { scene->panChanged(QPointF(8 * std::sin(frame * 0.1), 0)); };
    std::vector<FrameCost> off;
    std::vector<FrameCost> on;
    for (int round = 0; round < rounds; ++round) {
        scene->setAirflowOn(false);
        pause(1000); // the fade
        off.push_back(frameTime(&window, seconds, sway));
        scene->setAirflowOn(true);
        pause(1000);
        on.push_back(frameTime(&window, seconds, sway));
        std::printf("  round %d: %.2f ms off, %.2f ms on\n", round + 1, off.back().wallMs, on.back().wallMs);
    }
    printCosts("cabin frame", "airflow off", off, "airflow on", on);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchscene::drawUnpaced();
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2 || !QStringList({"picture", "home", "cabin"}).contains(args[0])) {
        std::fprintf(stderr, "usage: bench-widgetpicture picture|home|cabin MODEL.glb\n");
        return 2;
    }
    // The model as the app keeps it once downloaded (in this session's fresh folders).
    const QString model = ModelStore::directory() + QStringLiteral("/solvane8.glb");
    QFile::remove(model);
    if (!QFile::copy(args[1], model) || ModelStore::shared().phase() != ModelStore::Phase::Ready) {
        std::fprintf(stderr, "the model file could not be put in place\n");
        return 1;
    }
    if (args[0] == u"picture")
        return benchPictures(model);
    if (args[0] == u"home")
        return benchHome(model);
    return benchCabin();
}

// Measures the home page and the app's window as their owner sees them, in one run,
// every variant in a 390 × 844 window drawn by the display's software rasteriser
// (Mesa's llvmpipe under Xvfb), against the fake cloud:
//   first frame        wall time from the start of the process to the first frame that
//                      shows the car's status (the stored login read, the first refresh
//                      answered), the home page beside its car showcase alone;
//   frame time         the mean time from one frame to the next while every frame is
//                      drawn again at once, for a few seconds, once the car has driven
//                      in and turns: on the home page the engine ring turns over it;
//   memory             resident memory signed in with the car shown, left idle: the
//                      home page, the showcase alone and the whole app (with its widget
//                      car picture worker, read once the first picture is written),
//                      each beside a bare View3D window showing the same model file;
//   longest frame gap  the longest time between two frames while every frame is asked
//                      for at once, beside the frame of a bare Qt Quick window: from the
//                      app's first frame until the splash has ended and the car has
//                      driven in, and from the tap on 登录 until the home page shows the
//                      car turning. Each of these runs starts with empty caches (shaders
//                      included), as the first start after an install, or with
//                      TOVREN_BENCH_WARM set with the caches the earlier runs left.
// TOVREN_BENCH_PAIRS and TOVREN_BENCH_DRAW_SECONDS shorten a run; TOVREN_BENCH_GAPS_ONLY
// measures the frame gaps alone; TOVREN_BENCH_STDERR shows what the variants write there;
// TOVREN_BENCH_SMAPS=DIR keeps where each variant's memory lies, by mapping, when it is
// read (the bare View3D window's too), in DIR (support/mappings.h).
// TOVREN_BENCH_APP_ENV="NAME=VALUE ..." runs the app's variants with those variables
// (such as the allocator's MALLOC_ARENA_MAX), the yardsticks without.
// Each variant runs in a process of its own (this program with "--variant NAME"),
// alternating, and the figures are medians over the runs. Runs inside
// scripts/session.sh (a display, a session bus and a keyring).
#include "core/coretypes.h"
#include "scene3d/modelstore/modelstore.h"
#include "scene3d/widgetrender/widgetrenderworker.h"
#include "scene3d/widgetrender/widgetscene.h"
#include "shell/appmodules.h"
#include "shell/instance/appinstance.h"
#include "shell/instanceforeign.h"
#include "shell/splash/splashdone.h"

#include "cloudsim/accountroutes.h"
#include "cloudsim/ascroutes.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/modelroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "store/appstore.h"
#include "store/storetestsupport.h"
#include "support/carturns.h"
#include "support/mappings.h"
#include "support/processrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Time since the process started (near enough: from the top of main()).
QElapsedTimer& processClock()
{
    static QElapsedTimer clock;
    return clock;
}

double seconds(qint64 ns)
{
    return ns / 1e9;
}

void say(const char* format, auto... values)
{
    std::printf(format, values...);
    std::printf("\n");
    std::fflush(stdout);
}

// --- In a variant's process ------------------------------------------------------------

// Asks for every frame at once, and records the longest time between two frames while
// recording.
class FrameRecorder : public QObject {
public:
    explicit FrameRecorder(QQuickWindow* window) : QObject(window), m_window(window)
    {
        connect(window, &QQuickWindow::frameSwapped, this, [this] {
            const qint64 now = processClock().nsecsElapsed();
            if (m_recording) {
                ++m_frames;
                if (m_last >= 0 && now - m_last > m_longest) {
                    m_longest = now - m_last;
                    m_longestAt = m_last;
                }
                m_last = now;
            }
            if (m_drawing)
                m_window->update();
            if (m_onFrame)
                m_onFrame();
        });
    }

    // Every frame drawn again at once.
    void draw(bool on)
    {
        m_drawing = on;
        if (on)
            m_window->update();
    }
    void record()
    {
        m_recording = true;
        m_last = processClock().nsecsElapsed();
        m_longest = 0;
        m_frames = 0;
    }
    void stop() { m_recording = false; }
    void onFrame(std::function<void()> callback) { m_onFrame = std::move(callback); }

    int frames() const { return m_frames; }
    double longestMs() const { return m_longest / 1e6; }
    double longestAtSeconds() const { return seconds(m_longestAt); }

private:
    QQuickWindow* m_window;
    bool m_drawing = false;
    bool m_recording = false;
    qint64 m_last = -1;
    qint64 m_longest = 0;
    qint64 m_longestAt = 0;
    int m_frames = 0;
    std::function<void()> m_onFrame;
};

QQuickItem* item(QQuickWindow* window, const char* name)
{
    return window->findChild<QQuickItem*>(QLatin1String(name));
}

// When `ready` holds, checked at every frame and every 20 ms.
void when(QQuickWindow* window, std::function<bool()> ready, std::function<void()> then)
{
    auto* timer = new QTimer(window);
    timer->setInterval(20);
    auto check = [timer, ready, then] {
        if (!timer->isActive() || !ready())
            return;
        timer->stop();
        timer->deleteLater();
        then();
    };
    QObject::connect(timer, &QTimer::timeout, window, check);
    QObject::connect(window, &QQuickWindow::frameSwapped, timer, check);
    timer->start();
}

// Idle for two seconds, then the resident memory ("rss <KiB>"), the same once the
// allocator has given back what it holds free ("trimmed <KiB>"), and the end. With the
// app's widget picture worker, the two seconds start once it has written a picture
// and rests.
void idleThenMemory(FrameRecorder* recorder, const WidgetRenderWorker* pictures = nullptr)
{
    recorder->draw(false);
    const auto idle = [] {
        QTimer::singleShot(2000, [] {
            benchmappings::writeMappings(QStringLiteral("home-") + QCoreApplication::arguments().value(2));
            say("rss %ld", statusKiB(QCoreApplication::applicationPid(), "VmRSS:"));
            // What of it the allocator holds free: given back, every arena's free pages.
            malloc_trim(0);
            say("trimmed %ld", statusKiB(QCoreApplication::applicationPid(), "VmRSS:"));
            QCoreApplication::quit();
        });
    };
    if (!pictures) {
        idle();
        return;
    }
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll, pictures, idle] {
        if (pictures->jobsTaken() == 0 || pictures->isRunning())
            return;
        poll->deleteLater();
        poll->stop();
        idle();
    });
    poll->start(20);
}

// The window that `engine` shows once it has loaded the file at `url`, or `qml` when
// given; null when there is none.
QQuickWindow* loadWindow(QQmlApplicationEngine& engine, const QUrl& url, const QByteArray& qml = {})
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (qml.isEmpty())
        engine.load(url);
    else
        engine.loadData(qml, url);
    return qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
}

// The showcase alone or the home page: prints "first", then "frame <ms> <frames>" and
// "rss <KiB>".
int runPage(int argc, char* argv[], const char* page, int drawSeconds)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    AppStore store;
    AppStoreForeign::setInstance(&store);
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadWindow(engine, QUrl(),
                                      QByteArrayLiteral("import QtQuick\nimport Tovren.Pages\nimport Tovren.Scene3D\n"
                                                        "Window { width: 390; height: 844; visible: true; ")
                                          + page + QByteArrayLiteral(" { anchors.fill: parent } }"));
    if (!window)
        return 1;
    // As the app's splash would: the car drives in, then turns.
    SplashDone::post();

    auto* recorder = new FrameRecorder(window);
    recorder->draw(true);
    when(
        window, [&] { return store.status().hasData(); }, [] { say("first"); });
    when(
        window, [&] { return store.status().hasData() && carTurns(window); },
        [=] {
            recorder->record();
            QTimer::singleShot(drawSeconds * 1000, [=] {
                recorder->stop();
                say("frame %.3f %d", recorder->frames() ? drawSeconds * 1000.0 / recorder->frames() : 0.0,
                    recorder->frames());
                idleThenMemory(recorder);
            });
        });
    return QGuiApplication::exec();
}

// The app's window (its root view with the splash), signed in ("start") or signed out
// and logging in ("login" PHONE CODE). Prints "gap <ms> <at s>", "end <s>" (the splash's
// end after the process start, or the car turning after the tap), "cpu <s>" (the
// process's CPU, every thread, from its start to the car turning) and "rss <KiB>".
int runApp(int argc, char* argv[], bool login, const QString& phone, const QString& code)
{
    QGuiApplication app(argc, argv);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setStyleHint(QFont::SansSerif);
    QGuiApplication::setFont(font);
    qputenv("TOVREN_INSTANCE_NAME",
            QStringLiteral("com.kavo5512.tovrencar.bench%1").arg(QCoreApplication::applicationPid()).toLatin1());
    AppInstance instance;
    AppStore store;
    AppStoreForeign::setInstance(&store);
    AppInstanceForeign::setInstance(&instance);
    // As the app: the exterior scenes feed the widget car picture's worker.
    WidgetRenderWorker pictures(WidgetScenePainter::factory());
    WidgetRenderWorker::setInstance(&pictures);
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadWindow(engine, QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Shell/Main.qml")));
    if (!window)
        return 1;
    auto* recorder = new FrameRecorder(window);
    recorder->draw(true);
    const auto splashGone = [window] {
        QQuickItem* splash = item(window, "splash");
        return splash && !splash->isVisible();
    };
    auto* splashEnd = new double(0);
    when(window, splashGone, [splashEnd] { *splashEnd = seconds(processClock().nsecsElapsed()); });

    const auto report = [=, &pictures](double end) {
        recorder->stop();
        say("gap %.3f %.3f", recorder->longestMs(), recorder->longestAtSeconds());
        say("end %.3f", end);
        say("cpu %.3f", cpuSeconds());
        idleThenMemory(recorder, &pictures);
    };

    if (!login) {
        // From the first frame until the splash has ended and the car turns.
        bool first = true;
        recorder->onFrame([&first, recorder] {
            if (std::exchange(first, false))
                recorder->record();
        });
        when(
            window, [=] { return splashGone() && carTurns(window); }, [=] { report(*splashEnd); });
        return QGuiApplication::exec();
    }

    // Signed out: the number, a code asked for, the code; then the tap on 登录.
    const auto click = [window](QQuickItem* target) {
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    };
    const auto type = [window, click](QQuickItem* field, const QString& text) {
        click(field);
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    };
    when(
        window, [=] { return splashGone() && item(window, "phoneField") && item(window, "loginButton"); },
        [=] {
            // The login page has faded in.
            QTimer::singleShot(600, [=] {
                type(item(window, "phoneField"), phone);
                click(item(window, "codeButton"));
                when(
                    window,
                    [=] {
                        QQuickItem* hint = item(window, "smsHint");
                        return hint && hint->isVisible();
                    },
                    [=] {
                        type(item(window, "codeField"), code);
                        QTimer::singleShot(300, [=] {
                            const qint64 tapped = processClock().nsecsElapsed();
                            recorder->record();
                            click(item(window, "loginButton"));
                            when(
                                window, [=] { return carTurns(window); },
                                [=] { report(seconds(processClock().nsecsElapsed() - tapped)); });
                        });
                    });
            });
        });
    return QGuiApplication::exec();
}

// --- The run -----------------------------------------------------------------------------

struct Figures {
    bool first = false;
    double firstFrameSeconds = 0;
    double frameMs = 0;
    int frames = 0;
    long rssKiB = 0;
    long trimmedKiB = 0;
    double gapMs = 0;
    double gapAt = 0;
    double end = 0;
    double cpuSeconds = 0;
};

// Runs a variant; `coldCaches`: with an empty cache folder of its own.
Figures measure(const QStringList& arguments, bool coldCaches = false, const QString& program = {},
                const QProcessEnvironment& extra = {})
{
    QProcess process;
    // What the variants write on stderr is shown with TOVREN_BENCH_STDERR set.
    if (qEnvironmentVariableIsSet("TOVREN_BENCH_STDERR"))
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        process.setStandardErrorFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QTemporaryDir caches;
    if (coldCaches)
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), caches.path());
    for (const QString& key : extra.keys())
        environment.insert(key, extra.value(key));
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(program.isEmpty() ? QCoreApplication::applicationFilePath() : program, arguments);
    Figures figures;
    while (process.waitForReadyRead(120000) || process.canReadLine()) {
        while (process.canReadLine()) {
            const QList<QByteArray> words = process.readLine().trimmed().split(' ');
            if (words.first() == "first") {
                figures.first = true;
                figures.firstFrameSeconds = clock.nsecsElapsed() / 1e9;
            } else if (words.first() == "frame" && words.size() >= 2) {
                figures.frameMs = words[1].toDouble();
                figures.frames = words.value(2).toInt();
            } else if (words.first() == "frames" && words.size() == 6) { // bench-scene-bare
                figures.rssKiB = words[5].toLong();
            } else if (words.first() == "rss" && words.size() == 2) {
                figures.rssKiB = words[1].toLong();
            } else if (words.first() == "trimmed" && words.size() == 2) {
                figures.trimmedKiB = words[1].toLong();
            } else if (words.first() == "gap" && words.size() == 3) {
                figures.gapMs = words[1].toDouble();
                figures.gapAt = words[2].toDouble();
            } else if (words.first() == "end" && words.size() == 2) {
                figures.end = words[1].toDouble();
            } else if (words.first() == "cpu" && words.size() == 2) {
                figures.cpuSeconds = words[1].toDouble();
            }
        }
        if (process.state() == QProcess::NotRunning)
            break;
    }
    process.waitForFinished(10000);
    return figures;
}

// The app's variants ("start", "login") run with the variables of TOVREN_BENCH_APP_ENV
// ("NAME=VALUE NAME=VALUE") added, the yardsticks without.
Figures variant(const char* name, bool coldCaches = false, const QStringList& more = {})
{
    QProcessEnvironment extra;
    if (qstrcmp(name, "start") == 0 || qstrcmp(name, "login") == 0) {
        for (const QString& pair :
             qEnvironmentVariable("TOVREN_BENCH_APP_ENV").split(QLatin1Char(' '), Qt::SkipEmptyParts))
            extra.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    }
    return measure(QStringList{QStringLiteral("--variant"), QString::fromLatin1(name)} + more, coldCaches, {}, extra);
}

int envInt(const char* name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

double mb(double kib)
{
    return kib / 1024.0;
}

} // namespace

int main(int argc, char* argv[])
{
    processClock().start();
    const int drawSeconds = envInt("TOVREN_BENCH_DRAW_SECONDS", 5);
    if (argc >= 3 && std::strcmp(argv[1], "--variant") == 0) {
        const QByteArray name = argv[2];
        if (name == "home" || name == "showcase")
            return runPage(argc, argv, name == "home" ? "HomeView" : "CarShowcase", drawSeconds);
        if (name == "start")
            return runApp(argc, argv, false, {}, {});
        if (name == "login" && argc == 5)
            return runApp(argc, argv, true, QString::fromLatin1(argv[3]), QString::fromLatin1(argv[4]));
        return 2;
    }

    QCoreApplication app(argc, argv);
    const int runs = envInt("TOVREN_BENCH_PAIRS", 5);

    // The fake cloud and a signed-in account, as the app finds them.
    SimFixture fixture;
    SimAccount account;
    SimCar car;
    SimAscCar ascCar;
    SimCheckin checkin;
    addAccountRoutes(fixture.sim(), account);
    addSkyvaneRoutes(fixture.sim(), account, car);
    addAscRoutes(fixture.sim(), account, ascCar);
    addCheckinRoutes(fixture.sim(), account, checkin);
    addModelRoutes(fixture.sim()); // the warm-up runs download the car; the measured ones find it
    const Session session = storetest::demoSession(account, ControlChannel::skyvane);
    saveSession(session, Keychain::Prompt::never);

    // The model file the warm-up runs downloaded, for the bare View3D window.
    variant("showcase");
    variant("home");
    const QString modelFile = ModelStore::localURL().toLocalFile();
    const QString bareView = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-scene-bare");
    const QString bareWindow = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-barewindow");
    QProcessEnvironment bareFrames;
    bareFrames.insert(QStringLiteral("TOVREN_BENCH_FRAME_SECONDS"), QStringLiteral("3"));
    QProcessEnvironment spin;
    spin.insert(QStringLiteral("TOVREN_BENCH_SPIN_SECONDS"), QStringLiteral("3"));

    std::vector<double> firstShowcase, firstHome, frameShowcase, frameHome, frameRatios;
    std::vector<double> rssShowcase, rssHome, rssApp, rssBare, trimmedApp;
    std::vector<double> bareFrame, startGap, startGapAt, splashEnd, loginGap, loginGapAt, loginEnd, cpuStart;
    QString phone, code;
    {
        QMutexLocker lock(&account.mutex);
        phone = account.phone;
        code = account.smsCode;
    }
    // TOVREN_BENCH_GAPS_ONLY: the frame gaps alone, with their yardstick.
    const bool gapsOnly = qEnvironmentVariableIsSet("TOVREN_BENCH_GAPS_ONLY");
    const bool coldCaches = !qEnvironmentVariableIsSet("TOVREN_BENCH_WARM");
    const auto pages = [&] {
        const Figures s = variant("showcase");
        const Figures h = variant("home");
        firstShowcase.push_back(s.firstFrameSeconds);
        firstHome.push_back(h.firstFrameSeconds);
        frameShowcase.push_back(s.frameMs);
        frameHome.push_back(h.frameMs);
        rssShowcase.push_back(mb(s.rssKiB));
        rssHome.push_back(mb(h.rssKiB));
        if (s.frameMs > 0)
            frameRatios.push_back(h.frameMs / s.frameMs);
        if (!modelFile.isEmpty())
            rssBare.push_back(mb(measure({modelFile}, false, bareView, spin).rssKiB));
    };
    const auto gaps = [&] {
        bareFrame.push_back(measure({}, false, bareWindow, bareFrames).frameMs);
        const Figures start = variant("start", coldCaches);
        startGap.push_back(start.gapMs);
        startGapAt.push_back(start.gapAt);
        splashEnd.push_back(start.end);
        rssApp.push_back(mb(start.rssKiB));
        trimmedApp.push_back(mb(start.trimmedKiB));
        cpuStart.push_back(start.cpuSeconds);

        clearStoredSession(Keychain::Prompt::never);
        const Figures in = variant("login", coldCaches, {phone, code});
        loginGap.push_back(in.gapMs);
        loginGapAt.push_back(in.gapAt);
        loginEnd.push_back(in.end);
        saveSession(session, Keychain::Prompt::never);
    };
    for (int i = 0; i < runs; ++i) {
        if (!gapsOnly)
            pages();
        gaps();
    }
    const double bare = median(bareFrame);
    std::printf("first frame with the status: home page %.3f s, showcase alone %.3f s (median of %d runs)\n",
                median(firstHome), median(firstShowcase), runs);
    std::printf("frame time with the car turning: home page %.2f ms, showcase alone %.2f ms, ratio %.2f (goal 1.3)\n",
                median(frameHome), median(frameShowcase), median(frameRatios));
    std::printf("resident memory signed in with the car shown, idle: app %.1f MB, home page %.1f MB, showcase alone "
                "%.1f MB, bare View3D window %.1f MB; app %+.1f MB, home page %+.1f MB, showcase %+.1f MB over the "
                "bare view\n",
                median(rssApp), median(rssHome), median(rssShowcase), median(rssBare), median(rssApp) - median(rssBare),
                median(rssHome) - median(rssBare), median(rssShowcase) - median(rssBare));
    std::printf("the app once the allocator has given back what it holds free (malloc_trim): %.1f MB\n",
                median(trimmedApp));
    std::printf("CPU of the whole app, every thread, from its start to the car turning: %.2f s (median of %d)\n",
                median(cpuStart), runs);
    std::printf("longest frame gap, %s (bare window's frame %.2f ms, goal at most 4 frames, %.1f ms):\n",
                coldCaches ? "empty caches" : "caches of earlier runs", bare, 4 * bare);
    std::printf("  start to the splash's end and the car turning: %.1f ms (%.1f frames), the worst %.2f s after the "
                "start; splash ended %.2f s after the start\n",
                median(startGap), bare > 0 ? median(startGap) / bare : 0.0, median(startGapAt), median(splashEnd));
    std::printf(
        "  tap on 登录 to the home page with the car turning: %.1f ms (%.1f frames); the car turned %.2f s after "
        "the tap\n",
        median(loginGap), bare > 0 ? median(loginGap) / bare : 0.0, median(loginEnd));
    std::printf("  each run (start, login): ");
    for (size_t i = 0; i < startGap.size(); ++i)
        std::printf("%.0f/%.0f ms ", startGap[i], loginGap[i]);
    std::printf("\n");
    clearStoredSession(Keychain::Prompt::never);
    return 0;
}

// Measures the home page beside its car showcase alone, in one run, both in a 390 × 844
// window drawn by the display's software rasteriser (Mesa's llvmpipe under Xvfb):
//   first frame  wall time from the start of the process to the first frame that shows
//                the car's status (the stored login read, the first refresh answered);
//   frame time   the mean time from one frame to the next while every frame is drawn
//                again at once, for a few seconds: on the home page the engine ring
//                turns over the car;
//   memory       the process's peak resident memory.
// Each variant runs in a process of its own (this program with "--variant NAME"),
// alternating, and the figures are medians over the runs, with the ratios home /
// showcase. Runs inside scripts/session.sh (a display, a session bus and a keyring).
#include "core/coretypes.h"

#include "cloudsim/accountroutes.h"
#include "cloudsim/modelroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "store/appstore.h"
#include "store/storetestsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

Q_IMPORT_QML_PLUGIN(Tovren_CorePlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_PagesPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_Scene3DPlugin)

namespace {

// A window showing the car's showcase alone ("CarShowcase") or the whole home page over
// it ("HomeView").
QByteArray windowQml(const char* item)
{
    return QByteArrayLiteral("import QtQuick\nimport Tovren.Pages\nimport Tovren.Scene3D\n"
                             "Window { width: 390; height: 844; visible: true; ")
        + item + QByteArrayLiteral(" { anchors.fill: parent } }");
}

long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One variant: prints "first", then "frame <ms> <frames>" and "rss <KiB>" on stdout.
int runVariant(int argc, char* argv[], const QByteArray& qml, int drawSeconds)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    AppStore store;
    AppStoreForeign::setInstance(&store);
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.loadData(qml);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        return 1;

    // Frames counted from the first one that shows the status, for drawSeconds.
    QElapsedTimer clock;
    int frames = 0;
    bool shown = false;
    bool measuring = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (measuring)
            ++frames;
        if (!shown && store.status().hasData()) {
            shown = true;
            std::printf("first\n");
            std::fflush(stdout);
            measuring = true;
            clock.start();
            QTimer::singleShot(drawSeconds * 1000, &app, [&] {
                measuring = false;
                const double elapsedMs = clock.nsecsElapsed() / 1e6;
                std::printf("frame %.3f %d\n", frames ? elapsedMs / frames : 0.0, frames);
                std::printf("rss %ld\n", peakResidentKiB());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        // Every frame drawn again, so both variants draw as many frames as they can.
        window->update();
    });
    QObject::connect(&store, &AppStore::statusChanged, window, [window] { window->update(); });
    return QGuiApplication::exec();
}

struct Figures {
    double firstFrameSeconds = 0;
    double frameMs = 0;
    int frames = 0;
    long rssKiB = 0;
};

Figures measure(const QString& variant)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--variant"), variant});
    Figures figures;
    while (process.waitForReadyRead(60000) || process.canReadLine()) {
        while (process.canReadLine()) {
            const QList<QByteArray> words = process.readLine().trimmed().split(' ');
            if (words.first() == "first")
                figures.firstFrameSeconds = clock.nsecsElapsed() / 1e9;
            else if (words.first() == "frame" && words.size() == 3) {
                figures.frameMs = words[1].toDouble();
                figures.frames = words[2].toInt();
            } else if (words.first() == "rss" && words.size() == 2)
                figures.rssKiB = words[1].toLong();
        }
        if (process.state() == QProcess::NotRunning)
            break;
    }
    process.waitForFinished(10000);
    return figures;
}

int envInt(const char* name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

} // namespace

int main(int argc, char* argv[])
{
    const int drawSeconds = envInt("TOVREN_BENCH_DRAW_SECONDS", 5);
    if (argc == 3 && std::strcmp(argv[1], "--variant") == 0)
        return runVariant(argc, argv, windowQml(std::strcmp(argv[2], "home") == 0 ? "HomeView" : "CarShowcase"),
                          drawSeconds);

    QCoreApplication app(argc, argv);
    const int runs = envInt("TOVREN_BENCH_PAIRS", 5);

    // The fake cloud and a signed-in account, as the page's store finds them.
    SimFixture fixture;
    SimAccount account;
    SimCar car;
    addAccountRoutes(fixture.sim(), account);
    addSkyvaneRoutes(fixture.sim(), account, car);
    addModelRoutes(fixture.sim()); // the warm-up runs download the car; the measured ones find it
    saveSession(storetest::demoSession(account, ControlChannel::skyvane));

    measure(QStringLiteral("showcase"));
    measure(QStringLiteral("home"));
    std::vector<double> firstShowcase, firstHome, frameShowcase, frameHome, rssShowcase, rssHome, frameRatios;
    for (int i = 0; i < runs; ++i) {
        const Figures s = measure(QStringLiteral("showcase"));
        const Figures h = measure(QStringLiteral("home"));
        firstShowcase.push_back(s.firstFrameSeconds);
        firstHome.push_back(h.firstFrameSeconds);
        frameShowcase.push_back(s.frameMs);
        frameHome.push_back(h.frameMs);
        rssShowcase.push_back(s.rssKiB / 1024.0);
        rssHome.push_back(h.rssKiB / 1024.0);
        if (s.frameMs > 0)
            frameRatios.push_back(h.frameMs / s.frameMs);
    }
    std::printf("first frame with the status: home page %.3f s, showcase alone %.3f s (median of %d runs)\n",
                median(firstHome), median(firstShowcase), runs);
    std::printf("frame time: home page %.2f ms, showcase alone %.2f ms, ratio %.2f (goal 1.3)\n", median(frameHome),
                median(frameShowcase), median(frameRatios));
    std::printf("peak resident memory: home page %.1f MB, showcase alone %.1f MB, difference %.1f MB (goal 60)\n",
                median(rssHome), median(rssShowcase), median(rssHome) - median(rssShowcase));
    clearStoredSession();
    return 0;
}

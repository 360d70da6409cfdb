// Measures the home page's 3D car (bench-scene-showcase) beside a bare View3D
// window showing the same model file (bench-scene-bare), in one run, on the
// software GL renderer (llvmpipe) at 390 x 844:
//   start-up  wall time from the start of the process to its first frame with the
//             car, the file already downloaded, median of paired runs, as a ratio;
//   frames    frame time while the car turns, as a ratio (showcase / bare);
//   memory    resident memory with the car shown, less the bare window's;
//   soak      resident memory of the showcase early in a long run of turning with
//             state changes, and at its end.
// Runs inside scripts/session.sh. TOVREN_BENCH_PAIRS, TOVREN_BENCH_SPIN_SECONDS,
// TOVREN_BENCH_SOAK_SECONDS and TOVREN_BENCH_STEPS shorten or lengthen a run.
#include "cloudsim/modelroutes.h"
#include "cloudsim/simfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int setting(const char* name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

struct Run {
    double seconds = 0;
    QByteArray output;
};

// Runs a program to its end with extra environment; its wall time and output.
Run run(const QString& program, const QStringList& arguments, const QList<QPair<QString, QString>>& extra)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    // Only the mode asked for here: the driver's own settings would choose another.
    for (const char* mode : {"TOVREN_EXIT_AFTER_FIRST_FRAME", "TOVREN_BENCH_SPIN_SECONDS", "TOVREN_BENCH_SOAK_SECONDS",
                             "TOVREN_BENCH_STEPS"})
        environment.remove(QString::fromLatin1(mode));
    for (const auto& [key, value] : extra)
        environment.insert(key, value);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    process.waitForFinished(-1);
    return Run{clock.nsecsElapsed() / 1e9, process.readAllStandardOutput()};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// "frames N seconds T rss KiB": milliseconds per frame and KiB.
std::pair<double, long> frameTime(const QByteArray& output)
{
    const QList<QByteArray> f = output.trimmed().split(' ');
    if (f.size() < 6 || f.value(1).toInt() <= 0)
        return {0, 0};
    return {f.value(3).toDouble() * 1000 / f.value(1).toInt(), f.value(5).toLong()};
}

} // namespace

int main(int argc, char* argv[])
{
    // The showcase keeps its settings and model file under these roots.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    const QString showcase = bin + QStringLiteral("/bench-scene-showcase");
    const QString bare = bin + QStringLiteral("/bench-scene-bare");
    const int pairs = setting("TOVREN_BENCH_PAIRS", 7);
    const int spinSeconds = setting("TOVREN_BENCH_SPIN_SECONDS", 20);
    const int soakSeconds = setting("TOVREN_BENCH_SOAK_SECONDS", 600);
    const int steps = setting("TOVREN_BENCH_STEPS", 200);

    // The model-download server; the first run downloads the file.
    SimFixture fixture;
    addModelRoutes(fixture.sim());
    const QPair<QString, QString> firstFrame{QStringLiteral("TOVREN_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1")};
    run(showcase, {}, {firstFrame});
    const QString model = QDir(home.path()).filePath(QStringLiteral("data/TovrenCar/models/solvane8.glb"));
    if (!QFile::exists(model)) {
        std::fputs("the showcase did not download the model\n", stderr);
        return 1;
    }
    run(bare, {model}, {firstFrame});

    // Start-up, paired.
    std::vector<double> ratios, showcaseTimes, bareTimes;
    for (int i = 0; i < pairs; ++i) {
        const Run a = run(showcase, {}, {firstFrame});
        const Run b = run(bare, {model}, {firstFrame});
        ratios.push_back(a.seconds / b.seconds);
        showcaseTimes.push_back(a.seconds);
        bareTimes.push_back(b.seconds);
    }
    std::printf("start-up to the first frame with the car: showcase %.3f s, bare view %.3f s, ratio %.2f "
                "(median of %d pairs; goal none)\n",
                median(showcaseTimes), median(bareTimes), median(ratios), pairs);
    std::fflush(stdout);

    // Frame time and memory while turning.
    const QPair<QString, QString> spin{QStringLiteral("TOVREN_BENCH_SPIN_SECONDS"), QString::number(spinSeconds)};
    const auto [showcaseFrame, showcaseRss] = frameTime(run(showcase, {}, {spin}).output);
    const auto [bareFrame, bareRss] = frameTime(run(bare, {model}, {spin}).output);
    std::printf("frame time while turning (%d s each): showcase %.2f ms, bare view %.2f ms, ratio %.2f (goal at most "
                "1.3)\n",
                spinSeconds, showcaseFrame, bareFrame, bareFrame > 0 ? showcaseFrame / bareFrame : 0.0);
    std::fflush(stdout);
    std::printf("resident memory with the car shown: showcase %.1f MB, bare view %.1f MB, difference %.1f MB (goal at "
                "most 60)\n",
                showcaseRss / 1024.0, bareRss / 1024.0, (showcaseRss - bareRss) / 1024.0);
    std::fflush(stdout);

    // A long run of turning with state changes.
    const Run soak = run(showcase, {},
                         {{QStringLiteral("TOVREN_BENCH_SOAK_SECONDS"), QString::number(soakSeconds)},
                          {QStringLiteral("TOVREN_BENCH_STEPS"), QString::number(steps)}});
    const QList<QByteArray> rss = soak.output.trimmed().split(' ');
    const long early = rss.value(1).toLong();
    const long late = rss.value(2).toLong();
    std::printf("showcase over %d s of turning with %d state changes: resident memory %.1f MB after %d s, %.1f MB at "
                "the end, growth %.1f MB (goal none)\n",
                soakSeconds, steps, early / 1024.0, soakSeconds / 10, late / 1024.0, (late - early) / 1024.0);
    std::fflush(stdout);
    return 0;
}

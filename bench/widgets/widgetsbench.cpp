// Measures the widget program beside a bare Qt Quick window showing one Chinese text
// (bench-barewindow), each figure in the same run as its yardstick:
//   render  wall time of `TovrenCarWidgets --render large OUT.png` from start to exit,
//           beside the bare window's start to first frame; median of paired runs.
//   reload  from the reload signal on the session bus to the swap of the first frame
//           with the new snapshot (bench-widgets-reload widget), beside the same
//           harness where the signal changes a text in a bare window (… bare).
//   spin    CPU while an activity spins in its banner and pill (bench-widgets-spin
//           activity), beside a bare window turning one item at 30 frames a second.
//   memory  peak resident memory of the widget program with three widgets (small, then
//           medium and large handed over by second starts), its tray and its controls
//           window, less the bare window's peak.
//   idle    CPU of that process left alone, less the bare window's over as long.
// Runs inside scripts/session.sh (a display, a session bus and a keyring), against the
// fake cloud with the app's shared credentials and a stored snapshot.
#include "traywatcher.h"

#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "support/processrun.h"
#include "widgetclient/widgetclienttestsupport.h"
#include "widgetsnapshot/widgetsnapshot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

int setting(const char* name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

bool wanted(const char* part)
{
    const QString only = qEnvironmentVariable("TOVREN_BENCH_ONLY");
    return only.isEmpty() || only.split(QLatin1Char(',')).contains(QLatin1String(part));
}

void quietOutput(QProcess& process)
{
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!qEnvironmentVariableIsSet("TOVREN_BENCH_STDERR"))
        process.setStandardErrorFile(QProcess::nullDevice());
}

// Runs program to its end with the event loop running; its exit code, -1 when it
// crashed or did not end within a minute. What it wrote goes to output (stdout) and
// errors (stderr) where given.
int runToEnd(const QString& program, const QStringList& arguments, QByteArray* output = nullptr,
             QByteArray* errors = nullptr)
{
    QProcess process;
    if (output) {
        if (!errors && !qEnvironmentVariableIsSet("TOVREN_BENCH_STDERR"))
            process.setStandardErrorFile(QProcess::nullDevice());
    } else if (errors) {
        process.setStandardOutputFile(QProcess::nullDevice());
    } else {
        quietOutput(process);
    }
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    process.start(program, arguments);
    loop.exec();
    if (output)
        *output = process.readAllStandardOutput();
    if (errors)
        *errors = process.readAllStandardError();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The snapshot the widgets show: the fake cloud's car, stored `age` seconds ago.
void storeSnapshot(double age)
{
    WidgetSnapshot snapshot;
    snapshot.carName = QStringLiteral("小蓝");
    snapshot.plate = QStringLiteral("沪A12345");
    snapshot.oilSurplus = QStringLiteral("45");
    snapshot.mileageSurplus = QStringLiteral("420");
    snapshot.odometer = QStringLiteral("12345");
    snapshot.airState = QStringLiteral("1");
    snapshot.doorLock = QStringLiteral("0");
    snapshot.engineState = QStringLiteral("0");
    snapshot.windowsClosed = true;
    snapshot.online = true;
    snapshot.updatedAt = QDateTime::currentMSecsSinceEpoch() / 1000.0 - age;
    snapshot.write(Defaults::suite(QString::fromLatin1(kAppGroup)), WidgetSnapshot::NoValue::Dash);
}

// The figures a harness printed as "<name> <value> <value> …" lines.
std::vector<double> figures(const QByteArray& output, const QByteArray& name)
{
    std::vector<double> values;
    for (const QByteArray& line : output.split('\n')) {
        QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2 || words.takeFirst() != name)
            continue;
        for (const QByteArray& word : words)
            values.push_back(word.toDouble());
    }
    return values;
}

// What a harness printed in its subject's mode and in its yardstick's, one output a run.
struct HarnessRuns {
    std::vector<QByteArray> subject;
    std::vector<QByteArray> yardstick;
};

// Runs harness in mode, then in its yardstick's mode, `runs` times; nothing when a run
// failed (the subject's code not built in yet, or a failure), which it reports.
std::optional<HarnessRuns> pairedHarness(const QString& harness, const QString& mode, const QString& yardstick,
                                         const QStringList& arguments, int runs)
{
    HarnessRuns result;
    for (int i = 0; i < runs; ++i) {
        for (const QString& m : {mode, yardstick}) {
            QByteArray output;
            const int code = runToEnd(harness, QStringList{m} + arguments, &output);
            if (code != 0) {
                std::printf("  %s %s ended with %d: %s\n", qPrintable(harness.section(QLatin1Char('/'), -1)),
                            qPrintable(m), code, output.trimmed().constData());
                return std::nullopt;
            }
            (m == mode ? result.subject : result.yardstick).push_back(output);
        }
    }
    return result;
}

// Every figure `name` of the outputs, in their order.
std::vector<double> pooled(const std::vector<QByteArray>& outputs, const QByteArray& name)
{
    std::vector<double> values;
    for (const QByteArray& output : outputs) {
        const std::vector<double> some = figures(output, name);
        values.insert(values.end(), some.begin(), some.end());
    }
    return values;
}

struct Idle {
    double cpuPercent = 0;
    long peakKiB = 0;
};

// A running process left alone for `seconds`: its CPU in percent of one core over them
// and its peak resident memory at their end.
Idle idleOf(const QProcess& process, int seconds)
{
    const qint64 pid = process.processId();
    const double before = cpuSeconds(pid);
    QElapsedTimer clock;
    clock.start();
    waitWithEvents(seconds * 1000);
    const double after = cpuSeconds(pid);
    return {100.0 * (after - before) / (clock.nsecsElapsed() / 1e9), statusKiB(pid, "VmHWM:")};
}

QString outputOf(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The sizes of the windows that process pid shows on the display (by their _NET_WM_PID),
// such as "170×170"; empty without the X tools.
QStringList shownWindowsOf(qint64 pid)
{
    QStringList sizes;
    const QString tree = outputOf(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    for (const QString& line : tree.split(QLatin1Char('\n'))) {
        const QString id = line.trimmed().section(QLatin1Char(' '), 0, 0);
        if (!id.startsWith(QLatin1String("0x")))
            continue;
        const QString owner = outputOf(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_PID")});
        if (owner.section(QLatin1Char('='), 1).trimmed().toLongLong() != pid)
            continue;
        const QString info = outputOf(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        if (!info.contains(QLatin1String("Map State: IsViewable")))
            continue;
        const auto field = [&info](const char* name) {
            const qsizetype at = info.indexOf(QLatin1String(name));
            return at < 0 ? QString() : info.mid(at + qstrlen(name)).section(QLatin1Char('\n'), 0, 0).trimmed();
        };
        sizes.append(field("Width:") + QStringLiteral("×") + field("Height:"));
    }
    return sizes;
}

void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    const QString program = bin + QStringLiteral("/TovrenCarWidgets");
    const QString barePath = bin + QStringLiteral("/bench-barewindow");
    const bool programBuilt = QFile::exists(program);
    const int pairs = setting("TOVREN_BENCH_PAIRS", 7);
    const int runs = setting("TOVREN_BENCH_RUNS", 3);
    const int rounds = setting("TOVREN_BENCH_ROUNDS", 20);
    const int spinSeconds = setting("TOVREN_BENCH_SPIN_SECONDS", 10);
    const int idleSeconds = setting("TOVREN_BENCH_IDLE_SECONDS", 60);
    const int settleSeconds = 5;

    // The folder for the pictures to be looked at, which the programs only write into.
    if (const QString pictures = qEnvironmentVariable("TOVREN_BENCH_PICTURES"); !pictures.isEmpty())
        QDir().mkpath(pictures);

    // The fake cloud, the credentials the app shares with the widgets, a fresh snapshot.
    widgetclienttest::Cloud cloud;
    widgetclienttest::storeRecord(widgetclienttest::demoRecord(cloud.account, QStringLiteral("skyvane")));
    storeSnapshot(0);
    // The desktop's tray, before the program starts.
    TrayWatcher watcher;
    if (!watcher.start())
        std::printf("no StatusNotifierWatcher on the session bus: the tray stays out\n");

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment firstFrame = environment;
    firstFrame.insert(QStringLiteral("TOVREN_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));

    if (wanted("render")) {
        if (!programBuilt) {
            std::printf("render: TovrenCarWidgets not built\n");
        } else {
            // The first picture is kept where TOVREN_BENCH_PICTURES says, to be looked at.
            QTemporaryDir folder;
            const QString pictures = qEnvironmentVariable("TOVREN_BENCH_PICTURES", folder.path());
            const QString picture = pictures + QStringLiteral("/bench-render-large.png");
            const QString later = folder.filePath(QStringLiteral("large.png"));
            const QStringList render{QStringLiteral("--render"), QStringLiteral("large"), picture};
            QFile::remove(picture);
            // The first run keeps what the program says, to show why it failed.
            QByteArray said;
            const int checkCode = runToEnd(program, render, nullptr, &said);
            runTimed(barePath, {}, firstFrame);
            if (checkCode != 0 || !QFile::exists(picture)) {
                std::printf("render: --render large ended with %d and wrote %s: %s\n", checkCode,
                            QFile::exists(picture) ? "its picture" : "nothing", said.trimmed().constData());
            } else {
                std::vector<double> ratios, renderTimes, bareTimes;
                const QStringList again{QStringLiteral("--render"), QStringLiteral("large"), later};
                int failed = 0;
                for (int i = 0; i < pairs; ++i) {
                    const ProcessRun r = runTimed(program, again, environment);
                    const ProcessRun b = runTimed(barePath, {}, firstFrame);
                    // A run that failed would count its short way to the failure.
                    if (r.exitCode != 0 || b.exitCode != 0) {
                        ++failed;
                        continue;
                    }
                    ratios.push_back(r.seconds / b.seconds);
                    renderTimes.push_back(r.seconds);
                    bareTimes.push_back(b.seconds);
                }
                std::printf("render: --render large start to exit %.3f s, bare window start to first frame %.3f s, "
                            "ratio %.2f (median of %d pairs; goal at most 1.5)\n",
                            median(renderTimes), median(bareTimes), median(ratios), pairs - failed);
                if (failed)
                    std::printf("render: %d pairs left out, a run of theirs failed\n", failed);
            }
        }
        std::fflush(stdout);
    }

    if (wanted("reload")) {
        const auto result = pairedHarness(bin + QStringLiteral("/bench-widgets-reload"), QStringLiteral("widget"),
                                          QStringLiteral("bare"), {QString::number(rounds)}, runs);
        const std::vector<double> widget = result ? pooled(result->subject, "rounds") : std::vector<double>();
        const std::vector<double> bare = result ? pooled(result->yardstick, "rounds") : std::vector<double>();
        if (widget.empty() || bare.empty()) {
            std::printf("reload: not measured (the widget view's harness did not run)\n");
        } else {
            const double w = median(widget);
            const double b = median(bare);
            std::printf("reload: signal to the frame with the new snapshot %.2f ms, bare window's signal to the frame "
                        "with its new text %.2f ms, ratio %.2f (medians of %zu and %zu rounds in %d processes each; "
                        "goal at most 1.5); of which until the change was in place: %.2f ms, bare %.2f ms\n",
                        w, b, w / b, widget.size(), bare.size(), runs, median(pooled(result->subject, "changed")),
                        median(pooled(result->yardstick, "changed")));
        }
        std::fflush(stdout);
    }

    if (wanted("spin")) {
        const auto result = pairedHarness(bin + QStringLiteral("/bench-widgets-spin"), QStringLiteral("activity"),
                                          QStringLiteral("bare"), {QString::number(spinSeconds)}, runs);
        const std::vector<double> activity = result ? pooled(result->subject, "cpu") : std::vector<double>();
        const std::vector<double> bare = result ? pooled(result->yardstick, "cpu") : std::vector<double>();
        if (activity.empty() || activity.size() != bare.size()) {
            std::printf("spin: not measured (the activity's harness did not run)\n");
        } else {
            // One figure a run, paired in order.
            std::vector<double> ratios;
            for (size_t i = 0; i < activity.size(); ++i)
                ratios.push_back(activity[i] / bare[i]);
            std::printf("spin: CPU while an activity spins %.2f %% of one core (%.1f frames a second in its windows), "
                        "bare window turning one item at 30 frames a second %.2f %% (%.1f frames a second), ratio "
                        "%.2f (medians of %d runs of %d s; goal at most 1.3)\n",
                        median(activity), median(pooled(result->subject, "frames")), median(bare),
                        median(pooled(result->yardstick, "frames")), median(ratios), runs, spinSeconds);
        }
        std::fflush(stdout);
    }

    if (wanted("memory")) {
        if (!programBuilt) {
            std::printf("memory and idle: TovrenCarWidgets not built\n");
            return 0;
        }
        // A snapshot a minute old: the program's first timeline fetches the status, as
        // at a start after a while.
        storeSnapshot(60);
        const qsizetype readsBefore = cloud.sim().recorded(QStringLiteral("skyvane.status")).size();
        QProcess widgets;
        quietOutput(widgets);
        widgets.start(program, {QStringLiteral("--family"), QStringLiteral("small")});
        widgets.waitForStarted();
        waitWithEvents(3000);
        QStringList handedOver;
        for (const QStringList& arguments :
             {QStringList{QStringLiteral("--family"), QStringLiteral("medium")},
              QStringList{QStringLiteral("--family"), QStringLiteral("large")}, QStringList{QStringLiteral("--controls")}})
            handedOver.append(arguments.join(QLatin1Char(' ')) + QStringLiteral(" → ")
                              + QString::number(runToEnd(program, arguments)));
        waitWithEvents(settleSeconds * 1000);
        if (widgets.state() != QProcess::Running) {
            std::printf("memory and idle: the widget program ended (%d)\n", widgets.exitCode());
            return 0;
        }
        const QStringList windows = shownWindowsOf(widgets.processId());
        const Idle subject = idleOf(widgets, idleSeconds);
        const qsizetype trayItems = watcher.registeredItems().size();
        const qsizetype reads = cloud.sim().recorded(QStringLiteral("skyvane.status")).size() - readsBefore;
        stop(widgets);

        QProcess bare;
        quietOutput(bare);
        bare.start(barePath, {});
        bare.waitForStarted();
        waitWithEvents(settleSeconds * 1000);
        const Idle yardstick = idleOf(bare, idleSeconds);
        stop(bare);

        std::printf("memory: the widget program with three widgets, the tray (%lld item registered) and the controls "
                    "window %.1f MB, bare window %.1f MB, difference %.1f MB (goal at most 40 MB; second starts: %s; "
                    "windows shown: %s)\n",
                    static_cast<long long>(trayItems), subject.peakKiB / 1024.0, yardstick.peakKiB / 1024.0,
                    (subject.peakKiB - yardstick.peakKiB) / 1024.0, qPrintable(handedOver.join(QStringLiteral(", "))),
                    qPrintable(windows.join(QStringLiteral(", "))));
        std::printf("idle for %d s: the widget program %.3f %% of one core (%lld status reads in all), bare window "
                    "%.3f %%, difference %.3f %% (goal at most 0.2 %%)\n",
                    idleSeconds, subject.cpuPercent, static_cast<long long>(reads), yardstick.cpuPercent, subject.cpuPercent - yardstick.cpuPercent);
    }
    return 0;
}

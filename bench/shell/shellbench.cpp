// Measures the app's window beside a bare Qt Quick window, in one run:
//   start-up  wall time from the start of the process to its first frame (each ends
//             there), median of paired runs, as the ratio app / bare window;
//   idle      CPU of the app signed in, its car downloaded by a run before, on the
//             location page (a page that draws nothing while nothing changes), left
//             alone for 60 s with its 3 s refresh against the fake cloud, in percent of
//             one core, and per status read, with each thread's share and the threads
//             started meanwhile;
//   memory    the app's peak resident memory in that run, less the bare window's peak.
// Runs inside scripts/session.sh (a display, a session bus and a keyring).
#include "cloud/session.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/ascroutes.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/modelroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "scene3d/modelstore/modelstore.h"
#include "store/storetestsupport.h"
#include "support/processrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace {

// CPU seconds of each thread of a process by its id, with the thread's name.
struct ThreadTimes {
    std::map<qint64, std::pair<QString, double>> byId;
};

ThreadTimes threadTimes(qint64 pid)
{
    ThreadTimes times;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& id : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + id + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "tid (name) state ..." : the name may hold spaces; fields follow its ")".
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        const double ticks = fields[11].toDouble() + fields[12].toDouble(); // utime, stime
        times.byId[id.toLongLong()] = {QString::fromUtf8(line.mid(open + 1, close - open - 1)), ticks / 100.0};
    }
    return times;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    const QString appPath = bin + QStringLiteral("/TovrenCar");
    const QString barePath = bin + QStringLiteral("/bench-barewindow");
    const int pairs =
        qEnvironmentVariableIntValue("TOVREN_BENCH_PAIRS") > 0 ? qEnvironmentVariableIntValue("TOVREN_BENCH_PAIRS") : 7;
    const int idleSeconds = qEnvironmentVariableIntValue("TOVREN_BENCH_IDLE_SECONDS") > 0
        ? qEnvironmentVariableIntValue("TOVREN_BENCH_IDLE_SECONDS")
        : 60;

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
    addModelRoutes(fixture.sim());
    const Session session = storetest::demoSession(account, ControlChannel::skyvane);
    saveSession(session);

    // Start-up, paired: app, bare, app, bare ... after one warm-up of each; each ends
    // at its first frame.
    QProcessEnvironment firstFrame = QProcessEnvironment::systemEnvironment();
    firstFrame.insert(QStringLiteral("TOVREN_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    const auto timed = [&](const QString& program) { return runTimed(program, {}, firstFrame); };
    timed(appPath);
    timed(barePath);
    std::vector<double> ratios, appTimes, bareTimes;
    long bareStartPeak = 0;
    for (int i = 0; i < pairs; ++i) {
        const ProcessRun a = timed(appPath);
        const ProcessRun b = timed(barePath);
        ratios.push_back(a.seconds / b.seconds);
        appTimes.push_back(a.seconds);
        bareTimes.push_back(b.seconds);
        bareStartPeak = std::max(bareStartPeak, b.peakKiB);
    }
    std::printf("start-up to first frame: app %.3f s, bare window %.3f s, ratio %.2f (median of %d pairs)\n",
                median(appTimes), median(bareTimes), median(ratios), pairs);

    // Idle: the app signed in, left alone; the bare window left alone as long.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TOVREN_EXIT_AFTER_FIRST_FRAME"));
    // The car's model downloaded first, by a run of the app of its own, so that the
    // idle run shows the car as an owner's later starts do.
    // A program started in that environment, its output dropped.
    const auto startQuiet = [&environment](QProcess& process, const QString& program, const QStringList& arguments) {
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, arguments);
        process.waitForStarted();
    };
    // Where the app keeps it; looked at without ModelStore::localURL(), which would
    // remove a file still being written.
    const QString modelFile = ModelStore::directory() + QStringLiteral("/solvane8.glb");
    const auto downloaded = [&modelFile] { return QFileInfo(modelFile).size() == ModelStore::fileByteCount(); };
    {
        QProcess download;
        startQuiet(download, appPath, {});
        QElapsedTimer waited;
        waited.start();
        while (!downloaded() && waited.elapsed() < 180000)
            QThread::msleep(200);
        download.terminate();
        download.waitForFinished(5000);
    }
    if (!downloaded()) {
        std::printf("failed: the app did not download the car's model\n");
        return 1;
    }
    // Where the idle CPU went: each thread's share (threads that ended meanwhile
    // together), and the threads started meanwhile, looked for every 100 ms.
    struct IdleSplit {
        std::vector<std::pair<double, QString>> threads; // CPU seconds, name
        int started = 0;
    };
    const auto idle = [&](const QString& program, const QStringList& arguments, double* cpuPercent,
                          IdleSplit* split) {
        QProcess process;
        startQuiet(process, program, arguments);
        // Past the splash, the first refresh, the check-in and the page's entrance.
        QThread::sleep(15);
        const qint64 pid = process.processId();
        const ThreadTimes threadsBefore = threadTimes(pid);
        std::set<qint64> seen;
        for (const auto& [id, entry] : threadsBefore.byId)
            seen.insert(id);
        const double before = cpuSeconds(pid);
        QElapsedTimer clock;
        clock.start();
        int started = 0;
        while (clock.elapsed() < idleSeconds * 1000LL) {
            QThread::msleep(100);
            for (const auto& [id, entry] : threadTimes(pid).byId)
                if (seen.insert(id).second)
                    ++started;
        }
        const double after = cpuSeconds(pid);
        const ThreadTimes threadsAfter = threadTimes(pid);
        const long peak = statusKiB(pid, "VmHWM:");
        if (cpuPercent)
            *cpuPercent = 100.0 * (after - before) / (clock.nsecsElapsed() / 1e9);
        if (split) {
            double counted = 0;
            for (const auto& [id, entry] : threadsAfter.byId) {
                const auto was = threadsBefore.byId.find(id);
                const double spent = entry.second - (was != threadsBefore.byId.end() ? was->second.second : 0);
                counted += spent;
                if (spent > 0)
                    split->threads.emplace_back(spent, (id == pid ? QStringLiteral("main thread: ") : QString())
                                                           + entry.first);
            }
            split->threads.emplace_back((after - before) - counted, QStringLiteral("threads that ended meanwhile"));
            std::sort(split->threads.rbegin(), split->threads.rend());
            split->started = started;
        }
        process.terminate();
        process.waitForFinished(5000);
        return peak;
    };
    const int readsBefore = fixture.sim().recorded(QStringLiteral("skyvane.status")).size();
    double appCpu = 0;
    double bareCpu = 0;
    IdleSplit split;
    const long appPeak = idle(appPath, {QStringLiteral("tovrencar://location")}, &appCpu, &split);
    const int reads = fixture.sim().recorded(QStringLiteral("skyvane.status")).size() - readsBefore;
    const long barePeak = idle(barePath, {}, &bareCpu, nullptr);
    std::printf("idle for %d s signed in, on the location page: app %.2f %% of one core (%d status reads), "
                "bare window %.2f %%\n",
                idleSeconds, appCpu, reads, bareCpu);
    // The window's CPU for each 3 s refresh, all it did meanwhile counted: what a
    // refresh costs in the window's own process, beside the goal's 15 ms a refresh
    // (0.5 % of a core).
    if (reads > 0)
        std::printf("  per status read: %.2f ms of the window's CPU (%d threads started meanwhile)\n",
                    appCpu / 100.0 * idleSeconds * 1000.0 / reads, split.started);
    for (const auto& [seconds, name] : split.threads)
        if (seconds > 0.0)
            std::printf("    %6.0f ms  %s\n", seconds * 1000.0, qPrintable(name));
    std::printf("peak resident memory: app %.1f MB, bare window %.1f MB, difference %.1f MB\n", appPeak / 1024.0,
                barePeak / 1024.0, (appPeak - barePeak) / 1024.0);
    clearStoredSession();
    return 0;
}

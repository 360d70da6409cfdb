// Measures the app's window beside a bare Qt Quick window, in one run:
//   start-up  wall time from the start of the process to its first frame (each ends
//             there), median of paired runs, as the ratio app / bare window; and the
//             CPU time each took to get there (every thread);
//   idle      CPU of the app signed in, its car downloaded by a run before, on the
//             location page (a page that draws nothing while nothing changes) once the
//             window rests (15 s after its start at the earliest), left alone for 60 s
//             with its 3 s refresh against the fake cloud, in percent of one core, and
//             per status read of that minute, with each thread's share and the threads
//             started meanwhile;
//   memory    the app's peak resident memory in that run, less the bare window's peak.
// Runs inside scripts/session.sh (a display, a session bus and a keyring).
// TOVREN_BENCH_IDLE_ONLY=1 runs the app's idle part alone (no start-up pairs, no bare
// window); TOVREN_BENCH_SETTLE_SECONDS (15) is the wait before the idle minute; and
// TOVREN_BENCH_APP_WRAPPER runs the idle app under a program with its arguments, such as
// "valgrind --tool=callgrind --instr-atstart=no" (the app's process id is printed when
// the idle minute starts, for `callgrind_control -i on`).
#include "cloud/session.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/ascroutes.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/maproutes.h"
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

// Waits until a process rests: its CPU over the last windowSeconds below percent of a
// core, looked at each second. Answers the seconds waited, or -1 when it did not rest
// within limitSeconds.
int waitForRest(qint64 pid, int windowSeconds, double percent, int limitSeconds)
{
    std::vector<double> samples{cpuSeconds(pid)};
    for (int waited = 1; waited <= limitSeconds; ++waited) {
        QThread::sleep(1);
        samples.push_back(cpuSeconds(pid));
        if (int(samples.size()) > windowSeconds
            && samples.back() - samples[samples.size() - 1 - windowSeconds] < percent / 100.0 * windowSeconds)
            return waited;
    }
    return -1;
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
    const int settleSeconds = qEnvironmentVariableIsSet("TOVREN_BENCH_SETTLE_SECONDS")
        ? qEnvironmentVariableIntValue("TOVREN_BENCH_SETTLE_SECONDS")
        : 15;
    // Resting: below 1.5 % of a core over a refresh's 3 s (the refresh itself costs a
    // tenth of that; a frame of the car or a page's entrance far more).
    const int restWindowSeconds = 3;
    const double restingPercent = 1.5;
    const bool idleOnly = qEnvironmentVariableIntValue("TOVREN_BENCH_IDLE_ONLY") > 0;
    const QStringList wrapper =
        qEnvironmentVariable("TOVREN_BENCH_APP_WRAPPER").split(QLatin1Char(' '), Qt::SkipEmptyParts);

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
    // The map's tiles, as the map service serves them: without them the location page
    // asks for its tiles again and again.
    addMapRoutes(fixture.sim());
    const Session session = storetest::demoSession(account, ControlChannel::skyvane);
    saveSession(session, Keychain::Prompt::never);

    // Start-up, paired: app, bare, app, bare ... after one warm-up of each; each ends
    // at its first frame.
    QProcessEnvironment firstFrame = QProcessEnvironment::systemEnvironment();
    firstFrame.insert(QStringLiteral("TOVREN_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    const auto timed = [&](const QString& program) { return runTimed(program, {}, firstFrame); };
    std::vector<double> ratios, appTimes, bareTimes, appCpus, bareCpus;
    long bareStartPeak = 0;
    if (!idleOnly) {
        timed(appPath);
        timed(barePath);
    }
    for (int i = 0; i < (idleOnly ? 0 : pairs); ++i) {
        const ProcessRun a = timed(appPath);
        const ProcessRun b = timed(barePath);
        ratios.push_back(a.seconds / b.seconds);
        appTimes.push_back(a.seconds);
        bareTimes.push_back(b.seconds);
        appCpus.push_back(a.cpuSeconds);
        bareCpus.push_back(b.cpuSeconds);
        bareStartPeak = std::max(bareStartPeak, b.peakKiB);
    }
    if (!idleOnly) {
        std::printf("start-up to first frame: app %.3f s, bare window %.3f s, ratio %.2f (median of %d pairs)\n",
                    median(appTimes), median(bareTimes), median(ratios), pairs);
        std::printf("  CPU to first frame, every thread: app %.3f s, bare window %.3f s\n", median(appCpus),
                    median(bareCpus));
    }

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
    const auto idle = [&](const QString& program, const QStringList& arguments, double* cpuPercent, IdleSplit* split,
                          int* readsBefore) {
        QProcess process;
        startQuiet(process, program, arguments);
        // Past the splash, the first refresh, the check-in and the page's entrance; then
        // on until the window rests: a start slowed by a busy machine may still be
        // drawing its first scenes or fetching its first map tiles.
        QThread::sleep(settleSeconds);
        const qint64 pid = process.processId();
        const int restedAfter = waitForRest(pid, restWindowSeconds, restingPercent, 120);
        if (restedAfter < 0)
            std::printf("the window did not rest within %d s of its start\n", settleSeconds + 120);
        std::printf("idle minute of process %lld starts, %d s after its start\n", pid,
                    settleSeconds + std::max(restedAfter, 0));
        std::fflush(stdout);
        if (readsBefore)
            *readsBefore = fixture.sim().recorded(QStringLiteral("skyvane.status")).size();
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
                    split->threads.emplace_back(
                        spent, (id == pid ? QStringLiteral("main thread: ") : QString()) + entry.first);
            }
            split->threads.emplace_back((after - before) - counted, QStringLiteral("threads that ended meanwhile"));
            std::sort(split->threads.rbegin(), split->threads.rend());
            split->started = started;
        }
        process.terminate();
        process.waitForFinished(5000);
        return peak;
    };
    int readsBefore = 0;
    double appCpu = 0;
    double bareCpu = 0;
    IdleSplit split;
    const QStringList appArguments = wrapper.mid(1) + QStringList{appPath, QStringLiteral("tovrencar://location")};
    const long appPeak = wrapper.isEmpty()
        ? idle(appPath, {QStringLiteral("tovrencar://location")}, &appCpu, &split, &readsBefore)
        : idle(wrapper.first(), appArguments, &appCpu, &split, &readsBefore);
    const int reads = fixture.sim().recorded(QStringLiteral("skyvane.status")).size() - readsBefore;
    const long barePeak = idleOnly ? 0 : idle(barePath, {}, &bareCpu, nullptr, nullptr);
    std::printf("idle for %d s signed in, on the location page: app %.2f %% of one core (%d status reads)", idleSeconds,
                appCpu, reads);
    if (!idleOnly)
        std::printf(", bare window %.2f %%", bareCpu);
    std::printf("\n");
    // The window's CPU for each 3 s refresh, all it did meanwhile counted: what a
    // refresh costs in the window's own process, beside the goal's 15 ms a refresh
    // (0.5 % of a core).
    if (reads > 0)
        std::printf("  per status read: %.2f ms of the window's CPU (%d threads started meanwhile)\n",
                    appCpu / 100.0 * idleSeconds * 1000.0 / reads, split.started);
    for (const auto& [seconds, name] : split.threads)
        if (seconds > 0.0)
            std::printf("    %6.0f ms  %s\n", seconds * 1000.0, qPrintable(name));
    if (!idleOnly)
        std::printf("peak resident memory: app %.1f MB, bare window %.1f MB, difference %.1f MB\n", appPeak / 1024.0,
                    barePeak / 1024.0, (appPeak - barePeak) / 1024.0);
    clearStoredSession(Keychain::Prompt::never);
    return 0;
}

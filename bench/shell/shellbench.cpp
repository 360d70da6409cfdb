// Measures the app's window beside a bare Qt Quick window, in one run:
//   start-up  wall time from the start of the process to its first frame (each ends
//             there), median of paired runs, as the ratio app / bare window;
//   idle      CPU of the app signed in, its car downloaded by a run before, on the
//             location page (a page that draws nothing while nothing changes), left
//             alone for 60 s with its 3 s refresh against the fake cloud, in percent of
//             one core;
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
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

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
    const auto idle = [&](const QString& program, const QStringList& arguments, double* cpuPercent) {
        QProcess process;
        startQuiet(process, program, arguments);
        // Past the splash, the first refresh, the check-in and the page's entrance.
        QThread::sleep(15);
        const double before = cpuSeconds(process.processId());
        QElapsedTimer clock;
        clock.start();
        QThread::sleep(idleSeconds);
        const double after = cpuSeconds(process.processId());
        const long peak = statusKiB(process.processId(), "VmHWM:");
        if (cpuPercent)
            *cpuPercent = 100.0 * (after - before) / (clock.nsecsElapsed() / 1e9);
        process.terminate();
        process.waitForFinished(5000);
        return peak;
    };
    const int readsBefore = fixture.sim().recorded(QStringLiteral("skyvane.status")).size();
    double appCpu = 0;
    double bareCpu = 0;
    const long appPeak = idle(appPath, {QStringLiteral("tovrencar://location")}, &appCpu);
    const int reads = fixture.sim().recorded(QStringLiteral("skyvane.status")).size() - readsBefore;
    const long barePeak = idle(barePath, {}, &bareCpu);
    std::printf("idle for %d s signed in, on the location page: app %.2f %% of one core (%d status reads), "
                "bare window %.2f %%\n",
                idleSeconds, appCpu, reads, bareCpu);
    std::printf("peak resident memory: app %.1f MB, bare window %.1f MB, difference %.1f MB\n", appPeak / 1024.0,
                barePeak / 1024.0, (appPeak - barePeak) / 1024.0);
    clearStoredSession();
    return 0;
}

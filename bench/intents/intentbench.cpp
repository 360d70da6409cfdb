// Measures "TovrenCar intent find" beside a yardstick program that links only the
// intents and the cloud client and runs the same intent, against the fake cloud
// answering at once: wall time and peak resident memory, medians of paired runs, as
// ratios TovrenCar / yardstick. Runs inside scripts/session.sh (a session bus and a
// keyring).
#include "cloud/controlpin.h"
#include "cloud/session.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "support/processrun.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    const int pairs =
        qEnvironmentVariableIntValue("TOVREN_BENCH_PAIRS") > 0 ? qEnvironmentVariableIntValue("TOVREN_BENCH_PAIRS") : 9;

    SimFixture fixture;
    SimAccount account;
    SimCar car;
    addAccountRoutes(fixture.sim(), account);
    addSkyvaneRoutes(fixture.sim(), account, car);
    Session session;
    {
        QMutexLocker lock(&account.mutex);
        const SimVehicle& vehicle = account.vehicles.first();
        session.phone = account.phone;
        session.sdkToken = account.sdkToken;
        session.sdkExpire = account.sdkExpire;
        session.asdId = account.asdId;
        session.dtspId = account.dtspId;
        session.vin = vehicle.vin;
        session.channel = ControlChannel::skyvane;
    }
    if (!saveSession(session) || !saveControlPin(account.controlPin)) {
        std::fputs("bench-intents: the keychain took no session\n", stderr);
        return 1;
    }

    // The fake cloud serves from this process's event loop: each run goes on a thread
    // of its own while the loop turns.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const QStringList arguments{QStringLiteral("intent"), QStringLiteral("find")};
    const auto run = [&](const QString& program, const QStringList& args) {
        ProcessRun result;
        std::atomic<bool> done = false;
        std::thread worker([&] {
            result = runTimed(program, args, environment);
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        worker.join();
        return result;
    };
    const QString appPath = bin + QStringLiteral("/TovrenCar");
    const QString yardstickPath = bin + QStringLiteral("/bench-intents-yardstick");
    run(appPath, arguments);
    run(yardstickPath, arguments.mid(1));
    std::vector<double> timeRatios, memoryRatios, appTimes, yardTimes, appPeaks, yardPeaks;
    int failures = 0;
    for (int i = 0; i < pairs; ++i) {
        const ProcessRun a = run(appPath, arguments);
        const ProcessRun y = run(yardstickPath, arguments.mid(1));
        failures += (a.exitCode != 0) + (y.exitCode != 0);
        timeRatios.push_back(a.seconds / y.seconds);
        memoryRatios.push_back(double(a.peakKiB) / double(y.peakKiB));
        appTimes.push_back(a.seconds);
        yardTimes.push_back(y.seconds);
        appPeaks.push_back(a.peakKiB / 1024.0);
        yardPeaks.push_back(y.peakKiB / 1024.0);
    }
    std::printf("intent find, wall time: TovrenCar %.3f s, yardstick %.3f s, ratio %.2f (median of %d pairs)\n",
                median(appTimes), median(yardTimes), median(timeRatios), pairs);
    std::printf("intent find, peak memory: TovrenCar %.1f MB, yardstick %.1f MB, ratio %.2f\n", median(appPeaks),
                median(yardPeaks), median(memoryRatios));
    if (failures)
        std::printf("runs that failed: %d\n", failures);
    clearStoredSession();
    deleteControlPin();
    return 0;
}

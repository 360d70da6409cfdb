// Measures "TovrenCar intent find" against the fake cloud answering at once, beside two
// yardsticks in the same run: a bare Qt program that starts, turns its event loop once,
// prints a line and ends (bench-intents-bare), and a program that links only the
// intents and the cloud client and runs the same intent (bench-intents-yardstick).
// Wall time and peak resident memory, medians of rounds that run the three in turn, as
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
    const int rounds =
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
    if (!saveSession(session, Keychain::Prompt::never)
        || !saveControlPin(account.controlPin, Keychain::Prompt::never)) {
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
    const QString intentsPath = bin + QStringLiteral("/bench-intents-yardstick");
    const QString barePath = bin + QStringLiteral("/bench-intents-bare");
    run(appPath, arguments);
    run(intentsPath, arguments.mid(1));
    run(barePath, {});

    // One row a program: its figures in every round.
    struct Figures {
        std::vector<double> seconds, megabytes;
    };
    Figures whole, intents, bare;
    std::vector<double> bareTimeRatios, bareMemoryRatios, intentsTimeRatios, intentsMemoryRatios;
    int failures = 0;
    for (int i = 0; i < rounds; ++i) {
        const ProcessRun a = run(appPath, arguments);
        const ProcessRun y = run(intentsPath, arguments.mid(1));
        const ProcessRun b = run(barePath, {});
        failures += (a.exitCode != 0) + (y.exitCode != 0) + (b.exitCode != 0);
        for (const auto& [figures, r] : {std::pair(&whole, a), std::pair(&intents, y), std::pair(&bare, b)}) {
            figures->seconds.push_back(r.seconds);
            figures->megabytes.push_back(r.peakKiB / 1024.0);
        }
        bareTimeRatios.push_back(a.seconds / b.seconds);
        bareMemoryRatios.push_back(double(a.peakKiB) / double(b.peakKiB));
        intentsTimeRatios.push_back(a.seconds / y.seconds);
        intentsMemoryRatios.push_back(double(a.peakKiB) / double(y.peakKiB));
    }
    std::printf("intent find, wall time: TovrenCar %.3f s, bare Qt program %.3f s, ratio %.2f (goal at most 1.5); "
                "the intents alone %.3f s, ratio %.2f (goal at most 1.5); medians of %d rounds\n",
                median(whole.seconds), median(bare.seconds), median(bareTimeRatios), median(intents.seconds),
                median(intentsTimeRatios), rounds);
    std::printf("intent find, peak memory: TovrenCar %.1f MB, bare Qt program %.1f MB, ratio %.2f (goal at most "
                "1.5); the intents alone %.1f MB, ratio %.2f (goal at most 1.5)\n",
                median(whole.megabytes), median(bare.megabytes), median(bareMemoryRatios), median(intents.megabytes),
                median(intentsMemoryRatios));
    if (failures)
        std::printf("runs that failed: %d\n", failures);
    clearStoredSession(Keychain::Prompt::never);
    deleteControlPin(Keychain::Prompt::never);
    return 0;
}

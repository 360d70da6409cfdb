// tovren-cloudsim: the fake carmaker cloud as a program, for demos and manual tests.
//
//   tovren-cloudsim [--port N] [--profile FILE] [--key FILE]
//
// Serves on 127.0.0.1 until SIGINT or SIGTERM.

#include "cloudsim/accountroutes.h"
#include "cloudsim/ascroutes.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/cloudsim.h"
#include "cloudsim/demotrips.h"
#include "cloudsim/fuelpriceroutes.h"
#include "cloudsim/maproutes.h"
#include "cloudsim/modelroutes.h"
#include "cloudsim/simaccount.h"
#include "cloudsim/skyvaneroutes.h"
#include "cloudsim/testprofile.h"

#include "async/clock.h"
#include "cloudcore/cloudprofile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <variant>

namespace {

int fail(const QString& message)
{
    std::fprintf(stderr, "tovren-cloudsim: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // Block the stop signals before any server thread exists, so that every thread
    // inherits the mask and only sigwait() below sees them. A shell starts background
    // jobs with SIGINT ignored, which would discard it; take the default back.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake carmaker cloud on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0 = any free port)."), QStringLiteral("N"),
                                        QStringLiteral("0"));
    const QCommandLineOption profileOption(QStringLiteral("profile"),
                                           QStringLiteral("Scrambled cloud profile (default: the active one)."),
                                           QStringLiteral("FILE"));
    const QCommandLineOption keyOption(QStringLiteral("key"),
                                       QStringLiteral("Control-PIN private key, PEM (default: %1 beside the profile).")
                                           .arg(QString::fromLatin1(TestProfile::keyFileName)),
                                       QStringLiteral("FILE"));
    parser.addOption(portOption);
    parser.addOption(profileOption);
    parser.addOption(keyOption);
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535)
        return fail(QStringLiteral("invalid port %1").arg(parser.value(portOption)));

    QString profilePath = CloudProfile::activePath();
    if (parser.isSet(profileOption)) {
        profilePath = QFileInfo(parser.value(profileOption)).absoluteFilePath();
        // Every constant of this process resolves from the given profile.
        qputenv("TOVREN_CLOUD_PROFILE", QFile::encodeName(profilePath));
    }
    const auto profile = CloudProfile::load(profilePath);
    if (const auto* error = std::get_if<QString>(&profile))
        return fail(*error);

    const QString keyPath = parser.isSet(keyOption)
        ? parser.value(keyOption)
        : QFileInfo(profilePath).dir().filePath(QString::fromLatin1(TestProfile::keyFileName));
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the private key %1").arg(keyPath));

    SimAccount account; // outlives the server, whose handlers use it
    SimCar car; // likewise
    SimCheckin checkin; // likewise
    SimAscCar ascCar; // likewise
    CloudSim sim(CloudSim::Options{quint16(port)});
    sim.setPrivateKeyPem(keyFile.readAll());
    addAccountRoutes(sim, account);
    addSkyvaneRoutes(sim, account, car);
    addCheckinRoutes(sim, account, checkin);
    addAscRoutes(sim, account, ascCar);
    addWidgetAscRoutes(sim, account, ascCar);
    addModelRoutes(sim);
    addFuelPriceRoutes(sim);
    addMapRoutes(sim);
    // The demo car is online: its status is as of each read.
    car.reportsAnswerTime = true;
    ascCar.reportsAnswerTime = true;
    // The demo car has driven today and on the days before.
    seedDemoTrips(car, ascCar, Clock::current().now());
    if (!sim.start())
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port));

    std::printf("cloudsim listening on 127.0.0.1:%u\n", unsigned(sim.port()));
    std::printf("demo account: phone %s, SMS code %s, control PIN %s\n", qPrintable(account.phone),
                qPrintable(account.smsCode), qPrintable(account.controlPin));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    sim.stop();
    return 0;
}

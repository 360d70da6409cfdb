// Measures the CPU one status refresh costs the app's process (AppStore::refresh on the
// skyvane channel: the signed request, the exchange, the answer's JSON and the typed
// status, through the app's libcurl transport) beside a bare QNetworkAccessManager GET
// of the same answer, in one run: rounds of refreshes and rounds of GETs in turn, each
// timed by the process's own CPU (every thread, both network threads included). Prints
// the CPU of each, their ratio (median of the rounds' ratios) and what a refresh every
// 3 s costs in percent of one core, and the connections the fake cloud accepted for all
// the refreshes.
//
// The fake cloud runs in this process; the refreshes and the GETs in a child process
// of this program (--client), so that the cloud's own work is not counted. Runs inside
// scripts/session.sh (a session bus and a keyring, which hold the session).
#include "cloud/session.h"
#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "store/appstore.h"
#include "store/storetestsupport.h"
#include "support/processrun.h"

#include "async/waitfortask.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include <cstdio>
#include <vector>

namespace {

constexpr char kClientArgument[] = "--client";

int setting(const char* name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

// The child: a store signed in with the stored session, then rounds of refreshes and
// of bare GETs of bareUrl in turn.
int runClient(const QUrl& bareUrl)
{
    const int rounds = setting("TOVREN_BENCH_ROUNDS", 15);
    const int perRound = setting("TOVREN_BENCH_REFRESHES", 20);

    AppStore store;
    QEventLoop loop;
    while (!store.sessionRestored())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    if (!store.hasSession()) {
        std::fputs("bench-refresh: no stored session\n", stderr);
        return 1;
    }
    while (store.isRefreshing())
        loop.processEvents(QEventLoop::WaitForMoreEvents);

    QNetworkAccessManager bare;
    const auto refresh = [&] { waitForTask(store.refresh(true)); };
    qint64 bareBytes = 0;
    const auto get = [&] {
        QNetworkReply* reply = bare.get(QNetworkRequest(bareUrl));
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        bareBytes = reply->readAll().size();
        reply->deleteLater();
    };
    // CPU seconds per call of `call`, over one round.
    const auto perCall = [&](const auto& call) {
        const double before = cpuSeconds();
        for (int i = 0; i < perRound; ++i)
            call();
        return (cpuSeconds() - before) / perRound;
    };
    perCall(refresh); // warm-up: every one-time setup done
    perCall(get);
    if (store.refreshError() || bareBytes == 0) {
        std::fputs("bench-refresh: the refresh or the bare GET failed\n", stderr);
        return 1;
    }

    std::vector<double> refreshes, gets, ratios;
    for (int i = 0; i < rounds; ++i) {
        const double r = perCall(refresh);
        const double g = perCall(get);
        refreshes.push_back(r);
        gets.push_back(g);
        ratios.push_back(r / g);
    }
    const double refreshMs = median(refreshes) * 1000;
    std::printf("CPU per status refresh %.3f ms, per bare GET of the same answer (%lld bytes) %.3f ms, "
                "ratio %.2f (median of %d rounds of %d)\n",
                refreshMs, bareBytes, median(gets) * 1000, median(ratios), rounds, perRound);
    std::printf("a refresh every 3 s: %.3f %% of one core\n", refreshMs / 3000 * 100);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kClientArgument) == 0)
        return runClient(QUrl(QString::fromLocal8Bit(argv[2])));

    SimFixture fixture;
    SimAccount account;
    SimCar car;
    addAccountRoutes(fixture.sim(), account);
    addSkyvaneRoutes(fixture.sim(), account, car);
    // The bare GET's answer: the status answer's own body.
    const QString barePath = QStringLiteral("/bench/bare-status");
    fixture.sim().addRoute(QStringLiteral("bench.bare"), QStringLiteral("GET"), barePath, [&car](const SimRequest&) {
        QMutexLocker lock(&car.mutex);
        using namespace constants;
        return SimAnswer::json(QJsonObject{
            {resultCodeKey(), 200}, {skyvaneMessageKey(), QStringLiteral("success")}, {dataKey(), car.status}});
    });
    const Session session = storetest::demoSession(account, ControlChannel::skyvane);
    if (!saveSession(session)) {
        std::fputs("bench-refresh: the keychain took no session\n", stderr);
        return 1;
    }

    // The cloud serves on threads of its own: this thread may block on the child.
    const int acceptedBefore = fixture.sim().acceptedConnections();
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(QCoreApplication::applicationFilePath(),
                 {QString::fromLatin1(kClientArgument),
                  QStringLiteral("http://127.0.0.1:%1%2").arg(fixture.sim().port()).arg(barePath)});
    client.waitForFinished(-1);
    const int reads = fixture.sim().recorded(QStringLiteral("skyvane.status")).size();
    const int gets = fixture.sim().recorded(QStringLiteral("bench.bare")).size();
    std::printf("connections the fake cloud accepted: %d for %d status reads and %d bare GETs\n",
                fixture.sim().acceptedConnections() - acceptedBefore, reads, gets);
    clearStoredSession();
    return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : 1;
}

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
//
// Then what a refresh costs the keyring: a child (--keyring-client) refreshes and writes
// the widget snapshot after each status, as the window does, and counts the D-Bus calls
// its keychain makes (to the Secret Service and to the bus) and the keyring daemon's CPU,
// per refresh. With TOVREN_BENCH_YARDSTICK naming the bench-refresh of another build,
// that build's child runs too, in turn with this one's, against the same cloud and the
// same keyring: the build before is the yardstick.
// (GIO before Qt: GIO names members "signals", a word Qt takes for its own.)
#include <gio/gio.h>

#include "cloud/session.h"
#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "store/appstore.h"
#include "store/storetestsupport.h"
#include "store/widgetsnapshot.h"
#include "support/processrun.h"

#include "async/waitfortask.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kClientArgument[] = "--client";
constexpr char kKeyringClientArgument[] = "--keyring-client";

int setting(const char* name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

// Waits until the store has read the stored session and made its first refresh; false,
// said on the standard error, when there is no session.
bool signedIn(const AppStore& store, QEventLoop& loop)
{
    while (!store.sessionRestored())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    if (!store.hasSession()) {
        std::fputs("bench-refresh: no stored session\n", stderr);
        return false;
    }
    while (store.isRefreshing())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    return true;
}

// The child: a store signed in with the stored session, then rounds of refreshes and
// of bare GETs of bareUrl in turn.
int runClient(const QUrl& bareUrl)
{
    const int rounds = setting("TOVREN_BENCH_ROUNDS", 15);
    const int perRound = setting("TOVREN_BENCH_REFRESHES", 20);

    AppStore store;
    QEventLoop loop;
    if (!signedIn(store, loop))
        return 1;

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

// The method calls this process sends on the session bus connection that GIO shares (the
// keychain's), by member, while counting is on.
class CallCounter {
public:
    explicit CallCounter(GDBusConnection* bus) : m_bus(bus)
    {
        m_filter = g_dbus_connection_add_filter(bus, &CallCounter::filter, this, nullptr);
    }
    ~CallCounter() { g_dbus_connection_remove_filter(m_bus, m_filter); }

    void setCounting(bool on) { m_counting = on; }
    std::map<std::string, int> take()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_calls, {});
    }

private:
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
    {
        auto* self = static_cast<CallCounter*>(data);
        if (!incoming && self->m_counting
            && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            const char* interface = g_dbus_message_get_interface(message);
            const char* member = g_dbus_message_get_member(message);
            std::string name = interface ? std::string(interface).substr(std::string(interface).rfind('.') + 1) : "";
            name += '.';
            name += member ? member : "";
            QMutexLocker lock(&self->m_mutex);
            ++self->m_calls[name];
        }
        return message;
    }

    GDBusConnection* m_bus;
    guint m_filter = 0;
    std::atomic<bool> m_counting{false};
    QMutex m_mutex;
    std::map<std::string, int> m_calls;
};

// The CPU time (seconds) a process has used, from /proc; 0 when it cannot be read.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // After "pid (name) ": state is field 3, utime 14 and stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The child that measures what a refresh costs the keyring: refreshes, each followed by
// the widget snapshot's write as the window makes it, and the keychain's work settled.
// Prints one line: the calls per refresh and the daemon's CPU per refresh.
int runKeyringClient()
{
    const int rounds = setting("TOVREN_BENCH_KEYRING_ROUNDS", 5);
    const int perRound = setting("TOVREN_BENCH_KEYRING_REFRESHES", 30);

    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* owner = bus
        ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"),
                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)
        : nullptr;
    if (!owner) {
        std::fputs("bench-refresh: no keyring daemon on the session bus\n", stderr);
        return 1;
    }
    guint32 daemon = 0;
    g_variant_get(owner, "(u)", &daemon);
    g_variant_unref(owner);
    CallCounter counter(bus);

    AppStore store;
    QEventLoop loop;
    if (!signedIn(store, loop))
        return 1;
    const auto refreshAndWrite = [&] {
        waitForTask(store.refresh(true));
        waitForTask(writeWidgetSnapshotAsync(store));
        storetest::settleKeychain();
    };
    refreshAndWrite(); // warm-up: the keychain's connection and session made

    std::vector<double> calls, cpu;
    std::map<std::string, int> byMember;
    for (int i = 0; i < rounds; ++i) {
        const double before = processCpuSeconds(daemon);
        counter.setCounting(true);
        for (int j = 0; j < perRound; ++j)
            refreshAndWrite();
        counter.setCounting(false);
        cpu.push_back((processCpuSeconds(daemon) - before) * 1000 / perRound);
        int total = 0;
        for (const auto& [member, count] : counter.take()) {
            total += count;
            byMember[member] += count;
        }
        calls.push_back(double(total) / perRound);
    }
    std::printf("%.2f calls a refresh, the keyring daemon %.3f ms of CPU a refresh;", median(calls), median(cpu));
    for (const auto& [member, count] : byMember)
        std::printf(" %s %.1f", member.c_str(), double(count) / (rounds * perRound));
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kClientArgument) == 0)
        return runClient(QUrl(QString::fromLocal8Bit(argv[2])));
    if (argc == 2 && qstrcmp(argv[1], kKeyringClientArgument) == 0)
        return runKeyringClient();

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
    if (!saveSession(session, Keychain::Prompt::never)) {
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
    int failed = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : 1;

    // The keyring's part, this build's child and the yardstick's in turn.
    QList<std::pair<QString, QString>> builds{{QStringLiteral("this build"), QCoreApplication::applicationFilePath()}};
    if (const QString yardstick = qEnvironmentVariable("TOVREN_BENCH_YARDSTICK"); !yardstick.isEmpty())
        builds.append({QStringLiteral("yardstick"), yardstick});
    const int turns = setting("TOVREN_BENCH_KEYRING_TURNS", 3);
    // The car drives on meanwhile: each status differs, as a car's that reports its time
    // does, and so does each snapshot.
    std::atomic<bool> driving{true};
    std::thread odometer([&car, &driving] {
        for (int km = 10000; driving; ++km) {
            {
                QMutexLocker lock(&car.mutex);
                const QString key = constants::odometerKey();
                car.status.insert(key,
                                  car.status.value(key).isString() ? QJsonValue(QString::number(km)) : QJsonValue(km));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto parked = qScopeGuard([&] {
        driving = false;
        odometer.join();
    });
    // Each build's calls and daemon CPU a refresh, turn by turn.
    QList<std::vector<double>> calls(builds.size()), cpu(builds.size());
    for (int turn = 0; turn < turns; ++turn) {
        for (qsizetype b = 0; b < builds.size(); ++b) {
            QProcess keyring;
            keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            keyring.start(builds[b].second, {QString::fromLatin1(kKeyringClientArgument)});
            keyring.waitForFinished(-1);
            const QByteArray line = keyring.readAllStandardOutput();
            std::printf("keyring, %s: %s", qPrintable(builds[b].first), line.constData());
            const QList<QByteArray> words = line.split(' ');
            if (keyring.exitStatus() != QProcess::NormalExit || keyring.exitCode() != 0 || words.size() < 8) {
                failed = 1;
                continue;
            }
            calls[b].push_back(words.at(0).toDouble());
            cpu[b].push_back(words.at(7).toDouble());
        }
    }
    if (builds.size() == 2 && !calls[0].empty() && !calls[1].empty())
        std::printf("keyring a refresh, this build / yardstick (medians of %d turns): calls %.2f / %.2f = %.2f, the "
                    "daemon's CPU %.3f / %.3f ms = %.2f\n",
                    turns, median(calls[0]), median(calls[1]), median(calls[0]) / median(calls[1]), median(cpu[0]),
                    median(cpu[1]), median(cpu[0]) / median(cpu[1]));
    clearStoredSession(Keychain::Prompt::never);
    return failed;
}

#include "store/backgroundrefresh.h"
#include "store/widgetsnapshot.h"

#include "async/waitfortask.h"
#include "cloud/session.h"
#include "store/storetestsupport.h"

#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/ascroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "keychain/keychain.h"
#include "support/secretservicefixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

enum class Stored { none, skyvane, asc };
enum class Answer { normal, failure, slow };

} // namespace

Q_DECLARE_METATYPE(Stored)
Q_DECLARE_METATYPE(Answer)

class BackgroundRefreshTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void headlessRun_data();
    void headlessRun();
    void stoppedKeychain_data();
    void stoppedKeychain();
    void lockedKeyring();
    void withoutArgument();
    void commands();
    void schedulingReplacesThePendingWake();

private:
    CloudSim& sim() { return m_cloud.sim(); }
    Session session(ControlChannel channel) const;
    // Runs TovrenCar with `arguments` and the fake systemd-run on the PATH, in this
    // process's environment or the one given.
    QProcess* start(const QStringList& arguments, int limitMs,
                    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
    // The wakes the fake systemd holds: one file per pending timer, holding its command.
    QStringList pendingWakes() const;
    QStringList wakeArguments(const QString& timer) const;

    QTemporaryDir m_tools;
    storetest::BothCarsCloud m_cloud;
    std::unique_ptr<QProcess> m_process;
};

void BackgroundRefreshTest::initTestCase()
{
    QVERIFY(m_tools.isValid());
    m_cloud.start();
    // A user systemd of files: systemd-run keeps each timer as a file named after its
    // unit and refuses a name that is loaded; systemctl stop removes the named timers.
    // Both answer slowly enough that an unordered pair would race.
    QVERIFY(QDir(m_tools.path()).mkpath(QStringLiteral("wakes")));
    const QList<QPair<QString, QByteArray>> tools{
        {QStringLiteral("systemd-run"),
         "#!/bin/sh\nsleep 0.05\ndir=\"$(dirname \"$0\")/wakes\"\nfor a in \"$@\"; do case \"$a\" in "
         "--unit=*) unit=\"${a#--unit=}\";; esac; done\n"
         "[ -e \"$dir/$unit.timer\" ] && exit 1\nprintf '%s\\n' \"$@\" > \"$dir/$unit.timer\"\n"},
        {QStringLiteral("systemctl"),
         "#!/bin/sh\nsleep 0.05\ndir=\"$(dirname \"$0\")/wakes\"\nstatus=0\n"
         "for a in \"$@\"; do case \"$a\" in *.timer) if [ -e \"$dir/$a\" ]; then rm \"$dir/$a\"; "
         "else status=5; fi;; esac; done\nexit $status\n"},
    };
    for (const auto& [name, script] : tools) {
        QFile fake(m_tools.filePath(name));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write(script);
        fake.close();
        QVERIFY(fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    // Scheduling from this process uses the fake tools too.
    qputenv("PATH", (m_tools.path() + QLatin1Char(':')).toLocal8Bit() + qgetenv("PATH"));
}

QStringList BackgroundRefreshTest::pendingWakes() const
{
    return QDir(m_tools.filePath(QStringLiteral("wakes"))).entryList(QDir::Files, QDir::Name);
}

QStringList BackgroundRefreshTest::wakeArguments(const QString& timer) const
{
    QFile file(m_tools.filePath(QStringLiteral("wakes/") + timer));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void BackgroundRefreshTest::cleanupTestCase()
{
    clearStoredSession(Keychain::Prompt::never);
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    m_cloud.fixture.reset();
}

void BackgroundRefreshTest::init()
{
    sim().clearScripts();
    sim().clearRecorded();
    clearStoredSession(Keychain::Prompt::never);
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    for (const QString& wake : pendingWakes())
        QFile::remove(m_tools.filePath(QStringLiteral("wakes/") + wake));
    qunsetenv(kBackgroundRefreshUnitVariable);
}

Session BackgroundRefreshTest::session(ControlChannel channel) const
{
    return storetest::demoSession(m_cloud.account, channel);
}

QProcess* BackgroundRefreshTest::start(const QStringList& arguments, int limitMs, QProcessEnvironment environment)
{
    m_process = std::make_unique<QProcess>();
    environment.insert(QStringLiteral("PATH"),
                       m_tools.path() + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("TOVREN_BACKGROUND_LIMIT_MS"), QString::number(limitMs));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_process->setProcessEnvironment(environment);
    m_process->start(QStringLiteral(TOVREN_CAR_PATH), arguments);
    return m_process.get();
}

void BackgroundRefreshTest::headlessRun_data()
{
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("commandLine");

    const QStringList wake{QStringLiteral("--background-refresh")};
    QTest::newRow("skyvane") << Stored::skyvane << Answer::normal << 0 << wake;
    QTest::newRow("asc") << Stored::asc << Answer::normal << 0 << wake;
    QTest::newRow("no session") << Stored::none << Answer::normal << 1 << wake;
    QTest::newRow("status fails") << Stored::skyvane << Answer::failure << 1 << wake;
    QTest::newRow("expiry") << Stored::skyvane << Answer::slow << 1 << wake;
    QTest::newRow("expiry asc") << Stored::asc << Answer::slow << 1 << wake;
    // The option wins over a link and unknown options: headless, no window.
    QTest::newRow("among other arguments")
        << Stored::skyvane << Answer::normal << 0 << QStringList{"tovrencar://lock", "-x", "--background-refresh"};
}

void BackgroundRefreshTest::headlessRun()
{
    QFETCH(Stored, stored);
    QFETCH(Answer, answer);
    QFETCH(int, exitCode);
    QFETCH(QStringList, commandLine);

    const QString route = stored == Stored::asc ? QStringLiteral("asc.status") : QStringLiteral("skyvane.status");
    if (stored != Stored::none)
        saveSession(session(stored == Stored::asc ? ControlChannel::asc : ControlChannel::skyvane),
                    Keychain::Prompt::never);
    if (answer == Answer::failure)
        sim().script(route, SimAnswer::raw(500, "busy"));
    if (answer == Answer::slow) {
        SimAnswer slow = SimAnswer::json({});
        slow.delayMs = 20000;
        sim().script(route, slow);
    }

    // The slow answer takes 20 s; the limit must leave the run time to get to it (a run
    // cut short earlier, while it reads the keychain, sends nothing).
    const int limitMs = answer == Answer::slow ? 3000 : 20000;
    QElapsedTimer elapsed;
    elapsed.start();
    QProcess* process = start(commandLine, limitMs);
    QVERIFY(process->waitForFinished(15000));
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), exitCode);
    if (answer == Answer::slow)
        QVERIFY2(elapsed.elapsed() < 10000, "the expiry must end the run promptly");

    // Exactly one status request, on the session's channel, after the registration of
    // an asc car; nothing without a session.
    const int expectedRequests = stored == Stored::none ? 0 : 1;
    QCOMPARE(sim().recorded(route).size(), expectedRequests);
    if (stored == Stored::asc)
        QTRY_COMPARE(sim().recorded(QStringLiteral("asc.register")).size(), 1);
    QCOMPARE(sim().recorded().size(), expectedRequests * (stored == Stored::asc ? 2 : 1));
    for (const SimRequest& request : sim().recorded())
        QCOMPARE(request.header(QStringLiteral("User-Agent")), QStringLiteral("TovrenCar/" TOVREN_EXPECTED_VERSION));

    const auto written = sharedKeychainData(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    QCOMPARE(written.has_value(), exitCode == 0);
    if (written) {
        const QJsonObject snapshot = QJsonDocument::fromJson(*written).object();
        QCOMPARE(snapshot.size(), 14);
        QCOMPARE(snapshot.value(QStringLiteral("plate")).toString(), session(ControlChannel::skyvane).plate);
    }

    // With a session the next wake was asked for first, whatever the run did; without
    // one a signed-out app needs no wakes.
    if (stored == Stored::none) {
        QVERIFY(pendingWakes().isEmpty());
        return;
    }
    QCOMPARE(pendingWakes(), QStringList{QStringLiteral("com.kavo5512.tovrencar.refresh.timer")});
    const QStringList arguments = wakeArguments(pendingWakes().first());
    QVERIFY(arguments.size() >= 2);
    QCOMPARE(arguments.mid(arguments.size() - 2),
             (QStringList{QStringLiteral(TOVREN_CAR_PATH), QStringLiteral("--background-refresh")}));
}

// A wake that finds the keyring locked: nobody asked for the run, so it never asks to
// unlock the keyring (an unlock prompt that would unlock it at once is not raised); the
// session it cannot read may be there, so the next wake is asked for; nothing is sent and
// nothing is stored.
void BackgroundRefreshTest::lockedKeyring()
{
    SecretServiceFixture service(SecretServiceFixture::State::standIn);
    QVERIFY2(service.ready(), qPrintable(service.error()));
    const QByteArray stored = session(ControlChannel::skyvane).toJson();
    QCOMPARE(runThisProgram({QStringLiteral("--store-session"), QString::fromUtf8(stored)}, service.environment()), 0);
    const QList<SecretServiceFixture::StoredItem> before = service.storedItems();
    QVERIFY(service.setPromptAnswer(QStringLiteral("accept")));
    QVERIFY(service.setLocked(true));
    QVERIFY(service.clearCalls());

    QProcess* process = start({QStringLiteral("--background-refresh")}, 20000, service.environment());
    QVERIFY(process->waitForFinished(15000));
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), 1);
    const QStringList calls = service.calls();
    QVERIFY2(!calls.contains(QStringLiteral("Unlock")) && !calls.contains(QStringLiteral("Prompt")),
             qPrintable(calls.join(u' ')));
    QCOMPARE(pendingWakes(), QStringList{QStringLiteral("com.kavo5512.tovrencar.refresh.timer")});
    QVERIFY(sim().recorded().isEmpty());
    QVERIFY(service.storedItems() == before);
}

void BackgroundRefreshTest::stoppedKeychain_data()
{
    QTest::addColumn<bool>("duringStatus");
    QTest::addColumn<int>("limitMs");
    QTest::newRow("stopped before the run") << false << 500;
    QTest::newRow("stopped during the status request") << true << 1500;
}

// Whatever the Secret Service does, the run ends at its limit, well before a single
// keychain call would give up. Stopped before the run, the first read waits: times are
// compared with a run of this moment that reads the keychain once and ends (starting and
// ending cost much under the sanitizers on a busy machine). Stopped during the status
// request, the car's answer is let through only once the service is stopped, shortly
// before the limit, so the snapshot's keychain copy meets it: the run must end before
// that write could have given up by itself, which an end waiting for the write never does.
void BackgroundRefreshTest::stoppedKeychain()
{
    QFETCH(bool, duringStatus);
    QFETCH(int, limitMs);
    SecretServiceFixture service(SecretServiceFixture::State::working);
    QVERIFY2(service.ready(), qPrintable(service.error()));
    QElapsedTimer elapsed;
    elapsed.start();
    QProcess* quick = start({QStringLiteral("--background-refresh")}, 20000, service.environment());
    QVERIFY(quick->waitForFinished(15000));
    QCOMPARE(quick->exitCode(), 1); // no session
    const qint64 overhead = elapsed.elapsed();
    // The run reaches its status request in about the time of the quick run: its limit
    // starts with the program.
    if (duringStatus)
        limitMs += int(overhead);

    if (duringStatus) {
        // The run reads its session, then stops on the snapshot's keychain copy.
        const QByteArray stored = session(ControlChannel::skyvane).toJson();
        QCOMPARE(runThisProgram({QStringLiteral("--store-session"), QString::fromUtf8(stored)}, service.environment()),
                 0);
        sim().hold(QStringLiteral("skyvane.status"));
    } else {
        service.freeze();
    }
    const auto releaseStatus = qScopeGuard([this] { sim().release(QStringLiteral("skyvane.status")); });

    elapsed.restart();
    QProcess* process = start({QStringLiteral("--background-refresh")}, limitMs, service.environment());
    qint64 released = -1;
    if (duringStatus) {
        QTRY_COMPARE_WITH_TIMEOUT(sim().recorded(QStringLiteral("skyvane.status")).size(), 1, 15000);
        service.freeze();
        // Let through a second before the limit as seen from here (the run's own clock
        // starts later, with its program): the write is then under way when the limit
        // comes, and its own bound is further off than that second and the program's end.
        const qint64 letThrough = limitMs - 1000;
        if (elapsed.elapsed() < letThrough)
            QTest::qWait(int(letThrough - elapsed.elapsed()));
        released = elapsed.elapsed();
        sim().release(QStringLiteral("skyvane.status"));
    }
    QVERIFY(process->waitForFinished(15000));
    const qint64 ended = elapsed.elapsed();
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    // A status that came before the limit was handed to the snapshot writer: the run did
    // its work, whatever became of the snapshot's keychain copy.
    QCOMPARE(process->exitCode(), duringStatus ? 0 : 1);
    if (duringStatus) {
        // The write starts after the answer is let through; on its own it would give up
        // no sooner than the keychain's bound later. A stop that does not wait ends at the
        // run's limit, a second after the release plus what the run's own start and end
        // cost, which a quick run's whole time measures: where that is long (the
        // sanitizers beside a full suite), the bound is two seconds over it.
        const qint64 bound = std::max<qint64>(Keychain::defaultCallTimeout.count(), 2000 + overhead);
        QVERIFY2(ended - released < bound,
                 qPrintable(QStringLiteral("ended %1 ms after the answer was let through, %2 ms after its start "
                                                 "with a limit of %3 ms (bound %4 ms)")
                                .arg(ended - released)
                                .arg(ended)
                                .arg(limitMs)
                                .arg(bound)));
    } else {
        // The slack grows with the quick run's time: two starts of the program differ by
        // as much as one takes on a loaded machine under the sanitizers.
        const qint64 slack = std::max<qint64>(1000, overhead);
        QVERIFY2(ended < overhead + limitMs + slack,
                 qPrintable(QStringLiteral("ended after %1 ms; a quick run takes %2 ms").arg(ended).arg(overhead)));
    }
    QCOMPARE(sim().recorded().size(), duringStatus ? 1 : 0);
}

void BackgroundRefreshTest::withoutArgument()
{
    QProcess* process = start({}, 20000);
    QVERIFY(process->waitForFinished(15000));
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QVERIFY(process->exitCode() != 0);
    QVERIFY(!process->readAllStandardError().isEmpty());
    QVERIFY(pendingWakes().isEmpty());
    QCOMPARE(sim().recorded().size(), 0);
}

void BackgroundRefreshTest::commands()
{
    QCOMPARE(backgroundRefreshUnits(),
             (QStringList{QStringLiteral("com.kavo5512.tovrencar.refresh"),
                          QStringLiteral("com.kavo5512.tovrencar.refresh-next")}));
    QCOMPARE(
        backgroundRefreshCommands(QStringLiteral("/opt/bin/TovrenCar"),
                                  QStringLiteral("com.kavo5512.tovrencar.refresh-next")),
        (QList<QStringList>{
            {QStringLiteral("systemctl"), QStringLiteral("--user"), QStringLiteral("stop"),
             QStringLiteral("com.kavo5512.tovrencar.refresh.timer"),
             QStringLiteral("com.kavo5512.tovrencar.refresh-next.timer")},
            {QStringLiteral("systemd-run"), QStringLiteral("--user"), QStringLiteral("--on-active=2700s"),
             QStringLiteral("--unit=com.kavo5512.tovrencar.refresh-next"),
             QStringLiteral("--setenv=TOVREN_REFRESH_UNIT=com.kavo5512.tovrencar.refresh-next"),
             QStringLiteral("--timer-property=RemainAfterElapse=no"), QStringLiteral("--collect"),
             QStringLiteral("--quiet"), QStringLiteral("/opt/bin/TovrenCar"), QStringLiteral("--background-refresh")},
        }));
}

// However often the app goes to the background, one wake is pending; a woken run asks
// for the next one under the other unit name while its own is still active.
void BackgroundRefreshTest::schedulingReplacesThePendingWake()
{
    const QString executable = QStringLiteral("/opt/bin/TovrenCar");
    const QString first = QStringLiteral("com.kavo5512.tovrencar.refresh.timer");
    const QString next = QStringLiteral("com.kavo5512.tovrencar.refresh-next.timer");
    int launched = 0;
    const auto launchAndCount = [&launched](const QList<QStringList>& commands) {
        ++launched;
        waitForTask(runCommandsInOrder(commands, std::chrono::seconds(5)));
    };
    scheduleBackgroundRefresh(executable, launchAndCount);
    scheduleBackgroundRefresh(executable, launchAndCount);
    QCOMPARE(launched, 2);
    QCOMPARE(pendingWakes(), QStringList{first});

    // Inside the first wake's run: the next wake takes the other name and replaces it.
    qputenv(kBackgroundRefreshUnitVariable, "com.kavo5512.tovrencar.refresh");
    scheduleBackgroundRefresh(executable, launchAndCount);
    QCOMPARE(pendingWakes(), QStringList{next});
    QCOMPARE(wakeArguments(next).last(), QStringLiteral("--background-refresh"));

    // The default launcher runs the commands in the background, in order.
    qunsetenv(kBackgroundRefreshUnitVariable);
    scheduleBackgroundRefresh(executable);
    QTRY_COMPARE(pendingWakes(), QStringList{first});
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (const std::optional<int> status = storetest::storeSessionChildMode(argc, argv))
        return *status;
    BackgroundRefreshTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_backgroundrefresh.moc"

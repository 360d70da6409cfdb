#include "store/backgroundrefresh.h"
#include "store/widgetsnapshot.h"

#include "cloud/session.h"
#include "store/storetestsupport.h"

#include "cloudcore/sharedstore.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/ascroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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
    void withoutArgument();
    void command();
    void failedSubmissionIgnored();

private:
    CloudSim& sim() { return m_fixture->sim(); }
    Session session(ControlChannel channel) const;
    // Runs TovrenCar with `arguments` and the fake systemd-run on the PATH.
    QProcess* start(const QStringList& arguments, int limitMs);
    QString schedulerLog() const { return m_tools.filePath(QStringLiteral("systemd-run.log")); }

    QTemporaryDir m_tools;
    std::unique_ptr<SimFixture> m_fixture;
    SimAccount m_account;
    SimCar m_car;
    SimAscCar m_ascCar;
    std::unique_ptr<QProcess> m_process;
};

void BackgroundRefreshTest::initTestCase()
{
    QVERIFY(m_tools.isValid());
    m_fixture = std::make_unique<SimFixture>();
    addAccountRoutes(sim(), m_account);
    addSkyvaneRoutes(sim(), m_account, m_car);
    addAscRoutes(sim(), m_account, m_ascCar);
    // A scheduler that records its arguments and fails: the run must go on regardless.
    QFile fake(m_tools.filePath(QStringLiteral("systemd-run")));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/systemd-run.log\"\nexit 1\n");
    fake.close();
    QVERIFY(fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void BackgroundRefreshTest::cleanupTestCase()
{
    clearStoredSession();
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey));
    m_fixture.reset();
}

void BackgroundRefreshTest::init()
{
    sim().clearScripts();
    sim().clearRecorded();
    clearStoredSession();
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey));
    QFile::remove(schedulerLog());
}

Session BackgroundRefreshTest::session(ControlChannel channel) const
{
    return storetest::demoSession(m_account, channel);
}

QProcess* BackgroundRefreshTest::start(const QStringList& arguments, int limitMs)
{
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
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

    QTest::newRow("skyvane") << Stored::skyvane << Answer::normal << 0;
    QTest::newRow("asc") << Stored::asc << Answer::normal << 0;
    QTest::newRow("no session") << Stored::none << Answer::normal << 1;
    QTest::newRow("status fails") << Stored::skyvane << Answer::failure << 1;
    QTest::newRow("expiry") << Stored::skyvane << Answer::slow << 1;
    QTest::newRow("expiry asc") << Stored::asc << Answer::slow << 1;
}

void BackgroundRefreshTest::headlessRun()
{
    QFETCH(Stored, stored);
    QFETCH(Answer, answer);
    QFETCH(int, exitCode);

    const QString route = stored == Stored::asc ? QStringLiteral("asc.status") : QStringLiteral("skyvane.status");
    if (stored != Stored::none)
        saveSession(session(stored == Stored::asc ? ControlChannel::asc : ControlChannel::skyvane));
    if (answer == Answer::failure)
        sim().script(route, SimAnswer::raw(500, "busy"));
    if (answer == Answer::slow) {
        SimAnswer slow = SimAnswer::json({});
        slow.delayMs = 20000;
        sim().script(route, slow);
    }

    const int limitMs = answer == Answer::slow ? 700 : 20000;
    QElapsedTimer elapsed;
    elapsed.start();
    QProcess* process = start({QStringLiteral("--background-refresh")}, limitMs);
    QVERIFY(process->waitForFinished(15000));
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), exitCode);
    if (answer == Answer::slow)
        QVERIFY2(elapsed.elapsed() < 10000, "the expiry must end the run promptly");

    // Exactly one status request, on the session's channel; none without a session.
    const int expectedRequests = stored == Stored::none ? 0 : 1;
    QCOMPARE(sim().recorded(route).size(), expectedRequests);
    QCOMPARE(sim().recorded().size(), expectedRequests);

    const auto written = sharedKeychainData(QString::fromLatin1(kSnapshotKeychainKey));
    QCOMPARE(written.has_value(), exitCode == 0);
    if (written) {
        const QJsonObject snapshot = QJsonDocument::fromJson(*written).object();
        QCOMPARE(snapshot.size(), 14);
        QCOMPARE(snapshot.value(QStringLiteral("plate")).toString(), session(ControlChannel::skyvane).plate);
    }

    // The next wake was asked for first, whatever the run did; its failure did not matter.
    QFile log(schedulerLog());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList arguments = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(arguments.size() >= 2);
    QCOMPARE(arguments.mid(arguments.size() - 2),
             (QStringList{QStringLiteral(TOVREN_CAR_PATH), QStringLiteral("--background-refresh")}));
}

void BackgroundRefreshTest::withoutArgument()
{
    QProcess* process = start({}, 20000);
    QVERIFY(process->waitForFinished(15000));
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QVERIFY(process->exitCode() != 0);
    QVERIFY(!process->readAllStandardError().isEmpty());
    QVERIFY(!QFile::exists(schedulerLog()));
    QCOMPARE(sim().recorded().size(), 0);
}

void BackgroundRefreshTest::command()
{
    QCOMPARE(backgroundRefreshCommand(QStringLiteral("/opt/bin/TovrenCar"), 1700000000123),
             (QStringList{QStringLiteral("systemd-run"), QStringLiteral("--user"), QStringLiteral("--on-active=2700s"),
                          QStringLiteral("--unit=com.kavo5512.tovrencar.refresh-1700000000123"),
                          QStringLiteral("--timer-property=RemainAfterElapse=no"), QStringLiteral("--collect"),
                          QStringLiteral("--quiet"), QStringLiteral("/opt/bin/TovrenCar"),
                          QStringLiteral("--background-refresh")}));
}

void BackgroundRefreshTest::failedSubmissionIgnored()
{
    QList<QStringList> launched;
    scheduleBackgroundRefresh(QStringLiteral("/opt/bin/TovrenCar"), [&launched](const QStringList& command) {
        launched.append(command);
        return false;
    });
    QCOMPARE(launched.size(), 1);
    QCOMPARE(launched.first().first(), QStringLiteral("systemd-run"));
    QVERIFY(launched.first().at(3).startsWith(QStringLiteral("--unit=com.kavo5512.tovrencar.refresh-")));
    QCOMPARE(launched.first().last(), QStringLiteral("--background-refresh"));
}

QTEST_GUILESS_MAIN(BackgroundRefreshTest)
#include "test_backgroundrefresh.moc"

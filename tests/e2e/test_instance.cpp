#include "shell/instance/appinstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

// One app per session: a later start of the real program hands its link, as typed, to
// the running one (this test plays the running app) and ends at once.
class InstanceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void laterStartHandsItsLinkOver();
    void firstStartHoldsItsLink();
    void closingAppLetsALaterStartRun();
    void laterStartNeverRunsBesideAStoppedApp();
    void onlyAppLinksPass_data();
    void onlyAppLinksPass();

private:
    int runSecondStart(const QStringList& arguments, QByteArray* output = nullptr);
};

void InstanceTest::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run inside scripts/session.sh");
    // A name of this test's own: tests run side by side on one bus.
    qputenv("TOVREN_INSTANCE_NAME",
            QStringLiteral("com.kavo5512.tovrencar.test%1").arg(QCoreApplication::applicationPid()).toLatin1());
}

int InstanceTest::runSecondStart(const QStringList& arguments, QByteArray* output)
{
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(TOVREN_CAR_PATH), arguments);
    // The call to the running app blocks this process's event loop: answer it meanwhile.
    QElapsedTimer timer;
    timer.start();
    while (second.state() != QProcess::NotRunning && timer.elapsed() < 15000)
        QTest::qWait(20);
    if (output)
        *output = second.readAll();
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

void InstanceTest::laterStartHandsItsLinkOver()
{
    AppInstance running;
    QCOMPARE(running.claim(QString()), AppInstance::Role::First);
    QSignalSpy links(&running, &AppInstance::linkReceived);
    QSignalSpy raised(&running, &AppInstance::activationRequested);

    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    QCOMPARE(runSecondStart({QStringLiteral("tovrencar://Lock")}, &output), 0);
    QVERIFY2(timer.elapsed() < 10000, output.constData());
    QCOMPARE(links.size(), 1);
    QCOMPARE(links.first().first().toString(), QStringLiteral("tovrencar://Lock")); // as typed
    QCOMPARE(raised.size(), 1);

    // Without a link the running app is only raised.
    QCOMPARE(runSecondStart({}), 0);
    QCOMPARE(links.size(), 1);
    QCOMPARE(raised.size(), 2);
    // The running app still owns the name.
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(AppInstance::serviceName()).value());
}

// The first start keeps its link for the shell, once; a later start of the same
// process finds the name taken.
void InstanceTest::firstStartHoldsItsLink()
{
    {
        AppInstance first;
        QCOMPARE(first.claim(QStringLiteral("tovrencar://status")), AppInstance::Role::First);
        QCOMPARE(first.takePendingLink(), QStringLiteral("tovrencar://status"));
        QCOMPARE(first.takePendingLink(), QString());
        first.claim(QString());
    }
    // Gone with its object: the name is free again.
    AppInstance again;
    QCOMPARE(again.claim(QStringLiteral("tovrencar://lock")), AppInstance::Role::First);
    again.dropPendingLink();
    QCOMPARE(again.takePendingLink(), QString());
}

// An app whose window has closed gives its name back at once, though its process goes
// on for a while: a later start runs as the app, its link not handed to the one ending.
void InstanceTest::closingAppLetsALaterStartRun()
{
    AppInstance closing;
    QCOMPARE(closing.claim(QString()), AppInstance::Role::First);
    QSignalSpy raised(&closing, &AppInstance::activationRequested);
    closing.release();
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(AppInstance::serviceName()).value());
    AppInstance later;
    QCOMPARE(later.claim(QStringLiteral("tovrencar://lock")), AppInstance::Role::First);
    QCOMPARE(raised.size(), 0);
    closing.release(); // twice, and with the name another's: nothing happens
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(AppInstance::serviceName()).value());
}

// A running app that does not answer (stopped, busy: this test does not serve its bus
// meanwhile) never gets a second app beside it: a later start waits a while, says so
// and ends.
void InstanceTest::laterStartNeverRunsBesideAStoppedApp()
{
    AppInstance running;
    QCOMPARE(running.claim(QString()), AppInstance::Role::First);

    QProcess second;
    second.start(QStringLiteral(TOVREN_CAR_PATH), {QStringLiteral("tovrencar://lock")});
    QVERIFY(second.waitForFinished(20000)); // blocks: the running app does not answer
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY(second.exitCode() != 0);
    const QByteArray said = second.readAllStandardError();
    QVERIFY2(said.contains("没有响应"), said.constData());
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(AppInstance::serviceName()).value());
}

void InstanceTest::onlyAppLinksPass_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("passes");
    QTest::newRow("app link") << QStringLiteral("tovrencar://lock") << true;
    QTest::newRow("scheme in capitals") << QStringLiteral("TOVRENCAR://status") << true;
    QTest::newRow("web") << QStringLiteral("https://example.com/lock") << false;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("no scheme") << QStringLiteral("lock") << false;
    QTest::newRow("empty") << QString() << false;
}

// Over the bus as from the command line: only the app's links reach the shell; any
// call raises the window.
void InstanceTest::onlyAppLinksPass()
{
    QFETCH(QString, link);
    QFETCH(bool, passes);
    AppInstance running;
    QSignalSpy links(&running, &AppInstance::linkReceived);
    QSignalSpy raised(&running, &AppInstance::activationRequested);
    running.Open(link);
    QCOMPARE(raised.size(), 1);
    QCOMPARE(links.size(), passes ? 1 : 0);
}

QTEST_MAIN(InstanceTest)
#include "test_instance.moc"

/*
 * Checks that the widget reload functions send their signals over the session bus and that a
 * listener in this process receives them. The test program plays both parts: main looks at an
 * environment variable and either reloads once and exits, as the child that runChild starts, or
 * runs the tests. One listener is subscribed in initTestCase and shared by the tests, so each test
 * first clears the counters it compares later. The slots run while a test spins the event loop in
 * QTRY_COMPARE or qWait.
 */
#include "widgetreload/widgetreload.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Set in a child process of this test: it reloads once and exits at once.
const char childVariable[] = "TOVREN_TEST_RELOAD_CHILD";

// Counts the reload signals that reach this process over the session bus.
class Listener : public QObject {
    Q_OBJECT
public:
    int received = 0;
    QStringList kinds; // "member:kind" of the signals that name a kind

    bool subscribe()
    {
        // The empty service name matches signals from any sender, so those of a child process with
        // its own bus connection count too.
        return QDBusConnection::sessionBus().connect(
            QString(), QString::fromLatin1(widgetreload::objectPath), QString::fromLatin1(widgetreload::interfaceName),
            QString::fromLatin1(widgetreload::reloadAllTimelinesSignal), this, SLOT(onReload()));
    }

    bool subscribeToKinds()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bool ok = true;
        // After a first failed connect, && skips the next one, and ok stays false.
        for (const char* member : {widgetreload::reloadTimelinesSignal, widgetreload::reloadControlsSignal})
            ok = ok
                && bus.connect(QString(), QString::fromLatin1(widgetreload::objectPath),
                               QString::fromLatin1(widgetreload::interfaceName), QString::fromLatin1(member), this,
                               SLOT(onKind(QString, QDBusMessage)));
        return ok;
    }

public slots:
    void onReload() { ++received; }
    // Qt hands the message to the trailing parameter, so one slot can tell the two signals apart
    // by member name.
    void onKind(const QString& kind, const QDBusMessage& message) { kinds << message.member() + u':' + kind; }
};

struct ChildRun {
    int exitCode = -1;
    qint64 elapsedMs = 0;
    QByteArray output;
};

// Starts this same program again with childVariable set, waits for it and returns what it did. A
// child still running after 20 seconds is killed, and one that did not end normally gets exit code
// -1.
ChildRun runChild(const QProcessEnvironment& environment)
{
    QProcess child;
    QProcessEnvironment env = environment;
    env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Merged, so a warning on standard error also breaks the tests' check for empty output.
    child.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(20000)) {
        child.kill();
        child.waitForFinished();
    }
    ChildRun run;
    run.elapsedMs = timer.elapsed();
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = child.readAll();
    return run;
}

} // namespace

class WidgetReloadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void reachesListenerOnce();
    void kindSignalsCarryTheirKind();
    void reachesListenerFromExitingProcess();
    void withoutBusReturnsPromptly();

private:
    Listener m_listener;
};

void WidgetReloadTest::initTestCase()
{
    // A failure here makes QTest skip the tests, which could receive nothing without a bus.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run inside scripts/session.sh");
    QVERIFY(m_listener.subscribe());
    QVERIFY(m_listener.subscribeToKinds());
}

void WidgetReloadTest::reachesListenerOnce()
{
    m_listener.received = 0;
    reloadAllWidgetTimelines();
    QTRY_COMPARE(m_listener.received, 1);
    // QTRY_COMPARE returns as soon as the count is 1; this wait gives a duplicate time to arrive
    // and raise it to 2.
    QTest::qWait(200);
    QCOMPARE(m_listener.received, 1);
}

// One widget kind, then every control kind in the order the controls are declared;
// none of them reloads all timelines.
void WidgetReloadTest::kindSignalsCarryTheirKind()
{
    m_listener.received = 0;
    m_listener.kinds.clear();
    reloadWidgetTimelines(QString::fromLatin1(widgetreload::widgetKind));
    for (const QString& kind : widgetreload::controlKinds())
        reloadControlsOfKind(kind);
    QStringList expected{QStringLiteral("ReloadTimelines:TovrenCarWidget")};
    for (const char* name :
         {"lock", "air", "engine", "find", "windows", "windowVentilate", "sunroof", "sunroofTilt", "trunk", "seatHeat"})
        expected << QStringLiteral("ReloadControls:com.kavo5512.tovrencar.controls.") + QLatin1String(name);
    // Eleven entries, one widget kind and ten controls, compared in the order they arrive.
    QTRY_COMPARE(m_listener.kinds, expected);
    QCOMPARE(m_listener.received, 0);
}

// The background run reloads and exits right away: the signal must still leave.
void WidgetReloadTest::reachesListenerFromExitingProcess()
{
    m_listener.received = 0;
    const ChildRun run = runChild(QProcessEnvironment::systemEnvironment());
    // Checked before the signal, so a child that failed is told apart from a signal that got lost.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, QByteArray());
    QTRY_COMPARE(m_listener.received, 1);
}

// Without a bus address nothing may start a bus of its own: libdbus would launch
// one for the X display through dbus-launch, which notes it under $HOME/.dbus.
void WidgetReloadTest::withoutBusReturnsPromptly()
{
    m_listener.received = 0;
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("HOME"), home.path());
    // With no display there would be nothing to launch a bus for, and the check for .dbus below
    // would prove nothing.
    QVERIFY(env.contains(QStringLiteral("DISPLAY")));
    const ChildRun run = runChild(env);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, QByteArray());
    // Far below runChild's limit of 20 seconds, so a child that hangs on the missing bus fails
    // here.
    QVERIFY2(run.elapsedMs < 5000, qPrintable(QString::number(run.elapsedMs)));
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral(".dbus"))));
    QTest::qWait(200);
    QCOMPARE(m_listener.received, 0);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The child returns from main without ever running an event loop, so the reload cannot count
    // on one to get its signal out.
    if (qEnvironmentVariableIsSet(childVariable)) {
        reloadAllWidgetTimelines();
        return 0;
    }
    WidgetReloadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_widgetreload.moc"

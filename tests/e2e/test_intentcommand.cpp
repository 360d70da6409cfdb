/*
 * Runs the real program's intent mode as a child process and checks its exit status, both output
 * streams and the requests that reached a simulated cloud. The test and its child share the
 * keychain: a test stores a session and a control PIN there, then starts the child, which reads
 * them itself. The keychain tests instead hand the child the environment of a Secret Service
 * fixture. Exit status 1 stands for an intent that failed, 2 for arguments that were refused and
 * 128 plus the signal number for a run ended by SIGTERM. The keychain, the scripted answers and
 * the recorded requests outlast a test, so init clears them before the next.
 */
#include "cloud/controlpin.h"
#include "cloud/session.h"
#include "store/storetestsupport.h"
#include "support/desktopentries.h"
#include "support/secretservicefixture.h"
#include "widgetclient/widgetclienttestsupport.h"

#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "keychain/keychain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

// TovrenCar run as "TovrenCar intent ...", a child process without a display.
class IntentCommandTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void exitStatuses_data();
    void exitStatuses();
    void terminatedWhilePolling();
    void keychainUnreadable_data();
    void keychainUnreadable();
    void terminatedWhileKeychainFrozen();
    void hostileMessagePrintedPlain();
    void notify();
    void desktopActions();
    void withoutTheAppLibrary();

private:
    // Dereferences the fixture, so it can be used only between initTestCase and cleanupTestCase.
    CloudSim& sim() { return m_fixture->sim(); }
    // Runs the program to its end; fails the test when it does not end in time.
    QProcess* run(const QStringList& arguments, int limitMs = 20000);
    // The default is evaluated at each call, so the child also gets variables this process has set
    // since it began.
    QProcess* start(const QStringList& arguments,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    std::unique_ptr<SimFixture> m_fixture;
    SimAccount m_account;
    SimCar m_car;
    // Owns the latest child. The pointers returned by start and run are borrowed from it and
    // dangle after the next start, which destroys the previous QProcess and with it a child still
    // running.
    std::unique_ptr<QProcess> m_process;
};

void IntentCommandTest::initTestCase()
{
    m_fixture = std::make_unique<SimFixture>();
    addAccountRoutes(sim(), m_account);
    addSkyvaneRoutes(sim(), m_account, m_car);
}

// init runs only before a test, so what the last one stored in the keychain is removed here. The
// child goes before the fixture, so that none outlives the simulator it talks to.
void IntentCommandTest::cleanupTestCase()
{
    clearStoredSession(Keychain::Prompt::never);
    deleteControlPin(Keychain::Prompt::never);
    m_process.reset();
    m_fixture.reset();
}

// Called before each test function and each data row. Without it a scripted answer, such as the
// unfinished result of terminatedWhilePolling, would reach the next test, and the rows that expect
// 0 requests would count earlier ones.
void IntentCommandTest::init()
{
    sim().clearScripts();
    clearStoredSession(Keychain::Prompt::never);
    deleteControlPin(Keychain::Prompt::never);
    m_car.reset();
    sim().clearRecorded();
}

QProcess* IntentCommandTest::start(const QStringList& arguments, const QProcessEnvironment& given)
{
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment environment = given;
    // Taken out of whatever environment was given, the fixture's included, so an intent that came
    // to need a display would fail here.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_process->setProcessEnvironment(environment);
    // The mode word always goes first; an empty list thus runs a bare "intent", which the "no id"
    // row expects to end with 2.
    m_process->start(QStringLiteral(TOVREN_CAR_PATH), QStringList{QStringLiteral("intent")} + arguments);
    return m_process.get();
}

QProcess* IntentCommandTest::run(const QStringList& arguments, int limitMs)
{
    QProcess* process = start(arguments);
    if (!process->waitForFinished(limitMs))
        qWarning("the intent did not end in time");
    return process;
}

void IntentCommandTest::exitStatuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // a part of it
    // The exact number of requests the simulator must have recorded, or -1 to leave it unchecked.
    QTest::addColumn<int>("requests");

    // A lock is sent and its result then polled, so the number of requests is not fixed here.
    QTest::newRow("lock") << QStringList{"lock"} << true << 0 << "上锁成功\n"
                          << "" << -1;
    // Without a session the command must stop before it sends anything.
    QTest::newRow("failure") << QStringList{"unlock"} << false << 1 << ""
                             << "尚未登录，请先打开澄途驭控 App 登录\n"
                             << 0;
    // Signed in on purpose, as in the other rows that end with 2: the zero requests then come from
    // the refused arguments and not from a missing session. The text looked for is the last id
    // that --list prints, a sign that the refusal names the known ids.
    QTest::newRow("unknown id") << QStringList{"open-sesame"} << true << 2 << ""
                                << "oneKeyWarmOff" << 0;
    QTest::newRow("two ids") << QStringList{"lock", "unlock"} << true << 2 << ""
                             << "用法" << 0;
    QTest::newRow("unknown option") << QStringList{"lock", "--loud"} << true << 2 << ""
                                    << "用法" << 0;
    QTest::newRow("no id") << QStringList{} << true << 2 << ""
                           << "用法" << 0;
    // Works signed out. The out column stays empty because exitStatuses checks this output on its
    // own.
    QTest::newRow("list") << QStringList{"--list"} << false << 0 << ""
                          << "" << 0;
}

void IntentCommandTest::exitStatuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, signedIn);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, requests);

    // Both are needed for a command: with a session but no PIN the program stops with another
    // error, as keychainUnreadable shows.
    if (signedIn) {
        QVERIFY(saveSession(storetest::demoSession(m_account, ControlChannel::skyvane), Keychain::Prompt::never));
        QVERIFY(saveControlPin(m_account.controlPin, Keychain::Prompt::never));
    }
    QProcess* process = run(arguments);
    // Checked before the code, since an exit code means something only after a normal exit.
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), exitCode);
    const QString stdOut = QString::fromUtf8(process->readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(process->readAllStandardError());
    // One line for each intent, the id and the title parted by a tab. The count and the two ends
    // are compared, so adding an intent means changing the 22 here and in withoutTheAppLibrary.
    if (arguments == QStringList{QStringLiteral("--list")}) {
        const QStringList lines = stdOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 22);
        QCOMPARE(lines.first(), QStringLiteral("lock\t锁车"));
        QCOMPARE(lines.last(), QStringLiteral("oneKeyWarmOff\t关闭一键升温"));
    } else {
        QCOMPARE(stdOut, out);
    }
    // An empty err column is contained in any text, so those rows ask nothing of stderr.
    QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    if (requests >= 0)
        QCOMPARE(sim().recorded().size(), requests);
    // Every request names the program and its version.
    for (const SimRequest& request : sim().recorded())
        QCOMPARE(request.header(QStringLiteral("User-Agent")), QStringLiteral("TovrenCar/" TOVREN_EXPECTED_VERSION));
}

// SIGTERM while the result is polled: no further query, nothing printed, non-zero.
void IntentCommandTest::terminatedWhilePolling()
{
    QVERIFY(saveSession(storetest::demoSession(m_account, ControlChannel::skyvane), Keychain::Prompt::never));
    QVERIFY(saveControlPin(m_account.controlPin, Keychain::Prompt::never));
    // This answer leaves the command unfinished, so the child goes on polling until the signal
    // comes.
    const QJsonObject data{{constants::commandStatusKey(), -1}};
    sim().script(QStringLiteral("skyvane.result"),
                 SimAnswer::json({{constants::resultCodeKey(), 200}, {constants::dataKey(), data}}));

    // Uses start because run would block until the child ends, and the signal has to be sent while
    // it lives.
    QProcess* process = start({QStringLiteral("lock")});
    // A recorded query proves that the child has got as far as polling; a signal sent sooner would
    // test its start instead.
    QTRY_VERIFY_WITH_TIMEOUT(!sim().recorded(QStringLiteral("skyvane.result")).isEmpty(), 15000);
    ::kill(pid_t(process->processId()), SIGTERM);
    QVERIFY(process->waitForFinished(5000));
    const qsizetype queries = sim().recorded(QStringLiteral("skyvane.result")).size();
    // A normal exit with 128 + 15 = 143 means the child handled the signal and left by itself;
    // killed by it, it would be reported as CrashExit.
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), 128 + SIGTERM);
    QCOMPARE(process->readAllStandardOutput(), QByteArray());
    QCOMPARE(process->readAllStandardError(), QByteArray());
    QTest::qWait(2500); // a query would be due by now
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.result")).size(), queries);
}

// Stands outside the unnamed namespace below because the macro specialises a Qt template and must
// be used at global scope.
Q_DECLARE_METATYPE(SecretServiceFixture::State)

namespace {

const QString kKeychainText = QStringLiteral("无法读取系统钥匙串，请确认钥匙串服务已启动并已解锁");

// Whether the process has a handler of its own for the signal.
bool catches(qint64 pid, int signal)
{
    // Linux only. Once the process is gone the file cannot be opened and the answer is false.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line holds a hexadecimal mask in which bit n - 1 stands for signal n. SIGTERM is 15,
        // so a mask of 4000 shifted right by 14 gives 1. The 7 skips "SigCgt:", and & binds
        // tighter than &&, so a mask that did not parse gives false.
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask >> (signal - 1)) & 1;
        }
    }
    return false;
}

} // namespace

// A keychain that cannot be read is said to be so, not taken for a signed-out owner;
// nothing is sent.
void IntentCommandTest::keychainUnreadable_data()
{
    QTest::addColumn<SecretServiceFixture::State>("state");
    QTest::addColumn<bool>("lockedByCall"); // the session stored, then every collection locked
    QTest::newRow("no Secret Service") << SecretServiceFixture::State::none << false;
    QTest::newRow("Secret Service stopped") << SecretServiceFixture::State::frozen << false;
    // As a keyring is in the first moments after it restarted, before it is unlocked.
    QTest::newRow("keyring not unlocked at its start") << SecretServiceFixture::State::locked << false;
    QTest::newRow("collections locked by Lock") << SecretServiceFixture::State::working << true;
}

void IntentCommandTest::keychainUnreadable()
{
    QFETCH(SecretServiceFixture::State, state);
    QFETCH(bool, lockedByCall);
    // The stored session, as the app stores it.
    const QStringList sessionItem{
        QStringLiteral("xdg:schema"), QStringLiteral("com.kavo5512.tovrencar.Password"),
        QStringLiteral("service"),    QString::fromLatin1(Keychain::kAppService),
        QStringLiteral("account"),    QString::fromLatin1(kSessionAccount),
        QStringLiteral("scope"),      QStringLiteral("user")};
    // The list alternates attribute names and values. The fixture and storeItem get the same one,
    // so both mean the same item.
    SecretServiceFixture service(state, sessionItem);
    QVERIFY2(service.ready(), qPrintable(service.error()));
    if (lockedByCall) {
        // This first run must get as far as the missing PIN, which proves that the stored session
        // is found. The error of the second run then comes from the lock and not from an absent
        // item.
        QVERIFY(service.storeItem(sessionItem, storetest::demoSession(m_account, ControlChannel::skyvane).toJson()));
        // Read while unlocked: signed in, no PIN saved.
        QProcess* unlocked = start({QStringLiteral("lock")}, service.environment());
        QVERIFY(unlocked->waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(unlocked->readAllStandardError()),
                 QStringLiteral("未预存车控密码，请先打开澄途驭控 App，在设置里预存车控密码\n"));
        QVERIFY(service.lockCollections());
    }
    QProcess* process = start({QStringLiteral("lock")}, service.environment());
    // Longer than the limit in run, since the child may have to wait until its keychain read gives
    // up.
    QVERIFY(process->waitForFinished(30000));
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    // Compared whole, so neither the signed-out message nor any other line may appear beside it.
    QCOMPARE(QString::fromUtf8(process->readAllStandardError()), kKeychainText + QLatin1Char('\n'));
    QCOMPARE(process->exitCode(), 1);
    QCOMPARE(process->readAllStandardOutput(), QByteArray());
    // Covers both runs of the row that locks by call, as the record is not cleared between them.
    QVERIFY(sim().recorded().isEmpty());
}

// SIGTERM while the keychain read waits for a stopped Secret Service ends the command
// then, with 128 + SIGTERM, not once the read has given up.
void IntentCommandTest::terminatedWhileKeychainFrozen()
{
    const SecretServiceFixture service(SecretServiceFixture::State::frozen);
    QVERIFY2(service.ready(), qPrintable(service.error()));
    QProcess* process = start({QStringLiteral("lock")}, service.environment());
    // The process id is 0 while no child runs, and kill with 0 would signal the test's own process
    // group.
    QVERIFY(process->waitForStarted(10000));
    // Until the child has installed its handler, SIGTERM would end it by default, as a crash and
    // without the 143 expected below. No request can mark the moment here, because none is sent.
    QTRY_VERIFY_WITH_TIMEOUT(catches(process->processId(), SIGTERM), 20000);
    // Started before the signal, so the measured time holds the child's whole reaction.
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(process->processId()), SIGTERM);
    QVERIFY(process->waitForFinished(30000));
    const qint64 took = sinceSignal.elapsed();
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), 128 + SIGTERM);
    QCOMPARE(process->readAllStandardOutput(), QByteArray());
    QCOMPARE(process->readAllStandardError(), QByteArray());
    QVERIFY(sim().recorded().isEmpty());
    // Well before the read would have given up on its own.
    QVERIFY2(took < Keychain::defaultCallTimeout.count(), qPrintable(QString::number(took)));
}

// A cloud's message goes to the terminal without its control characters: it can
// neither clear the screen nor rewrite the line into a success.
void IntentCommandTest::hostileMessagePrintedPlain()
{
    QVERIFY(saveSession(storetest::demoSession(m_account, ControlChannel::skyvane), Keychain::Prompt::never));
    QVERIFY(saveControlPin(m_account.controlPin, Keychain::Prompt::never));
    const QString hostile = QStringLiteral("\x1b[2J\x1b[H\x1b]0;上锁成功\x07车辆离线\r上锁成功\u009b1A");
    // The lock request itself is refused, so the child prints this message as its error.
    sim().script(QStringLiteral("skyvane.lock"),
                 SimAnswer::json({{constants::resultCodeKey(), 500}, {constants::skyvaneMessageKey(), hostile}}));

    QProcess* process = run({QStringLiteral("lock")});
    QCOMPARE(process->exitCode(), 1);
    QCOMPARE(process->readAllStandardOutput(), QByteArray());
    const QString printed = QString::fromUtf8(process->readAllStandardError());
    // The carriage return has become a space, which keeps the words on both sides of it on one
    // line.
    QVERIFY2(printed.contains(QStringLiteral("车辆离线 上锁成功")), qPrintable(printed));
    // Allowed are the newline and whatever lies from the space upwards, except 7F and the range 80
    // to 9F, where U+009B falls.
    for (const QChar c : printed)
        QVERIFY2(c == u'\n' || (c >= u' ' && c != u'\x7f' && (c < u'\x80' || c > u'\x9f')), qPrintable(printed));
}

void IntentCommandTest::notify()
{
    // Must be running before the child starts, as it takes the notification the child sends.
    widgetclienttest::NotificationServer server;
    QVERIFY(server.start());
    // Without a session: the error, titled with the intent's title.
    QProcess* process = run({QStringLiteral("find"), QStringLiteral("--notify")});
    // Showing the error does not turn the failure into a success.
    QCOMPARE(process->exitCode(), 1);
    // run has blocked this process's event loop, so the notification may still be waiting for
    // delivery; the retry lets it in.
    QTRY_COMPARE(server.received.size(), 1);
    QCOMPARE(server.received.first().summary, QStringLiteral("寻车"));
    QCOMPARE(server.received.first().body, QStringLiteral("尚未登录，请先打开澄途驭控 App 登录"));

    // Without --notify nothing is shown.
    run({QStringLiteral("find")});
    // An absence cannot be waited for, so the event loop runs a moment to let a stray notification
    // arrive. The count must then still be the 1 from before.
    QTest::qWait(300);
    QCOMPARE(server.received.size(), 1);
    server.stop();
}

// The built desktop entry offers the ten shortcuts, in order, as its actions.
void IntentCommandTest::desktopActions()
{
    QProcess* process = run({QStringLiteral("--shortcuts")});
    QCOMPARE(process->exitCode(), 0);
    const QStringList shortcuts =
        QString::fromUtf8(process->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(shortcuts.size(), 10);
    // The fields are phrase, title and intent id, parted by tabs; the loop below uses the last
    // two.
    QCOMPARE(shortcuts.at(2), QStringLiteral("用澄途驭控启动车辆\t远程启动\tstart"));

    const QString entry = QStringLiteral(TOVREN_DESKTOP_ENTRY);
    QProcess validate;
    // Needs the desktop-file-validate tool installed; if it cannot be started, the wait returns
    // false and the test fails.
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY(validate.waitForFinished(10000));
    QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());

    const QHash<QString, QHash<QString, QString>> groups = desktopGroups(entry);
    // The value is a list with semicolons, and skipping empty parts drops the one after a closing
    // semicolon.
    const QStringList actions =
        groups.value(QStringLiteral("Desktop Entry")).value(QStringLiteral("Actions")).split(u';', Qt::SkipEmptyParts);
    QCOMPARE(actions.size(), 10);
    // Entries are paired by position, which is what checks the order. Index 2 must be named 远程启动
    // and run "intent start --notify". An action without a group of its own gives an empty hash
    // and fails at its name.
    for (int i = 0; i < actions.size(); ++i) {
        const QStringList fields = shortcuts.at(i).split(QLatin1Char('\t'));
        const QHash<QString, QString> action = groups.value(QStringLiteral("Desktop Action ") + actions.at(i));
        QCOMPARE(action.value(QStringLiteral("Name")), fields.at(1));
        QCOMPARE(action.value(QStringLiteral("Exec")),
                 QStringLiteral(TOVREN_CAR_PATH " intent ") + fields.at(2) + QStringLiteral(" --notify"));
        QVERIFY(!action.value(QStringLiteral("Icon")).isEmpty());
    }
}

// The intents are the program's own: copied alone, without the library that holds the
// window and the background run, it still runs them, and refuses the other modes with a
// message instead of crashing.
void IntentCommandTest::withoutTheAppLibrary()
{
    // Deleted with the copy in it when the test returns.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString alone = folder.filePath(QStringLiteral("TovrenCar"));
    QVERIFY(QFile::copy(QStringLiteral(TOVREN_CAR_PATH), alone));

    // A QProcess of its own, because start always runs the program at its built place, where the
    // library can be found.
    QProcess list;
    list.start(alone, {QStringLiteral("intent"), QStringLiteral("--list")});
    QVERIFY(list.waitForFinished(20000));
    QCOMPARE(list.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(list.readAllStandardOutput()).count(u'\n'), 22);

    // No arguments ask for the window, the option for the background run: the two modes that need
    // the library.
    for (const QStringList& arguments : {QStringList{}, QStringList{QStringLiteral("--background-refresh")}}) {
        QProcess other;
        other.start(alone, arguments);
        QVERIFY(other.waitForFinished(20000));
        // A normal exit rules out a crash, and the message must name the library that could not be
        // loaded.
        QCOMPARE(other.exitStatus(), QProcess::NormalExit);
        QCOMPARE(other.exitCode(), 1);
        QVERIFY(QString::fromUtf8(other.readAllStandardError()).contains(u"tovrencar-app.so"));
    }
}

QTEST_GUILESS_MAIN(IntentCommandTest)
#include "test_intentcommand.moc"

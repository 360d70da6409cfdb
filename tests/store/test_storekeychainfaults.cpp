#include "store/appstore.h"

#include "async/waitfortask.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "keychain/keychain.h"
#include "store/storetestsupport.h"
#include "support/secretservicefixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <utility>

using State = SecretServiceFixture::State;

Q_DECLARE_METATYPE(State)

namespace {

// A child run's world: local settings, the fake cloud, a ticking timer (20 ms) that
// shows whether the event loop stays free, and a list of what went wrong.
struct ChildRun {
    QTemporaryDir root;
    SimFixture fixture;
    SimAccount account;
    SimCar car;
    SimCheckin checkin;
    int failures = 0;
    int ticks = 0;
    QTimer ticker;

    ChildRun()
    {
        // Each call to a stopped service waits this long.
        Keychain::setCallTimeout(std::chrono::milliseconds(400));
        storetest::useLocalSettings(root, QStringLiteral("test-faults"));
        addAccountRoutes(fixture.sim(), account);
        addSkyvaneRoutes(fixture.sim(), account, car);
        addCheckinRoutes(fixture.sim(), account, checkin);
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++ticks; });
        ticker.start(20);
    }

    // How often the timer ticks over `ms` of a free event loop just now (about 20 times
    // over 400 ms): the yardstick of the ticks counted while the keychain is waited for,
    // which a busy machine lowers alike. The count starts again afterwards.
    int freeTicks(int ms)
    {
        ticks = 0;
        QTest::qWait(ms);
        return std::exchange(ticks, 0);
    }

    void expect(bool ok, const char* what)
    {
        if (!ok) {
            std::fprintf(stderr, "%s\n", what);
            ++failures;
        }
    }
};

// Child mode: `--store <frozen|failing>`, on a bus whose Secret Service fails. The store
// is made at once and reads no session; a login signs the owner in for this run and
// says so once; the main thread stays free while the keychain is waited for.
int runStore(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool frozen = qstrcmp(argv[2], "frozen") == 0;
    ChildRun run;
    const auto expect = [&run](bool ok, const char* what) { run.expect(ok, what); };
    int& ticks = run.ticks;
    SimAccount& account = run.account;
    const int free = run.freeTicks(400);

    AppStore store;
    expect(!store.sessionRestored(), "restored during the creation");
    expect(QTest::qWaitFor([&] { return store.sessionRestored(); }, 5000), "the stored session was never read");
    expect(!store.hasSession(), "a session was restored");
    // One bounded read of 400 ms: a free event loop ticks about 20 times meanwhile.
    expect(!frozen || ticks >= free / 2, "the event loop stood still while the session was read");

    int notices = 0;
    QObject::connect(&store, &AppStore::noticeChanged, [&notices] { ++notices; });
    expect(waitForTask(store.requestSmsCode(account.phone)) == QStringLiteral("验证码已发送"), "no SMS code");
    ticks = 0;
    waitForTask(store.login(account.phone, account.smsCode));
    expect(store.hasSession(), "not signed in");
    expect(!store.loginError(), "the login failed");
    expect(store.status().hasData(), "no first status");
    expect(store.notice() == QString::fromUtf8(kSessionNotStoredNotice), "no notice");
    expect(notices == 1, "not told exactly once");
    // Storing the session takes three bounded calls.
    expect(!frozen || ticks >= 3 * free / 2, "the event loop stood still while the session was stored");

    // The daily check-in the login started ends before the account goes.
    expect(QTest::qWaitFor([&] { return !store.checkin()->running(); }, 5000), "the check-in never ended");
    store.logout();
    expect(!store.hasSession(), "still signed in");
    expect(store.notice().isEmpty() && notices == 2, "the notice outlived the account");

    // Each such login says so once; the shell dismisses it.
    expect(waitForTask(store.requestSmsCode(account.phone)) == QStringLiteral("验证码已发送"), "no second SMS code");
    waitForTask(store.login(account.phone, account.smsCode));
    expect(store.notice() == QString::fromUtf8(kSessionNotStoredNotice) && notices == 3, "no notice the second time");
    store.clearNotice();
    expect(store.notice().isEmpty() && notices == 4, "the notice stayed");
    expect(QTest::qWaitFor([&] { return !store.checkin()->running(); }, 5000), "the check-in never ended");
    return run.failures;
}

// Child mode: `--gate`, on a bus whose Secret Service is stopped. A command without a
// control token waits for the saved PIN while the window keeps drawing; a second tap
// meanwhile starts nothing; then the PIN sheet asks for the first command.
int runGate(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ChildRun run;
    AppStore store;
    run.expect(waitForTask(store.requestSmsCode(run.account.phone)) == QStringLiteral("验证码已发送"), "no SMS code");
    waitForTask(store.login(run.account.phone, run.account.smsCode));
    run.expect(store.hasSession(), "not signed in");
    run.expect(QTest::qWaitFor([&] { return !store.checkin()->running(); }, 5000), "the check-in never ended");

    StoreCommands& commands = *store.commands();
    const int free = run.freeTicks(400);
    commands.startAction(CarActionId::lock);
    commands.startAction(CarActionId::unlock); // the second tap, while the first waits
    run.expect(!commands.pinSheetPresented(), "the saved PIN was read on the main thread");
    run.expect(QTest::qWaitFor([&] { return commands.pinSheetPresented(); }, 20000), "the PIN sheet never came");
    // One bounded read of 400 ms: a free event loop ticks about 20 times meanwhile.
    run.expect(run.ticks >= free / 2, "the event loop stood still while the saved PIN was read");
    run.expect(commands.pendingRun() == StoreCommands::ActionRun{CarActionId::lock}, "not the first action waits");
    return run.failures;
}

} // namespace

class StoreKeychainFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void signedInForThisRun_data()
    {
        QTest::addColumn<State>("state");
        QTest::newRow("no Secret Service on the bus") << State::none;
        QTest::newRow("locked keyring without a prompter") << State::locked;
        QTest::newRow("Secret Service stopped") << State::frozen;
    }

    void signedInForThisRun()
    {
        QFETCH(State, state);
        const SecretServiceFixture service(state);
        QVERIFY2(service.ready(), qPrintable(service.error()));
        const QString mode = state == State::frozen ? QStringLiteral("frozen") : QStringLiteral("failing");
        QCOMPARE(runThisProgram({QStringLiteral("--store"), mode}, service.environment()), 0);
    }

    void commandWaitsForTheSavedPinOffTheMainThread()
    {
        const SecretServiceFixture service(State::frozen);
        QVERIFY2(service.ready(), qPrintable(service.error()));
        QCOMPARE(runThisProgram({QStringLiteral("--gate")}, service.environment()), 0);
    }
};

int main(int argc, char** argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--store") == 0)
        return runStore(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--gate") == 0)
        return runGate(argc, argv);
    QCoreApplication app(argc, argv);
    StoreKeychainFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_storekeychainfaults.moc"

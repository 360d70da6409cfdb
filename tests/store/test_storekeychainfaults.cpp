#include "store/appstore.h"
#include "store/widgetsnapshot.h"

#include "async/waitfortask.h"
#include "cloud/controlpin.h"
#include "cloudcore/sharedstore.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "keychain/keychain.h"
#include "store/storetestsupport.h"
#include "support/secretservicefixture.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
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

    // `stopped`: each call to the stopped service waits this long; a service that answers
    // has the whole default bound, as a busy machine needs. A prompt that nobody can
    // answer (there is no prompter) is given 400 ms.
    explicit ChildRun(bool stopped)
    {
        Keychain::setCallTimeout(stopped ? std::chrono::milliseconds(400) : Keychain::defaultCallTimeout);
        Keychain::setPromptTimeout(std::chrono::milliseconds(400));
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

// Child mode: `--store <frozen|failing|refusing>`, on a bus whose Secret Service fails:
// stopped, gone, or a locked keyring that holds no session and refuses to store one. The
// store is made at once and reads no session; a login signs the owner in for this run and
// says so once (that what the keychain holds is kept, when it could not be read; that
// the next start needs a login, when it refused the session); the main thread stays
// free while the keychain is waited for.
int runStore(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool frozen = qstrcmp(argv[2], "frozen") == 0;
    const QString told =
        QString::fromUtf8(qstrcmp(argv[2], "refusing") == 0 ? kSessionNotStoredNotice : kSessionKeptNotice);
    ChildRun run(frozen);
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
    expect(store.notice() == told, "no notice");
    expect(notices == 1, "not told exactly once");
    // Before storing the session the login reads the stored one: one bounded call, which
    // fails, and then nothing is written over it.
    expect(!frozen || ticks >= free / 2, "the event loop stood still while the session was stored");

    // The daily check-in the login started ends before the account goes.
    expect(QTest::qWaitFor([&] { return !store.checkin()->running(); }, 5000), "the check-in never ended");
    store.logout();
    expect(!store.hasSession(), "still signed in");
    expect(store.notice().isEmpty() && notices == 2, "the notice outlived the account");

    // Each such login says so once; the shell dismisses it.
    expect(waitForTask(store.requestSmsCode(account.phone)) == QStringLiteral("验证码已发送"), "no second SMS code");
    waitForTask(store.login(account.phone, account.smsCode));
    expect(store.notice() == told && notices == 3, "no notice the second time");
    store.clearNotice();
    expect(store.notice().isEmpty() && notices == 4, "the notice stayed");
    expect(QTest::qWaitFor([&] { return !store.checkin()->running(); }, 5000), "the check-in never ended");
    return run.failures;
}

// Child mode: `--gate`, on a bus whose Secret Service is stopped. A command without a
// control token waits for the saved PIN while the window keeps drawing; a second tap
// meanwhile starts nothing; then, the saved PIN not handed over, the PIN sheet asks for
// it, for the command that waited.
int runGate(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ChildRun run(true);
    AppStore store;
    run.expect(waitForTask(store.requestSmsCode(run.account.phone)) == QStringLiteral("验证码已发送"), "no SMS code");
    waitForTask(store.login(run.account.phone, run.account.smsCode));
    run.expect(store.hasSession(), "not signed in");
    run.expect(QTest::qWaitFor([&] { return !store.checkin()->running(); }, 5000), "the check-in never ended");

    StoreCommands& commands = *store.commands();
    const int free = run.freeTicks(400);
    commands.startAction(CarActionId::lock);
    commands.startAction(CarActionId::unlock); // the second tap, while the first waits
    run.expect(commands.doorPhase().kind == StoreCommands::DoorPhaseKind::Idle,
               "the saved PIN was read on the main thread");
    run.expect(QTest::qWaitFor([&] { return commands.pinSheetPresented(); }, 20000), "the PIN sheet did not ask");
    // One bounded read of 400 ms: a free event loop ticks about 20 times meanwhile.
    run.expect(run.ticks >= free / 2, "the event loop stood still while the saved PIN was read");
    run.expect(commands.pendingRun() && commands.pendingRun()->action == CarActionId::lock,
               "the sheet is not for the first tap's command");
    run.expect(commands.doorPhase().kind == StoreCommands::DoorPhaseKind::Idle, "a failure was shown");
    return run.failures;
}

// The scope of the items an earlier run left in the fixture's keyring, which every
// child program of the locked-keyring case uses.
const QString kKeptScope = QStringLiteral("test-faults-kept");

// What the keyring holds from an earlier run: its session, the control PIN, the shared
// record with both and the widget's snapshot. A login of the fake cloud's account
// writes other values over each.
struct KeptItem {
    const char* service;
    QString account;
    QByteArray value;
};

QList<KeptItem> keptItems()
{
    SimAccount earlier;
    earlier.vehicles.append({QStringLiteral("LKEPT000000000001"), QStringLiteral("钥匙串里的车")});
    Session kept = storetest::demoSession(earlier, ControlChannel::skyvane);
    kept.sdkToken = QStringLiteral("kept-sdk-token");
    // (Member names of its own: the protected ones come with the fake cloud's profile.)
    const QJsonObject record{{QStringLiteral("sdkToken"), kept.sdkToken},
                             {QStringLiteral("vin"), kept.vin},
                             {QStringLiteral("pin"), QStringLiteral("2468")}};
    return {
        {Keychain::kAppService, QString::fromLatin1(kSessionAccount), kept.toJson()},
        {Keychain::kPinService, QString::fromLatin1(kControlPinAccount), QByteArrayLiteral("2468")},
        {Keychain::kSharedService, QString::fromLatin1(kSharedCredentialsKey),
         QJsonDocument(record).toJson(QJsonDocument::Compact)},
        {Keychain::kSharedService, QString::fromLatin1(kSnapshotKeychainKey), QByteArrayLiteral("{\"kept\":true}")},
    };
}

// Child mode: `--kept <store|check|kept|removed>`, on a working Secret Service: stores
// the kept items, or finds every one of them as it was stored, or the account's items
// (session, PIN, shared record) as they were stored, or removed by a logout; in the last
// two the widget's snapshot is there, rewritten or not (it is written without reading).
int runKept(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray mode(argv[2]);
    Keychain::setScope(kKeptScope);
    int failures = 0;
    for (const KeptItem& item : keptItems()) {
        const QString service = QString::fromLatin1(item.service);
        if (mode == "store") {
            failures +=
                Keychain::save(service, item.account, item.value, Keychain::Prompt::never) == Keychain::Outcome::found
                ? 0
                : 1;
            continue;
        }
        const Keychain::Read<QByteArray> read = Keychain::read(service, item.account, Keychain::Prompt::never);
        const bool snapshot = item.account == QLatin1String(kSnapshotKeychainKey);
        const bool expected = mode == "check" ? read.value == item.value
            : snapshot                        ? read.isFound()
            : mode == "kept"                  ? read.value == item.value
                                              : read.isNone();
        if (!expected) {
            std::fprintf(stderr, "%s %s: %s\n", item.service, qPrintable(item.account),
                         read.isFailed()  ? "could not be read"
                             : read.value ? read.value->constData()
                                          : "gone");
            ++failures;
        }
    }
    return failures;
}

// Child mode: `--locked-start <none|login|logout>`, on a Secret Service whose collections
// were locked by its Lock call, holding the kept items. The store says at creation that
// the keychain could not be read; then nothing more, or a login by SMS code (signed in
// for this run, told that the stored session was kept, and the widget snapshot of its
// first status written as the shell writes it), or that login and a logout.
int runLockedStart(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray then(argv[2]);
    ChildRun run(false);
    Keychain::setScope(kKeptScope);
    const auto expect = [&run](bool ok, const char* what) { run.expect(ok, what); };
    const QString unreadable = QStringLiteral("无法读取系统钥匙串，请确认钥匙串服务已启动并已解锁");

    AppStore store;
    expect(QTest::qWaitFor([&] { return store.sessionRestored(); }, 20000), "the stored session was never read");
    expect(!store.hasSession(), "a session was restored");
    expect(store.property("keychainError").toString() == unreadable, "the unreadable keychain was not told");
    if (then == "none")
        return run.failures;

    expect(waitForTask(store.requestSmsCode(run.account.phone)) == QStringLiteral("验证码已发送"), "no SMS code");
    waitForTask(store.login(run.account.phone, run.account.smsCode));
    expect(store.hasSession(), "not signed in");
    expect(store.status().hasData(), "no first status");
    expect(store.notice() == QString::fromUtf8(kSessionKeptNotice), "not told the stored session was kept");
    expect(store.property("keychainError").toString() == unreadable, "the keychain was taken as read");
    waitForTask(writeWidgetSnapshotAsync(store));
    expect(QTest::qWaitFor([&] { return !store.checkin()->running(); }, 5000), "the check-in never ended");
    if (then == "logout") {
        store.logout();
        storetest::settleKeychain();
        expect(!store.hasSession(), "still signed in");
        expect(store.property("keychainError").toString() == unreadable, "the login page no longer tells it");
    }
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
        const QString mode = state == State::frozen ? QStringLiteral("frozen")
            : state == State::locked                ? QStringLiteral("refusing")
                                                    : QStringLiteral("failing");
        QCOMPARE(runThisProgram({QStringLiteral("--store"), mode}, service.environment()), 0);
    }

    void lockedKeyringIsToldAndKept_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("then");
        // A locked collection refuses writes by itself; one whose service refuses to hand
        // out secrets while it takes writes leaves the keeping to the programs.
        const std::pair<const char*, State> services[]{{"locked by Lock", State::working},
                                                       {"reads refused, writes taken", State::standIn}};
        for (const auto& [service, state] : services) {
            QTest::addRow("%s: start only", service) << state << QStringLiteral("none");
            QTest::addRow("%s: a login by SMS code", service) << state << QStringLiteral("login");
            QTest::addRow("%s: a login, then logout", service) << state << QStringLiteral("logout");
        }
    }

    // A keyring holding an earlier run's session that cannot be read: the store tells at
    // creation that the keychain could not be read, and a login writes nothing over what
    // the keychain holds. Once it can be read again every item is found as it was; a
    // logout removes the account's items wherever the keychain lets it (not from a locked
    // keyring, which nobody unlocked: there is no prompter).
    void lockedKeyringIsToldAndKept()
    {
        QFETCH(State, state);
        QFETCH(QString, then);
        SecretServiceFixture service(state);
        QVERIFY2(service.ready(), qPrintable(service.error()));
        QCOMPARE(runThisProgram({QStringLiteral("--kept"), QStringLiteral("store")}, service.environment()), 0);
        const bool standIn = state == State::standIn;
        if (standIn) {
            for (const char* member : {"GetSecrets", "GetSecret"})
                QVERIFY(service.setFault(QLatin1String(member), QStringLiteral("error")));
        } else {
            QVERIFY(service.lockCollections());
        }
        QCOMPARE(runThisProgram({QStringLiteral("--locked-start"), then}, service.environment()), 0);
        if (standIn) {
            for (const char* member : {"GetSecrets", "GetSecret"})
                QVERIFY(service.setFault(QLatin1String(member), QString()));
        } else {
            // Started again, the keyring is unlocked with its password.
            service.stop();
            QVERIFY(service.start());
        }
        // The stand-in's writes and removals go through while its reads are refused.
        const QString found = !standIn || then == u"none" ? QStringLiteral("check")
            : then == u"login"                            ? QStringLiteral("kept")
                                                          : QStringLiteral("removed");
        QCOMPARE(runThisProgram({QStringLiteral("--kept"), found}, service.environment()), 0);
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
    if (argc > 2 && qstrcmp(argv[1], "--kept") == 0)
        return runKept(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], "--locked-start") == 0)
        return runLockedStart(argc, argv);
    QCoreApplication app(argc, argv);
    StoreKeychainFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_storekeychainfaults.moc"

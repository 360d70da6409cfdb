/*
 * Drives the store through restoring a session, refreshing, logging in and out, and sending car
 * commands, against a simulated cloud and a virtual clock. Commands go through the real gate
 * (confirmation card, PIN, token), but TestCommands replaces the last step, so a test reads from
 * its list what would have been carried out. The cloud, the cars and the clock are shared by the
 * tests of the run, and stores read the session, PIN and settings from the keychain and defaults.
 * Hence init() resets these before a test, and the helpers fill them before a store is made, since
 * the store reads them at its start.
 */
#include "store/appstore.h"

#include "cloud/controlpin.h"
#include "cloud/session.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloudcore/apierror.h"
#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/ascroutes.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "net/http.h"
#include "preferences/settings.h"
#include "support/storedsettings.h"

#include "store/storetestsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

using Run = AppStore::ActionRun;
using Id = CarActionId;
using Phase = AppStore::DoorPhase;
using Kind = AppStore::DoorPhaseKind;

// Compared for equality with the phase the store publishes, so it has to match the store's own
// text character for character, the ellipsis included.
const QString kVerifying = QStringLiteral("正在验证车控密码…");

// The commands part with its run replaced: it records what reached it (and, when
// `run` is set, carries on as told).
class TestCommands : public StoreCommands {
public:
    using RunFn = std::function<QCoro::Task<>(TestCommands&, Run)>;

    // The store passes itself in when it builds its commands part, which is what StoreWith relies
    // on to put this class in place of the real one.
    explicit TestCommands(AppStore& store) : StoreCommands(store) { }

    // Runs in the order they got past the gate. A command refused as busy, or still waiting for
    // its PIN or confirmation, is not in here.
    QList<Run> ran;
    // When empty, a run ends at once and publishes no phase. Tests set it to slowRun or lateRun
    // when they need a command that is still under way.
    RunFn run;
    // Written at every run, so it holds what the latest one saw.
    bool confirmShownWhenRun = false;

    using StoreCommands::jtwToken;
    using StoreCommands::publishRunning;
    using StoreCommands::workToken;

protected:
    // A QCoro task starts running when it is called, so the lines before the first suspension
    // happen inside the caller's startAction() or confirmPending(). That is why tests can read
    // `ran` straight afterwards without spinning the event loop.
    QCoro::Task<> runAction(Run action) override
    {
        // Copied into the list first, because the action is moved from when it is handed on below.
        ran << action;
        confirmShownWhenRun = hasPendingConfirm();
        if (run)
            co_await run(*this, std::move(action));
    }
};

using TestStore = storetest::StoreWith<TestCommands>;

// A run as the real ones go: running text, a 2 s wait on the account's work, success.
QCoro::Task<> slowRun(TestCommands& commands, Run)
{
    // Taken before the wait, so the run is tied to the account that started it. A logout cancels
    // this token even if another account signs in later.
    const CancellationToken work = commands.workToken();
    commands.publishRunning(QStringLiteral("上锁指令已下发，等待车辆执行…"));
    // The sleep gives false when the token was cancelled. Returning here is what keeps the success
    // phase from showing after a logout.
    if (!co_await Clock::current().sleep(std::chrono::seconds(2), work))
        co_return;
    // The second argument is how long the phase stays, in seconds, before it goes back to idle:
    // 2.5 becomes a sleep of 2500 ms.
    commands.setDoorPhase(Phase::success(QStringLiteral("上锁成功")), 2.5);
}

// A run that waits before it publishes anything.
QCoro::Task<> lateRun(TestCommands& commands, Run)
{
    // For these 100 ms the command has been accepted while the door phase still says nothing about
    // it, the gap busyUntilRunPublishes() checks.
    const CancellationToken work = commands.workToken();
    if (!co_await Clock::current().sleep(std::chrono::milliseconds(100), work))
        co_return;
    commands.publishRunning(QStringLiteral("上锁指令已下发，等待车辆执行…"));
}

using storetest::PhaseLog;

// Builds an expected climate order. A seat key or value left out stays nullopt, which differs from
// an empty string when orders are compared.
AppStore::AirOrder order(bool on, const QString& temperature, std::optional<QString> seatKey = std::nullopt,
                         std::optional<QString> seatValue = std::nullopt, QList<QPair<QString, QString>> extra = {})
{
    return AppStore::AirOrder{.on = on,
                              .temperature = temperature,
                              .seatKey = std::move(seatKey),
                              .seatValue = std::move(seatValue),
                              .ascExtra = std::move(extra)};
}

} // namespace

// The data tables hold these types in QVariant columns, which QFETCH reads back by type. The macro
// specialises a Qt template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Run)
Q_DECLARE_METATYPE(ControlChannel)
Q_DECLARE_METATYPE(SimAnswer)
Q_DECLARE_METATYPE(std::function<void(StoreCommands&)>)

class AppStoreTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once before the tests and cleanupTestCase() once after them,
    // while init() runs before every row of a data table. A slot with the suffix _data fills the
    // table for the test of the same name.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void creationWithoutSession();
    void creationWithSession();
    void restoreAfterLogout();
    void checkinRestore_data();
    void checkinRestore();

    void refreshGuard_data();
    void refreshGuard();
    void refreshErrors_data();
    void refreshErrors();
    void refreshChannel_data();
    void refreshChannel();

    void gate_data();
    void gate();
    void requests_data();
    void requests();
    void confirmation();
    void busyUntilRunPublishes();

    void tokenLifetime_data();
    void tokenLifetime();
    void replay_data();
    void replay();
    void sheetKeepsItsCommand();
    void confirmRunsTheShownRequest();
    void sheetDismissalAfterVerification();
    void savedPinFailures_data();
    void savedPinFailures();
    void typedPin_data();
    void typedPin();

    void phaseResets();
    void commandErrors();

    void logoutForgetsAccount();
    void logoutCancelsRefresh();
    void logoutCancelsVerification();
    void logoutCancelsRun();

    void login_data();
    void login();

    void unsavedSettingIsNoticed();

private:
    CloudSim& sim() { return m_cloud.sim(); }
    Session session(ControlChannel channel = ControlChannel::skyvane) const;
    // A store created with a stored session, after its first refresh.
    std::unique_ptr<TestStore> signedInStore(ControlChannel channel = ControlChannel::skyvane);
    // Replaces the simulated car's whole status. A key left out of the argument is then missing
    // from the next answer; it does not keep its former value.
    void setCarStatus(const QJsonObject& status);
    // Blocks until the verification is over, so the token is in place, and a command that waited
    // for it has started, when this returns.
    void verifyTypedPin(TestStore& store) { waitForTask(store.cmd().verifyPin(m_cloud.account.controlPin, false)); }

    storetest::DemoCloud m_cloud;
    // The routes added in initTestCase() read this object while they answer, so a change made by a
    // test shows in the next asc status.
    SimAscCar m_ascCar;
    // init() does not set the clock back, and virtual sleeps and tokenLifetime() move it. Tests
    // therefore work from its current time or from differences, not from this starting value.
    VirtualClock m_clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::LocalTime)};
};

void AppStoreTest::initTestCase()
{
    QVERIFY(m_cloud.root.isValid());
    m_cloud.start(QStringLiteral("test-store"));
    // Added on top of the routes the demo cloud starts with, so one simulator answers for both
    // control channels.
    addAscRoutes(sim(), m_cloud.account, m_ascCar);
    // From here on, code that sleeps through Clock::current() waits in virtual time, so a hold of
    // several seconds does not slow the tests. QTest::qWait() and the simulator's answer delays
    // still take real time.
    Clock::setCurrent(&m_clock);
}

void AppStoreTest::cleanupTestCase()
{
    clearStoredSession(Keychain::Prompt::never);
    deleteControlPin(Keychain::Prompt::never);
    // The process-wide clock points at a member of this object, so it is unset before that member
    // is destroyed.
    Clock::setCurrent(nullptr);
    // Ends the simulator while the account and both cars, which its routes use, still exist.
    m_cloud.fixture.reset();
}

void AppStoreTest::init()
{
    // A test that stopped early may leave a scripted answer unused, and the next test's first
    // request would get it.
    sim().clearScripts();
    storetest::settleKeychain(); // a logout's removals end first
    clearStoredSession(Keychain::Prompt::never);
    deleteControlPin(Keychain::Prompt::never);
    // An invalid variant stands for no stored choice, so confirmation is off again after a test
    // that switched it on.
    storedsettings::store("controlConfirm", QVariant());
    // A new store restores its check-in counters from these keys as it is built, so values left by
    // an earlier test would show up in the next store.
    for (const char* key : {"checkin.successDay", "checkin.lastAttempt", "checkin.points", "checkin.streak"})
        Defaults::standard().remove(QString::fromLatin1(key));
    {
        // tokenLifetime() shortens this, and other tests need a token that outlasts them: 600000
        // ms is ten minutes. The block releases the mutex before the cars are reset.
        QMutexLocker lock(&m_cloud.account.mutex);
        m_cloud.account.controlTokenLifetimeMs = 600000;
    }
    m_cloud.car.reset();
    m_ascCar.reset();
    // Comes last, so that the record a test starts with holds nothing from the test before it.
    sim().clearRecorded();
}

Session AppStoreTest::session(ControlChannel channel) const
{
    return storetest::demoSession(m_cloud.account, channel);
}

std::unique_ptr<TestStore> AppStoreTest::signedInStore(ControlChannel channel)
{
    // The session is put in the keychain and the first refresh awaited, so any status a test wants
    // the store to start with has to be set before this call.
    auto store = storetest::startedStore<TestStore>(session(channel));
    // Drops the first refresh from the record, so tests count their own requests from zero.
    sim().clearRecorded();
    return store;
}

void AppStoreTest::setCarStatus(const QJsonObject& status)
{
    // The simulator reads the status under the same mutex while answering, so it sees either the
    // former object or the new one.
    QMutexLocker lock(&m_cloud.car.mutex);
    m_cloud.car.status = status;
}

// --- Creation ---

void AppStoreTest::creationWithoutSession()
{
    TestStore store;
    storetest::waitForRestore(store);
    QVERIFY(!store.hasSession());
    QVERIFY(!store.isRefreshing());
    // A stray request would need a few turns of the event loop to arrive, so checking the record
    // at once would prove little.
    QTest::qWait(50);
    QVERIFY(sim().recorded().isEmpty());
    // A record that is missing and one that is empty both count as empty here.
    QVERIFY(readSharedCredentials(Keychain::Prompt::never).value.value_or(QJsonObject()).isEmpty());
    QVERIFY(!store.status().hasData());
}

void AppStoreTest::creationWithSession()
{
    saveSession(session(), Keychain::Prompt::never);
    QVERIFY(saveControlPin(QStringLiteral("1234"), Keychain::Prompt::never));
    // Comes after both saves, so anything found in the shared record later was put there by the
    // store itself.
    writeSharedCredentials({}, Keychain::Prompt::never);

    // The session is read after the creation, not during it; when it is published,
    // its first refresh has started, and only then is the store restored.
    TestStore store;
    QVERIFY(!store.sessionRestored());
    QVERIFY(!store.hasSession());
    QList<QPair<bool, bool>> restored; // hasSession, isRefreshing
    // Connecting after the creation is early enough, since the stored session is delivered only
    // once the event loop runs. The snapshot is taken inside the signal to catch the state at that
    // very moment.
    connect(&store, &AppStore::sessionRestoredChanged, this,
            [&] { restored << qMakePair(store.hasSession(), store.isRefreshing()); });
    QTRY_VERIFY(store.sessionRestored());
    // One entry also proves that the signal came once. A pair of (true, false) would mean that the
    // store was called restored before its refresh began.
    QCOMPARE(restored, (QList<QPair<bool, bool>>{{true, true}}));
    QCOMPARE(store.session(), std::optional<Session>(session()));

    // The repair of the shared record runs on the owner's keychain lane.
    storetest::settleKeychain();
    const QJsonObject shared = readSharedCredentials(Keychain::Prompt::never).value.value_or(QJsonObject());
    QCOMPARE(shared.value(constants::sharedPinKey()).toString(), QStringLiteral("1234"));
    QCOMPARE(shared.value(constants::sharedSdkTokenKey()).toString(), m_cloud.account.sdkToken);

    QTRY_VERIFY(!store.isRefreshing());
    // Exactly one read: restoring the session and starting up must not each ask for the status.
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.status")).size(), 1);
    QVERIFY(store.status().hasData());
    QCOMPARE(store.status().setTemperatureValue(), QStringLiteral("22.0"));
    QVERIFY(!store.refreshError());
}

// A logout before the stored session was read, or the store's end, has the last word.
void AppStoreTest::restoreAfterLogout()
{
    saveSession(session(), Keychain::Prompt::never);
    TestStore store;
    // No event loop has run since the creation, so the stored session cannot have been delivered
    // yet.
    store.logout();
    // The store still counts as restored, although signed out, so whoever waits for this flag is
    // not left waiting.
    QTRY_VERIFY(store.sessionRestored());
    QVERIFY(!store.hasSession());
    QTest::qWait(50);
    QVERIFY(sim().recorded().isEmpty());
    QVERIFY(!readStoredSession(Keychain::Prompt::never).value);
    QVERIFY(readSharedCredentials(Keychain::Prompt::never).value.value_or(QJsonObject()).isEmpty());

    // The logout above removed the stored session, so it is saved again for the second half.
    saveSession(session(), Keychain::Prompt::never);
    auto gone = std::make_unique<TestStore>();
    // Destroyed before its keychain read can be delivered; the result must then neither start a
    // refresh nor write the shared record.
    gone.reset();
    storetest::settleKeychain();
    QTest::qWait(50);
    QVERIFY(sim().recorded().isEmpty());
    QVERIFY(readSharedCredentials(Keychain::Prompt::never).value.value_or(QJsonObject()).isEmpty());
}

void AppStoreTest::checkinRestore_data()
{
    QTest::addColumn<QVariant>("points");
    QTest::addColumn<QVariant>("streak");
    // An offset of 0 gives today's date, -1 yesterday's, and 99 leaves the key unwritten.
    QTest::addColumn<int>("dayOffset"); // successDay relative to today; 99 = none
    QTest::addColumn<QVariant>("wantPoints");
    QTest::addColumn<QVariant>("wantStreak");
    QTest::addColumn<CheckinInfo::Phase>("wantPhase");

    QTest::newRow("nothing stored") << QVariant() << QVariant() << 99 << QVariant() << QVariant()
                                    << CheckinInfo::Phase::Unknown;
    QTest::newRow("today") << QVariant(qint64(120)) << QVariant(qint64(3)) << 0 << QVariant(qint64(120))
                           << QVariant(qint64(3)) << CheckinInfo::Phase::Signed;
    // The points outlive the day, but only a success dated today counts as signed.
    QTest::newRow("yesterday") << QVariant(qint64(5)) << QVariant() << -1 << QVariant(qint64(5)) << QVariant()
                               << CheckinInfo::Phase::Unknown;
    // A string and a fraction are not whole-number counters, so both are dropped, with no
    // conversion of "120" to 120.
    QTest::newRow("mistyped counters") << QVariant(QStringLiteral("120")) << QVariant(2.5) << 99 << QVariant()
                                       << QVariant() << CheckinInfo::Phase::Unknown;
}

void AppStoreTest::checkinRestore()
{
    QFETCH(QVariant, points);
    QFETCH(QVariant, streak);
    QFETCH(int, dayOffset);
    QFETCH(QVariant, wantPoints);
    QFETCH(QVariant, wantStreak);
    QFETCH(CheckinInfo::Phase, wantPhase);

    Defaults& defaults = Defaults::standard();
    defaults.setValue(QStringLiteral("checkin.points"), points);
    defaults.setValue(QStringLiteral("checkin.streak"), streak);
    // The day comes from the virtual clock, which the store also goes by. With the clock on 2
    // March 2026, an offset of -1 is written as "2026-03-01".
    if (dayOffset != 99)
        defaults.setValue(QStringLiteral("checkin.successDay"),
                          m_clock.now().toLocalTime().date().addDays(dayOffset).toString(QStringLiteral("yyyy-MM-dd")));

    // Nothing is awaited before the checks: unlike the session, the check-in state is already
    // there when the constructor returns.
    TestStore store;
    QCOMPARE(store.checkin()->points(), wantPoints);
    QCOMPARE(store.checkin()->streak(), wantStreak);
    QCOMPARE(store.checkin()->phase(), wantPhase);
}

// --- Refresh ---

void AppStoreTest::refreshGuard_data()
{
    QTest::addColumn<bool>("firstSilent");
    QTest::addColumn<QList<bool>>("asks"); // silent or not, each, while the first runs
    QTest::addColumn<bool>("errorShown"); // when the read that follows fails
    QTest::newRow("one shown ask during a silent read") << true << QList<bool>{false} << true;
    // The read that follows takes its silence from the asks alone. The first read here is a shown
    // one, yet both asks are silent, so the failure of the second read stays hidden.
    QTest::newRow("silent asks during a shown read") << false << QList<bool>{true, true} << false;
    QTest::newRow("a shown ask among silent ones") << true << QList<bool>{true, false, true} << true;
}

// Asks while a read runs return at once; once it ends, one read follows for them all,
// shown when any of them was.
void AppStoreTest::refreshGuard()
{
    QFETCH(bool, firstSilent);
    QFETCH(QList<bool>, asks);
    QFETCH(bool, errorShown);
    auto store = signedInStore();
    const QString route = QStringLiteral("skyvane.status");
    QSignalSpy refreshing(store.get(), &AppStore::isRefreshingChanged);
    // Keeps the first read unanswered, so the asks below are sure to meet a running refresh.
    sim().hold(route);
    // If a check fails and returns early, the route is still released; otherwise later tests would
    // hang on it.
    auto release = qScopeGuard([this, route] { sim().release(route); });
    QCoro::Task<> first = store->refresh(firstSilent);
    QVERIFY(store->isRefreshing());
    // The first request has to be at the simulator before the failure is scripted below, or it
    // would take that answer itself.
    QTRY_COMPARE(sim().heldAnswers(), 1);
    for (const bool silent : asks) {
        QCoro::Task<> ask = store->refresh(silent);
        QVERIFY(ask.isReady()); // returned at once, without waiting for the first
    }
    // Meant for the follow-up read. The held one already has its normal answer, and the count of 1
    // leaves the third read to succeed.
    sim().script(route, SimAnswer::raw(503, "again"), 1);
    release.dismiss();
    sim().release(route);
    // The first task ends only after the follow-up read too, which is why both can be checked
    // right here.
    waitForTask(std::move(first));
    QVERIFY(!store->isRefreshing());
    // One change to true and one to false: the flag does not drop between the first read and the
    // one that follows it.
    QCOMPARE(refreshing.size(), 2);
    QCOMPARE(sim().recorded(route).size(), 2);
    QCOMPARE(store->refreshErrorText(),
             errorShown ? QStringLiteral("skyvane HTTP 503: again") : QString());

    // Nothing more follows: the next read is the next one asked for.
    waitForTask(store->refresh(true));
    QCOMPARE(sim().recorded(route).size(), 3);
}

void AppStoreTest::refreshErrors_data()
{
    // Two refreshes in a row, each silent or not, each failing with its own answer or not.
    QTest::addColumn<bool>("firstSilent");
    QTest::addColumn<bool>("firstFails");
    QTest::addColumn<bool>("secondSilent");
    QTest::addColumn<bool>("secondFails");
    QTest::addColumn<QString>("error");

    const QString first = QStringLiteral("skyvane HTTP 503: first");
    const QString second = QStringLiteral("skyvane HTTP 503: second");
    // Only a loud refresh touches the shown error: its failure sets it and its success clears it.
    // A silent one leaves it alone either way, so after a loud "first" and a silent "second" the
    // text still ends in "first".
    QTest::newRow("loud failure shows") << true << false << false << true << second;
    QTest::newRow("silent failure never shows") << true << false << true << true << QString();
    QTest::newRow("silent failure keeps the loud one") << false << true << true << true << first;
    QTest::newRow("silent success keeps it too") << false << true << true << false << first;
    QTest::newRow("loud success clears it") << false << true << false << false << QString();
}

void AppStoreTest::refreshErrors()
{
    QFETCH(bool, firstSilent);
    QFETCH(bool, firstFails);
    QFETCH(bool, secondSilent);
    QFETCH(bool, secondFails);
    QFETCH(QString, error);

    auto store = signedInStore();
    // Compared later in the row where both reads fail. In the other rows at least one read
    // succeeds and brings the new lock value.
    const VehicleStatus before = store->status();
    // Changed after the first refresh, so a store showing "1" must have read the status again.
    setCarStatus({{constants::doorLockKey(), QStringLiteral("1")}});
    if (firstFails)
        sim().script(QStringLiteral("skyvane.status"), SimAnswer::raw(503, "first"), 1);
    waitForTask(store->refresh(firstSilent));
    if (secondFails)
        sim().script(QStringLiteral("skyvane.status"), SimAnswer::raw(503, "second"), 1);
    waitForTask(store->refresh(secondSilent));

    QCOMPARE(store->refreshErrorText(), error);
    QVERIFY(!store->isRefreshing());
    // A failure keeps the status as it was.
    if (firstFails && secondFails)
        QCOMPARE(store->status(), before);
    else
        QCOMPARE(store->status().doorLockValue(), QStringLiteral("1"));
}

void AppStoreTest::refreshChannel_data()
{
    QTest::addColumn<ControlChannel>("channel");
    QTest::addColumn<QString>("route");
    QTest::newRow("skyvane") << ControlChannel::skyvane << QStringLiteral("skyvane.status");
    QTest::newRow("asc") << ControlChannel::asc << QStringLiteral("asc.status");
}

void AppStoreTest::refreshChannel()
{
    QFETCH(ControlChannel, channel);
    QFETCH(QString, route);
    {
        QMutexLocker lock(&m_ascCar.mutex);
        // The two cars get different temperatures, 19.5 here and 24.0 below, so the text shown
        // tells which channel the status came from.
        m_ascCar.status.insert(constants::setTemperatureKey(), QStringLiteral("19.5"));
    }
    setCarStatus({{constants::setTemperatureKey(), QStringLiteral("24.0")}});

    auto store = signedInStore(channel);
    // Taken after the first refresh, whose connection is therefore already counted.
    const int accepted = sim().acceptedConnections();
    waitForTask(store->refresh(false));
    QCOMPARE(sim().recorded(route).size(), 1);
    // The commands part can add the purifier and defrost extras to a climate order on the asc
    // channel only, so the capability has to follow the session's channel.
    QCOMPARE(store->capabilities().sendsClimateExtras, channel == ControlChannel::asc);
    QCOMPARE(store->status().temperatureText(),
             channel == ControlChannel::asc ? QStringLiteral("19.5") : QStringLiteral("24.0"));
    QVERIFY(!store->refreshError());

    // Refreshes travel on the connection the first refresh opened: none opens another.
    for (int i = 0; i < 4; ++i)
        waitForTask(store->refresh(true));
    const QList<SimRequest> reads = sim().recorded(route);
    // One loud read and four silent ones; the first refresh was cleared from the record by
    // signedInStore().
    QCOMPARE(reads.size(), 5);
    for (const SimRequest& read : reads)
        QCOMPARE(read.connection, reads.first().connection);
    QCOMPARE(sim().acceptedConnections(), accepted);
}

// --- Requests and the gate ---

void AppStoreTest::gate_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("ran");
    // Whether the command is still held for a PIN at the end, as opposed to having run or been
    // dropped.
    QTest::addColumn<bool>("waiting");
    QTest::addColumn<bool>("sheet");

    QTest::newRow("no session") << QStringLiteral("signedOut") << false << 0 << false << false;
    QTest::newRow("busy") << QStringLiteral("busy") << false << 0 << false << false;
    QTest::newRow("valid token") << QStringLiteral("token") << false << 1 << false << false;
    QTest::newRow("saved PIN") << QStringLiteral("savedPin") << false << 1 << false << false;
    QTest::newRow("no saved PIN") << QStringLiteral("noPin") << false << 0 << true << true;
    // A saved PIN with a space in it is handled like a missing one: the sheet opens and nothing is
    // sent to the cloud.
    QTest::newRow("malformed saved PIN") << QStringLiteral("badPin") << false << 0 << true << true;
    // The valid token matters here: once confirmed, the command must run without a further
    // question.
    QTest::newRow("confirmation on") << QStringLiteral("token") << true << 1 << false << false;
}

void AppStoreTest::gate()
{
    QFETCH(QString, setup);
    QFETCH(bool, confirm);
    QFETCH(int, ran);
    QFETCH(bool, waiting);
    QFETCH(bool, sheet);

    Settings::instance().setControlConfirm(confirm);
    // The signed-out case needs a plain store, since signedInStore() would put a session in the
    // keychain first.
    std::unique_ptr<TestStore> store = setup == u"signedOut" ? std::make_unique<TestStore>() : signedInStore();
    if (setup == u"busy")
        store->cmd().publishRunning(QStringLiteral("别的指令执行中"));
    if (setup == u"token")
        verifyTypedPin(*store);
    if (setup == u"savedPin")
        QVERIFY(saveControlPin(m_cloud.account.controlPin, Keychain::Prompt::never));
    if (setup == u"badPin")
        QVERIFY(saveControlPin(QStringLiteral("12 34"), Keychain::Prompt::never));
    // Two digits fail the format check, so this neither reaches the cloud nor harms a token
    // obtained above. In the signed-out case it does nothing.
    waitForTask(store->cmd().verifyPin(QStringLiteral("12"), false)); // leaves an error line to clear
    // Removes the requests made by the token setup, so an empty record below means that the gate
    // itself sent nothing.
    sim().clearRecorded();
    // What the verifying text found when it came up.
    std::optional<bool> quietWhenShown;
    std::optional<Run> waitingWhenShown;
    // Records only the first time the verifying text appears. The state is taken inside the signal
    // because the simulator may answer before the test gets to look.
    QObject::connect(store->commands(), &StoreCommands::doorPhaseChanged, store->commands(), [&] {
        if (store->cmd().doorPhase() == Phase::running(kVerifying) && !quietWhenShown) {
            quietWhenShown = sim().recorded().isEmpty();
            waitingWhenShown = store->cmd().pendingRun();
        }
    });

    store->cmd().requestAction(Id::lock);
    if (confirm) {
        QVERIFY(store->cmd().ran.isEmpty());
        QCOMPARE(store->cmd().pendingConfirmName(), QStringLiteral("上锁"));
        store->cmd().confirmPending();
        // Had the card still been up when the run began, the owner could have confirmed the same
        // request twice.
        QVERIFY(!store->cmd().confirmShownWhenRun); // the card went before the command started
    }
    if (setup == u"savedPin") {
        // Shown before anything is sent (once the keychain has given the PIN).
        QTRY_VERIFY(quietWhenShown.has_value());
        QVERIFY(*quietWhenShown);
        // The command is stored as waiting before the phase is published, so whoever reacts to the
        // phase already finds it.
        QCOMPARE(waitingWhenShown, std::optional<Run>(Run{Id::lock}));
        QTRY_VERIFY(!store->cmd().pinVerifying());
        QCOMPARE(store->cmd().doorPhase(), Phase::idle());
    }

    QCOMPARE(store->cmd().ran.size(), ran);
    if (ran)
        QCOMPARE(store->cmd().ran.first(), Run{Id::lock});
    // The sheet comes up only after the keychain has been searched for a saved PIN, so it has to
    // be waited for. The comparisons below then cover the cases without a sheet as well.
    if (sheet)
        QTRY_VERIFY(store->cmd().pinSheetPresented());
    QCOMPARE(store->cmd().pendingRun().has_value(), waiting);
    QCOMPARE(store->cmd().pinSheetPresented(), sheet);
    if (sheet) {
        // The error line left by the two-digit PIN must be gone when the sheet opens for a new
        // command.
        QVERIFY(!store->cmd().pinError());
        QVERIFY(sim().recorded().isEmpty());
    }
    QVERIFY(!store->cmd().hasPendingConfirm());
    if (setup == u"busy")
        QCOMPARE(store->cmd().doorPhase(), Phase::running(QStringLiteral("别的指令执行中")));
}

void AppStoreTest::requests_data()
{
    using namespace constants;
    using Request = std::function<void(StoreCommands&)>;
    QTest::addColumn<QString>("airState");
    QTest::addColumn<Request>("request");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Run>("command");

    const QString t = QStringLiteral("22.0"); // the sim car's set temperature
    const QString zero = QStringLiteral("0");
    // The air state runs against intuition: "1" means the A/C is off and "0" means it is on. The
    // constant for on therefore has the same text as the plain zero above.
    const QString off = QStringLiteral("1");
    const QString on = QStringLiteral("0");
    QTest::newRow("unlock") << off << Request([](StoreCommands& s) { s.requestAction(Id::unlock); })
                            << QStringLiteral("解锁") << Run{Id::unlock};
    QTest::newRow("engine stop") << off << Request([](StoreCommands& s) { s.requestAction(Id::stop); })
                                 << QStringLiteral("熄火") << Run{Id::stop};
    QTest::newRow("find car") << off << Request([](StoreCommands& s) { s.requestAction(Id::find); })
                              << QStringLiteral("寻车") << Run{Id::find};
    QTest::newRow("trunk") << off << Request([](StoreCommands& s) { s.requestAction(Id::trunk); })
                           << QStringLiteral("开后备箱") << Run{Id::trunk};
    QTest::newRow("vent windows") << off << Request([](StoreCommands& s) { s.requestAction(Id::vent); })
                                  << QStringLiteral("车窗通风") << Run{Id::vent};
    QTest::newRow("open windows") << off << Request([](StoreCommands& s) { s.requestAction(Id::openWindows); })
                                  << QStringLiteral("开车窗") << Run{Id::openWindows};
    QTest::newRow("tilt sunroof") << off << Request([](StoreCommands& s) { s.requestAction(Id::sunroofTilt); })
                                  << QStringLiteral("天窗翘起") << Run{Id::sunroofTilt};
    QTest::newRow("close sunroof") << off << Request([](StoreCommands& s) { s.requestAction(Id::sunroofClose); })
                                   << QStringLiteral("关天窗") << Run{Id::sunroofClose};
    // The toggle picks its direction from the status: with the A/C off it sends a switch-on at the
    // car's set temperature, 22.0.
    QTest::newRow("A/C on") << off << Request([](StoreCommands& s) { s.requestAirConditionerToggle(); })
                            << QStringLiteral("开空调") << Run{Id::acOn, {order(true, t)}};
    // Switching off carries the temperature "0" and not the set one.
    QTest::newRow("A/C off") << on << Request([](StoreCommands& s) { s.requestAirConditionerToggle(); })
                             << QStringLiteral("关空调") << Run{Id::acOff, {order(false, zero)}};
    QTest::newRow("defrost off keeps the A/C on")
        << off << Request([](StoreCommands& s) { s.requestAction(Id::defrostOff); }) << QStringLiteral("关前除霜")
        << Run{Id::defrostOff, {order(true, t, std::nullopt, std::nullopt, {{ascDefrostKey(), zero}})}};
    // A climate order always carries the A/C state along with the extra. With the A/C off, the
    // order repeats off and "0", so that the purifier does not start the A/C as a side effect.
    QTest::newRow("purifier with the A/C off")
        << off << Request([](StoreCommands& s) { s.requestAction(Id::purifierOn); }) << QStringLiteral("开空气净化")
        << Run{Id::purifierOn,
               {order(false, zero, std::nullopt, std::nullopt, {{ascPurifierKey(), QStringLiteral("1")}})}};
    QTest::newRow("purifier with the A/C on")
        << on << Request([](StoreCommands& s) { s.requestAction(Id::purifierOff); }) << QStringLiteral("关空气净化")
        << Run{Id::purifierOff, {order(true, t, std::nullopt, std::nullopt, {{ascPurifierKey(), zero}})}};
    // Heating needs two orders, driver first and then passenger, because one order has room for a
    // single seat key. Ventilation, below, concerns the driver's seat alone and takes one.
    QTest::newRow("seat heat with the A/C off")
        << off << Request([](StoreCommands& s) { s.requestAction(Id::seatHeatOn); }) << QStringLiteral("开座椅加热")
        << Run{Id::seatHeatOn,
               {order(false, zero, driverSeatHeatKey(), QStringLiteral("2")),
                order(false, zero, passengerSeatHeatKey(), QStringLiteral("2"))}};
    QTest::newRow("seat vent off with the A/C on")
        << on << Request([](StoreCommands& s) { s.requestAction(Id::seatVentOff); }) << QStringLiteral("关主驾座椅通风")
        << Run{Id::seatVentOff, {order(true, t, driverSeatVentKey(), zero)}};
}

// Each request with confirmation on asks with its name; confirmed, it builds its
// command from the status at that moment.
void AppStoreTest::requests()
{
    QFETCH(QString, airState);
    QFETCH(std::function<void(StoreCommands&)>, request);
    QFETCH(QString, name);
    QFETCH(Run, command);

    // Only the air state differs from the starting status, so the set temperature that the
    // expected orders carry stays at 22.0.
    QJsonObject status = SimCar::startingStatus();
    status.insert(constants::airStateKey(), airState);
    setCarStatus(status);
    auto store = signedInStore();
    // With a token in hand the gate has nothing to wait for, so the confirmed command reaches
    // `ran` before confirmPending() returns.
    verifyTypedPin(*store);
    Settings::instance().setControlConfirm(true);

    request(*store->commands());
    QCOMPARE(store->cmd().pendingConfirmName(), name);
    QVERIFY(store->cmd().ran.isEmpty());
    store->cmd().confirmPending();
    QCOMPARE(store->cmd().ran, QList<Run>{command});
}

void AppStoreTest::confirmation()
{
    auto store = signedInStore();
    verifyTypedPin(*store);
    Settings::instance().setControlConfirm(true);

    // A newer request replaces the card.
    store->cmd().requestAction(Id::lock);
    const QUuid firstId = store->cmd().pendingConfirm()->id;
    store->cmd().requestAction(Id::start);
    QCOMPARE(store->cmd().pendingConfirmName(), QStringLiteral("启动"));
    // The ids differ even though both cards belong to one store, which is what lets a confirmation
    // name the card it was given for.
    QVERIFY(store->cmd().pendingConfirm()->id != firstId);

    // The card's cancel drops it.
    store->cmd().dismissPendingConfirm();
    // Confirming with no card up must be harmless, as a late tap can do just that.
    store->cmd().confirmPending();
    QVERIFY(store->cmd().ran.isEmpty());

    // The A/C toggle asks by the status at request time and sends by the status at
    // confirmation time.
    QJsonObject status = SimCar::startingStatus();
    status.insert(constants::airStateKey(), QStringLiteral("0"));
    setCarStatus(status);
    waitForTask(store->refresh(true));
    store->cmd().requestAirConditionerToggle();
    QCOMPARE(store->cmd().pendingConfirmName(), QStringLiteral("关空调"));
    status.insert(constants::airStateKey(), QStringLiteral("1"));
    setCarStatus(status);
    waitForTask(store->refresh(true));
    store->cmd().confirmPending();
    // The card asked about switching off, as the state was "0" then. By the time of the
    // confirmation it is "1", so the toggle sends a switch-on at 22.0.
    QCOMPARE(store->cmd().ran, (QList<Run>{Run{Id::acOn, {order(true, QStringLiteral("22.0"))}}}));

    store.reset();

    // A confirmation that outlives its store does nothing: a store that would send
    // at once (saved PIN, real runs) goes, and no request reaches the cloud.
    {
        QVERIFY(saveControlPin(m_cloud.account.controlPin, Keychain::Prompt::never));
        auto real = storetest::startedStore<AppStore>(session());
        real->commands()->requestAction(Id::trunk);
        QVERIFY(real->commands()->hasPendingConfirm());
        // A copy of the card, callback included, so it stays callable once the store is gone. The
        // callback has to notice that by itself.
        const AppStore::PendingConfirm orphan = *real->commands()->pendingConfirm();
        real.reset();
        sim().clearRecorded();
        orphan.run();
        QTest::qWait(100);
        QVERIFY(sim().recorded().isEmpty());
        // The next store in this test types its PIN, and must not find a saved one.
        deleteControlPin(Keychain::Prompt::never);
    }

    // Setting the temperature never asks.
    auto second = signedInStore();
    verifyTypedPin(*second);
    // Confirmation is still switched on here, so the missing card comes from the kind of command
    // and not from the setting.
    second->cmd().setTemperature(22.5);
    QVERIFY(!second->cmd().hasPendingConfirm());
    QCOMPARE(second->cmd().ran, (QList<Run>{Run{Id::setTemperature, {order(true, QStringLiteral("22.5"))}}}));
    QCOMPARE(StoreCommands::runLabel(second->cmd().ran.first()), QStringLiteral("温度调至 22.5°"));
}

// Between the gate and the run's first phase no second command gets through; once
// the run has ended, or shows its outcome, the next one does.
void AppStoreTest::busyUntilRunPublishes()
{
    auto store = signedInStore();
    verifyTypedPin(*store);
    store->cmd().run = lateRun;
    store->cmd().startAction(Id::lock);
    // lateRun has published nothing yet, so the phase cannot be what stops this one: the gate has
    // to count a command as busy from the moment it is accepted.
    store->cmd().startAction(Id::trunk);
    QCOMPARE(store->cmd().ran.size(), 1);
    QTRY_COMPARE(store->cmd().doorPhaseKind(), Kind::Running);
    // Refused as well, now that the running phase is showing. It is dropped, not queued, so the
    // count stays at one.
    store->cmd().startAction(Id::trunk);
    QCOMPARE(store->cmd().ran.size(), 1);

    store->cmd().setDoorPhase(Phase::success(QStringLiteral("上锁成功")), 2.5);
    // An empty function makes the following runs end at once.
    store->cmd().run = nullptr;
    store->cmd().startAction(Id::trunk); // a shown success does not block
    QCOMPARE(store->cmd().ran.size(), 2);
    store->cmd().startAction(Id::find); // the default run ended at once and published nothing
    QCOMPARE(store->cmd().ran.size(), 3);
}

// --- Control PIN and token ---

void AppStoreTest::tokenLifetime_data()
{
    QTest::addColumn<qint64>("lifetimeMs");
    QTest::addColumn<qint64>("validMs"); // how long the token counts as valid
    // The token stops counting 30 seconds before its real end: 600000 - 30000 = 570000. A lifetime
    // of 30 seconds or less leaves nothing, so the value is 0 and not negative.
    QTest::newRow("ten minutes") << qint64(600000) << qint64(570000);
    QTest::newRow("thirty seconds") << qint64(30000) << qint64(0);
    QTest::newRow("ten seconds") << qint64(10000) << qint64(0);
}

void AppStoreTest::tokenLifetime()
{
    QFETCH(qint64, lifetimeMs);
    QFETCH(qint64, validMs);
    {
        QMutexLocker lock(&m_cloud.account.mutex);
        // Set before the verification, since the lifetime is fixed when the token is issued.
        m_cloud.account.controlTokenLifetimeMs = lifetimeMs;
    }
    auto store = signedInStore();
    store->cmd().startAction(Id::unlock);
    QTRY_VERIFY(store->cmd().pinSheetPresented());
    const QDateTime verifiedAt = m_clock.now();
    verifyTypedPin(*store);

    // The waiting command runs even with a token that is expired already.
    QCOMPARE(store->cmd().ran, QList<Run>{Run{Id::unlock}});
    // The token is kept although it may no longer count as valid: the command that waited for it
    // still has to be sent with it.
    QVERIFY(store->cmd().jtwToken());
    QVERIFY(!store->cmd().pinSheetPresented());
    if (validMs > 0) {
        // One second before the limit; for the ten-minute token that is 569 seconds after the
        // verification.
        m_clock.setNow(verifiedAt.addMSecs(validMs - 1000));
        QVERIFY(store->cmd().isControlTokenValid());
        QVERIFY(store->cmd().pinVerified());
    }
    // Exactly at the limit the token is already invalid, so the last valid moment lies before it.
    m_clock.setNow(verifiedAt.addMSecs(validMs));
    QVERIFY(!store->cmd().isControlTokenValid());
    QVERIFY(!store->cmd().pinVerified());

    // The next command asks again.
    store->cmd().startAction(Id::lock);
    QCOMPARE(store->cmd().ran.size(), 1);
    QTRY_VERIFY(store->cmd().pinSheetPresented());
}

void AppStoreTest::replay_data()
{
    QTest::addColumn<Run>("command");
    QTest::newRow("lock") << Run{Id::lock};
    QTest::newRow("engine") << Run{Id::start};
    QTest::newRow("window") << Run{Id::closeWindows};
    QTest::newRow("sunroof") << Run{Id::sunroofOpen};
    // The only row with orders. They are built when the request is made, so they have to survive
    // the wait for the PIN.
    QTest::newRow("climate") << Run{Id::setTemperature, {order(true, QStringLiteral("23.0"))}};
    QTest::newRow("find car") << Run{Id::find};
    QTest::newRow("trunk") << Run{Id::trunk};
}

// The action that waited for the PIN runs with its own orders, once.
void AppStoreTest::replay()
{
    QFETCH(Run, command);
    auto store = signedInStore();
    // The temperature has an entry point of its own, which turns the number 23.0 into the order
    // text "23.0".
    if (command.action == Id::setTemperature)
        store->cmd().setTemperature(command.orders.first().temperature.toDouble());
    else
        store->cmd().startAction(command.action);
    QTRY_COMPARE(store->cmd().pendingRun(), std::optional<Run>(command));
    // Started once the command is waiting, so the two changes counted below are the start and the
    // end of the typed verification.
    QSignalSpy verifying(store->commands(), &StoreCommands::pinVerifyingChanged);
    verifyTypedPin(*store);
    QCOMPARE(store->cmd().ran, QList<Run>{command});
    QVERIFY(!store->cmd().pendingRun());
    QVERIFY(!store->cmd().pinVerifying());
    QCOMPARE(verifying.size(), 2);
    // The sheet's dismissal after a verification finds nothing to cancel.
    store->cmd().cancelPending();
    QCOMPARE(store->cmd().ran.size(), 1);
}

// The PIN sheet runs the command it was opened for: one that reaches the gate while it
// asks (a link, say) never takes its place.
void AppStoreTest::sheetKeepsItsCommand()
{
    auto store = signedInStore();
    store->cmd().startAction(Id::unlock);
    QTRY_VERIFY(store->cmd().pinSheetPresented());
    // Neither this command nor the next is queued. The owner types the PIN for the action that
    // opened the sheet, and running another one on the strength of it would surprise them.
    store->cmd().startAction(Id::lock); // e.g. from a deep link while the sheet is open
    store->cmd().startAction(Id::trunk);
    QCOMPARE(store->cmd().pendingRun(), std::optional<Run>(Run{Id::unlock}));
    verifyTypedPin(*store);
    QCOMPARE(store->cmd().ran, QList<Run>{Run{Id::unlock}});
}

// The card's confirm runs the request it showed; a request that replaced it under the
// owner's finger runs only from its own card.
void AppStoreTest::confirmRunsTheShownRequest()
{
    auto store = signedInStore();
    verifyTypedPin(*store);
    // The confirmation setting is off here, so it is the argument true that brings up the card.
    store->cmd().requestAction(Id::unlock, true);
    const QString shown = store->cmd().pendingConfirmId();
    QCOMPARE(store->cmd().pendingConfirmName(), QStringLiteral("解锁"));
    store->cmd().requestAction(Id::lock, true); // a link arrives while the card shows
    QCOMPARE(store->cmd().pendingConfirmName(), QStringLiteral("上锁"));
    QVERIFY(store->cmd().pendingConfirmId() != shown);
    // The id of the replaced card matches nothing, so nothing runs, and the newer card stays up
    // for its own answer.
    store->cmd().confirmShown(shown);
    QVERIFY(store->cmd().ran.isEmpty());
    QCOMPARE(store->cmd().pendingConfirmName(), QStringLiteral("上锁"));
    store->cmd().confirmShown(store->cmd().pendingConfirmId());
    QCOMPARE(store->cmd().ran, QList<Run>{Run{Id::lock}});
    QVERIFY(!store->cmd().hasPendingConfirm());
    // An id that has gone stale does nothing either when no card is left.
    store->cmd().confirmShown(shown);
    QCOMPARE(store->cmd().ran.size(), 1);
}

// The shell cancels the waiting command whenever the PIN sheet is dismissed; a
// verification that closes the sheet has taken its command first.
void AppStoreTest::sheetDismissalAfterVerification()
{
    auto store = signedInStore();
    StoreCommands& commands = store->cmd();
    // Stands in for the shell. The slot runs inside the signal, so the store has to take the
    // waiting command out before it closes the sheet; the other way round, the cancel would drop
    // the command just verified.
    QObject::connect(&commands, &StoreCommands::pinSheetPresentedChanged, &commands, [&commands] {
        if (!commands.pinSheetPresented())
            commands.cancelPending();
    });
    commands.startAction(Id::lock);
    QTRY_VERIFY(commands.pinSheetPresented());
    verifyTypedPin(*store);
    QVERIFY(!commands.pinSheetPresented());
    QCOMPARE(store->cmd().ran, QList<Run>{Run{Id::lock}});
}

void AppStoreTest::savedPinFailures_data()
{
    QTest::addColumn<QString>("savedPin");
    QTest::addColumn<QString>("route");
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<bool>("refused");

    const SimAnswer none;
    // Needs no scripted answer: 9999 is not the account's PIN, so the simulator refuses it by
    // itself.
    QTest::newRow("refused") << QStringLiteral("9999") << QString() << none << true;
    // In this row and the two below, the cloud gives no verdict on the PIN. It therefore stays
    // saved, while the command is dropped with a failure message.
    QTest::newRow("public key unavailable")
        << m_cloud.account.controlPin << QStringLiteral("asd.publicKey") << SimAnswer::raw(503, "busy") << false;
    QTest::newRow("public key refused") << m_cloud.account.controlPin << QStringLiteral("asd.publicKey")
                                        << SimAnswer::json({{constants::codeKey(), QStringLiteral("100500")}}) << false;
    QTest::newRow("verification answer not JSON")
        << m_cloud.account.controlPin << QStringLiteral("asd.verify") << SimAnswer::raw(502, "bad gateway") << false;
}

void AppStoreTest::savedPinFailures()
{
    QFETCH(QString, savedPin);
    QFETCH(QString, route);
    QFETCH(SimAnswer, answer);
    QFETCH(bool, refused);

    auto store = signedInStore();
    QVERIFY(saveControlPin(savedPin, Keychain::Prompt::never));
    if (!route.isEmpty())
        sim().script(route, answer, 1);
    // Keeps each phase together with the virtual time at which it came, so holds can be measured
    // exactly.
    PhaseLog log(*store, m_clock);
    QSignalSpy savedChanged(store->savedPin(), &StoreSavedPin::savedChanged);
    // What the gate read is what the settings page shows, read as the verification begins (a refusal
    // from the local cloud can follow within the same turn of the event loop).
    std::optional<bool> savedAtVerifying;
    connect(store->commands(), &StoreCommands::doorPhaseChanged, this, [&] {
        if (!savedAtVerifying)
            savedAtVerifying = store->savedPin()->isSaved();
    });

    store->cmd().startAction(Id::unlock);
    QTRY_VERIFY(!log.entries.isEmpty()); // the saved PIN read, its verification begun
    QCOMPARE(savedAtVerifying, std::optional<bool>(true));
    QTRY_VERIFY(!store->cmd().pinVerifying());
    QVERIFY(store->cmd().ran.isEmpty());
    QVERIFY(!store->cmd().jtwToken());
    // A refused PIN is gone for the settings page too, the moment the gate drops it.
    QCOMPARE(store->savedPin()->isSaved(), !refused);
    // One change when the gate reads the PIN and finds it saved, and a second one when a refusal
    // removes it.
    QCOMPARE(savedChanged.size(), refused ? 2 : 1);

    if (refused) {
        QVERIFY(!loadControlPin(Keychain::Prompt::never));
        QVERIFY(!readSharedCredentials(Keychain::Prompt::never)
                     .value.value_or(QJsonObject())
                     .contains(constants::sharedPinKey()));
        QTRY_VERIFY(store->cmd().pinSheetPresented());
        QCOMPARE(store->cmd().pinErrorText(),
                 QStringLiteral("已保存的车控密码不正确（可能已修改），已清除，请重新输入"));
        // No failed phase for a refusal: the sheet carries the message, so the door line just
        // returns to idle.
        QCOMPARE(log.phases(), (QList<Phase>{Phase::running(kVerifying), Phase::idle()}));
        // The command still waits for the PIN typed next.
        verifyTypedPin(*store);
        QCOMPARE(store->cmd().ran, QList<Run>{Run{Id::unlock}});
        return;
    }

    QCOMPARE(loadControlPin(Keychain::Prompt::never), std::optional<QString>(savedPin));
    QVERIFY(!store->cmd().pinSheetPresented());
    QVERIFY(!store->cmd().pinError());
    QVERIFY(!store->cmd().pendingRun());
    QTRY_COMPARE(store->cmd().doorPhase(), Phase::idle());
    // The three are verifying, failed and idle.
    QCOMPARE(log.entries.size(), 3);
    QCOMPARE(log.entries[0].first, Phase::running(kVerifying));
    QCOMPARE(log.entries[1].first.kind, Kind::Failed);
    QVERIFY(!log.entries[1].first.text.isEmpty());
    // Measured on the virtual clock, so the hold of 4 seconds comes out as exactly 4000 ms.
    QCOMPARE(log.entries[2].second - log.entries[1].second, qint64(4000));

    // The dropped command never runs later in place of another one.
    store->cmd().startAction(Id::trunk);
    QTRY_VERIFY(log.entries.size() > 3);
    QTRY_VERIFY(!store->cmd().pinVerifying());
    QCOMPARE(store->cmd().ran, QList<Run>{Run{Id::trunk}});
}

void AppStoreTest::typedPin_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("error"); // empty: accepted
    const QString format = QStringLiteral("PIN 为 4–8 位数字");
    QTest::newRow("three digits") << QStringLiteral("123") << format;
    QTest::newRow("nine digits") << QStringLiteral("123456789") << format;
    QTest::newRow("letter") << QStringLiteral("12a4") << format;
    // A pattern that ends in $ also matches just before a final line feed, so a careless check
    // would let this through.
    QTest::newRow("trailing line feed") << QStringLiteral("1234\n") << format;
    QTest::newRow("empty") << QString() << format;
    // These and the Arabic-Indic ones below are digits to Unicode, but the PIN may hold only the
    // digits 0 to 9.
    QTest::newRow("full-width digits") << QStringLiteral("１２３４") << format;
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("١٢٣٤") << format;
    // The right format but the wrong number, so it goes to the cloud, whose refusal begins with
    // "ASD".
    QTest::newRow("wrong") << QStringLiteral("0000") << QStringLiteral("ASD");
    QTest::newRow("right") << QStringLiteral("1234") << QString();
}

void AppStoreTest::typedPin()
{
    QFETCH(QString, pin);
    QFETCH(QString, error);

    TestStore signedOut;
    waitForTask(signedOut.cmd().verifyPin(pin, false));
    QVERIFY(!signedOut.cmd().pinError()); // without a session nothing at all happens

    auto store = signedInStore();
    store->cmd().startAction(Id::start);
    QTRY_VERIFY(store->cmd().pinSheetPresented());
    // After a bad PIN the sheet and its command stay, so the owner can try again. Only
    // cancelPending() lets go of the command.
    waitForTask(store->cmd().verifyPin(pin, false));
    QVERIFY(!store->cmd().pinVerifying());
    if (error.isEmpty()) {
        QCOMPARE(store->cmd().ran, QList<Run>{Run{Id::start}});
        QVERIFY(store->cmd().pinVerified());
        return;
    }
    QVERIFY(store->cmd().pinErrorText().startsWith(error));
    // A format error is found before anything is sent, while a wrong PIN costs exactly one
    // request.
    QCOMPARE(sim().recorded(QStringLiteral("asd.verify")).size(), error.startsWith(u"ASD") ? 1 : 0);
    QTRY_VERIFY(store->cmd().pinSheetPresented());
    QCOMPARE(store->cmd().pendingRun(), std::optional<Run>(Run{Id::start}));
    // Cancelling the sheet drops the command.
    store->cmd().cancelPending();
    QVERIFY(!store->cmd().pendingRun());
    QVERIFY(!store->cmd().pinSheetPresented());
    QVERIFY(!store->cmd().pinError());
    // The right PIN afterwards gives a token but must not revive the cancelled command.
    verifyTypedPin(*store);
    QVERIFY(store->cmd().ran.isEmpty());
}

// --- Feedback ---

void AppStoreTest::phaseResets()
{
    TestStore store;
    PhaseLog log(store, m_clock);
    // The clock remembers the sleeps of earlier tests too, so only those from here on are
    // compared.
    const auto sleepsBefore = m_clock.sleeps().size();

    // A newer phase supersedes the reset of an older one.
    store.cmd().setDoorPhase(Phase::success(QStringLiteral("上锁成功")), 2.5);
    store.cmd().setDoorPhase(Phase::failed(QStringLiteral("熄火失败")), 4);
    QTRY_COMPARE(store.cmd().doorPhase(), Phase::idle());
    // Leaves time for the superseded reset to do harm, such as a second idle in the log.
    QTest::qWait(20);
    QCOMPARE(log.phases(),
             (QList<Phase>{Phase::success(QStringLiteral("上锁成功")), Phase::failed(QStringLiteral("熄火失败")),
                           Phase::idle()}));
    // Both resets did go to sleep, for 2.5 and 4 seconds. The older one ends without effect
    // because its phase is no longer the one showing.
    QCOMPARE(m_clock.sleeps().mid(sleepsBefore),
             (QList<std::chrono::milliseconds>{std::chrono::milliseconds(2500), std::chrono::milliseconds(4000)}));

    // A running phase published within a hold stays until its own outcome.
    store.cmd().setDoorPhase(Phase::success(QStringLiteral("上锁成功")), 2.5);
    // The reset of the success above is still pending and must not wipe this text, which has no
    // hold of its own.
    store.cmd().publishRunning(QStringLiteral("启动指令已下发，等待车辆执行…"));
    QTest::qWait(20);
    QCOMPARE(store.cmd().doorPhase(), Phase::running(QStringLiteral("启动指令已下发，等待车辆执行…")));

    // From QML, by kind and text.
    store.cmd().setDoorPhase(AppStore::DoorPhaseKind::Failed, QStringLiteral("请先关闭天窗"), 2.5);
    QCOMPARE(store.cmd().doorPhase(), Phase::failed(QStringLiteral("请先关闭天窗")));
}

void AppStoreTest::commandErrors()
{
    TestStore store;
    PhaseLog log(store, m_clock);
    store.cmd().handleCommandError(APIError(QStringLiteral("车辆拒绝了指令 code=A00090"), QStringLiteral("A00090")));
    QCOMPARE(store.cmd().doorPhase(), Phase::failed(QStringLiteral("车辆拒绝了指令 code=A00090")));
    QTRY_COMPARE(store.cmd().doorPhase(), Phase::idle());
    // Failures stay for 4 seconds, longer than the 2.5 used for a success.
    QCOMPARE(log.entries[1].second - log.entries[0].second, qint64(4000));

    store.cmd().handleCommandError(TransportError(TransportError::Kind::NoConnection, QStringLiteral("网络连接失败")));
    QCOMPARE(store.cmd().doorPhase(), Phase::failed(QStringLiteral("网络连接失败")));

    store.cmd().publishRunning(QStringLiteral("上锁指令已下发，等待车辆执行…"));
    // A cancelled request is nobody's failure, so the running text goes away without an error in
    // its place.
    store.cmd().handleCommandError(TransportError(TransportError::Kind::Cancelled, QStringLiteral("已取消")));
    QCOMPARE(store.cmd().doorPhase(), Phase::idle());
}

// --- Logout ---

void AppStoreTest::logoutForgetsAccount()
{
    auto store = signedInStore();
    QVERIFY(saveControlPin(m_cloud.account.controlPin, Keychain::Prompt::never));
    Defaults& defaults = Defaults::standard();
    // Written after the store was made, so their removal below shows that the logout clears the
    // stored keys and not just the store's own copies.
    defaults.setValue(QStringLiteral("checkin.points"), qint64(7));
    defaults.setValue(QStringLiteral("checkin.lastAttempt"), 1.5);
    verifyTypedPin(*store);
    store->cmd().setDoorPhase(Phase::success(QStringLiteral("上锁成功")), 2.5);
    // Switched on so that the request below leaves a card open, one more thing the logout has to
    // clear.
    Settings::instance().setControlConfirm(true);
    store->cmd().requestAction(Id::lock);
    QVERIFY(store->cmd().hasPendingConfirm());

    store->logout();
    QVERIFY(!store->hasSession());
    QVERIFY(!store->status().hasData());
    QVERIFY(!store->cmd().pinVerified());
    QVERIFY(!store->cmd().jtwToken());
    QCOMPARE(store->cmd().doorPhase(), Phase::idle());
    QVERIFY(!store->cmd().hasPendingConfirm());
    QCOMPARE(store->checkin()->info(), CheckinInfo());
    for (const char* key : {"checkin.successDay", "checkin.lastAttempt", "checkin.points", "checkin.streak"})
        QVERIFY(!defaults.contains(QString::fromLatin1(key)));

    // A store made right away reads the keychain after the logout's removals.
    TestStore fresh;
    storetest::waitForRestore(fresh);
    QVERIFY(!fresh.hasSession());
    QVERIFY(!fresh.checkin()->points().isValid());
    QVERIFY(!readStoredSession(Keychain::Prompt::never).value);
    QVERIFY(!loadControlPin(Keychain::Prompt::never));
    QVERIFY(readSharedCredentials(Keychain::Prompt::never).value.value_or(QJsonObject()).isEmpty());

    // The account is already gone, so this covers a logout that finds nothing left to cancel or
    // remove.
    store->logout(); // a second one changes nothing
    QVERIFY(!store->hasSession());
}

void AppStoreTest::logoutCancelsRefresh()
{
    auto store = signedInStore();
    SimAnswer slow = SimAnswer::raw(503, "late");
    // Real milliseconds, since the simulator does not use the virtual clock. The wait of 400 ms
    // below outlasts it, so the late answer has its chance to do damage.
    slow.delayMs = 300;
    sim().script(QStringLiteral("skyvane.status"), slow, 1);
    // Not awaited: the refresh goes on by itself while the test logs out.
    store->refresh(false);
    QVERIFY(store->isRefreshing());
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.status")).size(), 1); // the cloud has it

    store->logout();
    // The flag falls at once, without waiting for the cancelled request to come back.
    QVERIFY(!store->isRefreshing());
    QTest::qWait(400);
    QVERIFY(!store->refreshError());
    QVERIFY(!store->status().hasData());

    // The next account's refresh is not held up by the cancelled one.
    waitForTask(store->login(m_cloud.account.phone, QStringLiteral("000000"))); // refused: stays signed out
    QVERIFY(!store->hasSession());
    waitForTask(store->requestSmsCode(m_cloud.account.phone));
    waitForTask(store->login(m_cloud.account.phone, m_cloud.account.smsCode));
    // Neither the late 503 nor the refused login may leave anything behind for the new session.
    QVERIFY(!store->refreshError());
    QVERIFY(store->status().hasData());
}

void AppStoreTest::logoutCancelsVerification()
{
    auto store = signedInStore();
    QVERIFY(saveControlPin(m_cloud.account.controlPin, Keychain::Prompt::never));
    SimAnswer slow = SimAnswer::raw(503, "late");
    slow.delayMs = 300;
    // Holds the verification in its first step, so the logout meets it half done, with the command
    // still waiting.
    sim().script(QStringLiteral("asd.publicKey"), slow, 1);
    store->cmd().startAction(Id::lock);
    QTRY_VERIFY(store->cmd().pinVerifying());

    store->logout();
    QVERIFY(!store->cmd().pinVerifying());
    QVERIFY(!store->cmd().pendingRun());
    QTest::qWait(400);
    // The late 503 would normally show as a failed phase. After a logout it must not, as the
    // command belonged to an account that is gone.
    QCOMPARE(store->cmd().doorPhase(), Phase::idle());
    QVERIFY(store->cmd().ran.isEmpty());
    QVERIFY(!store->cmd().pinVerified());
}

void AppStoreTest::logoutCancelsRun()
{
    auto store = signedInStore();
    verifyTypedPin(*store);
    store->cmd().run = slowRun;
    store->cmd().startAction(Id::lock);
    // Needs no waiting, because slowRun publishes its text before it first suspends.
    QCOMPARE(store->cmd().doorPhaseKind(), Kind::Running);

    store->logout();
    QCOMPARE(store->cmd().doorPhase(), Phase::idle());
    // The two virtual seconds can pass well within these 50 ms, so an uncancelled run would have
    // shown its success by now.
    QTest::qWait(50);
    QCOMPARE(store->cmd().doorPhase(), Phase::idle()); // the run's success never shows
}

// --- Login ---

void AppStoreTest::login_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("statusFails");
    QTest::newRow("demo account") << m_cloud.account.smsCode << false;
    QTest::newRow("first status fails") << m_cloud.account.smsCode << true;
    QTest::newRow("wrong code") << QStringLiteral("000000") << false;
}

void AppStoreTest::login()
{
    QFETCH(QString, code);
    QFETCH(bool, statusFails);

    TestStore store;
    QCOMPARE(waitForTask(store.requestSmsCode(m_cloud.account.phone)), QStringLiteral("验证码已发送"));
    if (statusFails)
        sim().script(QStringLiteral("skyvane.status"), SimAnswer::raw(503, "down"), 1);
    QSignalSpy sessionShown(&store, &AppStore::sessionChanged);
    QCoro::Task<> login = store.login(m_cloud.account.phone, code);
    // Set before the login first suspends, so a second tap already finds it under way.
    QVERIFY(store.isLoggingIn());
    waitForTask(std::move(login));
    QVERIFY(!store.isLoggingIn());

    if (code != m_cloud.account.smsCode) {
        QVERIFY(!store.hasSession());
        QVERIFY(!store.loginErrorText().isEmpty());
        // A refused login must not start the daily check-in, which asks for the points first.
        QCOMPARE(sim().recorded(QStringLiteral("checkin.points")).size(), 0);
        return;
    }
    QVERIFY(!store.loginError());
    QVERIFY(store.notice().isEmpty()); // the keychain took the session
    // One change only: the new session is published once, not again when its first status arrives.
    QCOMPARE(sessionShown.size(), 1);
    QCOMPARE(store.phone(), m_cloud.account.phone);
    // The daily check-in started; on a day the account has not signed, its second
    // reading of the points may already be in too.
    QTRY_VERIFY(!sim().recorded(QStringLiteral("checkin.points")).isEmpty());
    if (statusFails) {
        // The login itself stands although the first status failed: the session stays, and the
        // failure shows as a refresh error.
        QVERIFY(!store.status().hasData());
        QCOMPARE(store.refreshErrorText(), QStringLiteral("skyvane HTTP 503: down"));
        return;
    }
    QCOMPARE(store.status().doorLockValue(), SimCar::startingStatus().value(constants::doorLockKey()).toString());

    // A command then asks for the PIN once and runs.
    store.cmd().startAction(Id::unlock);
    QTRY_VERIFY(store.cmd().pinSheetPresented());
    waitForTask(store.cmd().verifyPin(m_cloud.account.controlPin, false));
    QCOMPARE(store.cmd().ran, QList<Run>{Run{Id::unlock}});
    QCOMPARE(store.session()->sdkToken, m_cloud.account.sdkToken);
}

// A setting the settings file would not take is told to the owner once, through the
// notice; the setting keeps its value.
void AppStoreTest::unsavedSettingIsNoticed()
{
    // Made before the settings location is broken, so it is there to hear about the failed write.
    TestStore store;
    // An ordinary file at a path that is used as a directory: nothing can be created beneath it,
    // so the write fails on any platform and for any user.
    const QString blocker = m_cloud.root.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    Defaults::setLocations(blocker, m_cloud.root.filePath(QStringLiteral("data")));
    // Runs even if a check below fails, so whatever comes afterwards finds a working settings
    // location.
    const auto restore =
        qScopeGuard([this] { storetest::useLocalSettings(m_cloud.root, QStringLiteral("test-store")); });

    QVERIFY(!Settings::instance().setControlConfirm(true));
    QCOMPARE(store.notice(), Settings::writeFailedText());
    // The value falls back along with the failed write, so the app does not act on a choice that
    // would be lost at the next start.
    QVERIFY(!Settings::instance().controlConfirm());
    store.clearNotice();
    QVERIFY(store.notice().isEmpty());
}

// Supplies a QCoreApplication, whose event loop is enough for the network and the signals; no
// display is needed.
QTEST_GUILESS_MAIN(AppStoreTest)
#include "test_appstore.moc"

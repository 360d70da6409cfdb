/*
 * Runs car commands from a store against a simulated cloud and checks what the user sees, what
 * goes over the wire and what the car ends up with. Most tests are tables: a data function fills
 * rows, and the test signs a store in, attaches a phase log and an outcome log, runs one command
 * and compares. Two channels are covered, skyvane, which is asked for a result, and asc, whose car
 * status is watched. The simulated cloud and the virtual clock are shared by the tests, so init()
 * has to put the state back before each row.
 */
#include "store/appstore.h"

#include "cloud/controlpin.h"
#include "cloud/session.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/ascroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "support/storedsettings.h"

#include "store/storetestsupport.h"

#include "async/detached.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using Run = AppStore::ActionRun;
using Id = CarActionId;
using Phase = AppStore::DoorPhase;
using Kind = AppStore::DoorPhaseKind;

// The tail of the running text. A row puts the action's label before it, so a lock shows
// 上锁指令已下发，等待车辆执行…; find car and trunk have texts of their own and spell them out.
const QString kRunning = QStringLiteral("指令已下发，等待车辆执行…");

// The commands part with its run callable directly, as the replay after a verification calls it.
class RunCommands : public StoreCommands {
public:
    explicit RunCommands(AppStore& store) : StoreCommands(store) { }
    using StoreCommands::runAction;
};

using RunStore = storetest::StoreWith<RunCommands>;

using storetest::PhaseLog;

// Every outcome the commands part reports, in order.
struct OutcomeLog {
    // The bool is the success flag. Comparing the whole list with one expected pair also shows
    // that the outcome was reported just once.
    QList<QPair<Run, bool>> entries;

    explicit OutcomeLog(AppStore& store)
    {
        // The lambda holds a pointer to this log and the connection lasts as long as the commands
        // object. The log must therefore not be copied or moved after construction, and no command
        // may finish once it is gone.
        QObject::connect(store.commands(), &StoreCommands::commandFinished, store.commands(),
                         [this](const Run& run, bool succeeded) { entries << qMakePair(run, succeeded); });
    }
};

// With the defaults the order says A/C off at temperature "0", and the seat pair is its only real
// content. A value of std::nullopt leaves the seat without a level; the rows below expect that to
// be sent as "0".
AppStore::AirOrder seatOrder(const QString& key, std::optional<QString> value, bool on = false,
                             const QString& temperature = QStringLiteral("0"))
{
    return AppStore::AirOrder{.on = on, .temperature = temperature, .seatKey = key, .seatValue = std::move(value)};
}

// Leaves the seat members unset, so this is a pure A/C order. The extra pairs reach the wire on
// asc only.
AppStore::AirOrder climateOrder(bool on, const QString& temperature, QList<QPair<QString, QString>> extra = {})
{
    return AppStore::AirOrder{.on = on, .temperature = temperature, .ascExtra = std::move(extra)};
}

// The inner parameters of a skyvane request (the envelope's data text).
QJsonObject skyvaneInner(const SimRequest& request)
{
    // Two parses are needed because the envelope carries its data as JSON text, not as a nested
    // object. Text that does not parse gives an empty object, so a wrong request shows up as
    // missing values in the comparison.
    const QJsonObject envelope = QJsonDocument::fromJson(request.body).object();
    return QJsonDocument::fromJson(envelope.value(constants::dataKey()).toString().toUtf8()).object();
}

QJsonObject ascBody(const SimRequest& request)
{
    // An asc body is the parameter object itself, with no envelope to unwrap.
    return QJsonDocument::fromJson(request.body).object();
}

// A skyvane result answer: data {status, message}.
SimAnswer skyvaneResult(qint64 status, const QString& message)
{
    using namespace constants;
    // The outer result code stays 200, so the query itself counts as answered and only the inner
    // status speaks for the car. For example skyvaneResult(2, "") leads a lock to
    // 执行结果未确认（result=2）.
    const QJsonObject data{{commandStatusKey(), status}, {commandMessageKey(), message}};
    return SimAnswer::json(
        {{resultCodeKey(), 200}, {skyvaneMessageKey(), QStringLiteral("success")}, {dataKey(), data}});
}

SimAnswer ascCode(const QString& code, const QString& message)
{
    // An empty message leaves the member out altogether. The failure text then has to be built
    // from the code, as in 车辆拒绝了指令 code=A00090.
    QJsonObject answer{{constants::codeKey(), code}};
    if (!message.isEmpty())
        answer.insert(constants::ascMessageKey(), message);
    return SimAnswer::json(answer);
}

QString ascRoute(const QString& skyvaneRoute)
{
    // QString::replace changes the string in place, hence the copy. "skyvane.lock" becomes
    // "asc.lock".
    return QString(skyvaneRoute).replace(QStringLiteral("skyvane."), QStringLiteral("asc."));
}

// The route a command is sent on (skyvane name; asc by the same suffix).
QString commandRoute(const Run& run)
{
    switch (CarActions::of(run.action).call.kind) {
    case CarCall::Kind::lock:
        return QStringLiteral("skyvane.lock");
    case CarCall::Kind::engine:
        return QStringLiteral("skyvane.engine");
    case CarCall::Kind::windows:
        return QStringLiteral("skyvane.windows");
    case CarCall::Kind::sunroof:
        return QStringLiteral("skyvane.sunroof");
    case CarCall::Kind::findCar:
        return QStringLiteral("skyvane.findCar");
    case CarCall::Kind::trunk:
        return QStringLiteral("skyvane.trunk");
    // Kinds without a route of their own go with the climate route below, so a new kind of call
    // that has its own route needs a case here, or the count of sent commands is taken on the
    // wrong route.
    default:
        break;
    }
    return QStringLiteral("skyvane.climate");
}

} // namespace

// addColumn and QFETCH carry these types in a QVariant, which needs them declared as metatypes.
// The macro specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Run)
Q_DECLARE_METATYPE(CarActionId)
Q_DECLARE_METATYPE(ControlChannel)
Q_DECLARE_METATYPE(SimAnswer)
Q_DECLARE_METATYPE(QList<AppStore::AirOrder>)

class CommandRunsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these three by name: initTestCase runs once before the tests, init before each
    // row of each test, cleanupTestCase once at the end.
    void initTestCase();
    void cleanupTestCase();
    void init();

    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // per row. The names have to match, or the test runs without its rows.
    void skyvaneRuns_data();
    void skyvaneRuns();
    void skyvaneFailures_data();
    void skyvaneFailures();
    void ascRuns_data();
    void ascRuns();
    void ascFailures_data();
    void ascFailures();

    void airOrders_data();
    void airOrders();
    void airOrderFailures_data();
    void airOrderFailures();

    void climateSwitchesOnSkyvane_data();
    void climateSwitchesOnSkyvane();
    void unsupportedOnTheChannel_data();
    void unsupportedOnTheChannel();

    void successDuringARefresh_data();
    void successDuringARefresh();

    void noSession();
    void logoutDuringRun_data();
    void logoutDuringRun();

    void endToEnd_data();
    void endToEnd();

private:
    CloudSim& sim() { return m_cloud.sim(); }
    Session session(ControlChannel channel) const;
    // A store with a stored session after its first refresh, holding a control token.
    std::unique_ptr<RunStore> signedInStore(ControlChannel channel);
    // Runs the command to its end and waits until its outcome has gone back to idle.
    void run(RunStore& store, const Run& command);
    // Runs a command that fails with `failure`: reported once, as failed, the failure
    // shown for 4 s between running and idle.
    void runFailing(RunStore& store, const Run& command, const QString& failure);

    QTemporaryDir m_root;
    storetest::BothCarsCloud m_cloud;
    // Starts at a fixed moment and is the time that phases are logged with, so durations such as
    // 4000 ms can be compared exactly instead of within a tolerance.
    VirtualClock m_clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::LocalTime)};
};

void CommandRunsTest::initTestCase()
{
    // A failure here makes Qt Test skip the tests, so none of them runs without its own settings
    // directory.
    QVERIFY(m_root.isValid());
    m_cloud.start();
    storetest::useLocalSettings(m_root, QStringLiteral("test-runs"));
    // The clock is installed by pointer and stays a member of this object, so cleanupTestCase has
    // to take it out again before the object is destroyed.
    Clock::setCurrent(&m_clock);
}

void CommandRunsTest::cleanupTestCase()
{
    Clock::setCurrent(nullptr);
    m_cloud.stop();
}

void CommandRunsTest::init()
{
    // Answers scripted by one row would otherwise be given to the next one as well.
    sim().clearScripts();
    storetest::settleKeychain(); // a logout's removals end first
    // Done after the keychain has settled: a removal still pending from the last logout could
    // otherwise take away what the next test stores.
    clearStoredSession(Keychain::Prompt::never);
    deleteControlPin(Keychain::Prompt::never);
    storedsettings::store("controlConfirm", QVariant());
    m_cloud.resetCars();
    {
        QMutexLocker lock(&m_cloud.account.mutex);
        // endToEnd sets the platform to 0 for its asc row; this puts back 1, the value its skyvane
        // row uses.
        m_cloud.account.vehicles.first().platform = 1;
    }
    // Comes last, so that a test starts with an empty list of requests.
    sim().clearRecorded();
}

// The channel is part of the session, so a row picks skyvane or asc here without going through a
// login. endToEnd is the test that takes the login path.
Session CommandRunsTest::session(ControlChannel channel) const
{
    return storetest::demoSession(m_cloud.account, channel);
}

std::unique_ptr<RunStore> CommandRunsTest::signedInStore(ControlChannel channel)
{
    auto store = storetest::startedStore<RunStore>(session(channel));
    // The token has to be there before a test begins. Without it a command started through the
    // gate would open the PIN sheet instead of running.
    waitForTask(store->cmd().verifyPin(m_cloud.account.controlPin, false));
    // QVERIFY cannot be used here, since it leaves the function with a plain return and this one
    // returns a value. qFatal ends the whole test program instead.
    if (!store->cmd().pinVerified())
        qFatal("the PIN was not accepted");
    // Drops the requests of the sign-in and the PIN check, so the counts in the tests hold only
    // what the command caused. A trunk row, for instance, expects exactly one status read.
    sim().clearRecorded();
    return store;
}

void CommandRunsTest::run(RunStore& store, const Run& command)
{
    // The task of the command is not enough to wait for: the outcome may still be on show when it
    // ends. Waiting for idle gives the phase log its last entry, which outcomeHold() and the phase
    // lists need.
    waitForTask(store.cmd().runAction(command));
    QVERIFY(QTest::qWaitFor([&] { return store.commands()->doorPhase() == Phase::idle(); }));
}

void CommandRunsTest::runFailing(RunStore& store, const Run& command, const QString& failure)
{
    // Both logs are made before the command starts, as they only see what is signalled after they
    // connect.
    PhaseLog log(store, m_clock);
    OutcomeLog outcomes(store);
    run(store, command);
    QCOMPARE(outcomes.entries, (QList<QPair<Run, bool>>{{command, false}}));
    // Running, failed, idle. The count also guards the access to entry 1 below, because a failed
    // QCOMPARE returns at once.
    QCOMPARE(log.entries.size(), 3);
    QCOMPARE(log.entries[1].first, Phase::failed(failure));
    // A failure stays 4000 ms, longer than the 2500 ms of a success.
    QCOMPARE(log.outcomeHold(), qint64(4000));
}

// --- skyvane ---

void CommandRunsTest::skyvaneRuns_data()
{
    using namespace constants;
    QTest::addColumn<Run>("command");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("success");
    QTest::addColumn<int>("queries"); // result queries (the car answers "not yet" once)
    QTest::addColumn<int>("refreshes"); // status reads after the success
    QTest::addColumn<QJsonObject>("change");

    // Gives the four windows the same state text. The rows expect "1" after ventilating, "2" after
    // closing and "3" after opening.
    const auto windows = [](const char* state) {
        const QString s = QString::fromLatin1(state);
        return QJsonObject{
            {windowFrontLeftKey(), s}, {windowFrontRightKey(), s}, {windowRearLeftKey(), s}, {windowRearRightKey(), s}};
    };
    // The two queries are one "not yet" and one "done". For the door lock the status value "0"
    // means locked and "1" unlocked.
    QTest::newRow("lock") << Run{Id::lock} << "上锁" + kRunning << QStringLiteral("上锁成功") << 2 << 1
                          << QJsonObject{{doorLockKey(), QStringLiteral("0")}};
    QTest::newRow("unlock") << Run{Id::unlock} << "解锁" + kRunning << QStringLiteral("解锁成功") << 2 << 1
                            << QJsonObject{{doorLockKey(), QStringLiteral("1")}};
    QTest::newRow("start") << Run{Id::start} << "启动" + kRunning << QStringLiteral("启动成功") << 2 << 1
                           << QJsonObject{{engineStateKey(), QStringLiteral("1")}};
    QTest::newRow("stop") << Run{Id::stop} << "熄火" + kRunning << QStringLiteral("熄火成功") << 2 << 1
                          << QJsonObject{{engineStateKey(), QStringLiteral("0")}};
    QTest::newRow("ventilate") << Run{Id::vent} << "车窗通风" + kRunning << QStringLiteral("车窗通风成功") << 2 << 1
                               << windows("1");
    QTest::newRow("close windows") << Run{Id::closeWindows} << "车窗关闭" + kRunning << QStringLiteral("车窗关闭成功")
                                   << 2 << 1 << windows("2");
    QTest::newRow("open windows") << Run{Id::openWindows} << "车窗全开" + kRunning << QStringLiteral("车窗全开成功")
                                  << 2 << 1 << windows("3");
    QTest::newRow("sunroof") << Run{Id::sunroofOpen} << "天窗打开" + kRunning << QStringLiteral("天窗打开成功") << 2
                             << 1 << QJsonObject{{sunroofStateKey(), QStringLiteral("7")}};
    // Nothing is asked after and nothing is read again, so the run succeeds as soon as the request
    // is accepted. The empty change means no single value is compared.
    QTest::newRow("find car") << Run{Id::find} << QStringLiteral("寻车指令已下发…") << QStringLiteral("寻车成功") << 0
                              << 0 << QJsonObject();
    // Like find car there is no result query, but one status read follows. Both texts differ from
    // the pattern of label and kRunning.
    QTest::newRow("trunk") << Run{Id::trunk} << QStringLiteral("后备箱解锁指令已下发…")
                           << QStringLiteral("后备箱已解锁") << 0 << 1 << QJsonObject();
}

// Running text, the queries 2 s apart until the car has done it, the success held
// 2.5 s, the refresh that shows the car's new state.
void CommandRunsTest::skyvaneRuns()
{
    QFETCH(Run, command);
    QFETCH(QString, running);
    QFETCH(QString, success);
    QFETCH(int, queries);
    QFETCH(int, refreshes);
    QFETCH(QJsonObject, change);

    {
        // The values are written before the store exists, so its first refresh already reads them.
        // The lock ends with this block, before the store starts talking to the cloud.
        QMutexLocker lock(&m_cloud.car.mutex);
        // The start values follow the action's switch: true gives door lock "1" and engine "0",
        // false gives the reverse. The car thus starts from a known state instead of whatever an
        // earlier default left.
        const bool on = CarActions::of(command.action).call.on;
        m_cloud.car.status.insert(constants::doorLockKey(), on ? QStringLiteral("1") : QStringLiteral("0"));
        m_cloud.car.status.insert(constants::engineStateKey(), on ? QStringLiteral("0") : QStringLiteral("1"));
    }
    auto store = signedInStore(ControlChannel::skyvane);
    PhaseLog log(*store, m_clock);
    OutcomeLog outcomes(*store);
    const QDateTime start = m_clock.now();
    run(*store, command);
    // The command object is compared too, so the outcome has to name the run that was started.
    QCOMPARE(outcomes.entries, (QList<QPair<Run, bool>>{{command, true}}));

    QCOMPARE(log.phases(), (QList<Phase>{Phase::running(running), Phase::success(success), Phase::idle()}));
    // Entry 1 is the success. Two queries put it at 4000 ms, so each query costs one wait of 2 s,
    // the first included; find car and trunk have none and succeed at 0 ms.
    QCOMPARE(log.entries[1].second - start.toMSecsSinceEpoch(), qint64(2000 * queries));
    QCOMPARE(log.outcomeHold(), qint64(2500));
    // One request for the command itself: the polling repeats the query, never the command.
    QCOMPARE(sim().recorded(commandRoute(command)).size(), 1);
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.result")).size(), queries);
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.status")).size(), refreshes);
    // The car carried it out, and the store shows the car's status.
    QJsonObject car;
    {
        QMutexLocker lock(&m_cloud.car.mutex);
        car = m_cloud.car.status;
    }
    // Checks the simulated car, not the store, so a command that was only shown as done would fail
    // here.
    for (auto it = change.begin(); it != change.end(); ++it)
        QCOMPARE(statusValueText(car.value(it.key())), it.value().toString());
    // Compares the whole status rather than the changed value. For find car, which reads nothing
    // afterwards, it shows that the first status still holds.
    QCOMPARE(store->status(), VehicleStatus::fromJson(car));
}

void CommandRunsTest::skyvaneFailures_data()
{
    QTest::addColumn<Run>("command");
    QTest::addColumn<QString>("refusal"); // the car refuses every command with it
    QTest::addColumn<int>("pendingQueries");
    QTest::addColumn<QString>("scriptRoute");
    QTest::addColumn<SimAnswer>("scriptAnswer");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("queries");

    using namespace constants;
    // A placeholder for rows with an empty scriptRoute; it is never handed to the simulator.
    const SimAnswer none;
    const QString unconfirmed = QStringLiteral("执行结果未确认");
    // Here the cloud turns the request down itself with a code other than 200, unlike
    // skyvaneResult(), where the call succeeds and the car's status tells the rest.
    const SimAnswer refused =
        SimAnswer::json({{resultCodeKey(), 4001}, {skyvaneMessageKey(), QStringLiteral("车辆不在线")}});

    // A lock keeps asking whatever the answer, and names the last one.
    QTest::newRow("lock refused by the car") << Run{Id::lock} << QStringLiteral("车门未关") << 0 << QString() << none
                                             << QStringLiteral("执行结果未确认（result=1）") << 10;
    // Ten pending answers outlast the run, which gives up after its tenth query. The text names
    // -1, the status of an answer that is still pending.
    QTest::newRow("lock never done") << Run{Id::unlock} << QString() << 10 << QString() << none
                                     << QStringLiteral("执行结果未确认（result=-1）") << 10;
    QTest::newRow("lock with status 2") << Run{Id::lock} << QString() << 0 << QStringLiteral("skyvane.result")
                                        << skyvaneResult(2, QString()) << QStringLiteral("执行结果未确认（result=2）")
                                        << 10;
    // The others stop at a refusal with its message.
    QTest::newRow("start refused by the car") << Run{Id::start} << QStringLiteral("发动机故障") << 0 << QString()
                                              << none << QStringLiteral("发动机故障") << 1;
    // Status 1 with an empty message does not stop the run: it keeps asking up to the tenth query
    // and ends as unconfirmed. Compare the row above, where the same action with a message stops
    // after one.
    QTest::newRow("start refused without message")
        << Run{Id::start} << QString() << 0 << QStringLiteral("skyvane.result") << skyvaneResult(1, QString())
        << unconfirmed << 10;
    // The same ten queries as for a lock, but the text has no （result=…） part; that belongs to
    // lock and unlock.
    QTest::newRow("windows never done") << Run{Id::closeWindows} << QString() << 10 << QString() << none << unconfirmed
                                        << 10;
    QTest::newRow("sunroof refused by the car") << Run{Id::sunroofTilt} << QStringLiteral("天窗故障") << 0 << QString()
                                                << none << QStringLiteral("天窗故障") << 1;
    // Errors of the cloud calls end the run with their message.
    QTest::newRow("send refused") << Run{Id::lock} << QString() << 0 << QStringLiteral("skyvane.lock") << refused
                                  << QStringLiteral("skyvane 拒绝 resultCode=4001 车辆不在线") << 0;
    // An HTTP error on the first query ends the run there, without another try, and the text holds
    // the HTTP status and the body.
    QTest::newRow("query fails") << Run{Id::stop} << QString() << 0 << QStringLiteral("skyvane.result")
                                 << SimAnswer::raw(503, "down") << QStringLiteral("skyvane HTTP 503: down") << 1;
    // The same answer as in "send refused", but find car shows the bare message, without the
    // prefix and the code.
    QTest::newRow("find car refused") << Run{Id::find} << QString() << 0 << QStringLiteral("skyvane.findCar") << refused
                                      << QStringLiteral("车辆不在线") << 0;
    // This answer has no message, so the text falls back to the result code.
    QTest::newRow("trunk refused") << Run{Id::trunk} << QString() << 0 << QStringLiteral("skyvane.trunk")
                                   << SimAnswer::json({{resultCodeKey(), 4002}})
                                   << QStringLiteral("后备箱解锁失败 resultCode=4002") << 0;
}

// A failure shows for 4 s; nothing is refreshed.
void CommandRunsTest::skyvaneFailures()
{
    QFETCH(Run, command);
    QFETCH(QString, refusal);
    QFETCH(int, pendingQueries);
    QFETCH(QString, scriptRoute);
    QFETCH(SimAnswer, scriptAnswer);
    QFETCH(QString, failure);
    QFETCH(int, queries);

    // With 0 pending queries the refusal comes with the first answer. With 10 and no refusal the
    // car is still at "not yet" when the run gives up.
    m_cloud.car.answerCommands(pendingQueries, refusal);
    if (!scriptRoute.isEmpty())
        sim().script(scriptRoute, scriptAnswer);
    auto store = signedInStore(ControlChannel::skyvane);
    // Taken after the sign-in's refresh, so the comparison at the end shows that the failed
    // command left the store's status alone.
    const VehicleStatus before = store->status();
    runFailing(*store, command, failure);
    // A failed check inside runFailing() only leaves that function. Without this test the checks
    // below would go on and add misleading failures.
    if (QTest::currentTestFailed())
        return;
    // The count tells a run that stopped at a refusal (1) from one that used up its queries (10)
    // and one that never got past sending (0).
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.result")).size(), queries);
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.status")).size(), 0);
    QCOMPARE(store->status(), before);
}

// --- asc ---

void CommandRunsTest::ascRuns_data()
{
    using namespace constants;
    QTest::addColumn<Run>("command");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("success");
    QTest::addColumn<int>("statusReads"); // by the command's watch and any refresh
    QTest::addColumn<QJsonObject>("change");

    // The window states are written as on skyvane; only the way they are confirmed differs.
    const auto windows = [](const char* state) {
        const QString s = QString::fromLatin1(state);
        return QJsonObject{
            {windowFrontLeftKey(), s}, {windowFrontRightKey(), s}, {windowRearLeftKey(), s}, {windowRearRightKey(), s}};
    };
    // The watch reads twice (the car shows the change on the second read); no refresh follows.
    QTest::newRow("unlock") << Run{Id::unlock} << "解锁" + kRunning << QStringLiteral("解锁成功") << 2
                            << QJsonObject{{doorLockKey(), QStringLiteral("1")}};
    QTest::newRow("start") << Run{Id::start} << "启动" + kRunning << QStringLiteral("启动成功") << 2
                           << QJsonObject{{engineStateKey(), QStringLiteral("1")}};
    QTest::newRow("ventilate") << Run{Id::vent} << "车窗通风" + kRunning << QStringLiteral("车窗通风成功") << 2
                               << windows("1");
    QTest::newRow("open windows") << Run{Id::openWindows} << "车窗全开" + kRunning << QStringLiteral("车窗全开成功")
                                  << 2 << windows("3");
    QTest::newRow("sunroof") << Run{Id::sunroofTilt} << "天窗翘起" + kRunning << QStringLiteral("天窗翘起成功") << 2
                             << QJsonObject{{sunroofStateKey(), QStringLiteral("1")}};
    // No status read at all: as on skyvane, success rests on the accepted request alone.
    QTest::newRow("find car") << Run{Id::find} << QStringLiteral("寻车指令已下发…") << QStringLiteral("寻车成功") << 0
                              << QJsonObject();
    // One read instead of the two that a watched command needs, and no particular change is
    // expected from it.
    QTest::newRow("trunk") << Run{Id::trunk} << QStringLiteral("后备箱解锁指令已下发…")
                           << QStringLiteral("后备箱已解锁") << 1 << QJsonObject();
}

// The store takes the status the watch ended with.
void CommandRunsTest::ascRuns()
{
    QFETCH(Run, command);
    QFETCH(QString, running);
    QFETCH(QString, success);
    QFETCH(int, statusReads);
    QFETCH(QJsonObject, change);

    auto store = signedInStore(ControlChannel::asc);
    PhaseLog log(*store, m_clock);
    OutcomeLog outcomes(*store);
    run(*store, command);
    QCOMPARE(outcomes.entries, (QList<QPair<Run, bool>>{{command, true}}));

    QCOMPARE(log.phases(), (QList<Phase>{Phase::running(running), Phase::success(success), Phase::idle()}));
    QCOMPARE(log.outcomeHold(), qint64(2500));
    // The command's route is worked out with its skyvane name and then translated, for example
    // "skyvane.windows" to "asc.windows".
    QCOMPARE(sim().recorded(ascRoute(commandRoute(command))).size(), 1);
    // For the watched commands this also rules out a refresh after the success: the two reads of
    // the watch are the full count.
    QCOMPARE(sim().recorded(QStringLiteral("asc.status")).size(), statusReads);
    QJsonObject car;
    {
        QMutexLocker lock(&m_cloud.ascCar.mutex);
        car = m_cloud.ascCar.status;
    }
    // The asc read reports the average consumption under its own member.
    car.insert(constants::averageFuelKey(), car.value(constants::ascAverageFuelKey()));
    for (auto it = change.begin(); it != change.end(); ++it)
        QCOMPARE(statusValueText(car.value(it.key())), it.value().toString());
    // car is a local copy, so the member added above changes only the expected value and not the
    // simulated car.
    QCOMPARE(store->status(), VehicleStatus::fromJson(car));
}

void CommandRunsTest::ascFailures_data()
{
    QTest::addColumn<Run>("command");
    QTest::addColumn<bool>("busy");
    // How many status reads pass before the car shows the change; -1 stands for a car that never
    // shows it. The busy rows do not get as far as a read.
    QTest::addColumn<int>("readsBeforeChange");
    QTest::addColumn<QString>("failure");

    // One text for the three busy rows: a busy answer is shown the same way whatever the command
    // was.
    const QString busy = QStringLiteral("有指令正在下发，请稍后再试");
    QTest::newRow("lock while busy") << Run{Id::lock} << true << 1 << busy;
    QTest::newRow("trunk while busy") << Run{Id::trunk} << true << 1 << busy;
    QTest::newRow("find car while busy") << Run{Id::find} << true << 1 << busy;
    QTest::newRow("car never shows it") << Run{Id::start} << false << -1 << QStringLiteral("执行结果未确认");
}

void CommandRunsTest::ascFailures()
{
    QFETCH(Run, command);
    QFETCH(bool, busy);
    QFETCH(int, readsBeforeChange);
    QFETCH(QString, failure);

    // Only the busy flag is set; the other two members stay empty.
    m_cloud.ascCar.answerCommands({busy, {}, {}});
    {
        QMutexLocker lock(&m_cloud.ascCar.mutex);
        m_cloud.ascCar.readsBeforeChange = readsBeforeChange;
    }
    auto store = signedInStore(ControlChannel::asc);
    const VehicleStatus before = store->status();
    runFailing(*store, command, failure);
    if (QTest::currentTestFailed())
        return;
    // A busy answer ends the run at sending, so the status is never read. Otherwise the watch
    // gives up after ten reads without a change, the same limit as the result queries on skyvane.
    QCOMPARE(sim().recorded(QStringLiteral("asc.status")).size(), busy ? 0 : 10);
    QCOMPARE(store->status(), before);
}

// --- Climate orders ---

void CommandRunsTest::airOrders_data()
{
    using namespace constants;
    QTest::addColumn<ControlChannel>("channel");
    QTest::addColumn<QList<AppStore::AirOrder>>("orders");
    // What each order sends, in order: asc route and body members, or the skyvane
    // climate parameters that matter.
    QTest::addColumn<QStringList>("routes");
    // One object per entry in routes, at the same index. Only the members listed here are
    // compared, so an entry need not repeat the whole body.
    QTest::addColumn<QList<QJsonObject>>("sent");

    const QString two = QStringLiteral("2");
    const QString zero = QStringLiteral("0");
    const QString one = QStringLiteral("1");
    const QString t = QStringLiteral("22.0");
    // Two orders in one run, to show that they are sent separately and in this order.
    const QList<AppStore::AirOrder> seats{seatOrder(driverSeatHeatKey(), two), seatOrder(passengerSeatHeatKey(), two)};
    // An order with the A/C on at 22.0 and a seat without a level, so the rows can show which of
    // these parts each channel sends.
    const QList<AppStore::AirOrder> vent{seatOrder(driverSeatVentKey(), std::nullopt, true, t)};
    const QList<AppStore::AirOrder> defrost{climateOrder(true, t, {{ascDefrostKey(), one}})};
    // A climate order followed by a seat order; on asc the two belong to different routes.
    const QList<AppStore::AirOrder> mixed{climateOrder(false, zero, {{ascPurifierKey(), zero}}),
                                          seatOrder(extraSeatKey(), two)};
    const QString climate = QStringLiteral("skyvane.climate");

    // skyvane has no seat route: the pair travels inside a climate order, next to the default
    // switch "0" and temperature "0".
    QTest::newRow("skyvane seat heat")
        << ControlChannel::skyvane << seats << QStringList{climate, climate}
        << QList<QJsonObject>{{{airStateKey(), zero}, {temperatureKey(), zero}, {driverSeatHeatKey(), two}},
                              {{airStateKey(), zero}, {temperatureKey(), zero}, {passengerSeatHeatKey(), two}}};
    // asc sends a seat order on its own route and under its own key names, so driverSeatHeatKey()
    // goes out as ascDriverSeatHeatKey().
    QTest::newRow("asc seat heat") << ControlChannel::asc << seats
                                   << QStringList{QStringLiteral("asc.seat"), QStringLiteral("asc.seat")}
                                   << QList<QJsonObject>{{{ascDriverSeatHeatKey(), two}},
                                                         {{ascPassengerSeatHeatKey(), two}}};
    QTest::newRow("skyvane seat without value")
        << ControlChannel::skyvane << vent << QStringList{climate}
        << QList<QJsonObject>{{{airStateKey(), one}, {temperatureKey(), t}, {driverSeatVentKey(), zero}}};
    // The missing level becomes "0" here too. The A/C switch and the temperature are not sent,
    // which the body size check in airOrders() confirms.
    QTest::newRow("asc seat without value") << ControlChannel::asc << vent << QStringList{QStringLiteral("asc.seat")}
                                            << QList<QJsonObject>{{{ascDriverSeatVentKey(), zero}}};
    // skyvane cannot say defrost: the order goes as a plain A/C order.
    QTest::newRow("skyvane defrost") << ControlChannel::skyvane << defrost << QStringList{climate}
                                     << QList<QJsonObject>{{{airStateKey(), one}, {temperatureKey(), t}}};
    // The switch goes out under two keys with the same value, and the extra pair is added next to
    // them.
    QTest::newRow("asc defrost") << ControlChannel::asc << defrost << QStringList{QStringLiteral("asc.climate")}
                                 << QList<QJsonObject>{{{airSwitchKey(), one},
                                                        {ascAirSwitchKeyB(), one},
                                                        {ascTemperatureKey(), t},
                                                        {ascDefrostKey(), one}}};
    QTest::newRow("asc climate then seat")
        << ControlChannel::asc << mixed << QStringList{QStringLiteral("asc.climate"), QStringLiteral("asc.seat")}
        << QList<QJsonObject>{{{airSwitchKey(), zero},
                               {ascAirSwitchKeyB(), zero},
                               {ascTemperatureKey(), zero},
                               {ascPurifierKey(), zero}},
                              {{ascExtraSeatKey(), two}}};
    // An empty list sends no order, yet airOrders() still expects the running text, the success
    // and one refresh.
    QTest::newRow("skyvane nothing") << ControlChannel::skyvane << QList<AppStore::AirOrder>() << QStringList()
                                     << QList<QJsonObject>();
    QTest::newRow("asc nothing") << ControlChannel::asc << QList<AppStore::AirOrder>() << QStringList()
                                 << QList<QJsonObject>();
}

// The orders go one after the other, under one running text and one success, then a refresh.
void CommandRunsTest::airOrders()
{
    QFETCH(ControlChannel, channel);
    QFETCH(QList<AppStore::AirOrder>, orders);
    QFETCH(QStringList, routes);
    QFETCH(QList<QJsonObject>, sent);

    auto store = signedInStore(channel);
    PhaseLog log(*store, m_clock);
    OutcomeLog outcomes(*store);
    // The label comes from the action, not from the orders. The test runs each row as seatHeatOn,
    // so even the defrost rows show the seat heating text.
    const QString label = QStringLiteral("座椅加热开启");
    const Run seatHeat{Id::seatHeatOn, orders};
    run(*store, seatHeat);
    QCOMPARE(outcomes.entries, (QList<QPair<Run, bool>>{{seatHeat, true}}));

    QCOMPARE(log.phases(),
             (QList<Phase>{Phase::running(label + kRunning), Phase::success(label + QStringLiteral("成功")),
                           Phase::idle()}));
    QCOMPARE(log.outcomeHold(), qint64(2500));

    QList<SimRequest> commands;
    // Picks the orders out of the full record in the order they were sent, across both route
    // names. Result queries and status reads drop out, since their routes contain neither word.
    for (const SimRequest& request : sim().recorded())
        if (request.route.contains(u"climate") || request.route.contains(u"seat"))
            commands << request;
    // Must come before the loop, which uses the index for routes and sent as well.
    QCOMPARE(commands.size(), routes.size());
    for (int i = 0; i < commands.size(); ++i) {
        QCOMPARE(commands[i].route, routes[i]);
        const QJsonObject body = channel == ControlChannel::asc ? ascBody(commands[i]) : skyvaneInner(commands[i]);
        // Checks only that the listed members are there with their values; what must not be there
        // is checked separately below.
        for (auto it = sent[i].begin(); it != sent[i].end(); ++it)
            QCOMPARE(body.value(it.key()).toString(), it.value().toString());
        if (channel == ControlChannel::skyvane) {
            // Nothing of the asc extras, one seat pair at most.
            QVERIFY(!body.contains(constants::ascDefrostKey()) && !body.contains(constants::ascPurifierKey()));
        } else if (routes[i] == u"asc.seat") {
            QCOMPARE(body.size(), 3 + 1); // the command head and the one seat pair
        }
    }
    // Each skyvane order is asked after until done (once "not yet", then done).
    if (channel == ControlChannel::skyvane)
        QCOMPARE(sim().recorded(QStringLiteral("skyvane.result")).size(), 2 * int(orders.size()));
    // One refresh for the whole list, not one per order, and also one when the list is empty.
    const QString statusRoute =
        channel == ControlChannel::asc ? QStringLiteral("asc.status") : QStringLiteral("skyvane.status");
    QCOMPARE(sim().recorded(statusRoute).size(), 1);
}

void CommandRunsTest::airOrderFailures_data()
{
    QTest::addColumn<ControlChannel>("channel");
    QTest::addColumn<QString>("route");
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<QString>("failure");

    const SimAnswer none;
    // An empty route means that no answer is scripted; the failure text itself is then given to
    // the car as its refusal.
    QTest::newRow("skyvane refused by the car")
        << ControlChannel::skyvane << QString() << none << QStringLiteral("空调故障");
    // A status of -1 means not done yet. Scripted as the answer to the queries, it keeps the first
    // order pending until the run gives up.
    QTest::newRow("skyvane never done") << ControlChannel::skyvane << QStringLiteral("skyvane.result")
                                        << skyvaneResult(-1, QString()) << QStringLiteral("执行结果未确认");
    // The busy code has a fixed text of its own, which wins over the message in the answer.
    QTest::newRow("asc climate busy") << ControlChannel::asc << QStringLiteral("asc.climate")
                                      << ascCode(QStringLiteral("A00082"), QStringLiteral("指令下发中"))
                                      << QStringLiteral("有指令正在下发，请稍后再试");
    QTest::newRow("asc climate refused") << ControlChannel::asc << QStringLiteral("asc.climate")
                                         << ascCode(QStringLiteral("A00090"), QString())
                                         << QStringLiteral("车辆拒绝了指令 code=A00090");
    // With any message present the message alone is shown, without the code that the row above
    // falls back to.
    QTest::newRow("asc climate refused with message")
        << ControlChannel::asc << QStringLiteral("asc.climate")
        << ascCode(QStringLiteral("A00091"), QStringLiteral("车辆未熄火")) << QStringLiteral("车辆未熄火");
    // An HTTP error whose body is not JSON: the text is made of the HTTP status and the raw body.
    QTest::newRow("asc climate unreadable")
        << ControlChannel::asc << QStringLiteral("asc.climate") << SimAnswer::raw(502, "gateway")
        << QStringLiteral("quellarcloud HTTP 502: gateway");
}

// The first order fails: the second is never sent, the failure shows 4 s, no refresh.
void CommandRunsTest::airOrderFailures()
{
    QFETCH(ControlChannel, channel);
    QFETCH(QString, route);
    QFETCH(SimAnswer, answer);
    QFETCH(QString, failure);

    // 0 pending queries, so the refusal is the answer to the first query of the first order.
    if (route.isEmpty())
        m_cloud.car.answerCommands(0, failure);
    auto store = signedInStore(channel);
    if (!route.isEmpty())
        sim().script(route, answer);
    // The first order goes by asc.climate and the second by asc.seat, so on asc a second order
    // sent by mistake would be seen on a route of its own.
    const QList<AppStore::AirOrder> orders{climateOrder(true, QStringLiteral("24.0")),
                                           seatOrder(constants::driverSeatHeatKey(), QStringLiteral("2"))};
    runFailing(*store, Run{Id::acOn, orders}, failure);
    if (QTest::currentTestFailed())
        return;
    if (channel == ControlChannel::skyvane) {
        // On skyvane both orders would use this route, so a count of 1 is what shows that the
        // second was not sent.
        QCOMPARE(sim().recorded(QStringLiteral("skyvane.climate")).size(), 1);
        QCOMPARE(sim().recorded(QStringLiteral("skyvane.status")).size(), 0);
    } else {
        QCOMPARE(sim().recorded(QStringLiteral("asc.climate")).size(), 1);
        QCOMPARE(sim().recorded(QStringLiteral("asc.seat")).size(), 0);
        QCOMPARE(sim().recorded(QStringLiteral("asc.status")).size(), 0);
    }
}

void CommandRunsTest::climateSwitchesOnSkyvane_data()
{
    QTest::addColumn<CarActionId>("action");
    QTest::addColumn<QString>("airState"); // the status value: "0" while the A/C runs
    QTest::addColumn<QString>("sentOn"); // the order's switch as sent
    QTest::addColumn<QString>("sentTemperature");
    QTest::addColumn<QString>("label");

    // These two are the order's sense of the switch. The status has it the other way round, so in
    // the airState column `on` ("1") means that the A/C is off and `off` ("0") that it is running.
    const QString on = QStringLiteral("1");
    const QString off = QStringLiteral("0");
    const QString t = QStringLiteral("23.5");
    // Defrost switches the A/C on at the set temperature, whether it is asked on or off.
    QTest::newRow("defrost on") << Id::defrostOn << on << on << t << QStringLiteral("前除霜开启");
    // With the A/C off, switching defrost off still sends switch "1" at 23.5, the same order as
    // for switching it on. Only the label differs.
    QTest::newRow("defrost off") << Id::defrostOff << on << on << t << QStringLiteral("前除霜关闭");
    QTest::newRow("defrost off, A/C running") << Id::defrostOff << off << on << t << QStringLiteral("前除霜关闭");
    // Purification keeps the A/C as it is.
    QTest::newRow("purifier on, A/C off") << Id::purifierOn << on << off << off << QStringLiteral("空气净化开启");
    // Status "0" means the A/C runs, so the order repeats that as switch "1" with the set
    // temperature 23.5. In the row above the A/C is off, and both go out as "0".
    QTest::newRow("purifier off, A/C running")
        << Id::purifierOff << off << on << t << QStringLiteral("空气净化关闭");
}

// On skyvane, front defrost and air purification go as one A/C order, without their
// own pair, built from the status when the action starts: one order on the wire, then
// the action's success.
void CommandRunsTest::climateSwitchesOnSkyvane()
{
    using namespace constants;
    QFETCH(CarActionId, action);
    QFETCH(QString, airState);
    QFETCH(QString, sentOn);
    QFETCH(QString, sentTemperature);
    QFETCH(QString, label);
    {
        QMutexLocker lock(&m_cloud.car.mutex);
        m_cloud.car.status.insert(airStateKey(), airState);
        m_cloud.car.status.insert(setTemperatureKey(), QStringLiteral("23.5"));
    }
    auto store = signedInStore(ControlChannel::skyvane);
    // The order is built from the store's status, so that status has to be up to date before the
    // action starts.
    waitForTask(store->refresh(true));
    // Checks the starting point, including the reversed sense: "0" in the status has to read as
    // A/C on.
    QCOMPARE(store->status().airConditionerOn(), airState == u"0");
    // The extra refresh must not count among the requests of the action.
    sim().clearRecorded();
    PhaseLog log(*store, m_clock);
    OutcomeLog outcomes(*store);

    // Through the gate, as the A/C card starts it.
    store->cmd().startAction(action);
    // startAction() gives no task to wait for, so the test polls until the outcome arrives.
    QTRY_COMPARE(outcomes.entries.size(), 1);
    QVERIFY(outcomes.entries.first().second);
    QTRY_COMPARE(store->cmd().doorPhase(), Phase::idle());
    QCOMPARE(log.phases(),
             (QList<Phase>{Phase::running(label + kRunning), Phase::success(label + QStringLiteral("成功")),
                           Phase::idle()}));

    const QList<SimRequest> orders = sim().recorded(QStringLiteral("skyvane.climate"));
    QCOMPARE(orders.size(), 1);
    const QJsonObject inner = skyvaneInner(orders.first());
    QCOMPARE(inner.value(airStateKey()).toString(), sentOn);
    // The temperature follows the switch: 23.5 when the order switches on, "0" when it switches
    // off.
    QCOMPARE(inner.value(temperatureKey()).toString(), sentTemperature);
    // The A/C order's own parameters and the car's, nothing else.
    QStringList keys = inner.keys();
    keys.sort();
    // The exact set of parameters. Both lists are sorted so that order does not matter, and a
    // defrost or purifier pair that slipped in would make them differ.
    QStringList expected{airStateKey(), temperatureKey(), climateExtraKeyA(), airSwitchKey(), userIdName(), vinKey()};
    expected.sort();
    QCOMPARE(keys, expected);
}

void CommandRunsTest::unsupportedOnTheChannel_data()
{
    QTest::addColumn<Run>("command");
    QTest::newRow("tailgate") << Run{Id::tailgateOpen};
    QTest::newRow("wheel heat") << Run{Id::wheelHeatOn};
}

// An action the account's channel cannot send fails at once and sends nothing.
void CommandRunsTest::unsupportedOnTheChannel()
{
    QFETCH(Run, command);
    auto store = signedInStore(ControlChannel::skyvane);
    // runFailing() still expects a running phase before the failure, although no request goes out.
    runFailing(*store, command, QStringLiteral("参数待抓包，暂不可用"));
    // The full record is empty, so there was neither a command nor a status read.
    QVERIFY(sim().recorded().isEmpty());
}

// --- A status read in flight ---

void CommandRunsTest::successDuringARefresh_data()
{
    QTest::addColumn<bool>("silent"); // the read in flight
    QTest::newRow("during the periodic read") << true;
    QTest::newRow("during a shown read") << false;
}

// A command succeeds while a status read asked for before it is under way: that read
// may show the car as it was, so a fresh one follows it, once.
void CommandRunsTest::successDuringARefresh()
{
    QFETCH(bool, silent);
    {
        QMutexLocker lock(&m_cloud.car.mutex);
        // Starts unlocked, so that the answer held below says "1" and can be told from the "0"
        // after the lock.
        m_cloud.car.status.insert(constants::doorLockKey(), QStringLiteral("1"));
    }
    auto store = signedInStore(ControlChannel::skyvane);
    const QString status = QStringLiteral("skyvane.status");
    // Has to be set before the refresh starts, or its answer would go straight through.
    sim().hold(status);
    // A failed check returns from the test early. The guard then still lets the held answer go, so
    // that it does not hang over the store and the tests after it.
    auto release = qScopeGuard([this, status] { sim().release(status); });
    // Started without waiting: the answer is held, so waiting for the task here would never end.
    startDetached(store->refresh(silent), "the read in flight");
    // Its answer, the car before the command, is made and waits.
    QTRY_COMPARE(sim().heldAnswers(), 1);

    OutcomeLog outcomes(*store);
    // The command gets to its success and back to idle while the read hangs, so its run must not
    // wait for the refresh.
    run(*store, Run{Id::lock});
    QCOMPARE(outcomes.entries, (QList<QPair<Run, bool>>{{Run{Id::lock}, true}}));
    QVERIFY(store->isRefreshing());
    // The refresh after the success has not been sent yet. It waits for the read in flight instead
    // of running beside it.
    QCOMPARE(sim().recorded(status).size(), 1);

    // The release is done by hand from here on; dismissing the guard keeps it from happening
    // twice.
    release.dismiss();
    sim().release(status);
    // The store has to count as refreshing until the follow-up read is done too, since the number
    // of reads is checked right after.
    QTRY_VERIFY(!store->isRefreshing());
    QCOMPARE(sim().recorded(status).size(), 2);
    // "0" can only come from the second read; the held one was made before the command and says
    // "1".
    QCOMPARE(store->status().doorLockValue(), QStringLiteral("0"));
    QVERIFY(!store->refreshError());
}

// --- Session ---

void CommandRunsTest::noSession()
{
    // Built directly, without a stored session; init() has removed what an earlier test may have
    // left.
    RunStore store;
    PhaseLog log(store, m_clock);
    OutcomeLog outcomes(store);
    waitForTask(store.cmd().runAction(Run{Id::lock}));
    // A run with orders takes another path than a plain command, so both are tried.
    waitForTask(store.cmd().runAction(Run{Id::acOn, {climateOrder(true, QStringLiteral("22.0"))}}));
    // Lets the event loop turn for a moment, so that something queued by the two calls would show
    // up in the logs.
    QTest::qWait(20);
    QVERIFY(log.entries.isEmpty());
    QVERIFY(outcomes.entries.isEmpty());
    QVERIFY(sim().recorded().isEmpty());
}

void CommandRunsTest::logoutDuringRun_data()
{
    using namespace constants;
    QTest::addColumn<ControlChannel>("channel");
    QTest::addColumn<CarActionId>("action");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("slowRoute"); // logout while this request is under way
    QTest::addColumn<SimAnswer>("slowAnswer");

    SimAnswer notYet = SimAnswer::json({{resultCodeKey(), 1008}, {skyvaneMessageKey(), QStringLiteral("指令执行中")}});
    // The delay leaves time to log out while the request is still open, and it is shorter than the
    // wait at the end of the test, so the late answer does arrive.
    notYet.delayMs = 300;
    // A late error. If the stopped run still handled it, it would appear as a failed command or as
    // a refresh error.
    SimAnswer unreadable = SimAnswer::raw(503, "late");
    unreadable.delayMs = 300;
    QTest::newRow("skyvane polling") << ControlChannel::skyvane << Id::unlock << "解锁" + kRunning
                                     << QStringLiteral("skyvane.result") << notYet;
    // Two seat orders: the second is never sent.
    QTest::newRow("skyvane climate") << ControlChannel::skyvane << Id::seatHeatOn << "座椅加热开启" + kRunning
                                     << QStringLiteral("skyvane.result") << notYet;
    // Here the open request is a status read of the watch, which is why the test also looks at
    // refreshError().
    QTest::newRow("asc watching") << ControlChannel::asc << Id::unlock << "解锁" + kRunning
                                  << QStringLiteral("asc.status") << unreadable;
    // The logout falls on the command itself, before anything could be watched.
    QTest::newRow("asc climate") << ControlChannel::asc << Id::acOff << "空调关闭" + kRunning
                                 << QStringLiteral("asc.climate") << unreadable;
}

// The run stops: no outcome, no further request, no refresh.
void CommandRunsTest::logoutDuringRun()
{
    QFETCH(ControlChannel, channel);
    QFETCH(CarActionId, action);
    QFETCH(QString, running);
    QFETCH(QString, slowRoute);
    QFETCH(SimAnswer, slowAnswer);

    auto store = signedInStore(channel);
    sim().script(slowRoute, slowAnswer);
    PhaseLog log(*store, m_clock);
    OutcomeLog outcomes(*store);
    // Through the gate, unkept, as a page starts it.
    store->cmd().startAction(action);
    // Waits until the simulator has seen the slow request, so the logout is certain to come while
    // the run is under way.
    QTRY_VERIFY(!sim().recorded(slowRoute).isEmpty());
    store->logout();
    // Checked without retry: logging out has to put the phase back to idle before it returns.
    QCOMPARE(store->cmd().doorPhase(), Phase::idle());
    const auto requests = sim().recorded().size();

    // Longer than the 300 ms delay, so the late answer falls inside this wait and has its chance
    // to do harm.
    QTest::qWait(400);
    QCOMPARE(sim().recorded().size(), requests);
    // Running goes straight to idle, with no success or failure between them.
    QCOMPARE(log.phases(), (QList<Phase>{Phase::running(running), Phase::idle()}));
    QVERIFY(outcomes.entries.isEmpty());
    QVERIFY(!store->status().hasData());
    QVERIFY(!store->refreshError());
}

// --- End to end ---

void CommandRunsTest::endToEnd_data()
{
    QTest::addColumn<qint64>("platform");
    QTest::addColumn<bool>("asc");
    // The platform of the vehicle decides the channel: 1 leads to skyvane and 0 to asc. The second
    // column tells the test which simulated car to look at.
    QTest::newRow("skyvane") << qint64(1) << false;
    QTest::newRow("asc") << qint64(0) << true;
}

// Log in with the demo account, verify the PIN, lock and unlock: the car follows.
void CommandRunsTest::endToEnd()
{
    QFETCH(qint64, platform);
    QFETCH(bool, asc);
    {
        // Set before the login, which is when the store learns about the vehicle.
        QMutexLocker lock(&m_cloud.account.mutex);
        m_cloud.account.vehicles.first().platform = platform;
    }
    // Reads the lock value from the car of the row's channel. Each call takes that car's mutex and
    // returns a copy, so the value is current at that moment.
    const auto carLock = [&] {
        if (asc) {
            QMutexLocker lock(&m_cloud.ascCar.mutex);
            return m_cloud.ascCar.status.value(constants::doorLockKey()).toString();
        }
        QMutexLocker lock(&m_cloud.car.mutex);
        return m_cloud.car.status.value(constants::doorLockKey()).toString();
    };

    // A plain AppStore, unlike the other tests: the commands are started and verified as a page
    // would do it, without calling the run directly.
    AppStore store;
    PhaseLog log(store, m_clock);
    QCOMPARE(waitForTask(store.requestSmsCode(m_cloud.account.phone)), QStringLiteral("验证码已发送"));
    waitForTask(store.login(m_cloud.account.phone, m_cloud.account.smsCode));
    QVERIFY(!store.loginError());
    // The climate extras are offered on asc only, so this shows that the login picked the channel
    // meant by the row.
    QCOMPARE(store.capabilities().sendsClimateExtras, asc);
    // Checked right after the login, so the login task has to include the first status read.
    QCOMPARE(store.status().doorLockValue(), QStringLiteral("0"));

    // The first command asks for the PIN; the typed one gives the token and runs it.
    store.commands()->startAction(CarActionId::unlock);
    QTRY_VERIFY(store.commands()->pinSheetPresented());
    // This task covers the waiting command too, which is why the success, the car and the store
    // are checked below without retry.
    waitForTask(store.commands()->verifyPin(m_cloud.account.controlPin, false));
    QVERIFY(store.commands()->pinVerified());
    QVERIFY(log.phases().contains(Phase::success(QStringLiteral("解锁成功"))));
    QCOMPARE(carLock(), QStringLiteral("1"));
    QCOMPARE(store.status().doorLockValue(), QStringLiteral("1"));

    // The next one runs at once on the token.
    QTRY_COMPARE(store.commands()->doorPhase(), Phase::idle());
    store.commands()->startAction(CarActionId::lock);
    // Read directly after the call, so the run must start at once, with no PIN sheet in between.
    QCOMPARE(store.commands()->doorPhase(), Phase::running("上锁" + kRunning));
    QTRY_VERIFY(log.phases().contains(Phase::success(QStringLiteral("上锁成功"))));
    QCOMPARE(carLock(), QStringLiteral("0"));
    // On skyvane the new status comes with a refresh after the success, so this value may arrive a
    // little later.
    QTRY_COMPARE(store.status().doorLockValue(), QStringLiteral("0"));
    // Looks over both commands at once, so a failure that was followed by a success would still be
    // noticed.
    for (const Phase& phase : log.phases())
        QVERIFY(phase.kind != Kind::Failed);
    store.logout();
}

// No windows are needed, so a QCoreApplication is enough. The class with Q_OBJECT is defined in
// this .cpp, which is why its moc output is included below it.
QTEST_GUILESS_MAIN(CommandRunsTest)
#include "test_commandruns.moc"

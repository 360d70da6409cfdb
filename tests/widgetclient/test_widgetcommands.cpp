/*
 * Runs the widget's lock, engine, window, sunroof, trunk, seat, A/C and find-car commands against
 * a simulated cloud, over the two channels "skyvane" and "asc". A test prepares the stored
 * credential record, the simulated car's status and sometimes scripted answers, then starts a
 * command through entry() and run(). It then compares the requests the cloud recorded, the waits
 * the test clock recorded, the last result, the stored snapshot, and the notices and reloads
 * received. The fixture's cloud, clock and listeners are shared by the whole run, so init() brings
 * them back to a known state before each row. Tests that need the asc channel or a different
 * record must store it after init().
 */
#include "widgetclient/widgetcarclient.h"
#include "widgetclient/widgetrequests.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloudcore/channelforms.h"
#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "cloudsim/accountroutes.h"
#include "defaults/defaults.h"
#include "net/http.h"

#include "support/busround.h"
#include "support/testclock.h"
#include "widgetclient/widgetclienttestsupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

using namespace WidgetCarClient;
using namespace widgetclienttest;
using namespace constants;

namespace {

using Start = std::function<QCoro::Task<>()>;

// The one text expected in three places when credentials are missing: the thrown failure, the last
// result and the notice.
const QString kNoCredentials = QStringLiteral("未登录或凭据未同步，请先打开澄途驭控 App");

// How a command ended.
struct Outcome {
    bool succeeded = false;
    QString failure; // a Failure's message
    // Set when the command ended in a TransportError and empty otherwise. Both kinds of error fill
    // the failure text, so this member is what tells a refusal from a broken connection.
    std::optional<TransportError::Kind> transport;
};

// Blocks until the task ends and turns the two expected exception types into an Outcome, so that a
// test can compare failures as values. Another exception type is not caught here and leaves the
// test function.
Outcome run(QCoro::Task<> task)
{
    try {
        waitForTask(std::move(task));
    } catch (const Failure& failure) {
        return {false, failure.message(), std::nullopt};
    } catch (const TransportError& error) {
        return {false, error.message(), error.kind()};
    }
    return {true, {}, std::nullopt};
}

Defaults& suite()
{
    // Looked up at each call. The first call comes from init(), after initTestCase() has passed
    // the temporary directory to useLocalSettings().
    return *Defaults::suite(QString::fromLatin1(kAppGroup));
}

QJsonObject storedSnapshot()
{
    // A missing snapshot and one that does not parse both give an empty object. Its members then
    // read as undefined, so a comparison with an expected value fails.
    const auto data = suite().dataValue(QString::fromLatin1(kSnapshotKey));
    return data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
}

QJsonObject windows(const QJsonValue& value)
{
    // One value for the four windows. Tests that need a single window to differ lay it over with
    // merged(), for example merged(windows("2"), {{windowRearLeftKey(), "1"}}).
    return {{windowFrontLeftKey(), value},
            {windowFrontRightKey(), value},
            {windowRearLeftKey(), value},
            {windowRearRightKey(), value}};
}

QJsonObject merged(QJsonObject a, const QJsonObject& b)
{
    // Where both objects have a key, the value from b wins. The first argument is a copy, so the
    // caller's object stays as it was.
    for (auto it = b.begin(); it != b.end(); ++it)
        a.insert(it.key(), it.value());
    return a;
}

SimAnswer skyvaneRefusal(int code, const QString& message)
{
    // The code goes out as a number. With 5000 and 系统繁忙 the client is expected to report "skyvane
    // 拒绝 resultCode=5000 系统繁忙".
    return SimAnswer::json({{resultCodeKey(), code}, {skyvaneMessageKey(), message}});
}

SimAnswer skyvaneAccepted(const QJsonValue& data)
{
    // Result code 200 marks an accepted request; what the command did is then read from the data
    // member.
    return SimAnswer::json({{resultCodeKey(), 200}, {dataKey(), data}});
}

SimAnswer ascAnswer(const QString& code, const QString& message = {})
{
    // asc codes are texts such as "A00500" or "000000", unlike the numeric result codes of
    // skyvane.
    QJsonObject answer{{codeKey(), code}};
    if (!message.isEmpty())
        answer.insert(ascMessageKey(), message);
    return SimAnswer::json(answer);
}

// The command a row starts, by name.
Start entry(const QString& name)
{
    // The table is built once, at the first call, and holds functions rather than tasks, so
    // looking a name up starts nothing. An unknown name yields an empty std::function, and calling
    // that throws std::bad_function_call; a data row must therefore use a key from this table.
    static const QHash<QString, Start> entries = {
        {"lock", [] { return WidgetCarClient::lock(); }},
        {"unlock", [] { return unlock(); }},
        {"startEngine", [] { return startEngine(); }},
        {"stopEngine", [] { return stopEngine(); }},
        {"windowsOpen", [] { return setWindows("3", "车窗已打开", "3"); }},
        {"windowsClose", [] { return setWindows("0", "车窗已关闭", "2"); }},
        {"windowsVent", [] { return setWindows("1", "车窗已通风", "1"); }},
        {"openSunroof", [] { return openSunroof(); }},
        {"tiltSunroof", [] { return tiltSunroof(); }},
        {"closeSunroof", [] { return closeSunroof(); }},
        {"unlockTrunk", [] { return unlockTrunk(); }},
        {"seatHeatOn", [] { return setSeatHeat(true); }},
        {"seatHeatOff", [] { return setSeatHeat(false); }},
        {"airOn", [] { return setAir(true); }},
        {"airOff", [] { return setAir(false); }},
        {"findCar", [] { return findCar("寻车成功", {}); }},
        {"toggleAir", [] { return toggleAir(); }},
        {"toggleEngine", [] { return toggleEngine(); }},
        {"toggleWindows", [] { return toggleWindows(); }},
        {"toggleSunroof", [] { return toggleSunroof(); }},
        {"toggleSeatHeat", [] { return toggleSeatHeat(); }},
    };
    return entries.value(name);
}

} // namespace

// Lets QTest carry a SimAnswer in a data column, as controlTokenAnswers() and skyvaneResults()
// need.
Q_DECLARE_METATYPE(SimAnswer)

class WidgetCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test calls this before each test function and again before each data row, so rows do not
    // inherit state from one another.
    void init();

    // Qt Test runs a slot ending in _data first to fill the table, then calls the slot of the same
    // name without the ending once for each row. The two names must stay in step.
    void entryPoints_data();
    void entryPoints();
    void toggles_data();
    void toggles();
    void toggleAirWithoutStatus();
    void missingCredentials_data();
    void missingCredentials();
    void otherChannelTextsUseSkyvane_data();
    void otherChannelTextsUseSkyvane();

    void controlToken_data();
    void controlToken();
    void controlTokenAnswers_data();
    void controlTokenAnswers();

    void skyvaneResults_data();
    void skyvaneResults();
    void ascConfirmation_data();
    void ascConfirmation();
    void ascWireForm();
    void widgetAscRoutesCheckTheWidgetForm_data();
    void widgetAscRoutesCheckTheWidgetForm();

    void refreshLaysCommandedValuesOver();
    void refreshTakesTheFirstMatchingRead();
    void refreshWritesNothingWithoutARead();

    void openSunroofChecksTheSunroof_data();
    void openSunroofChecksTheSunroof();
    void seatHeatOnSkyvaneReadsTheClimate_data();
    void seatHeatOnSkyvaneReadsTheClimate();
    void airTemperature_data();
    void airTemperature();
    void cancelledFlowIsRecorded();

private:
    CloudSim& sim() { return m_cloud->sim(); }
    // Replaces the stored record with the demo account's record for this channel. Changes a test
    // made to the record before this call are lost.
    void useChannel(const QString& channel) { storeRecord(demoRecord(m_cloud->account, channel)); }
    // Names the simulated cloud's route for a command: "asc" with "lock" gives widgetAsc.lock.
    // Text other than exactly "asc" gives a skyvane route.
    QString route(const QString& channel, const QString& op) const
    {
        return (channel == u"asc" ? QStringLiteral("widgetAsc.") : QStringLiteral("skyvane.")) + op;
    }
    // Takes the size that the clock's list of waits had earlier and returns the waits added since.
    // The list keeps growing over the run, so a test has to note the size before it starts its
    // command.
    QList<std::chrono::milliseconds> sleepsSince(qsizetype first) const;

    QTemporaryDir m_root;
    // Created in initTestCase() and kept for the whole run; init() resets its state instead of
    // building a new one.
    std::unique_ptr<Cloud> m_cloud;
    NotificationServer m_notes;
    ReloadListener m_reloads;
    TestClock m_clock{QDateTime::currentDateTimeUtc()};
};

void WidgetCommandsTest::initTestCase()
{
    // Checked first because the settings below are placed under this directory.
    QVERIFY(m_root.isValid());
    m_cloud = std::make_unique<Cloud>();
    // The process id in the name gives two runs on one machine different names.
    useLocalSettings(m_root.path(), QStringLiteral("test-widgetcommands-%1").arg(QCoreApplication::applicationPid()));
    // From here on the client's waits land in m_clock.sleeps(), which the polling tests count and
    // compare.
    Clock::setCurrent(&m_clock);
    QVERIFY(m_notes.start());
    QVERIFY(m_reloads.listen());
}

void WidgetCommandsTest::cleanupTestCase()
{
    m_notes.stop();
    // Puts an empty record in place of the last test's demo credentials.
    storeRecord({});
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    // The clock is a member of this object, so the global pointer has to let go of it before the
    // object is destroyed.
    Clock::setCurrent(nullptr);
    m_cloud.reset();
}

void WidgetCommandsTest::init()
{
    // Comes before useChannel() below, which builds the record from the cloud's account.
    m_cloud->reset();
    // Each test starts at the real time again: the fake cloud accepts time stamps
    // only near its own clock, and the polls of the tests before moved this one on.
    m_clock.setNow(QDateTime::currentDateTimeUtc());
    // A hook left by an earlier test captures that test's local variables by reference, as in
    // cancelledFlowIsRecorded(). Running it later would touch objects that no longer exist.
    m_clock.onSleep = nullptr;
    // The snapshot is stored twice, in the settings suite and in the keychain, so both copies have
    // to go. A leftover would give a toggle something to fall back on in rows that expect no
    // snapshot.
    suite().remove(QString::fromLatin1(kSnapshotKey));
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    clearLastResult();
    // The default for tests that never choose a channel themselves, such as skyvaneResults() and
    // the refresh tests.
    useChannel(QStringLiteral("skyvane"));
    // Reloads and notices of the test before may still be on their way.
    QVERIFY(completeBusRound());
    // Must follow the bus round above. Messages that arrive late would otherwise be counted by the
    // next test, which compares exact numbers of notices and reloads.
    m_notes.received.clear();
    m_reloads.received.clear();
}

QList<std::chrono::milliseconds> WidgetCommandsTest::sleepsSince(qsizetype first) const
{
    // With 4 waits noted before a command and 6 recorded afterwards, mid(4) returns the last two.
    return m_clock.sleeps().mid(first);
}

// --- Entry points on both channels ---

void WidgetCommandsTest::entryPoints_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QJsonObject>("before"); // status members before the command
    QTest::addColumn<QString>("op"); // the command's route after the channel's prefix
    QTest::addColumn<QJsonObject>("parameters"); // members the command carries
    QTest::addColumn<QString>("message");
    QTest::addColumn<QJsonObject>("snapshot"); // members of the snapshot afterwards

    const QString sky = QStringLiteral("skyvane");
    const QString asc = QStringLiteral("asc");
    const QJsonObject none;
    // Builds the row name from channel and entry, such as "skyvane lock". Messages are read as
    // UTF-8 because they hold Chinese text; entry and route names are plain ASCII.
    const auto row = [](const QString& channel, const char* entry, const QJsonObject& before, const char* op,
                        const QJsonObject& parameters, const char* message, const QJsonObject& snapshot) {
        QTest::addRow("%s %s", qPrintable(channel), entry)
            << channel << QString::fromLatin1(entry) << before << QString::fromLatin1(op) << parameters
            << QString::fromUtf8(message) << snapshot;
    };

    // Door lock "1" is unlocked and "0" is locked. The lock rows start unlocked, so that the "0"
    // in the snapshot has to come from the command.
    const QJsonObject unlocked{{doorLockKey(), "1"}};
    row(sky, "lock", unlocked, "lock", {{lockValueKey(), "0"}}, "已锁车", {{"doorLock", "0"}});
    row(asc, "lock", unlocked, "lock", {{ascLockKey(), "0"}}, "已锁车", {{"doorLock", "0"}});
    row(sky, "unlock", none, "lock", {{lockValueKey(), "1"}}, "已解锁", {{"doorLock", "1"}});
    row(asc, "unlock", none, "lock", {{ascLockKey(), "1"}}, "已解锁", {{"doorLock", "1"}});
    // The duration is the text "15" on skyvane and the number 15 on asc. QJsonValue treats a text
    // and a number as different, so these rows fix the JSON type as well as the value.
    row(sky, "startEngine", none, "engine", {{engineStateKey(), "1"}, {engineDurationKey(), "15"}}, "已远程启动",
        {{"engineState", "1"}});
    row(asc, "startEngine", none, "engine", {{ascSwitchKey(), "1"}, {ascEngineDurationKey(), 15}}, "已远程启动",
        {{"engineState", "1"}});
    // The stop rows start from a running engine, so that "0" afterwards is a real change.
    const QJsonObject running{{engineStateKey(), "1"}};
    row(sky, "stopEngine", running, "engine", {{engineStateKey(), "0"}, {engineDurationKey(), "15"}}, "已熄火",
        {{"engineState", "0"}});
    row(asc, "stopEngine", running, "engine", {{ascSwitchKey(), "0"}, {ascEngineDurationKey(), 15}}, "已熄火",
        {{"engineState", "0"}});
    // The first argument of setWindows() is the skyvane code: 3 opens, 0 closes, 1 vents. On asc
    // the same three orders go out as 1, 0 and 2.
    row(sky, "windowsOpen", none, "windows", {{windowCodeKey(), "3"}}, "车窗已打开", {{"windowsClosed", false}});
    row(asc, "windowsOpen", none, "windows", {{ascSwitchKey(), "1"}}, "车窗已打开", {{"windowsClosed", false}});
    row(sky, "windowsClose", windows("3"), "windows", {{windowCodeKey(), "0"}}, "车窗已关闭",
        {{"windowsClosed", true}});
    row(asc, "windowsClose", windows("3"), "windows", {{ascSwitchKey(), "0"}}, "车窗已关闭", {{"windowsClosed", true}});
    row(sky, "windowsVent", none, "windows", {{windowCodeKey(), "1"}}, "车窗已通风", {{"windowsClosed", false}});
    row(asc, "windowsVent", none, "windows", {{ascSwitchKey(), "2"}}, "车窗已通风", {{"windowsClosed", false}});
    // These two members accompany each skyvane sunroof order, and merged() adds the order itself.
    // Order codes and status codes are different sets: order 1 (open) ends in status 7, order 2
    // (tilt) in status 1 and order 0 (close) in status 2.
    const QJsonObject skySunroof{{sunroofAuxStateKey(), "11"}, {sunroofExtraKey(), "0"}};
    row(sky, "openSunroof", none, "sunroof", merged(skySunroof, {{sunroofStateKey(), "1"}}), "天窗已打开",
        {{"sunroofOperateState", "7"}});
    row(asc, "openSunroof", none, "sunroof", {{ascSunroofExtraKey(), "0"}, {ascSwitchKey(), "1"}}, "天窗已打开",
        {{"sunroofOperateState", "7"}});
    row(sky, "tiltSunroof", none, "sunroof", merged(skySunroof, {{sunroofStateKey(), "2"}}), "天窗已翘起",
        {{"sunroofOperateState", "1"}});
    row(asc, "tiltSunroof", none, "sunroof", {{ascSunroofExtraKey(), "0"}, {ascSwitchKey(), "2"}}, "天窗已翘起",
        {{"sunroofOperateState", "1"}});
    // Status 7 is an open sunroof, so the close rows have something to change.
    const QJsonObject open{{sunroofStateKey(), "7"}};
    row(sky, "closeSunroof", open, "sunroof", merged(skySunroof, {{sunroofStateKey(), "0"}}), "天窗已关闭",
        {{"sunroofOperateState", "2"}});
    row(asc, "closeSunroof", open, "sunroof", {{ascSunroofExtraKey(), "0"}, {ascSwitchKey(), "0"}}, "天窗已关闭",
        {{"sunroofOperateState", "2"}});
    // No members are listed to compare for the skyvane trunk order. The "0" in the snapshot shows
    // that releasing the trunk leaves the doors locked.
    row(sky, "unlockTrunk", none, "trunk", {}, "后备箱已解锁", {{"doorLock", "0"}});
    row(asc, "unlockTrunk", none, "trunk", {{ascSwitchKey(), "1"}}, "后备箱已解锁", {{"doorLock", "0"}});
    // The skyvane seat order carries the A/C as it is: off here.
    row(sky, "seatHeatOn", {{airStateKey(), "1"}}, "climate",
        {{airStateKey(), "0"}, {temperatureKey(), "0"}, {driverSeatHeatKey(), "2"}}, "主驾座椅加热已开",
        {{"dSeatHeatingState", "3"}});
    // The order for heating on carries 2, while the snapshot afterwards holds 3. Off is 0 in both.
    row(asc, "seatHeatOn", none, "seat", {{ascDriverSeatHeatKey(), "2"}}, "主驾座椅加热已开",
        {{"dSeatHeatingState", "3"}});
    row(sky, "seatHeatOff", {{airStateKey(), "1"}, {driverSeatHeatKey(), "3"}}, "climate",
        {{airStateKey(), "0"}, {temperatureKey(), "0"}, {driverSeatHeatKey(), "0"}}, "主驾座椅加热已关",
        {{"dSeatHeatingState", "0"}});
    row(asc, "seatHeatOff", {{driverSeatHeatKey(), "3"}}, "seat", {{ascDriverSeatHeatKey(), "0"}}, "主驾座椅加热已关",
        {{"dSeatHeatingState", "0"}});
    // A status with the A/C off. In the status, air state "0" means on and "1" means off; the
    // skyvane order uses the opposite sense. The airOn row therefore sends "1" and expects "0" in
    // the snapshot. The 24.5 read here must come back in the order.
    const QJsonObject airOff{{airStateKey(), "1"}, {setTemperatureKey(), "24.5"}};
    row(sky, "airOn", airOff, "climate",
        {{airStateKey(), "1"}, {temperatureKey(), "24.5"}, {climateExtraKeyA(), "15"}, {airSwitchKey(), "1"}},
        "空调已开", {{"airState", "0"}});
    row(asc, "airOn", airOff, "climate",
        {{airSwitchKey(), "1"}, {ascAirSwitchKeyB(), "1"}, {ascTemperatureKey(), "24.5"}}, "空调已开",
        {{"airState", "0"}});
    // Switching off sends temperature "0" on both channels, whatever the car had set.
    row(sky, "airOff", {{airStateKey(), "0"}}, "climate", {{airStateKey(), "0"}, {temperatureKey(), "0"}}, "空调已关",
        {{"airState", "1"}});
    row(asc, "airOff", {{airStateKey(), "0"}}, "climate",
        {{airSwitchKey(), "0"}, {ascAirSwitchKeyB(), "0"}, {ascTemperatureKey(), "0"}}, "空调已关",
        {{"airState", "1"}});
    row(sky, "findCar", none, "findCar", {}, "寻车成功", {{"doorLock", "0"}});
    // The switch is the number 1 here, but the text "1" in the asc trunk order.
    row(asc, "findCar", none, "findCar", {{ascSwitchKey(), 1}}, "寻车成功", {{"doorLock", "0"}});
}

// Runs each command on both channels and follows it through to the end: the request sent, the last
// result, the rewritten snapshot, the notice and the reloads.
void WidgetCommandsTest::entryPoints()
{
    QFETCH(QString, channel);
    QFETCH(QString, entry);
    QFETCH(QJsonObject, before);
    QFETCH(QString, op);
    QFETCH(QJsonObject, parameters);
    QFETCH(QString, message);
    QFETCH(QJsonObject, snapshot);
    useChannel(channel);
    m_cloud->patchStatus(before);
    // Two members the status read does not supply. They must still be there after the refresh,
    // which shows that it updates the stored snapshot instead of replacing it.
    suite().setValue(QString::fromLatin1(kSnapshotKey),
                     QJsonDocument(QJsonObject{{"carName", "小蓝"}, {"plate", "沪A12345"}}).toJson());

    // The fetched variable hides the function of the same name, hence the leading colons.
    const Outcome outcome = run(::entry(entry)());
    QVERIFY2(outcome.succeeded, qPrintable(outcome.failure));

    // Exactly the one command, on the channel's widget route, with its values.
    QCOMPARE(m_cloud->commandRoutes(), QStringList{route(channel, op)});
    const QJsonObject sent = m_cloud->lastParameters(route(channel, op));
    // Compares the listed members and ignores others, so a row needs to name just the values it is
    // about.
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        QVERIFY2(sent.value(it.key()) == it.value(),
                 qPrintable(it.key() + QStringLiteral(" in ") + QJsonDocument(sent).toJson()));
    // Commands on asc carry the control token that the simulated account issued for the PIN. The
    // token is not compared for skyvane.
    if (channel == u"asc")
        QCOMPARE(sim().recorded(route(channel, op)).last().header(controlTokenHeader()), m_cloud->account.controlToken);
    // The PIN is verified once per command on both channels, including skyvane.
    QCOMPARE(sim().recorded(QStringLiteral("asd.verify")).size(), 1);

    QCOMPARE(lastResult(), (LastResult{true, message}));
    const QJsonObject written = storedSnapshot();
    QCOMPARE(written.value("carName"), QJsonValue("小蓝"));
    QCOMPARE(written.value("plate"), QJsonValue("沪A12345"));
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
        QCOMPARE(written.value(it.key()), it.value());
    // Notices and reloads arrive through the event loop, so these checks retry until the expected
    // number is there.
    QTRY_COMPARE(m_notes.received.size(), 1);
    QCOMPARE(m_notes.received.first().body, message);
    // A recorded result brings ten reloads, as the failure tests show. The eleventh,
    // ReloadAllTimelines, belongs to the refresh that wrote the snapshot, and it has to arrive
    // before the ten.
    QTRY_COMPARE(m_reloads.received.size(), 11);
    QCOMPARE(m_reloads.received.first(), QStringLiteral("ReloadAllTimelines"));
}

// --- Toggles ---

void WidgetCommandsTest::toggles_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("toggle");
    QTest::addColumn<QJsonObject>("live"); // status members; a member "fail" makes the read fail
    QTest::addColumn<QJsonObject>("cached"); // the stored snapshot; empty: none
    QTest::addColumn<QString>("op");
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<QString>("message");

    const QString sky = QStringLiteral("skyvane");
    const QString asc = QStringLiteral("asc");
    // "fail" is a marker for toggles() and not a status member: the row's first status read is
    // refused.
    const QJsonObject fails{{"fail", true}};
    const QJsonObject noSnapshot;
    const auto row = [](const char* name, const QString& channel, const char* toggle, const QJsonObject& live,
                        const QJsonObject& cached, const char* op, const QJsonObject& parameters, const char* message) {
        QTest::newRow(name) << channel << QString::fromLatin1(toggle) << live << cached << QString::fromLatin1(op)
                            << parameters << QString::fromUtf8(message);
    };

    row("air off turns on", sky, "toggleAir", {{airStateKey(), "1"}}, noSnapshot, "climate", {{airStateKey(), "1"}},
        "空调已开");
    // A JSON null here means that the member is taken out of the car's status altogether;
    // toggles() does the removal.
    row("air missing turns on", sky, "toggleAir", {{airStateKey(), QJsonValue::Null}}, noSnapshot, "climate",
        {{airStateKey(), "1"}}, "空调已开");
    row("air on turns off", asc, "toggleAir", {{airStateKey(), "0"}}, noSnapshot, "climate", {{airSwitchKey(), "0"}},
        "空调已关");
    // The toggle takes "-" for a stopped engine, while the number 2 in the next row counts as
    // running.
    row("engine - starts", sky, "toggleEngine", {{engineStateKey(), "-"}}, noSnapshot, "engine",
        {{engineStateKey(), "1"}}, "已远程启动");
    row("engine 2 stops", sky, "toggleEngine", {{engineStateKey(), 2}}, noSnapshot, "engine", {{engineStateKey(), "0"}},
        "已熄火");
    // The live read fails, so the decision comes from the cached snapshot: "1" is running, and the
    // engine is stopped.
    row("engine cached 1 stops", sky, "toggleEngine", fails, {{"engineState", "1"}}, "engine",
        {{engineStateKey(), "0"}}, "已熄火");
    // With neither a status nor a snapshot the engine counts as stopped and is started. The
    // windows count as open in the same case and are closed, as a row below shows.
    row("engine no snapshot starts", asc, "toggleEngine", fails, noSnapshot, "engine", {{ascSwitchKey(), "1"}},
        "已远程启动");
    row("windows closed open", sky, "toggleWindows", windows("2"), noSnapshot, "windows", {{windowCodeKey(), "3"}},
        "车窗已打开");
    // One window that is not closed is enough to make the toggle close them.
    row("one window vented closes", sky, "toggleWindows", merged(windows("2"), {{windowRearLeftKey(), "1"}}),
        noSnapshot, "windows", {{windowCodeKey(), "0"}}, "车窗已关闭");
    row("windows cached closed open", asc, "toggleWindows", fails, {{"windowsClosed", true}}, "windows",
        {{ascSwitchKey(), "1"}}, "车窗已打开");
    row("windows no snapshot close", sky, "toggleWindows", fails, noSnapshot, "windows", {{windowCodeKey(), "0"}},
        "车窗已关闭");
    // States 1, 8 and 0 lead to closing; 2 and a cached "-" lead to opening.
    row("sunroof tilted closes", sky, "toggleSunroof", {{sunroofStateKey(), "1"}}, noSnapshot, "sunroof",
        {{sunroofStateKey(), "0"}}, "天窗已关闭");
    row("sunroof 8 closes", sky, "toggleSunroof", {{sunroofStateKey(), "8"}}, noSnapshot, "sunroof",
        {{sunroofStateKey(), "0"}}, "天窗已关闭");
    row("sunroof 0 closes", asc, "toggleSunroof", {{sunroofStateKey(), "0"}}, noSnapshot, "sunroof",
        {{ascSwitchKey(), "0"}}, "天窗已关闭");
    row("sunroof closed opens", sky, "toggleSunroof", {{sunroofStateKey(), "2"}}, noSnapshot, "sunroof",
        {{sunroofStateKey(), "1"}}, "天窗已打开");
    row("sunroof cached - opens", sky, "toggleSunroof", fails, {{"sunroofOperateState", "-"}}, "sunroof",
        {{sunroofStateKey(), "1"}}, "天窗已打开");
    row("seat 3 off", sky, "toggleSeatHeat", {{driverSeatHeatKey(), "3"}}, noSnapshot, "climate",
        {{driverSeatHeatKey(), "0"}}, "主驾座椅加热已关");
    // A seat value that is not a number counts as off. The cached number 2 in the next row counts
    // as on, so text and number are both accepted.
    row("seat no number on", asc, "toggleSeatHeat", {{driverSeatHeatKey(), "abc"}}, noSnapshot, "seat",
        {{ascDriverSeatHeatKey(), "2"}}, "主驾座椅加热已开");
    row("seat cached 2 off", asc, "toggleSeatHeat", fails, {{"dSeatHeatingState", 2}}, "seat",
        {{ascDriverSeatHeatKey(), "0"}}, "主驾座椅加热已关");
}

// Checks which direction a toggle chooses, from the live status where it can be read and from the
// cached snapshot otherwise. The status is prepared before the toggle starts, because its first
// read decides.
void WidgetCommandsTest::toggles()
{
    QFETCH(QString, channel);
    QFETCH(QString, toggle);
    QFETCH(QJsonObject, live);
    QFETCH(QJsonObject, cached);
    QFETCH(QString, op);
    QFETCH(QJsonObject, parameters);
    QFETCH(QString, message);
    useChannel(channel);
    if (!cached.isEmpty())
        suite().setValue(QString::fromLatin1(kSnapshotKey), QJsonDocument(cached).toJson());
    if (live.contains("fail")) {
        // The toggle's own read fails; the command's reads do not.
        if (channel == u"asc")
            sim().script(QStringLiteral("widgetAsc.status"), ascAnswer("A00500", "系统繁忙"), 1);
        else
            sim().script(QStringLiteral("skyvane.status"), skyvaneRefusal(5000, QStringLiteral("系统繁忙")), 1);
    } else {
        // Members marked null are left out of the patch and then deleted from the car's status.
        // For {airState: null} the patch is empty and the second loop removes airState. Both loops
        // walk over live, so removing from the copy does not disturb the iteration.
        QJsonObject members = live;
        for (auto it = live.begin(); it != live.end(); ++it) {
            if (it->isNull())
                members.remove(it.key());
        }
        m_cloud->patchStatus(members);
        for (auto it = live.begin(); it != live.end(); ++it) {
            if (it->isNull()) {
                // The test reaches into the car's status directly here, so it has to hold the
                // car's mutex itself.
                QMutexLocker lock(&m_cloud->car.mutex);
                m_cloud->car.status.remove(it.key());
            }
        }
    }

    const Outcome outcome = run(::entry(toggle)());
    QVERIFY2(outcome.succeeded, qPrintable(outcome.failure));
    QCOMPARE(m_cloud->commandRoutes(), QStringList{route(channel, op)});
    const QJsonObject sent = m_cloud->lastParameters(route(channel, op));
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        QCOMPARE(sent.value(it.key()), it.value());
    QCOMPARE(lastResult(), (LastResult{true, message}));
    QTRY_COMPARE(m_notes.received.size(), 1);
    QCOMPARE(m_notes.received.first().body, message);
}

// The A/C toggle has no stored value to fall back on.
void WidgetCommandsTest::toggleAirWithoutStatus()
{
    // Refused once: the toggle's own read fails, and no command may follow.
    sim().script(QStringLiteral("skyvane.status"), skyvaneRefusal(5000, QStringLiteral("系统繁忙")), 1);
    Outcome outcome = run(toggleAir());
    const QString refused = QStringLiteral("skyvane 拒绝 resultCode=5000 系统繁忙");
    QCOMPARE(outcome.failure, refused);
    // A refusal by the service arrives as a Failure, not as a transport error.
    QVERIFY(!outcome.transport);
    QCOMPARE(lastResult(), (LastResult{false, refused}));
    QTRY_COMPARE(m_notes.received.size(), 1);
    QCOMPARE(m_notes.received.first().body, refused);
    // Ten reloads and no ReloadAllTimelines, since no snapshot was written.
    QTRY_COMPARE(m_reloads.received.size(), 10);
    QVERIFY(m_cloud->commandRoutes().isEmpty());

    // A transport failure of the read is passed on, unrecorded.
    clearLastResult();
    m_notes.received.clear();
    // The body is 400 bytes long but breaks off after 10, so the client sees a broken transfer
    // instead of an answer it could read.
    SimAnswer broken = SimAnswer::raw(200, QByteArray(400, 'x'));
    broken.cutAfter = 10;
    // Scripted for two requests, so that a second attempt at the read breaks in the same way.
    sim().script(QStringLiteral("skyvane.status"), broken, 2);
    outcome = run(toggleAir());
    QVERIFY(outcome.transport);
    QCOMPARE(lastResult(), LastResult());
    // That something does not arrive cannot be waited for with a retrying check, so a stray notice
    // gets a fixed 100 ms to show up.
    QTest::qWait(100);
    QVERIFY(m_notes.received.isEmpty());
    QVERIFY(m_cloud->commandRoutes().isEmpty());
}

void WidgetCommandsTest::missingCredentials_data()
{
    QTest::addColumn<QString>("entry");
    // The entry table has no plain setWindows, so that row runs windowsVent. Wrapping the literal
    // in QByteArray makes the comparison look at the characters instead of the pointers.
    for (const char* name : {"lock", "findCar", "setWindows", "toggleAir", "toggleEngine", "toggleWindows",
                             "toggleSunroof", "toggleSeatHeat"})
        QTest::newRow(name) << QString::fromLatin1(name == QByteArray("setWindows") ? "windowsVent" : name);
}

void WidgetCommandsTest::missingCredentials()
{
    QFETCH(QString, entry);
    QJsonObject record = demoRecord(m_cloud->account, QStringLiteral("skyvane"));
    // A record without the phone member does not count as signed in.
    record.remove(sharedPhoneKey());
    storeRecord(record);

    const Outcome outcome = run(::entry(entry)());
    QCOMPARE(outcome.failure, kNoCredentials);
    // The credentials are checked before the first request, so not even the PIN service is
    // contacted.
    QVERIFY(sim().recorded().isEmpty());
    QCOMPARE(lastResult(), (LastResult{false, kNoCredentials}));
    QTRY_COMPARE(m_notes.received.size(), 1);
    QCOMPARE(m_notes.received.first().body, kNoCredentials);
    QTRY_COMPARE(m_reloads.received.size(), 10);
}

void WidgetCommandsTest::otherChannelTextsUseSkyvane_data()
{
    // Just the exact text "asc" selects the asc channel. Upper case, an empty text and a trailing
    // blank all end up on skyvane.
    QTest::addColumn<QString>("channel");
    QTest::newRow("ASC") << "ASC";
    QTest::newRow("empty") << "";
    QTest::newRow("asc with a blank") << "asc ";
}

void WidgetCommandsTest::otherChannelTextsUseSkyvane()
{
    QFETCH(QString, channel);
    useChannel(channel);
    const Outcome outcome = run(WidgetCarClient::lock());
    QVERIFY2(outcome.succeeded, qPrintable(outcome.failure));
    QCOMPARE(m_cloud->commandRoutes(), QStringList{"skyvane.lock"});
}

// --- Control token ---

void WidgetCommandsTest::controlToken_data()
{
    QTest::addColumn<int>("keyMember"); // the candidate that carries the key
    QTest::addColumn<QJsonObject>("decoys");
    QTest::addColumn<QString>("pin"); // empty: none saved
    QTest::addColumn<QString>("failure"); // empty: the command succeeds
    QTest::addColumn<int>("verifyRequests");

    const QString noKey = QStringLiteral("获取车控公钥失败");
    QTest::newRow("first candidate") << 0 << QJsonObject() << "1234"
                                     << "" << 1;
    // A candidate that is not a text is skipped and the search goes on to the next one.
    QTest::newRow("a number before the key") << 1 << QJsonObject{{publicKeyKeyA(), 7}} << "1234"
                                             << "" << 1;
    QTest::newRow("third candidate") << 2 << QJsonObject() << "1234"
                                     << "" << 1;
    // An empty text ends the search, though a later candidate holds a key.
    QTest::newRow("an empty text before the key") << 1 << QJsonObject{{publicKeyKeyA(), ""}} << "1234" << noKey << 0;
    QTest::newRow("no key") << 0 << QJsonObject{{publicKeyKeyA(), QJsonValue::Null}} << "1234"
                            << "" << 1;
    // The text is taken as the key but cannot be used for encryption, so the command ends after
    // the key request and before the PIN is sent for verification.
    QTest::newRow("unusable key") << 1 << QJsonObject{{publicKeyKeyA(), "bm90IGEga2V5"}} << "1234"
                                  << "车控密码加密失败" << 0;
    // An empty column makes controlToken() remove the PIN from the record instead of storing an
    // empty text.
    QTest::newRow("no PIN saved") << 0 << QJsonObject() << ""
                                  << "未预存车控密码，请先打开澄途驭控 App 在设置里预存" << 0;
    // Not a PIN the service takes: nothing is sent, and the saved text stays.
    for (const char* odd : {"123", "123456789", "12a4", " 1234", "１２３４"})
        QTest::addRow("saved PIN \"%s\"", odd) << 0 << QJsonObject() << QString::fromUtf8(odd)
                                               << "未预存车控密码，请先打开澄途驭控 App 在设置里预存" << 0;
}

// Follows the steps before a command: check the saved PIN, fetch the public key, encrypt, verify.
// The request counts show at which step a failure ended the flow.
void WidgetCommandsTest::controlToken()
{
    QFETCH(int, keyMember);
    QFETCH(QJsonObject, decoys);
    QFETCH(QString, pin);
    QFETCH(QString, failure);
    QFETCH(int, verifyRequests);
    {
        // The lock is released at the end of this block, before the command makes the simulated
        // cloud use the account.
        QMutexLocker lock(&m_cloud->account.mutex);
        m_cloud->account.publicKeyMember = keyMember;
        m_cloud->account.publicKeyExtraMembers = decoys;
    }
    QJsonObject record = demoRecord(m_cloud->account, QStringLiteral("asc"));
    if (pin.isEmpty())
        record.remove(sharedPinKey());
    else
        record.insert(sharedPinKey(), pin);
    storeRecord(record);

    const Outcome outcome = run(WidgetCarClient::lock());
    QCOMPARE(outcome.failure, failure);
    QCOMPARE(sim().recorded(QStringLiteral("asd.verify")).size(), verifyRequests);
    // A missing or unacceptable PIN is found before the key is requested, so those rows expect no
    // key request; the others expect one.
    QCOMPARE(sim().recorded(QStringLiteral("asd.publicKey")).size(), failure.startsWith(u"未预存车控密码") ? 0 : 1);
    if (!failure.isEmpty()) {
        QVERIFY(m_cloud->commandRoutes().isEmpty());
        QCOMPARE(lastResult(), (LastResult{false, failure}));
    }
    // The saved PIN is only read.
    QCOMPARE(loadCreds()->pin.value_or(QString()), pin);
}

void WidgetCommandsTest::controlTokenAnswers_data()
{
    QTest::addColumn<QString>("channel");
    // When this is empty nothing is scripted and the simulated cloud answers by its own rules.
    QTest::addColumn<QString>("routeName"); // the PIN-service route answered
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("failure"); // a regular expression; empty: success

    // The paths become part of a regular expression, so their special characters have to be
    // escaped.
    const QString keyPath = QRegularExpression::escape(pinPublicKeyPath());
    const QString verifyPath = QRegularExpression::escape(pinVerifyPath());
    // Success is the text "000000", as the rows without a token use it. The number 0 is refused,
    // and the error quotes the answer's JSON.
    QTest::newRow("code as the number 0")
        << "skyvane"
        << "asd.publicKey" << SimAnswer::json({{codeKey(), 0}, {payloadKey(), QJsonObject()}}) << "1234"
        << QStringLiteral("^ASD %1 code=0: \\{.*\\}$").arg(keyPath);
    // Not scripted: the simulated PIN service itself refuses 9999.
    QTest::newRow("a wrong PIN") << "skyvane"
                                 << "" << SimAnswer() << "9999"
                                 << QStringLiteral("^ASD %1 code=100403: .*车控密码错误.*$").arg(verifyPath);
    // An unreadable body is quoted up to 220 characters, with an ellipsis when it was longer. The
    // anchored patterns fix this limit: 221 characters are cut, while the 220 of the next row
    // appear whole.
    QTest::newRow("221 characters, not JSON") << "skyvane"
                                              << "asd.verify" << SimAnswer::raw(200, QByteArray(221, 'z')) << "1234"
                                              << QStringLiteral("^ASD %1 HTTP 200: z{220}…$").arg(verifyPath);
    QTest::newRow("220 characters, not JSON") << "skyvane"
                                              << "asd.verify" << SimAnswer::raw(502, QByteArray(220, 'z')) << "1234"
                                              << QStringLiteral("^ASD %1 HTTP 502: z{220}$").arg(verifyPath);
    // No token: the command goes on; skyvane does not send it, asc is refused without it.
    QTest::newRow("no token, skyvane") << "skyvane"
                                       << "asd.verify"
                                       << SimAnswer::json({{codeKey(), "000000"}, {payloadKey(), QJsonObject()}})
                                       << "1234"
                                       << "";
    // A verification answer without a token is not an error in itself. The asc command is still
    // sent without the token and is refused there.
    QTest::newRow("no token, asc") << "asc"
                                   << "asd.verify"
                                   << SimAnswer::json({{codeKey(), "000000"}, {payloadKey(), QJsonObject()}}) << "1234"
                                   << "^车控令牌无效$";
}

// Replaces single answers of the PIN service and checks the error text that reaches the caller.
// Rows that expect success end early, since the checks below concern failures.
void WidgetCommandsTest::controlTokenAnswers()
{
    QFETCH(QString, channel);
    QFETCH(QString, routeName);
    QFETCH(SimAnswer, answer);
    QFETCH(QString, pin);
    QFETCH(QString, failure);
    QJsonObject record = demoRecord(m_cloud->account, channel);
    record.insert(sharedPinKey(), pin);
    storeRecord(record);
    {
        // No token from an earlier test may let the command through.
        QMutexLocker lock(&m_cloud->account.mutex);
        m_cloud->account.controlToken.clear();
    }
    if (!routeName.isEmpty())
        sim().script(routeName, answer, 1);

    const Outcome outcome = run(WidgetCarClient::lock());
    if (failure.isEmpty()) {
        QVERIFY2(outcome.succeeded, qPrintable(outcome.failure));
        return;
    }
    QVERIFY2(QRegularExpression(failure).match(outcome.failure).hasMatch(), qPrintable(outcome.failure));
    QCOMPARE(lastResult(), (LastResult{false, outcome.failure}));
    // The saved PIN stays even after the service has refused it as wrong.
    QCOMPARE(loadCreds()->pin, std::optional<QString>(pin));
}

// --- skyvane results ---

void WidgetCommandsTest::skyvaneResults_data()
{
    QTest::addColumn<int>("pending"); // result queries the car answers "not yet" (1008)
    QTest::addColumn<QString>("refusal"); // the car refuses with this text
    QTest::addColumn<SimAnswer>("scripted"); // every result answer; status 0 without one
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("queries");

    const QString unconfirmed = QStringLiteral("执行结果未确认");
    // Three answers of "not yet" and then the result make four queries.
    QTest::newRow("pending, then done") << 3 << "" << SimAnswer() << "" << 4;
    // The client gives up after ten queries and reports the result as unconfirmed rather than as
    // refused.
    QTest::newRow("pending past the limit") << 20 << "" << SimAnswer() << unconfirmed << 10;
    QTest::newRow("refused with a message") << 0 << "车门未关" << SimAnswer() << "车门未关" << 1;
    // A status other than 0 without a message does not end the polling. With a message, as in the
    // row above, the first query ends it with that text.
    QTest::newRow("status 1 without a message")
        << 0 << "" << skyvaneAccepted(QJsonObject{{commandStatusKey(), 1}}) << unconfirmed << 10;
    // Done is the number 0. The text "0" is not accepted, so the polling runs to its limit.
    QTest::newRow("status as the text 0")
        << 0 << "" << skyvaneAccepted(QJsonObject{{commandStatusKey(), "0"}}) << unconfirmed << 10;
    // Still running by its code, whatever the message says.
    QTest::newRow("1008 by code") << 0 << "" << skyvaneRefusal(1008, QStringLiteral("稍候")) << unconfirmed << 10;
    // The message contains "resultCode=1008", but the numeric code is 1009. The client must decide
    // by the code and stop after one query.
    QTest::newRow("other refusal ends it") << 0 << "" << skyvaneRefusal(1009, QStringLiteral("resultCode=1008"))
                                           << "skyvane 拒绝 resultCode=1009 resultCode=1008" << 1;
}

void WidgetCommandsTest::skyvaneResults()
{
    QFETCH(int, pending);
    QFETCH(QString, refusal);
    QFETCH(SimAnswer, scripted);
    QFETCH(QString, failure);
    QFETCH(int, queries);
    {
        QMutexLocker lock(&m_cloud->car.mutex);
        m_cloud->car.pendingQueries = pending;
        m_cloud->car.refusal = refusal;
    }
    // A default SimAnswer has an empty body, which stands for "nothing scripted". Otherwise the
    // script is given without a count and answers each result query.
    if (!scripted.body.isEmpty())
        sim().script(QStringLiteral("skyvane.result"), scripted);
    const qsizetype sleeps = m_clock.sleeps().size();

    const Outcome outcome = run(WidgetCarClient::lock());
    QCOMPARE(outcome.failure, failure);
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.result")).size(), queries);
    // The first query 2 s after the submission, then every 2 s.
    QList<std::chrono::milliseconds> waits = sleepsSince(sleeps).mid(0, queries);
    // Builds a list of as many 2 s entries as there were queries; four queries give four entries.
    // The waits were cut to that number first, because a successful command adds the waits of its
    // refresh.
    QCOMPARE(waits, QList<std::chrono::milliseconds>(queries, std::chrono::seconds(2)));
    // A failed command is not followed by a refresh, so the status is never read.
    if (!failure.isEmpty())
        QVERIFY(sim().recorded(QStringLiteral("skyvane.status")).isEmpty());
}

// --- asc confirmation ---

void WidgetCommandsTest::ascConfirmation_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QJsonObject>("before");
    QTest::addColumn<int>("readsBeforeChange"); // -1: the car never shows the command
    QTest::addColumn<int>("failingReads"); // status reads after the submission that fail
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("reads"); // status reads while confirming

    const QString unconfirmed = QStringLiteral("执行结果未确认");
    // The first read still shows the old state and the second shows the new one.
    QTest::newRow("shown at the second read") << "lock" << QJsonObject{{doorLockKey(), "1"}} << 1 << 0 << "" << 2;
    QTest::newRow("never shown") << "lock" << QJsonObject{{doorLockKey(), "1"}} << -1 << 0 << unconfirmed << 10;
    // A failed read uses up one of the ten attempts but does not end the confirmation: the tenth
    // read can still succeed.
    QTest::newRow("nine failed reads, then shown") << "lock" << QJsonObject{{doorLockKey(), "1"}} << 0 << 9 << "" << 10;
    QTest::newRow("ten failed reads") << "lock" << QJsonObject{{doorLockKey(), "1"}} << 0 << 10 << unconfirmed << 10;
    // With -1 the car does not act on the command, so the state set beforehand decides. It already
    // counts as locked, and one read is enough; the number 0 is accepted like the text "0".
    QTest::newRow("door lock as the number 0") << "lock" << QJsonObject{{doorLockKey(), 0}} << -1 << 0 << "" << 1;
    // Confirmation takes "-" as started, although toggleEngine() takes the same value as stopped.
    QTest::newRow("engine - counts as started")
        << "startEngine" << QJsonObject{{engineStateKey(), "-"}} << -1 << 0 << "" << 1;
    QTest::newRow("engine empty is not started")
        << "startEngine" << QJsonObject{{engineStateKey(), ""}} << -1 << 0 << unconfirmed << 10;
    // Closing is confirmed when the four windows all show closed; one vented window keeps it open
    // until the limit.
    QTest::newRow("one window differs") << "windowsClose" << merged(windows("2"), {{windowRearRightKey(), "1"}}) << -1
                                        << 0 << unconfirmed << 10;
    QTest::newRow("sunroof 6 is open") << "openSunroof" << QJsonObject{{sunroofStateKey(), "6"}} << -1 << 0 << "" << 1;
    QTest::newRow("sunroof 8 is tilted") << "tiltSunroof" << QJsonObject{{sunroofStateKey(), "8"}} << -1 << 0 << ""
                                         << 1;
    // There is no state to wait for after a trunk order, so it counts as done without a confirming
    // read.
    QTest::newRow("trunk is not watched") << "unlockTrunk" << QJsonObject() << -1 << 0 << "" << 0;
}

// On asc the outcome of a command is learned from the car's status. The waits after the submission
// tell the confirming reads from the other status reads.
void WidgetCommandsTest::ascConfirmation()
{
    QFETCH(QString, entry);
    QFETCH(QJsonObject, before);
    QFETCH(int, readsBeforeChange);
    QFETCH(int, failingReads);
    QFETCH(QString, failure);
    QFETCH(int, reads);
    useChannel(QStringLiteral("asc"));
    m_cloud->patchStatus(before);
    {
        QMutexLocker lock(&m_cloud->ascCar.mutex);
        m_cloud->ascCar.readsBeforeChange = readsBeforeChange;
    }
    if (failingReads > 0)
        sim().script(QStringLiteral("widgetAsc.status"), ascAnswer("A00500", "系统繁忙"), failingReads);
    const qsizetype sleeps = m_clock.sleeps().size();

    const Outcome outcome = run(::entry(entry)());
    QCOMPARE(outcome.failure, failure);
    // Each confirming read follows a 2 s wait; the refresh waits 1.5 s.
    QCOMPARE(sleepsSince(sleeps).count(std::chrono::seconds(2)), reads);
    // After a success the refresh reads the status too, so the total is compared for failures
    // alone.
    if (!failure.isEmpty())
        QCOMPARE(sim().recorded(QStringLiteral("widgetAsc.status")).size(), reads);
    QVERIFY(sim().recorded(QStringLiteral("asc.register")).isEmpty());
}

// The widget's own form of the asc requests, as the fake cloud checks it.
void WidgetCommandsTest::ascWireForm()
{
    useChannel(QStringLiteral("asc"));
    QVERIFY(run(WidgetCarClient::lock()).succeeded);
    const SimRequest command = sim().recorded(QStringLiteral("widgetAsc.lock")).last();
    // The widget's nonce is 32 lower-case hexadecimal digits; widgetAscRoutesCheckTheWidgetForm()
    // shows that other forms are refused.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(command.header(nonceName())).hasMatch());
    QCOMPARE(command.header(asdIdHeader()), m_cloud->account.asdId);
    const QJsonObject body = QJsonDocument::fromJson(command.body).object();
    const QString requestId = body.value(seqKey()).toString();
    // The request id in the body ends with the same time stamp as the header, so both have to come
    // from a single reading of the clock.
    QCOMPARE(requestId, requestIdPrefix() + u'-' + command.header(timestampName()));
    QCOMPARE(body.value(ascCommandFlagKey()), QJsonValue("1"));
    const SimRequest status = sim().recorded(QStringLiteral("widgetAsc.status")).first();
    QCOMPARE(status.header(asdIdHeader()), m_cloud->account.asdId);
    // Reading the status needs no control token, and the widget must not send one.
    QVERIFY(status.header(controlTokenHeader()).isEmpty());
    // The app's asc routes saw nothing of the widget.
    for (const SimRequest& request : sim().recorded())
        QVERIFY2(!request.route.startsWith(u"asc."), qPrintable(request.route));
}

void WidgetCommandsTest::widgetAscRoutesCheckTheWidgetForm_data()
{
    QTest::addColumn<QString>("nonce");
    QTest::addColumn<bool>("withAsdId");
    QTest::addColumn<QString>("code");
    QTest::newRow("the widget's form") << "0123456789abcdef0123456789abcdef" << true << "000000";
    // Also 32 characters long, but with upper-case letters and letters beyond f, so the character
    // set is what fails here, not the length.
    QTest::newRow("the app's nonce") << "0123456789ABCDEFghijklmnopqrstuv" << true << "A00400";
    QTest::newRow("no asdId header") << "0123456789abcdef0123456789abcdef" << false << "A00400";
    QTest::newRow("a short nonce") << "0123456789abcdef" << true << "A00400";
}

// Builds a signed status request by hand instead of using a command, to show that the simulated
// route really refuses other forms. Without this, ascWireForm() would prove less about the
// widget's requests.
void WidgetCommandsTest::widgetAscRoutesCheckTheWidgetForm()
{
    QFETCH(QString, nonce);
    QFETCH(bool, withAsdId);
    QFETCH(QString, code);
    const Creds creds = *loadCreds();
    const ParamList parameters{{asdIdKey(), creds.asdId}, {clientKey(), clientValue()}, {vinKey(), creds.vin}};
    const QString timestamp = millisecondTimestamp();
    // Without a value the asdId header is left out, while the body still carries the asdId. The
    // time stamp and parameters passed here are the ones the request uses.
    const HeaderSet headers = ascSignedHeaders(withAsdId ? std::optional<QString>(creds.asdId) : std::nullopt,
                                               creds.sdkToken, nonce, timestamp, parameters, std::nullopt);
    const HTTPResult answer = waitForTask(performHTTPRequest(
        simWidgetAscBaseURL() + ascStatusPath(), QStringLiteral("POST"), headers, ascRequestBody(parameters)));
    // Refusals are JSON answers as well, so the code can be compared in each row.
    QVERIFY(answer.json);
    QCOMPARE(answer.json->value(codeKey()).toString(), code);
    QCOMPARE(sim().recorded().last().route, QStringLiteral("widgetAsc.status"));
}

// --- After the command ---

void WidgetCommandsTest::refreshLaysCommandedValuesOver()
{
    // Starts unlocked, so the "0" expected in the snapshot cannot come from the car.
    m_cloud->patchStatus({{doorLockKey(), "1"}});
    // The cloud reports the lock done, yet the car keeps showing it unlocked.
    sim().script(QStringLiteral("skyvane.result"), skyvaneAccepted(QJsonObject{{commandStatusKey(), 0}}));
    const qsizetype sleeps = m_clock.sleeps().size();
    QVERIFY(run(WidgetCarClient::lock()).succeeded);
    // The refresh stops after three reads, even when the car still does not show the commanded
    // state.
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.status")).size(), 3);
    // The first read follows without a wait, so three reads have two waits of 1.5 s between them.
    // They come last in the list, after the result polling.
    const auto waits = sleepsSince(sleeps);
    QCOMPARE(waits.mid(waits.size() - 2),
             (QList<std::chrono::milliseconds>{std::chrono::milliseconds(1500), std::chrono::milliseconds(1500)}));
    const QJsonObject snapshot = storedSnapshot();
    // The commanded value is laid over what was read, while the fuel level below is the car's own
    // value.
    QCOMPARE(snapshot.value("doorLock"), QJsonValue("0"));
    QCOMPARE(snapshot.value("oilSurplus"), QJsonValue(SimCar::startingStatus().value(fuelLevelKey())));
    QTRY_VERIFY(m_reloads.received.contains(QStringLiteral("ReloadAllTimelines")));
}

void WidgetCommandsTest::refreshTakesTheFirstMatchingRead()
{
    // The range of 333 serves as a mark: finding it in the snapshot shows that the values came
    // from the successful read.
    m_cloud->patchStatus({{doorLockKey(), "1"}, {rangeKey(), "333"}});
    sim().script(QStringLiteral("skyvane.status"), skyvaneRefusal(5000, QStringLiteral("系统繁忙")), 1);
    const qsizetype sleeps = m_clock.sleeps().size();
    QVERIFY(run(WidgetCarClient::lock()).succeeded);
    // The first read is refused and the second shows the car locked. That ends the refresh, with
    // one wait and no third read.
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.status")).size(), 2);
    QCOMPARE(sleepsSince(sleeps).count(std::chrono::milliseconds(1500)), 1);
    const QJsonObject snapshot = storedSnapshot();
    QCOMPARE(snapshot.value("doorLock"), QJsonValue("0"));
    QCOMPARE(snapshot.value("mileageSurplus"), QJsonValue("333"));
}

// When none of the three refresh reads succeeds, both stored copies must stay unchanged byte for
// byte, and the command still counts as successful.
void WidgetCommandsTest::refreshWritesNothingWithoutARead()
{
    const QByteArray before = QJsonDocument(QJsonObject{{"carName", "x"}}).toJson();
    suite().setValue(QString::fromLatin1(kSnapshotKey), before);
    sharedKeychainSet(before, QString::fromLatin1(kSnapshotKeychainKey));
    // Without a count the refusal holds for each status read of this test.
    sim().script(QStringLiteral("skyvane.status"), skyvaneRefusal(5000, QStringLiteral("系统繁忙")));
    QVERIFY(run(WidgetCarClient::lock()).succeeded);
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.status")).size(), 3);
    QCOMPARE(suite().dataValue(QString::fromLatin1(kSnapshotKey)), std::optional<QByteArray>(before));
    QCOMPARE(sharedKeychainData(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never),
             std::optional<QByteArray>(before));
    QCOMPARE(lastResult(), (LastResult{true, QStringLiteral("已锁车")}));
    QTRY_COMPARE(m_reloads.received.size(), 10);
    QTest::qWait(100);
    QVERIFY(!m_reloads.received.contains(QStringLiteral("ReloadAllTimelines")));
}

// --- Command details ---

void WidgetCommandsTest::openSunroofChecksTheSunroof_data()
{
    QTest::addColumn<QString>("channel");
    // An undefined value is distinct from a JSON null, so it can serve as the mark for a failing
    // read.
    QTest::addColumn<QJsonValue>("sunroof"); // undefined: the read fails
    QTest::addColumn<bool>("sent");
    QTest::newRow("tilted 1") << "skyvane" << QJsonValue("1") << false;
    QTest::newRow("tilted 8") << "asc" << QJsonValue("8") << false;
    QTest::newRow("closed") << "asc" << QJsonValue("2") << true;
    QTest::newRow("open 7") << "skyvane" << QJsonValue("7") << true;
    // An unreadable status does not block opening; a sunroof known to be tilted does.
    QTest::newRow("read fails") << "skyvane" << QJsonValue(QJsonValue::Undefined) << true;
}

void WidgetCommandsTest::openSunroofChecksTheSunroof()
{
    QFETCH(QString, channel);
    QFETCH(QJsonValue, sunroof);
    QFETCH(bool, sent);
    useChannel(channel);
    // The refusal is scripted for the skyvane route, so a row with an undefined value has to use
    // that channel.
    if (sunroof.isUndefined())
        sim().script(QStringLiteral("skyvane.status"), skyvaneRefusal(5000, QStringLiteral("系统繁忙")), 1);
    else
        m_cloud->patchStatus({{sunroofStateKey(), sunroof}});
    const Outcome outcome = run(openSunroof());
    QCOMPARE(outcome.succeeded, sent);
    QCOMPARE(m_cloud->commandRoutes().size(), sent ? 1 : 0);
    if (!sent) {
        QCOMPARE(outcome.failure, QStringLiteral("请先关闭天窗"));
        QCOMPARE(lastResult(), (LastResult{false, outcome.failure}));
    }
}

void WidgetCommandsTest::seatHeatOnSkyvaneReadsTheClimate_data()
{
    QTest::addColumn<QJsonObject>("status"); // empty: the read fails
    QTest::addColumn<QString>("air");
    QTest::addColumn<QString>("temperature");
    // The temperature goes out as a whole number, so 22.6 is sent as "23". Status air state "0" is
    // on, which the order writes as "1".
    QTest::newRow("A/C on at 22.6") << QJsonObject{{airStateKey(), "0"}, {setTemperatureKey(), "22.6"}} << "1"
                                    << "23";
    // A temperature that cannot be read as a number is replaced by 20.
    QTest::newRow("A/C on, temperature no number")
        << QJsonObject{{airStateKey(), "0"}, {setTemperatureKey(), "abc"}} << "1"
        << "20";
    QTest::newRow("A/C on, temperature a number") << QJsonObject{{airStateKey(), 0}, {setTemperatureKey(), 18}} << "1"
                                                  << "18";
    // With the A/C off the order carries temperature "0", although the car has 26 set.
    QTest::newRow("A/C off") << QJsonObject{{airStateKey(), "1"}, {setTemperatureKey(), "26"}} << "0"
                             << "0";
    QTest::newRow("status unreadable") << QJsonObject() << ""
                                       << "";
}

// The skyvane climate order holds A/C and seat heating together, so switching the seat must repeat
// the current A/C state.
void WidgetCommandsTest::seatHeatOnSkyvaneReadsTheClimate()
{
    QFETCH(QJsonObject, status);
    QFETCH(QString, air);
    QFETCH(QString, temperature);
    if (status.isEmpty())
        sim().script(QStringLiteral("skyvane.status"), skyvaneRefusal(5000, QStringLiteral("系统繁忙")), 1);
    else
        m_cloud->patchStatus(status);
    const Outcome outcome = run(setSeatHeat(true));
    if (status.isEmpty()) {
        // Guessing would switch a running A/C off: nothing is sent.
        QCOMPARE(outcome.failure, QStringLiteral("skyvane 拒绝 resultCode=5000 系统繁忙"));
        QVERIFY(m_cloud->commandRoutes().isEmpty());
        QCOMPARE(lastResult(), (LastResult{false, outcome.failure}));
        return;
    }
    QVERIFY2(outcome.succeeded, qPrintable(outcome.failure));
    const QJsonObject sent = m_cloud->lastParameters(QStringLiteral("skyvane.climate"));
    QCOMPARE(sent.value(airStateKey()), QJsonValue(air));
    QCOMPARE(sent.value(temperatureKey()), QJsonValue(temperature));
    QCOMPARE(sent.value(driverSeatHeatKey()), QJsonValue("2"));
    // The member count is fixed too, so a member added to or dropped from the order fails here
    // even though three values are compared by name.
    QCOMPARE(sent.keys().size(), 7);
}

void WidgetCommandsTest::airTemperature_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QJsonValue>("setTemperature"); // undefined: the read fails
    QTest::addColumn<QString>("expected");
    // The A/C order passes the text on unrounded, unlike the seat order.
    QTest::newRow("as read") << "skyvane" << QJsonValue("23.5") << "23.5";
    QTest::newRow("empty") << "skyvane" << QJsonValue("") << "20.0";
    QTest::newRow("a number") << "asc" << QJsonValue(19) << "19";
    // When the status cannot be read the A/C is still switched on, with the default "20.0"; seat
    // heating on skyvane stops in that case.
    QTest::newRow("read fails") << "asc" << QJsonValue(QJsonValue::Undefined) << "20.0";
}

void WidgetCommandsTest::airTemperature()
{
    QFETCH(QString, channel);
    QFETCH(QJsonValue, setTemperature);
    QFETCH(QString, expected);
    useChannel(channel);
    // Scripted for the asc route, so a row with an undefined value has to use asc.
    if (setTemperature.isUndefined())
        sim().script(QStringLiteral("widgetAsc.status"), ascAnswer("A00500", "系统繁忙"), 1);
    else
        m_cloud->patchStatus({{setTemperatureKey(), setTemperature}});
    const Outcome outcome = run(setAir(true));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.failure));
    const QJsonObject sent = m_cloud->lastParameters(route(channel, QStringLiteral("climate")));
    QCOMPARE(sent.value(channel == u"asc" ? ascTemperatureKey() : temperatureKey()), QJsonValue(expected));
}

// A flow cut short is recorded and notified like any other failure, and the caller
// gets the cancellation.
void WidgetCommandsTest::cancelledFlowIsRecorded()
{
    useChannel(QStringLiteral("asc"));
    m_cloud->patchStatus({{doorLockKey(), "1"}});
    {
        QMutexLocker lock(&m_cloud->ascCar.mutex);
        // The car never shows the lock, which keeps the confirmation polling until the
        // cancellation cuts it short.
        m_cloud->ascCar.readsBeforeChange = -1;
    }
    CancellationToken cancel;
    int waits = 0;
    // The hook counts waits and cancels during the third. It captures local variables by
    // reference, so it must not run after this test; init() clears it before the next one.
    m_clock.onSleep = [&] {
        if (++waits == 3)
            cancel.cancel();
    };
    const Outcome outcome = run(WidgetCarClient::lock(cancel));
    // The cancellation reaches the caller as a transport error of its own kind. Unlike the broken
    // status read in toggleAirWithoutStatus(), it is recorded and notified as well.
    QVERIFY2(outcome.transport == TransportError::Kind::Cancelled, qPrintable(outcome.failure));
    const QString text = QStringLiteral("执行失败：请求已取消");
    QCOMPARE(lastResult(), (LastResult{false, text}));
    QTRY_COMPARE(m_notes.received.size(), 1);
    QCOMPARE(m_notes.received.first().body, text);
    // The first two waits were each followed by a read; the third was cut short before its read.
    QCOMPARE(sim().recorded(QStringLiteral("widgetAsc.status")).size(), 2);
}

// Runs the tests with an application object that needs no GUI. The .moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(WidgetCommandsTest)

#include "test_widgetcommands.moc"

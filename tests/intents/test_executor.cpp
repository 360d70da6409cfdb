/*
 * Runs car commands by intent id against a simulated cloud and checks the text they end with, the
 * requests the simulator recorded and, where it matters, the saved PIN and the time spent. A test
 * prepares the state with signIn, setStatus and scripted answers, calls runIntent, then reads
 * sim().recorded. The simulator, the stored session and PIN, and the virtual clock are shared by
 * all tests. init() resets all of these but the clock before each row, so elapsed time has to be
 * measured as a difference, not against a fixed hour.
 */
#include "intents/appintents.h"
#include "intents/carcontrolexecutor.h"
#include "intents/intentcommand.h"

#include "cloud/controlpin.h"
#include "cloud/session.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/ascroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "store/storetestsupport.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

namespace Exec = CarControlExecutor;

// What a command ended with: its dialog, or its error's message.
struct Ending {
    bool succeeded = false;
    QString text;
};

// Turns a command that may throw into one that ends with a value, so a test can compare a
// refusal's text the same way as a success dialog. An exception not derived from std::exception
// still passes through.
QCoro::Task<Ending> ending(QCoro::Task<QString> command)
{
    Ending end;
    try {
        end.text = co_await std::move(command);
        // Reached only when the awaited command did not throw; otherwise succeeded keeps its
        // initial false.
        end.succeeded = true;
    } catch (const std::exception& e) {
        end.text = errorMessage(e);
    }
    co_return end;
}

// Blocks until the command has ended and returns its outcome. An unknown id aborts the whole run
// through qFatal, because the pointer is dereferenced right after and a mistyped id is a mistake
// in the test, not a result.
Ending runIntent(const QString& id)
{
    const CarAction* action = CarActions::intent(id);
    if (!action)
        qFatal("no intent %s", qPrintable(id));
    return waitForTask(ending(AppIntents::perform(*action)));
}

// The parameters a request carried: a skyvane envelope's data text, or an asc body.
QJsonObject parameters(const SimRequest& request)
{
    // A body that is not a JSON object gives an empty object here, so a missing parameter shows up
    // as an empty text in the caller's comparison rather than as a crash.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonValue data = body.value(constants::dataKey());
    // A string under the data key is JSON packed inside JSON and needs a second parse. Without
    // such a string, the body itself holds the parameters.
    if (data.isString())
        return QJsonDocument::fromJson(data.toString().toUtf8()).object();
    return body;
}

// Builds the answer to a result query. The outer envelope reports success whatever the arguments,
// so status and message alone decide how the command goes on. Passing {} as the message sends an
// empty text.
SimAnswer skyvaneResult(qint64 status, const QString& message)
{
    using namespace constants;
    const QJsonObject data{{commandStatusKey(), status}, {commandMessageKey(), message}};
    return SimAnswer::json(
        {{resultCodeKey(), 200}, {skyvaneMessageKey(), QStringLiteral("success")}, {dataKey(), data}});
}

const QString kNoSession = QStringLiteral("尚未登录，请先打开澄途驭控 App 登录");
// Compared in full where no usable PIN is saved. pinStep() also uses it the other way round: a
// failing PIN service must not be reported with this text.
const QString kNoPin = QStringLiteral("未预存车控密码，请先打开澄途驭控 App，在设置里预存车控密码");

} // namespace

// Lets QTest keep a ControlChannel in a data column and QFETCH read it back. It has to stand at
// global scope, ahead of the first addColumn that uses the type.
Q_DECLARE_METATYPE(ControlChannel)

class ExecutorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // QTest calls this before each test function and again before each data row, while
    // initTestCase() and cleanupTestCase() run once.
    void init();

    // QTest pairs a slot with its _data slot by name: the table is filled first, then the test
    // runs once per row. gate() has no table and runs once.
    void sessionExpiry_data();
    void sessionExpiry();
    void intents_data();
    void intents();
    void polling_data();
    void polling();
    void pinStep_data();
    void pinStep();
    void malformedSavedPin_data();
    void malformedSavedPin();
    void gate();
    void seatHeatOnSkyvane_data();
    void seatHeatOnSkyvane();
    void ascClimate_data();
    void ascClimate();

private:
    CloudSim& sim() { return m_cloud.sim(); }
    void signIn(ControlChannel channel, const QString& pin);
    void setStatus(ControlChannel channel, const QJsonObject& change);

    QTemporaryDir m_root;
    storetest::BothCarsCloud m_cloud;
    // Starts at a fixed local time, so the expiry rows do not depend on the day the test runs. The
    // polling test reads the waiting time from it.
    VirtualClock m_clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::LocalTime)};
};

// A failed check here makes QTest skip the test functions altogether, so none runs without a valid
// directory for the settings.
void ExecutorTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    storetest::useLocalSettings(m_root, QStringLiteral("test-executor"));
    m_cloud.start();
    Clock::setCurrent(&m_clock);
}

void ExecutorTest::cleanupTestCase()
{
    // The current clock is a pointer to a member of this object, so it is taken back before the
    // object goes away.
    Clock::setCurrent(nullptr);
    m_cloud.stop();
}

// Scripts go first so that a failure scripted for one row cannot answer the next. The recorded
// requests are cleared last, so counts start at zero for the test body. gate() also calls this
// halfway through, to start over with no session and no PIN.
void ExecutorTest::init()
{
    sim().clearScripts();
    clearStoredSession(Keychain::Prompt::never);
    deleteControlPin(Keychain::Prompt::never);
    m_cloud.resetCars();
    sim().clearRecorded();
}

// Stores a session for the channel, which decides the cloud the command goes to. An empty pin
// stores none, leaving the state in which commands that need a PIN are refused.
void ExecutorTest::signIn(ControlChannel channel, const QString& pin)
{
    QVERIFY(saveSession(storetest::demoSession(m_cloud.account, channel), Keychain::Prompt::never));
    if (!pin.isEmpty())
        QVERIFY(saveControlPin(pin, Keychain::Prompt::never));
}

// Merges the given keys into the status of the channel's simulated car; keys not named keep their
// values. The car's mutex is held for the whole loop, so whoever else takes it never sees half a
// change.
void ExecutorTest::setStatus(ControlChannel channel, const QJsonObject& change)
{
    if (channel == ControlChannel::asc) {
        QMutexLocker lock(&m_cloud.ascCar.mutex);
        for (auto it = change.begin(); it != change.end(); ++it)
            m_cloud.ascCar.status.insert(it.key(), it.value());
    } else {
        QMutexLocker lock(&m_cloud.car.mutex);
        for (auto it = change.begin(); it != change.end(); ++it)
            m_cloud.car.status.insert(it.key(), it.value());
    }
}

// --- Expiry ---

void ExecutorTest::sessionExpiry_data()
{
    QTest::addColumn<QString>("expire");
    QTest::addColumn<bool>("expired");
    // now: 2026-03-02 09:00 local, about 1.77e9 s
    QTest::newRow("13 digits, past") << "1700000000000" << true;
    // Taken as milliseconds this is 1.9e9 s, in March 2030, well after the clock's 2026.
    QTest::newRow("13 digits, ahead") << "1900000000000" << false;
    QTest::newRow("10 digits, past") << "1700000000" << true;
    QTest::newRow("10 digits, ahead") << "1900000000" << false;
    // As milliseconds this would fall in 1970 and count as expired, so the expected false shows
    // that 11 digits are not read that way.
    QTest::newRow("11 digits, ahead") << "19000000000" << false;
    // The edge of the millisecond reading: 1e12 ms is September 2001 and would be expired.
    // 1700000000000 above is read as milliseconds, this value is not.
    QTest::newRow("exactly 1e12") << "1000000000000" << false;
    QTest::newRow("12 digits") << "170000000000" << false;
    QTest::newRow("5e11") << "5e11" << false;
    // As seconds this would be September 2001, before the clock's now, yet it must not count as
    // expired.
    QTest::newRow("1e9") << "1e9" << false;
    // An expiry that is missing or cannot be read leaves the session valid, as the next rows also
    // show.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("only spaces") << "   " << false;
    QTest::newRow("letters") << "soon" << false;
    QTest::newRow("local date, past") << "2020-01-01 08:00:00" << true;
    QTest::newRow("local date, ahead") << "2030-01-01 08:00:00" << false;
    // The same moment with a space is expired two rows up. A false here means the text was not
    // read as a date.
    QTest::newRow("T form does not read") << "2020-01-01T08:00:00" << false;
    QTest::newRow("tabs and spaces trimmed") << "\t 1700000000 \t" << true;
    // Trimming takes spaces and tabs but not a line feed. With it trimmed, 1700000000 would be
    // expired, as in the row above.
    QTest::newRow("a trailing line feed stays") << "1700000000\n" << false;
    QTest::newRow("a date with a line feed") << "2020-01-01 08:00:00\n" << false;
}

// Calls the expiry check directly with the time passed in, so neither the cloud nor the stored
// session plays a part.
void ExecutorTest::sessionExpiry()
{
    QFETCH(QString, expire);
    QFETCH(bool, expired);
    Session session;
    session.sdkExpire = expire;
    QCOMPARE(Exec::isSessionExpired(session, m_clock.now()), expired);
}

// --- The 22 intents on both channels ---

void ExecutorTest::intents_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<ControlChannel>("channel");
    QTest::addColumn<QString>("route"); // the command's request; empty: nothing sent
    QTest::addColumn<QString>("dialog");

    // One intent's expectations on both channels. An empty route means the channel has no such
    // command: the user gets a dialog and no order goes out. A null skyvaneDialog means both
    // channels end with the same text.
    struct Row {
        const char* id;
        const char* skyvane;
        const char* asc;
        const char* dialog;
        const char* skyvaneDialog; // when it differs
    };
    const QList<Row> rows{
        {"lock", "skyvane.lock", "asc.lock", "上锁成功", nullptr},
        {"unlock", "skyvane.lock", "asc.lock", "解锁成功", nullptr},
        {"start", "skyvane.engine", "asc.engine", "启动成功", nullptr},
        {"stop", "skyvane.engine", "asc.engine", "熄火成功", nullptr},
        {"find", "skyvane.findCar", "asc.findCar", "寻车成功", nullptr},
        {"vent", "skyvane.windows", "asc.windows", "车窗通风成功", nullptr},
        {"closeWindows", "skyvane.windows", "asc.windows", "车窗关闭成功", nullptr},
        {"openWindows", "skyvane.windows", "asc.windows", "车窗全开成功", nullptr},
        {"acOn", "skyvane.climate", "asc.climate", "空调开启成功", nullptr},
        {"acOff", "skyvane.climate", "asc.climate", "空调关闭成功", nullptr},
        {"sunroofOpen", "skyvane.sunroof", "asc.sunroof", "天窗打开成功", nullptr},
        {"sunroofTilt", "skyvane.sunroof", "asc.sunroof", "天窗翘起成功", nullptr},
        {"sunroofClose", "skyvane.sunroof", "asc.sunroof", "天窗关闭成功", nullptr},
        {"trunk", "skyvane.trunk", "asc.trunk", "后备箱解锁成功", nullptr},
        {"seatHeatOn", "skyvane.climate", "asc.seat", "主驾座椅加热开启成功", nullptr},
        {"seatHeatOff", "skyvane.climate", "asc.seat", "主驾座椅加热关闭成功", nullptr},
        {"tailgateOpen", "", "asc.trunk", "尾门已打开", "打开尾门参数待抓包，暂不可用"},
        {"tailgateClose", "", "asc.trunk", "尾门已关闭", "关闭尾门参数待抓包，暂不可用"},
        {"wheelHeatOn", "", "asc.wheelHeat", "方向盘加热已开启", "打开方向盘加热参数待抓包，暂不可用"},
        {"wheelHeatOff", "", "asc.wheelHeat", "方向盘加热已关闭", "关闭方向盘加热参数待抓包，暂不可用"},
        {"oneKeyWarmOn", "", "asc.climate", "一键升温已开启", "打开一键升温参数待抓包，暂不可用"},
        {"oneKeyWarmOff", "", "asc.climate", "一键升温已关闭", "关闭一键升温参数待抓包，暂不可用"},
    };
    // An intent added to the program without a row here fails at this count, before any row runs.
    QCOMPARE(rows.size(), CarActions::intents().size());
    // Each row becomes two tests, one per channel, so the 22 rows give 44.
    for (const Row& row : rows) {
        const QString dialog = QString::fromUtf8(row.dialog);
        QTest::addRow("%s skyvane", row.id)
            << QString::fromLatin1(row.id) << ControlChannel::skyvane << QString::fromLatin1(row.skyvane)
            << (row.skyvaneDialog ? QString::fromUtf8(row.skyvaneDialog) : dialog);
        QTest::addRow("%s asc", row.id) << QString::fromLatin1(row.id) << ControlChannel::asc
                                        << QString::fromLatin1(row.asc) << dialog;
    }
}

void ExecutorTest::intents()
{
    QFETCH(QString, id);
    QFETCH(ControlChannel, channel);
    QFETCH(QString, route);
    QFETCH(QString, dialog);

    // The car starts in the state each command changes.
    using namespace constants;
    // Picks the engine state to start from. For "start" this is true and the engine begins at "0";
    // for "stop" it is false and the engine begins at "1". The door begins at "1" for "lock"
    // alone.
    const bool on = !id.contains(QLatin1String("Off")) && id != u"stop" && id != u"unlock";
    setStatus(channel,
              {{doorLockKey(), id == u"lock" ? QStringLiteral("1") : QStringLiteral("0")},
               {engineStateKey(), on ? QStringLiteral("0") : QStringLiteral("1")}});
    signIn(channel, m_cloud.account.controlPin);

    const Ending end = runIntent(id);
    // The text is compared before the flag, so a failing run prints the error's message and not
    // just a false.
    QCOMPARE(end.text, dialog);
    QVERIFY(end.succeeded);
    const QString prefix = channel == ControlChannel::asc ? QStringLiteral("asc.") : QStringLiteral("skyvane.");
    if (route.isEmpty()) {
        // Nothing sent and no PIN used.
        QCOMPARE(sim().recorded(QStringLiteral("asd.publicKey")).size(), 0);
        // Reading the car's status is allowed for a command the channel lacks; any other request
        // fails the row.
        for (const SimRequest& request : sim().recorded())
            QVERIFY2(request.route == prefix + QStringLiteral("status"), qPrintable(request.route));
        return;
    }
    // Exactly one: the order must not be sent twice, since repeating it could act on the car
    // again.
    QCOMPARE(sim().recorded(route).size(), 1);
    QCOMPARE(sim().recorded(QStringLiteral("asd.verify")).size(), 1); // a PIN check before every command
    // On skyvane the outcome is fetched by separate result queries, except for finding the car and
    // the trunk; asc makes none. The comparison below holds both ways, so a query where none is
    // expected fails too.
    const bool polled = channel == ControlChannel::skyvane && route != u"skyvane.findCar" && route != u"skyvane.trunk";
    QCOMPARE(!sim().recorded(QStringLiteral("skyvane.result")).isEmpty(), polled);

    const QJsonObject sent = parameters(sim().recorded(route).first());
    // Only asc rows get this far with these ids, because their skyvane route is empty and returned
    // above.
    if (id.startsWith(QLatin1String("oneKeyWarm"))) {
        QCOMPARE(sent.value(ascOneKeyWarmKey()).toString(), id.endsWith(QLatin1String("On")) ? u"1" : u"0");
        QCOMPARE(sent.value(airSwitchKey()).toString(), QStringLiteral("1")); // also to switch it off
        QCOMPARE(sent.value(ascAirSwitchKeyB()).toString(), QStringLiteral("1"));
    }
    if (id == u"closeWindows" && channel == ControlChannel::asc)
        QCOMPARE(sent.value(ascSwitchKey()).toString(), QStringLiteral("0"));
}

// --- skyvane result polling ---

void ExecutorTest::polling_data()
{
    QTest::addColumn<QList<SimAnswer>>("answers");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("queries");

    // -1 means still running. The single answer repeats without end, so the ten queries come from
    // the command's own limit.
    QTest::newRow("still running ten times")
        << QList<SimAnswer>{skyvaneResult(-1, {})} << false << QStringLiteral("执行结果未确认") << 10;
    // A refusal that carries a message ends the polling at once, and the message is shown as it
    // came.
    QTest::newRow("refused with a message")
        << QList<SimAnswer>{skyvaneResult(1, QStringLiteral("车门未关"))} << false << QStringLiteral("车门未关") << 1;
    QTest::newRow("status 2 goes on") << QList<SimAnswer>{skyvaneResult(2, {}), skyvaneResult(0, {})} << true
                                      << QStringLiteral("上锁成功") << 2;
    // Status 1 with an empty message is not taken as final: the second query brings 0 and the
    // command succeeds.
    QTest::newRow("refused without a message goes on")
        << QList<SimAnswer>{skyvaneResult(1, {}), skyvaneResult(0, {})} << true << QStringLiteral("上锁成功") << 2;
}

// Drives one "lock" through scripted result answers and checks the outcome, the number of queries
// and the virtual time they took.
void ExecutorTest::polling()
{
    QFETCH(QList<SimAnswer>, answers);
    QFETCH(bool, succeeded);
    QFETCH(QString, text);
    QFETCH(int, queries);

    signIn(ControlChannel::skyvane, m_cloud.account.controlPin);
    // The first answer repeats until the last one, which ends the scripting.
    if (answers.size() == 1)
        sim().script(QStringLiteral("skyvane.result"), answers.first());
    else
        for (const SimAnswer& answer : answers)
            sim().script(QStringLiteral("skyvane.result"), answer, 1);
    const QDateTime start = m_clock.now();

    const Ending end = runIntent(QStringLiteral("lock"));
    QCOMPARE(end.text, text);
    QCOMPARE(end.succeeded, succeeded);
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.result")).size(), queries);
    // Ten queries must take 20000 ms and two 4000 ms. The equality also means that no other step
    // of the command, such as the PIN check, moves the clock.
    QCOMPARE(start.msecsTo(m_clock.now()), qint64(2000) * queries); // 2 s apart, the first 2 s after
}

// --- The control-PIN step ---

void ExecutorTest::pinStep_data()
{
    QTest::addColumn<QString>("route"); // scripted to fail; empty: the wrong PIN is refused
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<bool>("pinKept");

    // An error page from a gateway says nothing about the PIN, so the saved one has to survive.
    // Only a real refusal may remove it.
    QTest::newRow("gateway error on the verification")
        << "asd.verify" << SimAnswer::raw(502, "<html>bad gateway</html>") << true;
    QTest::newRow("public key fails") << "asd.publicKey" << SimAnswer::raw(503, "down") << true;
    // Nothing is scripted for this row and the answer stays unused; the simulator itself refuses
    // the PIN.
    QTest::newRow("PIN refused") << "" << SimAnswer() << false;
}

void ExecutorTest::pinStep()
{
    QFETCH(QString, route);
    QFETCH(SimAnswer, answer);
    QFETCH(bool, pinKept);

    const QString pin = route.isEmpty() ? QStringLiteral("000000") : m_cloud.account.controlPin;
    // Guards the refusal row: if the demo account's PIN were 000000, the "wrong" PIN would be
    // right and the row would test nothing.
    QVERIFY(pin != m_cloud.account.controlPin || !route.isEmpty());
    signIn(ControlChannel::skyvane, pin);
    if (!route.isEmpty())
        sim().script(route, answer);

    const Ending end = runIntent(QStringLiteral("lock"));
    QVERIFY(!end.succeeded);
    // Whatever went wrong in the PIN step, the lock order must not have left.
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.lock")).size(), 0);
    QCOMPARE(loadControlPin(Keychain::Prompt::never).has_value(), pinKept);
    if (pinKept) {
        QVERIFY(end.text != kNoPin);
        return;
    }
    QCOMPARE(end.text, QStringLiteral("车控密码验证失败（密码可能已修改），已清除预存，请打开澄途驭控 App 重新输入"));
    // A second run shows the effect of the removal: with no PIN saved, the command now asks for
    // one.
    QCOMPARE(runIntent(QStringLiteral("lock")).text, kNoPin);
}

// A saved PIN that is not one as typed counts as none: nothing goes to the PIN service
// (which would count a wrong attempt), and the PIN stays for the owner to replace.
void ExecutorTest::malformedSavedPin_data()
{
    QTest::addColumn<QString>("pin");
    QTest::newRow("letters") << QStringLiteral("12ab");
    QTest::newRow("too short") << QStringLiteral("123");
    QTest::newRow("too long") << QStringLiteral("123456789");
    // A regular expression ending in $ would also match before this final line feed, so the row
    // catches a check written that way.
    QTest::newRow("line break") << QStringLiteral("1234\n");
    // These are digits to Unicode, and QChar::isDigit accepts them; the check has to insist on the
    // ASCII ones.
    QTest::newRow("full-width digits") << QStringLiteral("１２３４");
}

// signIn expects the save to succeed, so the format is judged when a command reads the PIN, not
// when it is stored.
void ExecutorTest::malformedSavedPin()
{
    QFETCH(QString, pin);
    signIn(ControlChannel::skyvane, pin);
    const Ending end = runIntent(QStringLiteral("lock"));
    QVERIFY(!end.succeeded);
    QCOMPARE(end.text, kNoPin);
    QVERIFY(sim().recorded(QStringLiteral("asd.publicKey")).isEmpty());
    QVERIFY(sim().recorded(QStringLiteral("asd.verify")).isEmpty());
    QVERIFY(sim().recorded(QStringLiteral("skyvane.lock")).isEmpty());
    // Compares the exact text, line break included: the PIN must be neither removed nor tidied up.
    QCOMPARE(loadControlPin(Keychain::Prompt::never), std::optional(pin));
}

// --- The session gate ---

void ExecutorTest::gate()
{
    // No session: the gate's text, also for the commands the channel may lack.
    for (const char* id : {"lock", "oneKeyWarmOff", "tailgateOpen"}) {
        const Ending end = runIntent(QString::fromLatin1(id));
        QVERIFY(!end.succeeded);
        QCOMPARE(end.text, kNoSession);
    }

    // Everything but the expiry is in order, PIN included, so the refusal can only come from the
    // date. 1700000000 s is in November 2023, before the clock's 2026.
    Session expired = storetest::demoSession(m_cloud.account, ControlChannel::skyvane);
    expired.sdkExpire = QStringLiteral("1700000000");
    QVERIFY(saveSession(expired, Keychain::Prompt::never));
    QVERIFY(saveControlPin(m_cloud.account.controlPin, Keychain::Prompt::never));
    QCOMPARE(runIntent(QStringLiteral("unlock")).text, QStringLiteral("登录已过期，请打开澄途驭控 App 重新登录"));

    // No PIN: refused before anything is sent; a skyvane account's asc-only command
    // reads no PIN and succeeds.
    init();
    signIn(ControlChannel::skyvane, {});
    QCOMPARE(runIntent(QStringLiteral("find")).text, kNoPin);
    // Together with the loop above this fixes the order of the checks: the session first, then
    // whether the channel has the command, and the PIN last.
    const Ending tailgate = runIntent(QStringLiteral("tailgateClose"));
    QVERIFY(tailgate.succeeded);
    QCOMPARE(tailgate.text, QStringLiteral("关闭尾门参数待抓包，暂不可用"));
    // Covers both commands run since init(); not even a status read may have gone out.
    QVERIFY(sim().recorded().isEmpty());
}

// --- Seat heat on skyvane carries the A/C state ---

void ExecutorTest::seatHeatOnSkyvane_data()
{
    QTest::addColumn<QString>("id");
    // The status and the order use opposite digits under the same key: a car reporting "0" has its
    // A/C running, and the order must then carry "1" to keep it on.
    QTest::addColumn<QString>("airState"); // empty: the status read fails
    QTest::addColumn<QString>("switchValue");
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<QString>("seatValue");

    // The order's A/C field: "1" keeps it on, "0" switches it off.
    QTest::newRow("on, A/C running") << "seatHeatOn"
                                     << "0"
                                     << "1"
                                     << "23.5"
                                     << "2";
    QTest::newRow("on, A/C off") << "seatHeatOn"
                                 << "1"
                                 << "0"
                                 << "0"
                                 << "2";
    QTest::newRow("off, A/C running") << "seatHeatOff"
                                      << "0"
                                      << "1"
                                      << "23.5"
                                      << "0";
    QTest::newRow("off, A/C off") << "seatHeatOff"
                                  << "1"
                                  << "0"
                                  << "0"
                                  << "0";
    // The expected values stay empty because the test returns before it looks at an order.
    QTest::newRow("status unreadable") << "seatHeatOn"
                                       << ""
                                       << ""
                                       << ""
                                       << "";
}

// On skyvane, seat heat travels in the climate order, which also sets the A/C. The command
// therefore reads the status first and repeats the A/C's state, so that switching the seat leaves
// the A/C as it was.
void ExecutorTest::seatHeatOnSkyvane()
{
    QFETCH(QString, id);
    QFETCH(QString, airState);
    QFETCH(QString, switchValue);
    QFETCH(QString, temperature);
    QFETCH(QString, seatValue);

    using namespace constants;
    setStatus(ControlChannel::skyvane, {{airStateKey(), airState}, {setTemperatureKey(), 23.5}});
    signIn(ControlChannel::skyvane, m_cloud.account.controlPin);
    if (airState.isEmpty())
        sim().script(QStringLiteral("skyvane.status"), SimAnswer::raw(503, "busy"));

    const Ending end = runIntent(id);
    if (airState.isEmpty()) {
        // Sending the order blind would switch a running A/C off.
        QVERIFY(!end.succeeded);
        QVERIFY2(end.text.contains(QLatin1String("503")), qPrintable(end.text));
        QCOMPARE(sim().recorded(QStringLiteral("skyvane.climate")).size(), 0);
        return;
    }
    QVERIFY2(end.succeeded, qPrintable(end.text));
    const QJsonObject sent = parameters(sim().recorded(QStringLiteral("skyvane.climate")).first());
    QCOMPARE(statusValueText(sent.value(airStateKey())), switchValue);
    QCOMPARE(statusValueText(sent.value(driverSeatHeatKey())), seatValue);
    // Looks for the temperature in the whole order's text: 23.5 from the status while the A/C
    // runs, 0 while it is off.
    QVERIFY2(QJsonDocument(sent).toJson().contains(temperature.toUtf8()), QJsonDocument(sent).toJson().constData());
}

// --- The asc climate order ---

void ExecutorTest::ascClimate_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QJsonValue>("setTemperature"); // undefined: the status read fails
    QTest::addColumn<SimAnswer>("answer"); // empty body: the car's own
    QTest::addColumn<QString>("sentTemperature");
    QTest::addColumn<QString>("failure");

    // Made undefined explicitly, since a default QJsonValue is null and isUndefined() would not
    // recognise it.
    const QJsonValue none(QJsonValue::Undefined);
    QTest::newRow("on, number") << "acOn" << QJsonValue(23.5) << SimAnswer() << "23.5"
                                << "";
    // A temperature reported as text is passed on as it stands: "24", not "24.0".
    QTest::newRow("on, text") << "acOn" << QJsonValue(QStringLiteral("24")) << SimAnswer() << "24"
                              << "";
    QTest::newRow("on, empty text") << "acOn" << QJsonValue(QString()) << SimAnswer() << "20.0"
                                    << "";
    // Unlike seat heat on skyvane, switching on here does not fail when the status cannot be read;
    // it falls back to 20.0, as it does for an empty text.
    QTest::newRow("on, unreadable status") << "acOn" << none << SimAnswer() << "20.0"
                                           << "";
    QTest::newRow("off sends zeros") << "acOff" << QJsonValue(23.5) << SimAnswer() << "0"
                                     << "";
    // The car's refusal code becomes a text of the app's own. The sent temperature is left empty
    // because the test returns on the failure.
    QTest::newRow("busy") << "acOn" << QJsonValue(23.5) << SimAnswer::json({{constants::codeKey(), "A00082"}}) << ""
                          << "有指令正在下发，请稍后再试";
}

// An undefined temperature scripts a failing status read; otherwise the value is put into the
// car's status. A default SimAnswer has an empty body, so the climate route is scripted for the
// busy row alone and the simulator answers the others itself.
void ExecutorTest::ascClimate()
{
    QFETCH(QString, id);
    QFETCH(QJsonValue, setTemperature);
    QFETCH(SimAnswer, answer);
    QFETCH(QString, sentTemperature);
    QFETCH(QString, failure);

    using namespace constants;
    if (!setTemperature.isUndefined())
        setStatus(ControlChannel::asc, {{setTemperatureKey(), setTemperature}});
    signIn(ControlChannel::asc, m_cloud.account.controlPin);
    if (setTemperature.isUndefined())
        sim().script(QStringLiteral("asc.status"), SimAnswer::raw(503, "busy"));
    if (!answer.body.isEmpty())
        sim().script(QStringLiteral("asc.climate"), answer);

    const Ending end = runIntent(id);
    if (!failure.isEmpty()) {
        QVERIFY(!end.succeeded);
        QCOMPARE(end.text, failure);
        return;
    }
    QVERIFY2(end.succeeded, qPrintable(end.text));
    const QJsonObject sent = parameters(sim().recorded(QStringLiteral("asc.climate")).first());
    QCOMPARE(sent.value(ascTemperatureKey()).toString(), sentTemperature);
    // Both switch fields follow the command here, whereas a one-key warm order carries "1" in both
    // even to switch off.
    const QString on = id == u"acOn" ? QStringLiteral("1") : QStringLiteral("0");
    QCOMPARE(sent.value(airSwitchKey()).toString(), on);
    QCOMPARE(sent.value(ascAirSwitchKeyB()).toString(), on);
    // Switching off sends zeros, so it needs no temperature and must not spend a status request.
    if (id == u"acOff")
        QCOMPARE(sim().recorded(QStringLiteral("asc.status")).size(), 0);
}

// Runs on a QCoreApplication, so no display is needed. The include after it brings in the moc
// output, which a Q_OBJECT class defined in a .cpp file needs below its definition.
QTEST_GUILESS_MAIN(ExecutorTest)
#include "test_executor.moc"

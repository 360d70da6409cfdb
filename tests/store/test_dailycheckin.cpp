/*
 * Drives an AppStore's daily check-in against a simulated cloud and compares the requests sent,
 * the resulting phase and message, and the marks kept in the settings. The simulator, the clock
 * and the settings location are set up once, and init() puts their contents back before a test or
 * data row runs. A test first arranges the simulated service, the stored marks or the time, then
 * creates a signed-in store, starts a check-in or status query and waits for it to end. Creating
 * the store reads the stored marks, so marks meant to be found at launch must be written before
 * signedInStore(). Expected values follow from one baseline: 4 March 2026, 10:00 local time, 120
 * points, a streak of 3.
 */
#include "store/appstore.h"

#include "cloud/session.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"

#include "store/storetestsupport.h"
#include "support/storedsettings.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>

namespace {

using Phase = CheckinInfo::Phase;

// Compared word for word with the store's message when the status routes fail.
const QString kStatusFailed = QStringLiteral("签到状态查询失败，请检查网络或重新登录");
// The order counts: the tests compare this list with the recorded requests as a sequence, so
// points, streak and tasks must be asked in this order.
const QStringList kStatusRoutes{QStringLiteral("checkin.points"), QStringLiteral("checkin.streak"),
                                QStringLiteral("checkin.tasks")};

// Reads the fields in the zone that main() sets, so 10:00 here is 02:00 UTC.
QDateTime localTime(int y, int m, int d, int hour, int minute = 0)
{
    return QDateTime(QDate(y, m, d), QTime(hour, minute), Qt::LocalTime);
}

Defaults& settings()
{
    return Defaults::standard();
}

} // namespace

// Lets QTest::addColumn and QFETCH carry these types, which travel through the meta-type system.
// The declarations have to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(SimAnswer)
Q_DECLARE_METATYPE(CheckinInfo::Phase)

class CheckinTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase() and cleanupTestCase() run once around the
    // whole, init() before a test function or each of its data rows. A slot ending in _data
    // supplies the rows for the slot of the same name without the ending.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void checkInAndNextDay();
    void statusAlreadySigned();
    void failures_data();
    void failures();
    void dueOrNot_data();
    void dueOrNot();
    void statusRefresh_data();
    void statusRefresh();
    void refreshWhileCheckingIn();
    void logoutDuringCheckin();
    void marksTheFileRefusedAreWrittenLater();
    void marksTheFileRefusedOutliveTheRun();

private:
    CloudSim& sim() { return m_fixture->sim(); }
    std::unique_ptr<AppStore> signedInStore();
    // Requests of the check-in service since the last clearRecorded(), by route.
    QStringList checkinRequests() const;
    void waitUntilIdle(AppStore& store);
    // A check-in while the settings file takes nothing (a full disk); the file has
    // room again once it returns.
    void checkInWhileTheFileRefuses(AppStore& store);
    // The unit of checkin.lastAttempt: seconds since the epoch as a double. The baseline time
    // gives 1772589600.0.
    double nowSeconds() const { return m_clock.now().toMSecsSinceEpoch() / 1000.0; }

    QTemporaryDir m_root;
    std::unique_ptr<SimFixture> m_fixture;
    SimAccount m_account;
    SimCar m_car;
    // State behind the simulated check-in routes. The tests change it between requests and take
    // its mutex for each change.
    SimCheckin m_checkin;
    // Stands still unless a test moves it, so a time stored during a run can be compared exactly
    // afterwards.
    VirtualClock m_clock{localTime(2026, 3, 4, 10)};
};

void CheckinTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_fixture = std::make_unique<SimFixture>();
    // The routes are registered once and work on the members passed here; init() therefore resets
    // m_checkin's fields instead of registering again.
    addAccountRoutes(sim(), m_account);
    addSkyvaneRoutes(sim(), m_account, m_car);
    addCheckinRoutes(sim(), m_account, m_checkin);
    storetest::useLocalSettings(m_root, QStringLiteral("test-checkin"));
    // The clock stays a member of this object, so cleanupTestCase() must unset it before the
    // object goes.
    Clock::setCurrent(&m_clock);
}

void CheckinTest::cleanupTestCase()
{
    clearStoredSession(Keychain::Prompt::never);
    Clock::setCurrent(nullptr);
    m_fixture.reset();
}

void CheckinTest::init()
{
    // An answer scripted by an earlier test and not used up would otherwise reach the next one.
    sim().clearScripts();
    storetest::settleKeychain(); // a logout's removals end first
    clearStoredSession(Keychain::Prompt::never);
    m_clock.setNow(localTime(2026, 3, 4, 10));
    // The marks that a check-in or status query leaves behind; one left over would change whether
    // the next check-in is due.
    for (const char* key : {"checkin.successDay", "checkin.lastAttempt", "checkin.points", "checkin.streak"})
        settings().remove(QString::fromLatin1(key));
    {
        // The baseline for the expected counts: an accepted submission turns 120 points and a
        // streak of 3 into 125 and 4.
        QMutexLocker lock(&m_checkin.mutex);
        m_checkin.points = 120;
        m_checkin.streak = 3;
        m_checkin.signedToday = false;
        m_checkin.tasks = QJsonValue::Undefined;
    }
    sim().clearRecorded();
}

std::unique_ptr<AppStore> CheckinTest::signedInStore()
{
    auto store = storetest::startedStore<AppStore>(storetest::demoSession(m_account, ControlChannel::skyvane));
    // Requests made while the store starts are dropped, so the tests count only what they cause
    // themselves.
    sim().clearRecorded();
    return store;
}

// Keeps the order of the requests and leaves out the account and vehicle routes. Being const, it
// goes through the fixture, because sim() is not const.
QStringList CheckinTest::checkinRequests() const
{
    QStringList routes;
    for (const SimRequest& request : m_fixture->sim().recorded())
        if (request.route.startsWith(QStringLiteral("checkin.")))
            routes << request.route;
    return routes;
}

void CheckinTest::waitUntilIdle(AppStore& store)
{
    // Runs the event loop until the check-in ends or the default timeout passes. A failure here
    // returns only from this helper, and the calling test goes on.
    QVERIFY(QTest::qWaitFor([&] { return !store.checkin()->running(); }));
}

// Points the settings at a folder that cannot be used and runs a whole check-in there. Its checks
// return only to the caller when they fail, so callers look at QTest::currentTestFailed() before
// going on.
void CheckinTest::checkInWhileTheFileRefuses(AppStore& store)
{
    const QString blocker = storedsettings::unusableFolder(m_root);
    QVERIFY(!blocker.isEmpty());
    Defaults::setLocations(blocker, m_root.filePath(QStringLiteral("blocked-data")));
    // Set right after the switch, so that the usual location comes back on every way out,
    // including the early return of a failed check below.
    const auto restore = qScopeGuard([this] { storetest::useLocalSettings(m_root, QStringLiteral("test-checkin")); });
    store.checkin()->autoCheckin();
    waitUntilIdle(store);
    // The check-in counts as done although its marks could not be written.
    QCOMPARE(store.checkin()->phase(), Phase::Signed);
}

// A due check-in: status, submission, status again; the new counts and today are
// kept. Later the same day nothing is sent; after local midnight it checks in again.
void CheckinTest::checkInAndNextDay()
{
    auto store = signedInStore();
    store->checkin()->autoCheckin();
    // The check-in begins inside the call: the flag and the phase are already set before the event
    // loop runs again.
    QVERIFY(store->checkin()->running());
    QCOMPARE(store->checkin()->phase(), Phase::Checking);
    waitUntilIdle(*store);

    // Seven requests: three for the status, the submission, and three more that fetch the new
    // counts.
    QCOMPARE(checkinRequests(), kStatusRoutes + QStringList{"checkin.submit"} + kStatusRoutes);
    CheckinInfo expected;
    expected.phase = Phase::Signed;
    expected.points = 125;
    expected.streak = 4;
    QCOMPARE(store->checkin()->info(), expected);
    QCOMPARE(settings().stringValue(QStringLiteral("checkin.successDay")), QStringLiteral("2026-03-04"));
    QCOMPARE(settings().integerValue(QStringLiteral("checkin.points")), std::optional<qint64>(125));
    QCOMPARE(settings().integerValue(QStringLiteral("checkin.streak")), std::optional<qint64>(4));
    QVERIFY(!settings().contains(QStringLiteral("checkin.lastAttempt")));

    sim().clearRecorded();
    // One minute before local midnight is still the stored day. The refusal is immediate, so there
    // is nothing to wait for.
    m_clock.setNow(localTime(2026, 3, 4, 23, 59));
    store->checkin()->autoCheckin();
    QVERIFY(!store->checkin()->running());
    QVERIFY(checkinRequests().isEmpty());

    // 16:30 UTC is 00:30 of the next day here.
    {
        // The service forgets the earlier submission; if it still reported today as signed, the
        // run would end after the status without submitting.
        QMutexLocker lock(&m_checkin.mutex);
        m_checkin.signedToday = false;
    }
    // The UTC date is still 4 March, the day already stored. A day taken from UTC would make the
    // check-in look done; the local day is 5 March, so it is due.
    m_clock.setNow(QDateTime(QDate(2026, 3, 4), QTime(16, 30), Qt::UTC));
    store->checkin()->autoCheckin();
    waitUntilIdle(*store);
    QVERIFY(checkinRequests().contains(QStringLiteral("checkin.submit")));
    QCOMPARE(settings().stringValue(QStringLiteral("checkin.successDay")), QStringLiteral("2026-03-05"));
    QCOMPARE(store->checkin()->info().streak, std::optional<qint64>(5));
}

// The status says today is done: the day is saved and nothing is submitted.
void CheckinTest::statusAlreadySigned()
{
    {
        QMutexLocker lock(&m_checkin.mutex);
        m_checkin.signedToday = true;
    }
    auto store = signedInStore();
    waitForTask(store->checkin()->performCheckin());
    // One round of status only: without a submission there are no new counts to fetch.
    QCOMPARE(checkinRequests(), kStatusRoutes);
    QCOMPARE(store->checkin()->phase(), Phase::Signed);
    QCOMPARE(settings().stringValue(QStringLiteral("checkin.successDay")), QStringLiteral("2026-03-04"));
}

void CheckinTest::failures_data()
{
    using namespace constants;
    QTest::addColumn<QStringList>("routes"); // the routes that answer `answer`
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("submitted");

    // The first three rows fail at the submission and differ in the text shown: the service's own
    // message, a fixed text when it gives none, and a text with the HTTP status when the body is
    // not JSON.
    QTest::newRow("refused with a message")
        << QStringList{"checkin.submit"}
        << SimAnswer::json({{accountCodeKey(), 500}, {messageKey(), QStringLiteral("系统繁忙")}})
        << QStringLiteral("系统繁忙") << true;
    QTest::newRow("refused without a message")
        << QStringList{"checkin.submit"} << SimAnswer::json({{accountCodeKey(), 500}}) << QStringLiteral("签到失败")
        << true;
    QTest::newRow("answer not JSON") << QStringList{"checkin.submit"} << SimAnswer::raw(503, "down")
                                     << QStringLiteral("签到接口无有效响应 HTTP 503") << true;
    // With all three status routes failing, the run stops before the submission.
    QTest::newRow("status unknown") << kStatusRoutes << SimAnswer::raw(500, "down") << kStatusFailed << false;
}

// A failed check-in shows its text, stamps the attempt and blocks the automatic one
// for 1800 s; the button checks in at once.
void CheckinTest::failures()
{
    QFETCH(QStringList, routes);
    QFETCH(SimAnswer, answer);
    QFETCH(QString, message);
    QFETCH(bool, submitted);

    auto store = signedInStore();
    // Each script answers one request. The retry by button further down therefore meets the normal
    // service and succeeds.
    for (const QString& route : routes)
        sim().script(route, answer, 1);
    store->checkin()->autoCheckin();
    waitUntilIdle(*store);

    QCOMPARE(checkinRequests().contains(QStringLiteral("checkin.submit")), submitted);
    QCOMPARE(store->checkin()->phase(), Phase::Failed);
    QCOMPARE(store->checkin()->message(), message);
    // Exact equality of doubles holds here because the virtual clock has not moved since the
    // attempt was stamped.
    QCOMPARE(settings().doubleValue(QStringLiteral("checkin.lastAttempt")), std::optional<double>(nowSeconds()));
    QVERIFY(!settings().contains(QStringLiteral("checkin.successDay")));

    sim().clearRecorded();
    // One second short of the wait, so the automatic check-in must still hold back.
    m_clock.advance(std::chrono::seconds(1799));
    store->checkin()->autoCheckin();
    QVERIFY(checkinRequests().isEmpty());

    store->checkin()->checkInNow();
    waitUntilIdle(*store);
    QVERIFY(checkinRequests().contains(QStringLiteral("checkin.submit")));
    QCOMPARE(store->checkin()->phase(), Phase::Signed);
    // Success removes the message altogether; an empty text would not do.
    QCOMPARE(store->checkin()->info().message, std::optional<QString>());
}

void CheckinTest::dueOrNot_data()
{
    // QVariant columns let a row hold no value, a number or a text.
    QTest::addColumn<QVariant>("successDay");
    QTest::addColumn<QVariant>("lastAttempt"); // seconds before now, or a stored value of another kind
    QTest::addColumn<bool>("checksIn");

    const QVariant none;
    QTest::newRow("nothing stored") << none << none << true;
    QTest::newRow("failed just now") << none << QVariant(0.0) << false;
    QTest::newRow("failed 1799 s ago") << none << QVariant(1799.0) << false;
    // The limit is inclusive: 1799 s still blocks, 1800 s is due.
    QTest::newRow("failed 1800 s ago") << none << QVariant(1800.0) << true;
    // An attempt that is not a number does not block.
    QTest::newRow("attempt not a number") << none << QVariant(QStringLiteral("recently")) << true;
    QTest::newRow("signed yesterday") << QVariant(QStringLiteral("2026-03-03")) << none << true;
    QTest::newRow("signed today") << QVariant(QStringLiteral("2026-03-04")) << none << false;
    // The wait of 1800 s is long over, yet the stored day alone is enough to hold the check-in
    // back.
    QTest::newRow("signed today, failed long ago")
        << QVariant(QStringLiteral("2026-03-04")) << QVariant(9000.0) << false;
}

// Whether the automatic check-in goes out, by the stored day and attempt.
void CheckinTest::dueOrNot()
{
    QFETCH(QVariant, successDay);
    QFETCH(QVariant, lastAttempt);
    QFETCH(bool, checksIn);

    settings().setValue(QStringLiteral("checkin.successDay"), successDay);
    // A double is an age and becomes a point in time: 1799.0 is stored as 1772589600 - 1799 =
    // 1772587801. Other values go in as they are.
    if (lastAttempt.typeId() == QMetaType::Double)
        settings().setValue(QStringLiteral("checkin.lastAttempt"), nowSeconds() - lastAttempt.toDouble());
    else
        settings().setValue(QStringLiteral("checkin.lastAttempt"), lastAttempt);

    auto store = signedInStore();
    store->checkin()->autoCheckin();
    waitUntilIdle(*store);
    QCOMPARE(!checkinRequests().isEmpty(), checksIn);
    // A blocked attempt leaves the phase as creation found it.
    const bool signedToday = successDay == QVariant(QStringLiteral("2026-03-04"));
    // The condition groups as (checksIn || signedToday). A check-in that went out succeeds, and a
    // stored day of today gives Signed at creation; only a block by the last attempt leaves
    // Unknown.
    QCOMPARE(store->checkin()->phase(), checksIn || signedToday ? Phase::Signed : Phase::Unknown);
}

void CheckinTest::statusRefresh_data()
{
    QTest::addColumn<bool>("signedBefore"); // today stored as the success day at creation
    QTest::addColumn<QStringList>("down"); // status routes that fail
    QTest::addColumn<bool>("simSigned");
    QTest::addColumn<CheckinInfo::Phase>("phase");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("streakStored");

    const QString none;
    QTest::newRow("unknown, not signed") << false << QStringList() << false << Phase::Unsigned << none << true;
    QTest::newRow("unknown, signed") << false << QStringList() << true << Phase::Signed << none << true;
    QTest::newRow("unknown, service down")
        << false << kStatusRoutes << false << Phase::Failed << kStatusFailed << false;
    // A day already stored as done outweighs the query: neither a failing service nor, in the next
    // row, an answer of not signed takes Signed back.
    QTest::newRow("signed, service down") << true << kStatusRoutes << false << Phase::Signed << none << false;
    QTest::newRow("signed, says not signed") << true << QStringList() << false << Phase::Signed << none << true;
    // One failed route does not fail the query: the points are still kept, and only the streak
    // stays unstored.
    QTest::newRow("points without streak")
        << false << QStringList{"checkin.streak"} << false << Phase::Unsigned << none << false;
}

// A status query without check-in: never submits, never stamps an attempt.
void CheckinTest::statusRefresh()
{
    QFETCH(bool, signedBefore);
    QFETCH(QStringList, down);
    QFETCH(bool, simSigned);
    QFETCH(CheckinInfo::Phase, phase);
    QFETCH(QString, message);
    QFETCH(bool, streakStored);

    if (signedBefore)
        settings().setValue(QStringLiteral("checkin.successDay"), QStringLiteral("2026-03-04"));
    {
        QMutexLocker lock(&m_checkin.mutex);
        m_checkin.signedToday = simSigned;
    }
    for (const QString& route : down)
        sim().script(route, SimAnswer::raw(500, "down"), 1);
    auto store = signedInStore();
    waitForTask(store->checkin()->refreshStatus());

    // A failing route does not cut the round short; all three are asked, once each.
    QCOMPARE(checkinRequests(), kStatusRoutes);
    QCOMPARE(store->checkin()->phase(), phase);
    QCOMPARE(store->checkin()->message(), message);
    QVERIFY(!settings().contains(QStringLiteral("checkin.lastAttempt")));
    QCOMPARE(settings().contains(QStringLiteral("checkin.streak")), streakStored);
    // A count is present only if its own route answered.
    QCOMPARE(store->checkin()->info().points.has_value(), !down.contains(QStringLiteral("checkin.points")));
    if (!down.contains(QStringLiteral("checkin.points")))
        QCOMPARE(settings().integerValue(QStringLiteral("checkin.points")), std::optional<qint64>(120));
    // A query that learns of a finished check-in saves the day as well, though it submitted
    // nothing itself.
    if (simSigned)
        QCOMPARE(settings().stringValue(QStringLiteral("checkin.successDay")), QStringLiteral("2026-03-04"));
}

// While a check-in runs, a status query and a second check-in do nothing.
void CheckinTest::refreshWhileCheckingIn()
{
    auto store = signedInStore();
    // A QCoro task starts running when it is called, so the check-in is already under way when the
    // next line asks for a refresh.
    QCoro::Task<> running = store->checkin()->performCheckin();
    waitForTask(store->checkin()->refreshStatus());
    store->checkin()->checkInNow();
    waitForTask(std::move(running));
    // The requests of a single run. A refresh that went through would have added three status
    // routes, a second check-in more still.
    QCOMPARE(checkinRequests(), kStatusRoutes + QStringList{"checkin.submit"} + kStatusRoutes);
}

// Logout during a check-in: the run stops, nothing is stored for the gone account,
// and the next account can check in.
void CheckinTest::logoutDuringCheckin()
{
    auto store = signedInStore();
    SimAnswer slow = SimAnswer::raw(500, "late");
    // Keeps the first status request open long enough for the logout to happen in the middle of
    // the run.
    slow.delayMs = 300;
    sim().script(QStringLiteral("checkin.points"), slow, 1);
    QCoro::Task<> running = store->checkin()->performCheckin();
    store->logout();
    // The logout ends the run at once, without waiting for the delayed answer.
    QVERIFY(!store->checkin()->running());
    // Lets the interrupted coroutine finish first, so that anything it still wrote would show in
    // the checks below.
    waitForTask(std::move(running));
    QCOMPARE(store->checkin()->info(), CheckinInfo());
    // This includes checkin.lastAttempt: the late answer is a failure, which would normally stamp
    // the attempt.
    for (const char* key : {"checkin.successDay", "checkin.lastAttempt", "checkin.points", "checkin.streak"})
        QVERIFY2(!settings().contains(QString::fromLatin1(key)), key);
}

// The settings file does not take the marks of a check-in (a full disk): the run goes
// on by what it knows, and the marks reach the file at the next chance.
void CheckinTest::marksTheFileRefusedAreWrittenLater()
{
    auto store = signedInStore();
    checkInWhileTheFileRefuses(*store);
    if (QTest::currentTestFailed())
        return;
    // The disk has room again.
    QVERIFY(!settings().contains(QStringLiteral("checkin.successDay")));
    sim().clearRecorded();
    // This call is the next chance: it sends nothing, but writes the marks held since the refusal.
    store->checkin()->autoCheckin();
    QVERIFY(!store->checkin()->running()); // today is done, as this run knows
    QVERIFY(checkinRequests().isEmpty());
    QCOMPARE(store->checkin()->phase(), Phase::Signed);
    QCOMPARE(settings().stringValue(QStringLiteral("checkin.successDay")), QStringLiteral("2026-03-04"));
    QCOMPARE(settings().integerValue(QStringLiteral("checkin.points")), std::optional<qint64>(125));
    QCOMPARE(settings().integerValue(QStringLiteral("checkin.streak")), std::optional<qint64>(4));
}

// The file refuses a check-in's marks and has room again before the run ends, with no
// check-in after: the end of the run writes them, so that the next launch finds today
// done and the counts, and sends nothing.
void CheckinTest::marksTheFileRefusedOutliveTheRun()
{
    auto store = signedInStore();
    checkInWhileTheFileRefuses(*store);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!settings().contains(QStringLiteral("checkin.successDay")));
    // Destroying the store writes the held marks. The check above found the file without them, so
    // they can only come from here.
    store.reset();
    QCOMPARE(settings().stringValue(QStringLiteral("checkin.successDay")), QStringLiteral("2026-03-04"));

    sim().clearRecorded();
    // A new store stands for the next launch and has only the settings to go by.
    auto next = signedInStore();
    QCOMPARE(next->checkin()->phase(), Phase::Signed);
    // The accessor returns a QVariant, so the expected count is spelled as qint64 to match in type
    // as well.
    QCOMPARE(next->checkin()->points(), QVariant(qint64(125)));
    QCOMPARE(next->checkin()->streak(), QVariant(qint64(4)));
    next->checkin()->autoCheckin();
    QVERIFY(!next->checkin()->running());
    QVERIFY(checkinRequests().isEmpty());
}

int main(int argc, char** argv)
{
    // Days are local days: fix the zone before anything reads the time.
    qputenv("TZ", "Asia/Shanghai");
    // Makes the C library take up the TZ value just set.
    tzset();
    // The waits in the tests need an event loop, so the application object must exist before the
    // tests run.
    QCoreApplication app(argc, argv);
    CheckinTest test;
    // The result is the number of failed tests, so the process exits with 0 only if none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_dailycheckin.moc"

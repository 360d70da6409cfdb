/*
 * Drives the update checker and the rules behind the profile and security pages without a window,
 * against a fake cloud served in this process. Tests that need a particular answer script it under
 * "update.info", let the checker or a page fetch it, and then compare the outcome, the stored
 * check time and the page's toast or sheet. The fixture, the redirected settings and the URL
 * opener last for the whole run, while scripts, recorded requests, stored values and the clock are
 * renewed before every row. Time comes from a clock the tests move by hand, so limits of hours or
 * milliseconds are met exactly. The masking, summary and security texts are plain functions and
 * are checked from tables alone.
 */
#include "buildinfo/buildinfo.h"
#include "shell/account/profilepage.h"
#include "shell/account/securityrows.h"
#include "shell/account/updatechecker.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/simfixture.h"
#include "defaults/defaults.h"
#include "openurl/openurl.h"
#include "support/storedsettings.h"

#include "store/storetestsupport.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <limits>
#include <memory>

using namespace std::chrono_literals;
using Kind = UpdateChecker::Outcome::Kind;

namespace {

// Both init and the tests address the checker's stored time through this key, so a renamed
// constant cannot leave them looking at different entries.
const QString kLastCheckKey = QString::fromLatin1(UpdateChecker::lastCheckKey);

// The instant the virtual clock starts at, in seconds since 1970.
const QDateTime kStart = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
// The tests compare this for equality with the stored double. The start lies on a whole second
// (1772442000), so converting it to qint64 loses nothing either.
const double kStartSeconds = kStart.toMSecsSinceEpoch() / 1000.0;

// An update document; an undefined build leaves the member out.
SimAnswer updateDocument(const QJsonValue& build, const QString& notes = QStringLiteral("修复问题"),
                         const QString& url = QStringLiteral("https://example.invalid/get"))
{
    using namespace constants;
    // The build is a QJsonValue so that rows can send a number, a text, a fraction or nothing at
    // all; notes and address are always present, though either may be empty.
    QJsonObject document{{updateNotesKey(), notes}, {updateURLKey(), url}};
    if (!build.isUndefined())
        document.insert(updateBuildKey(), build);
    return SimAnswer::json(document);
}

} // namespace

// Lets QTest::addColumn and QFETCH carry these types inside a QVariant. The macro has to stand at
// global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(SimAnswer)
Q_DECLARE_METATYPE(UpdateChecker::Outcome::Kind)

// The update checker against the fake cloud's update document, and the rules of the
// profile and security pages.
class AccountTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these four by name: the first two run once around the whole run, init and
    // cleanup around every single data row.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name without the ending,
    // which then runs once per row.
    void buildNumber_data();
    void buildNumber();
    void versionAndBuildComeFromTheBuild();

    void manualCheck_data();
    void manualCheck();
    void checkTimeStoredBeforeTheFetch();
    void dueOrNot_data();
    void dueOrNot();
    void automaticCheckPublishesOnlyAvailable();

    void maskedVin_data();
    void maskedVin();
    void maskedPhone_data();
    void maskedPhone();
    void checkinSummary_data();
    void checkinSummary();
    void toastHold();
    void updateOutcomesOnThePage();
    void updateSheetOnTheNavigator();
    void updateAddress_data();
    void updateAddress();
    void driverName();

    void securityRows_data();
    void securityRows();

private:
    // Usable only between initTestCase, which creates the fixture, and cleanupTestCase, which
    // destroys it.
    CloudSim& sim() { return m_fixture->sim(); }
    // Counts the requests for the update document since init last cleared the record, so each row
    // starts from 0. The cast lets QCOMPARE take plain int literals.
    int documentReads() { return int(sim().recorded(QStringLiteral("update.info")).size()); }

    QTemporaryDir m_root;
    std::unique_ptr<SimFixture> m_fixture;
    SimAccount m_account;
    // Clock holds this object by bare pointer while a test runs; it must be taken out there before
    // it is destroyed.
    std::unique_ptr<VirtualClock> m_clock;
    QList<QUrl> m_opened;
};

// Settings are redirected before any test touches them, so the run works on its own store. The
// opener records addresses instead of starting a browser, and answers true as a successful opening
// would.
void AccountTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_fixture = std::make_unique<SimFixture>();
    addAccountRoutes(sim(), m_account);
    storetest::useLocalSettings(m_root, QStringLiteral("test-account"));
    setUrlOpener([this](const QUrl& url) {
        m_opened << url;
        return true;
    });
}

// The opener captures this object, so it is removed before the object goes away.
void AccountTest::cleanupTestCase()
{
    setUrlOpener({});
    m_fixture.reset();
}

// Runs before every row, so a script, a request count, a check time or a name from one row cannot
// decide the next. The fresh clock undoes any advance and is installed before the test creates a
// checker.
void AccountTest::init()
{
    sim().clearScripts();
    sim().clearRecorded();
    m_opened.clear();
    Defaults::standard().remove(kLastCheckKey);
    storedsettings::store("driverName", QVariant());
    m_clock = std::make_unique<VirtualClock>(kStart);
    Clock::setCurrent(m_clock.get());
}

// Uninstalls before destroying, or Clock would keep a dangling pointer. This also takes out the
// stepped clock that updateOutcomesOnThePage leaves installed.
void AccountTest::cleanup()
{
    Clock::setCurrent(nullptr);
    m_clock.reset();
}

// The whole text must be one optional sign and ASCII digits; anything else gives 0, not the number
// it begins with, so "1.2.3" is 0 and not 1.
void AccountTest::buildNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("build");
    QTest::newRow("digits") << "57" << qint64(57);
    QTest::newRow("plus") << "+57" << qint64(57);
    QTest::newRow("minus") << "-3" << qint64(-3);
    // The largest 64-bit value is still read; one more overflows and gives 0 rather than being
    // clamped to the maximum.
    QTest::newRow("largest") << "9223372036854775807" << std::numeric_limits<qint64>::max();
    QTest::newRow("too large") << "9223372036854775808" << qint64(0);
    QTest::newRow("dotted version") << "1.2.3" << qint64(0);
    QTest::newRow("project version") << "0.1" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("blank before") << " 57" << qint64(0);
    QTest::newRow("blank after") << "57 " << qint64(0);
    QTest::newRow("sign alone") << "+" << qint64(0);
    // Full-width digits count as digits in Unicode, but not for this parser.
    QTest::newRow("wide digits") << QString::fromUtf8("５７") << qint64(0);
}

void AccountTest::buildNumber()
{
    QFETCH(QString, text);
    QFETCH(qint64, build);
    QCOMPARE(UpdateChecker::buildNumber(text), build);
}

// The version shown and the build compared are what CMake was given, not texts of the
// code: TOVREN_BUILD_NUMBER and the project's VERSION.
void AccountTest::versionAndBuildComeFromTheBuild()
{
    QCOMPARE(BuildInfo::buildNumberText(), QStringLiteral(TOVREN_EXPECTED_BUILD));
    QCOMPARE(UpdateChecker::currentBuild(), QStringLiteral(TOVREN_EXPECTED_BUILD).toLongLong());
    // toLongLong and buildNumber both give 0 for a text they cannot read, so the equality above
    // would also hold for an unusable build number. This line excludes that.
    QVERIFY(UpdateChecker::currentBuild() > 0);
    QCOMPARE(BuildInfo::versionText(), QStringLiteral(TOVREN_EXPECTED_VERSION));
    ProfilePage page;
    QCOMPARE(page.versionText(), QStringLiteral(TOVREN_EXPECTED_VERSION));
}

// Rows are built relative to the running build, so the table stays right when the build number is
// raised.
void AccountTest::manualCheck_data()
{
    const qint64 current = UpdateChecker::currentBuild();
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<Kind>("kind");
    // The build `available` holds afterwards: -1 for nothing; 0 for the earlier find.
    QTest::addColumn<qint64>("availableAfter");
    // The sentinels -1 and 0 cannot be mistaken for a real result here: the current build is above
    // 0, so the smallest newer one is 2.
    QTest::newRow("newer") << updateDocument(current + 1) << Kind::available << current + 1;
    QTest::newRow("newer, as text") << updateDocument(QString::number(current + 2)) << Kind::available << current + 2;
    QTest::newRow("same") << updateDocument(current) << Kind::upToDate << qint64(-1);
    // A published build below the running one is no error and offers no downgrade.
    QTest::newRow("older") << updateDocument(current - 1) << Kind::upToDate << qint64(-1);
    QTest::newRow("no build") << updateDocument(QJsonValue::Undefined) << Kind::failed << qint64(0);
    // With a current build of 57 this publishes 58.5, which must fail rather than be cut down to
    // 58 and offered.
    QTest::newRow("fractional build") << updateDocument(current + 1.5) << Kind::failed << qint64(0);
    QTest::newRow("not JSON") << SimAnswer::raw(200, "<html>maintenance</html>", QStringLiteral("text/html"))
                              << Kind::failed << qint64(0);
    // The body is valid JSON, so the row differs from a good answer in its status code and its
    // missing build.
    QTest::newRow("HTTP 500") << SimAnswer::raw(500, "{}", QStringLiteral("application/json")) << Kind::failed
                              << qint64(0);
}

// Each outcome after an earlier check found a newer build: a comparison replaces what
// was found, a failure keeps it. `checking` is true exactly while the check runs.
void AccountTest::manualCheck()
{
    QFETCH(SimAnswer, answer);
    QFETCH(Kind, kind);
    QFETCH(qint64, availableAfter);
    // Larger than any build in the table: with a current build of 57 this is 97 while the rows
    // publish at most 59. A kept find and a replaced one therefore cannot look alike.
    const qint64 earlier = UpdateChecker::currentBuild() + 40;

    UpdateChecker checker(nullptr);
    sim().script(QStringLiteral("update.info"), updateDocument(earlier, QStringLiteral("旧的"), QString()), 1);
    QCOMPARE(waitForTask(checker.check()).kind, Kind::available);
    QCOMPARE(checker.available()->latest, earlier);

    // Created after the first check has ended, so it counts the second one alone: one change to
    // true and one back to false.
    QSignalSpy checking(&checker, &UpdateChecker::checkingChanged);
    sim().script(QStringLiteral("update.info"), answer, 1);
    const UpdateChecker::Outcome outcome = waitForTask(checker.check());
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(checking.size(), 2);
    QVERIFY(!checker.checking());
    switch (availableAfter) {
    case -1:
        QVERIFY(!checker.available());
        QVERIFY(!outcome.info);
        break;
    case 0:
        QVERIFY(checker.available());
        QCOMPARE(checker.available()->latest, earlier);
        QVERIFY(!outcome.info);
        break;
    default: {
        QVERIFY(checker.available());
        // The earlier find had other notes and no address, so equality here shows that the whole
        // record was replaced and not just its build number.
        const UpdateChecker::Info expected{availableAfter, QStringLiteral("修复问题"),
                                           QStringLiteral("https://example.invalid/get")};
        QCOMPARE(*checker.available(), expected);
        QCOMPARE(outcome.info, std::optional(expected));
    }
    }
}

// The start of a manual check is stored before anything is fetched, and stays when the
// fetch fails.
void AccountTest::checkTimeStoredBeforeTheFetch()
{
    UpdateChecker checker(nullptr);
    // The delayed failure leaves 300 ms in which the state during the fetch can be examined.
    SimAnswer slow = SimAnswer::raw(500, "down");
    slow.delayMs = 300;
    sim().script(QStringLiteral("update.info"), slow, 1);
    bool done = false;
    // The coroutine reaches checker and done through the lambda object, so that object is kept in
    // a variable that outlives the task.
    auto run = [&]() -> QCoro::Task<> {
        co_await checker.check();
        done = true;
    };
    // A QCoro task starts running when called and goes on to its first suspension. The two checks
    // that follow therefore see the state before the event loop has turned, when no answer can
    // have arrived.
    QCoro::Task<> task = run();
    QVERIFY(checker.checking());
    QCOMPARE(Defaults::standard().doubleValue(kLastCheckKey), std::optional(kStartSeconds));
    // Waiting turns the event loop until the request is recorded; the answer is still held back,
    // so done must be false on the next line.
    QTRY_COMPARE(documentReads(), 1);
    QVERIFY(!done);
    QTRY_VERIFY(done);
    QVERIFY(!checker.checking());
    QCOMPARE(Defaults::standard().doubleValue(kLastCheckKey), std::optional(kStartSeconds));
}

void AccountTest::dueOrNot_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("due");
    QTest::newRow("never checked") << QVariant() << true;
    // The limit itself is not yet due: the elapsed time must be greater than 21600 s. This row
    // works because the virtual clock stands still until it is advanced.
    QTest::newRow("exactly six hours ago") << QVariant(kStartSeconds - 21600) << false;
    // A double near 1.77 billion still resolves well under a microsecond, so the extra millisecond
    // survives the subtraction.
    QTest::newRow("a millisecond more") << QVariant(kStartSeconds - 21600.001) << true;
    QTest::newRow("a day ago") << QVariant(kStartSeconds - 86400) << true;
    QTest::newRow("an hour ago") << QVariant(kStartSeconds - 3600) << false;
    // A stored time in the future gives an elapsed time of -100 s, which is not above the limit.
    QTest::newRow("clock moved back") << QVariant(kStartSeconds + 100) << false;
    QTest::newRow("stored as a whole number") << QVariant(qint64(kStartSeconds) - 21601) << true;
    // An unreadable value counts as no earlier check, so it cannot block the automatic check for
    // good.
    QTest::newRow("not a number") << QVariant(QStringLiteral("yesterday")) << true;
}

// Due only after more than 21600 s; a due check stores the time at once, before its
// fetch, and one that is not due changes nothing.
void AccountTest::dueOrNot()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, due);
    Defaults::standard().setValue(kLastCheckKey, stored);

    UpdateChecker checker(nullptr);
    checker.checkIfDue();
    if (due) {
        // Stored as checkIfDue returns, whatever the fetch does later.
        QCOMPARE(Defaults::standard().doubleValue(kLastCheckKey), std::optional(kStartSeconds));
        // No answer is scripted because the row concerns only whether a request goes out, not what
        // comes of it.
        QTRY_COMPARE(documentReads(), 1);
    } else {
        // Compares the raw value, not its reading as a double, so a rewrite in another type would
        // show as well.
        QCOMPARE(Defaults::standard().value(kLastCheckKey), stored);
        // The absence of a request cannot be polled for; this gives one sent by mistake time to
        // arrive.
        QTest::qWait(100);
        QCOMPARE(documentReads(), 0);
    }
}

// The automatic check is silent: it never shows `checking`, sets `available` from a
// comparison and leaves it after a failure; a failed one also waits six hours.
void AccountTest::automaticCheckPublishesOnlyAvailable()
{
    const qint64 current = UpdateChecker::currentBuild();
    UpdateChecker checker(nullptr);
    QSignalSpy checking(&checker, &UpdateChecker::checkingChanged);

    sim().script(QStringLiteral("update.info"), updateDocument(current + 3), 1);
    checker.checkIfDue();
    QTRY_VERIFY(checker.available());
    QCOMPARE(checker.available()->latest, current + 3);

    // Six hours and one millisecond, the first moment at which a check is due again.
    m_clock->advance(std::chrono::milliseconds(21600001));
    sim().script(QStringLiteral("update.info"), SimAnswer::raw(500, "down"), 1);
    checker.checkIfDue();
    QTRY_COMPARE(documentReads(), 2);
    // The request is counted when it reaches the fake cloud, before the checker has handled the
    // failure. The pause lets that happen before the find is examined.
    QTest::qWait(50);
    QCOMPARE(checker.available()->latest, current + 3);

    // One hour after the failure but more than seven after the last success: a request now would
    // mean that only successes restart the waiting time.
    m_clock->advance(std::chrono::hours(1));
    checker.checkIfDue(); // the failed one counts
    QTest::qWait(50);
    QCOMPARE(documentReads(), 2);

    // Now seven hours have passed since the failed attempt, so the check is due, and an equal
    // build withdraws the earlier find.
    m_clock->advance(std::chrono::hours(6));
    sim().script(QStringLiteral("update.info"), updateDocument(current), 1);
    checker.checkIfDue();
    QTRY_VERIFY(!checker.available());
    QCOMPARE(checking.size(), 0);
}

// From 9 characters on, the first 3 and last 4 stay visible around 8 bullets. The bullets do not
// follow the hidden length: 17 characters hide 10 and 9 hide 2, yet both show 15. Shorter texts
// appear whole, and an empty one as "-".
void AccountTest::maskedVin_data()
{
    QTest::addColumn<QString>("vin");
    QTest::addColumn<QString>("shown");
    const QString bullets(8, QChar(0x2022));
    QTest::newRow("17 characters") << "LTV8A2C39RS012345"
                                   << "LTV" + bullets + "2345";
    QTest::newRow("9 characters") << "ABCDEFGHI"
                                  << "ABC" + bullets + "FGHI";
    QTest::newRow("8 characters") << "ABCDEFGH"
                                  << "ABCDEFGH";
    QTest::newRow("1 character") << "A"
                                 << "A";
    QTest::newRow("none") << ""
                          << "-";
}

void AccountTest::maskedVin()
{
    QFETCH(QString, vin);
    QFETCH(QString, shown);
    QCOMPARE(ProfilePage::maskVin(vin), shown);
    if (vin.size() >= 9)
        QCOMPARE(shown.size(), 15);
}

// Only a number of exactly 11 digits is masked, keeping 3 in front and 4 behind; one digit more or
// fewer leaves it as it is.
void AccountTest::maskedPhone_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("shown");
    QTest::newRow("11 digits") << "13800138000"
                               << "138****8000";
    QTest::newRow("10 digits") << "1380013800"
                               << "1380013800";
    QTest::newRow("12 digits") << "138001380000"
                               << "138001380000";
    QTest::newRow("none") << ""
                          << "-";
}

void AccountTest::maskedPhone()
{
    QFETCH(QString, phone);
    QFETCH(QString, shown);
    QCOMPARE(ProfilePage::maskPhone(phone), shown);
}

void AccountTest::checkinSummary_data()
{
    using Phase = CheckinInfo::Phase;
    const auto info = [](Phase phase, std::optional<qint64> points, std::optional<qint64> streak,
                         std::optional<QString> message) {
        CheckinInfo i;
        i.phase = phase;
        i.points = points;
        i.streak = streak;
        i.message = std::move(message);
        return QVariant::fromValue(i);
    };
    QTest::addColumn<QVariant>("checkin");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("failure");
    QTest::newRow("points and streak") << info(Phase::Signed, 120, 5, {}) << "积分 120 · 连续签到 5 天" << false;
    QTest::newRow("points only") << info(Phase::Unsigned, 7, {}, {}) << "积分 7" << false;
    // A streak of 0 is still shown. Only an absent value drops its part, and the separator goes
    // with it.
    QTest::newRow("streak only") << info(Phase::Unknown, {}, 0, {}) << "连续签到 0 天" << false;
    QTest::newRow("nothing") << info(Phase::Unsigned, {}, {}, {}) << "" << false;
    QTest::newRow("failure message") << info(Phase::Failed, 120, 5, QStringLiteral("签到失败")) << "签到失败" << true;
    // A present but empty message counts as none: the summary falls back to the points and is not
    // marked as a failure.
    QTest::newRow("failure without message") << info(Phase::Failed, 120, {}, QString()) << "积分 120" << false;
    // The message matters only in the failed phase; left over in any other, it is ignored.
    QTest::newRow("message of an older failure")
        << info(Phase::Signed, 3, {}, QStringLiteral("旧消息")) << "积分 3" << false;
}

void AccountTest::checkinSummary()
{
    QFETCH(QVariant, checkin);
    QFETCH(QString, text);
    QFETCH(bool, failure);
    const ProfilePage::Summary summary = ProfilePage::summaryOf(checkin.value<CheckinInfo>());
    QCOMPARE(summary.text, text);
    QCOMPARE(summary.failure, failure);
}

// A toast shows 2.2 s from its own start; a newer one keeps its full time, and the
// older one's end leaves it alone.
void AccountTest::toastHold()
{
    // Timeline: the first toast runs from 0 to 2200 ms, the second starts at 2199 and ends at
    // 4399. The steps below stop at 2199, 2200, 4398 and 4399.
    SteppedClock clock(kStart);
    Clock::setCurrent(&clock);
    auto page = std::make_unique<ProfilePage>();
    page->showToast(QStringLiteral("已是最新版本"));
    QCOMPARE(page->toast(), QStringLiteral("已是最新版本"));
    clock.advance(2199ms);
    QCOMPARE(page->toast(), QStringLiteral("已是最新版本"));
    page->showToast(QStringLiteral("检查失败，请稍后再试"));
    // The tick rises with every toast, so two in a row can be told apart even when their texts are
    // equal.
    QCOMPARE(page->toastTick(), 2);
    clock.advance(1ms); // the first one's end
    QCOMPARE(page->toast(), QStringLiteral("检查失败，请稍后再试"));
    clock.advance(2198ms);
    QCOMPARE(page->toast(), QStringLiteral("检查失败，请稍后再试"));
    clock.advance(1ms);
    QCOMPARE(page->toast(), QString());

    // A page that goes while its toast shows leaves nothing behind.
    page->showToast(QStringLiteral("已是最新版本"));
    // The page goes before its toast's 2.2 s are over. Moving time past that point must not reach
    // the destroyed page, and no wait may remain on the clock.
    page.reset();
    clock.advance(3000ms);
    QCOMPARE(clock.pending(), 0);
    // The stepped clock is local and ends with this function, so the member clock takes its place
    // again first.
    Clock::setCurrent(m_clock.get());
}

// The row's check ends in a toast, or in the sheet (never both); the sheet's buttons
// close it.
void AccountTest::updateOutcomesOnThePage()
{
    const qint64 current = UpdateChecker::currentBuild();
    SteppedClock clock(kStart); // toasts stay until the test moves time
    Clock::setCurrent(&clock);
    ProfilePage page;
    QSignalSpy sheet(&page, &ProfilePage::sheetChanged);

    sim().script(QStringLiteral("update.info"), updateDocument(current), 1);
    page.runUpdateCheck();
    QTRY_COMPARE(page.toast(), QStringLiteral("已是最新版本"));
    QVERIFY(!page.sheetOpen());

    sim().script(QStringLiteral("update.info"), SimAnswer::raw(503, "busy"), 1);
    page.runUpdateCheck();
    QTRY_COMPARE(page.toast(), QStringLiteral("检查失败，请稍后再试"));
    QCOMPARE(page.toastTick(), 2);

    sim().script(QStringLiteral("update.info"), updateDocument(current + 1, QStringLiteral("新功能"), QString()), 1);
    page.runUpdateCheck();
    QTRY_VERIFY(page.sheetOpen());
    QCOMPARE(page.sheetNotes(), QStringLiteral("新功能"));
    QVERIFY(!page.canOpenUpdate()); // no address: no "去更新"
    // Still the count from the two toasts above: finding a newer build adds none.
    QCOMPARE(page.toastTick(), 2);
    page.dismissSheet();
    QVERIFY(!page.sheetOpen());
    // One signal for opening and one for closing; the two checks that ended in toasts sent none.
    QCOMPARE(sheet.size(), 2);

    // The automatic check's find alone opens nothing.
    Defaults::standard().remove(kLastCheckKey);
    sim().script(QStringLiteral("update.info"), updateDocument(current + 9), 1);
    UpdateChecker::shared().checkIfDue();
    QTRY_VERIFY(UpdateChecker::shared().available());
    QTest::qWait(50);
    QVERIFY(!page.sheetOpen());
}

// On the shell's navigator the sheet is an entry over the page: the check that finds a
// newer build opens it, back dismisses it (for good: its entry is gone), and the
// sheet's own buttons close the entry.
void AccountTest::updateSheetOnTheNavigator()
{
    const qint64 current = UpdateChecker::currentBuild();
    // Declared before the page, so it outlives the page that is given its address.
    ShellNavigator navigator;
    navigator.go(ShellPage::Profile);
    ProfilePage page;
    page.setNavigator(&navigator);
    const auto found = [&] {
        sim().script(QStringLiteral("update.info"), updateDocument(current + 1, QStringLiteral("说明"), QString()), 1);
        page.runUpdateCheck();
        QTRY_VERIFY(page.sheetOpen());
        // The home page, the profile page and the sheet. The sheet's entry keeps the profile page
        // and is told apart by its argument.
        QCOMPARE(navigator.depth(), 3);
        QCOMPARE(navigator.argument(), QVariant(QStringLiteral("update")));
    };

    found();
    QSignalSpy sheet(&page, &ProfilePage::sheetChanged);
    // Here the navigator closes the sheet and the page has to follow; dismissSheet further down
    // goes the other way, and the page must remove the entry itself.
    navigator.back();
    QVERIFY(!page.sheetOpen());
    QCOMPARE(sheet.size(), 1);
    QCOMPARE(page.sheetNotes(), QString());
    QCOMPARE(navigator.page(), ShellPage::Profile);

    found();
    page.dismissSheet();
    QVERIFY(!page.sheetOpen());
    QCOMPARE(navigator.depth(), 2);
    QCOMPARE(navigator.argument(), QVariant());
}

void AccountTest::updateAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://example.invalid/tovren/update?from=app" << true;
    QTest::newRow("http") << "http://example.invalid/get" << true;
    // Schemes are compared without regard to case.
    QTest::newRow("scheme in capitals") << "HTTPS://example.invalid/get" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("the app's own link") << "tovrencar://unlock" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    // The scheme alone is not enough. In this row the host is empty, and in the next the name
    // after the colon is a path, not a host.
    QTest::newRow("no host") << "https:///get" << false;
    QTest::newRow("no host, no slashes") << "http:example.invalid" << false;
    QTest::newRow("no scheme") << "//example.invalid/get" << false;
    QTest::newRow("other scheme") << "ftp://example.invalid/get" << false;
    // QUrl's tolerant parsing would turn the blank into %20; the address is refused instead of
    // repaired.
    QTest::newRow("blank inside") << "https://example.invalid/a b" << false;
    QTest::newRow("empty") << "" << false;
}

// Only an http or https address with a host shows "去更新" and is opened, as published;
// any other closes the sheet without opening anything.
void AccountTest::updateAddress()
{
    QFETCH(QString, url);
    QFETCH(bool, opened);
    ProfilePage page;
    sim().script(QStringLiteral("update.info"), updateDocument(UpdateChecker::currentBuild() + 1, QString(), url), 1);
    page.runUpdateCheck();
    QTRY_VERIFY(page.sheetOpen());
    QCOMPARE(page.canOpenUpdate(), opened);
    // Called even where the button would be hidden, so openUpdate has to check the address itself
    // and not rely on canOpenUpdate having been asked.
    page.openUpdate();
    QVERIFY(!page.sheetOpen());
    if (opened) {
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first(), QUrl(url));
    } else {
        QVERIFY(m_opened.isEmpty());
    }
}

// The name is the driver-name setting: written at every edit, read back when
// someone else writes it; the header says "主人" while it is empty.
void AccountTest::driverName()
{
    ProfilePage page;
    QCOMPARE(page.driverName(), QString());
    QCOMPARE(page.displayName(), QStringLiteral("主人"));
    page.setDriverName(QStringLiteral("小林"));
    QCOMPARE(storedsettings::stored("driverName"), QVariant(QStringLiteral("小林")));
    QCOMPARE(page.displayName(), QStringLiteral("小林"));

    // Watches the first page while a second one writes, so the single signal shows that the change
    // travelled through the setting.
    QSignalSpy changed(&page, &ProfilePage::driverNameChanged);
    ProfilePage other;
    QCOMPARE(other.driverName(), QStringLiteral("小林"));
    other.setDriverName(QString());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(page.displayName(), QStringLiteral("主人"));
}

void AccountTest::securityRows_data()
{
    QTest::addColumn<QJsonValue>("doorLock");
    QTest::addColumn<QJsonValue>("online");
    QTest::addColumn<QString>("doorLockText");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("onlineText");
    // Undefined marks a member the test leaves out of the JSON; with both left out, the status is
    // a default-constructed one.
    QTest::newRow("no status") << QJsonValue(QJsonValue::Undefined) << QJsonValue(QJsonValue::Undefined) << "-" << false
                               << "离线";
    QTest::newRow("locked, online") << QJsonValue("0") << QJsonValue("1") << "已锁" << true << "在线";
    QTest::newRow("unlocked, offline") << QJsonValue("1") << QJsonValue("0") << "未锁" << false << "离线";
    QTest::newRow("numbers") << QJsonValue(0) << QJsonValue(1) << "已锁" << true << "在线";
    // Unknown values fall to the cautious side: the doors do not count as locked and the car does
    // not count as online.
    QTest::newRow("other values") << QJsonValue("2") << QJsonValue("2") << "-" << false << "离线";
    QTest::newRow("empty values") << QJsonValue("") << QJsonValue("") << "-" << false << "离线";
}

void AccountTest::securityRows()
{
    QFETCH(QJsonValue, doorLock);
    QFETCH(QJsonValue, online);
    QFETCH(QString, doorLockText);
    QFETCH(bool, locked);
    QFETCH(QString, onlineText);
    QJsonObject json;
    if (!doorLock.isUndefined())
        json.insert(constants::doorLockKey(), doorLock);
    if (!online.isUndefined())
        json.insert(constants::onlineKey(), online);
    const VehicleStatus status = json.isEmpty() ? VehicleStatus() : VehicleStatus::fromJson(json);
    QCOMPARE(SecurityRows::doorLockTextOf(status), doorLockText);
    QCOMPARE(status.locked(), locked);
    QCOMPARE(SecurityRows::onlineTextOf(status), onlineText);
    QCOMPARE(SecurityRows::pinTextOf(true), QStringLiteral("已验证（有效期内）"));
    QCOMPARE(SecurityRows::pinTextOf(false), QStringLiteral("未验证"));
}

// Runs under a QCoreApplication: the tests need an event loop for timers and network but no
// display, which also shows that ProfilePage works without a GUI.
QTEST_GUILESS_MAIN(AccountTest)
#include "test_account.moc"

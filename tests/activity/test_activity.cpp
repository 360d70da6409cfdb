/*
 * Drives the activity code and the widget-button intents against a recording host, a simulated
 * cloud and a virtual clock. Tests put a snapshot into shared storage, start an activity or press
 * a button, wait for the task, then compare the host's log of calls and times with the expected
 * sequence. The host, the clock and the settings are reached through process-wide state, so the
 * fixture installs them before a press and takes the host and clock out again at the end. Other
 * cases need no press: they check JSON coding, message shortening and the vehicle line.
 */
#include "activity/controlactivity.h"
#include "activity/widgetbuttonintents.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "widgetclient/widgetclienttestsupport.h"
#include "widgetconfig/widgetsettings.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using Phase = CarControlActivityAttributes::Phase;

// Shows nothing; records every call with the clock's time, in milliseconds from the
// start of the test.
class RecordingHost : public ActivityHost {
public:
    // The clock is kept by reference and must outlive the host. ActivityTest declares its clock
    // before its host, so the host is destroyed first.
    explicit RecordingHost(Clock& clock) : m_clock(clock), m_start(clock.now()) { }

    // Only enabled() reports this. request() works regardless, so a test can place an activity
    // directly and a caller has to ask enabled() for itself.
    bool isEnabled = true;
    QList<Activity> shown;
    QStringList calls; // "request:title", "update:id:phase:message", "end:id"
    // Parallel to calls: entry i is the time of call i. A test that clears one list must clear the
    // other too, or the indexes no longer match.
    QList<qint64> times;
    // Runs at the start of update(), before the call is recorded, so a test can look at outside
    // state at the moment an outcome is shown. It may be empty.
    std::function<void()> onUpdate;

    bool enabled() const override { return isEnabled; }
    QList<Activity> activities() const override { return shown; }
    std::optional<int> request(const CarControlActivityAttributes& attributes, const ActivityContent& content) override
    {
        record(QStringLiteral("request:") + attributes.actionTitle);
        // Incremented before use, so a fresh host gives 1 first, and an id is not used again after
        // its activity ends. The expected strings such as "update:1:…" depend on this.
        const int id = ++m_next;
        shown.append({id, attributes, content});
        return id;
    }
    // The content comes by value, so the coroutine holds its own copy. An id that is not in shown
    // is still recorded but changes nothing.
    QCoro::Task<> update(int id, ActivityContent content) override
    {
        if (onUpdate)
            onUpdate();
        record(
            QStringLiteral("update:%1:%2:%3").arg(id).arg(phaseRawValue(content.state.phase), content.state.message));
        for (Activity& activity : shown) {
            if (activity.id == id)
                activity.content = content;
        }
        co_return;
    }
    // The final content is ignored. The activity leaves shown at once, so any delay before it must
    // come from the caller and appears in times.
    QCoro::Task<> end(int id, ActivityContent) override
    {
        record(QStringLiteral("end:%1").arg(id));
        shown.removeIf([id](const Activity& activity) { return activity.id == id; });
        co_return;
    }

private:
    void record(const QString& call)
    {
        calls << call;
        times << m_start.msecsTo(m_clock.now());
    }

    Clock& m_clock;
    QDateTime m_start;
    int m_next = 0;
};

// Empty input removes the stored snapshot instead of writing an empty one. A failed QVERIFY
// returns from this helper only: the calling test is marked failed but runs on.
void storeSnapshot(const QByteArray& json)
{
    Defaults* suite = Defaults::suite(QString::fromLatin1(kAppGroup));
    QVERIFY(suite);
    if (json.isEmpty())
        suite->remove(QString::fromLatin1(kSnapshotKey));
    else
        QVERIFY(suite->setValue(QString::fromLatin1(kSnapshotKey), json));
    // Done in both branches, so no keychain copy from an earlier test stays beside the value in
    // the defaults.
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
}

} // namespace

// The cloud, the clock and the settings directory are shared by all cases, while the host is new
// for each. Stored state outlives a case, so init() has to reset whatever a press may leave
// behind.
class ActivityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void coding_data();
    void coding();
    void shorten_data();
    void shorten();
    void vehicleContext_data();
    void vehicleContext();
    void controller();
    void disabledHost();

    void lockPress();
    void failedPress_data();
    void failedPress();
    void togglePressTitle();
    void togglePressReadsItsButton();
    void overlappingPresses();

private:
    QTemporaryDir m_root;
    std::unique_ptr<widgetclienttest::Cloud> m_cloud;
    // A fixed starting point that is not set back between tests. Tests therefore measure from
    // m_clock.now() or between two recorded times, not from this constant.
    VirtualClock m_clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::LocalTime)};
    std::unique_ptr<RecordingHost> m_host;
};

void ActivityTest::initTestCase()
{
    // When initTestCase() fails, Qt Test runs none of the test functions, so nothing goes on
    // without the temporary directory.
    QVERIFY(m_root.isValid());
    widgetclienttest::useLocalSettings(m_root.path(), QStringLiteral("test-activity"));
    m_cloud = std::make_unique<widgetclienttest::Cloud>();
    Clock::setCurrent(&m_clock);
}

// The current host and clock point to members of this fixture, so both are cleared while those
// members still exist.
void ActivityTest::cleanupTestCase()
{
    ActivityHost::setCurrent(nullptr);
    Clock::setCurrent(nullptr);
    widgetclienttest::storeRecord({});
    m_cloud.reset();
}

// Qt Test calls this before each test function and again before each data row, so rows do not see
// each other's snapshot, busy marks or scripted answers.
void ActivityTest::init()
{
    m_cloud->reset();
    m_host = std::make_unique<RecordingHost>(m_clock);
    // Assigning m_host has just destroyed the previous host, so the new one must become current
    // before anything asks for a host.
    ActivityHost::setCurrent(m_host.get());
    storeSnapshot({});
    WidgetSettings::saveBusyMap({});
    widgetclienttest::storeRecord(widgetclienttest::demoRecord(m_cloud->account, QStringLiteral("skyvane")));
}

// --- The attributes as JSON ---

void ActivityTest::coding_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QString>("context");
    QTest::newRow("whole") << QByteArray(
        R"({"actionTitle":"上锁","actionIcon":"lock.fill","vehicleContext":"车 · 牌"})")
                           << true << QStringLiteral("车 · 牌");
    QTest::newRow("no vehicle context") << QByteArray(R"({"actionTitle":"上锁","actionIcon":"lock.fill"})") << true
                                        << QString();
    // The icon is required, unlike the vehicle context in the row above, so the whole decode
    // fails.
    QTest::newRow("no icon") << QByteArray(R"({"actionTitle":"上锁"})") << false << QString();
    QTest::newRow("not an object") << QByteArray("[]") << false << QString();
}

void ActivityTest::coding()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QFETCH(QString, context);
    const auto attributes = CarControlActivityAttributes::fromJson(json);
    QCOMPARE(attributes.has_value(), decodes);
    // Rows that must not decode end here, since everything below dereferences the value.
    if (!attributes)
        return;
    QCOMPARE(attributes->vehicleContext, context);
    QCOMPARE(attributes->actionTitle, QStringLiteral("上锁"));
    // Written back in field order, whatever order a reader sorts by.
    const QByteArray written = attributes->toJson();
    QVERIFY(written.indexOf("actionTitle") < written.indexOf("actionIcon"));
    // A missing key would give -1 and fail this comparison, so the row without a vehicle context
    // also proves that the key is written when its value is empty.
    QVERIFY(written.indexOf("actionIcon") < written.indexOf("vehicleContext"));
    QCOMPARE(CarControlActivityAttributes::fromJson(written), attributes);

    using State = CarControlActivityAttributes::ContentState;
    const State state{Phase::failed, QStringLiteral("失败")};
    QCOMPARE(state.toJson(), QByteArray(R"({"phase":"failed","message":"失败"})"));
    QCOMPARE(State::fromJson(state.toJson()), state);
    // An unknown phase and a known one in the wrong case are both rejected: phase names match
    // exactly, with no fallback.
    QVERIFY(!State::fromJson(R"({"phase":"paused","message":""})"));
    QVERIFY(!State::fromJson(R"({"phase":"Failed","message":""})"));
}

void ActivityTest::shorten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortened");
    const QString ellipsis = QStringLiteral("…");
    const QString twentySix = QString(26, u'a');
    QTest::newRow("two lines") << "第一行\n第二行"
                               << "第一行";
    // Leading line feeds are skipped, so the result is the first line that has text, not the empty
    // line before it.
    QTest::newRow("leading line feeds") << "\n\n车门未关"
                                        << "车门未关";
    // With no line of text to pick, the input comes back unchanged.
    QTest::newRow("only line feeds") << "\n\n"
                                     << "\n\n";
    QTest::newRow("26 characters") << twentySix << twentySix;
    // The limit is 26 characters before the ellipsis, so 27 in gives 26 plus "…", again 27 long.
    // Exactly 26, as in the row above, stays whole.
    QTest::newRow("27 characters") << twentySix + u'b' << twentySix + ellipsis;
    QTest::newRow("Chinese") << QString(30, QChar(0x8F66)) << QString(26, QChar(0x8F66)) + ellipsis;
    // A letter with a combining mark, and an emoji of four joined code points, count one each.
    const QString accented = QStringLiteral("e\u0301");
    QTest::newRow("combining marks") << accented.repeated(27) << accented.repeated(26) + ellipsis;
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // Each emoji here takes 8 UTF-16 units, so the expected text is 26 × 8 + 1 = 209 units long. A
    // cut by QString::size() would stop inside the fourth emoji.
    QTest::newRow("joined emoji") << family.repeated(27) << family.repeated(26) + ellipsis;
    QTest::newRow("empty") << ""
                           << "";
}

void ActivityTest::shorten()
{
    QFETCH(QString, text);
    QFETCH(QString, shortened);
    QCOMPARE(shortenActivityMessage(text), shortened);
}

void ActivityTest::vehicleContext_data()
{
    QTest::addColumn<QByteArray>("snapshot");
    QTest::addColumn<QString>("line");
    QTest::newRow("both") << QByteArray(R"({"carName":"瑟梵8","plate":"沪A·12345"})")
                          << QStringLiteral("瑟梵8 · 沪A·12345");
    // An empty part takes its separator with it: the line is the name alone, without a trailing "
    // · ".
    QTest::newRow("empty plate") << QByteArray(R"({"carName":"瑟梵8","plate":""})") << QStringLiteral("瑟梵8");
    // A number is not converted to text. The name counts as absent and the plate stands alone.
    QTest::newRow("numeric car name") << QByteArray(R"({"carName":8,"plate":"沪A·12345"})")
                                      << QStringLiteral("沪A·12345");
    QTest::newRow("no snapshot") << QByteArray() << QString();
}

void ActivityTest::vehicleContext()
{
    QFETCH(QByteArray, snapshot);
    QFETCH(QString, line);
    storeSnapshot(snapshot);
    QCOMPARE(controlActivityVehicleContext(), line);
}

// Two older activities end before the new one is asked for; the outcome shows 4.5 s.
void ActivityTest::controller()
{
    storeSnapshot(R"({"carName":"瑟梵8","plate":"沪A·12345"})");
    // These two go straight to the host and take ids 1 and 2, which makes the activity under test
    // number 3. Clearing the logs below does not reset that counter.
    QVERIFY(m_host->request({QStringLiteral("旧一"), {}, {}}, {}));
    QVERIFY(m_host->request({QStringLiteral("旧二"), {}, {}}, {}));
    m_host->calls.clear();
    m_host->times.clear();
    const QDateTime start = m_clock.now();

    const std::optional<int> activity =
        waitForTask(startControlActivity(QStringLiteral("上锁"), QStringLiteral("lock.fill")));
    QVERIFY(activity);
    QCOMPARE(m_host->calls, (QStringList{"end:1", "end:2", "request:上锁"}));
    QCOMPARE(m_host->shown.size(), 1);
    const ActivityHost::Activity& shown = m_host->shown.first();
    QCOMPARE(shown.attributes.vehicleContext, QStringLiteral("瑟梵8 · 沪A·12345"));
    QCOMPARE(shown.content.state, (CarControlActivityAttributes::ContentState{Phase::executing, "执行中…"}));
    // Two minutes from the request. The exact match also shows that ending the two older
    // activities took no clock time.
    QCOMPARE(shown.content.staleDate, start.addSecs(120));

    waitForTask(finishControlActivity(activity, true, QStringLiteral("已锁车")));
    // The first three calls were compared above, so index 3 is the update and index 4 the end.
    QCOMPARE(m_host->calls.mid(3), (QStringList{"update:3:succeeded:已锁车", "end:3"}));
    QCOMPARE(m_host->times.at(4) - m_host->times.at(3), qint64(4500));
}

void ActivityTest::disabledHost()
{
    QVERIFY(m_host->request({QStringLiteral("旧"), {}, {}}, {}));
    m_host->isEnabled = false;
    // With the host disabled there is no id to return, and the older activity must not be ended
    // either, as nothing would replace it.
    QCOMPARE(waitForTask(startControlActivity(QStringLiteral("上锁"), QStringLiteral("lock.fill"))), std::nullopt);
    QCOMPARE(m_host->shown.size(), 1); // left alone
    const QDateTime before = m_clock.now();
    // Without an activity there is no outcome to keep on show, so finishing returns without the
    // 4.5 s hold.
    waitForTask(finishControlActivity(std::nullopt, true, QStringLiteral("x")));
    QCOMPARE(m_clock.now(), before); // no wait

    // The command runs all the same, and its mark goes right after it.
    const WidgetButtonIntent* lock = WidgetButtonIntents::find(u"LockCarWidgetIntent");
    QVERIFY(lock);
    waitForTask(WidgetButtonIntents::perform(*lock));
    QCOMPARE(m_cloud->sim().recorded(QStringLiteral("skyvane.lock")).size(), 1);
    QVERIFY(!WidgetSettings::busyMap().contains(QStringLiteral("lock")));
}

// --- Widget-button presses ---

void ActivityTest::lockPress()
{
    const WidgetButtonIntent* lock = WidgetButtonIntents::find(u"LockCarWidgetIntent");
    QVERIFY(lock);
    // The mark is there while the outcome shows, and goes 4.5 s after the update.
    bool markedAtUpdate = false;
    // The callback refers to a local variable while the host lives on until the next init(). That
    // holds because the press is waited for to its end before this function returns.
    m_host->onUpdate = [&] { markedAtUpdate = WidgetSettings::busyMap().contains(QStringLiteral("lock")); };
    waitForTask(WidgetButtonIntents::perform(*lock));
    QVERIFY(markedAtUpdate);
    // Indexes 0, 1 and 2 are the request, the update and the end, so this is how long the outcome
    // stays up.
    QCOMPARE(m_host->times.at(2) - m_host->times.at(1), qint64(4500));
    QCOMPARE(m_host->calls, (QStringList{"request:上锁", "update:1:succeeded:已锁车", "end:1"}));
    const double removedAt = m_clock.now().toMSecsSinceEpoch() / 1000.0;
    QVERIFY(!WidgetSettings::busyMap().contains(QStringLiteral("lock")));
    // QCOMPARE on doubles allows a relative difference of about 1e-12, which at some 1.77e9
    // seconds is roughly 2 ms. A time taken at the update, 4.5 s earlier, would not pass.
    QCOMPARE(WidgetSettings::instance().lastActionTime(), removedAt);
}

void ActivityTest::failedPress_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("route");
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<QString>("shown"); // a part of it
    QTest::addColumn<int>("maxLength");

    const QString longLine = QString(40, QChar(0x8F66));
    // The refusal is 40 characters and a second line, so it meets both rules of shortening: only
    // the first line is kept, then cut to 26 characters plus "…".
    QTest::newRow("long refusal cut") << "LockCarWidgetIntent"
                                      << "skyvane.lock"
                                      << SimAnswer::json({{constants::resultCodeKey(), 500},
                                                          {constants::skyvaneMessageKey(), longLine + "\n第二行"}})
                                      << QStringLiteral("skyvane 拒绝") << 27;
    // The failure is scripted on the status route, not on a command. The empty expected part
    // matches any message, so this row checks only that the message is a single, non-empty line
    // within the limit.
    QTest::newRow("toggle passes a transport error on") << "AirToggleWidgetIntent"
                                                        << "skyvane.status" << SimAnswer::raw(503, "busy") << "" << 27;
}

void ActivityTest::failedPress()
{
    QFETCH(QString, type);
    QFETCH(QString, route);
    QFETCH(SimAnswer, answer);
    QFETCH(QString, shown);
    QFETCH(int, maxLength);

    m_cloud->sim().script(route, answer);
    const WidgetButtonIntent* intent = WidgetButtonIntents::find(type);
    QVERIFY(intent);
    bool threw = false;
    try {
        waitForTask(WidgetButtonIntents::perform(*intent));
    } catch (const std::exception&) {
        threw = true;
    }
    // The press must show the failure and still throw it to its caller. The three calls checked
    // next prove that the activity was also updated and ended on that path.
    QVERIFY(threw);
    QCOMPARE(m_host->calls.size(), 3);
    const QString update = m_host->calls.at(1);
    QVERIFY2(update.startsWith(QLatin1String("update:1:failed:")), qPrintable(update));
    const QString message = update.mid(QStringLiteral("update:1:failed:").size());
    QVERIFY2(!message.isEmpty() && message.size() <= maxLength && !message.contains(u'\n'), qPrintable(message));
    QVERIFY2(message.contains(shown), qPrintable(message));
    if (type == u"LockCarWidgetIntent")
        QVERIFY2(message.endsWith(u'…') && message.size() == 27, qPrintable(message)); // cut to 26 and "…"
    // The mark must go after a failure too, or the button would stay busy.
    QVERIFY(!WidgetSettings::busyMap().contains(intent->busyId));
}

// A toggle's activity is titled from the stored snapshot.
void ActivityTest::togglePressTitle()
{
    // In the snapshot "0" reads as the A/C being on, so the press is titled with switching it off.
    storeSnapshot(R"({"airState":"0"})");
    const WidgetButtonIntent* air = WidgetButtonIntents::find(u"AirToggleWidgetIntent");
    QVERIFY(air);
    // Whether the command succeeds does not matter here: the title is fixed by the first call, the
    // request, so an exception is dropped.
    try {
        waitForTask(WidgetButtonIntents::perform(*air));
    } catch (const std::exception&) {
    }
    QVERIFY(!m_host->calls.isEmpty());
    QCOMPARE(m_host->calls.first(), QStringLiteral("request:关空调"));
    QCOMPARE(WidgetButtonIntents::find(u"WidgetWindowVentilateIntent")->busyId, QStringLiteral("winVent"));
    QCOMPARE(WidgetButtonIntents::find(u"WidgetSunroofTiltIntent")->busyId, QStringLiteral("roofTilt"));
}

// A toggle's label is read from its button, its mark set under its busy id: the two
// ids need not be the same.
void ActivityTest::togglePressReadsItsButton()
{
    storeSnapshot(R"({"airState":"0"})");
    const WidgetButtonIntent* air = WidgetButtonIntents::find(u"AirToggleWidgetIntent");
    QVERIFY(air);
    // A copy is changed, leaving the table's own intent as it is. If the label were looked up by
    // busy id, "airMark" would match no button and the title checked below would be wrong.
    WidgetButtonIntent renamed = *air;
    renamed.busyId = QStringLiteral("airMark");
    bool markedAtUpdate = false;
    m_host->onUpdate = [&] { markedAtUpdate = WidgetSettings::busyMap().contains(QStringLiteral("airMark")); };
    try {
        waitForTask(WidgetButtonIntents::perform(renamed));
    } catch (const std::exception&) {
    }
    QVERIFY(!m_host->calls.isEmpty());
    QCOMPARE(m_host->calls.first(), QStringLiteral("request:关空调"));
    QVERIFY(markedAtUpdate);
    QVERIFY(!WidgetSettings::busyMap().contains(QStringLiteral("airMark")));
}

// Two presses at once each show their own command's message.
void ActivityTest::overlappingPresses()
{
    // Only the trunk is scripted to refuse, so the two presses end differently and a message shown
    // on the wrong activity would be noticed.
    m_cloud->sim().script(QStringLiteral("skyvane.trunk"),
                          SimAnswer::json({{constants::resultCodeKey(), 500},
                                           {constants::skyvaneMessageKey(), QStringLiteral("后备箱拒绝")}}));
    // A QCoro task starts running when it is called, so the lock press is already under way when
    // the trunk press begins. Waiting for each in turn would remove the overlap.
    QCoro::Task<> lock = WidgetButtonIntents::perform(*WidgetButtonIntents::find(u"LockCarWidgetIntent"));
    QCoro::Task<> trunk = WidgetButtonIntents::perform(*WidgetButtonIntents::find(u"WidgetTrunkUnlockIntent"));
    // Runs the event loop until both tasks are done, for at most 60 seconds of real time, not of
    // the virtual clock.
    QVERIFY(QTest::qWaitFor([&] { return lock.isReady() && trunk.isReady(); }, 60000));
    const QStringList updates = m_host->calls.filter(QStringLiteral("update:"));
    QCOMPARE(updates.size(), 2);
    // Either update may come first, so each is searched for by its content instead of by position.
    QVERIFY2(updates.filter(QStringLiteral("succeeded:已锁车")).size() == 1, qPrintable(updates.join(u',')));
    QVERIFY2(updates.filter(QStringLiteral("failed:")).first().contains(QStringLiteral("后备箱拒绝")),
             qPrintable(updates.join(u',')));
}

// Starts only a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(ActivityTest)
#include "test_activity.moc"

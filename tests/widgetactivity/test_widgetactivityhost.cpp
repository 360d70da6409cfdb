/*
 * Checks how WidgetActivityHost shows, replaces and removes control activities, on a clock that
 * moves when the test advances it. init() makes a clock and a host for each test and sets them as
 * the current ones, because startControlActivity() and finishControlActivity() are given neither.
 * The tests step to 1 ms before a deadline and then onto it, and read the clock's pending() to see
 * that no wait outlives its activity.
 */
#include "activity/widgetactivityhost.h"

#include "async/clock.h"
#include "async/detached.h"
#include "async/waitfortask.h"
#include "widgetclient/widgetclienttestsupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

using Phase = CarControlActivityAttributes::Phase;

// Fixed and in UTC, so that stale dates compare equal on every machine: 120 s on is 09:02.
const QDateTime kStart(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

CarControlActivityAttributes lockAttributes()
{
    return {QStringLiteral("上锁"), QStringLiteral("lock.fill"), QStringLiteral("澄途 · 京A12345")};
}

// With std::nullopt the activity has no date at which it goes by itself.
ActivityContent executing(std::optional<QDateTime> staleDate)
{
    return {{Phase::executing, QStringLiteral("执行中…")}, staleDate, 0};
}

// An outcome carries no stale date, so updating with it also takes away the date that executing()
// set.
ActivityContent outcome(bool succeeded, const QString& message)
{
    return {{succeeded ? Phase::succeeded : Phase::failed, message}, std::nullopt, 0};
}

} // namespace

class WidgetActivityHostTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestUpdateEnd();
    void newestIsCurrent();
    void staleRemoval_data();
    void staleRemoval();
    void startEndsWhatWasShown();
    void finishRemovesAfterOutcome();

private:
    QTemporaryDir m_root;
    std::unique_ptr<SteppedClock> m_clock;
    std::unique_ptr<WidgetActivityHost> m_host;
};

void WidgetActivityHostTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    widgetclienttest::useLocalSettings(m_root.path(), QStringLiteral("test-widgetactivityhost"));
    // Nobody awaits a detached task, so an exception that leaves one would go unnoticed by the
    // test; this makes it a failure.
    setDetachedEscapeHandler([](const char* what, std::exception_ptr) { QFAIL(what); });
}

void WidgetActivityHostTest::init()
{
    // The clock is current before the host exists; cleanup() goes the other way round, so that the
    // host is destroyed while its clock is still there.
    m_clock = std::make_unique<SteppedClock>(kStart);
    Clock::setCurrent(m_clock.get());
    m_host = std::make_unique<WidgetActivityHost>();
    ActivityHost::setCurrent(m_host.get());
}

void WidgetActivityHostTest::cleanup()
{
    ActivityHost::setCurrent(nullptr);
    m_host.reset();
    Clock::setCurrent(nullptr);
    m_clock.reset();
}

void WidgetActivityHostTest::requestUpdateEnd()
{
    WidgetActivityHost& host = *m_host;
    QVERIFY(host.enabled());
    QVERIFY(!host.isActive());
    QCOMPARE(host.phase(), QString());
    // The spies are in place before the request, so its own signals count: one of each kind. The
    // update then adds a content signal alone, and the end raises the current count to 2.
    QSignalSpy current(&host, &WidgetActivityHost::currentChanged);
    QSignalSpy content(&host, &WidgetActivityHost::contentChanged);

    const std::optional<int> id = host.request(lockAttributes(), executing(kStart.addSecs(120)));
    QVERIFY(id);
    QVERIFY(host.isActive());
    QCOMPARE(host.actionTitle(), QStringLiteral("上锁"));
    QCOMPARE(host.actionIcon(), QStringLiteral("lock.fill"));
    QCOMPARE(host.vehicleContext(), QStringLiteral("澄途 · 京A12345"));
    QCOMPARE(host.phase(), QStringLiteral("executing"));
    QCOMPARE(host.message(), QStringLiteral("执行中…"));
    QCOMPARE(current.count(), 1);
    QCOMPARE(content.count(), 1);

    waitForTask(host.update(*id, outcome(false, QStringLiteral("车门未关"))));
    QCOMPARE(host.phase(), QStringLiteral("failed"));
    QCOMPARE(host.message(), QStringLiteral("车门未关"));
    QCOMPARE(current.count(), 1);
    QCOMPARE(content.count(), 2);
    QCOMPARE(host.activities().size(), 1);
    QCOMPARE(host.activities().first().content, outcome(false, QStringLiteral("车门未关")));

    // Another id is nobody's: nothing changes.
    waitForTask(host.update(*id + 1, outcome(true, QStringLiteral("x"))));
    waitForTask(host.end(*id + 1, outcome(true, QStringLiteral("x"))));
    QCOMPARE(host.phase(), QStringLiteral("failed"));
    QCOMPARE(content.count(), 2);

    waitForTask(host.end(*id, outcome(false, QStringLiteral("车门未关"))));
    QVERIFY(!host.isActive());
    QVERIFY(host.activities().isEmpty());
    QCOMPARE(host.actionTitle(), QString());
    QCOMPARE(host.phase(), QString());
    QCOMPARE(current.count(), 2);
    // An ended activity stays ended.
    waitForTask(host.update(*id, outcome(true, QStringLiteral("已上锁"))));
    QVERIFY(!host.isActive());
}

void WidgetActivityHostTest::newestIsCurrent()
{
    WidgetActivityHost& host = *m_host;
    const int first = *host.request(lockAttributes(), executing(std::nullopt));
    const int second =
        *host.request({QStringLiteral("寻车"), QStringLiteral("megaphone.fill"), {}}, executing(std::nullopt));
    QCOMPARE(host.actionTitle(), QStringLiteral("寻车"));
    // Made after both requests, so the counts start from 0 with the second activity as the current
    // one.
    QSignalSpy current(&host, &WidgetActivityHost::currentChanged);
    QSignalSpy content(&host, &WidgetActivityHost::contentChanged);
    // The older one changes out of sight.
    waitForTask(host.update(first, outcome(true, QStringLiteral("已上锁"))));
    QCOMPARE(content.count(), 0);
    waitForTask(host.end(first, {}));
    QCOMPARE(current.count(), 0);
    QCOMPARE(host.activities().size(), 1);
    // The older activity has ended already, so there is none to fall back to and the host becomes
    // inactive.
    waitForTask(host.end(second, {}));
    QCOMPARE(current.count(), 1);
    QVERIFY(!host.isActive());
}

void WidgetActivityHostTest::staleRemoval_data()
{
    QTest::addColumn<bool>("outcomeShown");
    QTest::addColumn<bool>("removedAtStaleDate");
    QTest::newRow("left executing") << false << true;
    // The outcome has no stale date: it stays until it is ended.
    QTest::newRow("outcome shown") << true << false;
}

void WidgetActivityHostTest::staleRemoval()
{
    QFETCH(bool, outcomeShown);
    QFETCH(bool, removedAtStaleDate);
    WidgetActivityHost& host = *m_host;
    const int id = *host.request(lockAttributes(), executing(kStart.addSecs(120)));
    QSignalSpy current(&host, &WidgetActivityHost::currentChanged);
    m_clock->advance(60s);
    if (outcomeShown)
        waitForTask(host.update(id, outcome(true, QStringLiteral("已上锁"))));
    // 60 s and 59.999 s make 119.999 s, still before the stale date at 120 s. Neither row has
    // changed the current activity so far, as an update leaves it in place.
    m_clock->advance(60s - 1ms);
    QVERIFY(host.isActive());
    QCOMPARE(current.count(), 0);
    m_clock->advance(1ms);
    QCOMPARE(host.isActive(), !removedAtStaleDate);
    QCOMPARE(current.count(), removedAtStaleDate ? 1 : 0);
    // An hour on, an outcome still stands: the wait for the old stale date did not remove it late.
    m_clock->advance(3600s);
    QCOMPARE(host.isActive(), !removedAtStaleDate);
    // No wait is left behind.
    if (outcomeShown)
        waitForTask(host.end(id, {}));
    QCOMPARE(m_clock->pending(), 0);
}

void WidgetActivityHostTest::startEndsWhatWasShown()
{
    WidgetActivityHost& host = *m_host;
    const std::optional<int> first = waitForTask(startControlActivity(QStringLiteral("上锁"), QStringLiteral("lock.fill")));
    QVERIFY(first);
    QCOMPARE(host.phase(), QStringLiteral("executing"));
    QCOMPARE(host.message(), QStringLiteral("执行中…"));
    // A stale date 120 s on.
    QCOMPARE(host.activities().first().content.staleDate, kStart.addSecs(120));

    // The second activity starts at 10 s, so its own stale date is at 130 s.
    m_clock->advance(10s);
    const std::optional<int> second =
        waitForTask(startControlActivity(QStringLiteral("启动"), QStringLiteral("power")));
    QVERIFY(second);
    QCOMPARE(host.activities().size(), 1);
    QCOMPARE(host.activities().first().id, *second);
    QCOMPARE(host.actionTitle(), QStringLiteral("启动"));
    // The first one's stale wait went with it; the second one goes at its own date.
    QCOMPARE(m_clock->pending(), 1);
    // 120 s in all, the date of the first activity: the second has to outlast it, and goes 10 s
    // later.
    m_clock->advance(110s);
    QVERIFY(host.isActive());
    m_clock->advance(10s);
    QVERIFY(!host.isActive());
}

void WidgetActivityHostTest::finishRemovesAfterOutcome()
{
    WidgetActivityHost& host = *m_host;
    const std::optional<int> id = waitForTask(startControlActivity(QStringLiteral("上锁"), QStringLiteral("lock.fill")));
    QVERIFY(id);
    m_clock->advance(3s);
    bool finished = false;
    // Kept in a named variable because the coroutine reads its captures through the lambda, which
    // has to live until the coroutine has ended.
    auto finish = [&]() -> QCoro::Task<> {
        co_await finishControlActivity(id, true, QStringLiteral("已上锁"));
        finished = true;
    };
    // Detached, since the clock moves by this test's own hand: waiting for the task here would
    // block the advance that it waits for. It runs as far as its first wait, so the outcome shows
    // at once.
    startDetached(finish(), "finish");
    QCOMPARE(host.phase(), QStringLiteral("succeeded"));
    QCOMPARE(host.message(), QStringLiteral("已上锁"));
    // The outcome stays for 4.5 s from the finish at 3 s, so it goes at 7.5 s, long before the
    // stale date at 120 s.
    m_clock->advance(4500ms - 1ms);
    QVERIFY(host.isActive());
    QVERIFY(!finished);
    m_clock->advance(1ms);
    QVERIFY(!host.isActive());
    QVERIFY(finished);
    // The stale date of the running phase no longer counts.
    QCOMPARE(m_clock->pending(), 0);
}

// Needs no display: the host is tested without its windows.
QTEST_GUILESS_MAIN(WidgetActivityHostTest)
#include "test_widgetactivityhost.moc"

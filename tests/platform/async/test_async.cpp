#include "async/cancellation.h"
#include "async/clock.h"
#include "async/detached.h"
#include "async/waitfortask.h"
#include "async/whenfinished.h"

#include <QElapsedTimer>
#include <QPromise>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

class AsyncTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void callbacksRunOnceInOrder();
    void callbackAddedAfterCancelRunsAtOnce();
    void callbacksMayUseTheToken();
    void defaultTokensAreIndependent();
    void concurrentCancelRunsCallbacksOnce();

    void subscriptionRunsOnOwnerThreadLater();
    void destroyedSubscriptionDropsQueuedCall();
    void whenFinishedCallsOnlyALivingContext();

    void waitForTaskReturnsAndRethrows();
    void detachedEscapesAreReported();

    void realSleepWaits();
    void realSleepStopsOnCancel_data();
    void realSleepStopsOnCancel();
    void currentClockIsReplaceable();

    void virtualSleepsTakeNoRealTime();
    void virtualSleepCancelled();
    void steppedSleepsEndInOrderOfTheirEnds();
};

void AsyncTest::cleanup()
{
    Clock::setCurrent(nullptr);
}

void AsyncTest::callbacksRunOnceInOrder()
{
    CancellationToken token;
    const CancellationToken copy = token;
    QList<int> runs;
    token.onCancel([&] { runs.append(1); });
    const int removed = token.onCancel([&] { runs.append(2); });
    token.onCancel([&] { runs.append(3); });
    token.removeCallback(removed);
    token.removeCallback(12345);

    QVERIFY(!copy.isCancelled());
    CancellationToken(copy).cancel(); // through another copy of the same state
    QVERIFY(token.isCancelled());
    QVERIFY(copy.isCancelled());
    token.cancel();
    QCOMPARE(runs, (QList<int>{1, 3}));
}

void AsyncTest::callbackAddedAfterCancelRunsAtOnce()
{
    CancellationToken token;
    token.cancel();
    int runs = 0;
    const int id = token.onCancel([&] { ++runs; });
    QCOMPARE(runs, 1);
    token.removeCallback(id);
    token.cancel();
    QCOMPARE(runs, 1);
}

void AsyncTest::callbacksMayUseTheToken()
{
    CancellationToken token;
    bool sawCancelled = false;
    int lateRuns = 0;
    int self = 0;
    self = token.onCancel([&] {
        sawCancelled = token.isCancelled();
        token.onCancel([&] { ++lateRuns; });
        token.removeCallback(self);
        token.cancel();
    });
    token.cancel();
    QVERIFY(sawCancelled);
    QCOMPARE(lateRuns, 1);
}

void AsyncTest::defaultTokensAreIndependent()
{
    CancellationToken a;
    const CancellationToken b;
    a.cancel();
    QVERIFY(!b.isCancelled());
    QVERIFY(!CancellationToken().isCancelled());
}

void AsyncTest::concurrentCancelRunsCallbacksOnce()
{
    for (int round = 0; round < 50; ++round) {
        CancellationToken token;
        std::atomic<int> runs{0};
        for (int i = 0; i < 4; ++i)
            token.onCancel([&] { ++runs; });
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                while (!go) { }
                token.cancel();
            });
        go = true;
        for (auto& t : threads)
            t.join();
        QCOMPARE(runs.load(), 4);
    }
}

void AsyncTest::subscriptionRunsOnOwnerThreadLater()
{
    CancellationToken token;
    QThread* ranOn = nullptr;
    int runs = 0;
    const CancellationSubscription subscription(token, [&] {
        ranOn = QThread::currentThread();
        ++runs;
    });
    std::thread([token]() mutable { token.cancel(); }).join();
    QCOMPARE(runs, 0); // not inside cancel(): it waits for this thread's event loop
    QTRY_COMPARE(runs, 1);
    QCOMPARE(ranOn, QThread::currentThread());
    token.cancel();
    QTest::qWait(20);
    QCOMPARE(runs, 1);
}

void AsyncTest::destroyedSubscriptionDropsQueuedCall()
{
    CancellationToken token;
    int runs = 0;
    {
        const CancellationSubscription subscription(token, [&] { ++runs; });
        token.cancel(); // queued, not yet run
    }
    QTest::qWait(20);
    QCOMPARE(runs, 0);

    // Unsubscribed before the cancel: nothing is queued at all.
    CancellationToken other;
    {
        const CancellationSubscription subscription(other, [&] { ++runs; });
    }
    other.cancel();
    QTest::qWait(20);
    QCOMPARE(runs, 0);
}

// A future finished on a worker reaches its callback on the context's thread; a context
// destroyed before the future finishes is never called.
void AsyncTest::whenFinishedCallsOnlyALivingContext()
{
    const auto finishOnAWorker = [](QPromise<int>& promise, int value) {
        std::thread worker([&promise, value] {
            promise.addResult(value);
            promise.finish();
        });
        worker.join();
    };

    QPromise<int> first;
    first.start();
    QObject context;
    int got = 0;
    QThread* calledOn = nullptr;
    whenFinished(first.future(), &context, [&](int value) {
        got = value;
        calledOn = QThread::currentThread();
    });
    finishOnAWorker(first, 7);
    QTRY_COMPARE(got, 7);
    QCOMPARE(calledOn, QThread::currentThread());

    QPromise<int> late;
    late.start();
    int calls = 0;
    {
        QObject gone;
        whenFinished(late.future(), &gone, [&](int) { ++calls; });
    }
    finishOnAWorker(late, 1);
    // A callback of a living context, for a future finished after the other, comes after
    // anything the other could have queued.
    QPromise<int> witness;
    witness.start();
    int witnessed = 0;
    whenFinished(witness.future(), &context, [&](int value) { witnessed = value; });
    finishOnAWorker(witness, 2);
    QTRY_COMPARE(witnessed, 2);
    QCOMPARE(calls, 0);
}

void AsyncTest::waitForTaskReturnsAndRethrows()
{
    auto value = []() -> QCoro::Task<int> {
        co_await Clock::current().sleep(1ms);
        co_return 7;
    };
    QCOMPARE(waitForTask(value()), 7);

    auto late = []() -> QCoro::Task<int> {
        co_await Clock::current().sleep(1ms);
        throw std::runtime_error("late");
    };
    auto early = []() -> QCoro::Task<> {
        throw std::runtime_error("early");
        co_return;
    };
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, waitForTask(late()));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, waitForTask(early()));
}

// Work nobody awaits: what escapes it reaches the handler with the work's name, once
// and whenever it escapes (at once or after a wait); work that ends well reports nothing.
void AsyncTest::detachedEscapesAreReported()
{
    QStringList reports;
    setDetachedEscapeHandler([&reports](const char* what, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reports << QString::fromUtf8(what) + u':' + QString::fromUtf8(e.what());
        }
    });
    auto fine = []() -> QCoro::Task<> { co_await Clock::current().sleep(1ms); };
    auto early = []() -> QCoro::Task<> {
        throw std::runtime_error("early");
        co_return;
    };
    auto late = []() -> QCoro::Task<> {
        co_await Clock::current().sleep(5ms);
        throw std::runtime_error("late");
    };
    startDetached(fine(), "fine");
    startDetached(early(), "first");
    QCOMPARE(reports, QStringList{QStringLiteral("first:early")});
    startDetached(late(), "second");
    QTRY_COMPARE(reports, (QStringList{QStringLiteral("first:early"), QStringLiteral("second:late")}));
    QTest::qWait(20);
    QCOMPARE(reports.size(), 2);
    setDetachedEscapeHandler({});
}

void AsyncTest::realSleepWaits()
{
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(waitForTask(Clock::current().sleep(50ms)));
    QVERIFY2(elapsed.elapsed() >= 49 && elapsed.elapsed() < 500, qPrintable(QString::number(elapsed.elapsed())));
}

void AsyncTest::realSleepStopsOnCancel_data()
{
    QTest::addColumn<int>("cancelAfterMs"); // -1: before the sleep starts
    QTest::addColumn<bool>("fromOtherThread");
    QTest::newRow("already cancelled") << -1 << false;
    QTest::newRow("mid-sleep, same thread") << 50 << false;
    QTest::newRow("mid-sleep, other thread") << 50 << true;
}

void AsyncTest::realSleepStopsOnCancel()
{
    QFETCH(int, cancelAfterMs);
    QFETCH(bool, fromOtherThread);
    CancellationToken token;
    std::thread canceller;
    if (cancelAfterMs < 0) {
        token.cancel();
    } else if (fromOtherThread) {
        canceller = std::thread([token, cancelAfterMs]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(cancelAfterMs));
            token.cancel();
        });
    } else {
        QTimer::singleShot(cancelAfterMs, [token]() mutable { token.cancel(); });
    }
    QElapsedTimer elapsed;
    elapsed.start();
    const bool slept = waitForTask(Clock::current().sleep(5s, token));
    const qint64 ms = elapsed.elapsed();
    if (canceller.joinable())
        canceller.join();
    QVERIFY(!slept);
    QVERIFY2(ms < std::max(cancelAfterMs, 0) + 500, qPrintable(QString::number(ms)));
}

void AsyncTest::currentClockIsReplaceable()
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime real = Clock::current().now();
    QCOMPARE(real.timeSpec(), Qt::UTC);
    QVERIFY(real >= before && real <= QDateTime::currentDateTimeUtc());

    const QDateTime start = QDateTime::fromString(QStringLiteral("2030-05-06T07:08:09Z"), Qt::ISODate);
    VirtualClock clock(start);
    Clock::setCurrent(&clock);
    QCOMPARE(&Clock::current(), &clock);
    QCOMPARE(Clock::current().now(), start);
    clock.advance(1500ms);
    QCOMPARE(Clock::current().now(), start.addMSecs(1500));
    clock.setNow(start.addDays(1));
    QCOMPARE(Clock::current().now(), start.addDays(1));

    Clock::setCurrent(nullptr);
    QVERIFY(&Clock::current() != &clock);
    QVERIFY(Clock::current().now() >= before);
}

void AsyncTest::virtualSleepsTakeNoRealTime()
{
    // A start given in another zone is the same instant in UTC.
    const QDateTime start = QDateTime::fromString(QStringLiteral("2030-05-06T15:08:09+08:00"), Qt::ISODate);
    VirtualClock clock(start);
    QCOMPARE(clock.now().timeSpec(), Qt::UTC);
    QCOMPARE(clock.now(), start);

    auto tenSleeps = [&]() -> QCoro::Task<int> {
        int completed = 0;
        for (int i = 0; i < 10; ++i)
            completed += co_await clock.sleep(2s) ? 1 : 0;
        co_return completed;
    };
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(waitForTask(tenSleeps()), 10);
    QVERIFY2(elapsed.elapsed() < 1000, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(clock.now(), start.addSecs(20));
    QCOMPARE(clock.sleeps(), QList<std::chrono::milliseconds>(10, 2s));
}

void AsyncTest::virtualSleepCancelled()
{
    const QDateTime start = QDateTime::fromString(QStringLiteral("2030-05-06T07:08:09Z"), Qt::ISODate);
    VirtualClock clock(start);
    CancellationToken token;
    token.cancel();
    QVERIFY(!waitForTask(clock.sleep(3s, token)));
    QCOMPARE(clock.now(), start);
    QCOMPARE(clock.sleeps(), QList<std::chrono::milliseconds>{3s});

    // Cancelled after the call, before it resumes.
    CancellationToken later;
    auto task = clock.sleep(4s, later);
    later.cancel();
    QVERIFY(!waitForTask(std::move(task)));
    QCOMPARE(clock.now(), start);
}

// Sleeps end when time is moved past them, in the order of their ends, each seeing its
// own end as now; what a woken sleep starts runs within the same step when it is due.
void AsyncTest::steppedSleepsEndInOrderOfTheirEnds()
{
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    SteppedClock clock(start);
    QStringList log;
    auto sleeper = [&](QString name, int ms, CancellationToken token = {}) -> QCoro::Task<> {
        const bool reached = co_await clock.sleep(std::chrono::milliseconds(ms), token);
        log << QStringLiteral("%1@%2%3").arg(name).arg(start.msecsTo(clock.now())).arg(reached ? "" : " cancelled");
        if (name == u"a")
            co_await clock.sleep(50ms); // ends at 350 within the same step
        if (name == u"a")
            log << QStringLiteral("a again@%1").arg(start.msecsTo(clock.now()));
    };
    CancellationToken cancel;
    QCoro::Task<> b = sleeper(QStringLiteral("b"), 900);
    QCoro::Task<> a = sleeper(QStringLiteral("a"), 300);
    QCoro::Task<> c = sleeper(QStringLiteral("c"), 400, cancel);
    QCOMPARE(clock.pending(), 3);
    clock.advance(299ms);
    QVERIFY(log.isEmpty());
    clock.advance(101ms);
    QCOMPARE(log, (QStringList{"a@300", "a again@350", "c@400"}));
    QCOMPARE(start.msecsTo(clock.now()), 400);
    cancel.cancel(); // too late for c
    CancellationToken late;
    QCoro::Task<> d = sleeper(QStringLiteral("d"), 100, late);
    late.cancel();
    QCOMPARE(log.last(), QStringLiteral("d@400 cancelled"));
    clock.advance(1000ms);
    QCOMPARE(log.last(), QStringLiteral("b@900"));
    QCOMPARE(clock.pending(), 0);
}

QTEST_GUILESS_MAIN(AsyncTest)
#include "test_async.moc"

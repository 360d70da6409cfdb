// The frame clocks, the timed changes and the lift follower, on a virtual clock.
#include "scene3d/animation/animator.h"
#include "scene3d/animation/frameclock.h"
#include "scene3d/animation/liftfollower.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <cmath>
#include <memory>

namespace {

// A key is an address and a name, and both parts count: trunk and hood share the name, trunk and
// spin share the address. The addresses are mere numbers and nothing in these tests reads through
// them.
const AnimationKey trunk{reinterpret_cast<const void*>(1), "rotation"};
const AnimationKey hood{reinterpret_cast<const void*>(2), "rotation"};
const AnimationKey spin{reinterpret_cast<const void*>(1), "spin"};

} // namespace

// Where a test has an Animator or a LiftFollower, the clock is declared before it. Locals go in
// reverse order, so the clock is still there when its listener leaves. Keep that order in new
// tests.
class AnimationTest : public QObject {
    Q_OBJECT

private slots:
    void clockCallsSubscribersWhileTheyLive()
    {
        VirtualFrameClock clock;
        QVERIFY(!clock.isTicking());
        int first = 0, second = 0;
        // The subscription has to be kept in a variable, since the callback is called only for as
        // long as it lives.
        FrameClock::Subscription a = clock.onFrame([&](double) { ++first; });
        QVERIFY(clock.isTicking());
        FrameClock::Subscription b;
        b = clock.onFrame([&](double) { ++second; });
        // Unless told otherwise, advance() moves in frames of 1/120 s, so 3/120 s makes three
        // calls.
        clock.advance(3.0 / 120);
        QCOMPARE(first, 3);
        QCOMPARE(second, 3);
        a.reset();
        clock.frame();
        QCOMPARE(first, 3);
        QCOMPARE(second, 4);
        QVERIFY(clock.isTicking());
        // Assigning an empty subscription over a live one releases it, just as reset() does, and
        // with the last one gone the clock stops ticking.
        b = FrameClock::Subscription();
        QVERIFY(!clock.isTicking());
        QCOMPARE(clock.subscriberCount(), 0);
    }

    void callbackMayLeaveDuringAFrame()
    {
        VirtualFrameClock clock;
        int calls = 0, later = 0;
        FrameClock::Subscription self;
        FrameClock::Subscription other;
        // The callback goes on to use its captures after resetting its own subscription, so the
        // clock has to keep the callable alive until the call returns, and has to bear its list of
        // subscribers changing in the middle of a frame.
        self = clock.onFrame([&](double) {
            ++calls;
            self.reset(); // leaves from inside its own call...
            other.reset(); // ...and takes another one with it, before its turn
        });
        // Subscribed second, so its turn would come after the first callback in the same frame.
        // That "later" stays 0 shows the clock looks again before each call and does not work from
        // a copy made at the start.
        other = clock.onFrame([&](double) { ++later; });
        clock.frame();
        clock.frame();
        QCOMPARE(calls, 1);
        QCOMPARE(later, 0);
        QVERIFY(!clock.isTicking());
    }

    void subscriptionMayOutliveItsClock()
    {
        // Declared outside the inner block so that the clock is destroyed first.
        FrameClock::Subscription kept;
        {
            VirtualFrameClock clock;
            kept = clock.onFrame([](double) {});
            QVERIFY(kept.isActive());
        }
        QVERIFY(!kept.isActive());
        // Resetting must not reach for the clock, which no longer exists here.
        kept.reset();
    }

    // The figures mirror each other: in-out gives 0.1292 at a quarter and 0.8708 at three
    // quarters, which add up to 1, and so do "out, half" with 0.6846 and "in, half" with 0.3154.
    // The last two rows require times outside 0 to 1 to be clamped.
    void easingCurves_data()
    {
        QTest::addColumn<int>("easing");
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("expected");

        QTest::newRow("linear") << int(Easing::Linear) << 0.3 << 0.3;
        QTest::newRow("in-out, quarter") << int(Easing::EaseInOut) << 0.25 << 0.1292;
        QTest::newRow("in-out, half") << int(Easing::EaseInOut) << 0.5 << 0.5;
        QTest::newRow("in-out, three quarters") << int(Easing::EaseInOut) << 0.75 << 0.8708;
        QTest::newRow("out, quarter") << int(Easing::EaseOut) << 0.25 << 0.3781;
        QTest::newRow("out, half") << int(Easing::EaseOut) << 0.5 << 0.6846;
        QTest::newRow("in, half") << int(Easing::EaseIn) << 0.5 << 0.3154;
        QTest::newRow("start") << int(Easing::EaseOut) << 0.0 << 0.0;
        QTest::newRow("end") << int(Easing::EaseInOut) << 1.0 << 1.0;
        QTest::newRow("before the start") << int(Easing::EaseInOut) << -0.5 << 0.0;
        QTest::newRow("after the end") << int(Easing::EaseOut) << 1.5 << 1.0;
    }

    void easingCurves()
    {
        QFETCH(int, easing);
        QFETCH(double, t);
        QFETCH(double, expected);
        // The expected figures are rounded to four decimals, so a tolerance of 0.001 is used in
        // place of equality.
        QVERIFY2(std::abs(eased(static_cast<Easing>(easing), t) - expected) < 0.001,
                 qPrintable(QString::number(eased(static_cast<Easing>(easing), t))));
    }

    void changeRunsItsDurationThenCompletes()
    {
        VirtualFrameClock clock;
        Animator animator(clock);
        double shown = 0;
        int done = 0;
        animator.animate(
            trunk, 0.7, Easing::EaseInOut, [&](double p) { shown = 0.84 * p; }, [&] { ++done; });
        QVERIFY(animator.isRunning(trunk));
        QCOMPARE(shown, 0.0); // nothing before the first frame
        clock.advance(0.35);
        QVERIFY(std::abs(shown - 0.42) < 1e-6); // half way in time is half way eased in and out
        QCOMPARE(done, 0);
        // 0.35 + 0.34 is 0.69 s, just short of the 0.7 s, so the change must not have ended yet.
        clock.advance(0.34);
        QVERIFY(shown < 0.84);
        // Now 0.71 s have passed. The last call has to get a progress of 1 and not 0.71 / 0.7, or
        // the value would end beside 0.84.
        clock.advance(0.02);
        QCOMPARE(shown, 0.84);
        QCOMPARE(done, 1);
        QVERIFY(!animator.isRunning(trunk));
        QCOMPARE(clock.subscriberCount(), 0); // nothing runs, nothing listens
        // A completed change must neither run nor complete a second time.
        clock.advance(1);
        QCOMPARE(done, 1);
    }

    void changeWithoutDurationIsImmediate_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -1.0;
    }

    void changeWithoutDurationIsImmediate()
    {
        QFETCH(double, seconds);
        VirtualFrameClock clock;
        Animator animator(clock);
        double shown = 0;
        int done = 0;
        animator.animate(trunk, 5, Easing::Linear, [&](double p) { shown = p; }); // interrupted at once
        // With nothing to wait for, animate() itself calls the step with progress 1, giving 2 * 1
        // = 2, and then the completion, all before it returns and without a frame.
        animator.animate(
            trunk, seconds, Easing::EaseInOut, [&](double p) { shown = 2 * p; }, [&] { ++done; });
        QCOMPARE(shown, 2.0);
        QCOMPARE(done, 1);
        QVERIFY(!animator.isRunning(trunk));
        // Had the 5 s change survived its replacement, one second would have set the value to 1 /
        // 5 = 0.2.
        clock.advance(1);
        QCOMPARE(shown, 2.0);
        QCOMPARE(clock.subscriberCount(), 0);
    }

    // Open, then closed again before the lid is up: the closing starts where the
    // lid is shown and the lid ends closed; the opening never completes.
    void newTargetInterruptsAndTheLastOneWins()
    {
        VirtualFrameClock clock;
        Animator animator(clock);
        double angle = 0;
        QStringList completed;
        // The starting angle is read at the moment of the call and copied into the step, so each
        // change runs from where the lid stands and later movement does not shift its start.
        const auto to = [&](double target, const QString& name) {
            const double from = angle;
            animator.animate(
                trunk, 0.7, Easing::EaseInOut, [&angle, from, target](double p) { angle = from + (target - from) * p; },
                [&completed, name] { completed << name; });
        };
        to(0.84, "open");
        clock.advance(0.3);
        const double partly = angle;
        QVERIFY(partly > 0 && partly < 0.84);
        to(0, "close");
        // frame() calls the listeners without moving the time, so the closing is at progress 0 and
        // yields exactly its starting angle.
        clock.frame();
        QVERIFY(std::abs(angle - partly) < 1e-9); // no jump: it closes from where it stood
        clock.advance(0.2);
        to(0.84, "open again");
        clock.advance(0.1);
        to(0, "close again");
        // Longer than the 0.7 s of the last change, which therefore ends at its target.
        clock.advance(0.8);
        QCOMPARE(angle, 0.0);
        QCOMPARE(completed, QStringList{"close again"});
    }

    void keysApartRunTogether()
    {
        VirtualFrameClock clock;
        Animator animator(clock);
        double a = 0, b = 0;
        animator.animate(trunk, 0.7, Easing::EaseInOut, [&](double p) { a = p; });
        animator.animate(hood, 0.4, Easing::EaseOut, [&](double p) { b = p; });
        QCOMPARE(animator.runningCount(), 2);
        // 0.45 s lies past the hood's 0.4 s and before the trunk's 0.7 s, so one has ended while
        // the other still runs. The next 0.3 s bring the trunk to 0.75 s and end it too.
        clock.advance(0.45);
        QCOMPARE(b, 1.0);
        QVERIFY(a > 0 && a < 1);
        clock.advance(0.3);
        QCOMPARE(a, 1.0);
        QCOMPARE(animator.runningCount(), 0);
    }

    // The turntable: 2π every 32 s, for ever, until stopped.
    void repeatTicksUntilStopped()
    {
        VirtualFrameClock clock;
        Animator animator(clock);
        double yaw = 0;
        animator.repeat(spin, [&](double dt) { yaw += 2 * M_PI * dt / 32; });
        // Two turns of 32 s at 2π each make 4π. The second argument sets the frame length, here
        // 1/60 s, and the sum of the steps must not depend on it.
        clock.advance(64, 1.0 / 60);
        QVERIFY(std::abs(yaw - 4 * M_PI) < 1e-6);
        animator.stop(spin);
        clock.advance(1);
        QVERIFY(std::abs(yaw - 4 * M_PI) < 1e-6);
        QCOMPARE(clock.subscriberCount(), 0);
    }

    // A drive-in's completion starts the turntable, from inside a frame.
    void completionMayStartMore()
    {
        VirtualFrameClock clock;
        Animator animator(clock);
        double x = 4.1, yaw = 0;
        // The completion adds a new entry while the animator is still working through the frame,
        // so starting something from there must not disturb the entries being stepped.
        animator.animate(
            trunk, 0.9, Easing::EaseOut, [&](double p) { x = 4.1 * (1 - p); },
            [&] { animator.repeat(spin, [&](double dt) { yaw += dt; }); });
        clock.advance(0.9);
        QCOMPARE(x, 0.0);
        QVERIFY(animator.isRunning(spin));
        // The repeat counts from the frame that started it, so half a second gives 0.5, with
        // nothing added from the 0.9 s before.
        clock.advance(0.5);
        QVERIFY(std::abs(yaw - 0.5) < 1e-9);
    }

    void pausedTimeStandsStill()
    {
        VirtualFrameClock clock;
        Animator animator(clock);
        double p = 0, yaw = 0;
        int done = 0;
        animator.animate(
            trunk, 1, Easing::Linear, [&](double v) { p = v; }, [&] { ++done; });
        animator.repeat(spin, [&](double dt) { yaw += dt; });
        clock.advance(0.5);
        // Pausing gives up the clock subscription altogether, so a paused animator costs no
        // frames, as the count of 0 shows.
        animator.setPaused(true);
        QCOMPARE(clock.subscriberCount(), 0);
        clock.advance(10);
        QVERIFY(std::abs(p - 0.5) < 1e-6);
        QVERIFY(std::abs(yaw - 0.5) < 1e-6);
        // The animator's own time leaves the pause out: 10.5 s have passed on the clock, but it
        // stands at 0.5.
        QVERIFY(std::abs(animator.time() - 0.5) < 1e-6);
        animator.setPaused(false);
        clock.advance(0.25);
        QVERIFY(std::abs(p - 0.75) < 1e-6);
        clock.advance(0.25);
        QCOMPARE(done, 1);
        // The repeat must not receive the pause as one long step on resuming: it has 0.5 + 0.25 +
        // 0.25 = 1.0 and not 11.
        QVERIFY(std::abs(yaw - 1.0) < 1e-6);
        // A change made while paused waits for the resumption, then takes its time.
        animator.setPaused(true);
        double q = 0;
        animator.animate(hood, 0.5, Easing::Linear, [&](double v) { q = v; });
        clock.advance(3);
        QCOMPARE(q, 0.0);
        animator.setPaused(false);
        // The three paused seconds do not count, so 0.25 s of the 0.5 s have run and q is half
        // way.
        clock.advance(0.25);
        QVERIFY(std::abs(q - 0.5) < 1e-6);
    }

    void goneAnimatorLeavesTheClock()
    {
        VirtualFrameClock clock;
        int steps = 0;
        {
            Animator animator(clock);
            animator.animate(trunk, 1, Easing::Linear, [&](double) { ++steps; });
            animator.repeat(spin, [&](double) { ++steps; });
            clock.frame();
            // The animator listens once for all its changes, so two running entries still make one
            // subscriber.
            QCOMPARE(clock.subscriberCount(), 1);
        }
        QCOMPARE(clock.subscriberCount(), 0);
        const int before = steps;
        // A callback left behind would now run for an animator that is gone, so the count of steps
        // must stand still.
        clock.advance(1);
        QCOMPARE(steps, before);
    }

    // The real clock calls on the thread that made it, and only while wanted.
    void timerClockRunsOnItsThread()
    {
        TimerFrameClock clock(5);
        Animator animator(clock);
        QThread* seen = nullptr;
        bool done = false;
        animator.animate(
            trunk, 0.05, Easing::EaseOut, [&](double) { seen = QThread::currentThread(); }, [&] { done = true; });
        // Keeps the event loop turning while it waits. The real clock needs that to tick, as no
        // test code advances it.
        QTRY_VERIFY(done);
        QCOMPARE(seen, QThread::currentThread());
        QCOMPARE(clock.subscriberCount(), 0);
    }

    void liftFollowsItsTarget_data()
    {
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("held"); // the target taken

        QTest::newRow("up") << 1.0 << 1.0;
        QTest::newRow("part way") << 0.4 << 0.4;
        QTest::newRow("beyond the top") << 1.4 << 1.0;
        QTest::newRow("below the bottom") << -0.2 << 0.0;
    }

    void liftFollowsItsTarget()
    {
        QFETCH(double, target);
        QFETCH(double, held);
        VirtualFrameClock clock;
        QList<double> applied;
        // Records each value handed on, so the test can check the first step, the direction and
        // the end.
        LiftFollower lift(clock, [&](double v) { applied << v; });
        lift.setTarget(target);
        QCOMPARE(lift.target(), held);
        // The follower starts at 0, and -0.2 is clamped to 0, so this target equals the present
        // value and no listener is added.
        if (held == 0.0) { // already there: nothing moves
            QVERIFY(!lift.isMoving());
            clock.advance(1);
            QVERIFY(applied.isEmpty());
            return;
        }
        clock.advance(1.0 / 120);
        // Each frame covers the share 1 - exp(-dt / 0.11) of the way still left. For 1/120 s that
        // is about 0.073, so the first value is 0.073 for a target of 1 and about 0.029 for 0.4.
        const double k = std::exp(-(1.0 / 120) / 0.11);
        QVERIFY(std::abs(applied.value(0) - (1 - k) * held) < 1e-9);
        // A full step settles in about 0.72 s; a smaller one sooner.
        clock.advance(0.70);
        QVERIFY(lift.isMoving() || lift.value() == held);
        // Makes 0.738 s in all. The exponential alone would only come near the target, with about
        // 0.0014 left after 0.72 s, so the follower has to finish by taking the exact value.
        clock.advance(0.03);
        QCOMPARE(lift.value(), held);
        QVERIFY(!lift.isMoving());
        QCOMPARE(clock.subscriberCount(), 0);
        // The values may not turn back on the way up, and the last one is the target, so the lift
        // does not overshoot.
        for (qsizetype i = 1; i < applied.size(); ++i)
            QVERIFY(applied[i] >= applied[i - 1]);
        QCOMPARE(applied.last(), held);
    }

    void liftStepIsHeldBetweenLimits()
    {
        VirtualFrameClock clock;
        double value = 0;
        LiftFollower lift(clock, [&](double v) { value = v; });
        lift.setTarget(1);
        // jump() moves the time without calling anyone, so the next frame sees the whole two
        // seconds at once.
        clock.jump(2); // a frame two seconds late moves as far as a 0.05 s one
        clock.frame();
        // Held to 0.05 s the step covers about 0.365 of the way; two full seconds would have put
        // the lift practically at the top.
        QVERIFY(std::abs(value - (1 - std::exp(-0.05 / 0.11))) < 1e-9);
        const double before = value;
        clock.frame(); // no time passed: still the smallest step
        // The lower limit of 0.001 s covers about 0.9 % of the remaining way, so the lift creeps
        // on even when two frames carry the same time.
        QVERIFY(std::abs(value - (before + (1 - std::exp(-0.001 / 0.11)) * (1 - before))) < 1e-9);
    }

    void sameLiftTargetStartsNothing()
    {
        VirtualFrameClock clock;
        // The callback is empty here, so the follower has to move without anyone to tell.
        LiftFollower lift(clock, {});
        lift.setTarget(0.5);
        lift.setTarget(0.5);
        QCOMPARE(clock.subscriberCount(), 1);
        clock.advance(2);
        // The lift has arrived and stopped listening, and asking for the place where it stands
        // must not start it again.
        lift.setTarget(0.5);
        QVERIFY(!lift.isMoving());
        // Turning back while moving keeps the one listener.
        lift.setTarget(1);
        clock.advance(0.1);
        lift.setTarget(0);
        QCOMPARE(clock.subscriberCount(), 1);
        clock.advance(1);
        QCOMPARE(lift.value(), 0.0);
    }

    void goneLiftLeavesTheClock()
    {
        VirtualFrameClock clock;
        // Held by pointer so that the test can destroy it while it is moving and the clock lives
        // on.
        auto lift = std::make_unique<LiftFollower>(clock, [](double) {});
        lift->setTarget(1);
        clock.advance(0.1);
        QCOMPARE(clock.subscriberCount(), 1);
        lift.reset();
        QCOMPARE(clock.subscriberCount(), 0);
        clock.advance(0.1);
    }
};

// Creates a QCoreApplication without a GUI, which is enough for the event loop that the timer
// clock's test waits in.
QTEST_GUILESS_MAIN(AnimationTest)
#include "test_animation.moc"

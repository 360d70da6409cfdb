// The cabin's look-around and airflow step: the frame times it takes, the fade, the
// drag's and the fling's limits, and where each streak stands.
#include "scene3d/cabin/cabinmotion.h"

#include <QTest>

#include <cmath>

namespace {

bool near(float a, float b, float within = 1e-4f)
{
    return std::abs(a - b) <= within;
}

} // namespace

class CabinMotionTest : public QObject {
    Q_OBJECT

private slots:
    // The first frame counts 0.016 s, a long pause at most 0.05 s.
    void frameTimes_data()
    {
        QTest::addColumn<double>("gap"); // after a first frame at t = 10
        QTest::addColumn<double>("counted");
        QTest::newRow("a frame at 60 Hz") << 1.0 / 60 << 1.0 / 60;
        QTest::newRow("back after a long pause") << 30.0 << 0.05;
    }

    void frameTimes()
    {
        QFETCH(double, gap);
        QFETCH(double, counted);
        CabinMotion m;
        m.showAirflowAt(false);
        m.setAirflowOn(true);
        m.step(10);
        QVERIFY(near(m.level(), 0.016f / 0.8f));
        m.step(10 + gap);
        QVERIFY(near(m.level(), float((0.016 + counted) / 0.8)));
    }

    // A full fade takes 0.8 s; turned back halfway it returns from where it was.
    void fadesBothWaysFromMidFade()
    {
        CabinMotion m;
        m.showAirflowAt(true);
        QCOMPARE(m.level(), 1.0f);
        m.setAirflowOn(false);
        double t = 1;
        m.step(t);
        for (int i = 0; i < 24; ++i) // 0.016 + 24 x 0.01 = 0.256 s
            m.step(t += 0.01);
        QVERIFY(near(m.level(), 1 - 0.256f / 0.8f));
        m.setAirflowOn(true);
        for (int i = 0; i < 25; ++i)
            m.step(t += 0.01);
        QVERIFY(near(m.level(), 0.68f + 0.25f / 0.8f)); // back up from where it was
        m.step(t += 0.01);
        QCOMPARE(m.level(), 1.0f); // stops exactly at the target
        m.setAirflowOn(false);
        for (int i = 0; i < 79; ++i)
            m.step(t += 0.01);
        QVERIFY(m.level() > 0);
        m.step(t += 0.02);
        QCOMPARE(m.level(), 0.0f);
        m.step(t += 0.01);
        for (const AirflowParticle& p : m.particles())
            QCOMPARE(p.opacity, 0.0f);
        QVERIFY(!m.isMoving()); // the frame clock may stop
    }

    // A drag turns at 0.0032 rad a point up to the limits; the absolute pitch stays
    // within -0.6...0.3.
    void dragLimits_data()
    {
        QTest::addColumn<QPointF>("by");
        QTest::addColumn<float>("yaw");
        QTest::addColumn<float>("pitch"); // absolute
        QTest::newRow("100 pt right") << QPointF(100, 0) << 0.32f << -0.26f;
        QTest::newRow("500 pt right held to 1") << QPointF(500, 0) << 1.0f << -0.26f;
        QTest::newRow("500 pt left held to -1") << QPointF(-500, 0) << -1.0f << -0.26f;
        QTest::newRow("down held to 0.3") << QPointF(0, 400) << 0.0f << 0.3f;
        QTest::newRow("up held to -0.6") << QPointF(0, -400) << 0.0f << -0.6f;
    }

    void dragLimits()
    {
        QFETCH(QPointF, by);
        QFETCH(float, yaw);
        QFETCH(float, pitch);
        CabinMotion m;
        m.takeCameraChanged();
        m.dragBegan();
        m.dragChanged(by);
        QVERIFY(near(m.yaw(), yaw));
        QVERIFY(near(m.absolutePitch(), pitch, 1e-3f));
        QVERIFY(m.takeCameraChanged());
        QVERIFY(!m.takeCameraChanged());
    }

    // A fling decays by e^(-2.8 dt); at the yaw limit it stops at once; a speed
    // that falls below 0.02 stops.
    void flings()
    {
        CabinMotion m;
        double t = 1;
        m.step(t);
        m.dragBegan();
        m.dragChanged(QPointF(100, 0));
        m.dragEnded(QPointF(300, 0)); // 0.96 rad/s
        QVERIFY(near(m.yawSpeed(), 0.96f));
        m.step(t += 0.05);
        QVERIFY(near(m.yawSpeed(), 0.96f * std::exp(-2.8f * 0.05f)));
        QVERIFY(near(m.yaw(), 0.32f + m.yawSpeed() * 0.05f));

        // Fast, to the limit: it stops there.
        m.dragBegan();
        m.dragChanged(QPointF(300, 0));
        m.dragEnded(QPointF(5000, 0)); // held to 2.2
        QCOMPARE(m.yawSpeed(), 2.2f);
        for (int i = 0; i < 10 && m.yawSpeed() != 0; ++i)
            m.step(t += 0.05);
        QCOMPARE(m.yaw(), 1.0f);
        QCOMPARE(m.yawSpeed(), 0.0f);

        // Slow: below 0.02 after the decay it stops.
        m.dragBegan();
        m.dragEnded(QPointF(0, 6.5)); // 0.0208 rad/s
        m.step(t += 0.05);
        QCOMPARE(m.pitchSpeed(), 0.0f);
    }

    // A fling against a limit the view has reached stops at the first frame; one
    // away from it turns on.
    void flingAtALimit_data()
    {
        QTest::addColumn<QPointF>("drag"); // to the limit
        QTest::addColumn<QPointF>("fling"); // points a second
        QTest::addColumn<bool>("stops");
        QTest::newRow("right at yaw 1") << QPointF(400, 0) << QPointF(200, 0) << true;
        QTest::newRow("left at yaw -1") << QPointF(-400, 0) << QPointF(-200, 0) << true;
        QTest::newRow("down at pitch 0.3") << QPointF(0, 400) << QPointF(0, 200) << true;
        QTest::newRow("up at pitch -0.6") << QPointF(0, -400) << QPointF(0, -200) << true;
        QTest::newRow("back left from yaw 1") << QPointF(400, 0) << QPointF(-200, 0) << false;
    }

    void flingAtALimit()
    {
        QFETCH(QPointF, drag);
        QFETCH(QPointF, fling);
        QFETCH(bool, stops);
        CabinMotion m;
        m.dragBegan();
        m.dragChanged(drag);
        const float yaw = m.yaw();
        const float pitch = m.absolutePitch();
        m.dragEnded(fling);
        m.step(1);
        QCOMPARE(m.yawSpeed() == 0 && m.pitchSpeed() == 0, stops);
        QCOMPARE(m.yaw() == yaw && m.absolutePitch() == pitch, stops);
    }

    // Each streak moves 0.52 units along its vent's direction over its path, with a
    // small wobble, brightest in the middle, growing as it goes.
    void streaks()
    {
        CabinMotion m;
        QCOMPARE(m.particles().size(), 48);
        m.showAirflowAt(true);
        m.step(5); // dt 0.016
        const AirflowParticle& p = m.particles().at(13); // vent 2, streak 1
        const AirflowVent& vent = airflowVents()[1];
        const QVector3D dir = vent.direction.normalized();
        QCOMPARE(p.origin, vent.position);
        QVERIFY(near(p.speed, 0.3f + 0.013f * 7));
        const float t = 1.0f / 12 + p.speed * 0.016f;
        QVERIFY(near(p.progress, t));
        const float w = t * std::sin(9 * t + 1.7f) * 0.01f;
        const QVector3D expected(vent.position.x() + t * 0.52f * dir.x() + dir.z() * w,
                                 vent.position.y() + t * 0.52f * dir.y(),
                                 vent.position.z() + t * 0.52f * dir.z() - dir.x() * w);
        QVERIFY((p.position - expected).length() < 1e-5f);
        QVERIFY(near(p.opacity, std::pow(std::sin(float(M_PI) * t), 0.9f) * 0.3f));
        QVERIFY(near(p.scale, 0.7f + 0.55f * t));
        // The path wraps.
        for (int i = 0; i < 300; ++i)
            m.step(5.016 + 0.016 * (i + 1));
        for (const AirflowParticle& q : m.particles())
            QVERIFY(q.progress >= 0 && q.progress < 1);
    }

    void cameraLooksAtTheDashboard()
    {
        CabinMotion m;
        const QVector3D base = (QVector3D(0, 0.8f, 1.0f) - QVector3D(0, 1.17f, -0.39f)).normalized();
        QVERIFY((m.viewDirection() - base).length() < 1e-5f);
        m.dragBegan();
        m.dragChanged(QPointF(0, 100)); // pitch up by 0.32
        QVERIFY(near(std::asin(m.viewDirection().y()), m.absolutePitch(), 1e-4f));
    }
};

QTEST_APPLESS_MAIN(CabinMotionTest)

#include "test_cabinmotion.moc"

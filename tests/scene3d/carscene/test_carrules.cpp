// The scene's rules that need no scene, as tables.
#include "scene3d/motion/motionrules.h"
#include "scene3d/motion/twofingertap.h"
#include "scene3d/rigs/carrigs.h"
#include "scene3d/stage/carstage.h"
#include "scene3d/stage/stagelights.h"

#include <QTest>
#include <QtMath>

#include <cmath>
#include <memory>

// QTest columns store their values in QVariant, so these types must be declared as metatypes, at
// global scope and ahead of the tables that use them.
Q_DECLARE_METATYPE(CarModelState)
Q_DECLARE_METATYPE(QList<PartChange>)

namespace {

using Points = QList<TwoFingerDoubleTap::Point>;
using TapState = TwoFingerDoubleTap::State;

TwoFingerDoubleTap::Point at(int id, QPointF p, TapState state)
{
    return {id, p, state};
}

// One tap with two fingers 60 apart around `centre`, starting at `start` and
// lifting after `held`; true when it completed a double tap.
bool twoFingerTap(TwoFingerDoubleTap& taps, double start, QPointF centre = {200, 400}, double held = 0.1,
                  double move = 0)
{
    // The default centre puts the fingers at (170, 400) and (230, 400). Only finger 1 is shifted
    // by `move`, so their midpoint shifts by half as much.
    const QPointF a = centre - QPointF(30, 0), b = centre + QPointF(30, 0);
    taps.touch({at(1, a, TapState::Pressed), at(2, b, TapState::Pressed)}, start);
    taps.touch({at(1, a + QPointF(move, 0), TapState::Moved), at(2, b, TapState::Moved)}, start + held / 2);
    // Both fingers lift in one call, so this is the only result that can report the double tap;
    // those of the press and the move are dropped.
    return taps.touch({at(1, a + QPointF(move, 0), TapState::Released), at(2, b, TapState::Released)}, start + held);
}

} // namespace

// QTest runs each private slot as a test. A slot ending in _data fills the table for the test of
// the same name, which then runs once per row.
class CarRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Each count above 1 switches on one more light, in the order key, spot, fill, rim. Counts
    // outside 1 to 5 are held to the nearer end, so -3 gives the same darkness as 1.
    void lightTableByCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("effective");
        QTest::addColumn<QList<float>>("intensities"); // key, spot, fill, rim

        QTest::newRow("1") << 1 << 1 << QList<float>{0, 0, 0, 0};
        QTest::newRow("2") << 2 << 2 << QList<float>{600, 0, 0, 0};
        QTest::newRow("3") << 3 << 3 << QList<float>{600, 400, 0, 0};
        QTest::newRow("4") << 4 << 4 << QList<float>{600, 400, 220, 0};
        QTest::newRow("5") << 5 << 5 << QList<float>{600, 400, 220, 380};
        QTest::newRow("0 is 1") << 0 << 1 << QList<float>{0, 0, 0, 0};
        QTest::newRow("-3 is 1") << -3 << 1 << QList<float>{0, 0, 0, 0};
        QTest::newRow("9 is 5") << 9 << 5 << QList<float>{600, 400, 220, 380};
    }

    void lightTableByCount()
    {
        QFETCH(int, count);
        QFETCH(int, effective);
        QFETCH(QList<float>, intensities);
        QCOMPARE(effectiveLightCount(count), effective);
        const LightIntensities lights = lightIntensities(count);
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE((QList<float>{lights.key, lights.spot, lights.fill, lights.rim}), intensities);
    }

    // Another stage's levels are switched on by the same count.
    void lightLevelsOfAnotherStage()
    {
        const LightIntensities levels{700, 400, 260, 440};
        // Count 1 must ignore the levels passed in and equal a default LightIntensities; the last
        // check, with 9, is held to 5 and returns all four levels unchanged.
        QCOMPARE(lightIntensities(1, levels), LightIntensities{});
        QCOMPARE(lightIntensities(3, levels), (LightIntensities{700, 400, 0, 0}));
        QCOMPARE(lightIntensities(4, levels), (LightIntensities{700, 400, 260, 0}));
        QCOMPARE(lightIntensities(9, levels), levels);
    }

    void userScaleIsHeld_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<float>("held");

        QTest::newRow("2.0") << 2.0 << 1.25f;
        QTest::newRow("0.5") << 0.5 << 0.85f;
        QTest::newRow("1.0") << 1.0 << 1.0f;
        QTest::newRow("0.85") << 0.85 << 0.85f;
        QTest::newRow("1.25") << 1.25 << 1.25f;
        // NaN has to end at the lower bound. A plain std::clamp would hand it back unchanged, and
        // it would then spread into every axis of the car's scale.
        QTest::newRow("not a number") << double(NAN) << 0.85f;
    }

    void userScaleIsHeld()
    {
        QFETCH(double, scale);
        QFETCH(float, held);
        QCOMPARE(clampedUserScale(scale), held);
        // Always 7 % lower and 4 % longer than uniform; 12 % smaller fully lifted.
        const QVector3D s = carScale(2, held, 0);
        // For a held scale of 1.25 and a base of 2, x is 2.5, y is 2.325 and z is 2.6; fully
        // lifted, x drops to 2.2.
        QCOMPARE(s.x(), 2 * held);
        QVERIFY(std::abs(s.y() - 0.93f * s.x()) < 1e-6f);
        QVERIFY(std::abs(s.z() - 1.04f * s.x()) < 1e-6f);
        QVERIFY(std::abs(carScale(2, held, 1).x() - 0.88f * s.x()) < 1e-6f);
    }

    void restPoseFollowsTheLift()
    {
        QCOMPARE(restPosition(0), QVector3D(4.29f, 2.7f, 4.29f));
        QCOMPARE(restTarget(0), QVector3D(0, -0.8f, 0));
        // The lift lowers camera and target by the same 0.35 (2.7 to 2.35, and -0.8 to -1.15), so
        // the viewing direction and distance do not change with it.
        QVERIFY((restPosition(1) - QVector3D(4.29f, 2.35f, 4.29f)).length() < 1e-6f);
        QVERIFY((restTarget(1) - QVector3D(0, -1.15f, 0)).length() < 1e-6f);
        // The rest elevation is about 30°, the lowest a drag allows.
        const QVector3D offset = restPosition(0) - restTarget(0);
        // The offset is (4.29, 3.5, 4.29): atan2(3.5, 6.067) is about 0.5233, just under the
        // 0.5236 of 30°, hence the tolerance of 0.002.
        QVERIFY(std::abs(std::atan2(offset.y(), std::hypot(offset.x(), offset.z())) - 0.5236f) < 0.002f);
    }

    // The camera holds its angle across a phone-shaped or narrower view, and the
    // vertical angle of the phone's shape across a wider one.
    void fieldOfViewFollowsTheViewShape_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("across"); // degrees over the view's width
        QTest::addColumn<double>("down"); // degrees over its height

        // Takes the tangent of a half angle and returns the full angle in degrees. The table
        // scales tangents, not angles, because the visible extent grows with the tangent.
        const auto degrees = [](double tangent) { return qRadiansToDegrees(2 * std::atan(tangent)); };
        const double phoneAcross = 0.5206 * 1.1; // tangents of the half angles
        // 0.5727 * 844 / 390 is about 1.239, so the phone shape sees about 59.6° across and 102.2°
        // down.
        const double phoneDown = phoneAcross * 844 / 390;
        QTest::newRow("phone 390 x 844") << QSizeF(390, 844) << degrees(phoneAcross) << degrees(phoneDown);
        QTest::newRow("phone, half size") << QSizeF(195, 422) << degrees(phoneAcross) << degrees(phoneDown);
        QTest::newRow("narrower 300 x 844")
            << QSizeF(300, 844) << degrees(phoneAcross) << degrees(phoneAcross * 844 / 300);
        // 800 / 900 is wider than 390 / 844, so the vertical 102.2° is kept and the width follows:
        // 1.239 * 800 / 900 = 1.102, about 95.5° across.
        QTest::newRow("wider 800 x 900") << QSizeF(800, 900) << degrees(phoneDown * 800 / 900) << degrees(phoneDown);
        QTest::newRow("landscape 1280 x 800")
            << QSizeF(1280, 800) << degrees(phoneDown * 1280 / 800) << degrees(phoneDown);
    }

    void fieldOfViewFollowsTheViewShape()
    {
        QFETCH(QSizeF, size);
        QFETCH(double, across);
        QFETCH(double, down);
        const std::optional<float> fieldOfView = cameraFieldOfView(size);
        // QVERIFY leaves the test when the optional is empty, so the dereferences below are
        // reached only with a value.
        QVERIFY(fieldOfView);
        QVERIFY2(std::abs(*fieldOfView - down) < 1e-3, qPrintable(QString::number(*fieldOfView)));
        // cameraFieldOfView() returns the vertical angle. This turns it into the horizontal one by
        // scaling its half-angle tangent with width / height.
        const double spanned = qRadiansToDegrees(
            2 * std::atan(std::tan(qDegreesToRadians(*fieldOfView) / 2) * size.width() / size.height()));
        QVERIFY2(std::abs(spanned - across) < 1e-3, qPrintable(QString::number(spanned)));
    }

    void viewWithoutSizeHasNoFieldOfView()
    {
        // A default QSizeF is -1 by -1, so it belongs with the negative sizes. The NaN width
        // matters because a check such as `width <= 0` is false for it and would let it through.
        for (const QSizeF size : {QSizeF(0, 844), QSizeF(390, 0), QSizeF(-390, 844), QSizeF(), QSizeF(qQNaN(), 844)})
            QVERIFY(!cameraFieldOfView(size));
    }

    void dragMovesTheElevation_data()
    {
        QTest::addColumn<float>("dy");
        QTest::addColumn<float>("elevation");

        // The drag adds 0.005 radians per unit of dy to the rest elevation of about 0.523. A dy of
        // 300 would reach 2.02 and stops at 1.35; -100 would fall to 0.02 and stops at 0.5236.
        const QVector3D offset = restPosition(0) - restTarget(0);
        const float rest = std::atan2(offset.y(), std::hypot(offset.x(), offset.z()));
        QTest::newRow("down 100 raises by 0.5") << 100.0f << rest + 0.5f;
        QTest::newRow("down 300 stops at 1.35") << 300.0f << 1.35f;
        QTest::newRow("up cannot go below 30°") << -100.0f << 0.5236f;
        QTest::newRow("down 20") << 20.0f << rest + 0.1f;
    }

    void dragMovesTheElevation()
    {
        QFETCH(float, dy);
        QFETCH(float, elevation);
        const QVector3D target = restTarget(0);
        // Only the camera moves, so the new offset is taken from the unchanged target. Equal
        // length and equal x and z then show that nothing but the elevation changed.
        const QVector3D moved = draggedCameraPosition(restPosition(0), target, dy);
        const QVector3D offset = moved - target;
        QVERIFY(std::abs(std::atan2(offset.y(), std::hypot(offset.x(), offset.z())) - elevation) < 1e-4f);
        QVERIFY(std::abs(offset.length() - (restPosition(0) - target).length()) < 1e-4f); // same distance
        QVERIFY(std::abs(offset.x() - offset.z()) < 1e-5f); // on the diagonal
    }

    void pinchIsHeld_data()
    {
        QTest::addColumn<float>("scale");
        QTest::addColumn<bool>("withCar");
        QTest::addColumn<float>("carYaw");
        QTest::addColumn<float>("expected");

        // The upper limit depends on this distance and, with a car, on the angle it is seen from;
        // the lower limit is a fixed 0.6. The expected values repeat those formulas so that they
        // follow a change of the rest pose.
        const float d = (restPosition(0) - restTarget(0)).length(); // about 7.0
        // Seen along the car's diagonal from the rest pose (yaw 0): the car's
        // outline allows d / (2.2 cos 45° + 0.92 sin 45° + 1).
        const float a = -std::atan2(4.29f, 4.29f);
        // At rest this is 7.0 / 3.206, about 2.18, which is above 1.7, so min() makes the expected
        // factor 1.7.
        const float diagonalLimit = d / (2.2f * std::abs(std::cos(a)) + 0.92f * std::abs(std::sin(a)) + 1);
        QTest::newRow("spread within the limits") << 1.3f << true << 0.0f << 1.3f;
        QTest::newRow("spread far: the car's limit") << 3.0f << true << 0.0f << std::min(1.7f, diagonalLimit);
        QTest::newRow("pinched hard: 0.6") << 0.2f << true << 0.0f << 0.6f;
        // This yaw equals the view angle `a`, so the difference is 0 and only the 2.2 term is
        // left: 7.0 / (2.2 + 1) is about 2.19, again held to 1.7.
        QTest::newRow("seen end on: 1.7") << 3.0f << true << float(-M_PI / 4) << std::min(1.7f, d / 3.2f);
        QTest::newRow("no car: 1.7 or d / 3") << 3.0f << false << 0.0f << std::min(1.7f, std::max(d / 3, 1.0f));
    }

    void pinchIsHeld()
    {
        QFETCH(float, scale);
        QFETCH(bool, withCar);
        QFETCH(float, carYaw);
        QFETCH(float, expected);
        // An empty optional means that there is no car, which must stay distinct from a car at yaw
        // 0.
        const float got =
            pinchFactor(scale, restPosition(0), restTarget(0), withCar ? std::optional<float>(carYaw) : std::nullopt);
        QVERIFY2(std::abs(got - expected) < 1e-4f, qPrintable(QString::number(got)));
        QVERIFY(got >= 0.6f && got <= 1.7f);
    }

    void tapRules_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<double>("sincePan");
        QTest::addColumn<bool>("panelOpen");
        QTest::addColumn<float>("lift");
        QTest::addColumn<int>("target");

        // The targets are stored as int, so the enum needs no metatype declaration of its own.
        const int ignored = int(TapTarget::Ignored), model = int(TapTarget::Model), blank = int(TapTarget::Blank);
        QTest::newRow("0.1 s after a pan") << QPointF(200, 400) << 0.1 << false << 0.0f << ignored;
        QTest::newRow("0.3 s after a pan") << QPointF(200, 400) << 0.3 << false << 0.0f << model;
        // Shows the order of the rules: a recent pan wins over an open panel, which would
        // otherwise make this tap Blank.
        QTest::newRow("panel open, 0.1 s after a pan") << QPointF(200, 400) << 0.1 << true << 0.0f << ignored;
        QTest::newRow("80 from the top, cards down") << QPointF(200, 80) << 10.0 << false << 0.0f << ignored;
        QTest::newRow("200 from the top, cards down") << QPointF(200, 200) << 10.0 << false << 0.0f << model;
        QTest::newRow("80 from the top, cards lifted") << QPointF(200, 80) << 10.0 << false << 0.5f << model;
        // The band at the top ends at y = 120, which itself counts as the model, and applies while
        // the lift is below 0.5. This row sits just inside both limits.
        QTest::newRow("just below 120, cards almost up") << QPointF(10, 119.5) << 10.0 << false << 0.49f << ignored;
        QTest::newRow("at 120") << QPointF(10, 120) << 10.0 << false << 0.0f << model;
        // With the panel open the position no longer matters: even a point inside the top band is
        // Blank rather than Ignored.
        QTest::newRow("panel open, top") << QPointF(200, 30) << 10.0 << true << 0.0f << blank;
        QTest::newRow("panel open, middle") << QPointF(200, 500) << 10.0 << true << 1.0f << blank;
    }

    void tapRules()
    {
        QFETCH(QPointF, point);
        QFETCH(double, sincePan);
        QFETCH(bool, panelOpen);
        QFETCH(float, lift);
        QFETCH(int, target);
        QCOMPARE(int(tapTarget(point, sincePan, panelOpen, lift)), target);
    }

    void stateChangesAndDurations_data()
    {
        QTest::addColumn<CarModelState>("next");
        QTest::addColumn<QList<PartChange>>("expected");

        // Each row starts from this default state and changes a few fields. The expected entries
        // hold the part, its index and the seconds its motion takes.
        const CarModelState shut;
        CarModelState door = shut;
        door.doors[2] = true;
        QTest::newRow("left rear door") << door << QList<PartChange>{{CarPart::Door, 2, 0.7}};
        CarModelState window = shut;
        // The duration does not depend on how far the window travels: 0.26 here and 0.78 in a
        // later row both take 0.6 seconds.
        window.windows[1] = 0.26f;
        QTest::newRow("right front window") << window << QList<PartChange>{{CarPart::Window, 1, 0.6}};
        CarModelState both = shut;
        // Door 3 is set before door 0 on purpose: the result must follow the index, not the order
        // of assignment, with window 3 straight after door 3.
        both.doors[3] = true;
        both.windows[3] = 0.78f;
        both.doors[0] = true;
        QTest::newRow("door before its window, in wheel order")
            << both << QList<PartChange>{{CarPart::Door, 0, 0.7}, {CarPart::Door, 3, 0.7}, {CarPart::Window, 3, 0.6}};
        CarModelState locked = shut;
        locked.lightsOn = true;
        locked.mirrorsFolded = true;
        // Lamps come before the mirrors in the result; the first-state test below pins them as the
        // very first and very last entries.
        QTest::newRow("lamps and mirrors")
            << locked << QList<PartChange>{{CarPart::Lamps, 0, 0.4}, {CarPart::Mirrors, 0, 0.6}};
        CarModelState rest = shut;
        rest.sunroof = 1;
        rest.trunkOpen = true;
        rest.hoodOpen = true;
        QTest::newRow("sunroof, trunk, hood")
            << rest << QList<PartChange>{{CarPart::Sunroof, 0, 0.6}, {CarPart::Trunk, 0, 0.7}, {CarPart::Hood, 0, 0.7}};
        CarModelState ambient = shut;
        ambient.ambientOn = true;
        // The state differs from the default, yet the list must be empty, so a differing state
        // does not imply a part to move.
        QTest::newRow("ambient flag alone moves nothing") << ambient << QList<PartChange>{};
        QTest::newRow("nothing") << shut << QList<PartChange>{};
    }

    void stateChangesAndDurations()
    {
        QFETCH(CarModelState, next);
        QFETCH(QList<PartChange>, expected);
        // Compares the lists as a whole, so a wrong order fails just as a missing entry or a wrong
        // duration does.
        QCOMPARE(stateChanges(CarModelState(), next), expected);
    }

    void firstStateSetsEveryPartAtOnce()
    {
        CarModelState open;
        open.doors = {true, true, true, true};
        // Without a previous state there is nothing to move from, so every part is listed, even
        // one still at its default, and each takes 0 seconds.
        const QList<PartChange> changes = stateChanges(std::nullopt, open);
        // One entry for the lamps, a door and a window for each of four wheels, then sunroof,
        // trunk, hood and mirrors: 13. A wrong size ends the test here, before the indexed reads
        // below.
        QCOMPARE(changes.size(), 1 + 4 * 2 + 4);
        for (const PartChange& change : changes)
            QCOMPARE(change.seconds, 0.0);
        QCOMPARE(changes.first().part, CarPart::Lamps);
        QCOMPARE(changes[1], (PartChange{CarPart::Door, 0, 0}));
        QCOMPARE(changes[2], (PartChange{CarPart::Window, 0, 0}));
        QCOMPARE(changes.last().part, CarPart::Mirrors);
    }

    void twoFingerDoubleTap_data()
    {
        // The gap runs from the lift of the first tap to the press of the second. `held` and
        // `move` apply to both taps, whereas `secondCentre` shifts only the second.
        QTest::addColumn<double>("gap"); // between the taps
        QTest::addColumn<QPointF>("secondCentre");
        QTest::addColumn<double>("held");
        QTest::addColumn<double>("move");
        QTest::addColumn<bool>("recognised");

        QTest::newRow("quick double") << 0.15 << QPointF(200, 400) << 0.1 << 0.0 << true;
        QTest::newRow("second too late") << 0.5 << QPointF(200, 400) << 0.1 << 0.0 << false;
        QTest::newRow("second too far") << 0.15 << QPointF(300, 400) << 0.1 << 0.0 << false;
        QTest::newRow("held too long") << 0.15 << QPointF(200, 400) << 0.7 << 0.0 << false;
        QTest::newRow("fingers moved") << 0.15 << QPointF(200, 400) << 0.1 << 20.0 << false;
        // Stays within every limit at once: the second centre is about 5.4 away and finger 1 moves
        // by 6, against the 100 and 20 of the rejected rows.
        QTest::newRow("small wobble") << 0.15 << QPointF(205, 398) << 0.1 << 6.0 << true;
    }

    void twoFingerDoubleTap()
    {
        QFETCH(double, gap);
        QFETCH(QPointF, secondCentre);
        QFETCH(double, held);
        QFETCH(double, move);
        QFETCH(bool, recognised);
        TwoFingerDoubleTap taps;
        QVERIFY(!twoFingerTap(taps, 10, {200, 400}, held, move));
        // The flag has to outlast the lift: no finger is down any more, and it must still tell
        // that the gesture had more than one.
        QVERIFY(taps.hadSeveralFingers());
        // In the quick row the second tap starts at 10 + 0.1 + 0.15 = 10.25 and lifts at 10.35.
        QCOMPARE(twoFingerTap(taps, 10 + held + gap, secondCentre, held, move), recognised);
    }

    void oneFingerAndThreeFingerTapsAreNot()
    {
        TwoFingerDoubleTap taps;
        // The taps follow each other 0.15 seconds after the last lift, quick enough for a double
        // tap, so only the number of fingers can rule them out.
        for (double t : {1.0, 1.2, 1.4}) {
            QVERIFY(!taps.touch({at(1, {100, 100}, TapState::Pressed)}, t));
            QVERIFY(!taps.touch({at(1, {100, 100}, TapState::Released)}, t + 0.05));
            QVERIFY(!taps.hadSeveralFingers());
        }
        // Three fingers contain two, so the recogniser must reject the larger number rather than
        // look for at least two.
        for (double t : {2.0, 2.2}) {
            taps.touch({at(1, {100, 100}, TapState::Pressed), at(2, {150, 100}, TapState::Pressed),
                        at(3, {200, 100}, TapState::Pressed)},
                       t);
            QVERIFY(!taps.touch({at(1, {100, 100}, TapState::Released), at(2, {150, 100}, TapState::Released),
                                 at(3, {200, 100}, TapState::Released)},
                                t + 0.05));
        }
        // Fingers landing one after the other count; the tap ends with the last.
        QVERIFY(!twoFingerTap(taps, 3));
        // The first tap lifted at 3.1. Here the fingers land at 3.2 and 3.23; the lift at 3.28
        // leaves one finger down and must not complete the double tap, while the one at 3.3 does.
        taps.touch({at(1, {170, 400}, TapState::Pressed)}, 3.2);
        taps.touch({at(2, {230, 400}, TapState::Pressed)}, 3.23);
        QVERIFY(!taps.touch({at(1, {170, 400}, TapState::Released)}, 3.28));
        QVERIFY(taps.touch({at(2, {230, 400}, TapState::Released)}, 3.3));
        // A cancelled first tap leaves nothing to double.
        QVERIFY(!twoFingerTap(taps, 5));
        // The next tap starts at 5.2, only 0.1 after the lift at 5.1, and would complete a double
        // tap if the cancel had not dropped the first.
        taps.cancel();
        QVERIFY(!twoFingerTap(taps, 5.2));
    }
};

// main() knows the test only as a QObject from this function, so the class can stay in this file.
// A Q_OBJECT class defined in a .cpp needs its moc output included there, after the class.
std::unique_ptr<QObject> makeCarRulesTest()
{
    return std::make_unique<CarRulesTest>();
}

#include "test_carrules.moc"

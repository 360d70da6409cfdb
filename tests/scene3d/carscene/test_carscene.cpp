// The exterior scene's coordinator on the stand-in car: what it builds, what each
// update changes (and does not), the state animation, the dressing, gestures,
// drive-in and lift, on a virtual clock.
#include "carscenefixture.h"

#include "scene3d/carnodes/carnames.h"
#include "scene3d/decorations/plate.h"
#include "scene3d/motion/motionrules.h"
#include "scene3d/scene/mirroredcopy.h"
#include "scene3d/scene/scenelights.h"
#include "scene3d/scene/scenenodes.h"

#include <QQuick3DObject>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <memory>

// Drives the exterior car scene through a fixture and checks the nodes, materials and signals that
// come out. A test usually makes the scene, copies the fixture's inputs, changes some fields,
// passes them to update and advances the virtual clock, so durations are exact and nothing waits
// on real time. Results are read back from the scene's nodes, from signal spies, from a counter of
// property changes, and from the fixture's record of what was handed off to the widget picture.
// Animated results need clock time after the update; states given at creation do not. The
// declaration here lets the data tables carry CarVariant values.
Q_DECLARE_METATYPE(CarVariant)

namespace {

// The level is read by property name, and QObject::property gives an invalid variant for a name
// that does not exist, which becomes 0. A renamed property would therefore read as a dark light
// and not as an error.
float lightLevel(const QQuick3DObject* light)
{
    return light->property("brightness").toFloat();
}

// Quick 3D cameras look along their own negative Z axis, so turning that axis by the camera's
// rotation gives the view direction. It has length 1 and can be compared with a normalised target
// minus position.
QVector3D cameraLook(const SceneCarCoordinator& scene)
{
    return rotation(scene.camera()).rotatedVector({0, 0, -1});
}

// Compares by the length of the difference, not axis by axis, and the limit is absolute. Pass a
// wider limit where positions come out of an animation or a chain of transforms.
bool near(const QVector3D& a, const QVector3D& b, float limit = 1e-4f)
{
    return (a - b).length() <= limit;
}

// For failure messages only. The numbers are shortened to about six digits, so two vectors that
// print alike can still differ.
QString text(const QVector3D& v)
{
    return QStringLiteral("(%1, %2, %3)").arg(v.x()).arg(v.y()).arg(v.z());
}

} // namespace

// Each private slot is run by Qt Test as a test, and a slot whose name ends in _data fills the
// table for the slot of the same name. A new check therefore has to be a private slot to be run.
class CarSceneTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CarSceneFixture> f;

    // Looks the scene up through the fixture on each call, so it is usable only after a make and
    // follows the fixture when a test destroys the scene and makes another.
    SceneCarCoordinator& scene() { return f->scene(); }
    // The scene made and its drive-in done (the splash is over), turning.
    void madeAndHome(const SceneCarInputs& inputs = CarSceneFixture::defaultInputs(),
                     CarVariant variant = CarVariant::Complete)
    {
        // The splash is finished before the scene is made, so the drive-in starts at creation. In
        // the other order the car would first be parked away from the origin.
        f->gate.finishSplash();
        f->make(variant, inputs);
        // The drive-in is over within 0.91 s, so one second ends it and leaves the turntable
        // already turning for a moment. Tests that start here must not expect a yaw of exactly
        // zero.
        f->clock.advance(1.0);
    }

private slots:
    // Qt Test calls this before each test and before each row of a data table, so no row sees the
    // scene, clock or recorded requests of the one before.
    void init() { f = std::make_unique<CarSceneFixture>(); }
    // Runs after a failed check as well, so the scene is torn down before the next fixture is
    // built.
    void cleanup() { f.reset(); }

    void stageHoldsCameraLightsFloorAndCar()
    {
        madeAndHome();
        QQuick3DObject* camera = scene().camera();
        QVERIFY(camera);
        QCOMPARE(parentNode(camera), f->stage.get());
        // Until the view tells its size, framed for a phone's shape: the vertical
        // angle that spans 2 atan(0.5206 × 1.1) across 390 × 844.
        const float phoneVertical = float(qRadiansToDegrees(2 * std::atan(0.5206 * 1.1 * 844 / 390)));
        // The half width 0.5206 × 1.1 = 0.5727 times 844 / 390 gives 1.239, whose arctangent is
        // 51.1°, so the whole vertical angle is about 102.2°.
        QVERIFY(std::abs(camera->property("fieldOfView").toFloat() - phoneVertical) < 0.01f);
        // A narrower view keeps the angle across; one without a size changes nothing.
        scene().setViewSize({300, 844});
        // The same half width over 844 / 300 gives 1.611 and a vertical angle of about 116.3°. The
        // angle across stays fixed, so the vertical one has to grow as the view narrows.
        const float narrowVertical = float(qRadiansToDegrees(2 * std::atan(0.5206 * 1.1 * 844 / 300)));
        QVERIFY(std::abs(camera->property("fieldOfView").toFloat() - narrowVertical) < 0.01f);
        scene().setViewSize({0, 844});
        QVERIFY(std::abs(camera->property("fieldOfView").toFloat() - narrowVertical) < 0.01f);
        QCOMPARE(camera->property("clipFar").toFloat(), 100.0f);
        QVERIFY(near(position(camera), {4.29f, 2.7f, 4.29f}));
        // The camera looks at a point 0.8 below the origin, not at the origin itself. The gesture
        // tests measure their distances and angles from the rest target as well.
        QVERIFY(near(cameraLook(scene()), (QVector3D(0, -0.8f, 0) - QVector3D(4.29f, 2.7f, 4.29f)).normalized()));

        const auto& lights = scene().stage().lights();
        for (QQuick3DObject* light : {lights.ambient, lights.key, lights.spot, lights.fill, lights.rim}) {
            QVERIFY(light);
            QCOMPARE(parentNode(light), f->stage.get());
        }
        // Each positioned light shines at the origin.
        QVERIFY(near(rotation(lights.key).rotatedVector({0, 0, -1}), -QVector3D(6, 10, 4).normalized()));
        QVERIFY(near(rotation(lights.rim).rotatedVector({0, 0, -1}), -QVector3D(-2, 7, -8).normalized()));
        QVERIFY(near(position(lights.spot), {0, 9, 2.5f}));
        QCOMPARE(lights.spot->property("coneAngle").toFloat(), 31.0f);
        QVERIFY(std::abs(lightIntensity(lights.ambient, SceneLightKind::Ambient) - 100) < 2);

        // The real lights light the car alone; their mirror images, under the
        // mirroring node, light the reflection alone, from below the floor.
        const auto& mirrored = scene().stage().reflectionLights();
        // Looks up the reflection's twin of the car. The mirrored lights must be scoped to this
        // twin: scoped to the real car they would light it a second time.
        QQuick3DObject* reflectedCar = scene().stage().reflection()->copyOf(scene().carPivot());
        for (auto [light, twin] : {std::pair{lights.ambient, mirrored.ambient}, std::pair{lights.key, mirrored.key},
                                   std::pair{lights.spot, mirrored.spot}, std::pair{lights.fill, mirrored.fill},
                                   std::pair{lights.rim, mirrored.rim}}) {
            QVERIFY(twin);
            QCOMPARE(light->property("scope").value<QObject*>(), scene().carPivot());
            QCOMPARE(twin->property("scope").value<QObject*>(), reflectedCar);
            QCOMPARE(parentNode(twin), scene().stage().reflection()->mirror());
            // Both origins are taken to world space, because the twin hangs under the mirroring
            // node and its local position alone does not show the flip. A light at y 9 must have
            // its twin at y -9, with x and z unchanged.
            const QVector3D at = convertPosition({}, light, nullptr);
            QVERIFY(near(convertPosition({}, twin, nullptr), {at.x(), -at.y(), at.z()}));
        }

        QQuick3DObject* floor = scene().stage().floor();
        QCOMPARE(nodeName(floor), QStringLiteral("reflectFloor"));
        const SceneMaterial floorLook = materials(floor).value(0);
        // Constant lighting keeps the floor's colour independent of the lights. It is the same
        // 0x35353A as the background colour checked at the end, so shading it would make the floor
        // stand out.
        QCOMPARE(floorLook.lightingModel, SceneMaterial::LightingModel::Constant);
        QCOMPARE(floorLook.diffuseColor, QColor(0x35, 0x35, 0x3A));
        QVERIFY(std::abs(floorLook.transparency - 0.55f) < 1e-6f);

        QQuick3DObject* car = scene().carPivot();
        QVERIFY(car);
        QCOMPARE(parentNode(car), f->stage.get());
        QVERIFY(near(position(car), {}));
        // base × 1.25, 7 % lower, 4 % longer
        QVERIFY(near(scale(car), carScale(scene().motion().baseScale(), 1.25f, 0), 1e-6f));
        QCOMPARE(scene().backgroundColor(), QColor(0x35, 0x35, 0x3A));
        QCOMPARE(scene().environmentIntensity(), 0.7);
    }

    void lightCountSwitchesLights_data()
    {
        QTest::addColumn<QList<int>>("counts"); // applied in turn
        QTest::addColumn<QList<float>>("levels"); // key, spot, fill, rim
        QTest::addColumn<int>("applied");

        // The count includes the ambient light, which has no column here. Count 1 leaves the four
        // others dark, 4 lights the key, spot and fill, and 5 adds the rim.
        QTest::newRow("5") << QList<int>{5} << QList<float>{0.6f, 0.4f, 0.22f, 0.38f} << 5;
        QTest::newRow("1") << QList<int>{1} << QList<float>{0, 0, 0, 0} << 1;
        // Counts below 1 are raised to 1, and the last row shows that counts above 5 are lowered
        // to 5.
        QTest::newRow("0 and -3 are 1") << QList<int>{0, -3} << QList<float>{0, 0, 0, 0} << 1;
        QTest::newRow("4 after 2") << QList<int>{2, 4} << QList<float>{0.6f, 0.4f, 0.22f, 0} << 4;
        QTest::newRow("9 after 5") << QList<int>{5, 9} << QList<float>{0.6f, 0.4f, 0.22f, 0.38f} << 5;
    }

    void lightCountSwitchesLights()
    {
        QFETCH(QList<int>, counts);
        QFETCH(QList<float>, levels);
        QFETCH(int, applied);
        madeAndHome();
        ChangeCounter counter;
        SceneCarInputs inputs = f->inputs;
        for (int count : counts) {
            inputs.lightCount = count;
            // Watching starts just before the last count is applied, so the counter sees only what
            // that step writes. The step is found by value, so a row must not use its last count
            // earlier in the list as well.
            if (count == counts.last())
                counter.watchTree(f->stage.get());
            f->update(inputs);
        }
        const auto& lights = scene().stage().lights();
        QCOMPARE((QList<float>{lightLevel(lights.key), lightLevel(lights.spot), lightLevel(lights.fill),
                               lightLevel(lights.rim)}),
                 levels);
        const auto& mirrored = scene().stage().reflectionLights();
        QCOMPARE((QList<float>{lightLevel(mirrored.key), lightLevel(mirrored.spot), lightLevel(mirrored.fill),
                               lightLevel(mirrored.rim)}),
                 levels);
        // A light that gives nothing is out of the shading; the others are in it.
        for (const auto* set : {&lights, &mirrored})
            for (QQuick3DObject* light : {set->key, set->spot, set->fill, set->rim})
                QCOMPARE(light->property("visible").toBool(), lightLevel(light) > 0);
        // The stage reports the count after it has been held to its range, so 9 is reported as 5
        // and -3 as 1.
        QCOMPARE(scene().stage().appliedLightCount(), applied);
        // Finds the count in force before the last step: the one before it in the row, or the
        // fixture's default if the row has one entry. When both come to the same effective count,
        // the last update must not write a single property.
        const int before = counts.size() > 1 ? counts[counts.size() - 2] : CarSceneFixture::defaultInputs().lightCount;
        if (effectiveLightCount(counts.last()) == effectiveLightCount(before))
            QCOMPARE(counter.count, 0); // 9 after 5, -3 after 0: nothing changes
    }

    void sameInputsChangeNothing_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::newRow("vehicle state") << false;
        QTest::newRow("demo mode with lamps and strips") << true;
    }

    void sameInputsChangeNothing()
    {
        QFETCH(bool, demo);
        // The inputs set a strip colour, a lift, a light count, a door and a window, so the
        // repeated updates also go through the code for parts that are already open, lit or
        // lifted.
        SceneCarInputs inputs = CarSceneFixture::defaultInputs();
        inputs.appearance.ambient = AmbientColor::violet;
        inputs.liftProgress = 0.4;
        inputs.lightCount = 4;
        inputs.modelState.doors[1] = true;
        inputs.modelState.windows[0] = 0.78f;
        if (demo) {
            CarModelState show;
            show.hoodOpen = true;
            show.sunroof = 2;
            show.ambientOn = true;
            inputs.demoState = show;
            inputs.demoLights = true;
        }
        madeAndHome(inputs);
        // Two seconds outlast the part animations, which take 0.7 s at most, and the lift.
        // Anything still moving would be counted below as a change made by the repeated update.
        f->clock.advance(2); // everything settled; the turntable turns on
        scene().setHitTest({});
        // The turntable keeps turning the car; everything else must stay.
        ChangeCounter counter;
        counter.watchTree(f->stage.get());
        // Drops the connections from the car pivot itself to the counter and keeps those of its
        // children. The pivot's rotation changes on each turntable frame, while a write to any
        // watched part below it still counts.
        QObject::disconnect(scene().carPivot(), nullptr, &counter, nullptr);
        // The reflection's car turns along with the real one, so its top node has to be left out
        // for the same reason.
        if (MirroredCopy* mirror = scene().stage().reflection())
            QObject::disconnect(mirror->copyOf(scene().carPivot()), nullptr, &counter, nullptr);
        QSignalSpy background(&scene(), &SceneCarCoordinator::backgroundColorChanged);
        QSignalSpy environment(&scene(), &SceneCarCoordinator::environmentIntensityChanged);
        // A frame follows each repeated update, so a write put off until the next tick is caught
        // as well as one made inside update.
        for (int i = 0; i < 3; ++i) {
            f->update(inputs);
            f->clock.advance(0.1);
        }
        QVERIFY2(counter.count == 0, qPrintable(counter.what.join(QStringLiteral(", "))));
        QCOMPARE(background.size(), 0);
        QCOMPARE(environment.size(), 0);
        // Shows that the scene was still running while nothing else changed. A stopped scene would
        // pass the counts above without proving anything.
        QVERIFY(scene().motion().isSpinning());
    }

    void modelScaleIsHeld_data()
    {
        QTest::addColumn<double>("modelScale");
        QTest::addColumn<float>("user");
        // The owner's size is held between 0.85 and 1.25. Values outside are drawn at the nearer
        // limit, not refused.
        QTest::newRow("2.0 draws as 1.25") << 2.0 << 1.25f;
        QTest::newRow("0.5 draws as 0.85") << 0.5 << 0.85f;
        QTest::newRow("1.0") << 1.0 << 1.0f;
    }

    void modelScaleIsHeld()
    {
        QFETCH(double, modelScale);
        QFETCH(float, user);
        madeAndHome();
        SceneCarInputs inputs = f->inputs;
        inputs.modelScale = modelScale;
        f->update(inputs);
        QCOMPARE(scene().motion().userScale(), user);
        const QVector3D s = scale(scene().carPivot());
        // The width is the base scale times the held size. Height and length are then checked
        // against the measured width, 0.93 and 1.04 of it, so the proportions must hold at each
        // size.
        QVERIFY(std::abs(s.x() - scene().motion().baseScale() * user) < 1e-6f);
        QVERIFY(std::abs(s.y() - 0.93f * s.x()) < 1e-6f);
        QVERIFY(std::abs(s.z() - 1.04f * s.x()) < 1e-6f);
    }

    // A car already open when the scene is made shows open at once.
    // The car turns about the middle of its footprint and stands on the floor, also
    // when the file's car is off its origin, larger and above it: through the
    // drive-in, the turntable, a drag, the owner's size and the lift.
    void carStandsAtHomeWhateverTheFile_data()
    {
        QTest::addColumn<CarVariant>("variant");
        QTest::newRow("normalised file") << CarVariant::Complete;
        QTest::newRow("off centre, twice the size, above the floor") << CarVariant::OddSize;
    }

    void carStandsAtHomeWhateverTheFile()
    {
        QFETCH(CarVariant, variant);
        // The point of the file's car that normalisation puts on the origin: the
        // middle of its footprint, in the space of the car's container.
        const std::unique_ptr<QQuick3DObject> bare = standin::bareCar(variant);
        // The bare car places a point p at position + scale × p, so the point that lands on the
        // origin is -position / scale. With scale 2 and position x 4 that is x -2, since 4 + 2 ×
        // -2 = 0. One axis of the scale is enough as long as the scale is uniform.
        const QVector3D footprint = -position(bare.get()) / scale(bare.get()).x();
        SceneCarInputs inputs = CarSceneFixture::defaultInputs();
        inputs.modelScale = 0.9;
        madeAndHome(inputs, variant);
        QStringList faults;
        // Faults are collected and reported together after the last step. A QVERIFY inside the
        // lambda would only return from the lambda and let the test run on.
        const auto check = [&](const char* when) {
            const QVector3D at = worldTransform(scene().carPivot()).map(footprint);
            if (at.length() > 1e-4f)
                faults << QStringLiteral("%1: at %2").arg(when, text(at));
        };
        check("driven in");
        // Four seconds of a 32 s turn are 45°, enough to swing the footprint's middle well off the
        // origin if the car turned about another point.
        f->clock.advance(4);
        check("turning");
        scene().panBegan();
        // A drag of 100 sideways turns the car by 100 × 0.0075 = 0.75 rad, about 43°, on top of
        // the turntable's angle.
        scene().panChanged({100, 0});
        check("turned by hand");
        scene().panEnded();
        inputs.modelScale = 1.25;
        inputs.liftProgress = 1;
        f->update(inputs);
        f->clock.advance(1);
        check("larger, lifted");
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    void firstStateIsShownAtOnce()
    {
        SceneCarInputs inputs = CarSceneFixture::defaultInputs();
        inputs.modelState.doors = {true, true, true, true};
        inputs.modelState.trunkOpen = true;
        inputs.modelState.windows[0] = 0.78f;
        inputs.modelState.sunroof = 2;
        f->gate.finishSplash();
        // The inputs are given at creation, not through a later update. That is the difference
        // under test: the first state is set directly, and later changes are animated.
        f->make(CarVariant::Complete, inputs);
        // No frame has passed.
        for (const auto& rig : scene().rigs().doorRigs()) {
            QVERIFY(rig);
            QVERIFY(std::abs(yawOf(rotation(rig->pivot)) - rig->openAngle) < 1e-4f);
        }
        // The trunk's open angle of 0.83775806 rad is 48°. Pitch is positive for the trunk and
        // negative for the hood, which opens the other way.
        QVERIFY(std::abs(pitchOf(rotation(scene().rigs().trunkPivot())) - 0.83775806f) < 1e-4f);
        const DoorRig& lf = *scene().rigs().doorRigs()[0];
        // A window value is the share of the glass height by which the pane goes down. For a pane
        // 0.5 high, 0.78 lowers it by 0.39 from its home height.
        QVERIFY(std::abs(position(lf.glass).y() - (lf.glassHomeY - 0.78f * lf.glassHeight)) < 1e-5f);
        // State 2 is the slid roof: raised by 0.02 and moved towards negative Z by the rig's slide
        // distance, both measured from the home position.
        QVERIFY(near(position(scene().rigs().sunroofPivot()),
                     scene().rigs().sunroofHome() + QVector3D(0, 0.02f, -scene().rigs().sunroofSlide())));
        // Animations are looked up by target and property name. None may be running on the trunk,
        // or the pose above would only be a frame on the way to somewhere else.
        QVERIFY(!scene().animator().isRunning({scene().rigs().trunkPivot(), "rotation"}));
        // Mirrors folded (locked) at once too.
        for (const MirrorRig& mirror : scene().rigs().mirrorRigs())
            QVERIFY(std::abs(yawOf(rotation(mirror.pivot)) - mirror.foldedAngle) < 1e-4f);
    }

    void partsAnimateForTheirDurations_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<double>("seconds");

        QTest::newRow("door") << "door" << 0.7;
        QTest::newRow("window") << "window" << 0.6;
        QTest::newRow("trunk") << "trunk" << 0.7;
        QTest::newRow("hood") << "hood" << 0.7;
        QTest::newRow("sunroof") << "sunroof" << 0.6;
        QTest::newRow("mirrors") << "mirrors" << 0.6;
    }

    void partsAnimateForTheirDurations()
    {
        QFETCH(QString, part);
        QFETCH(double, seconds);
        madeAndHome();
        SceneCarInputs inputs = f->inputs;
        // Index 1 is the right front door. The reference points into the scene's rigs and is used
        // by the lambdas below, so the scene must not be remade while they are in use.
        const DoorRig& door = *scene().rigs().doorRigs()[1];
        // How far the part has gone, 0 to 1.
        std::function<float()> progress;
        // Each branch changes one input and sets a measure that runs from 0 in the starting state
        // to 1 at the target. The timing checks below can then be shared by parts that turn and
        // parts that slide.
        if (part == "door") {
            inputs.modelState.doors[1] = true;
            progress = [&] { return yawOf(rotation(door.pivot)) / door.openAngle; };
        } else if (part == "window") {
            inputs.modelState.windows[1] = 0.26f;
            progress = [&] { return (door.glassHomeY - position(door.glass).y()) / (0.26f * door.glassHeight); };
        } else if (part == "trunk") {
            inputs.modelState.trunkOpen = true;
            progress = [&] { return pitchOf(rotation(scene().rigs().trunkPivot())) / 0.83775806f; };
        } else if (part == "hood") {
            inputs.modelState.hoodOpen = true;
            progress = [&] { return pitchOf(rotation(scene().rigs().hoodPivot())) / -0.9075711f; };
        } else if (part == "sunroof") {
            inputs.modelState.sunroof = 1;
            progress = [&] { return pitchOf(rotation(scene().rigs().sunroofPivot())) / 0.12217305f; };
        } else {
            inputs.modelState.mirrorsFolded = false;
            // The rig is copied and captured by value, because this variable ends with the block
            // while the lambda is called after it.
            const MirrorRig mirror = scene().rigs().mirrorRigs().value(0);
            // The default inputs have the mirrors folded, so the measure is turned round: 1 -
            // folded / folded is 0 at the start, and an angle of 0 gives 1.
            progress = [mirror] { return 1 - yawOf(rotation(mirror.pivot)) / mirror.foldedAngle; };
        }
        QVERIFY(std::abs(progress()) < 1e-4f);
        f->update(inputs);
        QVERIFY(std::abs(progress()) < 1e-4f); // nothing before the first frame
        // An easing that is symmetrical in and out passes the half way point at half the time. One
        // that only eased out would be well past 0.5 here.
        f->clock.advance(seconds / 2);
        QVERIFY2(std::abs(progress() - 0.5f) < 0.02f, qPrintable(QString::number(progress()))); // eased in and out
        // Stops 0.02 s before the end, where the part must not have arrived, then goes 0.01 s past
        // it. For a door the checks fall at 0.35, 0.68 and 0.71 s of its 0.7 s, which catches an
        // animation that is too short or too long.
        f->clock.advance(seconds / 2 - 0.02);
        QVERIFY(progress() < 0.999f);
        f->clock.advance(0.03);
        QVERIFY2(std::abs(progress() - 1) < 1e-4f, qPrintable(QString::number(progress())));
    }

    void windowsLowerByTheirShare_data()
    {
        QTest::addColumn<float>("opening");
        QTest::newRow("vented") << 0.26f;
        QTest::newRow("open") << 0.78f;
        QTest::newRow("closed") << 0.0f;
    }

    void windowsLowerByTheirShare()
    {
        QFETCH(float, opening);
        madeAndHome();
        SceneCarInputs inputs = f->inputs;
        // The windows start half down so that each row has to move them: vented and closed raise
        // the glass from 0.5, open lowers it. From shut windows the closed row would test nothing.
        inputs.modelState.windows = {0.5f, 0.5f, 0.5f, 0.5f};
        f->update(inputs);
        // A window takes 0.6 s, so 0.7 s brings the panes to rest before the next target is given.
        f->clock.advance(0.7);
        inputs.modelState.windows = {opening, opening, opening, opening};
        f->update(inputs);
        f->clock.advance(0.7);
        for (const auto& rig : scene().rigs().doorRigs()) {
            QVERIFY(rig && rig->glass && rig->glassHeight > 0.1f);
            QVERIFY(std::abs(position(rig->glass).y() - (rig->glassHomeY - opening * rig->glassHeight)) < 1e-5f);
        }
    }

    void sunroofSlidesAndTilts()
    {
        madeAndHome();
        SceneCarInputs inputs = f->inputs;
        QQuick3DObject* pivot = scene().rigs().sunroofPivot();
        QVERIFY(pivot);
        // Makes sure that the slide distance found for this car is a real one. With a slide near
        // zero the slid position would be hard to tell from the closed one.
        QVERIFY(scene().rigs().sunroofSlide() > 0.3f);
        inputs.modelState.sunroof = 1;
        f->update(inputs);
        f->clock.advance(0.6);
        // State 1 only tilts, by 0.12217305 rad or 7°, and must leave the pivot at its home
        // position.
        QVERIFY(near(position(pivot), scene().rigs().sunroofHome()));
        QVERIFY(std::abs(pitchOf(rotation(pivot)) - 0.12217305f) < 1e-4f);
        inputs.modelState.sunroof = 2; // from tilted to slid: the tilt goes as it slides
        f->update(inputs);
        f->clock.advance(0.3);
        // Half way through the 0.6 s the tilt has come down to half of 0.122, about 0.061. A tilt
        // dropped at once, or kept until the end, would miss this.
        QVERIFY(std::abs(pitchOf(rotation(pivot)) - 0.061f) < 0.01f);
        f->clock.advance(0.31);
        QVERIFY(
            near(position(pivot), scene().rigs().sunroofHome() + QVector3D(0, 0.02f, -scene().rigs().sunroofSlide())));
        QVERIFY(std::abs(pitchOf(rotation(pivot))) < 1e-4f);
        inputs.modelState.sunroof = 0;
        f->update(inputs);
        f->clock.advance(0.61);
        QVERIFY(near(position(pivot), scene().rigs().sunroofHome()));
    }

    void lockingMovesOnlyLampsAndMirrors()
    {
        SceneCarInputs inputs = CarSceneFixture::defaultInputs();
        // The scene has to start unlocked with the mirrors out, because lamps and mirrors that are
        // already in the locked state would not animate.
        inputs.modelState.lightsOn = true; // unlocked
        inputs.modelState.mirrorsFolded = false;
        madeAndHome(inputs);
        inputs.modelState.lightsOn = false;
        inputs.modelState.mirrorsFolded = true;
        f->update(inputs);
        const Animator& animator = scene().animator();
        QVERIFY(animator.isRunning({&scene().dressing(), "lamps"}));
        for (const MirrorRig& mirror : scene().rigs().mirrorRigs())
            QVERIFY(animator.isRunning({mirror.pivot, "rotation"}));
        // One animation for the lamps, one for each mirror and one for the turntable, so two
        // mirrors make four. An exact count shows that locking starts nothing on the doors,
        // windows or lids.
        QCOMPARE(animator.runningCount(), 1 + scene().rigs().mirrorRigs().size() + 1); // and the turntable
        // The lamps fade in 0.4 s and the mirrors turn in 0.6 s. At 0.41 s only the lamps are
        // done, and at 0.61 s the turntable is alone.
        f->clock.advance(0.41);
        QVERIFY(!animator.isRunning({&scene().dressing(), "lamps"}));
        QVERIFY(animator.isRunning({scene().rigs().mirrorRigs()[0].pivot, "rotation"}));
        f->clock.advance(0.2);
        QCOMPARE(animator.runningCount(), 1);
    }

    // Opening and closing twice quickly ends where it was last told.
    void lastTargetWins_data()
    {
        QTest::addColumn<bool>("hood");
        QTest::newRow("trunk") << false;
        QTest::newRow("hood") << true;
    }

    void lastTargetWins()
    {
        QFETCH(bool, hood);
        madeAndHome();
        SceneCarInputs inputs = f->inputs;
        QQuick3DObject* pivot = hood ? scene().rigs().hoodPivot() : scene().rigs().trunkPivot();
        // The hood goes through demo mode and the trunk through the vehicle's state, so both
        // routes are covered. The emplace copies the vehicle's state into the demo state and the
        // reference points into that copy, so the demo state must not be reset or filled anew
        // while it is used.
        bool& open = hood ? inputs.demoState.emplace(inputs.modelState).hoodOpen : inputs.modelState.trunkOpen;
        // Each turn comes after 0.2 s of a 0.7 s movement, so every new target reaches a part that
        // is still on its way. The last value is closed.
        for (bool value : {true, false, true, false}) {
            open = value;
            f->update(inputs);
            f->clock.advance(0.2);
        }
        const float partly = pitchOf(rotation(pivot));
        QVERIFY(std::abs(partly) > 0.01f); // was on its way when turned back
        f->clock.advance(0.7);
        QVERIFY(std::abs(pitchOf(rotation(pivot))) < 1e-4f);
        // The opposite case: the last word is open, and the last two updates have no frame between
        // them. A target skipped because it matches the one before last would leave the lid
        // closing.
        open = true;
        f->update(inputs);
        f->clock.advance(0.1);
        open = false;
        f->update(inputs);
        open = true;
        f->update(inputs);
        f->clock.advance(0.8);
        QVERIFY(std::abs(pitchOf(rotation(pivot)) - (hood ? -0.9075711f : 0.83775806f)) < 1e-4f);
    }

    void sameStateAgainAndAmbientFlagMoveNothing()
    {
        madeAndHome();
        SceneCarInputs inputs = f->inputs;
        // The demo state is an exact copy of the vehicle's. Switching its source alone must not
        // start an animation, so the scene has to compare states and not where they come from.
        CarModelState demo = inputs.modelState;
        inputs.demoState = demo;
        f->update(inputs);
        QCOMPARE(scene().animator().runningCount(), 1); // the turntable only
        demo.ambientOn = false;
        inputs.demoState = demo;
        f->update(inputs);
        QCOMPARE(scene().animator().runningCount(), 1);
        QCOMPARE(scene().effectiveState()->ambientOn, std::optional<bool>(false)); // recorded
    }

    // Demo mode moves the car while the widget picture keeps the vehicle's state.
    void demoModeReplacesTheVehicleInTheCarOnly()
    {
        madeAndHome();
        SceneCarInputs inputs = f->inputs;
        CarModelState demo = inputs.modelState;
        demo.doors[0] = true;
        inputs.demoState = demo;
        f->update(inputs);
        f->clock.advance(0.8);
        const DoorRig& lf = *scene().rigs().doorRigs()[0];
        const DoorRig& rf = *scene().rigs().doorRigs()[1];
        QVERIFY(std::abs(yawOf(rotation(lf.pivot)) - lf.openAngle) < 1e-4f);
        // The hand-off still gets the vehicle's state, with the door closed, although the car on
        // screen has it open.
        QCOMPARE(f->handOff.requests.last().state, inputs.modelState);

        inputs.modelState.doors[1] = true; // the vehicle opens a door: not shown
        f->update(inputs);
        f->clock.advance(0.8);
        QVERIFY(std::abs(yawOf(rotation(rf.pivot))) < 1e-4f);
        QCOMPARE(f->handOff.requests.last().state, inputs.modelState);

        // With the demo state gone the left front door closes and the right front one opens, since
        // the vehicle had opened it meanwhile. After 0.35 s of 0.7 s the opening door stands at
        // half its angle.
        inputs.demoState.reset(); // back to the vehicle, animated
        f->update(inputs);
        f->clock.advance(0.35);
        QVERIFY(std::abs(yawOf(rotation(rf.pivot)) - rf.openAngle / 2) < 0.02f);
        f->clock.advance(0.4);
        QVERIFY(std::abs(yawOf(rotation(lf.pivot))) < 1e-4f);
        QVERIFY(std::abs(yawOf(rotation(rf.pivot)) - rf.openAngle) < 1e-4f);
    }

    void missingDoorLeavesTheOthers()
    {
        madeAndHome(CarSceneFixture::defaultInputs(), CarVariant::NoLeftRearDoor);
        // The door list keeps its four places in the order left front, right front, left rear,
        // right rear. A missing door leaves its own place empty, so the right rear door is still
        // index 3.
        QVERIFY(!scene().rigs().doorRigs()[2]);
        SceneCarInputs inputs = f->inputs;
        inputs.modelState.doors = {true, true, true, true};
        f->update(inputs);
        f->clock.advance(0.8);
        for (int i : {0, 1, 3}) {
            const DoorRig& rig = *scene().rigs().doorRigs()[std::size_t(i)];
            QVERIFY(std::abs(yawOf(rotation(rig.pivot)) - rig.openAngle) < 1e-4f);
        }
        // The left rear strip stays with the body.
        const auto strips = scene().dressing().ambientStripNodes();
        QCOMPARE(strips.size(), 5);
        // Strip 0 is the dashboard's, so door i has strip i + 1 and the left rear one is strip 3.
        // Without a door pivot it hangs under the car itself.
        QCOMPARE(parentNode(strips[3]), scene().carPivot());
        QCOMPARE(parentNode(strips[1]), scene().rigs().doorRigs()[0]->pivot);
    }

    void restylingKeepsPlatesLampsStripsAndBay()
    {
        SceneCarInputs inputs = CarSceneFixture::defaultInputs();
        inputs.appearance.ambient = AmbientColor::red;
        madeAndHome(inputs);
        QStringList kept;
        QList<QList<SceneMaterial>> before;
        for (QQuick3DObject* node : geometryNodes(scene().carPivot())) {
            const QString name = lowerName(node);
            // Picks the parts that a new paint or rim must not touch: plates, lamps and the nodes
            // the program adds. The checks after this loop make sure that each kind was really
            // found.
            if (isPlate(name) || isHeadlamp(name) || isTailLamp(name) || isProgramAdded(name)) {
                kept << name;
                before << materials(node);
            }
        }
        QVERIFY(kept.contains("chepai_rear"));
        QVERIFY(kept.contains("qiandadeng_headlight_glass"));
        QVERIFY(kept.contains("ambientstripdash"));
        QVERIFY(kept.contains("enginebaycoverletters"));
        // The headlamp glass is not dressed as window glass.
        QQuick3DObject* lampGlass = f->node("qiandadeng_headlight_glass");
        QVERIFY(materials(lampGlass).value(0).transparencyMode != SceneMaterial::TransparencyMode::AOne);

        inputs.paint = RgbColor::fromRgb24(0x730712);
        inputs.appearance.rim = RimColor::obsidian;
        f->update(inputs);
        // The second walk uses the same order and the same filter, so i pairs each node with its
        // earlier materials. This holds only while restyling neither adds, removes nor renames
        // such nodes.
        int i = 0;
        for (QQuick3DObject* node : geometryNodes(scene().carPivot())) {
            const QString name = lowerName(node);
            if (isPlate(name) || isHeadlamp(name) || isTailLamp(name) || isProgramAdded(name))
                QCOMPARE(materials(node), before[i++]);
        }
        // Shows that the new paint did reach the body. Without this, an update that changed
        // nothing at all would pass the comparisons above.
        QVERIFY(!scene().dressing().paintMaterials().isEmpty());
        const auto slot = scene().dressing().paintMaterials().first();
        QCOMPARE(materials(slot.model).value(slot.index).diffuseColor, QColor(0x73, 0x07, 0x12));
    }

    void restylingStartsFromTheFile()
    {
        madeAndHome();
        // Takes the materials of the car's geometry nodes in tree order, so two snapshots can be
        // compared as wholes.
        const auto snapshot = [&] {
            QList<QList<SceneMaterial>> all;
            for (QQuick3DObject* node : geometryNodes(scene().carPivot()))
                all << materials(node);
            return all;
        };
        const auto silver = snapshot();
        SceneCarInputs inputs = f->inputs;
        // Two other paints with a wine interior come first, then the starting paint with the
        // original interior. If each restyle built on the last result and not on the file's
        // materials, some trace of the earlier looks would remain in the final snapshot.
        for (const quint32 paint : {0x214C3Du, 0xFAFAF8u, 0xB3BAC4u}) {
            inputs.paint = RgbColor::fromRgb24(paint);
            inputs.appearance.interior = paint == 0xB3BAC4u ? InteriorTint::original : InteriorTint::wine;
            f->update(inputs);
        }
        QCOMPARE(snapshot(), silver);
        // Pearl white is a lacquer with a clear coat.
        inputs.paint = RgbColor::fromRgb24(0xFAFAF8);
        f->update(inputs);
        const auto slot = scene().dressing().paintMaterials().first();
        QCOMPARE(materials(slot.model).value(slot.index).clearcoat, 1.0f);
    }

    void lampsLightUpAndGoOut()
    {
        madeAndHome();
        const auto& lamps = scene().dressing().lampMaterials();
        QVERIFY(lamps.size() >= 6);
        // Reads the material now on the model, while lamp.off keeps the unlit look. Comparing the
        // two shows whether a dark lamp has its own texture and colour back.
        const auto shown = [](const CarDressing::LampMaterial& lamp) {
            return materials(lamp.slot.model).value(lamp.slot.index);
        };
        for (const auto& lamp : lamps) {
            QCOMPARE(shown(lamp).emissionIntensity, 0.0f); // locked: off
            QCOMPARE(shown(lamp).diffuseTexture, lamp.off.diffuseTexture);
            QCOMPARE(shown(lamp).diffuseColor, lamp.off.diffuseColor);
        }
        SceneCarInputs inputs = f->inputs;
        inputs.modelState.lightsOn = true;
        f->update(inputs);
        f->clock.advance(0.2);
        // The fade takes 0.4 s to an intensity of 3, so 0.2 s should give about 1.5. The wide
        // bounds leave room for the easing but rule out a lamp that jumps on or has not started.
        const float half = shown(lamps.first()).emissionIntensity;
        QVERIFY2(half > 1 && half < 2, qPrintable(QString::number(half)));
        f->clock.advance(0.21);
        for (const auto& lamp : lamps) {
            const SceneMaterial lit = shown(lamp);
            QCOMPARE(lit.emissionIntensity, 3.0f);
            if (lamp.isHead) {
                QCOMPARE(lit.emissionColor, QColor(Qt::white));
                QCOMPARE(lit.diffuseColor, QColor::fromRgbF(1, 0.98f, 0.92f));
            } else {
                QCOMPARE(lit.emissionColor, QColor::fromRgbF(1, 0.06f, 0.04f));
                QCOMPARE(lit.diffuseColor, QColor::fromRgbF(1, 0.05f, 0.03f));
            }
            // The lit look drops the texture, so the plain lamp colour shows. It has to come back
            // when the lamp goes out.
            QVERIFY(!lit.diffuseTexture);
        }
        // The loop above would pass with headlamps alone, so this makes sure that the tail lamp
        // branch was taken too.
        QVERIFY(std::any_of(lamps.begin(), lamps.end(), [](const auto& l) { return !l.isHead; }));
        // The reflection lights up with the car.
        const auto& lamp = lamps.first();
        QCOMPARE(
            materials(scene().stage().reflection()->copyOf(lamp.slot.model)).value(lamp.slot.index).emissionIntensity,
            3.0f);
    }

    void demoLampsActOnChangesOnly()
    {
        madeAndHome();
        SceneCarInputs inputs = f->inputs;
        inputs.demoLights = true;
        f->update(inputs);
        f->clock.advance(0.41);
        QVERIFY(scene().dressing().lightsOn());
        // The same value again changes nothing; nil leaves the lamps as they are.
        ChangeCounter counter;
        counter.watchTree(scene().carPivot());
        // Leaves out the car pivot, which the turntable keeps turning. Only the parts under it are
        // watched.
        QObject::disconnect(scene().carPivot(), nullptr, &counter, nullptr);
        f->update(inputs);
        inputs.demoLights.reset();
        f->update(inputs);
        f->clock.advance(0.5);
        QCOMPARE(counter.count, 0);
        QVERIFY(scene().dressing().lightsOn());
        // The vehicle's lamps take over on their next change.
        inputs.modelState.lightsOn = true;
        // Two updates are needed: the vehicle's lamps were off before, so sending off alone would
        // be no change and the demo's light would stay. Off to on to off gives a change that ends
        // dark.
        f->update(inputs);
        inputs.modelState.lightsOn = false;
        f->update(inputs);
        f->clock.advance(0.5);
        QVERIFY(!scene().dressing().lightsOn());
    }

    void ambientStripsFollowColourAndDemo_data()
    {
        QTest::addColumn<int>("ambient");
        QTest::addColumn<int>("demoFlag"); // -1 none, 0 off, 1 on
        QTest::addColumn<QColor>("colour"); // invalid: hidden

        QTest::newRow("off: hidden") << int(AmbientColor::off) << -1 << QColor();
        QTest::newRow("red") << int(AmbientColor::red) << -1 << QColor(0xFF, 0x3B, 0x30);
        // With no colour chosen, a demo that asks for strips falls back to a default ice blue. A
        // chosen colour wins over that default, as the next row shows.
        QTest::newRow("off, demo on: ice blue") << int(AmbientColor::off) << 1 << QColor(127, 212, 255);
        QTest::newRow("cyan, demo on: cyan") << int(AmbientColor::cyan) << 1 << QColor(0x2E, 0xE6, 0xD6);
        QTest::newRow("violet, demo off: hidden") << int(AmbientColor::violet) << 0 << QColor();
    }

    void ambientStripsFollowColourAndDemo()
    {
        QFETCH(int, ambient);
        QFETCH(int, demoFlag);
        QFETCH(QColor, colour);
        madeAndHome();
        SceneCarInputs inputs = f->inputs;
        inputs.appearance.ambient = static_cast<AmbientColor>(ambient);
        // The demo's flag has three states. Without a demo state the chosen colour decides, true
        // shows the strips even when the colour is off, and false hides them even when one is
        // chosen.
        if (demoFlag >= 0) {
            CarModelState demo = inputs.modelState;
            demo.ambientOn = demoFlag == 1;
            inputs.demoState = demo;
        }
        f->update(inputs);
        const auto strips = scene().dressing().ambientStripNodes();
        QCOMPARE(strips.size(), 5);
        for (QQuick3DObject* strip : strips) {
            QCOMPARE(isHidden(strip), !colour.isValid());
            const SceneMaterial look = materials(strip).value(0);
            QCOMPARE(look.emissionIntensity, colour.isValid() ? 2.0f : 0.0f);
            if (colour.isValid())
                QCOMPARE(look.emissionColor.rgb(), colour.rgb());
            QCOMPARE(isHidden(scene().stage().reflection()->copyOf(strip)), !colour.isValid());
        }
    }

    void stripsSitUnderTheDoors()
    {
        madeAndHome();
        const auto strips = scene().dressing().ambientStripNodes();
        QStringList names;
        for (QQuick3DObject* strip : strips)
            names << nodeName(strip);
        // The order is fixed as well as the names, because strips are matched to doors by index:
        // the dashboard first, then the doors in the order of the rigs.
        QCOMPARE(names,
                 (QStringList{"ambientStripDash", "ambientStripDoorLF", "ambientStripDoorRF", "ambientStripDoorLR",
                              "ambientStripDoorRR"}));
        QCOMPARE(parentNode(strips[0]), scene().carPivot());
        for (int i = 1; i < 5; ++i)
            QCOMPARE(parentNode(strips[i]), scene().rigs().doorRigs()[std::size_t(i - 1)]->pivot);
        // Where the table puts them, in the car's space, whatever they hang under.
        QVERIFY(near(convertPosition({}, strips[1], scene().carPivot()), {0.648f, 0.98f, 0.43f}, 1e-4f));
        const GltfBounds dash = boundingBox({strips[0]}, scene().carPivot());
        QVERIFY(std::abs((dash.max.x() - dash.min.x()) - 1.24f) < 1e-4f);
    }

    void platesTakeTheTextText()
    {
        madeAndHome();
        const auto& plates = scene().dressing().plateMaterials();
        QVERIFY(plates.size() >= 2);
        // Reads the texture afresh from the model on each call, so the same lambda shows the state
        // before and after the plate text changes.
        const auto texture = [&](int i) { return materials(plates[i].model).value(plates[i].index).diffuseTexture; };
        const auto first = texture(0);
        QVERIFY(first);
        QCOMPARE(first->width, 1024);
        QCOMPARE(texture(1), first); // one texture for all plates
        const SceneMaterial plate = materials(plates[0].model).value(plates[0].index);
        QCOMPARE(plate.metalness, 0.1f);
        QCOMPARE(plate.roughness, 0.6f);
        QCOMPARE(plate.multiplyColor, QColor(Qt::white));

        SceneCarInputs inputs = f->inputs;
        inputs.plate = QStringLiteral("京B·00001");
        f->update(inputs);
        // A new text must give a new texture, and the next check wants the second plate to share
        // it. A plate left out of the change would still show the first one.
        QVERIFY(texture(0) && texture(0) != first);
        QCOMPARE(texture(1), texture(0));
        QCOMPARE(materials(scene().stage().reflection()->copyOf(plates[0].model)).value(plates[0].index).diffuseTexture,
                 texture(0));
    }

    void plateChangeWithoutAtlasIsRecordedOnly()
    {
        setPlateAtlasPath(QStringLiteral("/nonexistent/TextureMapAtlas.png"));
        madeAndHome();
        QVERIFY(scene().dressing().plateMaterials().isEmpty());
        QQuick3DObject* rear = f->node("chepai_rear");
        const QList<SceneMaterial> asLoaded = materials(rear);
        // With no atlas to draw from, the plates keep the materials that came with the file and do
        // not go blank.
        QCOMPARE(asLoaded, sourceMaterials(rear));
        SceneCarInputs inputs = f->inputs;
        inputs.plate = QStringLiteral("京B·00001");
        f->update(inputs);
        QCOMPARE(materials(rear), asLoaded);
        standin::useTestAtlas();
        f->update(inputs); // recorded: the same text again draws nothing
        QCOMPARE(materials(rear), asLoaded);
    }

    void reflectionFollowsTheCar()
    {
        madeAndHome();
        MirroredCopy* mirror = scene().stage().reflection();
        QVERIFY(mirror);
        QCOMPARE(parentNode(mirror->mirror()), f->stage.get());
        // Outside the car: queries from the car never meet it.
        QQuick3DObject* copy = mirror->copyOf(scene().carPivot());
        QVERIFY(copy);
        QVERIFY(!depthFirst(scene().carPivot()).contains(copy));
        QCOMPARE(collectNodesContaining(scene().carPivot(), QStringLiteral("lf_door_cheqi")).size(), 1);
        // The copies must not be pickable, or a touch on the reflection could be taken for a touch
        // on a part.
        for (QQuick3DObject* node : depthFirst(copy))
            QVERIFY(!isPickable(node));

        SceneCarInputs inputs = f->inputs;
        inputs.modelState.doors[0] = true;
        f->update(inputs);
        f->clock.advance(0.8);
        const DoorRig& lf = *scene().rigs().doorRigs()[0];
        // The twin has the same local turn as the original, with no sign changed. The flip comes
        // only from the mirroring node above the copy, so the parts' poses can be copied as they
        // are.
        QVERIFY(sameTurn(rotation(mirror->copyOf(lf.pivot)), rotation(lf.pivot)));
        // The turntable and the scale reach it as well.
        QVERIFY(sameTurn(rotation(copy), rotation(scene().carPivot())));
        QVERIFY(near(scale(copy), scale(scene().carPivot())));
        const QVector3D above = convertPosition({}, f->node("lf_door_cheqi"), nullptr);
        const QVector3D below = convertPosition({}, mirror->copyOf(f->node("lf_door_cheqi")), nullptr);
        // The sum effect is checked in world space: a part of the opened door at height y has its
        // copy at -y with the same x and z, however deep it hangs in the tree.
        QVERIFY(near(below, {above.x(), -above.y(), above.z()}, 1e-4f));
    }

    void panBeginsOnlyOnTheCar()
    {
        madeAndHome();
        QQuick3DObject* door = f->node("lf_door_cheqi");
        QQuick3DObject* hit = nullptr;
        // The lambda captures the local variable by reference, so setting it below changes what
        // the next test under the finger reports.
        scene().setHitTest([&](QPointF) { return hit; });
        hit = door;
        QVERIFY(scene().panMayBegin({100, 400}));
        hit = scene().stage().floor();
        QVERIFY(!scene().panMayBegin({100, 700}));
        hit = nullptr;
        QVERIFY(!scene().panMayBegin({5, 5}));
        hit = scene().stage().reflection()->copyOf(door); // never hit in practice; not the car anyway
        QVERIFY(!scene().panMayBegin({100, 750}));
    }

    void panTurnsTheCarAndRaisesTheCamera()
    {
        madeAndHome();
        QVERIFY(scene().motion().isSpinning());
        scene().panBegan();
        QVERIFY(!scene().motion().isSpinning());
        const float start = scene().motion().carYaw();
        scene().panChanged({40, 0});
        scene().panChanged({60, 0});
        // Each call passes the movement since the last one, not the total: 40 and then 60 add up
        // to 100 × 0.0075 = 0.75 rad. Handling the values as totals would give 0.45.
        QVERIFY(std::abs(scene().motion().carYaw() - (start + 100 * 0.0075f)) < 1e-5f);
        QVERIFY(sameTurn(rotation(scene().carPivot()),
                         QQuaternion::fromAxisAndAngle(0, 1, 0, qRadiansToDegrees(scene().motion().carYaw()))));
        f->clock.advance(1); // no turntable while the finger is down
        QVERIFY(std::abs(scene().motion().carYaw() - (start + 0.75f)) < 1e-5f);

        scene().panChanged({0, 100}); // down 100: 0.5 rad higher
        const QVector3D offset = position(scene().camera()) - scene().motion().restCameraTarget();
        // The camera's height angle over its target is the arctangent of height over ground
        // distance. At rest that is 3.5 over 6.07, about 0.5236 rad, and a drag of 100 adds 100 ×
        // 0.005 = 0.5.
        QVERIFY(std::abs(std::atan2(offset.y(), std::hypot(offset.x(), offset.z())) - (0.5236f + 0.5f)) < 0.003f);

        scene().panEnded();
        QVERIFY(scene().motion().isSpinning());
        // The camera eases back to its rest pose in 0.55 s; a lift step meanwhile
        // leaves it alone.
        f->clock.advance(0.2);
        SceneCarInputs inputs = f->inputs;
        inputs.liftProgress = 0.3;
        f->update(inputs);
        f->clock.advance(0.1);
        const QVector3D midway = position(scene().camera());
        // About 0.3 s into the 0.55 s return the camera must still be off its rest pose. Had the
        // lift step set the camera, it would already be there.
        QVERIFY(!near(midway, restPosition(scene().motion().lift()), 0.05f));
        f->clock.advance(0.3);
        f->clock.advance(1);
        // The rest pose depends on the lift, so it is worked out from the lift reached now. The
        // camera has to end at the pose for 0.3, not at the one it had when the finger went up.
        QVERIFY2(near(position(scene().camera()), restPosition(scene().motion().lift()), 1e-3f),
                 qPrintable(text(position(scene().camera()))));
        QVERIFY(near(cameraLook(scene()),
                     (restTarget(scene().motion().lift()) - restPosition(scene().motion().lift())).normalized(),
                     1e-3f));
    }

    void tapsAfterPanAndNearTheTop()
    {
        madeAndHome();
        QSignalSpy model(&scene(), &SceneCarCoordinator::modelTapped);
        QSignalSpy blank(&scene(), &SceneCarCoordinator::blankTapped);
        scene().panBegan();
        scene().panEnded();
        f->clock.advance(0.1);
        // A tap 0.1 s after the pan is dropped as part of the gesture, while one 0.3 s after it
        // counts.
        scene().tap({200, 400});
        QCOMPARE(model.size(), 0);
        f->clock.advance(0.2);
        scene().tap({200, 400});
        QCOMPARE(model.size(), 1);
        scene().tap({200, 80}); // cards down: near the top counts for nothing
        QCOMPARE(model.size(), 1);
        SceneCarInputs inputs = f->inputs;
        // With this panel open a tap is a blank tap wherever it falls, also near the top, where it
        // was ignored before. The blank count therefore goes to 2 and the model count stays at 1.
        inputs.acPanelOpen = true;
        f->update(inputs);
        scene().tap({200, 80});
        scene().tap({200, 600});
        QCOMPARE(blank.size(), 2);
        QCOMPARE(model.size(), 1);
    }

    void pinchZoomsWithinLimitsAndEasesBack()
    {
        madeAndHome();
        const QVector3D rest = position(scene().camera());
        const QVector3D target = scene().motion().restCameraTarget();
        const float d = (rest - target).length();
        scene().pinchBegan();
        scene().pinchChanged(5); // spread wide: held by the car's outline or 1.7
        const float closest = (position(scene().camera()) - target).length();
        // The rest distance is about 7.0, so a zoom of 1.7 could bring the camera to about 4.1.
        // The car's outline may stop it sooner, hence a lower bound and not an exact value.
        QVERIFY(closest >= d / 1.7f - 1e-3f);
        QVERIFY(closest < d);
        scene().pinchChanged(0.1); // pinched hard: out to 1 / 0.6
        // Zooming out has one fixed limit, 0.6, so the distance is exact here: about 7.0 / 0.6 =
        // 11.7.
        QVERIFY(std::abs((position(scene().camera()) - target).length() - d / 0.6f) < 1e-3f);
        scene().pinchEnded();
        // The return takes no longer than 0.355 s: half way through the camera is still visibly
        // off its rest, and after a further 0.18 s it is back.
        f->clock.advance(0.175);
        QVERIFY(!near(position(scene().camera()), rest, 0.05f));
        f->clock.advance(0.18);
        QVERIFY(near(position(scene().camera()), rest, 1e-3f));
    }

    void twoFingerDoubleTapAsksForDemo()
    {
        madeAndHome();
        QSignalSpy demo(&scene(), &SceneCarCoordinator::demoRequested);
        scene().twoFingerDoubleTap();
        QCOMPARE(demo.size(), 1);
    }

    void liftLowersCameraAndShrinksCar()
    {
        madeAndHome();
        const QVector3D bigScale = scale(scene().carPivot());
        SceneCarInputs inputs = f->inputs;
        inputs.liftProgress = 1.4; // taken as 1
        f->update(inputs);
        f->clock.advance(1.0 / 120);
        // One frame at 120 Hz must move the lift, but by less than 0.1. That shows that it runs
        // towards the target over several frames and is not set at once.
        QVERIFY(scene().motion().lift() > 0 && scene().motion().lift() < 0.1f);
        f->clock.advance(0.75);
        QCOMPARE(scene().motion().lift(), 1.0f);
        // Full lift lowers the camera from 2.7 to 2.35 and leaves x and z alone. The car shrinks
        // to 0.88 of its size at the same time.
        QVERIFY(near(position(scene().camera()), {4.29f, 2.35f, 4.29f}, 1e-5f));
        QVERIFY(near(scale(scene().carPivot()), bigScale * 0.88f, 1e-5f));
        QCOMPARE(f->clock.subscriberCount(), 1); // the turntable alone: the lift has stopped
        // Progress below 0 is held at 0 just as 1.4 was held at 1, so the car returns to its full
        // size and does not grow past it.
        inputs.liftProgress = -0.2;
        f->update(inputs);
        f->clock.advance(0.75);
        QCOMPARE(scene().motion().lift(), 0.0f);
        QVERIFY(near(scale(scene().carPivot()), bigScale, 1e-5f));
    }

    // The lift on its own path: every frame of it moves the camera and the car's
    // size, and nothing else is written (no material, light, rig, strip or floor)
    // nor handed to the widget picture.
    void liftAloneMovesOnlyTheCameraAndTheSize()
    {
        SceneCarInputs inputs = CarSceneFixture::defaultInputs();
        inputs.appearance.ambient = AmbientColor::violet;
        inputs.lightCount = 5;
        inputs.modelState.doors[0] = true;
        madeAndHome(inputs); // turning: the turntable turns the car too
        const QVector3D bigScale = scale(scene().carPivot());
        ChangeCounter counter;
        counter.watchTree(f->stage.get());
        QQuick3DObject* reflectedCar = scene().stage().reflection()->copyOf(scene().carPivot());
        // These three nodes are expected to move, so they are taken off the counter while their
        // children stay on it. The casts give the list one common type.
        for (QObject* moved : {static_cast<QObject*>(scene().camera()), static_cast<QObject*>(scene().carPivot()),
                               static_cast<QObject*>(reflectedCar)})
            QObject::disconnect(moved, nullptr, &counter, nullptr);
        // The signals are named as text because the nodes are held as QQuick3DObject, which does
        // not declare them.
        QSignalSpy cameraMoves(scene().camera(), SIGNAL(positionChanged()));
        QSignalSpy carSizes(scene().carPivot(), SIGNAL(scaleChanged()));
        const qsizetype requests = f->handOff.requests.size();

        // Calls the lift's own setter and not update. Passing through update could hand a request
        // to the widget picture, which the last check rules out.
        scene().setLiftProgress(1);
        f->clock.advance(0.8);
        QCOMPARE(scene().motion().lift(), 1.0f);
        // More than ten steps in 0.8 s show that the lift really ran frame by frame, so an empty
        // counter is not due to a single jump.
        QVERIFY(cameraMoves.size() > 10);
        QVERIFY(carSizes.size() > 10);
        QVERIFY(near(scale(scene().carPivot()), bigScale * 0.88f, 1e-5f));
        QVERIFY2(counter.count == 0, qPrintable(counter.what.join(QStringLiteral(", "))));
        QCOMPARE(f->handOff.requests.size(), requests);
    }

    void goneSceneLeavesNoFrameHook()
    {
        madeAndHome();
        SceneCarInputs inputs = f->inputs;
        inputs.liftProgress = 1;
        inputs.modelState.trunkOpen = true;
        f->update(inputs);
        f->clock.advance(0.1);
        QVERIFY(f->clock.subscriberCount() >= 2); // turntable and changes, and the lift
        // The scene goes in the middle of its movements. A hook left on the clock would call into
        // a destroyed object on the next advance, which is why the clock is run once more after
        // this.
        f->destroy();
        QCOMPARE(f->clock.subscriberCount(), 0);
        f->clock.advance(0.5);
        // A stage that went first leaves the scene nothing to touch either.
        f->make();
        f->update(inputs);
        // The nodes go first here while the coordinator is still alive with movements pending.
        // Frames in between must cope with nodes that are gone, and the coordinator must still
        // leave the clock when it goes.
        f->stage.reset();
        f->clock.advance(0.5);
        f->coordinator.reset();
        QCOMPARE(f->clock.subscriberCount(), 0);
    }

    // A scene where nothing moves leaves the frame clock: with the page inactive, the
    // lift settled and a state change waiting, the clock stops ticking; the page shown
    // again, the turntable and the change start it again, and the change's end leaves
    // the turntable alone on it.
    void stillSceneStopsTheClock()
    {
        madeAndHome();
        QCOMPARE(f->clock.subscriberCount(), 1); // the turntable
        SceneCarInputs inputs = f->inputs;
        inputs.isActive = false;
        inputs.liftProgress = 1;
        inputs.modelState.trunkOpen = true;
        f->update(inputs);
        // The lift settles within this second even on an inactive page, while the trunk's change
        // waits. A waiting change must not keep a hook on the clock.
        f->clock.advance(1.0);
        QVERIFY(!f->clock.isTicking());
        QCOMPARE(f->clock.subscriberCount(), 0);
        inputs.isActive = true;
        f->update(inputs);
        QVERIFY(f->clock.isTicking());
        f->clock.advance(3.0);
        QCOMPARE(f->clock.subscriberCount(), 1);
    }

    void inactivePagePausesTheScene()
    {
        madeAndHome();
        SceneCarInputs inputs = f->inputs;
        inputs.isActive = false;
        inputs.modelState.trunkOpen = true;
        f->update(inputs);
        const float yaw = scene().motion().carYaw();
        f->clock.advance(2);
        QCOMPARE(scene().motion().carYaw(), yaw);
        QVERIFY(std::abs(pitchOf(rotation(scene().rigs().trunkPivot()))) < 1e-6f);
        QVERIFY(!f->handOff.requests.isEmpty()); // requests are still made
        inputs.isActive = true;
        f->update(inputs);
        // The trunk needs its full 0.7 s from here. The two seconds spent inactive do not count
        // towards it, so it moves in front of the user and does not appear already open.
        f->clock.advance(0.71);
        QVERIFY(std::abs(pitchOf(rotation(scene().rigs().trunkPivot())) - 0.83775806f) < 1e-4f);
        QVERIFY(scene().motion().carYaw() != yaw);
    }

    void driveInWaitsForTheSplash()
    {
        f->make();
        QQuick3DObject* car = scene().carPivot();
        // The car waits on the diagonal, 5.8 from home: 5.8 / √2 = 4.1012 along x and the same
        // along negative z.
        QVERIFY(near(position(car), {4.1012f, 0, -4.1012f}));
        QVERIFY(!scene().motion().isDrivingIn());
        f->clock.advance(2);
        QVERIFY(near(position(car), {4.1012f, 0, -4.1012f}));
        QCOMPARE(f->handOff.flushes, 0);
        QVERIFY(!f->handOff.introCompletedAt.last());

        f->gate.finishSplash();
        // The drive-in has to start within the call that finishes the splash, since no frame has
        // passed between them.
        QVERIFY(scene().motion().isDrivingIn());
        QVERIFY(f->gate.hasPlayed());
        f->clock.advance(0.45);
        const QVector3D half = position(car);
        QVERIFY(half.length() > 0.1f && half.length() < 2.0f); // eased out: well past half way
        const float roll = 4.1012f / (scale(car).x() * 0.343f);
        // The share of the way driven is 1 less the remaining distance over 5.8, so with 1.45 left
        // it is 0.75. The wheels must have turned by the same share of their whole turn, which
        // ties them to the car's eased movement and not to time.
        const float driven = 1 - half.length() / 5.8f;
        for (QQuick3DObject* wheel : scene().rigs().wheelPivots())
            QVERIFY(
                sameTurn(rotation(wheel), QQuaternion::fromAxisAndAngle(1, 0, 0, qRadiansToDegrees(roll * driven))));
        f->clock.advance(0.46);
        QVERIFY(near(position(car), {}));
        QVERIFY(!scene().motion().isDrivingIn());
        QVERIFY(scene().motion().isSpinning());
        QVERIFY(scene().motion().isIntroCompleted());
        QCOMPARE(f->handOff.flushes, 1);
        QCOMPARE(scene().rigs().wheelPivots().size(), 4);
        // The turntable: 2π every 32 s.
        const float yaw = scene().motion().carYaw();
        f->clock.advance(8);
        // Eight of 32 seconds are a quarter turn, π / 2. The remainder brings the difference near
        // zero even if the yaw has been wrapped by a full turn.
        QVERIFY(std::abs(std::remainder(double(scene().motion().carYaw() - yaw - float(M_PI / 2)), 2 * M_PI)) < 1e-3);

        // A later scene of the same run starts at home, turning, and flushes at once.
        CarSceneFixture later;
        QObject::connect(&f->gate, &IntroGate::splashDone, &later.gate, &IntroGate::finishSplash);
        later.gate.finishSplash();
        // The gate must know before the scene is made that the drive-in has been played, because
        // the scene decides at creation whether to park the car or start it at home.
        later.gate.markPlayed();
        later.make();
        QVERIFY(near(position(later.scene().carPivot()), {}));
        QVERIFY(later.scene().motion().isSpinning());
        QVERIFY(!later.scene().motion().isDrivingIn());
        QCOMPARE(later.handOff.flushes, 1);
        QVERIFY(later.handOff.introCompletedAt.last());
    }

    // Held back, the car is a speck with its parts hidden (its reflection too); each
    // step shows the parts whose looks have been shown and one part of a new look, in
    // the car and then in its reflection, so that each frame prepares the shaders of one
    // look for one view at most. Whole, the car takes its size and drives in.
    void heldBackCarIsShownOneLookAtATime()
    {
        // With the splash over, holding back is the only thing that keeps the car from driving in,
        // so the checks below test that alone.
        f->gate.finishSplash();
        f->makeHeldBack();
        QVERIFY(scene().isHeldBack());
        QQuick3DObject* car = scene().carPivot();
        const QVector3D whole = carScale(scene().motion().baseScale(), scene().motion().userScale(), 0);
        QVERIFY(scale(car).x() <= whole.x() / 999);
        QVERIFY(!scene().motion().isDrivingIn());
        f->clock.advance(1);
        QVERIFY(!scene().motion().isDrivingIn());
        QVERIFY(!scene().motion().isIntroCompleted());
        QCOMPARE(f->handOff.flushes, 0);

        const MirroredCopy* reflection = scene().stage().reflection();
        QList<QQuick3DObject*> parts;
        for (QQuick3DObject* node : depthFirst(car)) {
            // The ambient strips are left out because their visibility follows the chosen colour,
            // not only the reveal.
            if (!materials(node).isEmpty() && !scene().dressing().ambientStripNodes().contains(node))
                parts.append(node);
        }
        QVERIFY(parts.size() > 20);
        for (QQuick3DObject* part : parts)
            QCOMPARE(isHidden(reflection->copyOf(part)), isHidden(part));
        QVERIFY(std::all_of(parts.begin(), parts.end(), [](const QQuick3DObject* part) { return isHidden(part); }));
        // A part can carry several materials and so several looks. The set counts equal looks
        // once, since a look shown before costs no new preparation.
        const auto looksOf = [](const QQuick3DObject* part) {
            QSet<QString> looks;
            for (const SceneMaterial& material : materials(part))
                looks.insert(SceneCarCoordinator::materialLook(material));
            return looks;
        };
        QSet<QString> allLooks;
        for (QQuick3DObject* part : parts)
            allLooks.unite(looksOf(part));
        QVERIFY(allLooks.size() > 3);

        // One new look a step at most: first in the car, its reflection hidden meanwhile,
        // then in the reflection.
        const auto looksShown = [&](bool inReflection) {
            QSet<QString> looks;
            for (QQuick3DObject* part : parts) {
                const QQuick3DObject* shown = inReflection ? reflection->copyOf(part) : part;
                if (!isHidden(shown))
                    looks.unite(looksOf(shown));
            }
            return looks;
        };
        QVERIFY(isHidden(reflection->mirror()));
        QSet<QString> carLooks;
        QSet<QString> reflectionLooks;
        int steps = 0;
        // The step returns true while the car is still held back. The call that finds nothing left
        // to show releases the car and returns false, so it is not counted in steps.
        while (scene().revealStep()) {
            ++steps;
            QVERIFY(scene().isHeldBack());
            const QSet<QString> car = looksShown(false);
            const bool reflectionShown = !isHidden(reflection->mirror());
            const QSet<QString> mirrored = reflectionShown ? looksShown(true) : QSet<QString>();
            // New looks are counted over both views together. Checking each view alone would let a
            // step bring one in the car and another in the reflection.
            QVERIFY((car - carLooks).size() + (mirrored - reflectionLooks).size() <= 1);
            if (reflectionShown)
                QCOMPARE(car, allLooks);
            carLooks = car;
            reflectionLooks = mirrored;
            // Ends the loop with a failure if the reveal never finishes. The limit is one step for
            // each look in each of the two views.
            QVERIFY(steps <= 2 * allLooks.size());
        }
        QCOMPARE(carLooks, allLooks);
        QCOMPARE(reflectionLooks, allLooks);
        // With at most one new look a step, this exact count means that no step was wasted: five
        // looks would take ten steps.
        QCOMPARE(steps, 2 * allLooks.size());
        QVERIFY(!scene().isHeldBack());
        // The parts show as in a car made at once.
        CarSceneFixture atOnce;
        atOnce.gate.finishSplash();
        atOnce.make();
        const QList<QQuick3DObject*> same = depthFirst(atOnce.scene().carPivot());
        const QList<QQuick3DObject*> heldBack = depthFirst(car);
        QCOMPARE(heldBack.size(), same.size());
        // Both cars are built from the same file and inputs, so their trees are walked in the same
        // order and can be compared by index. The size check before this keeps the index in range.
        for (qsizetype i = 0; i < same.size(); ++i)
            QCOMPARE(isHidden(heldBack[i]), isHidden(same[i]));
        QVERIFY(!isHidden(reflection->mirror()));
        for (QQuick3DObject* part : parts)
            QCOMPARE(isHidden(reflection->copyOf(part)), isHidden(part));
        QVERIFY(near(scale(car), whole));
        QVERIFY(scene().motion().isDrivingIn());
        QVERIFY(!scene().revealStep());
    }

    void panCutsTheDriveInShort()
    {
        f->gate.finishSplash(); // already done: drives in at once
        f->make();
        QVERIFY(scene().motion().isDrivingIn());
        f->clock.advance(0.3);
        const float turned = pitchOf(rotation(scene().rigs().wheelPivots().first()));
        QVERIFY(turned != 0);
        scene().panBegan();
        QVERIFY(near(position(scene().carPivot()), {}));
        QVERIFY(!scene().motion().isDrivingIn());
        QCOMPARE(f->handOff.flushes, 1);
        // The wheels keep the angle they had reached when the pan stopped the car. Turning them on
        // to their final angle would show as a jump.
        QCOMPARE(pitchOf(rotation(scene().rigs().wheelPivots().first())), turned); // as far as they got
        scene().panEnded();
        QVERIFY(scene().motion().isSpinning());
        scene().panBegan(); // every pan flushes
        QCOMPARE(f->handOff.flushes, 2);
    }

    // A pan on the car parked for the drive-in brings it home: it is not left
    // turning where it waited.
    void panOnTheWaitingCarBringsItHome()
    {
        f->make();
        scene().panBegan();
        scene().panEnded();
        // No clock time passes, so the car is put at home at once and not driven there.
        QVERIFY(near(position(scene().carPivot()), {}));
        QVERIFY(scene().motion().isIntroCompleted());
        f->gate.finishSplash(); // comes too late to drive in
        // The pan has completed the intro, so a splash that ends later must not send the car back
        // to its waiting place.
        QVERIFY(!scene().motion().isDrivingIn());
        QVERIFY(near(position(scene().carPivot()), {}));
    }

    void widgetRequestsCarryTheInputs()
    {
        SceneCarInputs inputs = CarSceneFixture::defaultInputs();
        inputs.lightCount = 9; // passed on as set
        inputs.widgetPoseYaw = 30;
        inputs.widgetPosePitch = -5;
        f->make(CarVariant::Complete, inputs);
        QCOMPARE(f->handOff.requests.size(), 1);
        const WidgetRenderRequest& r = f->handOff.requests.last();
        // The request carries 9 as it was given, although the scene's own lights treat it as 5.
        // Holding it to a range is left to the receiver.
        QCOMPARE(r.lightCount, 9);
        QCOMPARE(r.yawDeg, 30.0);
        QCOMPARE(r.pitchDeg, -5.0);
        QCOMPARE(r.plate, inputs.plate);
        QCOMPARE(r.modelURL, inputs.modelURL);
        QCOMPARE(r.state, inputs.modelState);
        QCOMPARE(r.paint, inputs.paint);
    }

    // A file that gives no car leaves the lit stage: pans do nothing, pinches and
    // taps still work.
    void stageWithoutCar()
    {
        f->make(CarVariant::Complete, CarSceneFixture::defaultInputs(), true, false);
        QVERIFY(!scene().carPivot());
        QVERIFY(scene().camera());
        QVERIFY(scene().stage().floor());
        QVERIFY(scene().stage().lights().rim);
        QVERIFY(!scene().stage().reflection());
        // With no car to aim at, a pan may begin anywhere. It is accepted but must leave the
        // camera where it is.
        QVERIFY(scene().panMayBegin({10, 10}));
        const QVector3D rest = position(scene().camera());
        scene().panBegan();
        scene().panChanged({50, 80});
        scene().panEnded();
        QVERIFY(near(position(scene().camera()), rest));
        QVERIFY(!scene().motion().isCameraGestureActive());
        QSignalSpy model(&scene(), &SceneCarCoordinator::modelTapped);
        scene().tap({200, 400});
        QCOMPARE(model.size(), 1);
        scene().pinchBegan();
        scene().pinchChanged(5);
        const float d = (rest - scene().motion().restCameraTarget()).length();
        // Without a car there is no outline to respect, so the limit comes from the distance
        // alone. At about 7.0, a third is 2.3, which is above 1.7, so 1.7 applies and the camera
        // stops at about 4.1.
        QVERIFY(std::abs((position(scene().camera()) - scene().motion().restCameraTarget()).length()
                         - d / std::min(1.7f, std::max(d / 3, 1.0f)))
                < 1e-3f);
        scene().pinchEnded();
        SceneCarInputs inputs = f->inputs;
        inputs.paint = RgbColor::fromRgb24(0x730712);
        inputs.modelState.doors[0] = true;
        // Paint and door changes arrive with no car to take them. The update has to pass over them
        // quietly and still make its request to the widget picture, which the last check reads.
        f->update(inputs);
        f->clock.advance(1);
        QCOMPARE(f->handOff.flushes, 0); // no intro, nothing flushed
        QVERIFY(!f->handOff.introCompletedAt.last());
    }
};

// Hands the test out as a plain QObject, so a runner can execute it without seeing the class,
// which is defined only in this source file.
std::unique_ptr<QObject> makeCarSceneTest()
{
    return std::make_unique<CarSceneTest>();
}

#include "test_carscene.moc"

// The rigs alone, on the stand-in car built without a scene around it: a state
// shown at once (without an animator, or asked for on one), as a car drawn
// offscreen is shown, and a car rigged without a dressing.
#include "modelgen/carmodel.h"
#include "scene3d/animation/animator.h"
#include "scene3d/animation/frameclock.h"
#include "scene3d/carnodes/carnames.h"
#include "scene3d/carnodes/carnodes.h"
#include "scene3d/dressing/cardressing.h"
#include "scene3d/gltf/gltfdocument.h"
#include "scene3d/rigs/carrigs.h"
#include "scene3d/scene/scenebuilder.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/scenenodes.h"
#include "scene3d/support/standinscene.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuick3DObject>
#include <QTest>

#include <cmath>
#include <map>
#include <memory>

namespace {

float yawOf(const QQuaternion& q)
{
    return 2 * std::atan2(q.y(), q.scalar());
}

float pitchOf(const QQuaternion& q)
{
    return 2 * std::atan2(q.x(), q.scalar());
}

CarModelState openCar()
{
    CarModelState state;
    state.doors = {true, true, true, true};
    state.windows = {0.78f, 0.26f, 0.78f, 0.26f};
    state.sunroof = 2;
    state.trunkOpen = true;
    state.hoodOpen = true;
    state.lightsOn = true;
    state.mirrorsFolded = true;
    return state;
}

} // namespace

class CarRigsTest : public QObject {
    Q_OBJECT

    // Every part of the car where `state` puts it.
    static void verifyShown(const CarRigs& rigs, const CarModelState& state)
    {
        for (std::size_t i = 0; i < 4; ++i) {
            const auto& rig = rigs.doorRigs()[i];
            if (!rig)
                continue;
            QVERIFY(std::abs(yawOf(rotation(rig->pivot)) - (state.doors[i] ? rig->openAngle : 0)) < 1e-4f);
            QVERIFY(rig->glass);
            QVERIFY(std::abs(position(rig->glass).y() - (rig->glassHomeY - state.windows[i] * rig->glassHeight))
                    < 1e-5f);
        }
        const QVector3D slid = rigs.sunroofHome() + QVector3D(0, 0.02f, -rigs.sunroofSlide());
        QVERIFY((position(rigs.sunroofPivot()) - (state.sunroof == 2 ? slid : rigs.sunroofHome())).length() < 1e-5f);
        QVERIFY(std::abs(pitchOf(rotation(rigs.trunkPivot())) - (state.trunkOpen ? 0.83775806f : 0)) < 1e-4f);
        QVERIFY(std::abs(pitchOf(rotation(rigs.hoodPivot())) - (state.hoodOpen ? -0.9075711f : 0)) < 1e-4f);
        QVERIFY(!rigs.mirrorRigs().isEmpty());
        for (const MirrorRig& mirror : rigs.mirrorRigs())
            QVERIFY(std::abs(yawOf(rotation(mirror.pivot)) - (state.mirrorsFolded ? mirror.foldedAngle : 0)) < 1e-4f);
    }

private slots:
    void cleanupTestCase() { standin::release(); }

    void showsEachStateAtOnceWithoutAnimator_data()
    {
        QTest::addColumn<int>("variant");
        QTest::newRow("complete") << int(CarVariant::Complete);
        QTest::newRow("no left rear door") << int(CarVariant::NoLeftRearDoor);
    }

    // A car drawn offscreen: dressed, rigged and shown in one state, with no
    // animation. Every later state shows at once too.
    void showsEachStateAtOnceWithoutAnimator()
    {
        QFETCH(int, variant);
        const auto car = standin::bareCar(static_cast<CarVariant>(variant));
        CarDressing dressing;
        dressing.dress(car.get(), RgbColor::fromRgb24(0x214C3D), ModelAppearance());
        CarRigs rigs(&dressing);
        rigs.build(standin::factory(), car.get());
        QCOMPARE(bool(rigs.doorRigs()[2]), variant == int(CarVariant::Complete));
        QCOMPARE(rigs.wheelPivots().size(), 4);
        QVERIFY(rigs.sunroofPivot() && rigs.trunkPivot() && rigs.hoodPivot());
        // The strips and the engine bay came with the rigs.
        QCOMPARE(dressing.ambientStripNodes().size(), 5);
        QCOMPARE(parentNode(dressing.ambientStripNodes()[1]), rigs.doorRigs()[0]->pivot);
        QVERIFY(!collectNodesContaining(car.get(), QStringLiteral("enginebaycoverplate")).isEmpty());

        const CarModelState open = openCar();
        rigs.show(open);
        QCOMPARE(rigs.shownState(), std::optional<CarModelState>(open));
        verifyShown(rigs, open);
        QVERIFY(dressing.lightsOn());
        for (const auto& lamp : dressing.lampMaterials())
            QCOMPARE(materials(lamp.slot.model).value(lamp.slot.index), CarDressing::lampLook(lamp, true));

        CarModelState closed;
        closed.sunroof = 1;
        rigs.show(closed);
        verifyShown(rigs, closed);
        QVERIFY(std::abs(pitchOf(rotation(rigs.sunroofPivot())) - 0.12217305f) < 1e-4f); // tilted
        QVERIFY(!dressing.lightsOn());
    }

    // On an animator a state can still be shown at once; the next animated one
    // then starts from there.
    void showsAtOnceOnAnAnimatorWhenAsked()
    {
        VirtualFrameClock clock;
        Animator animator(clock);
        const auto car = standin::bareCar();
        CarDressing dressing(&animator);
        dressing.dress(car.get(), RgbColor::fromRgb24(0x214C3D), ModelAppearance());
        CarRigs rigs(&dressing, &animator);
        rigs.build(standin::factory(), car.get());
        rigs.show(CarModelState()); // the first: at once
        QCOMPARE(animator.runningCount(), 0);
        rigs.show(openCar(), false);
        QCOMPARE(animator.runningCount(), 0);
        verifyShown(rigs, openCar());

        rigs.show(CarModelState());
        QVERIFY(animator.runningCount() > 0);
        clock.advance(0.35);
        const DoorRig& door = *rigs.doorRigs()[0];
        QVERIFY(std::abs(yawOf(rotation(door.pivot)) - door.openAngle / 2) < 0.02f); // half way closed
        clock.advance(0.4);
        verifyShown(rigs, CarModelState());
        QCOMPARE(animator.runningCount(), 0);
    }

    // Without a dressing the car is rigged all the same, with its engine bay but no
    // strips, and lamp states change nothing.
    void rigsWithoutDressing()
    {
        const auto car = standin::bareCar();
        CarRigs rigs;
        rigs.build(standin::factory(), car.get());
        QVERIFY(collectNodesContaining(car.get(), QStringLiteral("ambientstrip")).isEmpty());
        QVERIFY(!collectNodesContaining(car.get(), QStringLiteral("enginebaycoverplate")).isEmpty());
        QQuick3DObject* headlamp = collectNodesContaining(car.get(), QStringLiteral("qiandadeng_headlight_glass"))[0];
        rigs.show(openCar());
        verifyShown(rigs, openCar());
        QCOMPARE(materials(headlamp), sourceMaterials(headlamp));
    }
};

int main(int argc, char** argv)
{
    // Scene objects are made but never drawn: no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    CarRigsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_carrigs.moc"

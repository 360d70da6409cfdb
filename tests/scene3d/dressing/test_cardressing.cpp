// The dressing alone, on the stand-in car built without a scene around it and
// without an animator, as a car drawn offscreen or a cabin is dressed: the
// restyle of a bare car, lamps switched at once, and strips on a car without door
// rigs.
#include "modelgen/carmodel.h"
#include "scene3d/carnodes/carnames.h"
#include "scene3d/carnodes/carnodes.h"
#include "scene3d/decorations/plate.h"
#include "scene3d/dressing/cardressing.h"
#include "scene3d/gltf/gltfdocument.h"
#include "scene3d/scene/scenebuilder.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/sceneimage.h"
#include "scene3d/scene/scenenodes.h"
#include "scene3d/support/standinscene.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuick3DObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const RgbColor wine = RgbColor::fromRgb24(0x730712);
const RgbColor silver = RgbColor::fromRgb24(0xB3BAC4);

// The materials every model of the car shows, in walking order.
QList<QList<SceneMaterial>> shownMaterials(QQuick3DObject* root)
{
    QList<QList<SceneMaterial>> all;
    for (QQuick3DObject* node : geometryNodes(root))
        all << materials(node);
    return all;
}

} // namespace

class CarDressingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { standin::useTestAtlas(); }

    void cleanupTestCase()
    {
        setPlateAtlasPath({});
        standin::release();
    }

    // The paint reaches the body and the glass takes the tint; plates and lamps
    // keep what the file gave; restyling builds on the file, never on itself.
    void dressesABareCar()
    {
        const auto car = standin::bareCar();
        ModelAppearance appearance;
        appearance.glassTint = 0.3; // held to 0.55
        CarDressing dressing;
        dressing.dress(car.get(), wine, appearance);
        QCOMPARE(dressing.car(), car.get());
        QVERIFY(dressing.isDressedIn(wine, appearance));
        QVERIFY(!dressing.isDressedIn(silver, appearance));

        QVERIFY(!dressing.paintMaterials().isEmpty());
        for (const CarDressing::MaterialSlot& slot : dressing.paintMaterials()) {
            const SceneMaterial shown = materials(slot.model).value(slot.index);
            const QColor paint = wine.toQColor();
            QVERIFY2(shown.diffuseColor == paint || shown.multiplyColor == paint, qPrintable(nodeName(slot.model)));
        }
        QQuick3DObject* windshield = collectNodesContaining(car.get(), QStringLiteral("windshield_glass")).value(0);
        QVERIFY(windshield);
        QVERIFY(std::abs(materials(windshield).value(0).transparency - 0.55f) < 1e-6f);
        for (const char* kept : {"chepai_rear", "qiandadeng_headlight_glass", "weideng_red_plastic"}) {
            QQuick3DObject* node = collectNodesContaining(car.get(), QString::fromLatin1(kept)).value(0);
            QVERIFY2(node, kept);
            QCOMPARE(materials(node), sourceMaterials(node));
        }

        const auto inWine = shownMaterials(car.get());
        dressing.restyle(silver, appearance);
        QVERIFY(shownMaterials(car.get()) != inWine);
        dressing.restyle(wine, appearance);
        QCOMPARE(shownMaterials(car.get()), inWine);
    }

    // Two cars with the same plate show it over one copy of its pixels, each with a
    // texture image of its own: a scene made again (the pose sheet's preview at every
    // opening) leaves no plate of its own behind in what Qt Quick 3D keeps.
    void carsWithOnePlateShareItsPixels()
    {
        const auto plateImage = [](QQuick3DObject* root) {
            for (QQuick3DObject* node : depthFirst(root))
                for (const SceneMaterial& m : materials(node))
                    if (m.diffuseTexture && m.diffuseTexture->name == QLatin1String("plate"))
                        return m.diffuseTexture;
            return std::shared_ptr<const GltfImage>();
        };
        const auto one = standin::bareCar();
        const auto other = standin::bareCar();
        CarDressing first;
        CarDressing second;
        first.dress(one.get(), wine, ModelAppearance());
        second.dress(other.get(), wine, ModelAppearance());
        first.setPlate(QStringLiteral("沪A12345"));
        second.setPlate(QStringLiteral("沪A12345"));
        const auto a = plateImage(one.get());
        const auto b = plateImage(other.get());
        QVERIFY(a && b);
        QVERIFY(a != b);
        QVERIFY(a->rgba.isSharedWith(b->rgba));

        // Another plate is drawn anew.
        second.setPlate(QStringLiteral("京B67890"));
        const auto c = plateImage(other.get());
        QVERIFY(c);
        QVERIFY(!c->rgba.isSharedWith(a->rgba));
        QVERIFY(toQImage(*c) != toQImage(*a));
    }

    // A part added after the first dressing is not the file's: it keeps its own
    // materials through every restyle.
    void partsAddedLaterKeepTheirMaterials()
    {
        const auto car = standin::bareCar();
        CarDressing dressing;
        dressing.dress(car.get(), wine, ModelAppearance());
        SceneMaterial own;
        own.diffuseColor = QColor(10, 200, 10);
        QQuick3DObject* added = standin::factory().createPrimitive(car.get(), QStringLiteral("car_paint_added"),
                                                                   QStringLiteral("#Cube"), own);
        QVERIFY(added);
        const QList<SceneMaterial> before = materials(added);
        QCOMPARE(before.value(0).diffuseColor, own.diffuseColor);
        dressing.restyle(silver, ModelAppearance());
        QCOMPARE(materials(added), before);
    }

    // Without an animator the lamps switch at once, whatever the time given.
    void lampsSwitchAtOnceWithoutAnimator()
    {
        const auto car = standin::bareCar();
        CarDressing dressing;
        dressing.dress(car.get(), wine, ModelAppearance());
        dressing.prepareLamps();
        const auto& lamps = dressing.lampMaterials();
        QVERIFY(lamps.size() >= 6);
        const auto shown = [](const CarDressing::LampMaterial& lamp) {
            return materials(lamp.slot.model).value(lamp.slot.index);
        };
        for (const auto& lamp : lamps)
            QCOMPARE(shown(lamp), CarDressing::lampLook(lamp, false));
        dressing.setLightsOn(true, 0.4);
        QVERIFY(dressing.lightsOn());
        for (const auto& lamp : lamps) {
            QCOMPARE(shown(lamp), CarDressing::lampLook(lamp, true));
            QCOMPARE(shown(lamp).emissionIntensity, 3.0f);
        }
        dressing.setLightsOn(false, 0.4);
        for (const auto& lamp : lamps)
            QCOMPARE(shown(lamp), CarDressing::lampLook(lamp, false));
    }

    void stripsOnTheBodyFollowTheColour_data()
    {
        QTest::addColumn<int>("ambient");
        QTest::addColumn<int>("override"); // -1 none, 0 off, 1 on
        QTest::addColumn<QColor>("colour"); // invalid: hidden

        QTest::newRow("off: hidden") << int(AmbientColor::off) << -1 << QColor();
        QTest::newRow("red") << int(AmbientColor::red) << -1 << QColor(0xFF, 0x3B, 0x30);
        QTest::newRow("off, forced on: ice blue") << int(AmbientColor::off) << 1 << QColor(127, 212, 255);
        QTest::newRow("violet, forced off: hidden") << int(AmbientColor::violet) << 0 << QColor();
    }

    // Strips on a car without door rigs (a cabin's): all five stay on the body,
    // light in the appearance's ambient colour and keep their looks through a
    // restyle.
    void stripsOnTheBodyFollowTheColour()
    {
        QFETCH(int, ambient);
        QFETCH(int, override);
        QFETCH(QColor, colour);
        const auto car = standin::bareCar();
        ModelAppearance appearance;
        appearance.ambient = static_cast<AmbientColor>(ambient);
        CarDressing dressing;
        dressing.dress(car.get(), wine, appearance);
        dressing.buildAmbientStrips(standin::factory());
        if (override >= 0)
            dressing.setAmbientOverride(override == 1);
        dressing.restyle(silver, appearance);

        const auto strips = dressing.ambientStripNodes();
        QCOMPARE(strips.size(), 5);
        for (QQuick3DObject* strip : strips) {
            QCOMPARE(parentNode(strip), car.get());
            QCOMPARE(isHidden(strip), !colour.isValid());
            const SceneMaterial look = materials(strip).value(0);
            QCOMPARE(look.emissionIntensity, colour.isValid() ? 2.0f : 0.0f);
            if (colour.isValid())
                QCOMPARE(look.emissionColor.rgb(), colour.rgb());
        }
        QCOMPARE(dressing.ambientStripColour().has_value(), colour.isValid());
        // Where the table puts them, in the car's space.
        QVERIFY((convertPosition({}, strips[1], car.get()) - QVector3D(0.648f, 0.98f, 0.43f)).length() < 1e-4f);
    }
};

int main(int argc, char** argv)
{
    // Scene objects are made but never drawn: no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    CarDressingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_cardressing.moc"

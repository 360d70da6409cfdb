/*
 * Loads a car model into the review view and checks pictures, picks and status changes against
 * known points of the car. One fixture, opened in initTestCase, serves all the tests; init reloads
 * the model before each, because tests repaint, open and rig the car in place. Expected points are
 * projected to pixels, where a mean colour or pickModel gives the answer. Two tests drive a
 * CarReview of their own to watch loading and failing apart from the view. Several pictures are
 * also saved as artifacts to be looked at.
 */
#include "scene3d/carnodes/carnames.h"
#include "scene3d/carnodes/carnodes.h"
#include "scene3d/carreview.h"
#include "scene3d/interiorscene.h"
#include "scene3d/modelcache/modelfilecache.h"
#include "scene3d/render/offscreenrenderer.h"
#include "scene3d/render/picking.h"
#include "scene3d/review/reviewtestsupport.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/scenenodes.h"

#include <QDir>
#include <QQuick3D>
#include <QQuick3DObject>
#include <QQuickItem>
#include <QSignalSpy>
#include <QSurfaceFormat>
#include <QTemporaryFile>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Refers to the statically linked plugin, so that the linker keeps it and the QML engine finds the
// module's types.
Q_IMPORT_QML_PLUGIN(Tovren_Scene3DPlugin)

namespace {

QString modelPath(const char* file)
{
    // The directory is a macro from the build and must be a string literal, because QStringLiteral
    // accepts nothing else.
    return QDir(QStringLiteral(TOVREN_MODEL_DIR)).filePath(QString::fromLatin1(file));
}

// The first node of the car whose name contains `text`.
QQuick3DObject* findNode(QQuick3DObject* car, const QString& text)
{
    // value(0) gives null for an empty list where an index would assert, so a name that is not
    // found comes back as null.
    return collectNodesContaining(car, text).value(0);
}

// Where the middle of the node's box lands in the view.
QPoint projectedCentre(QQuickItem* view, QQuick3DObject* node)
{
    // With null for the second argument the box is in scene space, which is what projected()
    // takes; passing the car there gives the car's own space.
    const GltfBounds box = boundingBox({node}, nullptr);
    return projected(view, (box.min + box.max) / 2);
}

// The sum of the three channel differences, from 0 to 765. (200, 200, 200) against (190, 195, 205)
// gives 10 + 5 + 5 = 20.
int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// What a point of the picture should show.
enum class Shows { Car, Background, Dark };
// One expectation about a view: the point is projected, and the mean colour around its pixel is
// judged by `shows`.
struct Probe {
    QVector3D point; // in the car's space
    Shows shows;
};

// The checks return from this helper only: a picture that cannot be saved marks the test as
// failed, but the test runs on.
void saveArtifact(const QImage& image, const QString& name)
{
    QVERIFY(QDir().mkpath(QStringLiteral(TOVREN_ARTIFACT_DIR)));
    QVERIFY(image.save(QDir(QStringLiteral(TOVREN_ARTIFACT_DIR)).filePath(name)));
}

// The rigs the exterior scene builds from the model, turned to show everything
// open: doors 55 degrees out, hood up 52 degrees, tailgate up 48 degrees, the
// sunroof slid back over the roof.
void openEverything(SceneFactory& factory, QQuick3DObject* car)
{
    QList<QQuick3DObject*> sunroofParts;
    const QList<QQuick3DObject*> sunroof = collectSunroofNodes(car);
    for (QQuick3DObject* node : sunroof)
        sunroofParts += geometryNodes(node);
    if (!sunroof.isEmpty()) {
        const GltfBounds box = boundingBox(sunroofParts, car);
        // The pivot sits in the middle of the panel's width and height, just behind its front
        // edge, as the front of the car is towards +z.
        const QVector3D home((box.min.x() + box.max.x()) / 2, (box.min.y() + box.max.y()) / 2, box.max.z() - 0.02f);
        QQuick3DObject* pivot = makePivot(factory, car, sunroof, home);
        // Up a little and back by 82 percent of the panel's length: a panel 1.0 long moves 0.82
        // towards the rear, over the roof.
        setPosition(pivot, home + QVector3D(0, 0.02f, -(box.max.z() - box.min.z()) * 0.82f));
    }
    for (const QString& prefix : doorPrefixes()) {
        // A prefix for which no rig can be made is passed over. The rig's angle is in radians,
        // while fromAxisAndAngle takes degrees.
        if (const std::optional<DoorRig> rig = makeDoorRig(factory, car, prefix))
            setRotation(rig->pivot, QQuaternion::fromAxisAndAngle(0, 1, 0, qRadiansToDegrees(rig->openAngle)));
    }
    QList<QQuick3DObject*> hoodParts;
    const QList<QQuick3DObject*> hood = collectHoodNodes(car);
    for (QQuick3DObject* node : hood)
        hoodParts += geometryNodes(node);
    if (!hood.isEmpty()) {
        const GltfBounds box = boundingBox(hoodParts, car);
        // The hinge is at the hood's rear edge, near its top, so that the front end swings.
        QQuick3DObject* pivot = makePivot(factory, car, hood, {0, box.max.y() - 0.02f, box.min.z() + 0.03f});
        // Negative, because a positive turn about x lowers what lies towards +z. At -52 degrees a
        // point 1.0 ahead of the hinge rises by about 0.79.
        setRotation(pivot, QQuaternion::fromAxisAndAngle(1, 0, 0, -52));
    }
    QList<QQuick3DObject*> lidParts;
    const QList<QQuick3DObject*> lid = collectTrunkNodes(car);
    for (QQuick3DObject* node : lid) {
        for (QQuick3DObject* part : geometryNodes(node)) {
            // Only these parts shape the box that places the hinge; other geometry under the same
            // nodes would shift it. The whole nodes still move with the pivot.
            if (isTrunkPart(nodeName(part)))
                lidParts << part;
        }
    }
    if (!lid.isEmpty()) {
        const GltfBounds box = boundingBox(lidParts, car);
        // The hinge is at the front edge, the greatest z, with the lid reaching back from it. The
        // turn is therefore positive: what lies towards -z goes up.
        QQuick3DObject* pivot = makePivot(factory, car, lid, {0, box.max.y() - 0.03f, box.max.z() - 0.02f});
        setRotation(pivot, QQuaternion::fromAxisAndAngle(1, 0, 0, 48));
    }
}

// Every lamp part shows its lit colour, as the lamps switched on do.
void lightLamps(QQuick3DObject* car)
{
    for (QQuick3DObject* node : geometryNodes(car)) {
        const QString name = nodeName(node);
        if (!isHeadlamp(name) && !isTailLamp(name))
            continue;
        QList<SceneMaterial> lit = materials(node);
        for (SceneMaterial& m : lit) {
            // Constant lighting shows the colour as it is, whatever the lights of the scene do.
            m.lightingModel = SceneMaterial::LightingModel::Constant;
            m.showColour(isHeadlamp(name) ? QColor::fromRgbF(1, 0.98f, 0.92f) : QColor::fromRgbF(1, 0.05f, 0.03f));
        }
        // The loop changed the local list, so it has to be set on the node to take effect.
        setMaterials(node, lit);
    }
}

} // namespace

// Lets lists of probes travel as a test data column. It stands outside the unnamed namespace
// because the macro specialises a template of Qt's.
Q_DECLARE_METATYPE(Probe)

class CarReviewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void rendersTheDressedCar();
    void viewsOfTheCar_data();
    void viewsOfTheCar();
    void openedCarShowsItsInside();
    void cabinCameraSeesTheDashboard();
    void litLampsGlow_data();
    void litLampsGlow();
    void bodyShowsThePaint_data();
    void bodyShowsThePaint();
    void lightPaintIsBrighterThanDark();
    void pickAtDoorNamesTheDoor_data();
    void pickAtDoorNamesTheDoor();
    void unreadableModelShowsNoCar_data();
    void unreadableModelShowsNoCar();
    void carWaitsForItsContainerAndLeavesWithItsSource();
    void partsRiggedAfterFirstFrameDrawAndPick();

private:
    // The spot on the left front door where the paint is read. findNode must find the panel, as
    // the result is not checked here.
    QPoint doorCentre() const { return projectedCentre(view, findNode(review->car(), "lf_door_cheqi")); }
    // Where a point of the car's space lands in the view.
    QPoint at(const QVector3D& point) const { return projected(view, convertPosition(point, review->car(), nullptr)); }

    // Owns the renderer and the scene in it; the three pointers below are copies of what it holds.
    ReviewViewFixture fixture;
    OffscreenRenderer* renderer = nullptr;
    CarReview* review = nullptr; // the view's own
    QQuickItem* view = nullptr; // its View3D
    // The camera as the view sets it up, read before any test moves it, so that init can put it
    // back.
    QVector3D defaultEye;
    float defaultFieldOfView = 0;
    float defaultNear = 0;
};

void CarReviewTest::initTestCase()
{
    QVERIFY(fixture.open());
    renderer = fixture.renderer.get();
    review = fixture.review;
    view = fixture.view;
    QCOMPARE(review->status(), CarReview::Status::Null);
    QVERIFY(fixture.root->setProperty("source", QUrl::fromLocalFile(modelPath("solvane8.glb"))));
    // Loading ends in the event loop, so the status is polled and not compared once.
    QTRY_COMPARE(review->status(), CarReview::Status::Ready);
    QVERIFY(review->car());
    QCOMPARE(parentNode(review->car()), review->container());
    QObject* camera = view->property("camera").value<QObject*>();
    QVERIFY(camera);
    defaultEye = camera->property("position").value<QVector3D>();
    defaultFieldOfView = camera->property("fieldOfView").toFloat();
    defaultNear = camera->property("clipNear").toFloat();
}

// Every case starts from the model as loaded, seen from the review's camera.
void CarReviewTest::init()
{
    // Clearing the source takes the old car out of the scene, along with the rigs, lamp colours
    // and glass a test may have left in it. The second assignment then builds a fresh one.
    fixture.root->setProperty("source", QUrl());
    fixture.root->setProperty("source", QUrl::fromLocalFile(modelPath("solvane8.glb")));
    QTRY_COMPARE(review->status(), CarReview::Status::Ready);
    review->setPaint(PaintChoice::silver);
    // The target is written out because only the eye, the field of view and the near plane were
    // read from the camera.
    placeCamera(view, defaultEye, {0, 0.65f, 0}, defaultFieldOfView, defaultNear);
}

void CarReviewTest::rendersTheDressedCar()
{
    review->setPaint(PaintChoice::silver);
    const QImage image = renderer->render();
    QCOMPARE(image.size(), QSize(960, 600));

    // The normalised car fills the middle of the view: the image is not just the
    // background there.
    const QColor corner = meanColour(image, {10, 10});
    const QColor door = meanColour(image, doorCentre());
    QVERIFY2(corner != door, qPrintable(describe(corner) + " " + describe(door)));
    saveArtifact(image, "car-review.png");
}

void CarReviewTest::bodyShowsThePaint_data()
{
    QTest::addColumn<int>("paintCase");
    QTest::addColumn<int>("lead"); // the channel that leads (0 red, 1 green)...
    QTest::addColumn<int>("over"); // ...over this one

    QTest::newRow("agate red") << int(PaintChoice::agateRed) << 0 << 1;
    QTest::newRow("emerald") << int(PaintChoice::emerald) << 1 << 0;
}

void CarReviewTest::bodyShowsThePaint()
{
    QFETCH(int, paintCase);
    QFETCH(int, lead);
    QFETCH(int, over);

    review->setPaint(PaintChoice::silver);
    const QColor silver = meanColour(renderer->render(), doorCentre());
    review->setPaint(static_cast<PaintChoice>(paintCase));
    const QColor painted = meanColour(renderer->render(), doorCentre());

    // Only red and green are ever asked for; any index but 0 gives green.
    const auto channel = [](const QColor& c, int i) { return i == 0 ? c.red() : c.green(); };
    // Red must lead green by 8 or more for the red paint, and green must lead red for the emerald.
    // Silver is held to less than 8 on the same pair, so the lead comes from the paint and not
    // from the light.
    QVERIFY2(channel(painted, lead) >= channel(painted, over) + 8, qPrintable(describe(painted)));
    // Silver is a neutral grey, and the change of paint changes the pixels.
    QVERIFY2(qAbs(channel(silver, lead) - channel(silver, over)) < 8, qPrintable(describe(silver)));
}

void CarReviewTest::lightPaintIsBrighterThanDark()
{
    review->setPaint(PaintChoice::graphiteBlack);
    const QColor black = meanColour(renderer->render(), doorCentre());
    review->setPaint(PaintChoice::pearlWhite);
    const QColor white = meanColour(renderer->render(), doorCentre());
    // lightness() runs from 0 to 255, so a white read as 200 needs a black below 160 at the same
    // spot.
    QVERIFY2(white.lightness() > black.lightness() + 40, qPrintable(describe(white) + " " + describe(black)));
}

void CarReviewTest::viewsOfTheCar_data()
{
    QTest::addColumn<QString>("file");
    // The car's left is +x, its front is +z and y points up. An eye at x = 9 therefore sees the
    // left side, and one at z = 8 the front.
    QTest::addColumn<QVector3D>("eye");
    QTest::addColumn<QVector3D>("target");
    QTest::addColumn<float>("fieldOfView");
    QTest::addColumn<QList<Probe>>("probes");

    // The car seen from its left side, from behind on the left, from the front
    // and its front left wheel close up. The probes check the outline: body where
    // the car is, the studio behind it above the roof, beyond its ends and under
    // its floor, black rubber on the tyres.
    QTest::newRow("side") << "car-side.png" << QVector3D(9.0f, 0.9f, 0.0f) << QVector3D(0, 0.75f, 0) << 32.0f
                          << QList<Probe>{
                                 {{0.86f, 0.65f, 0.45f}, Shows::Car},      {{0.86f, 0.65f, -1.8f}, Shows::Car},
                                 {{0.7f, 1.35f, -0.5f}, Shows::Car},       {{0.8f, 1.75f, 0.0f}, Shows::Background},
                                 {{0.8f, 0.6f, 2.5f}, Shows::Background},  {{0.8f, 0.6f, -2.5f}, Shows::Background},
                                 {{0.9f, 0.08f, 0.0f}, Shows::Background}, {{0.9f, 0.64f, 1.453f}, Shows::Dark},
                                 {{0.9f, 0.04f, -1.312f}, Shows::Dark}};
    QTest::newRow("rear three-quarter") << "car-rear.png" << QVector3D(4.8f, 1.8f, -5.4f) << QVector3D(0, 0.7f, 0)
                                        << 38.0f
                                        << QList<Probe>{{{0.0f, 0.8f, -2.2f}, Shows::Car},
                                                        {{0.0f, 1.9f, -1.0f}, Shows::Background}};
    // The middle of the front must be dark, while a point 0.6 to the side at about the same height
    // only has to differ from the background.
    QTest::newRow("front") << "car-front.png" << QVector3D(0.0f, 1.0f, 8.0f) << QVector3D(0, 0.75f, 0) << 30.0f
                           << QList<Probe>{{{0.0f, 0.65f, 2.2f}, Shows::Dark},
                                           {{0.6f, 0.6f, 2.2f}, Shows::Car},
                                           {{0.0f, 1.7f, 2.2f}, Shows::Background}};
    // A point on the tyre 0.3 ahead of the wheel's centre, at z 1.753. The side view probes the
    // same wheel 0.3 above that centre, at height 0.34 + 0.3 = 0.64.
    QTest::newRow("wheel") << "car-wheel.png" << QVector3D(2.6f, 0.5f, 2.2f) << QVector3D(0.8f, 0.38f, 1.45f) << 26.0f
                           << QList<Probe>{{{0.9f, 0.34f, 1.453f + 0.3f}, Shows::Dark}};
}

void CarReviewTest::viewsOfTheCar()
{
    QFETCH(QString, file);
    QFETCH(QVector3D, eye);
    QFETCH(QVector3D, target);
    QFETCH(float, fieldOfView);
    QFETCH(QList<Probe>, probes);
    placeCamera(view, eye, target, fieldOfView, defaultNear);
    const QImage image = renderer->render();
    saveArtifact(image, file);

    // The corner stands for the background, so the camera of each row has to leave the car out of
    // it. With the default radius, pixels 7 to 13 both ways are read.
    const QColor background = meanColour(image, {10, 10});
    for (const Probe& probe : probes) {
        // The local name hides the member function, hence the this-> in front of the call.
        const QPoint at = this->at(probe.point);
        const QColor seen = meanColour(image, at);
        const QString where = QStringLiteral("(%1, %2) %3").arg(at.x()).arg(at.y()).arg(describe(seen));
        // Car needs a distance above 30 and Background one of at most 6, so a washed-out colour
        // between the two fits neither. Dark is judged by its own lightness, without regard to the
        // background.
        switch (probe.shows) {
        case Shows::Car:
            QVERIFY2(distance(seen, background) > 30, qPrintable(where));
            break;
        case Shows::Background:
            QVERIFY2(distance(seen, background) <= 6, qPrintable(where));
            break;
        case Shows::Dark:
            QVERIFY2(seen.lightness() < 40, qPrintable(where));
            break;
        }
    }
}

// With every door, the hood, the tailgate and the sunroof open: where the hood
// was, the dark well under it shows; from behind, the opened rear door shows its
// upholstered card and the open tailgate the load floor.
void CarReviewTest::openedCarShowsItsInside()
{
    placeCamera(view, {5.2f, 2.6f, 3.6f}, {0, 0.7f, 0.1f}, 40, defaultNear);
    // Taken before the parts are opened, since openEverything changes this very car and the closed
    // picture could not be drawn afterwards.
    const QImage closed = renderer->render();
    // One pixel serves both pictures, because the camera stays put and the point is fixed in the
    // car's space, not on the hood.
    const QPoint hood = at({0.2f, 1.0f, 1.7f});
    SceneFactory factory(renderer->engine());
    openEverything(factory, review->car());
    const QImage image = renderer->render();
    saveArtifact(image, "car-open.png");
    // If the closed hood reads 150, the open well must read below 120.
    QVERIFY2(meanColour(image, hood).lightness() + 30 < meanColour(closed, hood).lightness(),
             qPrintable(describe(meanColour(image, hood)) + " " + describe(meanColour(closed, hood))));

    placeCamera(view, {4.2f, 2.4f, -5.6f}, {0, 0.8f, -0.6f}, 40, defaultNear);
    const QImage rear = renderer->render();
    saveArtifact(rear, "car-open-rear.png");
    // Names the first model at a point of the car's space, looking through glass so that windows
    // do not hide what is behind them. Nothing hit gives an empty name, which matches no expected
    // one.
    const auto seenAt = [this](const QVector3D& point) {
        QQuick3DObject* hit = pickModel(view, this->at(point), [](QQuick3DObject* model) {
            return nodeName(model).toLower().contains(QLatin1String("glass"));
        });
        return hit ? nodeName(hit) : QString();
    };
    // Measured after the door has been opened, so the middle of the box is where the swing has
    // carried the card. The box is in the car's space because seenAt expects that.
    const GltfBounds card = boundingBox({findNode(review->car(), "lr_door_map_inner")}, review->car());
    QCOMPARE(seenAt((card.min + card.max) / 2), QStringLiteral("lr_door_map_inner"));
    QCOMPARE(seenAt({0.0f, 0.62f, -1.9f}), QStringLiteral("trunk_houbeixiang"));
}

// From the cabin camera, through light glass: the dashboard ahead with its four
// vents, the steering wheel on the left (driver's) side.
void CarReviewTest::cabinCameraSeesTheDashboard()
{
    InteriorScene::applyCabinGlass(review->car());
    // The near plane is drawn in to 0.05, so that parts close to the eye inside the cabin are not
    // cut away.
    placeCamera(view, {0, 1.17f, -0.39f}, {0, 0.8f, 1.0f}, 75, 0.05f);
    const QImage image = renderer->render();
    saveArtifact(image, "car-cabin.png");

    // Not the studio: the dashboard fills the middle of the picture.
    const QColor studio = review->backgroundColor();
    QVERIFY2(distance(meanColour(image, {480, 300}), studio) > 30, qPrintable(describe(meanColour(image, {480, 300}))));
    for (const QVector3D& vent : {QVector3D(0.5f, 0.9f, 0.6f), QVector3D(-0.5f, 0.9f, 0.74f),
                                  QVector3D(0.17f, 0.8f, 0.55f), QVector3D(-0.17f, 0.8f, 0.55f)}) {
        const QPoint p = at(vent);
        // Has to be checked first: outside the image meanColour gives an invalid colour, whose
        // lightness of 0 would pass for dark below.
        QVERIFY2(image.rect().contains(p), qPrintable(QStringLiteral("%1 %2").arg(p.x()).arg(p.y())));
        QVERIFY2(meanColour(image, p).lightness() < 40, qPrintable(describe(meanColour(image, p))));
    }
    // A point on the rim, 0.165 from the wheel's centre at (0.40, 0.905, 0.47), along a direction
    // tilted forward. That comes to a height of about 1.060 and a z of about 0.526.
    const QPoint wheel = at({0.40f, 0.905f + 0.165f * 0.94f, 0.47f + 0.165f * 0.34f});
    // The eye looks towards +z, so the car's left, +x, falls in the left half of the picture,
    // below column 480.
    QVERIFY2(wheel.x() < 480 && meanColour(image, wheel).lightness() < 40,
             qPrintable(describe(meanColour(image, wheel))));
}

void CarReviewTest::litLampsGlow_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QVector3D>("eye");
    QTest::addColumn<QVector3D>("lamp"); // a point on a lamp's light
    // Chooses which colour counts as lit: near white for the headlamps, strong red for the tail
    // lamps.
    QTest::addColumn<bool>("head");
    QTest::newRow("front") << "car-lamps.png" << QVector3D(4.0f, 1.4f, 6.0f) << QVector3D(0.0f, 0.792f, 2.198f) << true;
    QTest::newRow("rear") << "car-lamps-rear.png" << QVector3D(4.0f, 1.5f, -6.0f) << QVector3D(0.0f, 0.962f, -2.18f)
                          << false;
}

void CarReviewTest::litLampsGlow()
{
    QFETCH(QString, file);
    QFETCH(QVector3D, eye);
    QFETCH(QVector3D, lamp);
    QFETCH(bool, head);
    placeCamera(view, eye, {0, 0.7f, 0}, 38, defaultNear);
    const QPoint at = this->at(lamp);
    const auto lit = [head](const QColor& c) {
        // lightLamps sets about (255, 250, 235) in front, a lightness of 245, and about (255, 13,
        // 8) at the rear. Both clear these limits with room to spare.
        return head ? c.lightness() > 220 : c.red() > 200 && c.green() < 90 && c.blue() < 90;
    };
    // Nothing near the point may look lit beforehand, or the check at the end would prove nothing.
    // One pixel within 4 is enough for a match, so the point need not land exactly on the lamp.
    QVERIFY(!anyNear(renderer->render(), at, 4, lit));
    lightLamps(review->car());
    const QImage image = renderer->render();
    saveArtifact(image, file);
    QVERIFY(anyNear(image, at, 4, lit));
}

void CarReviewTest::pickAtDoorNamesTheDoor_data()
{
    // The node whose middle is aimed at. The hit may be another part of that door, so `door` gives
    // only the prefix its name must start with.
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("door");

    // The view looks at the car's left side and front.
    QTest::newRow("left front") << "lf_door_cheqi"
                                << "lf_door_";
    QTest::newRow("left rear") << "lr_door_cheqi"
                               << "lr_door_";
}

void CarReviewTest::pickAtDoorNamesTheDoor()
{
    QFETCH(QString, panel);
    QFETCH(QString, door);

    // Draws a frame first, so that the pick works on the reloaded car and the camera as init has
    // set them.
    renderer->render();
    QQuick3DObject* node = findNode(review->car(), panel);
    QVERIFY(node);
    const QPoint at = projectedCentre(view, node);
    // Glass is skipped, so a pane in the line of sight does not take the hit.
    QQuick3DObject* hit = pickModel(
        view, at, [](QQuick3DObject* model) { return nodeName(model).toLower().contains(QLatin1String("glass")); });
    QVERIFY(hit);
    QVERIFY2(nodeName(hit).toLower().startsWith(door), qPrintable(nodeName(hit)));
}

void CarReviewTest::unreadableModelShowsNoCar_data()
{
    QTest::addColumn<QByteArray>("bytes"); // null: no file
    QTest::addColumn<QString>("message"); // the start of it

    QTest::newRow("no model") << QByteArray(4096, 'x') << QStringLiteral("模型文件无法解析");
    QTest::newRow("no file") << QByteArray() << QStringLiteral("模型文件无法读取");
}

void CarReviewTest::unreadableModelShowsNoCar()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(bytes);
    // Closing flushes the bytes but leaves the file in place; QTemporaryFile removes it when it is
    // destroyed, after the load has ended.
    file.close();
    const QString path = bytes.isNull() ? modelPath("no-such-file.glb") : file.fileName();

    CarReview other;
    // Shares the view's container, so that a car wrongly added by the failed load would show up
    // among its children.
    other.setContainer(review->container());
    // Set up before the source is given, so that the change to loading is counted as well.
    QSignalSpy changed(&other, &CarReview::statusChanged);
    other.setSource(QUrl::fromLocalFile(path));
    QTRY_COMPARE(other.status(), CarReview::Status::Error);
    QVERIFY2(other.errorMessage().startsWith(message), qPrintable(other.errorMessage()));
    QVERIFY(!other.car());
    QCOMPARE(childNodes(review->container()).size(), 1); // the view's own car alone
    QCOMPARE(changed.size(), 2); // loading, then the error
}

// A second scene of one file takes the parse the first one caused.
void CarReviewTest::carWaitsForItsContainerAndLeavesWithItsSource()
{
    // Read after init has loaded the same file, so an unchanged count at the end shows that this
    // scene caused no parse.
    const int parses = ModelFileCache::shared().parseCount();
    SceneFactory factory(renderer->engine());
    // Declared before `other`, so the container is destroyed after it and is still there while
    // `other` goes away.
    std::unique_ptr<QQuick3DObject> container(factory.createNode(nullptr));

    CarReview other;
    other.setSource(QUrl::fromLocalFile(modelPath("solvane8.glb")));
    // Runs the event loop for a while to let the document arrive; without a container the status
    // must stay at loading all the same.
    QTest::qWait(50);
    QCOMPARE(other.status(), CarReview::Status::Loading);
    other.setContainer(container.get());
    // Compared at once, without polling: with the document at hand, setContainer itself builds the
    // car.
    QCOMPARE(other.status(), CarReview::Status::Ready);
    QVERIFY(other.car());
    QCOMPARE(childNodes(container.get()), QList<QQuick3DObject*>{other.car()});
    QVERIFY(findNode(other.car(), "lf_door_cheqi"));
    QCOMPARE(ModelFileCache::shared().parseCount(), parses);

    other.setSource(QUrl());
    QCOMPARE(other.status(), CarReview::Status::Null);
    QVERIFY(!other.car());
    // The car goes with its source, while the container, which belongs to the test, stays and is
    // empty.
    QVERIFY(childNodes(container.get()).isEmpty());
}

// Rigs are built into a car that has been drawn already: the parts moved under
// their new pivots are drawn and picked where they were, and turn with the pivot.
void CarReviewTest::partsRiggedAfterFirstFrameDrawAndPick()
{
    QQuick3DObject* car = review->car();
    QQuick3DObject* panel = findNode(car, "lf_door_cheqi");
    QVERIFY(panel);
    const auto skipGlass = [](QQuick3DObject* model) {
        return nodeName(model).toLower().contains(QLatin1String("glass"));
    };
    // The lower-case name of the model at a pixel. A miss gives an empty string, which fails the
    // startsWith and contains checks below.
    const auto hitName = [&](QPoint at) {
        QQuick3DObject* hit = pickModel(view, at, skipGlass);
        return hit ? nodeName(hit).toLower() : QString();
    };

    const QImage before = renderer->render();
    // The two pixels are noted before any rig is made; later checks return to them to see that
    // nothing has moved.
    const QPoint doorAt = projectedCentre(view, panel);
    QQuick3DObject* housing = nullptr;
    for (QQuick3DObject* part : collectMirrorParts(car, "lf_door_")) {
        // If several parts count as housing, the last one is used.
        if (isMirrorHousing(nodeName(part)))
            housing = part;
    }
    QVERIFY(housing);
    const QPoint mirrorAt = projectedCentre(view, housing);
    QVERIFY2(hitName(doorAt).startsWith("lf_door_"), qPrintable(hitName(doorAt)));
    QVERIFY2(hitName(mirrorAt).contains("daochejing"), qPrintable(hitName(mirrorAt)));

    // An off-origin pivot made after the frame.
    SceneFactory factory(renderer->engine());
    const std::optional<DoorRig> door = makeDoorRig(factory, car, "lf_door_");
    QVERIFY(door);
    // A pivot near the origin would hide an error in the offset of the parts moved under it, so
    // the test insists on a distant one.
    QVERIFY(position(door->pivot).length() > 0.5f);
    const QImage rigged = renderer->render();
    // The panel has a new parent but must keep its place in the scene, down to the same pixel.
    QCOMPARE(projectedCentre(view, panel), doorAt);
    QVERIFY2(hitName(doorAt).startsWith("lf_door_"), qPrintable(hitName(doorAt)));
    const QColor shownBefore = meanColour(before, doorAt);
    const QColor shownRigged = meanColour(rigged, doorAt);
    // Equal place is not enough: the door must also be drawn there in nearly the same shade as
    // before the rig.
    QVERIFY2(qAbs(shownBefore.lightness() - shownRigged.lightness()) < 6,
             qPrintable(describe(shownBefore) + " " + describe(shownRigged)));

    // The mirror's pivot hangs inside the door's, which has been drawn by now.
    const std::optional<MirrorRig> mirror = makeMirrorRig(factory, car, "lf_door_");
    QVERIFY(mirror);
    // A frame has to be drawn between making the mirror's rig and picking, so that the pick meets
    // the new parent.
    renderer->render();
    QVERIFY2(hitName(mirrorAt).contains("daochejing"), qPrintable(hitName(mirrorAt)));

    // Swung open, the door is drawn and hit where its pivot has carried it.
    setRotation(door->pivot, QQuaternion::fromAxisAndAngle(0, 1, 0, qRadiansToDegrees(door->openAngle)));
    renderer->render();
    const QPoint openAt = projectedCentre(view, panel);
    // The sum of the moves across and down: 15 and 8 pixels make 23 and pass. Without this, a door
    // that never moved would still be hit in the check below.
    QVERIFY2((openAt - doorAt).manhattanLength() > 20,
             qPrintable(QStringLiteral("%1,%2").arg(openAt.x()).arg(openAt.y())));
    QVERIFY2(hitName(openAt).startsWith("lf_door_"), qPrintable(hitName(openAt)));

    setRotation(door->pivot, QQuaternion());
    renderer->render();
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // The default format must be in place before the first surface or context is made, which
    // happens in initTestCase; hence a main of its own. The 4 asks for four samples per pixel.
    QSurfaceFormat::setDefaultFormat(QQuick3D::idealSurfaceFormat(4));
    CarReviewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_carreview.moc"

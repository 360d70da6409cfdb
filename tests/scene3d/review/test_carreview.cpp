#include "scene3d/carnodes/carnames.h"
#include "scene3d/carnodes/carnodes.h"
#include "scene3d/modelcache/modelfilecache.h"
#include "scene3d/render/offscreenrenderer.h"
#include "scene3d/render/picking.h"
#include "scene3d/review/carreview.h"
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

Q_IMPORT_QML_PLUGIN(Tovren_Scene3DPlugin)

namespace {

QString modelPath(const char* file)
{
    return QDir(QStringLiteral(TOVREN_MODEL_DIR)).filePath(QString::fromLatin1(file));
}

// The first node of the car whose name contains `text`.
QQuick3DObject* findNode(QQuick3DObject* car, const QString& text)
{
    return collectNodesContaining(car, text).value(0);
}

// Where the middle of the node's box lands in the view.
QPoint projectedCentre(QQuickItem* view, QQuick3DObject* node)
{
    const GltfBounds box = boundingBox({node}, nullptr);
    return projected(view, (box.min + box.max) / 2);
}

} // namespace

class CarReviewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void rendersTheDressedCar();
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
    QPoint doorCentre() const { return projectedCentre(view, findNode(review->car(), "lf_door_cheqi")); }

    ReviewViewFixture fixture;
    OffscreenRenderer* renderer = nullptr;
    CarReview* review = nullptr; // the view's own
    QQuickItem* view = nullptr; // its View3D
};

void CarReviewTest::initTestCase()
{
    QVERIFY(fixture.open());
    renderer = fixture.renderer.get();
    review = fixture.review;
    view = fixture.view;
    QCOMPARE(review->status(), CarReview::Status::Null);
    QVERIFY(fixture.root->setProperty("source", QUrl::fromLocalFile(modelPath("solvane8.glb"))));
    QTRY_COMPARE(review->status(), CarReview::Status::Ready);
    QVERIFY(review->car());
    QCOMPARE(parentNode(review->car()), review->container());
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

    QVERIFY(QDir().mkpath(QStringLiteral(TOVREN_ARTIFACT_DIR)));
    QVERIFY(image.save(QDir(QStringLiteral(TOVREN_ARTIFACT_DIR)).filePath("car-review.png")));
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

    const auto channel = [](const QColor& c, int i) { return i == 0 ? c.red() : c.green(); };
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
    QVERIFY2(white.lightness() > black.lightness() + 40, qPrintable(describe(white) + " " + describe(black)));
}

void CarReviewTest::pickAtDoorNamesTheDoor_data()
{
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

    renderer->render();
    QQuick3DObject* node = findNode(review->car(), panel);
    QVERIFY(node);
    const QPoint at = projectedCentre(view, node);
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
    file.close();
    const QString path = bytes.isNull() ? modelPath("no-such-file.glb") : file.fileName();

    CarReview other;
    other.setContainer(review->container());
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
    const int parses = ModelFileCache::shared().parseCount();
    SceneFactory factory(renderer->engine());
    std::unique_ptr<QQuick3DObject> container(factory.createNode(nullptr));

    CarReview other;
    other.setSource(QUrl::fromLocalFile(modelPath("solvane8.glb")));
    QTest::qWait(50);
    QCOMPARE(other.status(), CarReview::Status::Loading);
    other.setContainer(container.get());
    QCOMPARE(other.status(), CarReview::Status::Ready);
    QVERIFY(other.car());
    QCOMPARE(childNodes(container.get()), QList<QQuick3DObject*>{other.car()});
    QVERIFY(findNode(other.car(), "lf_door_cheqi"));
    QCOMPARE(ModelFileCache::shared().parseCount(), parses);

    other.setSource(QUrl());
    QCOMPARE(other.status(), CarReview::Status::Null);
    QVERIFY(!other.car());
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
    const auto hitName = [&](QPoint at) {
        QQuick3DObject* hit = pickModel(view, at, skipGlass);
        return hit ? nodeName(hit).toLower() : QString();
    };

    const QImage before = renderer->render();
    const QPoint doorAt = projectedCentre(view, panel);
    QQuick3DObject* housing = nullptr;
    for (QQuick3DObject* part : collectMirrorParts(car, "lf_door_")) {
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
    QVERIFY(position(door->pivot).length() > 0.5f);
    const QImage rigged = renderer->render();
    QCOMPARE(projectedCentre(view, panel), doorAt);
    QVERIFY2(hitName(doorAt).startsWith("lf_door_"), qPrintable(hitName(doorAt)));
    const QColor shownBefore = meanColour(before, doorAt);
    const QColor shownRigged = meanColour(rigged, doorAt);
    QVERIFY2(qAbs(shownBefore.lightness() - shownRigged.lightness()) < 6,
             qPrintable(describe(shownBefore) + " " + describe(shownRigged)));

    // The mirror's pivot hangs inside the door's, which has been drawn by now.
    const std::optional<MirrorRig> mirror = makeMirrorRig(factory, car, "lf_door_");
    QVERIFY(mirror);
    renderer->render();
    QVERIFY2(hitName(mirrorAt).contains("daochejing"), qPrintable(hitName(mirrorAt)));

    // Swung open, the door is drawn and hit where its pivot has carried it.
    setRotation(door->pivot, QQuaternion::fromAxisAndAngle(0, 1, 0, qRadiansToDegrees(door->openAngle)));
    renderer->render();
    const QPoint openAt = projectedCentre(view, panel);
    QVERIFY2((openAt - doorAt).manhattanLength() > 20,
             qPrintable(QStringLiteral("%1,%2").arg(openAt.x()).arg(openAt.y())));
    QVERIFY2(hitName(openAt).startsWith("lf_door_"), qPrintable(hitName(openAt)));

    setRotation(door->pivot, QQuaternion());
    renderer->render();
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QSurfaceFormat::setDefaultFormat(QQuick3D::idealSurfaceFormat(4));
    CarReviewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_carreview.moc"

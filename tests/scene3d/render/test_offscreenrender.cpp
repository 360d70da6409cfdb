/*
 * Draws a QML scene of two cubes and a glass pane without a window, then checks the pictures by
 * hue and the picks by object name, at pixels found by projecting nodes into the view.
 * initTestCase makes one renderer, its content and a first picture for the later tests to share,
 * so a test that alters the scene has to put it back. Tests of threads and of sample counts make
 * renderers of their own. Worker threads only fill local variables, which are checked after the
 * join.
 */
#include "scene3d/render/offscreenrenderer.h"
#include "scene3d/render/picking.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuick3DObject>
#include <QQuickItem>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QVector3D>

#include <memory>
#include <thread>

namespace {

enum class Hue { Red, Green, Blue };

// A lit surface of the given hue: that channel bright and well above the others.
bool showsHue(QRgb pixel, Hue hue)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    switch (hue) {
    case Hue::Red:
        // 2r > 3g asks for more than one and a half times the other channel. For (224, 32, 32)
        // that is 448 against 96 and passes; a grey of (200, 200, 200) gives 400 against 600 and
        // fails, however bright it is.
        return r > 60 && 2 * r > 3 * g && 2 * r > 3 * b;
    case Hue::Green:
        return g > 60 && 2 * g > 3 * r && 2 * g > 3 * b;
    case Hue::Blue:
        return b > 60 && 2 * b > 3 * r && 2 * b > 3 * g;
    }
    return false;
}

bool isBackground(QRgb pixel)
{
    // (32, 48, 64), with 3 steps of leeway in each channel, so red may lie from 29 to 35. Alpha
    // has no leeway: the picture must be opaque there.
    const QColor clear(0x20, 0x30, 0x40);
    return qAbs(qRed(pixel) - clear.red()) <= 3 && qAbs(qGreen(pixel) - clear.green()) <= 3
        && qAbs(qBlue(pixel) - clear.blue()) <= 3 && qAlpha(pixel) == 255;
}

QString describe(QRgb pixel)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(qRed(pixel))
        .arg(qGreen(pixel))
        .arg(qBlue(pixel))
        .arg(qAlpha(pixel));
}

QQuickItem* viewOf(QQuickItem* root)
{
    // The lookup goes by QML id in the context the root was created in, so the id has to stand in
    // the scene's own document.
    return qobject_cast<QQuickItem*>(qmlContext(root)->objectForName(QStringLiteral("view")));
}

// Where the centre of the node with QML id `id` lands in the view.
QPoint projectedCentre(QQuickItem* root, const QString& id)
{
    QObject* node = qmlContext(root)->objectForName(id);
    // An unknown id gives a point outside the picture.
    if (!node)
        return {-1, -1};
    QVector3D onScreen;
    // Called by name, since the view is known here only as a QQuickItem. The z of the answer is
    // dropped.
    QMetaObject::invokeMethod(viewOf(root), "mapFrom3DScene", Q_RETURN_ARG(QVector3D, onScreen),
                              Q_ARG(QVector3D, node->property("scenePosition").value<QVector3D>()));
    return {qRound(onScreen.x()), qRound(onScreen.y())};
}

// Corners and the middle between the cubes.
const QList<QPoint> backgroundPoints = {{2, 2}, {957, 2}, {2, 597}, {957, 597}, {480, 300}};

} // namespace

class OffscreenRenderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void imageShowsTheScene();
    void pickNamesTheNearestModel_data();
    void pickNamesTheNearestModel();
    void renderAfterColourChangeShowsNewColour();
    void rendersInWorkerThread();
    void resetSceneGraphDrawsTheSameAgain();
    void brokenContentLeavesContentAlone_data();
    void brokenContentLeavesContentAlone();
    void samplesSmoothSlantedEdges_data();
    void samplesSmoothSlantedEdges();

private:
    QUrl sceneUrl;
    std::unique_ptr<OffscreenRenderer> renderer;
    QQuickItem* root = nullptr;
    // The untouched scene, drawn once; later pictures are compared with it.
    QImage image;
};

void OffscreenRenderTest::initTestCase()
{
    sceneUrl = QUrl::fromLocalFile(QFINDTESTDATA("cubes.qml"));
    renderer = std::make_unique<OffscreenRenderer>();
    // When initTestCase fails, Qt Test skips the test functions, which is why they use the
    // renderer and root without checking them again.
    QVERIFY(renderer->isValid());
    root = renderer->loadContent(sceneUrl);
    QVERIFY(root);
    QCOMPARE(renderer->content(), root);
    image = renderer->render();
}

void OffscreenRenderTest::imageShowsTheScene()
{
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(960, 600));
    // Projected points are used as pixel positions, which holds only while the item is as large as
    // the picture.
    QCOMPARE(root->size(), QSizeF(960, 600));

    // Neither cube sits on the middle row or column, so an image read back upside
    // down or mirrored shows background at their centres.
    const QPoint left = projectedCentre(root, QStringLiteral("leftCube"));
    const QPoint right = projectedCentre(root, QStringLiteral("rightCube"));
    QVERIFY2(showsHue(image.pixel(left), Hue::Red), qPrintable(describe(image.pixel(left))));
    // Seen through the glass pane, still blue.
    QVERIFY2(showsHue(image.pixel(right), Hue::Blue), qPrintable(describe(image.pixel(right))));
    for (const QPoint& p : backgroundPoints)
        QVERIFY2(isBackground(image.pixel(p)), qPrintable(describe(image.pixel(p))));
}

void OffscreenRenderTest::pickNamesTheNearestModel_data()
{
    // An empty `at` stands for the middle of the view, where only background lies; an empty
    // `expected` stands for no hit.
    QTest::addColumn<QString>("at");
    QTest::addColumn<bool>("skipGlass");
    QTest::addColumn<QString>("expected");

    QTest::newRow("bare cube") << "leftCube" << false << "leftCube";
    QTest::newRow("glass in front is the nearest hit") << "rightCube" << false << "frontGlass";
    QTest::newRow("cube behind skipped glass") << "rightCube" << true << "rightCube";
    QTest::newRow("skip ignores other models") << "leftCube" << true << "leftCube";
    QTest::newRow("background") << "" << false << "";
}

void OffscreenRenderTest::pickNamesTheNearestModel()
{
    QFETCH(QString, at);
    QFETCH(bool, skipGlass);
    QFETCH(QString, expected);

    const QPointF point = at.isEmpty() ? QPointF(480, 300) : QPointF(projectedCentre(root, at));
    // Left empty, the function skips nothing, so the glass itself can be the hit.
    std::function<bool(QQuick3DObject*)> skip;
    if (skipGlass)
        skip = [](QQuick3DObject* model) { return model->objectName().endsWith(QLatin1String("Glass")); };
    QQuick3DObject* hit = pickModel(viewOf(root), point, skip);
    // Comparing names and not pointers puts the model that was hit into the failure message.
    QCOMPARE(hit ? hit->objectName() : QString(), expected);
}

void OffscreenRenderTest::renderAfterColourChangeShowsNewColour()
{
    const QPoint left = projectedCentre(root, QStringLiteral("leftCube"));
    root->setProperty("leftColor", QColor(0x20, 0xc0, 0x20));
    const QImage changed = renderer->render();
    // The colour goes back before the checks, because a failing check returns at once and would
    // leave a green cube to the tests that follow.
    root->setProperty("leftColor", QColor(0xe0, 0x20, 0x20));

    QVERIFY2(showsHue(changed.pixel(left), Hue::Green), qPrintable(describe(changed.pixel(left))));
    const QPoint right = projectedCentre(root, QStringLiteral("rightCube"));
    // Exact equality: the new colour of one cube must not alter the pixel of the other.
    QCOMPARE(changed.pixel(right), image.pixel(right));
}

void OffscreenRenderTest::rendersInWorkerThread()
{
    // The surface is only the GUI thread's to make: on a worker none is made, and a
    // renderer there without one handed to it draws nothing.
    bool madeThere = true;
    // Both flags start with the value that fails the checks below, so the test passes only when
    // the thread has really set them.
    bool validAlone = true;
    std::thread([&] {
        madeThere = OffscreenRenderer::makeSurface() != nullptr;
        OffscreenRenderer alone;
        validAlone = alone.isValid();
    }).join();
    QVERIFY(!madeThere);
    QVERIFY(!validAlone);

    // Made on this thread and declared ahead of the worker, so the surface outlives the renderer
    // that borrows its bare pointer.
    const std::unique_ptr<QOffscreenSurface> surface = OffscreenRenderer::makeSurface();
    QVERIFY(surface && surface->isValid());
    bool valid = false;
    QImage result;
    QPoint left;
    QString hit;
    // No checks inside: QVERIFY would return from the lambda only. The results are carried out and
    // judged after the join.
    std::thread worker([&] {
        // Scene and renderer are made, used and destroyed here.
        OffscreenRenderer workerRenderer({960, 600}, 4, surface.get());
        valid = workerRenderer.isValid();
        QQuickItem* workerRoot = workerRenderer.loadContent(sceneUrl);
        // Leaves `result` null, so the size check after the join reports the failed load.
        if (!workerRoot)
            return;
        result = workerRenderer.render();
        left = projectedCentre(workerRoot, QStringLiteral("leftCube"));
        if (QQuick3DObject* model = pickModel(viewOf(workerRoot), left))
            hit = model->objectName();
    });
    worker.join();

    QVERIFY(valid);
    QCOMPARE(result.size(), QSize(960, 600));
    QVERIFY2(showsHue(result.pixel(left), Hue::Red), qPrintable(describe(result.pixel(left))));
    for (const QPoint& p : backgroundPoints)
        QVERIFY2(isBackground(result.pixel(p)), qPrintable(describe(result.pixel(p))));
    QCOMPARE(hit, QStringLiteral("leftCube"));
}

void OffscreenRenderTest::resetSceneGraphDrawsTheSameAgain()
{
    // On a worker thread without an event loop, as the widget picture resets it.
    const std::unique_ptr<QOffscreenSurface> surface = OffscreenRenderer::makeSurface();
    QImage before;
    QImage after;
    QPoint left;
    QPoint right;
    std::thread worker([&] {
        OffscreenRenderer workerRenderer({960, 600}, 4, surface.get());
        QQuickItem* workerRoot = workerRenderer.loadContent(sceneUrl);
        if (!workerRoot)
            return;
        before = workerRenderer.render();
        left = projectedCentre(workerRoot, QStringLiteral("leftCube"));
        right = projectedCentre(workerRoot, QStringLiteral("rightCube"));
        // The content is not loaded again after this; the second picture has to come from the same
        // items.
        workerRenderer.resetSceneGraph();
        // If the reset spoils the renderer, `after` stays null and fails the size check below.
        if (workerRenderer.isValid())
            after = workerRenderer.render();
    });
    worker.join();

    QCOMPARE(after.size(), QSize(960, 600));
    QVERIFY2(showsHue(after.pixel(left), Hue::Red), qPrintable(describe(after.pixel(left))));
    // Pixel for pixel the same, not merely the same hue, at points projected before the reset.
    QCOMPARE(after.pixel(left), before.pixel(left));
    QCOMPARE(after.pixel(right), before.pixel(right));
    for (const QPoint& p : backgroundPoints)
        QVERIFY2(isBackground(after.pixel(p)), qPrintable(describe(after.pixel(p))));
}

void OffscreenRenderTest::brokenContentLeavesContentAlone_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("qml");

    QTest::newRow("missing file") << "missing.qml" << QByteArray();
    QTest::newRow("syntax error") << "broken.qml" << QByteArray("import QtQuick\nItem {\n");
    QTest::newRow("root is no item") << "plain.qml" << QByteArray("import QtQml\nQtObject {}\n");
}

void OffscreenRenderTest::brokenContentLeavesContentAlone()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, qml);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(fileName);
    // The row without text writes no file, so its path leads nowhere.
    if (!qml.isEmpty()) {
        // The file lives in this block only, so it is closed and flushed before the load reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(qml);
    }
    // A failed load answers null and keeps the former root, and the next picture must still show
    // the red cube.
    QCOMPARE(renderer->loadContent(QUrl::fromLocalFile(path)), nullptr);
    QCOMPARE(renderer->content(), root);
    const QImage again = renderer->render();
    const QPoint left = projectedCentre(root, QStringLiteral("leftCube"));
    QVERIFY2(showsHue(again.pixel(left), Hue::Red), qPrintable(describe(again.pixel(left))));
}

void OffscreenRenderTest::samplesSmoothSlantedEdges_data()
{
    // With one sample a pixel is either inside the square or outside it, which leaves exactly two
    // colours. With four, an edge pixel may be covered in part and takes a mix.
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("smooth");

    QTest::newRow("1 sample") << 1 << false;
    QTest::newRow("4 samples") << 4 << true;
}

// A white slanted square on black: with multisampling its edges take grey shades.
void OffscreenRenderTest::samplesSmoothSlantedEdges()
{
    QFETCH(int, samples);
    QFETCH(bool, smooth);

    // The sample count is given at construction, so each row needs a new renderer.
    OffscreenRenderer slanted({200, 100}, samples);
    QVERIFY(slanted.isValid());
    // The item has to come from the engine of the renderer that will show it. Declared after that
    // renderer, the component is destroyed before the engine.
    QQmlComponent component(&slanted.engine());
    component.setData("import QtQuick\n"
                      "Rectangle { color: \"black\"\n"
                      "  Rectangle { x: 60; y: 20; width: 60; height: 60; rotation: 30; color: \"white\" } }\n",
                      QUrl());
    auto* item = qobject_cast<QQuickItem*>(component.create());
    QVERIFY(item);
    slanted.setContent(item);
    QCOMPARE(item->size(), QSizeF(200, 100));

    const QImage drawn = slanted.render();
    QCOMPARE(drawn.size(), QSize(200, 100));
    QSet<QRgb> colours;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            colours.insert(drawn.pixel(x, y));
    QVERIFY(colours.contains(qRgb(0, 0, 0)) && colours.contains(qRgb(255, 255, 255)));
    // Black and white are known to be present, so any third colour is a blended edge.
    QCOMPARE(colours.size() > 2, smooth);
}

// Surfaces and Qt Quick need a GUI application, which this macro creates ahead of the tests.
QTEST_MAIN(OffscreenRenderTest)
#include "test_offscreenrender.moc"

// Restyling seen on screen: a colour written into a textured material's diffuse slot
// replaces its texture, a colour written into its multiply slot tints the texture.
#include "modelgen/glbbuilder.h"
#include "scene3d/render/offscreenrenderer.h"
#include "scene3d/review/carreview.h"
#include "scene3d/scene/scenenodes.h"

#include <QDir>
#include <QQuick3D>
#include <QQuick3DObject>
#include <QQuickItem>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(Tovren_Scene3DPlugin)

namespace {

using Colour = std::array<quint8, 3>;

Pixels image(int width, int height, const std::function<Colour(int x, int y)>& colourAt)
{
    Pixels pixels{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = colourAt(x, y);
            pixels.rgba.append(char(c[0])).append(char(c[1])).append(char(c[2])).append(char(255));
        }
    }
    return pixels;
}

// Three unit boxes in a row, each with a textured material of its own: a rim in
// saturated red, a window in bright yellow, and a seat whose texture is white on
// its left half and dark grey on its right.
QByteArray texturedModel()
{
    GlbBuilder glb;
    const int red = glb.addImage("red", image(4, 4, [](int, int) { return Colour{230, 20, 20}; }));
    const int yellow = glb.addImage("yellow", image(4, 4, [](int, int) { return Colour{250, 230, 40}; }));
    const int halves = glb.addImage("halves", image(4, 4, [](int x, int) {
                                        return x < 2 ? Colour{255, 255, 255} : Colour{40, 40, 40};
                                    }));
    const QVector3D white(1, 1, 1);
    const struct {
        const char* node;
        int texture;
        float x;
    } boxes[] = {{"rim_front", red, -2.0f}, {"window_glass", yellow, 0.0f}, {"seat_cover", halves, 2.0f}};
    int index = 0;
    for (const auto& box : boxes) {
        MeshData mesh;
        mesh.addBox({box.x - 0.5f, 0, -0.5f}, {box.x + 0.5f, 1, 0.5f});
        const QString name = QString::fromLatin1(box.node);
        const int material = glb.addMaterial(QStringLiteral("m%1").arg(index++), white, 1, 0, 0.5f, box.texture);
        glb.addNode(name, -1, {}, glb.addMesh(name, mesh, material));
    }
    return glb.build();
}

// The mean colour of the 5 x 5 pixels around `at`.
QColor meanColour(const QImage& picture, QPoint at)
{
    int r = 0, g = 0, b = 0, n = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QRgb pixel = picture.pixel(at + QPoint(dx, dy));
            r += qRed(pixel), g += qGreen(pixel), b += qBlue(pixel), ++n;
        }
    return QColor(r / n, g / n, b / n);
}

QString describe(const QColor& c)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

} // namespace

class TexturedRestyleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void colourReplacesTheTexture_data();
    void colourReplacesTheTexture();
    void multiplyTintsTheTexture();

private:
    // Where a point on the front face (+z) of the named box lands in the view, `across`
    // from its left edge (0) to its right edge (1), half way up.
    QPoint onFront(const QString& node, float across) const;

    QTemporaryDir dir;
    std::unique_ptr<OffscreenRenderer> renderer;
    CarReview* review = nullptr;
    QQuickItem* view = nullptr;
    QImage picture;
};

void TexturedRestyleTest::initTestCase()
{
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("textured.glb")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(texturedModel());
    file.close();

    renderer = std::make_unique<OffscreenRenderer>();
    QVERIFY(renderer->isValid());
    QQuickItem* root = renderer->loadContent(CarReview::viewUrl());
    QVERIFY(root);
    review = root->property("review").value<CarReview*>();
    view = root->property("view").value<QQuickItem*>();
    QVERIFY(review && view);
    ModelAppearance appearance;
    appearance.rim = RimColor::silver;
    appearance.interior = InteriorTint::wine;
    review->setAppearance(appearance);
    review->setSource(QUrl::fromLocalFile(file.fileName()));
    QTRY_COMPARE(review->status(), CarReview::Status::Ready);
    picture = renderer->render();
    QVERIFY(!picture.isNull());
    QVERIFY(QDir().mkpath(QStringLiteral(TOVREN_ARTIFACT_DIR)));
    QVERIFY(picture.save(QDir(QStringLiteral(TOVREN_ARTIFACT_DIR)).filePath("textured-restyle.png")));
}

QPoint TexturedRestyleTest::onFront(const QString& node, float across) const
{
    QQuick3DObject* box = nullptr;
    for (QQuick3DObject* at : depthFirst(review->car())) {
        if (nodeName(at) == node)
            box = at;
    }
    if (!box)
        return {-1, -1};
    const GltfBounds own = ownBounds(box);
    const QVector3D local(own.min.x() + across * (own.max.x() - own.min.x()), (own.min.y() + own.max.y()) / 2,
                          own.max.z());
    const QVector3D world = worldTransform(box).map(local);
    QVector3D onScreen;
    QMetaObject::invokeMethod(view, "mapFrom3DScene", Q_RETURN_ARG(QVector3D, onScreen), Q_ARG(QVector3D, world));
    return {qRound(onScreen.x()), qRound(onScreen.y())};
}

void TexturedRestyleTest::colourReplacesTheTexture_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<int>("maxLightness");

    // Silver metal: grey, whatever brightness the studio gives it.
    QTest::newRow("rim") << "rim_front" << 255;
    // Nearly black glass at 0.92 opacity over the dark background.
    QTest::newRow("glass") << "window_glass" << 90;
}

void TexturedRestyleTest::colourReplacesTheTexture()
{
    QFETCH(QString, node);
    QFETCH(int, maxLightness);
    const QColor shown = meanColour(picture, onFront(node, 0.5f));
    // The texture's red or yellow would lead the blue channel by far.
    QVERIFY2(qMax(shown.red(), shown.green()) - shown.blue() < 20, qPrintable(describe(shown)));
    QVERIFY2(shown.lightness() <= maxLightness, qPrintable(describe(shown)));
}

void TexturedRestyleTest::multiplyTintsTheTexture()
{
    const QColor white = meanColour(picture, onFront(QStringLiteral("seat_cover"), 0.25f));
    const QColor dark = meanColour(picture, onFront(QStringLiteral("seat_cover"), 0.75f));
    // The wine tint turns the white half red; the texture's halves still differ.
    QVERIFY2(white.red() > white.green() + 20 && white.red() > white.blue() + 20, qPrintable(describe(white)));
    QVERIFY2(white.lightness() > dark.lightness() + 20, qPrintable(describe(white) + " " + describe(dark)));
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QSurfaceFormat::setDefaultFormat(QQuick3D::idealSurfaceFormat(4));
    TexturedRestyleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_texturedrestyle.moc"

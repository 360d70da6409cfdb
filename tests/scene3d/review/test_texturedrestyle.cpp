// Restyling seen on screen: a colour written into a textured material's diffuse slot
// replaces its texture, a colour written into its multiply slot tints the texture.
#include "modelgen/glbbuilder.h"
#include "scene3d/carreview.h"
#include "scene3d/render/offscreenrenderer.h"
#include "scene3d/review/reviewtestsupport.h"
#include "scene3d/scene/scenenodes.h"

#include <QDir>
#include <QQuick3D>
#include <QQuick3DObject>
#include <QQuickItem>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Tovren_Scene3DPlugin)

namespace {

using Colour = std::array<quint8, 3>;

// 4 x 4 pixels: the left two columns in one colour, the right two in another.
Pixels halves(const Colour& left, const Colour& right)
{
    Pixels pixels{4, 4, {}};
    for (int i = 0; i < 16; ++i) {
        const Colour& c = i % 4 < 2 ? left : right;
        pixels.rgba.append(char(c[0])).append(char(c[1])).append(char(c[2])).append(char(255));
    }
    return pixels;
}

// Three unit boxes in a row, each with a textured material of its own: a rim in
// saturated red, a window in bright yellow, and a seat whose texture is white on
// its left half and dark grey on its right.
QByteArray texturedModel()
{
    GlbBuilder glb;
    const Colour red{230, 20, 20}, yellow{250, 230, 40};
    const int redImage = glb.addImage("red", halves(red, red));
    const int yellowImage = glb.addImage("yellow", halves(yellow, yellow));
    const int twoTone = glb.addImage("two_tone", halves({255, 255, 255}, {40, 40, 40}));
    const QVector3D white(1, 1, 1);
    const struct {
        const char* node;
        int texture;
        float x;
    } boxes[] = {{"rim_front", redImage, -2.0f}, {"window_glass", yellowImage, 0.0f}, {"seat_cover", twoTone, 2.0f}};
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
    ReviewViewFixture fixture;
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

    QVERIFY(fixture.open());
    review = fixture.review;
    view = fixture.view;
    ModelAppearance appearance;
    appearance.rim = RimColor::silver;
    appearance.interior = InteriorTint::wine;
    review->setAppearance(appearance);
    review->setSource(QUrl::fromLocalFile(file.fileName()));
    QTRY_COMPARE(review->status(), CarReview::Status::Ready);
    picture = fixture.renderer->render();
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
    return projected(view, worldTransform(box).map(local));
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
    const QColor shown = meanColour(picture, onFront(node, 0.5f), 2);
    // The texture's red or yellow would lead the blue channel by far.
    QVERIFY2(qMax(shown.red(), shown.green()) - shown.blue() < 20, qPrintable(describe(shown)));
    QVERIFY2(shown.lightness() <= maxLightness, qPrintable(describe(shown)));
}

void TexturedRestyleTest::multiplyTintsTheTexture()
{
    const QColor white = meanColour(picture, onFront(QStringLiteral("seat_cover"), 0.25f), 2);
    const QColor dark = meanColour(picture, onFront(QStringLiteral("seat_cover"), 0.75f), 2);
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

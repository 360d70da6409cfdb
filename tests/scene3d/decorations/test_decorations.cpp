// Plates, the engine bay's lettering and parts, and the soft shadow, checked on
// the pixels and nodes they make.
#include "modelgen/carmodel.h"
#include "scene3d/carnodes/carnames.h"
#include "scene3d/carnodes/carnodes.h"
#include "scene3d/decorations/enginebay.h"
#include "scene3d/decorations/plate.h"
#include "scene3d/decorations/shadow.h"
#include "scene3d/gltf/gltfdocument.h"
#include "scene3d/scene/scenebuilder.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/scenenodes.h"
#include "scene3d/support/standinscene.h"

#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlEngine>
#include <QQuick3DObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QFont plateFontAt(int size)
{
    QFont font = QGuiApplication::font();
    font.setBold(true);
    font.setPixelSize(size);
    return font;
}

bool isPlateBlue(const QColor& c)
{
    return qAbs(c.red() - 5) < 12 && qAbs(c.green() - 61) < 12 && qAbs(c.blue() - 153) < 12;
}

bool isWhite(const QColor& c)
{
    return c.red() > 235 && c.green() > 235 && c.blue() > 235;
}

// The atlas the tests draw their plates on: green, with a red square in its top
// left corner, where no plate goes.
QString writeAtlas(const QTemporaryDir& dir)
{
    QImage atlas(512, 512, QImage::Format_RGB32);
    atlas.fill(QColor(0, 160, 0));
    QPainter painter(&atlas);
    painter.fillRect(QRect(400, 400, 100, 100), Qt::red);
    painter.end();
    const QString path = dir.filePath(QStringLiteral("TextureMapAtlas.png"));
    atlas.save(path);
    return path;
}

} // namespace

class DecorationsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase() { standin::release(); }

    void plateFontFits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // 0: whatever the rule gives

        QTest::newRow("short") << "A1" << 150;
        QTest::newRow("demo plate") << QString::fromUtf8(demoPlateText) << 0;
        QTest::newRow("Chinese") << "京A·D12345" << 0;
        QTest::newRow("all Chinese") << "粤B学警挂领使" << 0;
        QTest::newRow("too long even at 40") << QString(60, QLatin1Char('W')) << 40;
    }

    // The largest size from 150 down in steps of 10 at which the text fits the
    // plate less 60, or 40 when none does.
    void plateFontFits()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        const QRectF rect = mirroredPlateRect();
        const int size = plateFontSize(text, rect);
        if (expected)
            QCOMPARE(size, expected);
        QVERIFY(size >= 40 && size <= 150 && size % 10 == 0);
        const auto fits = [&](int s) {
            return QFontMetricsF(plateFontAt(s)).horizontalAdvance(text) <= rect.width() - 60;
        };
        if (size > 40)
            QVERIFY(fits(size));
        if (size < 150)
            QVERIFY(!fits(size + 10));
    }

    void emptyPlateShowsTheDemoPlate()
    {
        const QRectF rect(0, 0, 722, 241);
        QCOMPARE(plateFontSize(QString(), rect), plateFontSize(QString::fromUtf8(demoPlateText), rect));
        QImage empty(722, 241, QImage::Format_ARGB32_Premultiplied);
        QImage demo = empty;
        empty.fill(Qt::transparent);
        demo.fill(Qt::transparent);
        QPainter a(&empty);
        drawPlate(a, QString(), rect);
        a.end();
        QPainter b(&demo);
        drawPlate(b, QString::fromUtf8(demoPlateText), rect);
        b.end();
        QCOMPARE(empty, demo);
    }

    void plateIsBlueWithWhiteBorderAndText()
    {
        const QRectF rect(0, 0, 722, 241);
        QImage image(722, 241, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        drawPlate(painter, QStringLiteral("鲁A·12345"), rect);
        painter.end();

        QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // outside the rounded corner
        QVERIFY(isWhite(image.pixelColor(4, 120))); // the 9-wide border on the outline
        QVERIFY(isPlateBlue(image.pixelColor(30, 30)));
        QVERIFY(isPlateBlue(image.pixelColor(692, 211)));
        // Text across the middle, none near the ends.
        int whiteInMiddle = 0, whiteNearEnds = 0;
        for (int x = 20; x < 702; ++x) {
            const bool white = isWhite(image.pixelColor(x, 120));
            if (x > 120 && x < 600)
                whiteInMiddle += white;
            else if (x > 15 && x < 25)
                whiteNearEnds += white;
        }
        QVERIFY2(whiteInMiddle > 40, qPrintable(QString::number(whiteInMiddle)));
        QCOMPARE(whiteNearEnds, 0);
    }

    // The texture holds the atlas with both plates drawn on it, one mirrored left
    // to right and one upside down, as probes against a plate drawn plainly show.
    void plateTextureMirrorsAndFlips()
    {
        QTemporaryDir dir;
        setPlateAtlasPath(writeAtlas(dir));
        const QString text = QStringLiteral("鲁A·7F2B");
        const QImage texture = renderPlateTexture(text);
        setPlateAtlasPath({});
        QCOMPARE(texture.size(), QSize(1024, 1024));
        QVERIFY(QDir().mkpath(QStringLiteral(TOVREN_ARTIFACT_DIR)));
        texture.save(QDir(QStringLiteral(TOVREN_ARTIFACT_DIR)).filePath(QStringLiteral("plate-texture.png")));
        // The atlas, stretched: green around the plates, its red square scaled by 2.
        QCOMPARE(texture.pixelColor(900, 600), QColor(0, 160, 0));
        QCOMPARE(texture.pixelColor(900, 900), QColor(Qt::red));

        const auto plainPlate = [&](const QRectF& rect) {
            QImage plate(rect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
            plate.fill(Qt::transparent);
            QPainter painter(&plate);
            drawPlate(painter, text, QRectF(QPointF(0, 0), rect.size()));
            painter.end();
            return plate;
        };
        struct Case {
            QRectF rect;
            bool mirrored;
        };
        for (const Case& c : {Case{mirroredPlateRect(), true}, Case{flippedPlateRect(), false}}) {
            const QImage plain = plainPlate(c.rect);
            const QImage expected = plain.mirrored(c.mirrored, !c.mirrored);
            const QPoint origin = c.rect.topLeft().toPoint();
            int differing = 0, compared = 0, white = 0;
            for (int y = 20; y < plain.height() - 20; y += 7) {
                for (int x = 20; x < plain.width() - 20; x += 11) {
                    const QColor want = expected.pixelColor(x, y);
                    const QColor got = texture.pixelColor(origin + QPoint(x, y));
                    differing += qAbs(want.red() - got.red()) + qAbs(want.blue() - got.blue()) > 40;
                    white += isWhite(want);
                    ++compared;
                }
            }
            QVERIFY(white > 20); // the probes meet the text
            QVERIFY2(differing * 50 < compared, qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(compared)));
            // Unmirrored, the same probes would disagree: the text is not symmetric.
            int againstPlain = 0;
            for (int y = 20; y < plain.height() - 20; y += 7)
                for (int x = 20; x < plain.width() - 20; x += 11)
                    againstPlain +=
                        qAbs(plain.pixelColor(x, y).red() - texture.pixelColor(origin + QPoint(x, y)).red()) > 40;
            QVERIFY(againstPlain > differing * 3 + 10);
        }
    }

    void plateTextureNeedsTheAtlas()
    {
        QTemporaryDir dir;
        setPlateAtlasPath(dir.filePath(QStringLiteral("missing.png")));
        QVERIFY(renderPlateTexture(QStringLiteral("A")).isNull());
        QFile broken(dir.filePath(QStringLiteral("broken.png")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not an image");
        broken.close();
        setPlateAtlasPath(broken.fileName());
        QVERIFY(renderPlateTexture(QStringLiteral("A")).isNull());
        setPlateAtlasPath({});
    }

    void letteringIsCentredLightOnClear()
    {
        const QImage lettering = engineCoverLettering();
        QCOMPARE(lettering.size(), QSize(1024, 642));
        QVERIFY(QDir().mkpath(QStringLiteral(TOVREN_ARTIFACT_DIR)));
        lettering.save(
            QDir(QStringLiteral(TOVREN_ARTIFACT_DIR)).filePath(QStringLiteral("engine-cover-lettering.png")));
        QVERIFY(lettering.hasAlphaChannel());
        int left = 1024, right = -1, top = 642, bottom = -1;
        for (int y = 0; y < lettering.height(); ++y) {
            for (int x = 0; x < lettering.width(); ++x) {
                const QColor c = lettering.pixelColor(x, y);
                if (c.alpha() < 128)
                    continue;
                QVERIFY(qAbs(c.red() - 237) <= 3 && c.red() == c.green() && c.green() == c.blue());
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
        QVERIFY(right > left);
        // The ink sits in the middle: the spacing after the last letter is taken
        // back by half.
        QVERIFY2(qAbs((left + right) / 2 - 512) < 20, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
        QVERIFY2(qAbs((top + bottom) / 2 - 321) < 40, qPrintable(QStringLiteral("%1..%2").arg(top).arg(bottom)));
        QVERIFY(right - left > 600); // six wide letters with spacing
        QVERIFY2(left > 10 && right < 1013, "no letter runs off the image");
        QCOMPARE(lettering.pixelColor(2, 2).alpha(), 0);
    }

    void shadowFadesFromTheCentre()
    {
        const QImage shadow = radialShadowImage(QColor(0, 0, 0, 77), QColor(0, 0, 0, 0), 256, 128);
        QCOMPARE(shadow.size(), QSize(256, 128));
        const auto alpha = [&](int x, int y) { return shadow.pixelColor(x, y).alpha(); };
        QVERIFY(qAbs(alpha(128, 64) - 77) <= 2);
        QVERIFY(qAbs(alpha(192, 64) - 38) <= 3); // half way out, half as dark
        QVERIFY(alpha(250, 64) <= 3);
        QCOMPARE(alpha(0, 0), 0); // outside the circle
        QCOMPARE(alpha(255, 127), 0);
        QCOMPARE(shadow.pixelColor(128, 64).red(), 0);
        for (int x = 129; x < 256; ++x)
            QVERIFY(alpha(x, 64) <= alpha(x - 1, 64));
        QVERIFY(radialShadowImage(Qt::black, Qt::transparent, 0, 10).isNull());
    }

    void engineBayUnderTheHood()
    {
        const auto root = standin::bareCar(CarVariant::Complete);
        QQuick3DObject* hood = collectHoodNodes(root.get()).value(0);
        QVERIFY(hood);
        const QList<SceneMaterial> hoodMaterials = materials(hood);
        const GltfBounds hoodBox = boundingBox(geometryNodes(hood), root.get());

        const QList<QQuick3DObject*> bay = buildEngineBay(standin::factory(), root.get());
        QCOMPARE(bay.size(), 3);
        QStringList names;
        for (QQuick3DObject* node : bay) {
            names << nodeName(node);
            QCOMPARE(parentNode(node), root.get());
            QVERIFY(isProgramAdded(nodeName(node)));
        }
        QCOMPARE(names, (QStringList{"enginebayBackPlate", "enginebayCoverPlate", "enginebayCoverLetters"}));
        QCOMPARE(materials(hood), hoodMaterials); // the hood keeps its own

        // The cover: the hood's shape, lowered so that its top is at 0.6, dark in
        // every part, every part named as a cover part.
        QQuick3DObject* cover = bay[1];
        const GltfBounds coverBox = boundingBox({cover}, root.get());
        QVERIFY(qAbs(coverBox.max.y() - 0.6f) < 1e-4f);
        QVERIFY(qAbs((coverBox.max.x() - coverBox.min.x()) - (hoodBox.max.x() - hoodBox.min.x())) < 1e-4f);
        QVERIFY(qAbs(coverBox.min.z() - hoodBox.min.z()) < 1e-4f);
        for (QQuick3DObject* part : depthFirst(cover)) {
            if (part != cover)
                QCOMPARE(nodeName(part), QStringLiteral("enginebayCoverPart"));
            for (const SceneMaterial& m : materials(part)) {
                QCOMPARE(m.diffuseColor, QColor::fromRgbF(0.115f, 0.12f, 0.13f));
                QCOMPARE(m.roughness, 0.6f);
                QVERIFY(m.doubleSided);
            }
        }
        QVERIFY(!geometryNodes(cover).isEmpty());

        // The back plate lies flat below, facing up; the lettering on the cover.
        const float midX = (hoodBox.min.x() + hoodBox.max.x()) / 2;
        const float midZ = (hoodBox.min.z() + hoodBox.max.z()) / 2;
        const float depth = hoodBox.max.z() - hoodBox.min.z();
        QQuick3DObject* back = bay[0];
        QVERIFY((position(back) - QVector3D(midX, 0.4f, midZ - 0.02f * depth)).length() < 1e-4f);
        QVERIFY((rotation(back).rotatedVector({0, 0, 1}) - QVector3D(0, 1, 0)).length() < 1e-4f);
        const GltfBounds backBox = boundingBox({back}, root.get());
        QVERIFY(qAbs((backBox.max.x() - backBox.min.x()) - (hoodBox.max.x() - hoodBox.min.x()) * 0.84f) < 1e-3f);
        QVERIFY(qAbs((backBox.max.z() - backBox.min.z()) - depth * 0.86f) < 1e-3f);
        QQuick3DObject* letters = bay[2];
        QVERIFY((position(letters) - QVector3D(midX, 0.596f, midZ)).length() < 1e-4f);
        const SceneMaterial lettering = materials(letters).value(0);
        QVERIFY(lettering.diffuseTexture);
        QCOMPARE(lettering.diffuseTexture->width, 1024);
        QVERIFY(!lettering.depthWrite);
        QVERIFY(lettering.hasTransparentContents);

        // Opening the hood leaves the bay with the body.
        const QVector3D coverAt = convertPosition(QVector3D(), cover, nullptr);
        setRotation(parentNode(hood), rotationFromEuler({-0.9f, 0, 0}));
        QVERIFY((convertPosition(QVector3D(), cover, nullptr) - coverAt).length() < 1e-5f);

        // A second build adds a second set.
        QCOMPARE(buildEngineBay(standin::factory(), root.get()).size(), 3);
        QCOMPARE(collectNodesContaining(root.get(), QStringLiteral("enginebaycoverletters")).size(), 2);
    }

    // Every scene's lettering is a texture image of its own over the one copy of the
    // pixels: a texture that Qt Quick 3D keeps once its scene has gone then holds no
    // pixels of its own (each opening of the pose sheet built and kept 2.6 MB).
    void engineBaysShareTheLetteringPixels()
    {
        const auto first = standin::bareCar(CarVariant::Complete);
        const auto second = standin::bareCar(CarVariant::Complete);
        const QList<QQuick3DObject*> one = buildEngineBay(standin::factory(), first.get());
        const QList<QQuick3DObject*> other = buildEngineBay(standin::factory(), second.get());
        QCOMPARE(one.size(), 3);
        QCOMPARE(other.size(), 3);
        const SceneMaterial a = materials(one[2]).value(0);
        const SceneMaterial b = materials(other[2]).value(0);
        QVERIFY(a.diffuseTexture && b.diffuseTexture);
        QVERIFY(a.diffuseTexture != b.diffuseTexture);
        QCOMPARE(a.diffuseTexture->rgba.size(), qsizetype(1024) * 642 * 4);
        QVERIFY(a.diffuseTexture->rgba.isSharedWith(b.diffuseTexture->rgba));
    }

    void noHoodNoEngineBay()
    {
        const auto root = standin::bareCar(CarVariant::NoHood);
        const int before = int(depthFirst(root.get()).size());
        QVERIFY(buildEngineBay(standin::factory(), root.get()).isEmpty());
        QCOMPARE(int(depthFirst(root.get()).size()), before);
    }
};

int main(int argc, char** argv)
{
    // Images and scene objects only: nothing is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    DecorationsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_decorations.moc"

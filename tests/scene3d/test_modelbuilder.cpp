// The model generator's building blocks: PNG images written with our own
// deflate, polygon triangulation, and meshes whose faces look outward.
#include "modelgen/glbbuilder.h"

#include <QImage>
#include <QTest>

#include <functional>

// Feeds small made-up images, polygons and shapes to the builder and judges the results by
// independent means: Qt's own PNG reader, signed areas, and directions worked out from each
// shape's geometry. Each _data slot fills a table, and the slot of the same name runs once per
// row, taking its values with QFETCH. Those values travel as QVariant, which is why Pixels and
// Polygon are declared as metatypes.
Q_DECLARE_METATYPE(Pixels)

namespace {

// Calls colourAt once per pixel, row by row, and stores R, G, B, A, so pixel (x, y) starts at byte
// (y * width + x) * 4. The noise row relies on this order.
Pixels makePixels(int width, int height, const std::function<QRgb(int x, int y)>& colourAt)
{
    Pixels pixels{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb c = colourAt(x, y);
            pixels.rgba.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c))).append(char(qAlpha(c)));
        }
    }
    return pixels;
}

// Signed: (0,0), (1,0), (1,1) gives 0.5, and swapping the last two corners gives -0.5.
float area(const QVector2D& a, const QVector2D& b, const QVector2D& c)
{
    return ((b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x())) / 2;
}

// Adds signed triangles from the origin to each edge; the parts outside the polygon cancel, so
// concave outlines work too. The L below gives (2 + 1 + 1 + 2) / 2 = 3.
float polygonArea(const std::vector<QVector2D>& polygon)
{
    float sum = 0;
    for (size_t i = 0; i < polygon.size(); ++i)
        sum += area({}, polygon[i], polygon[(i + 1) % polygon.size()]);
    return sum;
}

// How many triangles face against `outward(centroid)`, which gives the expected
// direction at a point of the surface.
int trianglesFacingInward(const MeshData& mesh, const std::function<QVector3D(const QVector3D&)>& outward)
{
    int inward = 0;
    // Written as t + 2 < size because size - 2 would wrap around for an empty mesh.
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const QVector3D& a = mesh.positions[mesh.indices[t]];
        const QVector3D& b = mesh.positions[mesh.indices[t + 1]];
        const QVector3D& c = mesh.positions[mesh.indices[t + 2]];
        const QVector3D face = QVector3D::crossProduct(b - a, c - a);
        // Only the sign matters, so nothing is normalised. Counting zero as inward also catches
        // triangles without area.
        inward += QVector3D::dotProduct(face, outward((a + b + c) / 3)) <= 0;
    }
    return inward;
}

using Polygon = std::vector<QVector2D>;

} // namespace

Q_DECLARE_METATYPE(Polygon)

class ModelBuilderTest : public QObject {
    Q_OBJECT

private slots:
    void pngReadsBackExactly_data()
    {
        QTest::addColumn<Pixels>("pixels");
        quint32 seed = 12345;
        const auto noise = [&seed](int, int) {
            seed = seed * 1103515245u + 12345u;
            // The lowest bit of this generator merely alternates, so it is shifted out; alpha is
            // forced to 255.
            return QRgb(seed >> 1) | 0xff000000u;
        };
        QTest::newRow("one pixel") << makePixels(1, 1, [](int, int) { return qRgba(10, 20, 30, 255); });
        QTest::newRow("one colour") << makePixels(64, 64, [](int, int) { return qRgba(200, 40, 40, 255); });
        QTest::newRow("gradient") << makePixels(200, 37, [](int x, int y) { return qRgba(x, y * 6, x ^ y, 255); });
        QTest::newRow("noise") << makePixels(33, 65, noise);
        // Alpha is x * y, so the first row and column are fully transparent yet keep their red or
        // blue, which must survive as well.
        QTest::newRow("see-through") << makePixels(17, 9, [](int x, int y) { return qRgba(x * 15, 0, y * 28, x * y); });
        QTest::newRow("one row") << makePixels(300, 1, [](int x, int) { return qRgba(x % 7 * 30, 0, 0, 255); });
        QTest::newRow("one column") << makePixels(1, 300, [](int, int y) { return qRgba(0, y % 5 * 50, 0, 255); });
        // Long repeats that reach far back into the window.
        QTest::newRow("tiles") << makePixels(256, 256, [](int x, int y) {
            return (x / 16 + y / 16) % 2 ? qRgba(250, 250, 250, 255) : qRgba(x % 16 * 16, y % 16 * 16, 90, 255);
        });
    }
    void pngReadsBackExactly()
    {
        QFETCH(Pixels, pixels);
        const QByteArray png = encodePng(pixels);
        QImage image;
        QVERIFY(image.loadFromData(png, "PNG"));
        QCOMPARE(image.size(), QSize(pixels.width, pixels.height));
        // The reader picks its own format; this one has the byte order of pixels.rgba on every
        // platform.
        image = image.convertToFormat(QImage::Format_RGBA8888);
        for (int y = 0; y < pixels.height; ++y) {
            const QByteArray row(reinterpret_cast<const char*>(image.constScanLine(y)), pixels.width * 4);
            QCOMPARE(row, pixels.rgba.mid(qsizetype(y) * pixels.width * 4, pixels.width * 4));
        }
        // Encoding is repeatable: equal pixels give equal bytes.
        QCOMPARE(encodePng(pixels), png);
    }

    // Patterned images, which the car's textures are, shrink well.
    void pngCompressesPatterns()
    {
        const Pixels tiles = makePixels(256, 256, [](int x, int y) {
            return (x / 16 + y / 16) % 2 ? qRgba(250, 250, 250, 255) : qRgba(20, 20, 30, 255);
        });
        // The raw pixels take 256 * 256 * 4 = 262144 bytes, so the PNG must stay below 5242.
        QVERIFY2(encodePng(tiles).size() < tiles.rgba.size() / 50,
                 qPrintable(QString::number(encodePng(tiles).size())));
    }

    void triangulatesSimplePolygons_data()
    {
        QTest::addColumn<Polygon>("polygon");
        QTest::newRow("square") << Polygon{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        QTest::newRow("square, clockwise") << Polygon{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        QTest::newRow("L") << Polygon{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
        // A dashboard's side: a step out and back in.
        QTest::newRow("step") << Polygon{{0.985f, 0.97f}, {0.80f, 0.998f}, {0.738f, 0.965f}, {0.72f, 0.952f},
                                         {0.63f, 0.948f}, {0.598f, 0.90f}, {0.625f, 0.82f},  {0.70f, 0.74f},
                                         {0.80f, 0.64f},  {0.985f, 0.56f}};
        // Three teeth on a bar: 12 corners, 10 triangles, area 11. The four inner corners at
        // height 1 are reflex, so a triangle cut carelessly would span a gap.
        QTest::newRow("comb") << Polygon{{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1},
                                         {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
    }
    void triangulatesSimplePolygons()
    {
        QFETCH(Polygon, polygon);
        const auto triangles = triangulatePolygon(polygon);
        QCOMPARE(triangles.size(), polygon.size() - 2);
        const float whole = polygonArea(polygon);
        float covered = 0;
        for (const auto& t : triangles) {
            const float a = area(polygon[size_t(t[0])], polygon[size_t(t[1])], polygon[size_t(t[2])]);
            // Each triangle turns the way the polygon does.
            QVERIFY(a * whole > 0);
            covered += a;
        }
        // The tolerance is absolute up to an area of 1 and relative above it: about 0.0011 for the
        // comb.
        QVERIFY(std::abs(covered - whole) < 1e-4f * std::max(1.0f, std::abs(whole)));
    }

    void sweptAndTurnedSurfacesFaceOutward()
    {
        // A closed square profile along a bent path, with caps.
        MeshData sweep;
        std::vector<SweepFrame> path;
        for (int k = 0; k <= 6; ++k) {
            const float a = float(k) / 6 * 1.2f;
            const QVector3D along(std::cos(a), 0, std::sin(a));
            // The path is an arc of radius 2 about the Y axis, from 0 to 1.2 radians in steps of
            // 0.2.
            path.push_back({along * 2.0f, along, {0, 1, 0}});
        }
        sweep.addSweep(path, {{-0.2f, -0.1f}, {0.2f, -0.1f}, {0.2f, 0.1f}, {-0.2f, 0.1f}}, true, true);
        const auto fromPath = [&](const QVector3D& p) {
            const QVector3D flat(p.x(), 0, p.z());
            // The angle tells caps from sides: a side triangle's centroid lies well between two
            // frames, while a cap's lies at 0 or 1.2.
            const float a = std::atan2(p.z(), p.x());
            if (a < 0.001f)
                return QVector3D(0, 0, -1); // the first cap
            if (a > 1.199f)
                return QVector3D(-std::sin(1.2f), 0, std::cos(1.2f)); // the last cap
            // Points away from the nearest point of the arc, the centre of the profile there.
            return p - flat.normalized() * 2.0f;
        };
        QCOMPARE(trianglesFacingInward(sweep, fromPath), 0);

        // A tyre-like turned profile: every face looks away from its ring's axis
        // or along it at the sides.
        MeshData lathe;
        lathe.addLathe({{0.25f, -0.1f}, {0.33f, -0.1f}, {0.34f, -0.06f}, {0.34f, 0.06f}, {0.33f, 0.1f}, {0.25f, 0.1f}},
                       24);
        QCOMPARE(trianglesFacingInward(lathe,
                                       [](const QVector3D& p) {
                                           const QVector3D radial(p.x(), 0, p.z());
                                           // Only the flat sides have centroids at height 0.1;
                                           // those of the sloped shoulders lie near 0.073 and
                                           // 0.087 and are judged by the radial direction.
                                           return std::abs(p.y()) > 0.099f ? QVector3D(0, p.y(), 0) : radial;
                                       }),
                 0);

        // A box and its mirror image both face out.
        MeshData box;
        box.addBox({0.5f, 0, 0}, {1.5f, 1, 1});
        const auto fromCentre = [](const QVector3D& centre) {
            // Captures centre by value, since the returned lambda outlives the parameter.
            return [centre](const QVector3D& p) { return p - centre; };
        };
        QCOMPARE(trianglesFacingInward(box, fromCentre({1, 0.5f, 0.5f})), 0);
        // Negating x alone reverses the turn of every triangle, so this holds only if the mirrored
        // mesh also reverses its corner order.
        QCOMPARE(trianglesFacingInward(box.mirroredX(), fromCentre({-1, 0.5f, 0.5f})), 0);
    }
};

QTEST_GUILESS_MAIN(ModelBuilderTest)
#include "test_modelbuilder.moc"

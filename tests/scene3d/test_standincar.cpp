// The generated stand-in car against the fixed places the scenes rely on: it is
// already normalised, its wheels sit on the pivot table, the cabin camera has
// room and sees the dashboard, the vents and the ambient-light strips sit on the
// cabin's surfaces, and behind every opening part there is an opening. Checked on
// the file's own data with rays cast against its triangles.
#include "modelgen/carmodel.h"
#include "scene3d/gltf/gltfdocument.h"

#include <QTest>

#include <cfloat>
#include <functional>
#include <optional>

namespace {

GltfDocument parse(const QByteArray& glb)
{
    auto result = readGltf(glb);
    if (auto* error = std::get_if<QString>(&result))
        qFatal("stand-in car unreadable: %s", qPrintable(*error));
    return std::get<GltfDocument>(std::move(result));
}

struct Triangle {
    QVector3D a, b, c;
    int node;
};

struct Hit {
    float distance = FLT_MAX;
    int node = -1;
    QVector3D point;
};

// The car's triangles in its own space, and rays against them.
class Geometry {
public:
    explicit Geometry(const GltfDocument& doc) : doc(doc)
    {
        for (size_t n = 0; n < doc.nodes.size(); ++n) {
            if (doc.nodes[n].mesh < 0)
                continue;
            const QMatrix4x4 world = doc.worldMatrix(int(n));
            for (const GltfPrimitive& p : doc.meshes[size_t(doc.nodes[n].mesh)].primitives) {
                for (size_t i = 0; i + 2 < p.indices.size(); i += 3)
                    triangles.push_back({world.map(p.positions[p.indices[i]]), world.map(p.positions[p.indices[i + 1]]),
                                         world.map(p.positions[p.indices[i + 2]]), int(n)});
            }
        }
    }

    // The nearest triangle the ray meets (either side), skipping the nodes
    // `skip` names.
    Hit cast(const QVector3D& origin, const QVector3D& direction,
             const std::function<bool(const QString& name)>& skip = {}) const
    {
        const QVector3D d = direction.normalized();
        Hit best;
        for (const Triangle& t : triangles) {
            const QVector3D e1 = t.b - t.a, e2 = t.c - t.a;
            const QVector3D p = QVector3D::crossProduct(d, e2);
            const float det = QVector3D::dotProduct(e1, p);
            if (std::abs(det) < 1e-12f)
                continue;
            const QVector3D s = origin - t.a;
            const float u = QVector3D::dotProduct(s, p) / det;
            if (u < 0 || u > 1)
                continue;
            const QVector3D q = QVector3D::crossProduct(s, e1);
            const float v = QVector3D::dotProduct(d, q) / det;
            if (v < 0 || u + v > 1)
                continue;
            const float distance = QVector3D::dotProduct(e2, q) / det;
            if (distance <= 0 || distance >= best.distance)
                continue;
            if (skip && skip(lowerName(t.node)))
                continue;
            best = {distance, t.node, origin + d * distance};
        }
        return best;
    }

    QString lowerName(int node) const { return node < 0 ? QString() : doc.nodes[size_t(node)].name.toLower(); }

    // The node and the names of all its ancestors.
    QStringList lineage(int node) const
    {
        QStringList names;
        for (int n = node; n >= 0; n = doc.nodes[size_t(n)].parent)
            names << lowerName(n);
        return names;
    }

private:
    const GltfDocument& doc;
    std::vector<Triangle> triangles;
};

int nodeNamed(const GltfDocument& doc, const QString& name)
{
    for (size_t i = 0; i < doc.nodes.size(); ++i) {
        if (doc.nodes[i].name == name)
            return int(i);
    }
    return -1;
}

QString show(const QVector3D& v)
{
    return QStringLiteral("(%1, %2, %3)").arg(v.x()).arg(v.y()).arg(v.z());
}

using SkipTest = std::function<bool(const QString&)>;

} // namespace

Q_DECLARE_METATYPE(SkipTest)

class StandInCarTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void isAlreadyNormalised();
    void hasTheProportionsOfALargeSuv();
    void staysWithinTheTriangleBudget();
    void isMirrorSymmetric_data();
    void isMirrorSymmetric();
    void wheelsSitOnThePivotTable_data();
    void wheelsSitOnThePivotTable();
    void cabinCameraHasRoomAndSeesTheDashboard();
    void ventsSitOnTheDashboard_data();
    void ventsSitOnTheDashboard();
    void ambientStripsMeetTheTrim_data();
    void ambientStripsMeetTheTrim();
    void openingPartsCoverOpenings_data();
    void openingPartsCoverOpenings();

private:
    GltfDocument car;
    std::optional<Geometry> geometry;
};

void StandInCarTest::initTestCase()
{
    car = parse(buildCarGlb(CarVariant::Complete));
    geometry.emplace(car);
}

// Normalising scales the longest horizontal side to 4.4 and centres the car on x
// and z with its lowest point on y = 0; the file already is so, to the millimetre.
void StandInCarTest::isAlreadyNormalised()
{
    QCOMPARE(car.roots.size(), size_t(1));
    const GltfBounds box = car.nodeBounds(car.roots.front());
    const QVector3D extent = box.max - box.min;
    QVERIFY2(extent.z() > extent.x(), qPrintable(show(extent)));
    QVERIFY2(std::abs(extent.z() - 4.4f) <= 4.4f * 0.001f, qPrintable(show(extent)));
    QVERIFY2(std::abs(box.min.x() + box.max.x()) / 2 <= 0.001f, qPrintable(show(box.min) + show(box.max)));
    QVERIFY2(std::abs(box.min.z() + box.max.z()) / 2 <= 0.001f, qPrintable(show(box.min) + show(box.max)));
    QVERIFY2(std::abs(box.min.y()) <= 0.001f, qPrintable(show(box.min)));
}

// A car about 5.0 x 1.96 x 1.78: on the 4.4 scale about 1.72 wide without its
// mirrors and 1.57 tall; a saloon would be far lower.
void StandInCarTest::hasTheProportionsOfALargeSuv()
{
    const GltfBounds all = car.nodeBounds(car.roots.front());
    const GltfBounds body = car.nodeBounds(nodeNamed(car, "car_body"));
    const float width = body.max.x() - body.min.x();
    QVERIFY2(width > 1.66f && width < 1.84f, qPrintable(QString::number(width)));
    QVERIFY2(all.max.y() > 1.48f && all.max.y() < 1.66f, qPrintable(QString::number(all.max.y())));
    // The roof runs long: at three quarters of the way back it is still at full height.
    const Hit roof = geometry->cast({0, 3, -1.2f}, {0, -1, 0});
    QVERIFY2(roof.point.y() > 1.42f, qPrintable(show(roof.point)));
}

void StandInCarTest::staysWithinTheTriangleBudget()
{
    qsizetype triangles = 0;
    for (const GltfNode& node : car.nodes) {
        if (node.mesh < 0)
            continue;
        for (const GltfPrimitive& p : car.meshes[size_t(node.mesh)].primitives)
            triangles += qsizetype(p.indices.size() / 3);
    }
    QVERIFY2(triangles < 120000, qPrintable(QString::number(triangles)));
}

void StandInCarTest::isMirrorSymmetric_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("mirror"); // the same node for a part that spans both sides
    for (const char* whole :
         {"car_body", "car_body_black_plastic", "car_body_bumper_rear", "windshield_glass", "car_body_top_glass",
          "car_body_top_glass_1", "yinqinggai_panel", "trunk_cheqi", "rear_window_glass", "qiandadeng_headlight_map_c",
          "qiandadeng_headlight_glass", "weideng_red_plastic", "weideng_map_c", "weideng_glass",
          "weideng_red_plastic_bar", "weideng_map_c_bar", "chepai_front", "chepai_rear", "seats"})
        QTest::newRow(whole) << whole << whole;
    for (const char* part : {"cheqi", "frame_plastic", "glass", "handle_metal", "map_inner"}) {
        QTest::newRow(QByteArray("front door ") + part) << QString("lf_door_") + part << QString("rf_door_") + part;
        QTest::newRow(QByteArray("rear door ") + part) << QString("lr_door_") + part << QString("rr_door_") + part;
    }
    QTest::newRow("mirror housing") << "lf_door_daochejing"
                                    << "rf_door_daochejing";
}

// The car's left and right are mirror images (the cabin's driving place apart).
void StandInCarTest::isMirrorSymmetric()
{
    QFETCH(QString, node);
    QFETCH(QString, mirror);
    const GltfBounds a = car.nodeBounds(nodeNamed(car, node));
    const GltfBounds b = car.nodeBounds(nodeNamed(car, mirror));
    const GltfBounds reflected{{-a.max.x(), a.min.y(), a.min.z()}, {-a.min.x(), a.max.y(), a.max.z()}};
    QVERIFY2((reflected.min - b.min).length() < 0.001f && (reflected.max - b.max).length() < 0.001f,
             qPrintable(show(a.min) + show(a.max) + " " + show(b.min) + show(b.max)));
}

void StandInCarTest::wheelsSitOnThePivotTable_data()
{
    QTest::addColumn<QString>("wheel");
    QTest::addColumn<QVector3D>("pivot");
    // The drive-in turns the wheels about these points, given in the car's space.
    QTest::newRow("front left") << "wheel_wfl" << QVector3D(0.79f, 0.34f, 1.453f);
    QTest::newRow("front right") << "wheel_wfr" << QVector3D(-0.791f, 0.34f, 1.452f);
    QTest::newRow("rear left") << "wheel_wrl" << QVector3D(0.791f, 0.34f, -1.312f);
    QTest::newRow("rear right") << "wheel_wrr" << QVector3D(-0.791f, 0.34f, -1.313f);
}

void StandInCarTest::wheelsSitOnThePivotTable()
{
    QFETCH(QString, wheel);
    QFETCH(QVector3D, pivot);
    const int node = nodeNamed(car, wheel);
    QVERIFY(node >= 0);
    const GltfBounds box = car.nodeBounds(node);
    const QVector3D centre = (box.min + box.max) / 2;
    QVERIFY2((centre - pivot).length() <= 0.005f, qPrintable(show(centre)));
    // The tyre rolls on its radius of 0.343 and stands on the ground.
    QVERIFY2(std::abs((box.max.z() - box.min.z()) / 2 - 0.343f) <= 0.001f, qPrintable(show(box.max - box.min)));
    QVERIFY2(std::abs(box.min.y()) <= 0.001f, qPrintable(show(box.min)));
    // Nothing of the body reaches into the wheel's place from above.
    const Hit above = geometry->cast(pivot, {0, 1, 0}, [](const QString& name) {
        return name.startsWith("wheel_") || name.startsWith("rotor_") || name.startsWith("caliper_");
    });
    QVERIFY2(above.point.y() > 0.34f + 0.343f + 0.02f, qPrintable(show(above.point)));
}

void StandInCarTest::cabinCameraHasRoomAndSeesTheDashboard()
{
    const QVector3D eye(0, 1.17f, -0.39f), target(0, 0.8f, 1.0f);
    for (int x = -1; x <= 1; ++x) {
        for (int y = -1; y <= 1; ++y) {
            for (int z = -1; z <= 1; ++z) {
                if (x == 0 && y == 0 && z == 0)
                    continue;
                const Hit hit = geometry->cast(eye, QVector3D(float(x), float(y), float(z)));
                QVERIFY2(hit.distance > 0.05f,
                         qPrintable(geometry->lowerName(hit.node) + " at " + QString::number(hit.distance)));
            }
        }
    }
    const Hit ahead = geometry->cast(eye, target - eye);
    QCOMPARE(geometry->lowerName(ahead.node), QStringLiteral("dashboard"));
}

void StandInCarTest::ventsSitOnTheDashboard_data()
{
    QTest::addColumn<QVector3D>("vent");
    QTest::newRow("left outer") << QVector3D(0.5f, 0.9f, 0.6f);
    QTest::newRow("right outer") << QVector3D(-0.5f, 0.9f, 0.74f);
    QTest::newRow("left centre") << QVector3D(0.17f, 0.8f, 0.55f);
    QTest::newRow("right centre") << QVector3D(-0.17f, 0.8f, 0.55f);
}

// The airflow streaks start at these points and blow towards the cabin (-z):
// each is on the dashboard's face, in a vent.
void StandInCarTest::ventsSitOnTheDashboard()
{
    QFETCH(QVector3D, vent);
    const Hit hit = geometry->cast(vent - QVector3D(0, 0, 0.1f), {0, 0, 1});
    QCOMPARE(geometry->lowerName(hit.node), QStringLiteral("dash_vents"));
    QVERIFY2(std::abs(hit.point.z() - vent.z()) < 0.015f, qPrintable(show(hit.point)));
    const Hit face = geometry->cast(vent - QVector3D(0, 0, 0.1f), {0, 0, 1},
                                    [](const QString& name) { return name == QLatin1String("dash_vents"); });
    QCOMPARE(geometry->lowerName(face.node), QStringLiteral("dashboard"));
    QVERIFY2(std::abs(face.point.z() - vent.z()) < 0.01f, qPrintable(show(face.point)));
}

void StandInCarTest::ambientStripsMeetTheTrim_data()
{
    QTest::addColumn<QVector3D>("strip"); // a point on the strip's middle line
    QTest::addColumn<QVector3D>("towards"); // from the strip to the surface it meets
    QTest::addColumn<QString>("trim");
    // The door strips run 0.8 along their doors at x +-0.648, y 0.98; the dash
    // strip 1.24 across the dashboard at y 0.97, z 0.735. Each is 0.014 thick.
    for (const float along : {-0.35f, 0.0f, 0.35f}) {
        const QByteArray at = QByteArray::number(along);
        QTest::newRow("left front door " + at)
            << QVector3D(0.648f, 0.98f, 0.43f + along) << QVector3D(1, 0, 0) << "lf_door_map_inner";
        QTest::newRow("right front door " + at)
            << QVector3D(-0.648f, 0.98f, 0.43f + along) << QVector3D(-1, 0, 0) << "rf_door_map_inner";
        QTest::newRow("left rear door " + at)
            << QVector3D(0.648f, 0.98f, -0.55f + along) << QVector3D(1, 0, 0) << "lr_door_map_inner";
        QTest::newRow("right rear door " + at)
            << QVector3D(-0.648f, 0.98f, -0.55f + along) << QVector3D(-1, 0, 0) << "rr_door_map_inner";
    }
    for (const float x : {-0.6f, -0.3f, 0.0f, 0.3f, 0.6f})
        QTest::newRow("dash " + QByteArray::number(x))
            << QVector3D(x, 0.97f, 0.735f) << QVector3D(0, 0, 1) << "dashboard";
}

// The strip lies on the trim: the trim's surface is within the strip's half
// thickness (and a millimetre) of its middle line, and nothing else is there.
void StandInCarTest::ambientStripsMeetTheTrim()
{
    QFETCH(QVector3D, strip);
    QFETCH(QVector3D, towards);
    QFETCH(QString, trim);
    const Hit hit = geometry->cast(strip - towards * 0.02f, towards);
    QCOMPARE(geometry->lowerName(hit.node), trim);
    QVERIFY2(std::abs(hit.distance - 0.02f) <= 0.008f, qPrintable(show(hit.point)));
}

void StandInCarTest::openingPartsCoverOpenings_data()
{
    QTest::addColumn<QVector3D>("from");
    QTest::addColumn<QVector3D>("direction");
    QTest::addColumn<SkipTest>("part"); // the opening part and everything on it
    QTest::addColumn<QString>("inside"); // what lies behind it
    QTest::addColumn<float>("deeperThan"); // the hit lies beyond this along the ray

    const auto under = [this](const QString& ancestor) {
        return SkipTest([this, ancestor](const QString& name) {
            const int node = nodeNamed(car, name);
            return node >= 0 && geometry->lineage(node).contains(ancestor);
        });
    };
    const auto prefixed = [](const QString& prefix) {
        return SkipTest([prefix](const QString& name) { return name.startsWith(prefix); });
    };
    QTest::newRow("left front door") << QVector3D(2, 0.62f, 0.05f) << QVector3D(-1, 0, 0) << prefixed("lf_door_")
                                     << "seats" << 1.3f;
    QTest::newRow("right rear door") << QVector3D(-2, 0.62f, -0.8f) << QVector3D(1, 0, 0) << prefixed("rr_door_")
                                     << "seats" << 1.3f;
    // Under the hood the nose is an open well, its floor below the engine bay's
    // back plate (y 0.4).
    QTest::newRow("hood") << QVector3D(0.2f, 2, 1.55f) << QVector3D(0, -1, 0) << prefixed("yinqinggai_")
                          << "car_body_black_plastic" << 1.6f;
    QTest::newRow("tailgate") << QVector3D(0, 0.75f, -3) << QVector3D(0, -0.12f, 1) << under("trunk_lid")
                              << "trunk_houbeixiang" << 0.85f;
    QTest::newRow("sunroof") << QVector3D(0.2f, 2, -0.1f) << QVector3D(0, -1, 0) << prefixed("car_body_top_glass")
                             << "seats" << 1.2f;
}

// With the opening part out of the way, a ray meets the inside of the car.
void StandInCarTest::openingPartsCoverOpenings()
{
    QFETCH(QVector3D, from);
    QFETCH(QVector3D, direction);
    QFETCH(SkipTest, part);
    QFETCH(QString, inside);
    QFETCH(float, deeperThan);
    const Hit closed = geometry->cast(from, direction);
    QVERIFY2(part(geometry->lowerName(closed.node)), qPrintable(geometry->lowerName(closed.node)));
    const Hit open = geometry->cast(from, direction, part);
    QCOMPARE(geometry->lowerName(open.node), inside);
    QVERIFY2(open.distance > deeperThan, qPrintable(show(open.point)));
}

QTEST_GUILESS_MAIN(StandInCarTest)
#include "test_standincar.moc"

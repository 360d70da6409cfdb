// The glTF reader on the generated stand-in car and on damaged or hostile files,
// and the generated car against the node and material names the scene code uses.
#include "modelgen/carmodel.h"
#include "scene3d/gltf/gltfdocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>
#include <optional>
#include <set>

namespace {

// rejects() puts this before each row's detail and compares the whole message, so a change in the
// reader's wording shows up here.
const QString failurePrefix = QStringLiteral("模型文件无法解析：");

// For files that must be readable: a failure ends the whole test process through qFatal with the
// reader's message. Files that should fail go to readGltf directly, as in rejects().
GltfDocument parse(const QByteArray& glb)
{
    auto result = readGltf(glb);
    if (auto* error = std::get_if<QString>(&result))
        qFatal("unexpected failure: %s", qPrintable(*error));
    return std::get<GltfDocument>(std::move(result));
}

// Exact, case-sensitive match, the first in node order. Returns -1 when no node has the name, so a
// caller that indexes with the result relies on the name being in the file.
int nodeNamed(const GltfDocument& doc, const QString& name)
{
    for (size_t i = 0; i < doc.nodes.size(); ++i) {
        if (doc.nodes[i].name == name)
            return int(i);
    }
    return -1;
}

// Depth-first from the roots; a matching node's descendants are not searched.
QStringList topmost(const GltfDocument& doc, const std::function<bool(const QString&)>& matches)
{
    // Names are collected in lower case and in visiting order; the matcher sees the lower-case
    // form too.
    QStringList found;
    std::function<void(int)> visit = [&](int node) {
        const QString name = doc.nodes[size_t(node)].name.toLower();
        if (matches(name)) {
            found << name;
            return;
        }
        for (int child : doc.nodes[size_t(node)].children)
            visit(child);
    };
    // The roots themselves are not offered to the matcher; the search begins with their children.
    for (int root : doc.roots) {
        for (int child : doc.nodes[size_t(root)].children)
            visit(child);
    }
    return found;
}

// The node itself counts as well: its name comes first when it has a mesh, then those of its
// children, depth first, all in lower case.
QStringList descendantsWithMesh(const GltfDocument& doc, int node)
{
    QStringList names;
    if (doc.nodes[size_t(node)].mesh >= 0)
        names << doc.nodes[size_t(node)].name.toLower();
    for (int child : doc.nodes[size_t(node)].children)
        names << descendantsWithMesh(doc, child);
    return names;
}

// Plain substring search, so a word also matches inside a longer one: "car" is found in
// "door_card". An empty word list gives false.
bool containsAny(const QString& text, const QStringList& words)
{
    return std::any_of(words.begin(), words.end(), [&](const QString& w) { return text.contains(w); });
}

// The first row of the material table whose words occur in "node|material".
int classificationRow(const QString& key)
{
    // Rows are tried from the top and the first hit wins, so their order is part of the rule.
    // "lf_door_map_inner|door_card" holds "door_map" from row 6 and "door" from row 8 and is
    // therefore row 6. Keys must come in lower case.
    const QList<QStringList> rows = {
        {"glass", "window"},
        {"break"},
        {"tire", "tyre"},
        {"rim", "wheel", "hub"},
        {"plastic", "trim", "black"},
        {"seat", "interior", "door_map"},
        {"light", "lamp", "led"},
        {"paint", "body", "door", "car", "texture"},
    };
    for (int row = 0; row < rows.size(); ++row) {
        if (containsAny(key, rows[row]))
            return row + 1;
    }
    // No word matched: row 9 takes whatever the eight rows above leave over.
    return 9;
}

// Takes the pixel the coordinate falls in, without blending, with v counted down from the first
// row. Alpha is left out and the channels keep their 0 to 255 values, so two colours can be
// compared exactly.
QVector3D colourAt(const GltfImage& image, const QVector2D& uv)
{
    // A coordinate of 1 would land one past the edge: with a width of 256 it gives 256, held to
    // 255.
    const int x = std::clamp(int(uv.x() * float(image.width)), 0, image.width - 1);
    const int y = std::clamp(int(uv.y() * float(image.height)), 0, image.height - 1);
    const auto* p =
        reinterpret_cast<const quint8*>(image.rgba.constData()) + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    return QVector3D(p[0], p[1], p[2]);
}

// The tolerance bounds the length of the difference vector, not each component by itself.
bool fuzzyEqual(const QVector3D& a, const QVector3D& b, float tolerance = 1e-4f)
{
    return (a - b).length() <= tolerance;
}

// Splits a GLB into its JSON and binary chunks and joins them again, for
// building damaged variants of a valid file.
struct Chunks {
    // The parsed JSON chunk; tests change it before pack() writes it out again.
    QJsonObject json;
    // The binary chunk as stored, any padding at its end included.
    QByteArray bin;

    // Expects a valid GLB with the JSON chunk first and the binary chunk right after it; nothing
    // is checked here.
    explicit Chunks(const QByteArray& glb)
    {
        // Copied with memcpy because the position need not be aligned. GLB numbers are
        // little-endian, so this reads them properly on a little-endian machine.
        const auto u32 = [&](qsizetype at) {
            quint32 v;
            std::memcpy(&v, glb.constData() + at, 4);
            return qsizetype(v);
        };
        // The file header takes 12 bytes, then each chunk has 4 bytes of length and 4 of type
        // before its data. With 100 bytes of JSON at 20, the binary chunk's length is at 120 and
        // its data starts at 128.
        const qsizetype jsonLength = u32(12);
        json = QJsonDocument::fromJson(glb.mid(20, jsonLength)).object();
        bin = glb.mid(20 + jsonLength + 8, u32(20 + jsonLength));
    }

    // Writes a GLB whose lengths fit its contents, so a damaged variant is wrong only in what the
    // test changed. A non-empty rawJson goes out in place of the json member, for text the test
    // puts together by hand.
    QByteArray pack(const QByteArray& rawJson = {}) const
    {
        QByteArray text = rawJson.isEmpty() ? QJsonDocument(json).toJson(QJsonDocument::Compact) : rawJson;
        // GLB chunks end on a multiple of four, and JSON is padded with spaces so that it stays
        // parseable: 101 bytes become 104.
        while (text.size() % 4)
            text.append(' ');
        const auto u32 = [](QByteArray& out, qsizetype v) {
            const quint32 value = quint32(v);
            out.append(reinterpret_cast<const char*>(&value), 4);
        };
        QByteArray out("glTF", 4);
        u32(out, 2);
        // The total counts the file header and both chunk headers: 100 bytes of text and 60 of
        // binary give 12 + 108 + 68 = 188.
        u32(out, 12 + 8 + text.size() + 8 + bin.size());
        u32(out, text.size());
        out.append("JSON", 4);
        out.append(text);
        u32(out, bin.size());
        // The explicit length keeps the closing zero byte, which belongs to the chunk type.
        out.append("BIN\0", 4);
        out.append(bin);
        return out;
    }

    // Changes one member of one element of a top-level array.
    void set(const char* array, int index, const char* key, const QJsonValue& value)
    {
        // Qt's JSON classes hand out values, not references, so the changed element has to be put
        // back into the array and the array back into the document. The index must name an
        // existing element; the key may be new.
        QJsonArray items = json.value(array).toArray();
        QJsonObject item = items.at(index).toObject();
        item.insert(key, value);
        items.replace(index, item);
        json.insert(array, items);
    }
};

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase() first, and runs hierarchy()
// and rejects() once for each row of their _data slots. The slots share one parsed car that they
// only read, so none depends on what another did.
class GltfReaderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void hierarchy_data();
    void hierarchy();
    void namingContract();
    void materialClassification();
    void transforms();
    void bounds();
    void uvOrientation();
    void variants();
    void deterministic();
    void rejects_data();
    void rejects();

private:
    // The complete car, filled by initTestCase() and left unchanged afterwards; faces in
    // uvOrientation() point into its images.
    GltfDocument car;
};

void GltfReaderTest::initTestCase()
{
    car = parse(buildCarGlb(CarVariant::Complete));
}

void GltfReaderTest::hierarchy_data()
{
    // An empty parent stands for the root of the file; hasMesh tells a part with geometry from a
    // mere group.
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<bool>("hasMesh");
    QTest::newRow("root") << "solvane8_stand_in" << QString() << false;
    QTest::newRow("body group") << "body"
                                << "solvane8_stand_in" << false;
    QTest::newRow("door panel") << "lf_door_cheqi"
                                << "body" << true;
    QTest::newRow("mirror housing") << "rf_door_daochejing"
                                    << "body" << true;
    QTest::newRow("wheel") << "wheel_wrr"
                           << "chassis" << false;
    QTest::newRow("tyre in wheel") << "wheel_tyre_rr"
                                   << "wheel_wrr" << true;
    QTest::newRow("trunk panel in lid") << "trunk_cheqi"
                                        << "trunk_lid" << true;
    QTest::newRow("hood") << "yinqinggai_panel"
                          << "body" << true;
    QTest::newRow("dashboard") << "dashboard"
                               << "interior" << true;
}

void GltfReaderTest::hierarchy()
{
    QFETCH(QString, node);
    QFETCH(QString, parent);
    QFETCH(bool, hasMesh);
    const int index = nodeNamed(car, node);
    QVERIFY(index >= 0);
    const GltfNode& n = car.nodes[size_t(index)];
    if (parent.isEmpty()) {
        // The root has no parent and must be the only root, so the list is compared as a whole.
        QCOMPARE(n.parent, -1);
        QCOMPARE(car.roots, std::vector<int>{index});
    } else {
        // The link is checked from both ends: the node's parent index, and the parent's list of
        // children, which must hold this node.
        QVERIFY(n.parent >= 0);
        QCOMPARE(car.nodes[size_t(n.parent)].name, parent);
        const auto& siblings = car.nodes[size_t(n.parent)].children;
        QVERIFY(std::find(siblings.begin(), siblings.end(), index) != siblings.end());
    }
    QCOMPARE(n.mesh >= 0, hasMesh);
}

void GltfReaderTest::namingContract()
{
    // Lookups go by name and take the first match, so a second node of the same name would stay
    // hidden from them.
    std::set<QString> names;
    for (const auto& n : car.nodes)
        QVERIFY2(names.insert(n.name).second, qPrintable("duplicate node name " + n.name));

    // Each door needs at least four topmost parts, one of them glass, and among their meshes one
    // whose name holds a word of the list below.
    for (const QString prefix : {"lf_door_", "rf_door_", "lr_door_", "rr_door_"}) {
        const QStringList parts = topmost(car, [&](const QString& n) { return n.contains(prefix); });
        QVERIFY2(parts.size() >= 4, qPrintable(prefix));
        QStringList geometry;
        // The names from topmost() are in lower case and are looked up again exactly, which works
        // because the file writes its door names in lower case.
        for (const QString& part : parts)
            geometry << descendantsWithMesh(car, nodeNamed(car, part));
        QVERIFY(std::any_of(geometry.begin(), geometry.end(), [](const QString& n) {
            return containsAny(n, {"_map_c", "cheqi", "plastic", "metal"});
        }));
        QVERIFY(std::any_of(parts.begin(), parts.end(), [](const QString& n) { return n.contains("glass"); }));
    }
    for (const QString prefix : {"lf_door_", "rf_door_"}) {
        // Three separate parts make up a mirror. A match beneath another match would not be
        // counted, so they must not be nested in one another.
        const QStringList mirror = topmost(car, [&](const QString& n) {
            return n.contains(prefix) && containsAny(n, {"daochejing", "black_plastic_1", "shitiao_map_c"});
        });
        QCOMPARE(mirror.size(), 3);
        QVERIFY(mirror.contains(prefix + "daochejing"));
    }
    // One match for each wheel group. The tyre inside does not add to it: "wheel_tyre_rr" ends in
    // "_rr" but not in "_wrr", and the search stops at the group anyway.
    for (const QString suffix : {"_wfl", "_wfr", "_wrl", "_wrr"})
        QCOMPARE(topmost(car, [&](const QString& n) { return n.endsWith(suffix); }).size(), 1);
    // The longer name contains the shorter one, so it has to be ruled out by hand.
    QCOMPARE(topmost(car,
                     [](const QString& n) {
                         return n.contains("car_body_top_glass") && !n.contains("car_body_top_glass_1");
                     }),
             QStringList{"car_body_top_glass"});
    // "trunk_cheqi" starts with the same prefix but lies under the lid, where the search does not
    // go; the next check finds it by name.
    QCOMPARE(topmost(car, [](const QString& n) { return n.startsWith("trunk_") && !n.contains("houbeixiang"); }),
             QStringList{"trunk_lid"});
    QVERIFY(nodeNamed(car, "trunk_cheqi") >= 0);
    QCOMPARE(topmost(car, [](const QString& n) { return n == "yinqinggai_panel"; }).size(), 1);
    QCOMPARE(topmost(car, [](const QString& n) { return n.contains("chepai"); }).size(), 2);
    QCOMPARE(topmost(car,
                     [](const QString& n) {
                         return containsAny(n, {"qiandadeng_headlight_glass", "qiandadeng_headlight_map_c"});
                     })
                 .size(),
             2); // the lights of both lamps and of the bar across the front, the lamps' glass
    QCOMPARE(topmost(car,
                     [](const QString& n) {
                         return containsAny(
                             n, {"weideng_glass", "weideng_red_plastic", "weideng_map_c", "weideng_map_fanguangban"});
                     })
                 .size(),
             6); // the corner lamps (lens, light, glass), the reflectors, the tailgate's bar (lens, light)
    // Names the program adds itself must not occur in the asset.
    QVERIFY(topmost(car, [](const QString& n) {
                return n.startsWith("ambientstrip") || n.startsWith("enginebay");
            }).isEmpty());
    const auto interior = std::find_if(car.materials.begin(), car.materials.end(),
                                       [](const GltfMaterial& m) { return m.name == "interior_map_1"; });
    // Ends the test before the iterator is read when the material is missing.
    QVERIFY(interior != car.materials.end());
    QVERIFY(interior->baseColorImage >= 0);
}

void GltfReaderTest::materialClassification()
{
    // Every row of the restyling table is reached; the rows that treat textured
    // and plain materials differently are reached both ways.
    std::set<std::pair<int, bool>> hits;
    // The key needs the node's name as well as the material's, so a mesh is classified through
    // each node that carries it. The set keeps, for a row, whether it was met with a texture,
    // without one, or both.
    for (const auto& node : car.nodes) {
        if (node.mesh < 0)
            continue;
        for (const auto& primitive : car.meshes[size_t(node.mesh)].primitives) {
            QVERIFY(primitive.material >= 0);
            const GltfMaterial& material = car.materials[size_t(primitive.material)];
            const QString key = node.name.toLower() + "|" + material.name.toLower();
            hits.insert({classificationRow(key), material.baseColorImage >= 0});
        }
    }
    // Either kind is enough here: the two counts are 0 or 1 each, and their sum must not be 0.
    for (int row = 1; row <= 9; ++row)
        QVERIFY2(hits.count({row, false}) + hits.count({row, true}) > 0, qPrintable(QString::number(row)));
    for (int row : {2, 3, 5, 6, 8}) {
        QVERIFY2(hits.count({row, false}) && hits.count({row, true}), qPrintable(QString::number(row)));
    }
    // Glass, rims and lamps come textured too.
    for (int row : {1, 4, 7})
        QVERIFY2(hits.count({row, true}), qPrintable(QString::number(row)));
    // The order of the rows matters for these names.
    QCOMPARE(classificationRow("car_body_top_glass|sunroof_glass"), 1);
    QCOMPARE(classificationRow("wheel_tyre_rl|tire_rubber"), 3);
    QCOMPARE(classificationRow("lf_door_map_inner|door_card"), 6);
}

void GltfReaderTest::transforms()
{
    // Where the file places the door's skin, to the millimetre the generator
    // rounds node positions to (which floating-point differences between
    // compilers may tip either way).
    const GltfNode& panel = car.nodes[size_t(nodeNamed(car, "lf_door_cheqi"))];
    QVERIFY(fuzzyEqual(panel.translation, {0.749f, 0.662f, 0.48f}, 2e-3f));
    // The position as read, rounding included, serves as the reference for the enlarged car below,
    // so the wider tolerance is not needed there.
    const QVector3D panelAt = panel.translation;
    QVERIFY(panel.rotation.isIdentity());
    QVERIFY(fuzzyEqual(panel.scale, {1, 1, 1}));

    // A quarter turn about z lays the tyre's axle along x, its outer face (+y)
    // looking away from the car.
    const int tyre = nodeNamed(car, "wheel_tyre_fl");
    // Turning +y by a quarter gives +x on the left side; the right tyre further down must give -x,
    // since its outer face looks the other way.
    QVERIFY(fuzzyEqual(car.nodes[size_t(tyre)].rotation.rotatedVector({0, 1, 0}), {1, 0, 0}));
    QVERIFY(fuzzyEqual(car.worldMatrix(tyre).map(QVector3D(0, 1, 0)),
                       QVector3D(0.79f, 0.34f, 1.453f) + QVector3D(1, 0, 0)));
    // The opposite wheel is turned the other way round, which a reader that dropped the sign of
    // the rotation would miss.
    const int rightTyre = nodeNamed(car, "wheel_tyre_rr");
    QVERIFY(fuzzyEqual(car.nodes[size_t(rightTyre)].rotation.rotatedVector({0, 1, 0}), {-1, 0, 0}));

    // The hood is stored as a matrix: translation, unit scale and a 4 degree tilt.
    const int hood = nodeNamed(car, "yinqinggai_panel");
    // The reader has to take the matrix apart, since a node offers translation, rotation and scale
    // separately.
    const GltfNode& h = car.nodes[size_t(hood)];
    QVERIFY(fuzzyEqual(h.translation, {0, 0.945f, 1.54f}, 2e-3f));
    QVERIFY(fuzzyEqual(h.scale, {1, 1, 1}, 1e-5f));
    // Tilting +z by 4 degrees lowers it by sin 4° and leaves cos 4° of its length: about (0,
    // -0.0698, 0.9976).
    const QVector3D forward = h.rotation.rotatedVector({0, 0, 1});
    QVERIFY(fuzzyEqual(forward, {0, -std::sin(qDegreesToRadians(4.0f)), std::cos(qDegreesToRadians(4.0f))}));

    // The root's placement carries over to every descendant.
    const GltfDocument odd = parse(buildCarGlb(CarVariant::OddSize));
    // This variant's root doubles the size and moves the car by (1.5, 0.7, -3). A panel at (0.749,
    // 0.662, 0.48) lands near (2.998, 2.024, -2.04) in the world, while its local matrix stays as
    // in the plain car.
    const int oddPanel = nodeNamed(odd, "lf_door_cheqi");
    QVERIFY(fuzzyEqual(odd.worldMatrix(oddPanel).map(QVector3D()), QVector3D(1.5f, 0.7f, -3.0f) + 2 * panelAt));
    QVERIFY(fuzzyEqual(odd.localMatrix(oddPanel).map(QVector3D()), panelAt));
}

void GltfReaderTest::bounds()
{
    // Wheels stand on y = 0, the plates' faces are the ends at +-2.2, the
    // mirrors are the widest parts, the roof rails (among the black parts) the
    // highest.
    const GltfBounds all = car.nodeBounds(car.roots.front());
    // x is set to 0 on both sides, so this looks at the ground and the rear end only; the width is
    // checked through its symmetry and the mirrors.
    QVERIFY(fuzzyEqual(QVector3D(0, all.min.y(), all.min.z()), {0, 0, -2.2f}));
    QVERIFY(std::abs(all.max.z() - 2.2f) < 1e-4f);
    QVERIFY(std::abs(all.min.x() + all.max.x()) < 1e-4f);
    QCOMPARE(all.max.x(), car.nodeBounds(nodeNamed(car, "lf_door_daochejing")).max.x());
    QCOMPARE(all.max.y(), car.nodeBounds(nodeNamed(car, "car_body_black_plastic")).max.y());

    // The box is in world space around the wheel's centre (0.79, 0.34, 1.453): x runs from 0.686
    // to 0.894, y from 0 to 0.68 and z from 1.11 to 1.796.
    const GltfBounds wheel = car.nodeBounds(nodeNamed(car, "wheel_wfl"));
    QVERIFY(fuzzyEqual(wheel.min, {0.79f - 0.104f, 0, 1.453f - 0.343f}));
    QVERIFY(fuzzyEqual(wheel.max, {0.79f + 0.104f, 0.68f, 1.453f + 0.343f}));

    const GltfNode& hood = car.nodes[size_t(nodeNamed(car, "yinqinggai_panel"))];
    // Taken from the mesh alone, so neither the hood's position nor its tilt enters, and the box
    // lies around the origin.
    const GltfBounds hoodMesh = car.meshBounds(hood.mesh);
    QVERIFY(fuzzyEqual(hoodMesh.min, {-0.734f, -0.0382f, -0.5381f}, 1e-3f));
    QVERIFY(fuzzyEqual(hoodMesh.max, {0.734f, 0.0375f, 0.5384f}, 1e-3f));

    // Turned a quarter about y, the car's length runs along x.
    const GltfDocument alongX = parse(buildCarGlb(CarVariant::AlongX));
    // The turn takes z to x and x to -z, so the smallest new z comes from the largest old x and
    // the ends swap places in that axis.
    const GltfBounds turned = alongX.nodeBounds(alongX.roots.front());
    QVERIFY(fuzzyEqual(turned.min, {all.min.z(), all.min.y(), -all.max.x()}, 1e-3f));
    QVERIFY(fuzzyEqual(turned.max, {all.max.z(), all.max.y(), -all.min.x()}, 1e-3f));

    const GltfDocument odd = parse(buildCarGlb(CarVariant::OddSize));
    // Both corners are doubled and then moved. The length from -2.2 to 2.2 becomes -7.4 to 1.4,
    // because -3 - 4.4 = -7.4 and -3 + 4.4 = 1.4.
    const GltfBounds scaled = odd.nodeBounds(odd.roots.front());
    QVERIFY(fuzzyEqual(scaled.min, QVector3D(1.5f, 0.7f, -3.0f) + 2 * all.min, 1e-3f));
    QVERIFY(fuzzyEqual(scaled.max, QVector3D(1.5f, 0.7f, -3.0f) + 2 * all.max, 1e-3f));

    // Nodes without geometry have an empty box.
    QVERIFY(car.nodeBounds(nodeNamed(car, "trunk_lid")).isEmpty() == false);
    // Here the door's nodes are still in the file but have no mesh, so the lookup succeeds and the
    // box has nothing to enclose.
    const GltfDocument empty = parse(buildCarGlb(CarVariant::EmptyRightRearDoor));
    QVERIFY(empty.nodeBounds(nodeNamed(empty, "rr_door_cheqi")).isEmpty());
}

// The plates' faces map the atlas's two plate rectangles, where the plate is
// drawn mirrored (front) and upside down (rear): read through their texture
// coordinates, both faces show the same plate the right way round.
void GltfReaderTest::uvOrientation()
{
    // One plate face as seen from outside, with corners and texture coordinates under the same
    // index.
    struct Face {
        QVector3D corners[4]; // as the viewer sees them: bottom left, bottom right, top right, top left
        QVector2D uvs[4];
        // Points into the images of the shared car; null when the material has no texture.
        const GltfImage* image = nullptr;
    };
    // Picks the plate's outward side by its normals and sorts its vertices into the viewer's
    // corners. Facing must be a unit vector along z. For the front (0, 0, 1) the viewer's right is
    // +x, for the rear (0, 0, -1) it is -x.
    const auto faceOf = [&](const QString& name, const QVector3D& facing) {
        Face face;
        const GltfNode& plate = car.nodes[size_t(nodeNamed(car, name))];
        const GltfPrimitive& primitive = car.meshes[size_t(plate.mesh)].primitives.front();
        const GltfMaterial& material = car.materials[size_t(primitive.material)];
        face.image = material.baseColorImage >= 0 ? &car.images[size_t(material.baseColorImage)] : nullptr;
        // Seen along -facing, the viewer's right is facing x up.
        const QVector3D right = QVector3D::crossProduct(QVector3D(0, 1, 0), facing);
        int found = 0;
        for (size_t i = 0; i < primitive.positions.size(); ++i) {
            if (!fuzzyEqual(primitive.normals[i], facing))
                continue;
            const QVector3D& p = primitive.positions[i];
            // The signs around the mesh's own origin decide the corner, so the plate must be
            // centred there. On the rear face a vertex with negative x and positive y lies to the
            // viewer's right and above: corner 2, top right.
            const int corner = QVector3D::dotProduct(p, right) > 0 ? (p.y() > 0 ? 2 : 1) : (p.y() > 0 ? 3 : 0);
            face.corners[corner] = p;
            face.uvs[corner] = primitive.uvs[i];
            ++found;
        }
        // Fewer or more than four vertices facing this way is no plain rectangle; the empty result
        // then fails the check below before a face is used.
        return found == 4 ? std::optional<Face>(face) : std::nullopt;
    };
    const std::optional<Face> front = faceOf("chepai_front", {0, 0, 1});
    const std::optional<Face> rear = faceOf("chepai_rear", {0, 0, -1});
    QVERIFY(front && rear);
    // Compares addresses: both plates must use the very same image of the document, not two equal
    // ones.
    QVERIFY(front->image && front->image == rear->image);
    QCOMPARE(front->image->name, "plate_atlas_image");

    // The colour at a point of the face as the viewer reads it (0...1 from left
    // to right and from bottom to top).
    const auto read = [](const Face& f, float across, float up) {
        // Goes along the bottom and the top edge first, then up between the two points. Halfway in
        // both directions gives the mean of the four corners, whichever way the face is mapped
        // into the atlas.
        const QVector2D bottom = f.uvs[0] + across * (f.uvs[1] - f.uvs[0]);
        const QVector2D top = f.uvs[3] + across * (f.uvs[2] - f.uvs[3]);
        return colourAt(*f.image, bottom + up * (top - bottom));
    };
    // The plate as it should read, sampled like the faces.
    const Pixels expected = samplePlatePixels(722, 241);
    // Image rows count from the top, so up is reversed: up = 1 is row 0, and up = 0 would be row
    // 241, held to 240.
    const auto reference = [&](float across, float up) {
        const int x = std::clamp(int(across * 722), 0, 721), y = std::clamp(int((1 - up) * 241), 0, 240);
        const auto* p = reinterpret_cast<const quint8*>(expected.rgba.constData()) + (size_t(y) * 722 + size_t(x)) * 4;
        return QVector3D(p[0], p[1], p[2]);
    };
    // Counts the grid points whose colours are not exactly equal. The grid starts and ends one
    // step inside the plate, so its border is not sampled.
    const auto mismatches = [&](const std::function<QVector3D(float, float)>& shown) {
        int count = 0;
        for (int y = 1; y < 16; ++y) {
            for (int x = 1; x < 60; ++x)
                count += shown(x / 60.0f, y / 16.0f) != reference(x / 60.0f, y / 16.0f);
        }
        return count;
    };
    // 885 points. Integer division makes the limits 29 and 59: a plate the right way round may
    // differ at 28 points at most, a turned one must differ at 60 or more, which leaves a clear
    // gap between them.
    const int samples = 15 * 59;
    // Edges of letters may land on neighbouring pixels of the smaller atlas.
    QVERIFY2(mismatches([&](float a, float u) { return read(*front, a, u); }) < samples / 30, "front plate");
    QVERIFY2(mismatches([&](float a, float u) { return read(*rear, a, u); }) < samples / 30, "rear plate");
    // A plate read mirrored or upside down would not pass.
    QVERIFY(mismatches([&](float a, float u) { return read(*front, 1 - a, u); }) > samples / 15);
    QVERIFY(mismatches([&](float a, float u) { return read(*rear, a, 1 - u); }) > samples / 15);
}

void GltfReaderTest::variants()
{
    // The whole door is gone, nodes included, while the opposite door is still there.
    const GltfDocument noDoor = parse(buildCarGlb(CarVariant::NoLeftRearDoor));
    QVERIFY(std::none_of(noDoor.nodes.begin(), noDoor.nodes.end(),
                         [](const GltfNode& n) { return n.name.startsWith("lr_door_"); }));
    QVERIFY(nodeNamed(noDoor, "rr_door_cheqi") >= 0);

    // A missing hood shows as -1 from the lookup; the trunk lid proves that the rest of the car
    // was still built.
    const GltfDocument noHood = parse(buildCarGlb(CarVariant::NoHood));
    QCOMPARE(nodeNamed(noHood, "yinqinggai_panel"), -1);
    QVERIFY(nodeNamed(noHood, "trunk_lid") >= 0);

    const GltfDocument empty = parse(buildCarGlb(CarVariant::EmptyRightRearDoor));
    // This variant keeps the door's nodes and drops their meshes. The count must equal the
    // complete car's, so a node that disappeared would show, and at least four rules out two empty
    // counts agreeing.
    int emptyParts = 0;
    for (const auto& n : empty.nodes) {
        if (n.name.startsWith("rr_door_")) {
            QCOMPARE(n.mesh, -1);
            ++emptyParts;
        }
    }
    const auto isRightRear = [](const GltfNode& n) { return n.name.startsWith("rr_door_"); };
    QCOMPARE(emptyParts, std::count_if(car.nodes.begin(), car.nodes.end(), isRightRear));
    QVERIFY(emptyParts >= 4);
    QVERIFY(empty.nodes[size_t(nodeNamed(empty, "lr_door_cheqi"))].mesh >= 0);
}

void GltfReaderTest::deterministic()
{
    // Builds each listed variant twice and compares the bytes, so nothing that changes between two
    // calls may enter the file.
    for (const auto& file : carModelFiles())
        QCOMPARE(buildCarGlb(file.variant), buildCarGlb(file.variant));
    QCOMPARE(carModelFiles().front().fileName, "solvane8.glb");
}

void GltfReaderTest::rejects_data()
{
    QTest::addColumn<QByteArray>("glb");
    QTest::addColumn<QString>("detail");
    // The undamaged sample has to read without error first; otherwise the rows below could fail
    // for a reason other than their own damage.
    const QByteArray sample = buildSampleGlb();
    QVERIFY(std::holds_alternative<GltfDocument>(readGltf(sample)));

    QTest::newRow("empty") << QByteArray() << "文件不完整";
    // Twelve bytes hold just the file header and no chunk.
    QTest::newRow("truncated header") << sample.left(12) << "文件不完整";
    // The header still states the full length, which is now 40 bytes more than there are.
    QTest::newRow("truncated in the binary chunk") << sample.left(sample.size() - 40) << "文件不完整";
    QTest::newRow("trailing bytes") << sample + QByteArray(8, '\0') << "文件长度不符";
    // Writing to the copy detaches it, so the sample stays intact for the rows that follow.
    QByteArray magic = sample;
    magic[0] = 'x';
    QTest::newRow("not GLB") << magic << "不是 GLB 文件";
    QByteArray json = sample;
    // Byte 20 is the first of the JSON text, after the file header and the chunk's length and
    // type.
    json[20] = '!';
    QTest::newRow("corrupt JSON") << json << "内容无效";

    // Each row starts from a fresh split of the sample and is packed again with matching lengths,
    // so changes do not add up and the reader gets as far as the changed member.
    const auto changed = [&](const std::function<void(Chunks&)>& change) {
        Chunks chunks(sample);
        change(chunks);
        return chunks.pack();
    };
    // With the count cut to 3 the highest valid index is 2, and the sample's triangles use a
    // higher one.
    QTest::newRow("index beyond the vertices")
        << changed([](Chunks& c) { c.set("accessors", 0, "count", 3); }) << "索引超出顶点范围";
    // The count stays as it was, so a start 4 bytes later pushes the last element over the end of
    // the view.
    QTest::newRow("accessor past its view")
        << changed([](Chunks& c) { c.set("accessors", 0, "byteOffset", 4); }) << "访问器越界";
    QTest::newRow("view past the buffer")
        << changed([](Chunks& c) { c.set("bufferViews", 1, "byteLength", 1 << 20); }) << "访问器越界";
    // Only the last 8 bytes of the binary chunk follow the new start, fewer than the view's
    // unchanged length. The message differs from the accessor rows because no accessor is at fault
    // here.
    QTest::newRow("image view past the buffer")
        << changed([](Chunks& c) { c.set("bufferViews", 0, "byteOffset", c.bin.size() - 8); }) << "内容无效";
    QTest::newRow("node is its own child")
        << changed([](Chunks& c) { c.set("nodes", 1, "children", QJsonArray{1}); }) << "节点层级无效";
    // Nodes 1 and 2 name each other as children and node 0 lets go of its own, so a walk down from
    // the scene alone would not come across the loop.
    QTest::newRow("node cycle apart from the scene") << changed([](Chunks& c) {
        c.set("nodes", 0, "children", QJsonArray{});
        c.set("nodes", 1, "children", QJsonArray{2});
        c.set("nodes", 2, "children", QJsonArray{1});
    }) << "节点层级无效";
    // Node 2 already has a parent in the sample; naming it under node 1 as well gives it a second
    // one without making a loop.
    QTest::newRow("two parents") << changed([](Chunks& c) { c.set("nodes", 1, "children", QJsonArray{2}); })
                                 << "节点层级无效";
    // A single chain: node 0 holds 1, node 1 holds 2 and so on to node 299, which has no children.
    // Each node has one parent at most and there is no loop, so depth is the only thing wrong.
    QTest::newRow("hierarchy too deep") << changed([](Chunks& c) {
        QJsonArray chain;
        for (int i = 0; i < 300; ++i)
            chain.append(i + 1 < 300 ? QJsonObject{{"children", QJsonArray{i + 1}}} : QJsonObject{});
        c.json.insert("nodes", chain);
    }) << "节点层级过深";
    QTest::newRow("mesh out of range") << changed([](Chunks& c) { c.set("nodes", 1, "mesh", 9); }) << "节点无效";
    QTest::newRow("texture without image")
        << changed([](Chunks& c) { c.set("textures", 0, "source", 5); }) << "材质无效";
    // set() reaches the members of a top-level element only. The primitive lies one array deeper,
    // so each level is copied out, changed and put back by hand. Mode 1 means lines in glTF.
    QTest::newRow("lines instead of triangles") << changed([](Chunks& c) {
        QJsonArray meshes = c.json.value("meshes").toArray();
        QJsonObject mesh = meshes.at(0).toObject();
        QJsonArray primitives = mesh.value("primitives").toArray();
        QJsonObject primitive = primitives.at(0).toObject();
        primitive.insert("mode", 1);
        primitives.replace(0, primitive);
        mesh.insert("primitives", primitives);
        meshes.replace(0, mesh);
        c.json.insert("meshes", meshes);
    }) << "网格类型不受支持";
    // An address on the buffer sends the reader outside the GLB; it must refuse instead of opening
    // the path.
    QTest::newRow("outside buffer file") << changed([](Chunks& c) { c.set("buffers", 0, "uri", "/etc/hostname"); })
                                         << "引用了外部文件";
    QTest::newRow("outside image file") << changed([](Chunks& c) {
        c.json.insert("images", QJsonArray{QJsonObject{{"uri", "/etc/hostname"}}});
    }) << "引用了外部文件";
    {
        // Takes the closing brace off the compact JSON, adds a member with 200 arrays inside one
        // another, and closes the object again. The text is well formed, so the nesting is the
        // only reason to refuse it.
        Chunks c(sample);
        QByteArray raw = QJsonDocument(c.json).toJson(QJsonDocument::Compact);
        raw.chop(1);
        raw += ",\"extras\":" + QByteArray(200, '[') + QByteArray(200, ']') + "}";
        QTest::newRow("deep nesting") << c.pack(raw) << "内容嵌套过深";
    }
}

void GltfReaderTest::rejects()
{
    QFETCH(QByteArray, glb);
    QFETCH(QString, detail);
    // Calls the reader itself, since parse() would end the process on the failure expected here.
    const auto result = readGltf(glb);
    QVERIFY(std::holds_alternative<QString>(result));
    QCOMPARE(std::get<QString>(result), failurePrefix + detail);
}

// Runs on a core application without a GUI, so these tests need no display.
QTEST_GUILESS_MAIN(GltfReaderTest)
#include "test_gltfreader.moc"

// The car's naming contract, normalisation, bounding boxes, pivots and the door
// and mirror rigs, on the generated stand-in car, its variants and tiny documents.
// Only objects and math: no display needed.
#include "modelgen/carmodel.h"
#include "scene3d/carnodes/carnames.h"
#include "scene3d/carnodes/carnodes.h"
#include "scene3d/gltf/gltfdocument.h"
#include "scene3d/scene/scenebuilder.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/scenenodes.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuick3DObject>
#include <QTest>

#include <array>
#include <cfloat>
#include <functional>
#include <map>
#include <memory>

// Checks the functions that find a car's parts by name, bring a model to one size and place,
// measure boxes and hang doors and mirrors in pivots. A test row supplies a document, either a car
// variant that carDocument builds and caches or a small one from tinyDocument; Scene turns it into
// nodes, and the test calls the function on them and compares names, boxes or world placements.
// Tests that work on nodes build their own Scene, because normalising and rigging change the nodes
// they touch. Order counts in some tests: placements are recorded before parts are moved, and a
// mirror is rigged only after its door, so that it lands in the door's pivot.
Q_DECLARE_METATYPE(CarVariant)
Q_DECLARE_METATYPE(GltfDocument)

namespace {

// An absolute tolerance in scene units, used for positions, box corners and matrix elements alike.
// Checks that need a wider or a relative one state it where they stand.
constexpr float tolerance = 1e-4f;

// Compares each axis by itself, with the limit included, so the points may lie up to eps apart on
// all three axes at once.
bool near(const QVector3D& a, const QVector3D& b, float eps = tolerance)
{
    return std::abs(a.x() - b.x()) <= eps && std::abs(a.y() - b.y()) <= eps && std::abs(a.z() - b.z()) <= eps;
}

// Goes through all 16 elements, so a node that kept its position but changed its turn or scale
// counts as different too.
bool near(const QMatrix4x4& a, const QMatrix4x4& b)
{
    for (int i = 0; i < 16; ++i) {
        if (std::abs(a.constData()[i] - b.constData()[i]) > tolerance)
            return false;
    }
    return true;
}

QString show(const QVector3D& v)
{
    return QStringLiteral("(%1, %2, %3)").arg(v.x()).arg(v.y()).arg(v.z());
}

// A macro and not a function, so that a failing QVERIFY2 returns from the test itself and reports
// the test's own line. Both arguments appear twice in the expansion, once in the check and once in
// the message, so pass expressions without side effects.
#define COMPARE_VEC(actual, expected)                                                                                  \
    QVERIFY2(near((actual), (expected)),                                                                               \
             qPrintable(QStringLiteral("got %1, expected %2").arg(show(actual), show(expected))))

// Keeps the order of the list and any duplicates, so comparing the result with an expected list
// also checks the order in which nodes were found.
QStringList names(const QList<QQuick3DObject*>& nodes)
{
    QStringList result;
    for (const QQuick3DObject* node : nodes)
        result << nodeName(node);
    return result;
}

// Builds and parses each variant on its first request and keeps it in a static map for the rest of
// the run. The result is returned by value, so a caller can change its copy without touching the
// cached one.
GltfDocument carDocument(CarVariant variant)
{
    static std::map<CarVariant, GltfDocument> made;
    if (const auto found = made.find(variant); found != made.end())
        return found->second;
    auto result = readGltf(buildCarGlb(variant));
    // readGltf returns either a document or an error text. Without a readable car the tests on it
    // mean nothing, so the whole run ends here instead of failing row by row.
    if (auto* error = std::get_if<QString>(&result))
        qFatal("stand-in car unreadable: %s", qPrintable(*error));
    return made.emplace(variant, std::get<GltfDocument>(std::move(result))).first->second;
}

// Returns the index of the first node with exactly this name, case included. A missing name ends
// the run, so callers can use the index unchecked.
int documentNode(const GltfDocument& doc, const QString& name)
{
    for (size_t i = 0; i < doc.nodes.size(); ++i) {
        if (doc.nodes[i].name == name)
            return int(i);
    }
    qFatal("no node %s", qPrintable(name));
}

// A node of a tiny document, optionally with a box mesh given in its own space.
struct TinyNode {
    QString name;
    // The parent's index in the list given to tinyDocument, or -1 for a root. A parent must stand
    // before its children there.
    int parent = -1;
    QVector3D translation;
    bool hasBox = false;
    // Opposite corners in the node's own space, read only when hasBox is set.
    QVector3D boxMin, boxMax;
    QVector3D scale{1, 1, 1};
    QQuaternion rotation;
};

// Neither helper takes a scale or a rotation; a test that needs them sets the fields on the
// returned node before handing it to tinyDocument.
TinyNode emptyNode(const QString& name, int parent, const QVector3D& translation = {})
{
    TinyNode node;
    node.name = name;
    node.parent = parent;
    node.translation = translation;
    return node;
}

// The corners are given before the translation is applied: a box from (0, 0, 0) to (1, 1, 1) moved
// by (0.5, 0.2, -1) fills x 0.5 to 1.5, y 0.2 to 1.2 and z -1 to 0 of its parent.
TinyNode boxNode(const QString& name, int parent, const QVector3D& min, const QVector3D& max,
                 const QVector3D& translation = {})
{
    TinyNode node = emptyNode(name, parent, translation);
    node.hasBox = true;
    node.boxMin = min;
    node.boxMax = max;
    return node;
}

// Turns the flat list into a document whose node indices equal the list positions, so the numbers
// noted beside the entries in the tests are the parent values to use. Each box becomes a mesh of
// its own with one primitive.
GltfDocument tinyDocument(const QList<TinyNode>& nodes)
{
    GltfDocument doc;
    GltfMaterial material;
    material.name = QStringLiteral("tiny");
    doc.materials.push_back(material);
    for (const TinyNode& tiny : nodes) {
        GltfNode node;
        node.name = tiny.name;
        node.parent = tiny.parent;
        node.translation = tiny.translation;
        node.rotation = tiny.rotation;
        node.scale = tiny.scale;
        if (tiny.hasBox) {
            GltfPrimitive box;
            // The bits of the corner number choose the side on each axis: bit 0 for x, bit 1 for
            // y, bit 2 for z. Corner 5, binary 101, is at the maximum x, the minimum y and the
            // maximum z. The face table below relies on this numbering.
            for (int corner = 0; corner < 8; ++corner) {
                box.positions.emplace_back(corner & 1 ? tiny.boxMax.x() : tiny.boxMin.x(),
                                           corner & 2 ? tiny.boxMax.y() : tiny.boxMin.y(),
                                           corner & 4 ? tiny.boxMax.z() : tiny.boxMin.z());
                // One normal for each position keeps the two arrays the same length. They all
                // point up, since the boxes are there to be measured and not to be shaded.
                box.normals.emplace_back(0, 1, 0);
            }
            // Six faces in the order -x, +x, -y, +y, -z, +z, each with its corners
            // counterclockwise seen from outside. A face a, b, c, d is cut into the triangles a,
            // b, c and a, c, d, which makes 36 indices for a box. The casts are needed because
            // braces do not allow narrowing an int to quint32.
            for (const auto& [a, b, c, d] : {std::array{0, 4, 6, 2}, std::array{1, 3, 7, 5}, std::array{0, 1, 5, 4},
                                             std::array{2, 6, 7, 3}, std::array{0, 2, 3, 1}, std::array{4, 5, 7, 6}})
                box.indices.insert(box.indices.end(),
                                   {quint32(a), quint32(b), quint32(c), quint32(a), quint32(c), quint32(d)});
            box.material = 0;
            doc.meshes.push_back({tiny.name, {box}});
            // The mesh was just appended, so its index is the new size less one. Nodes without a
            // box keep GltfNode's default.
            node.mesh = int(doc.meshes.size()) - 1;
        }
        // Taken before the push, when the size is the index the node is about to get.
        const int index = int(doc.nodes.size());
        doc.nodes.push_back(node);
        // A child is entered in its parent's list through doc.nodes, so the parent must have been
        // appended in an earlier round; a later index would reach past the end of the vector.
        if (tiny.parent < 0)
            doc.roots.push_back(index);
        else
            doc.nodes[size_t(tiny.parent)].children.push_back(index);
    }
    return doc;
}

// One built scene under an unplaced container, as a scene holds its car.
class Scene {
public:
    // The scene is built in the body because it needs the container, which is itself made by the
    // factory. The container gets no placement, so a world transform in these tests starts with
    // the root's own.
    explicit Scene(const GltfDocument& document) : factory(engine), container(factory.createNode(nullptr))
    {
        built = buildScene(document, factory, container.get());
    }

    QQuick3DObject* root() const { return built.root; }
    // Ends the run when the name is not there, so the pointer is never null for a caller and a
    // misspelt name in a test cannot pass as an empty result.
    QQuick3DObject* node(const QString& name) const
    {
        QQuick3DObject* found = built.node(name);
        if (!found)
            qFatal("no node %s", qPrintable(name));
        return found;
    }
    // Gives the nodes in the order of the names and not in tree order; the pivot test compares its
    // children with such a list.
    QList<QQuick3DObject*> nodes(const QStringList& names) const
    {
        QList<QQuick3DObject*> found;
        for (const QString& name : names)
            found << node(name);
        return found;
    }
    // Every node of the model (the root excluded) whose name passes `test`.
    QStringList namesWhere(const std::function<bool(const QString&)>& test) const
    {
        QStringList found;
        // Walks depth first, and the expected lists depend on that order. The root's name is left
        // out even if it would pass the test.
        for (const QQuick3DObject* node : depthFirst(built.root)) {
            if (node != built.root && test(nodeName(node)))
                found << nodeName(node);
        }
        return found;
    }

    // The order of these members matters. They are made from top to bottom, the factory from the
    // engine and the container from the factory, and destroyed in reverse, so the nodes are gone
    // before the factory and the engine.
    QQmlEngine engine;
    SceneFactory factory;
    std::unique_ptr<QQuick3DObject> container;
    BuiltScene built;
};

// The model's box in world space, from the scene layer alone.
GltfBounds worldBox(const QQuick3DObject* node)
{
    // subtreeBounds measures in the node's own space, where the node's own scale and position do
    // not show. The world transform adds them, which is what the normalising test needs to see.
    GltfBounds box;
    box.add(subtreeBounds(node), worldTransform(node));
    return box;
}

// Records copies of the matrices, so a later move of the nodes does not change them. The tests
// take this record before a rig is made and compare it with the placements after the parts got a
// new parent.
QHash<QQuick3DObject*, QMatrix4x4> worldPlacements(const QList<QQuick3DObject*>& nodes)
{
    QHash<QQuick3DObject*, QMatrix4x4> placements;
    for (QQuick3DObject* node : nodes)
        placements.insert(node, worldTransform(node));
    return placements;
}

using Query = std::function<QStringList(const Scene&)>;
using NameTest = bool (*)(const QString&);

} // namespace

// Lets these two types be test columns that QFETCH can read. The macro specialises a Qt template,
// which cannot be done inside the unnamed namespace, so it has to follow both the aliases and the
// end of that namespace.
Q_DECLARE_METATYPE(Query)
Q_DECLARE_METATYPE(NameTest)

class CarNodesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row added there, so the two names must be changed together.
    void queriesOnTheCar_data();
    void queriesOnTheCar();
    void nameTests_data();
    void nameTests();
    void collectionsStopAtTopmostMatch();
    void geometryNodesInDepthFirstOrder();

    void normalizeModel_data();
    void normalizeModel();
    void boundingBoxInReferenceSpace_data();
    void boundingBoxInReferenceSpace();
    void boundingBoxOfNothingIsInverted();
    void modelBounds_data();
    void modelBounds();
    void pivotKeepsWorldPlacement();

    void doorRigsOnTheCar_data();
    void doorRigsOnTheCar();
    void doorRigsOnTinyDoors_data();
    void doorRigsOnTinyDoors();
    void missingDoorsGetNoRig_data();
    void missingDoorsGetNoRig();
    void mirrorRigsOnTheCar_data();
    void mirrorRigsOnTheCar();
    void mirrorRigsOnTinyModels_data();
    void mirrorRigsOnTinyModels();
};

// --- Queries -----------------------------------------------------------------------

void CarNodesTest::queriesOnTheCar_data()
{
    QTest::addColumn<Query>("query");
    QTest::addColumn<QStringList>("expected");

    // Wraps a function from the root to a list of nodes, be it a lambda or a plain function, into
    // a Query that gives names. It is captured by value because the Query is stored in the row and
    // runs after this function has returned.
    const auto collected = [](auto collect) {
        return Query([collect](const Scene& scene) { return names(collect(scene.root())); });
    };
    // For tests on a single name: the Query runs them over all nodes below the root, with no stop
    // at the topmost match as the collecting functions have.
    const auto filtered = [](bool (*test)(const QString&)) {
        return Query([test](const Scene& scene) { return scene.namesWhere(test); });
    };

    // The last three parts are the mirror's. They carry the door's prefix as well, so the door
    // collects them and the mirror swings with it.
    QTest::newRow("left front door") << collected([](QQuick3DObject* root) {
        return collectNodesContaining(root, "lf_door_");
    }) << QStringList{"lf_door_cheqi",     "lf_door_frame_plastic",   "lf_door_glass",      "lf_door_handle_metal",
                      "lf_door_map_inner", "lf_door_black_plastic_1", "lf_door_daochejing", "lf_door_shitiao_map_c"};
    QTest::newRow("right rear door") << collected(
        [](QQuick3DObject* root) { return collectNodesContaining(root, "rr_door_"); })
                                     << QStringList{"rr_door_cheqi", "rr_door_frame_plastic", "rr_door_glass",
                                                    "rr_door_handle_metal", "rr_door_map_inner"};
    // Fixes the order lf, rf, lr, rr. The test for missing doors uses positions in this order, 2
    // for the left rear and 3 for the right rear.
    QTest::newRow("doors in state order") << Query([](const Scene& scene) {
        QStringList first;
        for (const QString& prefix : doorPrefixes())
            first << nodeName(collectNodesContaining(scene.root(), prefix).value(0));
        return first;
    }) << QStringList{"lf_door_cheqi", "rf_door_cheqi", "lr_door_cheqi", "rr_door_cheqi"};
    // Looks for geometry at and below each collected part, since a panel may be nested. Of the
    // eight parts, the glass, the inner map and the daochejing part are no panels, which leaves
    // five.
    QTest::newRow("door panels") << Query([](const Scene& scene) {
        QStringList panels;
        for (QQuick3DObject* part : collectNodesContaining(scene.root(), "lf_door_")) {
            for (QQuick3DObject* node : geometryNodes(part)) {
                if (isDoorPanel(nodeName(node)))
                    panels << nodeName(node);
            }
        }
        return panels;
    })
                                 << QStringList{"lf_door_cheqi", "lf_door_frame_plastic", "lf_door_handle_metal",
                                                "lf_door_black_plastic_1", "lf_door_shitiao_map_c"};
    QTest::newRow("left mirror") << collected([](QQuick3DObject* root) {
        return collectMirrorParts(root, mirrorDoorPrefixes().at(0));
    }) << QStringList{"lf_door_black_plastic_1", "lf_door_daochejing", "lf_door_shitiao_map_c"};
    QTest::newRow("right mirror") << collected([](QQuick3DObject* root) {
        return collectMirrorParts(root, mirrorDoorPrefixes().at(1));
    }) << QStringList{"rf_door_black_plastic_1", "rf_door_daochejing", "rf_door_shitiao_map_c"};
    QTest::newRow("no mirror on a rear door")
        << collected([](QQuick3DObject* root) { return collectMirrorParts(root, "lr_door_"); }) << QStringList{};
    QTest::newRow("wheels") << Query([](const Scene& scene) {
        QStringList wheels;
        for (const QString& suffix : wheelSuffixes())
            wheels += names(collectNodesBySuffix(scene.root(), suffix));
        return wheels;
    }) << QStringList{"wheel_wfl", "wheel_wfr", "wheel_wrl", "wheel_wrr"};
    // car_body_top_glass_1 begins with the same name but is not collected; it only counts as cabin
    // glass further down.
    QTest::newRow("sunroof glass") << collected(collectSunroofNodes) << QStringList{"car_body_top_glass"};
    QTest::newRow("trunk lid") << collected(collectTrunkNodes) << QStringList{"trunk_lid"};
    QTest::newRow("trunk parts") << filtered(isTrunkPart) << QStringList{"trunk_cheqi"};
    QTest::newRow("hood") << collected(collectHoodNodes) << QStringList{"yinqinggai_panel"};
    // The rear plate rides on the tailgate, which comes first.
    QTest::newRow("plates") << filtered(isPlate) << QStringList{"chepai_rear", "chepai_front"};
    QTest::newRow("headlamps") << filtered(isHeadlamp)
                               << QStringList{"qiandadeng_headlight_map_c", "qiandadeng_headlight_glass"};
    // The tailgate's light bar first, then the lamps on the body's corners.
    QTest::newRow("tail lamps") << filtered(
        isTailLamp) << QStringList{"weideng_red_plastic_bar", "weideng_map_c_bar", "weideng_red_plastic",
                                   "weideng_map_c",           "weideng_glass",     "weideng_map_fanguangban"};
    // The lamps have nodes with glass in their names too, so the word alone does not decide; they
    // must stay out of this list.
    QTest::newRow("cabin glass") << filtered(isCabinGlass)
                                 << QStringList{"car_body_top_glass", "car_body_top_glass_1", "windshield_glass",
                                                "rear_window_glass",  "lf_door_glass",        "rf_door_glass",
                                                "lr_door_glass",      "rr_door_glass"};
    QTest::newRow("program-added nodes") << filtered(isProgramAdded) << QStringList{};
    // Selects by the names of a node's materials and not by its own name; one matching material is
    // enough. namesWhere passes on only a name, so the node is looked up again, which relies on
    // the names being unique in the car.
    QTest::newRow("interior material") << Query([](const Scene& scene) {
        return scene.namesWhere([&scene](const QString& name) {
            const QList<SceneMaterial> values = materials(scene.node(name));
            return std::any_of(values.begin(), values.end(),
                               [](const SceneMaterial& m) { return isInteriorMaterial(m.name); });
        });
    }) << QStringList{"lf_door_map_inner", "rf_door_map_inner", "lr_door_map_inner",
                      "rr_door_map_inner", "dashboard",         "seats"};
}

void CarNodesTest::queriesOnTheCar()
{
    QFETCH(Query, query);
    QFETCH(QStringList, expected);
    // A new scene for each row, though the document behind it comes from the cache.
    Scene scene(carDocument(CarVariant::Complete));
    QCOMPARE(query(scene), expected);
}

void CarNodesTest::nameTests_data()
{
    QTest::addColumn<NameTest>("test");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");

    QTest::newRow("plate in capitals") << &isPlate << "CHEPAI_Front" << true;
    QTest::newRow("headlamp glass") << &isHeadlamp << "Qiandadeng_Headlight_Glass_L" << true;
    // The lamp's prefix alone is not enough; the rest of the name has to be one of the known
    // parts.
    QTest::newRow("headlamp other part") << &isHeadlamp << "qiandadeng_headlight_frame" << false;
    QTest::newRow("tail lamp reflector") << &isTailLamp << "WEIDENG_MAP_FANGUANGBAN" << true;
    QTest::newRow("tail lamp other part") << &isTailLamp << "weideng_frame" << false;
    QTest::newRow("ambient strip") << &isProgramAdded << "ambientStripDash" << true;
    QTest::newRow("engine bay") << &isProgramAdded << "EngineBayCoverPart" << true;
    // Unlike the plate and lamp words, this one counts only at the start of the name.
    QTest::newRow("strip word inside a name") << &isProgramAdded << "car_ambientstrip" << false;
    QTest::newRow("door glass from inside") << &isCabinGlass << "LF_Door_Glass" << true;
    QTest::newRow("tail lamp glass is no cabin glass") << &isCabinGlass << "weideng_glass_r" << false;
    QTest::newRow("headlamp glass is no cabin glass") << &isCabinGlass << "qiandadeng_headlight_glass_l" << false;
    QTest::newRow("interior material in capitals") << &isInteriorMaterial << "Interior_Map_1" << true;
    // The name contains interior_map_1 as its beginning, so a search for a part of the name would
    // wrongly accept it. Only case may differ.
    QTest::newRow("interior material must be equal") << &isInteriorMaterial << "interior_map_10" << false;
}

void CarNodesTest::nameTests()
{
    QFETCH(NameTest, test);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(test(name), matches);
}

void CarNodesTest::collectionsStopAtTopmostMatch()
{
    // Node 2 matches the door prefix but lies below node 1, which matches as well, and node 5
    // stands in the same way below node 4. Node 3 has the prefix in the middle of its name.
    Scene scene(tinyDocument({
        emptyNode("body", -1), // 0
        boxNode("LF_DOOR_frame", 0, {0.8f, 0.3f, 0}, {0.9f, 0.9f, 1}), // 1
        boxNode("lf_door_glass", 1, {0.8f, 0.9f, 0.1f}, {0.85f, 1.3f, 0.9f}), // 2
        emptyNode("x_lf_door_y", 0), // 3
        emptyNode("Wheel_WFL", 0), // 4
        boxNode("tyre_wfl", 4, {0, 0, 0}, {1, 1, 1}), // 5
    }));
    // lf_door_glass is left out because it comes along with LF_DOOR_frame. If both were collected,
    // a rig would hang both directly in its pivot and pull the glass out of its frame.
    QCOMPARE(names(collectNodesContaining(scene.root(), "lf_door_")), (QStringList{"LF_DOOR_frame", "x_lf_door_y"}));
    // The node the walk starts from is not collected, its descendants are.
    QCOMPARE(names(collectNodesContaining(scene.node("LF_DOOR_frame"), "lf_door_")), QStringList{"lf_door_glass"});
    QCOMPARE(names(collectNodesBySuffix(scene.root(), "_wfl")), QStringList{"Wheel_WFL"});
    // Below a node that does not match, the walk goes on.
    QCOMPARE(names(collectNodesContainingAny(scene.root(), "lf_door_", {"glass", "_y"})),
             (QStringList{"lf_door_glass", "x_lf_door_y"}));
}

void CarNodesTest::geometryNodesInDepthFirstOrder()
{
    Scene scene(tinyDocument({
        boxNode("outer", -1, {0, 0, 0}, {1, 1, 1}), // 0
        emptyNode("a", 0), // 1
        boxNode("a1", 1, {0, 0, 0}, {1, 1, 1}), // 2
        boxNode("b", 0, {0, 0, 0}, {1, 1, 1}), // 3
    }));
    // Here the start node counts and the walk goes on below a node with geometry, in contrast to
    // the collecting functions. Below, a has no geometry of its own, so only its child is listed.
    QCOMPARE(names(geometryNodes(scene.node("outer"))), (QStringList{"outer", "a1", "b"}));
    QCOMPARE(names(geometryNodes(scene.node("a"))), QStringList{"a1"});
}

// --- Size, place and boxes -----------------------------------------------------------

void CarNodesTest::normalizeModel_data()
{
    QTest::addColumn<GltfDocument>("document");
    QTest::addColumn<int>("longAxis"); // 0 x, 2 z
    QTest::addColumn<float>("longest"); // the long extent afterwards
    QTest::addColumn<float>("scaleFactor"); // 0: not checked

    // The stand-in car is made normalised: scale 1 and no move, within 0.1 %
    // and a millimetre.
    QTest::newRow("complete car") << carDocument(CarVariant::Complete) << 2 << 4.4f << 1.0f;
    QTest::newRow("car along x") << carDocument(CarVariant::AlongX) << 0 << 4.4f << 1.0f;
    QTest::newRow("car twice the size, off centre") << carDocument(CarVariant::OddSize) << 2 << 4.4f << 0.5f;
    // The box is 1 wide, 10 high and 2 long. The larger horizontal extent decides, so the factor
    // is 4.4 / 2 = 2.2; taken from the height it would be 0.44.
    QTest::newRow("height does not count")
        << tinyDocument({boxNode("tower", -1, {2.5f, 0, -8}, {3.5f, 10, -6})}) << 2 << 4.4f << 2.2f;
    // Both horizontal extents are 0, which cannot be divided by. The expected factor is 4.4 /
    // 0.001 = 4400, as for a length of 0.001, and stays finite.
    QTest::newRow("no horizontal extent")
        << tinyDocument({boxNode("pole", -1, {1, 1, 2}, {1, 3, 2})}) << 0 << 0.0f << 4400.0f;
}

void CarNodesTest::normalizeModel()
{
    QFETCH(GltfDocument, document);
    QFETCH(int, longAxis);
    QFETCH(float, longest);
    QFETCH(float, scaleFactor);
    Scene scene(document);

    ::normalizeModel(scene.root());
    const GltfBounds box = worldBox(scene.root());
    const QVector3D extent = box.max - box.min;
    QVERIFY(std::abs(extent[longAxis] - longest) < tolerance);
    // With axes 0 for x and 2 for z, 2 - longAxis is the other horizontal one.
    QVERIFY(extent[2 - longAxis] <= extent[longAxis]);
    // Minimum and maximum add up to 0 on an axis when the box is centred there. That holds for x
    // and z only; in height the lowest point goes to 0.
    QVERIFY(std::abs(box.min.x() + box.max.x()) < tolerance);
    QVERIFY(std::abs(box.min.z() + box.max.z()) < tolerance);
    QVERIFY(std::abs(box.min.y()) < tolerance);
    const QVector3D factor = scale(scene.root());
    // One factor for all axes, or the model would be distorted.
    QCOMPARE(factor.x(), factor.y());
    QCOMPARE(factor.x(), factor.z());
    // Checked as a ratio, because the expected factors range from 0.5 to 4400 and one absolute
    // tolerance would not suit both.
    if (scaleFactor > 0)
        QVERIFY2(std::abs(factor.x() / scaleFactor - 1) <= 0.001f, qPrintable(QString::number(factor.x())));
    if (scaleFactor == 1.0f)
        QVERIFY2(position(scene.root()).length() <= 0.001f, qPrintable(show(position(scene.root()))));

    // The box is measured in the node's own space, so doing it again changes nothing.
    ::normalizeModel(scene.root());
    COMPARE_VEC(scale(scene.root()), factor);
    const GltfBounds again = worldBox(scene.root());
    COMPARE_VEC(again.min, box.min);
    COMPARE_VEC(again.max, box.max);
}

void CarNodesTest::boundingBoxInReferenceSpace_data()
{
    QTest::addColumn<CarVariant>("variant");
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<QString>("reference"); // empty: the scene's root
    QTest::addColumn<QVector3D>("min");
    QTest::addColumn<QVector3D>("max");

    // The stand-in's own node places the car: scaled and moved (odd size) or turned
    // a quarter about y (along x); in its space the door is where it was drawn,
    // as the file's own data has it.
    const GltfDocument& complete = carDocument(CarVariant::Complete);
    // Expected values come from the document's own bounds and not from the scene's nodes, so an
    // error in the scene layer cannot hide on both sides of the comparison.
    const GltfBounds door = complete.nodeBounds(documentNode(complete, "lf_door_cheqi"));
    const GltfBounds otherDoor = complete.nodeBounds(documentNode(complete, "rr_door_cheqi"));
    const QVector3D doorMin = door.min, doorMax = door.max;
    QTest::newRow("odd size, in the car's own space")
        << CarVariant::OddSize << QStringList{"lf_door_cheqi"} << "solvane8_stand_in" << doorMin << doorMax;
    // The variant's own node doubles and then moves the car: a point at (0.8, 0.3, 0) in the car
    // lies at (3.1, 1.3, -3) in the root's space.
    QTest::newRow("odd size, in the root's space")
        << CarVariant::OddSize << QStringList{"lf_door_cheqi"} << QString() << doorMin * 2 + QVector3D(1.5f, 0.7f, -3)
        << doorMax * 2 + QVector3D(1.5f, 0.7f, -3);
    QTest::newRow("along x, in the car's own space")
        << CarVariant::AlongX << QStringList{"lf_door_cheqi"} << "solvane8_stand_in" << doorMin << doorMax;
    // A quarter turn about y takes (x, y, z) to (z, y, -x). The change of sign swaps the ends: x
    // from 0.8 to 0.9 becomes z from -0.9 to -0.8, so the new minimum z comes from the old maximum
    // x.
    QTest::newRow("along x, in the root's space")
        << CarVariant::AlongX << QStringList{"lf_door_cheqi"} << QString()
        << QVector3D(doorMin.z(), doorMin.y(), -doorMax.x()) << QVector3D(doorMax.z(), doorMax.y(), -doorMin.x());
    // The two doors are diagonally opposite, so the left front one gives the maximum x and z and
    // the right rear one the minimum. Only the heights overlap and need min and max.
    QTest::newRow("two doors") << CarVariant::Complete << QStringList{"lf_door_cheqi", "rr_door_cheqi"} << QString()
                               << QVector3D(otherDoor.min.x(), std::min(doorMin.y(), otherDoor.min.y()),
                                            otherDoor.min.z())
                               << QVector3D(doorMax.x(), std::max(doorMax.y(), otherDoor.max.y()), doorMax.z());
    // The wheel's parts are turned; the tyre is 0.343 in radius, 0.208 wide.
    QTest::newRow("descendants included") << CarVariant::Complete << QStringList{"wheel_wfl"} << "wheel_wfl"
                                          << QVector3D(-0.104f, -0.34f, -0.343f) << QVector3D(0.104f, 0.34f, 0.343f);
}

void CarNodesTest::boundingBoxInReferenceSpace()
{
    QFETCH(CarVariant, variant);
    QFETCH(QStringList, nodes);
    QFETCH(QString, reference);
    QFETCH(QVector3D, min);
    QFETCH(QVector3D, max);
    Scene scene(carDocument(variant));
    ::normalizeModel(scene.root()); // placing the root moves nothing within it

    // The reference's own placement does not enter the result. For the odd size the root now
    // carries the scale 0.5, yet in its own space the door is still expected at double size.
    const GltfBounds box = boundingBox(scene.nodes(nodes), reference.isEmpty() ? scene.root() : scene.node(reference));
    COMPARE_VEC(box.min, min);
    COMPARE_VEC(box.max, max);
}

// The starting box has its minimum above its maximum, so the first point added sets both. A caller
// that may have nothing to measure has to recognise this state before it calculates with the
// corners.
void CarNodesTest::boundingBoxOfNothingIsInverted()
{
    Scene scene(carDocument(CarVariant::Complete));
    const GltfBounds box = boundingBox({}, scene.root());
    QCOMPARE(box.min, QVector3D(FLT_MAX, FLT_MAX, FLT_MAX));
    QCOMPARE(box.max, QVector3D(-FLT_MAX, -FLT_MAX, -FLT_MAX));
}

void CarNodesTest::modelBounds_data()
{
    QTest::addColumn<GltfDocument>("document");
    QTest::addColumn<QString>("node"); // empty: the scene's root
    QTest::addColumn<QVector3D>("min");
    QTest::addColumn<QVector3D>("max");

    // The reference keeps the returned copy alive to the end of this function.
    const GltfDocument& car = carDocument(CarVariant::Complete);
    const GltfBounds whole = car.nodeBounds(car.roots.front());
    QTest::newRow("car within the caps") << car << QString() << whole.min << whole.max;
    // 4.5 long, stretched twice along z and moved: 9 long in the world, centred on z = 5.
    TinyNode stretched = boxNode("long", -1, {-0.5f, 0, -2.25f}, {0.5f, 1, 2.25f}, {0, 0, 5});
    stretched.scale = QVector3D(1, 1, 2);
    // In the world z runs from 0.5 to 9.5, so half the length is 4.5 and is cut to 3.664 about the
    // centre 5. Before the stretch it is 2.25 and under the cap, so the row fails if the cap is
    // applied before the node's scale. Width and height are under their caps and stay.
    QTest::newRow("9 long") << tinyDocument({stretched}) << QString() << QVector3D(-0.5f, 0, 5 - 3.664f)
                            << QVector3D(0.5f, 1, 5 + 3.664f);
    // The half extents 2, 1.5 and 4.5 are all above their caps 1.472, 0.992 and 3.664. Each axis
    // is cut by itself about its own centre, here (1, 2, 3), and not by one common factor.
    QTest::newRow("every axis capped") << tinyDocument(
        {emptyNode("group", -1), boxNode("big", 0, {-1, 0.5f, -1.5f}, {3, 3.5f, 7.5f})})
                                       << QString() << QVector3D(1 - 1.472f, 2 - 0.992f, 3 - 3.664f)
                                       << QVector3D(1 + 1.472f, 2 + 0.992f, 3 + 3.664f);
    // The result is a box of no size at the node's position, not an inverted one. The child, which
    // the scale of 2 puts at (11, 12, 13), has no geometry and does not widen it.
    TinyNode empty = emptyNode("empty", 0, {1, 2, 3});
    empty.scale = QVector3D(2, 2, 2);
    QTest::newRow("no geometry: the node's own place")
        << tinyDocument({emptyNode("group", -1), empty, emptyNode("child", 1, {5, 5, 5})}) << "empty"
        << QVector3D(1, 2, 3) << QVector3D(1, 2, 3);
}

void CarNodesTest::modelBounds()
{
    QFETCH(GltfDocument, document);
    QFETCH(QString, node);
    QFETCH(QVector3D, min);
    QFETCH(QVector3D, max);
    Scene scene(document);

    // The leading :: is needed: inside the class the plain name means the test slot, which hides
    // the function being tested.
    const GltfBounds box = ::modelBounds(node.isEmpty() ? scene.root() : scene.node(node));
    COMPARE_VEC(box.min, min);
    COMPARE_VEC(box.max, max);
}

void CarNodesTest::pivotKeepsWorldPlacement()
{
    // The new parent is moved, turned and scaled, so a node that only changed parents would
    // visibly jump. The scale is the same on all axes, so the corrected placement can still be
    // written as position, rotation and scale, without shear.
    TinyNode turned = emptyNode("turned", 0, {1, 0, 0});
    turned.scale = QVector3D(2, 2, 2);
    turned.rotation = QQuaternion::fromAxisAndAngle(0, 1, 0, 30);
    Scene scene(tinyDocument({
        emptyNode("group", -1), // 0
        turned, // 1
        boxNode("a", 0, {0, 0, 0}, {1, 1, 1}, {0.5f, 0.2f, -1}), // 2
        emptyNode("inner", 1, {0, 1, 0}), // 3
        boxNode("b", 3, {0, 0, 0}, {1, 1, 1}, {-1, 0, 2}), // 4
    }));
    const QList<QQuick3DObject*> moved = scene.nodes({"a", "b"});
    const auto before = worldPlacements(moved);
    // A node without a parent, owned by this pointer since no scene holds it. It is passed between
    // the two others to show that it is skipped and that the node after it is still moved.
    std::unique_ptr<QQuick3DObject> loose(scene.factory.createNode(nullptr, "loose"));

    QQuick3DObject* pivot =
        makePivot(scene.factory, scene.node("turned"), {moved[0], loose.get(), moved[1]}, QVector3D(0, 1, 0));
    QCOMPARE(parentNode(pivot), scene.node("turned"));
    COMPARE_VEC(position(pivot), QVector3D(0, 1, 0));
    // Checks three things at once: both nodes arrived, in the order given, and the loose one did
    // not.
    QCOMPARE(childNodes(pivot), moved);
    for (QQuick3DObject* node : moved)
        QVERIFY2(near(worldTransform(node), before.value(node)), qPrintable(nodeName(node)));
    QCOMPARE(parentNode(loose.get()), nullptr);
}

// --- Door rigs -------------------------------------------------------------------------

void CarNodesTest::doorRigsOnTheCar_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QVector3D>("hinge");
    // In radians; 0.9599311 is 55 degrees. Taken about the y axis, the negative angle on the left
    // carries the door, which reaches back from its hinge, outwards to +x, and the right door
    // needs the opposite sign.
    QTest::addColumn<float>("openAngle");
    QTest::addColumn<float>("glassHeight");

    // The hinge: the panels' outer skin (0.875 at its widest) less 0.02, their lower
    // edge, their front edge less 0.05; the mirror housing is no panel. The
    // window glass reaches from inside the door up to the window's top.
    QTest::newRow("left front") << "lf_door_" << QVector3D(0.855f, 0.2986f, 0.9174f) << -0.9599311f << 0.4615f;
    // On this side the outer skin is the minimum x, so the inset is added: -0.875 + 0.02 = -0.855.
    // Height and front edge are the same as on the left.
    QTest::newRow("right front") << "rf_door_" << QVector3D(-0.855f, 0.2986f, 0.9174f) << 0.9599311f << 0.4615f;
    QTest::newRow("left rear") << "lr_door_" << QVector3D(0.8548f, 0.2987f, -0.053f) << -0.9599311f << 0.46995f;
    QTest::newRow("right rear") << "rr_door_" << QVector3D(-0.8548f, 0.2987f, -0.053f) << 0.9599311f << 0.46995f;
}

void CarNodesTest::doorRigsOnTheCar()
{
    QFETCH(QString, prefix);
    QFETCH(QVector3D, hinge);
    QFETCH(float, openAngle);
    QFETCH(float, glassHeight);
    Scene scene(carDocument(CarVariant::Complete));
    QQuick3DObject* root = scene.root();
    // The rig is measured in the root's own space, however the root is placed.
    ::normalizeModel(root);
    // Collected before the rig is made, since these are the nodes whose placements have to survive
    // the change of parent.
    const QList<QQuick3DObject*> parts = collectNodesContaining(root, prefix);
    const auto before = worldPlacements(parts);
    QQuick3DObject* glass = scene.node(prefix + "glass");
    const float glassYBefore = position(glass).y(); // the body sits at the root's origin

    const std::optional<DoorRig> rig = makeDoorRig(scene.factory, root, prefix);
    QVERIFY(rig);
    QCOMPARE(parentNode(rig->pivot), root);
    COMPARE_VEC(position(rig->pivot), hinge);
    QCOMPARE(rig->openAngle, openAngle);
    QCOMPARE(childNodes(rig->pivot), parts);
    for (QQuick3DObject* part : parts)
        QVERIFY2(near(worldTransform(part), before.value(part)), qPrintable(nodeName(part)));

    QCOMPARE(rig->glass, glass);
    QVERIFY2(std::abs(rig->glassHeight - glassHeight) < 1e-3f, qPrintable(QString::number(rig->glassHeight)));
    // glassHomeY is the glass's height within the pivot, that is its height in the root's space
    // less the hinge's. Glass at y 0 with the hinge at 0.2986 would have its home at -0.2986.
    QVERIFY(std::abs(rig->glassHomeY - (glassYBefore - hinge.y())) < tolerance);
}

void CarNodesTest::doorRigsOnTinyDoors_data()
{
    QTest::addColumn<GltfDocument>("document");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QVector3D>("hinge");
    QTest::addColumn<float>("openAngle");
    QTest::addColumn<QString>("glass"); // empty: none
    QTest::addColumn<float>("glassHeight");

    // The panel spans x 0.8 to 0.9, y 0.3 to 0.9 and z 0 to 1, which puts the hinge at 0.9 - 0.02,
    // 0.3 and 1 - 0.05. The glass is 1.3 - 0.9 = 0.4 high and has no say in the hinge, because it
    // is no panel.
    QTest::newRow("prefix in capitals") << tinyDocument(
        {emptyNode("body", -1), boxNode("LF_Door_Cheqi", 0, {0.8f, 0.3f, 0}, {0.9f, 0.9f, 1}),
         boxNode("LF_DOOR_GLASS", 0, {0.82f, 0.9f, 0.1f}, {0.84f, 1.3f, 0.9f})})
                                        << "lf_door_" << QStringList{"LF_Door_Cheqi", "LF_DOOR_GLASS"}
                                        << QVector3D(0.88f, 0.3f, 0.95f) << -0.9599311f << "LF_DOOR_GLASS" << 0.4f;
    // The glass inside the matched frame moves with it and is no part of its own.
    QTest::newRow("glass nested in a door part")
        << tinyDocument({emptyNode("body", -1), boxNode("lf_door_frame_metal", 0, {0.8f, 0.3f, 0}, {0.9f, 0.9f, 1}),
                         boxNode("lf_door_glass", 1, {0.82f, 0.9f, 0.1f}, {0.84f, 1.3f, 0.9f})})
        << "lf_door_" << QStringList{"lf_door_frame_metal"} << QVector3D(0.88f, 0.3f, 0.95f) << -0.9599311f << QString()
        << 0.0f;
    // Without panel names the hinge box is taken from all the door's geometry.
    QTest::newRow("door without panels") << tinyDocument(
        {emptyNode("body", -1), boxNode("rr_door_shell", 0, {-0.9f, 0.3f, -1}, {-0.8f, 0.9f, 0}),
         boxNode("rr_door_glass", 0, {-0.97f, 0.2f, -0.9f}, {-0.85f, 1.3f, 0.1f})})
                                         << "rr_door_" << QStringList{"rr_door_shell", "rr_door_glass"}
                                         << QVector3D(-0.95f, 0.2f, 0.05f) << 0.9599311f << "rr_door_glass" << 1.1f;
}

void CarNodesTest::doorRigsOnTinyDoors()
{
    QFETCH(GltfDocument, document);
    QFETCH(QString, prefix);
    QFETCH(QStringList, parts);
    QFETCH(QVector3D, hinge);
    QFETCH(float, openAngle);
    QFETCH(QString, glass);
    QFETCH(float, glassHeight);
    Scene scene(document);

    const std::optional<DoorRig> rig = makeDoorRig(scene.factory, scene.root(), prefix);
    QVERIFY(rig);
    QCOMPARE(names(childNodes(rig->pivot)), parts);
    // In the row without panels the glass reaches beyond the shell and sets the whole hinge: -0.97
    // + 0.02 = -0.95 in x, 0.2 in height and 0.1 - 0.05 = 0.05 in z.
    COMPARE_VEC(position(rig->pivot), hinge);
    QCOMPARE(rig->openAngle, openAngle);
    QCOMPARE(rig->glass ? nodeName(rig->glass) : QString(), glass);
    QVERIFY(std::abs(rig->glassHeight - glassHeight) < tolerance);
    if (!rig->glass)
        QCOMPARE(rig->glassHomeY, 0.0f);
}

void CarNodesTest::missingDoorsGetNoRig_data()
{
    QTest::addColumn<CarVariant>("variant");
    QTest::addColumn<int>("missing"); // index in door order

    QTest::newRow("no left rear door") << CarVariant::NoLeftRearDoor << 2;
    // Here the door's nodes may be found but have nothing to measure, so finding parts is not
    // enough for a rig.
    QTest::newRow("right rear door without geometry") << CarVariant::EmptyRightRearDoor << 3;
}

void CarNodesTest::missingDoorsGetNoRig()
{
    QFETCH(CarVariant, variant);
    QFETCH(int, missing);
    Scene scene(carDocument(variant));
    QQuick3DObject* root = scene.root();
    const QString prefix = doorPrefixes().at(missing);
    const QList<QQuick3DObject*> parts = collectNodesContaining(root, prefix);
    // The parents are recorded first so that a rig given up halfway, after moving some parts,
    // would show below.
    QList<QQuick3DObject*> partParents;
    for (QQuick3DObject* part : parts)
        partParents << parentNode(part);
    const QList<QQuick3DObject*> rootChildren = childNodes(root);

    QVERIFY(!makeDoorRig(scene.factory, root, prefix));
    // Nothing was left behind: no pivot, the parts where they were.
    QCOMPARE(childNodes(root), rootChildren);
    for (int i = 0; i < parts.size(); ++i)
        QCOMPARE(parentNode(parts[i]), partParents[i]);

    // One missing door must not keep the other three from getting their rigs in the same scene.
    for (const QString& other : doorPrefixes()) {
        if (other != prefix)
            QVERIFY2(makeDoorRig(scene.factory, root, other), qPrintable(other));
    }
}

// --- Mirror rigs ------------------------------------------------------------------------

void CarNodesTest::mirrorRigsOnTheCar_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QVector3D>("hinge"); // in the root's space
    QTest::addColumn<float>("foldedAngle");

    // The hinge: the mirror's inner edge (its foot on the door), lower edge and
    // front edge less 0.05.
    QTest::newRow("left") << "lf_door_" << QVector3D(0.7873f, 0.989f, 0.9112f) << 1.1345f;
    QTest::newRow("right") << "rf_door_" << QVector3D(-0.7873f, 0.989f, 0.9112f) << -1.1345f;
}

void CarNodesTest::mirrorRigsOnTheCar()
{
    QFETCH(QString, prefix);
    QFETCH(QVector3D, hinge);
    QFETCH(float, foldedAngle);
    Scene scene(carDocument(CarVariant::Complete));
    QQuick3DObject* root = scene.root();
    ::normalizeModel(root);
    std::optional<DoorRig> door;
    // The doors come first, because a mirror's pivot goes where its parts hang at that moment.
    // Rigged before its door, the mirror would not be in the door's pivot.
    for (const QString& each : doorPrefixes()) {
        const std::optional<DoorRig> rig = makeDoorRig(scene.factory, root, each);
        if (each == prefix)
            door = rig;
    }
    QVERIFY(door);
    const QList<QQuick3DObject*> parts = collectMirrorParts(root, prefix);
    const auto before = worldPlacements(parts);

    const std::optional<MirrorRig> rig = makeMirrorRig(scene.factory, root, prefix);
    QVERIFY(rig);
    QCOMPARE(rig->foldedAngle, foldedAngle);
    // The mirror hangs in its door's pivot and swings with the door.
    QCOMPARE(parentNode(rig->pivot), door->pivot);
    // The pivot's own position is relative to the door's pivot, so its origin is converted to the
    // root's space. On the left the relative x would be 0.7873 - 0.855 = -0.0677.
    COMPARE_VEC(convertPosition(QVector3D(), rig->pivot, root), hinge);
    QCOMPARE(childNodes(rig->pivot), parts);
    for (QQuick3DObject* part : parts)
        QVERIFY2(near(worldTransform(part), before.value(part)), qPrintable(nodeName(part)));

    QVERIFY(!makeMirrorRig(scene.factory, root, "lr_door_"));
}

void CarNodesTest::mirrorRigsOnTinyModels_data()
{
    QTest::addColumn<GltfDocument>("document");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("parts"); // empty: no rig
    QTest::addColumn<QVector3D>("hinge");

    // The second box has no door prefix and must not count. The hinge comes from the housing
    // alone: inner edge -0.9, lower edge 0.9, front edge 1 - 0.05 = 0.95; with the other box it
    // would be at (-0.5, 0.8, 1.15).
    QTest::newRow("housing alone") << tinyDocument(
        {emptyNode("body", -1), boxNode("RF_Door_Daochejing", 0, {-1.1f, 0.9f, 0.9f}, {-0.9f, 1, 1}),
         boxNode("black_plastic_1", 0, {-0.95f, 0.8f, 0.9f}, {-0.5f, 0.9f, 1.2f})})
                                   << "rf_door_" << QStringList{"RF_Door_Daochejing"} << QVector3D(-0.9f, 0.9f, 0.95f);
    // The plastic part has the prefix and geometry, but without a housing it does not make a
    // mirror.
    QTest::newRow("no housing") << tinyDocument(
        {emptyNode("body", -1), boxNode("lf_door_black_plastic_1", 0, {0.9f, 0.9f, 0.9f}, {1.1f, 1, 1})})
                                << "lf_door_" << QStringList{} << QVector3D();
    QTest::newRow("housing without geometry")
        << tinyDocument({emptyNode("body", -1), emptyNode("lf_door_daochejing", 0)}) << "lf_door_" << QStringList{}
        << QVector3D();
}

void CarNodesTest::mirrorRigsOnTinyModels()
{
    QFETCH(GltfDocument, document);
    QFETCH(QString, prefix);
    QFETCH(QStringList, parts);
    QFETCH(QVector3D, hinge);
    Scene scene(document);
    const QList<QQuick3DObject*> rootChildren = childNodes(scene.root());
    QQuick3DObject* body = scene.node("body");
    const QList<QQuick3DObject*> bodyChildren = childNodes(body);

    const std::optional<MirrorRig> rig = makeMirrorRig(scene.factory, scene.root(), prefix);
    // Without a rig neither the root nor the body, where the parts hang, may have gained a pivot
    // or lost a part.
    if (parts.isEmpty()) {
        QVERIFY(!rig);
        QCOMPARE(childNodes(scene.root()), rootChildren);
        QCOMPARE(childNodes(body), bodyChildren);
        return;
    }
    QVERIFY(rig);
    // No door was rigged here, so the pivot goes to the housing's own parent. The body has no
    // placement of its own, so the pivot's position can be compared with the hinge directly.
    QCOMPARE(parentNode(rig->pivot), body);
    QCOMPARE(names(childNodes(rig->pivot)), parts);
    COMPARE_VEC(position(rig->pivot), hinge);
}

int main(int argc, char** argv)
{
    // Has to be set before the application object is made, which chooses its platform then. It
    // replaces a value from the environment, so the run is the same with and without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    CarNodesTest test;
    // qExec returns the number of failed tests, so the exit code is 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_carnodes.moc"

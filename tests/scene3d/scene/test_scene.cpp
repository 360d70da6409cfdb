// The scene layer: the model file built into Quick 3D nodes, the name index, the
// node operations (transforms, bounds, reparenting, cloning) and the material
// values on their way from the file to Quick 3D's materials.
#include "modelgen/carmodel.h"
#include "scene3d/gltf/gltfdocument.h"
#include "scene3d/scene/meshgeometry.h"
#include "scene3d/scene/mirroredcopy.h"
#include "scene3d/scene/scenebuilder.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/sceneimage.h"
#include "scene3d/scene/scenelights.h"
#include "scene3d/scene/scenematerial.h"
#include "scene3d/scene/scenenodes.h"
#include "scene3d/support/standinscene.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QPainter>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuick3DObject>
#include <QQuick3DTextureData>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>

#include <cstring>
#include <functional>
#include <map>
#include <memory>

using NodeList = QList<std::pair<QString, int>>; // (name, parent index)

// QTest keeps the columns of a data table as meta-type values, so these three types must be
// declared before addColumn and QFETCH can use them. The macro has to stand at global scope, which
// is why it comes before the unnamed namespace opens.
Q_DECLARE_METATYPE(CarVariant)
Q_DECLARE_METATYPE(GltfMaterial)
Q_DECLARE_METATYPE(SceneMaterial)

namespace {

// Default limit of both near() functions. For vectors it bounds the distance between two points,
// for matrices the difference of each single element.
constexpr float tolerance = 1e-4f;

// Returns a reference, not a copy. The tests hold on to it while they compare the built scene with
// the file, so it must not be used after standin::release() in cleanupTestCase().
const GltfDocument& car(CarVariant variant)
{
    return standin::parsed(variant);
}

// Scans in file order and gives the first node of that name. A name that is not in the file is a
// mistake in the test itself, so qFatal ends the whole run instead of failing one row; this is
// also why nothing is returned after the loop.
int nodeIndex(const GltfDocument& doc, const QString& name)
{
    for (size_t i = 0; i < doc.nodes.size(); ++i) {
        if (doc.nodes[i].name == name)
            return int(i);
    }
    qFatal("no node %s", qPrintable(name));
}

// Measures the length of the difference, so an error spread over three axes counts as one
// distance: off by 0.00006 on each axis is about 0.000104 and fails the default limit, though each
// axis alone would pass.
bool near(const QVector3D& a, const QVector3D& b, float limit = tolerance)
{
    return (a - b).length() <= limit;
}

// Compares all sixteen elements one by one with an absolute limit, the translation included.
// constData() is stored column by column, but both sides share that order, so the index needs no
// conversion.
bool near(const QMatrix4x4& a, const QMatrix4x4& b, float limit = tolerance)
{
    for (int i = 0; i < 16; ++i) {
        if (std::abs(a.constData()[i] - b.constData()[i]) > limit)
            return false;
    }
    return true;
}

// Used in failure messages. It goes through m(row, column), so the matrix is printed row by row
// with the translation in the last column, whatever the order in memory.
QString text(const QMatrix4x4& m)
{
    QStringList rows;
    for (int r = 0; r < 4; ++r)
        rows << QStringLiteral("%1 %2 %3 %4").arg(m(r, 0)).arg(m(r, 1)).arg(m(r, 2)).arg(m(r, 3));
    return rows.join(QStringLiteral(" | "));
}

// An empty box is printed as a word because its corners carry no meaning. The box macro below
// relies on this to make "empty != (...)" readable.
QString text(const GltfBounds& b)
{
    if (b.isEmpty())
        return QStringLiteral("empty");
    return QStringLiteral("(%1 %2 %3)-(%4 %5 %6)")
        .arg(b.min.x())
        .arg(b.min.y())
        .arg(b.min.z())
        .arg(b.max.x())
        .arg(b.max.y())
        .arg(b.max.z());
}

// Both arguments appear twice, once for the check and once for the message, so pass expressions
// without side effects. QVERIFY2 leaves the calling function on failure; used inside a helper, the
// macro would end that helper and not the test.
#define COMPARE_MATRIX(actual, expected)                                                                               \
    QVERIFY2(near(actual, expected), qPrintable(text(actual) + QStringLiteral(" != ") + text(expected)))
// Two boxes match when both are empty, or when neither is and both corners lie within the
// tolerance. Emptiness is compared first so that the corners of an empty box are not looked at.
#define COMPARE_BOUNDS(actual, expected)                                                                               \
    QVERIFY2(                                                                                                          \
        (actual).isEmpty() == (expected).isEmpty()                                                                     \
            && ((actual).isEmpty() || (near((actual).min, (expected).min) && near((actual).max, (expected).max))),     \
        qPrintable(text(actual) + QStringLiteral(" != ") + text(expected)))

// The box around the meshes of `node` and its descendants in `node`'s space,
// computed from the file alone.
GltfBounds documentSubtreeBounds(const GltfDocument& doc, int node)
{
    // Walks down from `node` and adds each mesh's box through toNode * worldMatrix(at), which
    // leads from the mesh's node up to the file's world and back down into `node`'s space. For
    // `node` itself the product is the identity, so its own mesh box goes in as it is. Without any
    // mesh in the subtree the box stays empty.
    GltfBounds box;
    const QMatrix4x4 toNode = doc.worldMatrix(node).inverted();
    // A std::function and not a plain auto lambda, because the body has to call itself by name. It
    // captures by reference, so `visit` must already be a named variable of a known type when the
    // body uses it.
    std::function<void(int)> visit = [&](int at) {
        if (doc.nodes[size_t(at)].mesh >= 0)
            box.add(doc.meshBounds(doc.nodes[size_t(at)].mesh), toNode * doc.worldMatrix(at));
        for (int child : doc.nodes[size_t(at)].children)
            visit(child);
    };
    visit(node);
    return box;
}

// One material's Quick 3D object on a model.
QObject* materialObject(QQuick3DObject* model, int part = 0)
{
    // The materials of a model form a QML list property, which is read through QQmlListReference
    // by name. An index past the end gives null, so callers check the result before reading
    // properties from it.
    QQmlListReference list(model, "materials");
    return part < list.count() ? list.at(part) : nullptr;
}

// Reads an enum property and returns the name of its value, such as "Blend". Tests can then
// compare with strings and need no header of the Quick 3D material class. The property has to
// exist and be an enum.
QString enumKey(const QObject* object, const char* property)
{
    const QMetaProperty p = object->metaObject()->property(object->metaObject()->indexOfProperty(property));
    return QString::fromLatin1(p.enumerator().valueToKey(p.read(object).toInt()));
}

// Follows material to texture to texture data and returns null where no base colour map is set.
// The tests compare the returned pointers: two materials with the same pointer show one shared set
// of pixels.
QObject* textureDataOf(QObject* material)
{
    QObject* texture = material->property("baseColorMap").value<QObject*>();
    return texture ? texture->property("textureData").value<QObject*>() : nullptr;
}

// Makes four bytes per pixel with red and green depending on the pixel's index, so rows or pixels
// that change places are noticed. Pixel 3, for example, is (21, 39, 200, alpha). Larger images
// wrap around at 256 through the cast to char.
std::shared_ptr<const GltfImage> makeImage(int width, int height, uchar alpha = 255)
{
    auto image = std::make_shared<GltfImage>();
    image->width = width;
    image->height = height;
    image->rgba.resize(width * height * 4);
    for (int i = 0; i < width * height; ++i) {
        image->rgba[i * 4] = char(i * 7);
        image->rgba[i * 4 + 1] = char(i * 13);
        image->rgba[i * 4 + 2] = char(200);
        image->rgba[i * 4 + 3] = char(alpha);
    }
    return image;
}

// Each bit of the corner number picks min or max on one axis: bit 0 for x, bit 1 for y, bit 2 for
// z. Corner 5 (binary 101) is therefore max x, min y, max z.
GltfPrimitive box(const QVector3D& min, const QVector3D& max, int material)
{
    GltfPrimitive p;
    for (int corner = 0; corner < 8; ++corner) {
        p.positions.emplace_back(corner & 1 ? max.x() : min.x(), corner & 2 ? max.y() : min.y(),
                                 corner & 4 ? max.z() : min.z());
        p.normals.emplace_back(0, 1, 0);
    }
    // Four triangles on eight vertices: corners 0 to 3 form the face at min z, 4 to 7 the face at
    // max z. The sides are left out, but every corner is used, so the bounds are those of the full
    // box. meshGeometryLayout() counts on exactly 8 vertices and 12 indices.
    p.indices = {0, 1, 3, 0, 3, 2, 4, 7, 5, 4, 6, 7};
    p.material = material;
    return p;
}

// Nodes given as (name, parent index); each node's x position is its index in the
// file, so a test can tell same-named nodes apart.
GltfDocument tree(const NodeList& nodes)
{
    // Builds the nodes first and links them in a second pass, since a child can only be entered
    // once its parent exists in the vector. Children and roots end up in file order.
    GltfDocument doc;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        GltfNode node;
        node.name = nodes[i].first;
        node.parent = nodes[i].second;
        // This is the local position. It stays equal to the index at any depth, so position()
        // reads the index back from a built node without undoing its parents' offsets.
        node.translation = QVector3D(float(i), 0, 0);
        doc.nodes.push_back(node);
    }
    // For {y, -1}, {x, -1}, {z, 0}, {x, 0} this gives the roots 0 and 1 and gives node 0 the
    // children 2 and 3. A negative parent marks a root; any other value must be a valid index, as
    // it is used unchecked.
    for (size_t i = 0; i < doc.nodes.size(); ++i) {
        if (doc.nodes[i].parent >= 0)
            doc.nodes[size_t(doc.nodes[i].parent)].children.push_back(int(i));
        else
            doc.roots.push_back(int(i));
    }
    return doc;
}

} // namespace

class SceneTest : public QObject {
    Q_OBJECT

    SceneFactory& factory = standin::factory();
    // Holds tops of object trees. An object whose parent is already listed must not be added, or
    // cleanup() would delete it twice: once through the parent and once from the list.
    QList<QQuick3DObject*> made; // deleted after each test

    // Builds a scene and settles who deletes it. With a parent the scene root is that parent's
    // QObject child and goes with it, so it is recorded only when it has none.
    BuiltScene build(const GltfDocument& doc, QQuick3DObject* parent = nullptr)
    {
        BuiltScene scene = buildScene(doc, factory, parent);
        if (!parent)
            made.append(scene.root);
        return scene;
    }

    // A bare node without a parent, mostly used as a holder or stage. Whatever is built below it
    // is deleted along with it in cleanup().
    QQuick3DObject* node(const QString& name = {})
    {
        QQuick3DObject* n = factory.createNode(nullptr, name);
        made.append(n);
        return n;
    }

private slots:
    // QTest calls this after each test function and each data row, also when a failed check left
    // the test early. Tests therefore need no deletion code of their own for anything in `made`.
    void cleanup()
    {
        qDeleteAll(made);
        // The list belongs to the test object and outlives the single test, so without clearing it
        // the next cleanup would delete the same pointers again.
        made.clear();
    }

    void cleanupTestCase() { standin::release(); }

    void buildsTheFileTree_data()
    {
        QTest::addColumn<CarVariant>("variant");
        QTest::newRow("complete") << CarVariant::Complete;
        QTest::newRow("no left rear door") << CarVariant::NoLeftRearDoor;
        QTest::newRow("empty right rear door") << CarVariant::EmptyRightRearDoor;
        QTest::newRow("along x") << CarVariant::AlongX;
    }

    // Compares the built tree with the file in both directions: the overall depth-first order
    // first, then parent, children, mesh and material count of each node. Expected values come
    // from the document, so the variants need no numbers of their own.
    void buildsTheFileTree()
    {
        QFETCH(CarVariant, variant);
        const GltfDocument& doc = car(variant);
        QQuick3DObject* holder = node(QStringLiteral("holder"));
        const BuiltScene scene = build(doc, holder);

        QVERIFY(scene.root);
        // The scene root is an extra node without a name that stands above the file's roots. It
        // explains the empty first entry of expectedOrder below and why a file root is expected to
        // have scene.root as its parent.
        QCOMPARE(nodeName(scene.root), QString());
        QCOMPARE(parentNode(scene.root), holder);
        QCOMPARE(scene.root->parent(), holder);
        // With no duplicates and as many index entries as file nodes, each name stands for exactly
        // one node. The lookups by name in the loop below depend on this.
        QVERIFY(scene.duplicateNames.isEmpty());
        QCOMPARE(scene.byName.size(), qsizetype(doc.nodes.size()));

        // Pre-order of the file's tree, names and all.
        QStringList expectedOrder{QString()};
        std::function<void(int)> visit = [&](int at) {
            expectedOrder << doc.nodes[size_t(at)].name;
            for (int child : doc.nodes[size_t(at)].children)
                visit(child);
        };
        for (int root : doc.roots)
            visit(root);
        QStringList order;
        // depthFirst() lists the start node itself first, then each child followed by its whole
        // subtree, in child order. The recursive walk over the file above follows the same order.
        for (QQuick3DObject* n : depthFirst(scene.root))
            order << nodeName(n);
        QCOMPARE(order, expectedOrder);

        for (size_t i = 0; i < doc.nodes.size(); ++i) {
            const GltfNode& fileNode = doc.nodes[i];
            QQuick3DObject* n = scene.node(fileNode.name);
            QVERIFY2(n, qPrintable(fileNode.name));
            QCOMPARE(nodeName(n), fileNode.name);
            QCOMPARE(parentNode(n),
                     fileNode.parent >= 0 ? scene.node(doc.nodes[size_t(fileNode.parent)].name) : scene.root);
            QStringList children;
            for (QQuick3DObject* child : childNodes(n))
                children << nodeName(child);
            QStringList fileChildren;
            for (int child : fileNode.children)
                fileChildren << doc.nodes[size_t(child)].name;
            QCOMPARE(children, fileChildren);
            QCOMPARE(hasGeometry(n), fileNode.mesh >= 0);
            QCOMPARE(sourceMaterials(n).size(), fileNode.mesh >= 0 ? 1 : 0);
        }
    }

    // Images drawn for scenes made again and again: each scene its own image object,
    // the pixels drawn once while their source stays, drawn anew when it changes.
    void sharedSceneImagesKeepOneCopyOfThePixels()
    {
        // Counts how often the callback really draws, which is the only way to see from outside
        // whether the pixels were reused.
        int drawings = 0;
        // Returns a drawing callback for one colour. The colour is captured by value because the
        // callback outlives this call, the counter by reference because all callbacks must add to
        // the same one.
        const auto draw = [&drawings](const QColor& colour) {
            return [&drawings, colour] {
                ++drawings;
                QImage image(64, 32, QImage::Format_ARGB32);
                image.fill(colour);
                return image;
            };
        };
        const QString key = QStringLiteral("testSharedImage");
        const auto first = sharedSceneImage(key, QStringLiteral("A"), draw(Qt::red));
        const auto second = sharedSceneImage(key, QStringLiteral("A"), draw(Qt::red));
        QVERIFY(first && second);
        // The image objects differ, yet isSharedWith() below shows that their byte arrays are one
        // implicitly shared buffer of 64 * 32 * 4 = 8192 bytes. Writing to one of them would
        // detach it.
        QVERIFY(first != second);
        QCOMPARE(drawings, 1);
        QCOMPARE(first->name, key);
        QCOMPARE(first->rgba.size(), qsizetype(64) * 32 * 4);
        QVERIFY(first->rgba.isSharedWith(second->rgba));

        // Another source under the key: drawn again, and that drawing shared from then on.
        const auto other = sharedSceneImage(key, QStringLiteral("B"), draw(Qt::blue));
        QCOMPARE(drawings, 2);
        QVERIFY(!other->rgba.isSharedWith(first->rgba));
        QCOMPARE(toQImage(*other).pixelColor(0, 0), QColor(Qt::blue));
        QVERIFY(sharedSceneImage(key, QStringLiteral("B"), draw(Qt::blue))->rgba.isSharedWith(other->rgba));
        QCOMPARE(drawings, 2);
        // Nothing drawn, nothing kept: the next call draws again.
        QVERIFY(!sharedSceneImage(QStringLiteral("testNoImage"), QString(), [] { return QImage(); }));
    }

    void sharesMeshesBetweenNodes()
    {
        const GltfDocument& doc = car(CarVariant::Complete);
        const BuiltScene scene = build(doc);
        // Compares the geometry objects by pointer, not by content: all four rims must refer to
        // the same object. The tyre serves as a counter-check, since a scene that gave every model
        // one and the same geometry would pass the rim checks too.
        const QObject* rim = scene.node(QStringLiteral("wheel_rim_fl"))->property("geometry").value<QObject*>();
        QVERIFY(rim);
        for (const char* other : {"wheel_rim_fr", "wheel_rim_rl", "wheel_rim_rr"})
            QCOMPARE(scene.node(QLatin1String(other))->property("geometry").value<QObject*>(), rim);
        QVERIFY(scene.node(QStringLiteral("wheel_tyre_fl"))->property("geometry").value<QObject*>() != rim);
        // The geometry belongs to the scene, not to a model that may be removed.
        QCOMPARE(rim->parent(), scene.root);
    }

    // Rows are (name, parent index) lists. Because tree() puts each node's index into its x
    // position, fileNodes can say which of several nodes with the same name the index has to
    // return.
    void indexesNamesDepthFirst_data()
    {
        QTest::addColumn<NodeList>("nodes");
        QTest::addColumn<QStringList>("duplicates");
        QTest::addColumn<QStringList>("names"); // expected index keys ...
        QTest::addColumn<QList<int>>("fileNodes"); // ... and the file node each names

        using Nodes = NodeList;
        QTest::newRow("unique") << Nodes{{"a", -1}, {"b", 0}, {"c", 1}} << QStringList{} << QStringList{"a", "b", "c"}
                                << QList<int>{0, 1, 2};
        // The index keeps the node met first, here the upper one, and the name is reported once as
        // a duplicate.
        QTest::newRow("name repeated below itself")
            << Nodes{{"a", -1}, {"a", 0}} << QStringList{"a"} << QStringList{"a"} << QList<int>{0};
        // Depth-first names: a b c b a; listed in order of first use.
        QTest::newRow("listed in order of first use")
            << Nodes{{"a", -1}, {"b", 0}, {"c", 1}, {"b", -1}, {"a", 3}} << QStringList{"a", "b"}
            << QStringList{"a", "b", "c"} << QList<int>{0, 1, 2};
        // The first root's child comes before the second root in depth-first order,
        // although it comes later in the file.
        QTest::newRow("depth-first, not file order")
            << Nodes{{"y", -1}, {"x", -1}, {"z", 0}, {"x", 0}} << QStringList{"x"} << QStringList{"x", "y", "z"}
            << QList<int>{3, 0, 2};
        // Two nodes share the empty name here, but they are neither indexed nor reported as
        // duplicates.
        QTest::newRow("unnamed nodes are not indexed")
            << Nodes{{"", -1}, {"", 0}, {"a", 1}} << QStringList{} << QStringList{"a"} << QList<int>{2};
    }

    void indexesNamesDepthFirst()
    {
        QFETCH(NodeList, nodes);
        QFETCH(QStringList, duplicates);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, fileNodes);

        const BuiltScene scene = build(tree(nodes));
        QCOMPARE(scene.duplicateNames, duplicates);
        // Sorted on a copy, so the check does not depend on the order in which the index hands out
        // its keys. The expected names in the table are written in sorted order for the same
        // reason.
        QStringList keys = scene.byName.keys();
        keys.sort();
        QCOMPARE(keys, names);
        // In the row "depth-first, not file order" the name x must lead to x position 3: node 3 is
        // a child of the first root and is met before node 1, the second root.
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(position(scene.node(names[i])).x(), float(fileNodes[i]));
        // One more than the file's nodes, for the scene root. Nodes with a repeated name or none
        // at all are left out of the index but still built.
        QCOMPARE(depthFirst(scene.root).size(), nodes.size() + 1);
    }

    // `name` is the node whose transforms are checked; `other` is the target for the conversion
    // from one node straight to another. The pairs are chosen from different branches of the tree.
    void transformsMatchTheFile_data()
    {
        QTest::addColumn<CarVariant>("variant");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("other");
        QTest::newRow("tilted hood") << CarVariant::Complete << "yinqinggai_panel"
                                     << "wheel_tyre_fl";
        QTest::newRow("turned tyre") << CarVariant::Complete << "wheel_tyre_rr"
                                     << "trunk_cheqi";
        QTest::newRow("scaled car") << CarVariant::OddSize << "wheel_rim_rl"
                                    << "yinqinggai_panel";
        QTest::newRow("turned car, door glass") << CarVariant::AlongX << "lf_door_glass"
                                                << "wheel_tyre_fr";
        QTest::newRow("turned car, lid") << CarVariant::AlongX << "trunk_cheqi"
                                         << "solvane8_stand_in";
    }

    void transformsMatchTheFile()
    {
        QFETCH(CarVariant, variant);
        QFETCH(QString, name);
        QFETCH(QString, other);
        const GltfDocument& doc = car(variant);

        // The scene hangs below a placed node, which is part of the world transform.
        QQuick3DObject* holder = node();
        // A placement that is moved, turned about a slanted axis and scaled. With an identity
        // holder, a function that mixed up scene space and world space would still give the right
        // numbers.
        setPosition(holder, {3, -1, 2});
        setRotation(holder, QQuaternion::fromAxisAndAngle(QVector3D(1, 2, 0.5f).normalized(), 37));
        setScale(holder, {0.5f, 0.5f, 0.5f});
        const QMatrix4x4 placement = localTransform(holder);
        const BuiltScene scene = build(doc, holder);

        const int i = nodeIndex(doc, name);
        const int j = nodeIndex(doc, other);
        QQuick3DObject* n = scene.node(name);
        QQuick3DObject* o = scene.node(other);
        // The local matrix must be the file's own, untouched by the holder, while the world matrix
        // has the placement multiplied on the left. The scene root adds nothing, so its world
        // matrix is the placement alone.
        COMPARE_MATRIX(localTransform(n), doc.localMatrix(i));
        COMPARE_MATRIX(worldTransform(n), placement * doc.worldMatrix(i));
        COMPARE_MATRIX(worldTransform(scene.root), placement);

        const QVector3D point(0.3f, -0.7f, 1.1f);
        const QVector3D inWorld = (placement * doc.worldMatrix(i)).map(point);
        // A null node stands for world space, as source or as target. The second line is the way
        // back, so the pair also shows that the two directions undo each other.
        QVERIFY(near(convertPosition(point, n, nullptr), inWorld));
        QVERIFY(near(convertPosition(inWorld, nullptr, n), point));
        // The placement P does not appear here because it cancels out: the inverse of P * Wj times
        // P * Wi is the inverse of Wj times Wi.
        QVERIFY(near(convertPosition(point, n, o), (doc.worldMatrix(j).inverted() * doc.worldMatrix(i)).map(point)));
        // The scene root has no transform of its own, so its space is the file's world space,
        // whatever node the scene hangs under.
        QVERIFY(near(convertPosition(point, n, scene.root), doc.worldMatrix(i).map(point)));
        QVERIFY(near(convertPosition(point, nullptr, nullptr), point));
    }

    void setLocalTransformKeepsTheMatrix_data()
    {
        QTest::addColumn<QVector3D>("translation");
        QTest::addColumn<QQuaternion>("turn");
        QTest::addColumn<QVector3D>("scaling");
        const QQuaternion oblique = QQuaternion::fromAxisAndAngle(QVector3D(0.2f, 1, -0.4f).normalized(), 123);
        QTest::newRow("identity") << QVector3D() << QQuaternion() << QVector3D(1, 1, 1);
        QTest::newRow("moved and turned") << QVector3D(1, 2, 3) << oblique << QVector3D(1, 1, 1);
        QTest::newRow("uneven scale") << QVector3D(-4, 0, 1) << oblique << QVector3D(2, 0.5f, 3);
        // A negative scale on one axis makes the determinant negative. A plain rotation and
        // positive scale cannot express that, so the sign must survive in the scale that is read
        // back from the matrix.
        QTest::newRow("mirrored in y") << QVector3D(0, -1, 0) << oblique << QVector3D(1, -1, 1);
        QTest::newRow("mirrored in x") << QVector3D(0, 0, 5) << oblique << QVector3D(-2, 1, 1);
        // At 180 degrees the quaternion's scalar part is zero and the rotation matrix has a trace
        // of -1. A conversion that divides by the scalar part breaks down exactly here.
        QTest::newRow("half turn") << QVector3D() << QQuaternion::fromAxisAndAngle(0, 1, 0, 180) << QVector3D(1, 1, 1);
    }

    void setLocalTransformKeepsTheMatrix()
    {
        QFETCH(QVector3D, translation);
        QFETCH(QQuaternion, turn);
        QFETCH(QVector3D, scaling);
        // Each call multiplies on the right, giving T * R * S: a point is scaled first, then
        // turned, then moved.
        QMatrix4x4 matrix;
        matrix.translate(translation);
        matrix.rotate(turn);
        matrix.scale(scaling);

        QQuick3DObject* n = node();
        setLocalTransform(n, matrix);
        // The matrix is compared, and not the turn and the scale, because different pairs can give
        // the same matrix: a mirror in x equals a mirror in y followed by a half turn about z. The
        // position is unique, and the rotation must at least have unit length.
        COMPARE_MATRIX(localTransform(n), matrix);
        QVERIFY(near(position(n), translation));
        QVERIFY(qFuzzyCompare(rotation(n).length(), 1.0f));
    }

    void boundsInTheNodesSpace_data()
    {
        QTest::addColumn<CarVariant>("variant");
        QTest::addColumn<QString>("name");
        QTest::newRow("car root") << CarVariant::Complete << "solvane8_stand_in";
        QTest::newRow("wheel with turned parts") << CarVariant::Complete << "wheel_wfl";
        QTest::newRow("hood, placed by a matrix") << CarVariant::Complete << "yinqinggai_panel";
        QTest::newRow("trunk lid") << CarVariant::Complete << "trunk_lid";
        QTest::newRow("turned car") << CarVariant::AlongX << "solvane8_stand_in";
        QTest::newRow("scaled car, chassis") << CarVariant::OddSize << "chassis";
        // Covers the empty case: where neither the node nor anything below it has a mesh, both the
        // file's box and the scene's box must be empty, not a point at the origin.
        QTest::newRow("door without meshes") << CarVariant::EmptyRightRearDoor << "rr_door_glass";
    }

    void boundsInTheNodesSpace()
    {
        QFETCH(CarVariant, variant);
        QFETCH(QString, name);
        const GltfDocument& doc = car(variant);
        const BuiltScene scene = build(doc);
        const int i = nodeIndex(doc, name);
        QQuick3DObject* n = scene.node(name);

        // The expected box comes from the file's matrices and mesh bounds, the actual one from the
        // built nodes, so an error in either way of computing it shows up as a difference.
        const GltfBounds expected = documentSubtreeBounds(doc, i);
        const GltfBounds actual = subtreeBounds(n);
        COMPARE_BOUNDS(actual, expected);
        const GltfBounds own = ownBounds(n);
        // ownBounds() covers the node's mesh alone and leaves its children out. A node without a
        // mesh must give an empty box.
        COMPARE_BOUNDS(own, doc.nodes[size_t(i)].mesh >= 0 ? doc.meshBounds(doc.nodes[size_t(i)].mesh) : GltfBounds());

        // Carried into world space, the box encloses the file's own world box.
        GltfBounds world;
        world.add(actual, worldTransform(n));
        const GltfBounds fileWorld = doc.nodeBounds(i);
        QCOMPARE(world.isEmpty(), fileWorld.isEmpty());
        if (!world.isEmpty()) {
            for (int axis = 0; axis < 3; ++axis) {
                // Tested as containment and not equality, because boxing a turned box can only
                // make it larger: a unit square turned by 45 degrees needs a box about 1.414 wide.
                // The tolerance allows for rounding.
                QVERIFY(world.min[axis] <= fileWorld.min[axis] + tolerance);
                QVERIFY(world.max[axis] >= fileWorld.max[axis] - tolerance);
            }
        }
    }

    void sceneRootBoundsAreTheFilesWorldBounds_data()
    {
        QTest::addColumn<CarVariant>("variant");
        QTest::newRow("complete") << CarVariant::Complete;
        QTest::newRow("turned") << CarVariant::AlongX;
        QTest::newRow("scaled and moved") << CarVariant::OddSize;
    }

    // The scene root's space equals the file's world space, so its subtree box must be the union
    // of the world boxes of all file roots. They are added with an identity matrix since they are
    // in that space already.
    void sceneRootBoundsAreTheFilesWorldBounds()
    {
        QFETCH(CarVariant, variant);
        const GltfDocument& doc = car(variant);
        const BuiltScene scene = build(doc);
        GltfBounds expected;
        for (int root : doc.roots)
            expected.add(doc.nodeBounds(root), QMatrix4x4());
        const GltfBounds actual = subtreeBounds(scene.root);
        COMPARE_BOUNDS(actual, expected);
        // The root carries no mesh; everything in the box above comes from its descendants.
        QVERIFY(ownBounds(scene.root).isEmpty());
    }

    void reparentingKeepsWorldPlacement_data()
    {
        QTest::addColumn<CarVariant>("variant");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("newParent"); // "mirror": a reflecting node; empty: the top of the scene
        QTest::newRow("under a turned tyre") << CarVariant::Complete << "lf_door_glass"
                                             << "wheel_tyre_fl";
        QTest::newRow("subtree under the tilted hood") << CarVariant::Complete << "wheel_wfl"
                                                       << "yinqinggai_panel";
        QTest::newRow("out of a scaled car") << CarVariant::OddSize << "trunk_lid"
                                             << "";
        QTest::newRow("across a turned car") << CarVariant::AlongX << "wheel_wrr"
                                             << "lf_door_cheqi";
        QTest::newRow("under a reflection") << CarVariant::AlongX << "trunk_lid"
                                            << "mirror";
    }

    // Records the world matrix of each node in the subtree, moves the top node under a new parent
    // and expects the same matrices afterwards. The holder is moved and turned so that world space
    // and scene space differ.
    void reparentingKeepsWorldPlacement()
    {
        QFETCH(CarVariant, variant);
        QFETCH(QString, name);
        QFETCH(QString, newParent);
        QQuick3DObject* holder = node();
        setPosition(holder, {1, 2, 3});
        setRotation(holder, QQuaternion::fromAxisAndAngle(0, 1, 0, 30));
        const BuiltScene scene = build(car(variant), holder);

        // Stays null for the empty name, which stands for moving the node out of the scene
        // altogether. The node's local transform then has to take in everything its former
        // ancestors did, the holder included.
        QQuick3DObject* target = nullptr;
        if (newParent == QLatin1String("mirror")) {
            target = factory.createNode(scene.root, QStringLiteral("mirror"));
            setPosition(target, {0, -0.5f, 0.2f});
            setRotation(target, QQuaternion::fromAxisAndAngle(QVector3D(1, 1, 0).normalized(), 25));
            // The negative y makes this parent a reflection, so the node's new local transform
            // must contain a reflection too in order to cancel it. The scale has the same size on
            // all axes, so no shear arises.
            setScale(target, {1.5f, -1.5f, 1.5f});
        } else if (!newParent.isEmpty()) {
            target = scene.node(newParent);
        }
        QQuick3DObject* n = scene.node(name);
        QList<std::pair<QQuick3DObject*, QMatrix4x4>> before;
        // Taken before the move and for the descendants as well. They are not reparented
        // themselves and keep their world placement only if the top node's new local transform is
        // right.
        for (QQuick3DObject* d : depthFirst(n))
            before.append({d, worldTransform(d)});

        reparentKeepingWorld(n, target);
        QCOMPARE(parentNode(n), target);
        if (target)
            QVERIFY(childNodes(target).contains(n));
        for (const auto& [d, world] : before)
            COMPARE_MATRIX(worldTransform(d), world);
    }

    // A node below itself would form a loop in the tree, and any walk up or down would not end.
    // Both the descendant and the node itself are tried; the call reports nothing, so the
    // unchanged parent and local matrix are the evidence of refusal.
    void reparentingUnderOwnDescendantIsRefused()
    {
        const BuiltScene scene = build(car(CarVariant::Complete));
        QQuick3DObject* wheel = scene.node(QStringLiteral("wheel_wfl"));
        QQuick3DObject* parent = parentNode(wheel);
        const QMatrix4x4 local = localTransform(wheel);
        reparentKeepingWorld(wheel, scene.node(QStringLiteral("wheel_tyre_fl")));
        reparentKeepingWorld(wheel, wheel);
        QCOMPARE(parentNode(wheel), parent);
        COMPARE_MATRIX(localTransform(wheel), local);
    }

    void cloneCopiesTheSubtreeAndSharesMeshes()
    {
        const BuiltScene scene = build(car(CarVariant::Complete));
        QQuick3DObject* original = scene.node(QStringLiteral("body"));
        QQuick3DObject* hood = scene.node(QStringLiteral("yinqinggai_panel"));
        // Gives the original values that differ from the file before copying. A clone made from
        // the file's data, and not from the nodes' present state, would lose them.
        setHidden(hood, true);
        setOpacity(scene.node(QStringLiteral("lf_door_glass")), 0.25f);
        SceneMaterial restyled = materials(hood).first();
        restyled.diffuseColor = Qt::red;
        setMaterials(hood, {restyled});

        QQuick3DObject* copy = cloneNode(original, factory);
        QVERIFY(copy);
        // The copy has no parent, so nothing else would delete it. It is recorded before the
        // checks that could leave the test early.
        made.append(copy);
        QCOMPARE(parentNode(copy), nullptr);

        const QList<QQuick3DObject*> from = depthFirst(original);
        const QList<QQuick3DObject*> to = depthFirst(copy);
        QCOMPARE(to.size(), from.size());
        // Both lists are depth-first, so equal indices mean matching nodes as long as the sizes
        // agree, which is checked just before.
        for (qsizetype i = 0; i < from.size(); ++i) {
            QVERIFY(to[i] != from[i]);
            QCOMPARE(nodeName(to[i]), nodeName(from[i]));
            COMPARE_MATRIX(localTransform(to[i]), localTransform(from[i]));
            QCOMPARE(isHidden(to[i]), isHidden(from[i]));
            QCOMPARE(opacity(to[i]), opacity(from[i]));
            QCOMPARE(hasGeometry(to[i]), hasGeometry(from[i]));
            // The geometry must be the same object, not an equal one: mesh data is shared. The
            // material objects below must differ, because each model is restyled on its own, yet
            // they still point to one texture data object.
            QCOMPARE(to[i]->property("geometry").value<QObject*>(), from[i]->property("geometry").value<QObject*>());
            QCOMPARE(materials(to[i]), materials(from[i]));
            QCOMPARE(sourceMaterials(to[i]), sourceMaterials(from[i]));
            QCOMPARE(to[i]->property("pickable"), from[i]->property("pickable"));
            if (hasGeometry(from[i])) {
                QObject* copied = materialObject(to[i]);
                QVERIFY(copied && copied != materialObject(from[i]));
                QCOMPARE(textureDataOf(copied), textureDataOf(materialObject(from[i])));
            }
        }
        // The loop compares only copy with original and would pass if the hiding and the red had
        // never taken effect on either. These two checks make sure there was something to copy.
        QVERIFY(isHidden(to[from.indexOf(hood)]));
        QCOMPARE(materials(to[from.indexOf(hood)]).first().diffuseColor, QColor(Qt::red));

        // Restyling the copy leaves the original alone.
        QQuick3DObject* copiedBody = to[from.indexOf(scene.node(QStringLiteral("car_body")))];
        const QList<SceneMaterial> originalValues = materials(scene.node(QStringLiteral("car_body")));
        SceneMaterial green = originalValues.first();
        green.diffuseColor = Qt::green;
        setMaterials(copiedBody, {green});
        // Looks at the stored values and at the colour on the Quick 3D material. A shared material
        // object would leave the first right and turn the second green.
        QCOMPARE(materials(scene.node(QStringLiteral("car_body"))), originalValues);
        QCOMPARE(materialObject(scene.node(QStringLiteral("car_body")))->property("baseColor").value<QColor>(),
                 originalValues.first().diffuseColor);
    }

    // The door and the body use the same material in the file. Restyling the door must change its
    // values and its material object, but leave the body and the door's record of the file values
    // alone.
    void restylingOneModelLeavesTheOthers()
    {
        const BuiltScene scene = build(car(CarVariant::Complete));
        QQuick3DObject* door = scene.node(QStringLiteral("lf_door_cheqi"));
        QQuick3DObject* body = scene.node(QStringLiteral("car_body"));
        const QList<SceneMaterial> fileValues = sourceMaterials(door);
        QCOMPARE(fileValues.first().name, QStringLiteral("car_paint"));
        QCOMPARE(materials(body), fileValues); // the two share the file's material
        const QColor bodyColour = materialObject(body)->property("baseColor").value<QColor>();

        SceneMaterial red = fileValues.first();
        red.diffuseColor = QColor(200, 10, 10);
        setMaterials(door, {red});

        QCOMPARE(materials(door), QList<SceneMaterial>{red});
        QCOMPARE(materialObject(door)->property("baseColor").value<QColor>(), red.diffuseColor);
        // sourceMaterials() keeps what the model was created with, so the original look can be
        // restored after any number of calls to setMaterials().
        QCOMPARE(sourceMaterials(door), fileValues);
        QCOMPARE(materials(body), fileValues);
        QCOMPARE(materialObject(body)->property("baseColor").value<QColor>(), bodyColour);
        // The list of Quick 3D materials must still hold one entry: a restyle does not append to
        // it.
        QCOMPARE(QQmlListReference(door, "materials").count(), 1);
    }

    // A list shorter than the model's parts replaces the leading ones and keeps the others:
    // {first, second} restyled with {replacement} becomes {replacement, second}.
    void shortMaterialListKeepsTheRest()
    {
        GltfMesh mesh;
        mesh.primitives = {box({0, 0, 0}, {1, 1, 1}, 0), box({2, 0, 0}, {3, 1, 1}, 1)};
        auto* geometry = new MeshGeometry(mesh);
        made.append(geometry);
        SceneMaterial first, second, replacement;
        first.name = QStringLiteral("first");
        second.name = QStringLiteral("second");
        second.diffuseColor = Qt::blue;
        replacement.name = QStringLiteral("replacement");
        QQuick3DObject* model = factory.createModel(nullptr, QStringLiteral("two parts"), geometry, {first, second});
        made.append(model);
        // Remembered to show that the second part's material object stays the very same one, not a
        // new object with equal values.
        QObject* secondObject = materialObject(model, 1);

        setMaterials(model, {replacement});
        QCOMPARE(materials(model), (QList<SceneMaterial>{replacement, second}));
        QCOMPARE(sourceMaterials(model), (QList<SceneMaterial>{first, second}));
        QCOMPARE(QQmlListReference(model, "materials").count(), 2);
        QCOMPARE(materialObject(model, 1), secondObject);
        QCOMPARE(secondObject->property("baseColor").value<QColor>(), QColor(Qt::blue));
    }

    // The table spells out how glTF factors map to values. Without a texture the base colour
    // factor becomes the diffuse colour; with one it becomes the multiplier and the diffuse colour
    // is white. The factor's alpha counts in blend mode alone.
    void fileMaterialsBecomeValues_data()
    {
        QTest::addColumn<GltfMaterial>("material");
        QTest::addColumn<bool>("textured");
        QTest::addColumn<SceneMaterial>("expected"); // diffuseTexture set by the test when textured

        GltfMaterial plain;
        plain.name = QStringLiteral("Paint_Main");
        plain.baseColorFactor = QVector4D(0.7f, 0.2f, 0.1f, 1);
        plain.metallic = 0.8f;
        plain.roughness = 0.35f;
        SceneMaterial plainValue;
        plainValue.name = plain.name;
        plainValue.diffuseColor = QColor::fromRgbF(0.7f, 0.2f, 0.1f);
        plainValue.metalness = 0.8f;
        plainValue.roughness = 0.35f;
        QTest::newRow("untextured") << plain << false << plainValue;

        SceneMaterial texturedValue = plainValue;
        texturedValue.diffuseColor = Qt::white;
        texturedValue.multiplyColor = QColor::fromRgbF(0.7f, 0.2f, 0.1f);
        QTest::newRow("textured") << plain << true << texturedValue;

        // A masked material gets transparent contents from its texture, but the factor's alpha of
        // 0.6 does not become its transparency, which stays as in the opaque case.
        GltfMaterial masked = plain;
        masked.alphaMode = GltfAlphaMode::Mask;
        masked.baseColorFactor.setW(0.6f);
        SceneMaterial maskedValue = texturedValue;
        maskedValue.hasTransparentContents = true;
        QTest::newRow("textured, masked") << masked << true << maskedValue;

        GltfMaterial blended = plain;
        blended.alphaMode = GltfAlphaMode::Blend;
        blended.baseColorFactor.setW(0.5f);
        blended.doubleSided = true;
        SceneMaterial blendedValue = texturedValue;
        blendedValue.hasTransparentContents = true;
        // `transparency` works as an opacity: it takes the alpha directly, so 0.5 is half
        // see-through and 1 is solid.
        blendedValue.transparency = 0.5f;
        blendedValue.doubleSided = true;
        QTest::newRow("textured, blended") << blended << true << blendedValue;

        // Blended but without a texture: the alpha of 0.35 goes into transparency, while
        // hasTransparentContents stays at its default because there is no texture whose alpha
        // could matter.
        GltfMaterial glass = blended;
        glass.baseColorFactor = QVector4D(0.1f, 0.12f, 0.14f, 0.35f);
        glass.metallic = 0;
        SceneMaterial glassValue;
        glassValue.name = plain.name;
        glassValue.diffuseColor = QColor::fromRgbF(0.1f, 0.12f, 0.14f);
        glassValue.metalness = 0;
        glassValue.roughness = 0.35f;
        glassValue.transparency = 0.35f;
        glassValue.doubleSided = true;
        QTest::newRow("untextured glass") << glass << false << glassValue;

        // An opaque material ignores the factor's alpha.
        GltfMaterial opaque = plain;
        opaque.baseColorFactor.setW(0.4f);
        QTest::newRow("opaque with alpha") << opaque << false << plainValue;

        // Every factor is held to 0...1: red 1.5 becomes 1, green -0.2 becomes 0, metallic 2
        // becomes 1 and roughness -1 becomes 0.
        GltfMaterial outOfRange = plain;
        outOfRange.baseColorFactor = QVector4D(1.5f, -0.2f, 0.5f, 1);
        outOfRange.metallic = 2;
        outOfRange.roughness = -1;
        SceneMaterial clampedValue = plainValue;
        clampedValue.diffuseColor = QColor::fromRgbF(1, 0, 0.5f);
        clampedValue.metalness = 1;
        clampedValue.roughness = 0;
        QTest::newRow("factors out of range") << outOfRange << false << clampedValue;

        GltfMaterial lamp = plain;
        lamp.emissive = QVector3D(1, 0.5f, 3);
        SceneMaterial lampValue = plainValue;
        lampValue.emissionColor = QColor::fromRgbF(1, 0.5f, 1);
        QTest::newRow("emissive, held to 0...1") << lamp << false << lampValue;
    }

    void fileMaterialsBecomeValues()
    {
        QFETCH(GltfMaterial, material);
        QFETCH(bool, textured);
        QFETCH(SceneMaterial, expected);

        // The smallest document that carries a material: one node, one mesh with one primitive,
        // one material. The image is in the file in every row, but the material refers to it only
        // in the textured ones.
        GltfDocument doc = tree({{QStringLiteral("part"), -1}});
        GltfImage image = *makeImage(4, 2);
        doc.images.push_back(image);
        if (textured)
            material.baseColorImage = 0;
        doc.materials.push_back(material);
        GltfMesh mesh;
        mesh.primitives.push_back(box({0, 0, 0}, {1, 1, 1}, 0));
        doc.meshes.push_back(mesh);
        doc.nodes[0].mesh = 0;

        const BuiltScene scene = build(doc);
        const QList<SceneMaterial> values = sourceMaterials(scene.node(QStringLiteral("part")));
        QCOMPARE(values.size(), 1);
        SceneMaterial actual = values.first();
        QCOMPARE(actual.diffuseTexture != nullptr, textured);
        if (textured) {
            QCOMPARE(actual.diffuseTexture->rgba, image.rgba);
            QCOMPARE(actual.diffuseTexture->width, 4);
            // The image object is made while the scene is built, so the test cannot know its
            // pointer in advance. Its pixels and width are checked first, then it is put into the
            // expected value so that the comparison of whole values below can succeed.
            expected.diffuseTexture = actual.diffuseTexture;
        }
        // Single fields are compared before the whole value so that a failure names the field. The
        // final comparison covers the fields not listed here, such as metalness and emission.
        QCOMPARE(actual.name, expected.name);
        QCOMPARE(actual.diffuseColor, expected.diffuseColor);
        QCOMPARE(actual.multiplyColor, expected.multiplyColor);
        QCOMPARE(actual.transparency, expected.transparency);
        QCOMPARE(actual.hasTransparentContents, expected.hasTransparentContents);
        QCOMPARE(actual, expected);
        // Before any restyling the shown values equal the file's values.
        QCOMPARE(materials(scene.node(QStringLiteral("part"))), values);
    }

    void primitivesWithoutMaterialGetTheDefault()
    {
        GltfDocument doc = tree({{QStringLiteral("part"), -1}});
        GltfMesh mesh;
        // Two ways to have no usable material: -1 means none is given, 7 lies beyond the
        // document's empty material list. Both must end in the default without reading out of
        // bounds.
        mesh.primitives = {box({0, 0, 0}, {1, 1, 1}, -1), box({0, 0, 0}, {1, 1, 1}, 7)};
        doc.meshes.push_back(mesh);
        doc.nodes[0].mesh = 0;
        const BuiltScene scene = build(doc);
        SceneMaterial fallback; // glTF's default: white, fully metallic and rough
        fallback.metalness = 1;
        fallback.roughness = 1;
        QCOMPARE(sourceMaterials(scene.node(QStringLiteral("part"))), (QList<SceneMaterial>{fallback, fallback}));
    }

    void oneImageIsSharedByItsMaterials()
    {
        const BuiltScene scene = build(car(CarVariant::Complete));
        // The front tyres' tread and the door cards use different images; every
        // door card value refers to one shared image, and so does every Quick 3D
        // texture showing it.
        QQuick3DObject* lf = scene.node(QStringLiteral("lf_door_map_inner"));
        QQuick3DObject* rr = scene.node(QStringLiteral("rr_door_map_inner"));
        QQuick3DObject* tyre = scene.node(QStringLiteral("wheel_tyre_fl"));
        // The pointer of the shared image. Equal pointers for the left front and right rear cards
        // mean that the pixels are held once; the tyre's different pointer shows that not
        // everything shares one image.
        const auto card = sourceMaterials(lf).first().diffuseTexture;
        QVERIFY(card);
        QCOMPARE(sourceMaterials(rr).first().diffuseTexture, card);
        QVERIFY(sourceMaterials(tyre).first().diffuseTexture != card);

        QObject* data = textureDataOf(materialObject(lf));
        QVERIFY(data);
        QCOMPARE(textureDataOf(materialObject(rr)), data);
        QVERIFY(textureDataOf(materialObject(tyre)) != data);
        auto* textureData = qobject_cast<QQuick3DTextureData*>(data);
        QVERIFY(textureData);
        QCOMPARE(textureData->size(), QSize(card->width, card->height));
        QCOMPARE(textureData->format(), QQuick3DTextureData::RGBA8);
        QCOMPARE(textureData->textureData(), card->rgba); // rows as stored: bottom first
    }

    void valuesBecomeQuickMaterials_data()
    {
        QTest::addColumn<SceneMaterial>("value");
        QTest::addColumn<QColor>("baseColor");
        QTest::addColumn<QString>("alphaMode");
        QTest::addColumn<QString>("cullMode");
        QTest::addColumn<QString>("lighting");

        SceneMaterial plain;
        // The diffuse and multiply colours differ on purpose, so baseColor tells which of the two
        // was used: the diffuse colour without a texture, the multiplier with one.
        plain.diffuseColor = QColor(10, 100, 200);
        plain.multiplyColor = QColor(1, 2, 3);
        plain.metalness = 0.7f;
        plain.roughness = 0.2f;
        plain.clearcoat = 0.9f;
        plain.clearcoatRoughness = 0.05f;
        QTest::newRow("untextured") << plain << QColor(10, 100, 200) << "Opaque"
                                    << "BackFaceCulling"
                                    << "FragmentLighting";

        SceneMaterial textured = plain;
        textured.diffuseTexture = makeImage(2, 2);
        QTest::newRow("textured shows the multiplier") << textured << QColor(1, 2, 3) << "Opaque"
                                                       << "BackFaceCulling"
                                                       << "FragmentLighting";

        // A transparency below 1 goes into the alpha of the base colour, 0.4 giving 102 of 255,
        // and switches the alpha mode to blending.
        SceneMaterial seeThrough = plain;
        seeThrough.transparency = 0.4f;
        QColor seeThroughColour(10, 100, 200);
        seeThroughColour.setAlphaF(0.4f);
        QTest::newRow("see-through") << seeThrough << seeThroughColour << "Blend"
                                     << "BackFaceCulling"
                                     << "FragmentLighting";

        // The transparency mode makes no difference here, since the opacity comes from the
        // material as a whole and not from a texture.
        SceneMaterial wholeOpacity = seeThrough;
        wholeOpacity.transparencyMode = SceneMaterial::TransparencyMode::AOne;
        QTest::newRow("see-through, whole material") << wholeOpacity << seeThroughColour << "Blend"
                                                     << "BackFaceCulling"
                                                     << "FragmentLighting";

        SceneMaterial cutOut = textured;
        cutOut.hasTransparentContents = true;
        QTest::newRow("texture alpha") << cutOut << QColor(1, 2, 3) << "Blend"
                                       << "BackFaceCulling"
                                       << "FragmentLighting";

        // In this mode the texture's alpha is not used, so with full opacity nothing is left to
        // blend and the material is opaque. Compare the row before, where the same values in the
        // default mode give blending.
        SceneMaterial alphaIgnored = cutOut;
        alphaIgnored.transparencyMode = SceneMaterial::TransparencyMode::AOne;
        QTest::newRow("texture alpha, whole-material mode") << alphaIgnored << QColor(1, 2, 3) << "Opaque"
                                                            << "BackFaceCulling"
                                                            << "FragmentLighting";

        SceneMaterial twoSided = plain;
        twoSided.doubleSided = true;
        QTest::newRow("double-sided") << twoSided << QColor(10, 100, 200) << "Opaque"
                                      << "NoCulling"
                                      << "FragmentLighting";

        SceneMaterial unlit = plain;
        unlit.lightingModel = SceneMaterial::LightingModel::Constant;
        QTest::newRow("constant") << unlit << QColor(10, 100, 200) << "Opaque"
                                  << "BackFaceCulling"
                                  << "NoLighting";

        SceneMaterial glowing = plain;
        glowing.emissionColor = QColor::fromRgbF(1, 0.06f, 0.04f);
        glowing.emissionIntensity = 3;
        QTest::newRow("emission") << glowing << QColor(10, 100, 200) << "Opaque"
                                  << "BackFaceCulling"
                                  << "FragmentLighting";

        // Keeps its emission colour but has intensity 0, so the factor must come out as black.
        // This is how a lamp can be switched off without losing its colour.
        SceneMaterial dark = glowing;
        dark.emissionIntensity = 0;
        QTest::newRow("emission switched off") << dark << QColor(10, 100, 200) << "Opaque"
                                               << "BackFaceCulling"
                                               << "FragmentLighting";

        SceneMaterial overlay = plain;
        overlay.depthWrite = false;
        QTest::newRow("no depth write") << overlay << QColor(10, 100, 200) << "Opaque"
                                        << "BackFaceCulling"
                                        << "FragmentLighting";
    }

    void valuesBecomeQuickMaterials()
    {
        QFETCH(SceneMaterial, value);
        QFETCH(QColor, baseColor);
        QFETCH(QString, alphaMode);
        QFETCH(QString, cullMode);
        QFETCH(QString, lighting);

        // Once on a new model, once restyling a model that showed the opposite of
        // everything: nothing of the earlier value may stay behind.
        SceneMaterial opposite;
        opposite.diffuseColor = Qt::yellow;
        opposite.diffuseTexture = makeImage(1, 1);
        opposite.multiplyColor = Qt::cyan;
        opposite.metalness = 0.1f;
        opposite.roughness = 0.9f;
        opposite.clearcoat = 0.3f;
        opposite.clearcoatRoughness = 0.6f;
        opposite.transparency = value.transparency < 1 ? 1.0f : 0.3f;
        opposite.hasTransparentContents = !value.hasTransparentContents;
        opposite.doubleSided = !value.doubleSided;
        opposite.lightingModel = value.lightingModel == SceneMaterial::LightingModel::Constant
            ? SceneMaterial::LightingModel::PhysicallyBased
            : SceneMaterial::LightingModel::Constant;
        if (!value.diffuseTexture)
            opposite.diffuseTexture = makeImage(1, 1);
        // If the row's value glows, the earlier one is black, otherwise it glows green at
        // intensity 2. The emission thus has to change in both directions, also for the row whose
        // intensity is 0.
        opposite.emissionColor =
            value.emissionIntensity > 0 && value.emissionColor != Qt::black ? Qt::black : Qt::green;
        opposite.emissionIntensity = 2;
        opposite.depthWrite = !value.depthWrite;

        QQuick3DObject* fresh =
            factory.createPrimitive(nullptr, QStringLiteral("fresh"), QStringLiteral("#Cube"), value);
        made.append(fresh);
        QQuick3DObject* restyled =
            factory.createPrimitive(nullptr, QStringLiteral("restyled"), QStringLiteral("#Cube"), opposite);
        made.append(restyled);
        setMaterials(restyled, {value});
        // Restyling does not rewrite the source values: they remain those given at creation.
        QCOMPARE(sourceMaterials(restyled), QList<SceneMaterial>{opposite});

        for (QQuick3DObject* model : {fresh, restyled}) {
            QObject* m = materialObject(model);
            QVERIFY(m);
            // Compared as 8-bit rgba, so that small differences in how a float alpha is stored do
            // not count.
            QCOMPARE(m->property("baseColor").value<QColor>().rgba(), baseColor.rgba());
            QCOMPARE(enumKey(m, "alphaMode"), alphaMode);
            QCOMPARE(enumKey(m, "cullMode"), cullMode);
            QCOMPARE(enumKey(m, "lighting"), lighting);
            QCOMPARE(m->property("metalness").toFloat(), value.metalness);
            QCOMPARE(m->property("roughness").toFloat(), value.roughness);
            QCOMPARE(m->property("clearcoatAmount").toFloat(), value.clearcoat);
            QCOMPARE(m->property("clearcoatRoughnessAmount").toFloat(), value.clearcoatRoughness);
            // Quick 3D has no separate intensity on the material, so colour and intensity are
            // multiplied into emissiveFactor. The result may exceed 1: (1, 0.06, 0.04) at 3 gives
            // (3, 0.18, 0.12).
            const QVector3D glow = QVector3D(float(value.emissionColor.redF()), float(value.emissionColor.greenF()),
                                             float(value.emissionColor.blueF()))
                * value.emissionIntensity;
            QVERIFY(near(m->property("emissiveFactor").value<QVector3D>(), glow));
            QCOMPARE(enumKey(m, "depthDrawMode"),
                     QString::fromLatin1(value.depthWrite ? "OpaqueOnlyDepthDraw" : "NeverDepthDraw"));
            QObject* data = textureDataOf(m);
            QCOMPARE(data != nullptr, value.diffuseTexture != nullptr);
            // Rows without a texture have no data object at all, which the comparison before has
            // confirmed; the pixels are looked at only where one exists.
            if (data)
                QCOMPARE(qobject_cast<QQuick3DTextureData*>(data)->textureData(), value.diffuseTexture->rgba);
        }
    }

    // Two parts of different size share one vertex and one index buffer: 8 vertices and 12
    // indices, then 3 and 3. The total is 11 vertices and 15 indices, and the expected numbers
    // below follow from that.
    void meshGeometryLayout()
    {
        GltfMesh mesh;
        GltfPrimitive first = box({0, 0, 0}, {1, 2, 3}, 0);
        first.uvs.assign(first.positions.size(), QVector2D(0.25f, 0.75f));
        GltfPrimitive second;
        second.positions = {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}};
        second.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        // In the common buffer these become 8, 10 and 9, each moved up by the first part's 8
        // vertices. The uneven order 0, 2, 1 shows that the order is kept as well.
        second.indices = {0, 2, 1};
        mesh.primitives = {first, second};

        MeshGeometry geometry(mesh);
        QCOMPARE(geometry.partCount(), 2);
        QCOMPARE(geometry.subsetCount(), 2);
        QCOMPARE(geometry.subsetOffset(0), 0);
        QCOMPARE(geometry.subsetCount(0), 12);
        // Subset offsets count indices, not bytes: the second part starts after the 12 indices of
        // the first.
        QCOMPARE(geometry.subsetOffset(1), 12);
        QCOMPARE(geometry.subsetCount(1), 3);
        QVERIFY(near(geometry.subsetBoundsMin(1), {5, 5, 5}));
        QVERIFY(near(geometry.subsetBoundsMax(1), {6, 6, 5}));
        QVERIFY(near(geometry.meshBounds().min, {0, 0, 0}));
        QVERIFY(near(geometry.meshBounds().max, {6, 6, 5}));
        QVERIFY(near(geometry.boundsMax(), {6, 6, 5}));

        const int stride = geometry.stride();
        QCOMPARE(geometry.vertexData().size(), qsizetype(11 * stride));
        QCOMPARE(geometry.indexData().size(), qsizetype(15 * sizeof(quint32)));
        // The second part's indices point past the first part's vertices.
        quint32 indices[15];
        std::memcpy(indices, geometry.indexData().constData(), sizeof indices);
        QCOMPARE(indices[12], 8u);
        QCOMPARE(indices[13], 10u);
        QCOMPARE(indices[14], 9u);

        // Reads one float from the raw buffer at vertex * stride + attribute offset + component *
        // 4. It looks the attribute up by its meaning, so the test does not fix the order of
        // attributes within a vertex. A missing attribute gives -1000, which no check expects.
        auto attribute = [&](QQuick3DGeometry::Attribute::Semantic semantic, int vertex, int component) {
            for (int a = 0; a < geometry.attributeCount(); ++a) {
                const auto at = geometry.attribute(a);
                if (at.semantic == semantic) {
                    float value;
                    std::memcpy(&value,
                                geometry.vertexData().constData() + vertex * stride + at.offset
                                    + component * int(sizeof(float)),
                                sizeof value);
                    return value;
                }
            }
            return -1000.0f;
        };
        using A = QQuick3DGeometry::Attribute;
        // Vertex 9 is the second part's vertex 1, at (6, 5, 5). Vertex 7 in the next line is the
        // first box's last corner, with all three bits set, so its z is the maximum, 3.
        QCOMPARE(attribute(A::PositionSemantic, 9, 0), 6.0f);
        QCOMPARE(attribute(A::PositionSemantic, 7, 2), 3.0f);
        QCOMPARE(attribute(A::NormalSemantic, 10, 2), 1.0f);
        QCOMPARE(attribute(A::TexCoord0Semantic, 3, 1), 0.75f);
        QCOMPARE(attribute(A::TexCoord0Semantic, 9, 0), 0.0f); // a part without coordinates
    }

    void factoryObjects()
    {
        QQuick3DObject* parent = node(QStringLiteral("parent"));
        // "Camera" is not a kind of light, so the result is null. The list of children at the end
        // shows that the failed call left nothing under the parent.
        QVERIFY(!factory.createLight(parent, QStringLiteral("Camera"), Qt::white, 1));
        QQuick3DObject* light = factory.createLight(parent, QStringLiteral("SpotLight"), QColor(255, 200, 100), 2.5f);
        QVERIFY(light);
        QCOMPARE(parentNode(light), parent);
        QCOMPARE(light->parent(), parent);
        QCOMPARE(light->property("color").value<QColor>(), QColor(255, 200, 100));
        QCOMPARE(light->property("brightness").toFloat(), 2.5f);

        SceneMaterial grey;
        grey.diffuseColor = Qt::gray;
        QQuick3DObject* cube = factory.createPrimitive(parent, QStringLiteral("floor"), QStringLiteral("#Cube"), grey);
        QVERIFY(cube);
        QVERIFY(hasGeometry(cube));
        QCOMPARE(materials(cube), QList<SceneMaterial>{grey});
        GltfBounds expected;
        // Quick 3D's built-in #Cube is 100 units wide and centred on its origin, hence -50 to 50.
        // Anything that sizes such a primitive has to scale with this in mind.
        expected.add(QVector3D(-50, -50, -50));
        expected.add(QVector3D(50, 50, 50));
        COMPARE_BOUNDS(ownBounds(cube), expected);
        QCOMPARE(childNodes(parent), (QList<QQuick3DObject*>{light, cube}));
        QVERIFY(!hasGeometry(parent));
    }

    // Quick 3D cameras look along their local -z. The rows cover a slanted view down, a level one,
    // and one from behind and below, where the camera has to turn around and look up.
    void lookAtAimsTheLocalMinusZ_data()
    {
        QTest::addColumn<QVector3D>("position");
        QTest::addColumn<QVector3D>("target");

        QTest::newRow("camera rest pose") << QVector3D(4.29f, 2.7f, 4.29f) << QVector3D(0, -0.8f, 0);
        QTest::newRow("from the front, level") << QVector3D(0, 1, 10) << QVector3D(0, 1, 0);
        QTest::newRow("from behind, below") << QVector3D(1, -3, -8) << QVector3D(0, 0.5f, 0.5f);
    }

    void lookAtAimsTheLocalMinusZ()
    {
        QFETCH(QVector3D, position);
        QFETCH(QVector3D, target);

        QQuick3DObject* camera = factory.createCamera(nullptr, 55, 0.1f, 100);
        made.append(camera);
        lookAt(camera, position, target);
        // The fetched variable `position` hides the function of the same name, so the function is
        // called with a leading `::`.
        QVERIFY(near(::position(camera), position));
        const QQuaternion turn = rotation(camera);
        QVERIFY(near(turn.rotatedVector(QVector3D(0, 0, -1)), (target - position).normalized()));
        // Its right hand stays level, so the horizon is not tilted.
        QVERIFY(std::abs(turn.rotatedVector(QVector3D(1, 0, 0)).y()) < tolerance);
        // A level right hand alone would also be true of a camera hanging upside down; the upward
        // y axis rules that out.
        QVERIFY(turn.rotatedVector(QVector3D(0, 1, 0)).y() > 0);

        // Looking at itself changes nothing.
        const QQuaternion before = rotation(camera);
        // Position and target coincide, so there is no direction to aim along. The call must leave
        // the position alone as well, not just the rotation.
        lookAt(camera, target, target);
        QVERIFY(near(::position(camera), position));
        QCOMPARE(rotation(camera), before);
    }

    // Quick 3D alone ignores a turn of a few hundredths of a degree: the last
    // step of an animation would stop short.
    void tinyTurnsAreKept()
    {
        QQuick3DObject* n = node();
        QQuick3DObject* copy = node();
        // 0.024 degrees short of the end. Quaternions hold half the angle, so the dot product of
        // the two is about 1 - 2e-8, which a float rounds to 1. A comparison by dot product would
        // call them equal.
        setRotation(n, QQuaternion::fromAxisAndAngle(1, 0, 0, 47.976f));
        setRotation(copy, rotation(n));
        const QQuaternion end = QQuaternion::fromAxisAndAngle(1, 0, 0, 48);
        // The signal is given as a string because the node is held as a QQuick3DObject, which does
        // not declare rotationChanged() itself.
        QSignalSpy turned(n, SIGNAL(rotationChanged()));
        setRotation(n, end);
        QCOMPARE(rotation(n), end);
        QVERIFY(!turned.isEmpty());
        // The second node takes the small step from the first one's value, as a copy that follows
        // an original does. It must reach the same end and not lag by the last step.
        setRotation(copy, rotation(n));
        QCOMPARE(rotation(copy), end);
        turned.clear();
        setRotation(n, end); // the same value again changes nothing
        QCOMPARE(turned.size(), 0);
    }

    // The angle given to createCamera() spans the height of the view, so a wider window shows more
    // at the sides and does not change the vertical extent. The next two arguments are the near
    // and far clip distances.
    void factoryCameraSpansTheHeight()
    {
        QQuick3DObject* camera = factory.createCamera(nullptr, 97.0f, 0.05f, 100);
        made.append(camera);
        QCOMPARE(camera->property("fieldOfView").toFloat(), 97.0f);
        QCOMPARE(enumKey(camera, "fieldOfViewOrientation"), QStringLiteral("Vertical"));
        QCOMPARE(camera->property("clipFar").toFloat(), 100.0f);
        QCOMPARE(camera->property("clipNear").toFloat(), 0.05f);
    }

    void eulerAnglesTurnZThenYThenX()
    {
        // A quarter turn about each axis: the x axis goes to -z under yaw alone...
        const QVector3D quarter(0, float(M_PI_2), 0);
        QVERIFY(near(rotationFromEuler(quarter).rotatedVector({1, 0, 0}), {0, 0, -1}));
        // ...and with roll and then pitch as well, z first: x -> y (roll) -> y (yaw)
        // -> z (pitch).
        const QVector3D all(float(M_PI_2), float(M_PI_2), float(M_PI_2));
        QVERIFY(near(rotationFromEuler(all).rotatedVector({1, 0, 0}), {0, 0, 1}));
        // A pitch of 0.3 alone turns +z towards -y: the expected vector is about (0, -0.296,
        // 0.955).
        QVERIFY(near(rotationFromEuler({0.3f, 0, 0}).rotatedVector({0, 0, 1}), {0, -std::sin(0.3f), std::cos(0.3f)}));
    }

    void imagesDrawnAtRunTimeKeepTheirRows()
    {
        // Marks two opposite corners of a 4 x 2 image, so a flip in either direction would put a
        // colour in the wrong place.
        QImage drawn(4, 2, QImage::Format_ARGB32);
        drawn.fill(Qt::transparent);
        drawn.setPixelColor(0, 0, QColor(255, 0, 0)); // top left
        drawn.setPixelColor(3, 1, QColor(0, 0, 255, 128)); // bottom right, half see-through
        const auto image = sceneImage(drawn, QStringLiteral("drawn"));
        QVERIFY(image);
        QCOMPARE(image->width, 4);
        QCOMPARE(image->height, 2);
        QCOMPARE(image->name, QStringLiteral("drawn"));
        // Bottom row first: the first pixel stored is the bottom left one.
        QCOMPARE(uchar(image->rgba[0 * 4 + 3]), uchar(0));
        // Pixel 3 is the last of the bottom row, pixel 4 below the first of the top row. Blue is
        // still 255 at alpha 128; with premultiplied alpha it would be 128.
        QCOMPARE(uchar(image->rgba[3 * 4 + 2]), uchar(255));
        QCOMPARE(uchar(image->rgba[3 * 4 + 3]), uchar(128)); // straight alpha
        QCOMPARE(uchar(image->rgba[4 * 4 + 0]), uchar(255));
        const QImage back = toQImage(*image);
        QCOMPARE(back.pixelColor(0, 0), QColor(255, 0, 0));
        QCOMPARE(back.pixelColor(3, 1), QColor(0, 0, 255, 128));
        // A null image gives a null pointer and not an image of size zero.
        QVERIFY(!sceneImage(QImage()));
    }

    // An intensity of 1000 corresponds to a brightness of 1, so 600 gives 0.6. An ambient light
    // works differently: its brightness stays 0 and the intensity goes into the grey of its
    // ambient colour, 100 giving 0.1.
    void lightsFromIntensities_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<float>("intensity");
        QTest::addColumn<float>("brightness");
        QTest::addColumn<float>("ambient"); // grey level of the ambient colour

        QTest::newRow("ambient 100") << int(SceneLightKind::Ambient) << 100.0f << 0.0f << 0.1f;
        QTest::newRow("key 600") << int(SceneLightKind::Directional) << 600.0f << 0.6f << 0.0f;
        QTest::newRow("spot 400") << int(SceneLightKind::Spot) << 400.0f << 0.4f << 0.0f;
        QTest::newRow("off") << int(SceneLightKind::Directional) << 0.0f << 0.0f << 0.0f;
        QTest::newRow("negative is off") << int(SceneLightKind::Spot) << -50.0f << 0.0f << 0.0f;
    }

    void lightsFromIntensities()
    {
        QFETCH(int, kind);
        QFETCH(float, intensity);
        QFETCH(float, brightness);
        QFETCH(float, ambient);

        const auto lightKind = static_cast<SceneLightKind>(kind);
        QQuick3DObject* parent = node();
        // The pair {28, 62} holds the full inner and outer cone angles. Quick 3D measures from the
        // axis, so the spot checks below expect half of each: 14 and 31.
        QQuick3DObject* light = createSceneLight(factory, parent, lightKind, intensity, {28, 62});
        QVERIFY(light);
        QCOMPARE(parentNode(light), parent);
        QCOMPARE(light->property("brightness").toFloat(), brightness);
        QVERIFY(std::abs(light->property("ambientColor").value<QColor>().redF() - ambient) < 0.003);
        QVERIFY(!light->property("castsShadow").toBool());
        // The limit of 2 leaves room for a grey rounded to 8 bits: 0.1 becomes 26/255, which reads
        // back as about 101.96. A negative intensity reads back as 0.
        QVERIFY(std::abs(lightIntensity(light, lightKind) - std::max(intensity, 0.0f)) < 2);
        if (lightKind == SceneLightKind::Spot) {
            QCOMPARE(light->property("coneAngle").toFloat(), 31.0f);
            QCOMPARE(light->property("innerConeAngle").toFloat(), 14.0f);
            // It does not fade with distance.
            QCOMPARE(light->property("quadraticFade").toFloat(), 0.0f);
            QCOMPARE(light->property("linearFade").toFloat(), 0.0f);
        }
        // Repeated for every row, so a light that was created switched off can also be turned up
        // later.
        setLightIntensity(light, lightKind, 220);
        QVERIFY(std::abs(lightIntensity(light, lightKind) - 220) < 2);
    }

    // Follows one reflection from creation to removal: the copy's place and pickability, then
    // changes of transform, visibility, opacity and material on the original, and finally that
    // nothing stays behind. The same door and its copy are used throughout.
    void mirroredCopyFollowsTheOriginal()
    {
        QQuick3DObject* stage = node(QStringLiteral("stage"));
        const BuiltScene scene = build(car(CarVariant::Complete), stage);
        QQuick3DObject* door = scene.node(QStringLiteral("lf_door_cheqi"));
        QVERIFY(door);
        const int originalCount = int(depthFirst(scene.root).size());

        // Held by a unique_ptr so that the test can end the reflection half way and look at the
        // stage afterwards.
        auto reflection = std::make_unique<MirroredCopy>(scene.root, factory);
        QQuick3DObject* mirror = reflection->mirror();
        QVERIFY(mirror);
        QCOMPARE(parentNode(mirror), stage);
        // The mirror node reflects in the plane y = 0, and the copies below it keep the original's
        // local transforms. This is why positions, rotations and scales can be compared one to one
        // further down.
        QVERIFY(near(scale(mirror), {1, -1, 1}));
        QQuick3DObject* doorCopy = reflection->copyOf(door);
        QVERIFY(doorCopy && doorCopy != door);
        QCOMPARE(nodeName(doorCopy), nodeName(door));
        // The original's subtree is untouched: the copy lies outside it.
        QCOMPARE(int(depthFirst(scene.root).size()), originalCount);
        QVERIFY(!depthFirst(scene.root).contains(doorCopy));
        QVERIFY(isPickable(door));
        QVERIFY(!isPickable(doorCopy));
        const QVector3D below = convertPosition(QVector3D(), doorCopy, nullptr);
        const QVector3D above = convertPosition(QVector3D(), door, nullptr);
        // Checks the reflection in world space: the same x and z, with y negated.
        QVERIFY(near(below, {above.x(), -above.y(), above.z()}));

        // Moves, hiding and fading of any node of the original...
        const QQuaternion turned = QQuaternion::fromAxisAndAngle(0, 1, 0, 40);
        setRotation(door, turned);
        setPosition(scene.root, {0.5f, 0, -1});
        // Uneven on purpose; a follower that assumed one common scale factor would fail here.
        setScale(scene.root, {2, 1.86f, 2.08f});
        setHidden(door, true);
        setOpacity(door, 0.25f);
        QCOMPARE(rotation(doorCopy), turned);
        QVERIFY(near(position(reflection->copyOf(scene.root)), {0.5f, 0, -1}));
        QVERIFY(near(scale(reflection->copyOf(scene.root)), {2, 1.86f, 2.08f}));
        QVERIFY(isHidden(doorCopy));
        QCOMPARE(opacity(doorCopy), 0.25f);

        // ...and changes of its materials, shown by material objects of the copy's
        // own that cull the faces a mirror turns towards the viewer.
        SceneMaterial red;
        red.diffuseColor = Qt::red;
        red.emissionColor = Qt::red;
        red.emissionIntensity = 2;
        setMaterials(door, {red});
        QCOMPARE(materials(doorCopy), QList<SceneMaterial>{red});
        QObject* shown = materialObject(door);
        QObject* shownBelow = materialObject(doorCopy);
        // The material objects must not be shared, because a reflection reverses the winding of
        // the triangles: the copy needs the opposite culling from the original while showing the
        // same colour.
        QVERIFY(shown && shownBelow && shown != shownBelow);
        QCOMPARE(enumKey(shown, "cullMode"), QStringLiteral("BackFaceCulling"));
        QCOMPARE(enumKey(shownBelow, "cullMode"), QStringLiteral("FrontFaceCulling"));
        QCOMPARE(shownBelow->property("baseColor").value<QColor>(), QColor(Qt::red));

        reflection.reset();
        // Destroying the reflection takes the mirror node and all copies with it; the stage is
        // left with the original scene alone.
        QVERIFY(childNodes(stage) == QList<QQuick3DObject*>{scene.root});
        setRotation(door, QQuaternion()); // nothing left to follow it
    }

    void mirroredCopyCopiesWhatChanged_data()
    {
        QTest::addColumn<QString>("changed");
        QTest::newRow("position") << "position";
        QTest::newRow("rotation") << "rotation";
        QTest::newRow("scale") << "scale";
        QTest::newRow("visible") << "visible";
        QTest::newRow("opacity") << "opacity";
    }

    // A change of one property of the original is copied alone: the copy's other
    // properties keep what they hold, even where that differs from the original.
    void mirroredCopyCopiesWhatChanged()
    {
        QFETCH(QString, changed);
        QQuick3DObject* stage = node(QStringLiteral("stage"));
        const BuiltScene scene = build(car(CarVariant::Complete), stage);
        QQuick3DObject* door = scene.node(QStringLiteral("lf_door_cheqi"));
        auto reflection = std::make_unique<MirroredCopy>(scene.root, factory);
        QQuick3DObject* copy = reflection->copyOf(door);
        QVERIFY(copy);
        // Marks on the copy that no change of the original gives it; the copy is
        // shown only where the original is to be hidden.
        const QVector3D markedAt(7, 7, 7), markedScale(3, 3, 3);
        const QQuaternion markedTurn = QQuaternion::fromAxisAndAngle(0, 0, 1, 33);
        setPosition(copy, markedAt);
        setRotation(copy, markedTurn);
        setScale(copy, markedScale);
        // For the "visible" row the copy starts out shown, so that hiding the original has a
        // visible effect. In the other rows it is hidden although the original is shown, which a
        // copy of all properties at once would undo.
        setHidden(copy, changed != "visible");
        setOpacity(copy, 0.3f);

        const QVector3D at(0.25f, 0.5f, 0.75f), scaled(1.5f, 1.5f, 1.5f);
        const QQuaternion turned = QQuaternion::fromAxisAndAngle(0, 1, 0, 40);
        if (changed == "position")
            setPosition(door, at);
        else if (changed == "rotation")
            setRotation(door, turned);
        else if (changed == "scale")
            setScale(door, scaled);
        else if (changed == "visible")
            setHidden(door, true);
        else
            setOpacity(door, 0.8f);

        // In each row one property must hold the original's new value and the others their marks.
        // For "position" that is (0.25, 0.5, 0.75) for the place, while the scale stays (3, 3, 3)
        // and the opacity 0.3.
        QVERIFY(near(position(copy), changed == "position" ? at : markedAt));
        QCOMPARE(rotation(copy), changed == "rotation" ? turned : markedTurn);
        QVERIFY(near(scale(copy), changed == "scale" ? scaled : markedScale));
        QVERIFY(isHidden(copy)); // hidden: marked so, or copied from the original
        QCOMPARE(opacity(copy), changed == "opacity" ? 0.8f : 0.3f);
    }

    // A copy for a view of its own: made under the holder, and a camera there that
    // keeps the original camera's pose without being mirrored.
    void mirroredCopyInAnotherScene()
    {
        QQuick3DObject* stage = node(QStringLiteral("stage"));
        QQuick3DObject* holder = node(QStringLiteral("holder"));
        const BuiltScene scene = build(car(CarVariant::Complete), stage);
        QQuick3DObject* camera = factory.createCamera(stage, 55, 0.1f, 100);
        QQuick3DObject* twin = factory.createCamera(holder, 55, 0.1f, 100);
        QVERIFY(camera && twin);
        setPosition(camera, {4, 2, 4});

        // With a holder given, the mirror node is made there and not beside the original, so the
        // stage's list of children does not change.
        auto reflection = std::make_unique<MirroredCopy>(scene.root, factory, holder);
        QCOMPARE(parentNode(reflection->mirror()), holder);
        QVERIFY(childNodes(stage) == (QList<QQuick3DObject*>{scene.root, camera}));
        // Copies the pose at once, as the next check shows, and then keeps the twin up to date
        // with each change of the camera.
        reflection->follow(camera, twin);
        QVERIFY(near(position(twin), {4, 2, 4}));
        const QQuaternion turned = QQuaternion::fromAxisAndAngle(1, 0, 0, -20);
        setRotation(camera, turned);
        setPosition(camera, {3, 1, 5});
        QCOMPARE(rotation(twin), turned);
        QVERIFY(near(position(twin), {3, 1, 5}));
        // The twin hangs under the holder directly and not under the mirror node, so it keeps a
        // plain scale without the negative y.
        QVERIFY(near(scale(twin), {1, 1, 1}));

        reflection.reset();
        QVERIFY(childNodes(holder) == QList<QQuick3DObject*>{twin});
        setPosition(camera, {0, 0, 0}); // nothing left to follow it
        // The twin remains after the reflection is gone, because the test owns it, and stays at
        // the last pose it was given.
        QVERIFY(near(position(twin), {3, 1, 5}));
        // Both cameras are children of nodes in `made`. Deleting them here takes them out of their
        // parents first, so cleanup() does not reach them a second time.
        delete camera;
        delete twin;
    }
};

int main(int argc, char** argv)
{
    // Nothing here is drawn; the offscreen platform lets the test run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to be created before SceneTest, whose factory reference is set up in its constructor,
    // and after the platform variable, which is read when the application starts. As a local
    // declared first, it is also destroyed last.
    QGuiApplication app(argc, argv);
    SceneTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_scene.moc"

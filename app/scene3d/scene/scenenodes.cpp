#include "scene3d/scene/scenenodes.h"

#include "scene3d/scene/meshgeometry.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/sceneobjects.h"

#include <QMatrix3x3>
#include <QQuick3DObject>
#include <QUrl>
#include <QtMath>

#include <algorithm>

namespace {

bool isNode(const QQuick3DObject* object)
{
    return object && object->inherits("QQuick3DNode");
}

bool isModel(const QQuick3DObject* object)
{
    return object && object->inherits("QQuick3DModel");
}

QObject* geometryOf(const QQuick3DObject* model)
{
    return isModel(model) ? model->property("geometry").value<QObject*>() : nullptr;
}

QString sourceOf(const QQuick3DObject* model)
{
    return isModel(model) ? model->property("source").toUrl().toString() : QString();
}

// Quick 3D's built-in meshes: 100 units across, centred on the origin; the
// rectangle lies in the xy plane.
GltfBounds primitiveBounds(const QString& source)
{
    GltfBounds box;
    if (source == QLatin1String("#Rectangle")) {
        box.add(QVector3D(-50, -50, 0));
        box.add(QVector3D(50, 50, 0));
    } else if (source == QLatin1String("#Cube") || source == QLatin1String("#Sphere")
               || source == QLatin1String("#Cylinder") || source == QLatin1String("#Cone")) {
        box.add(QVector3D(-50, -50, -50));
        box.add(QVector3D(50, 50, 50));
    }
    return box;
}

bool isInSubtree(const QQuick3DObject* node, const QQuick3DObject* root)
{
    for (const QQuick3DObject* at = node; at; at = parentNode(at)) {
        if (at == root)
            return true;
    }
    return false;
}

void attach(QQuick3DObject* child, QQuick3DObject* parent)
{
    child->setParent(parent);
    child->setParentItem(parent);
}

// A stand-in parent that is never drawn.
class Holder : public QQuick3DObject {
public:
    using QQuick3DObject::QQuick3DObject;

protected:
    QSSGRenderGraphObject* updateSpatialNode(QSSGRenderGraphObject* node) override { return node; }
};

// Quick 3D (6.4) brings its render tree up to date in the reverse order in which
// the objects changed, and moves a node whose parent changed under the parent's
// render node only when that already exists. A node moved under a parent made since
// the last frame would change first, find no render node to move under, and stay
// behind in its old place with its new transform, out of sight and out of reach of
// picks. (Taking the node out of the scene and putting it back is no way round: a
// model that comes back is not drawn at all.) Moving the parent out and back in
// within the scene makes it the latest change, so that its render node is made
// first. Its later siblings go out and back in after it, keeping their order.
void syncBefore(QQuick3DObject* parent)
{
    QQuick3DObject* grandparent = parent->parentItem();
    if (!grandparent)
        return;
    const QList<QQuick3DObject*> siblings = grandparent->childItems();
    Holder holder(grandparent);
    for (qsizetype i = siblings.indexOf(parent); i >= 0 && i < siblings.size(); ++i) {
        siblings[i]->setParentItem(&holder);
        siblings[i]->setParentItem(grandparent);
    }
}

} // namespace

QString nodeName(const QQuick3DObject* node)
{
    return node ? node->objectName() : QString();
}

QList<QQuick3DObject*> childNodes(const QQuick3DObject* node)
{
    QList<QQuick3DObject*> nodes;
    if (!node)
        return nodes;
    for (QQuick3DObject* child : node->childItems()) {
        if (isNode(child))
            nodes.append(child);
    }
    return nodes;
}

QQuick3DObject* parentNode(const QQuick3DObject* node)
{
    QQuick3DObject* parent = node ? node->parentItem() : nullptr;
    return isNode(parent) ? parent : nullptr;
}

QList<QQuick3DObject*> depthFirst(QQuick3DObject* node)
{
    QList<QQuick3DObject*> order;
    QList<QQuick3DObject*> stack;
    if (node)
        stack.append(node);
    while (!stack.isEmpty()) {
        QQuick3DObject* at = stack.takeLast();
        order.append(at);
        const QList<QQuick3DObject*> children = childNodes(at);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.append(*it);
    }
    return order;
}

bool hasGeometry(const QQuick3DObject* node)
{
    return geometryOf(node) || !sourceOf(node).isEmpty();
}

QVector3D position(const QQuick3DObject* node)
{
    return node ? node->property("position").value<QVector3D>() : QVector3D();
}

QQuaternion rotation(const QQuick3DObject* node)
{
    return node ? node->property("rotation").value<QQuaternion>() : QQuaternion();
}

QVector3D scale(const QQuick3DObject* node)
{
    return node ? node->property("scale").value<QVector3D>() : QVector3D(1, 1, 1);
}

void setPosition(QQuick3DObject* node, const QVector3D& value)
{
    if (node)
        node->setProperty("position", value);
}

void setRotation(QQuick3DObject* node, const QQuaternion& value)
{
    if (!node)
        return;
    node->setProperty("rotation", value);
    // Quick 3D drops a rotation within a few hundredths of a degree of the one a
    // node has, so the last small step of a turn would leave it short of its
    // end. Such a value is set by way of a distant one.
    if (node->property("rotation").value<QQuaternion>() != value) {
        node->setProperty("rotation", value * QQuaternion::fromAxisAndAngle(1, 0, 0, 90));
        node->setProperty("rotation", value);
    }
}

void setScale(QQuick3DObject* node, const QVector3D& value)
{
    if (node)
        node->setProperty("scale", value);
}

QMatrix4x4 localTransform(const QQuick3DObject* node)
{
    QMatrix4x4 matrix;
    if (!isNode(node))
        return matrix;
    matrix.translate(position(node));
    matrix.rotate(rotation(node));
    matrix.scale(scale(node));
    return matrix;
}

void setLocalTransform(QQuick3DObject* node, const QMatrix4x4& matrix)
{
    if (!node)
        return;
    const QVector3D axes[3] = {matrix.column(0).toVector3D(), matrix.column(1).toVector3D(),
                               matrix.column(2).toVector3D()};
    QVector3D lengths(axes[0].length(), axes[1].length(), axes[2].length());
    // A mirroring matrix is taken as a negative scale along y, the usual way a
    // reflected copy is made.
    if (QVector3D::dotProduct(QVector3D::crossProduct(axes[0], axes[1]), axes[2]) < 0)
        lengths.setY(-lengths.y());

    QMatrix3x3 turn;
    for (int column = 0; column < 3; ++column) {
        const float length = lengths[column];
        const QVector3D axis = length != 0 ? axes[column] / length : QVector3D();
        for (int row = 0; row < 3; ++row)
            turn(row, column) = axis[row];
    }
    QQuaternion rotation;
    if (lengths.x() != 0 && lengths.y() != 0 && lengths.z() != 0)
        rotation = QQuaternion::fromRotationMatrix(turn).normalized();

    setPosition(node, matrix.column(3).toVector3D());
    setRotation(node, rotation);
    setScale(node, lengths);
}

QMatrix4x4 worldTransform(const QQuick3DObject* node)
{
    QMatrix4x4 matrix = localTransform(node);
    for (const QQuick3DObject* at = parentNode(node); at; at = parentNode(at))
        matrix = localTransform(at) * matrix;
    return matrix;
}

QVector3D convertPosition(const QVector3D& point, const QQuick3DObject* from, const QQuick3DObject* to)
{
    const QMatrix4x4 fromWorld = from ? worldTransform(from) : QMatrix4x4();
    const QMatrix4x4 toWorld = to ? worldTransform(to) : QMatrix4x4();
    return (toWorld.inverted() * fromWorld).map(point);
}

GltfBounds ownBounds(const QQuick3DObject* node)
{
    if (const auto* mesh = qobject_cast<const MeshGeometry*>(geometryOf(node)))
        return mesh->meshBounds();
    return primitiveBounds(sourceOf(node));
}

GltfBounds subtreeBounds(const QQuick3DObject* node)
{
    GltfBounds box;
    if (!node)
        return box;
    // Each mesh box is carried into the node's space by the whole chain of local
    // transforms at once, so that rotations along the way do not inflate it.
    QList<std::pair<const QQuick3DObject*, QMatrix4x4>> stack{{node, QMatrix4x4()}};
    while (!stack.isEmpty()) {
        const auto [at, matrix] = stack.takeLast();
        box.add(ownBounds(at), matrix);
        for (const QQuick3DObject* child : childNodes(at))
            stack.append({child, matrix * localTransform(child)});
    }
    return box;
}

void reparentKeepingWorld(QQuick3DObject* node, QQuick3DObject* newParent)
{
    if (!isNode(node) || (newParent && isInSubtree(newParent, node)))
        return;
    const QMatrix4x4 world = worldTransform(node);
    const QMatrix4x4 parentWorld = newParent ? worldTransform(newParent) : QMatrix4x4();
    if (newParent) {
        attach(node, newParent);
        syncBefore(newParent);
    } else {
        node->setParentItem(nullptr); // stays owned by its QObject parent
    }
    setLocalTransform(node, parentWorld.inverted() * world);
}

// Models are copied with their mesh (shared), built-in mesh source and materials;
// every other kind of node, lights included, becomes a plain Node.
QQuick3DObject* cloneNode(const QQuick3DObject* node, SceneFactory& factory)
{
    if (!isNode(node))
        return nullptr;
    QQuick3DObject* copy = nullptr;
    if (isModel(node)) {
        const ModelState* state = ModelState::of(node);
        const QList<SceneMaterial> shown = state ? state->materials() : QList<SceneMaterial>();
        copy = factory.createModel(nullptr, nodeName(node), nullptr, shown);
        if (!copy)
            return nullptr;
        if (ModelState* copyState = ModelState::of(copy); copyState && state)
            copyState->setSourceMaterials(state->sourceMaterials());
        for (const char* property : {"geometry", "source", "pickable", "castsShadows", "receivesShadows", "depthBias"})
            copy->setProperty(property, node->property(property));
    } else {
        copy = factory.createNode(nullptr, nodeName(node));
        if (!copy)
            return nullptr;
    }
    for (const char* property : {"position", "rotation", "scale", "visible", "opacity"})
        copy->setProperty(property, node->property(property));
    for (const QQuick3DObject* child : childNodes(node)) {
        if (QQuick3DObject* childCopy = cloneNode(child, factory))
            attach(childCopy, copy);
    }
    return copy;
}

std::optional<QQuaternion> lookAtRotation(const QVector3D& position, const QVector3D& target, const QVector3D& up)
{
    const QVector3D back = (position - target).normalized();
    const QVector3D right = QVector3D::crossProduct(up, back).normalized();
    if (back.isNull() || right.isNull())
        return std::nullopt;
    const QVector3D trueUp = QVector3D::crossProduct(back, right);
    return QQuaternion::fromAxes(right, trueUp, back).normalized();
}

void lookAt(QQuick3DObject* node, const QVector3D& position, const QVector3D& target, const QVector3D& up)
{
    const std::optional<QQuaternion> turn = lookAtRotation(position, target, up);
    if (!node || !turn)
        return;
    setRotation(node, *turn);
    setPosition(node, position);
}

QQuaternion rotationFromEuler(const QVector3D& radians)
{
    const auto about = [](float x, float y, float z, float angle) {
        return QQuaternion::fromAxisAndAngle(x, y, z, qRadiansToDegrees(angle));
    };
    return about(1, 0, 0, radians.x()) * about(0, 1, 0, radians.y()) * about(0, 0, 1, radians.z());
}

bool isPickable(const QQuick3DObject* model)
{
    return isModel(model) && model->property("pickable").toBool();
}

void setPickable(QQuick3DObject* model, bool pickable)
{
    if (isModel(model))
        model->setProperty("pickable", pickable);
}

void setDepthBias(QQuick3DObject* model, float bias)
{
    if (isModel(model))
        model->setProperty("depthBias", bias);
}

bool isHidden(const QQuick3DObject* node)
{
    return node && !node->property("visible").toBool();
}

void setHidden(QQuick3DObject* node, bool hidden)
{
    if (node)
        node->setProperty("visible", !hidden);
}

float opacity(const QQuick3DObject* node)
{
    return node ? node->property("opacity").toFloat() : 1.0f;
}

void setOpacity(QQuick3DObject* node, float value)
{
    if (node)
        node->setProperty("opacity", std::clamp(value, 0.0f, 1.0f));
}

QList<SceneMaterial> sourceMaterials(const QQuick3DObject* model)
{
    const ModelState* state = ModelState::of(model);
    return state ? state->sourceMaterials() : QList<SceneMaterial>();
}

QList<SceneMaterial> materials(const QQuick3DObject* model)
{
    const ModelState* state = ModelState::of(model);
    return state ? state->materials() : QList<SceneMaterial>();
}

void setMaterials(QQuick3DObject* model, const QList<SceneMaterial>& values)
{
    if (ModelState* state = ModelState::of(model))
        state->setMaterials(values);
}

/*
 * Measures a built car by its geometry boxes and uses them to size it, frame it and hang its doors
 * and mirrors on pivots. The rig builders look parts up by name, measure them in the space of the
 * pivot's future parent, put the pivot at a hinge point of that box and then move the parts under
 * it. The pivots are new scene nodes, and the rigs hold plain pointers into the scene.
 */
#include "scene3d/carnodes/carnodes.h"

#include "scene3d/carnodes/carnames.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/scenenodes.h"

#include <QMatrix4x4>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float normalLength = 4.4f;
// Floor for the divisor in normalizeModel: a model that is a single point gets the factor 4.4 /
// 0.001 = 4400 instead of a division by zero.
constexpr float smallestExtent = 0.001f;
constexpr float doorOpenAngle = 0.9599311f; // 55 degrees
constexpr float mirrorFoldAngle = 1.1345f; // 65 degrees
const QVector3D frameCaps(2.944f, 1.984f, 7.328f);

// The box of the node and its descendants in its own space. A node without any
// geometry is taken as the single point at its origin, so that an empty model
// still gets a finite place and size.
GltfBounds ownBoxOrOrigin(const QQuick3DObject* node)
{
    GltfBounds box = subtreeBounds(node);
    if (box.isEmpty())
        box.min = box.max = QVector3D();
    return box;
}

QList<QQuick3DObject*> geometryOf(const QList<QQuick3DObject*>& nodes)
{
    QList<QQuick3DObject*> all;
    for (QQuick3DObject* node : nodes)
        all += geometryNodes(node);
    return all;
}

} // namespace

void normalizeModel(QQuick3DObject* node)
{
    if (!node)
        return;
    const GltfBounds box = ownBoxOrOrigin(node);
    const QVector3D extent = box.max - box.min;
    // With extents of 2 in x and 5 in z the longer one is 5, and the factor becomes 4.4 / 5 =
    // 0.88.
    const float longest = std::max({extent.x(), extent.z(), smallestExtent});
    const float factor = normalLength / longest;
    setScale(node, QVector3D(factor, factor, factor));
    // The box was measured before scaling, so its offsets are multiplied by the factor: a lowest
    // point at y = 0.5 with factor 0.88 moves the node down by 0.44.
    setPosition(node,
                QVector3D(-(box.min.x() + box.max.x()) / 2 * factor, -box.min.y() * factor,
                          -(box.min.z() + box.max.z()) / 2 * factor));
}

GltfBounds boundingBox(const QList<QQuick3DObject*>& nodes, const QQuick3DObject* reference)
{
    GltfBounds box;
    // Starting inside out lets the first box added set both corners. If nothing is added, the rig
    // builders recognise the result through isEmpty().
    box.min = QVector3D(FLT_MAX, FLT_MAX, FLT_MAX);
    box.max = -box.min;
    // Read from right to left, the product below takes a node's own space to the world and then
    // into the reference's space.
    const QMatrix4x4 fromWorld = reference ? worldTransform(reference).inverted() : QMatrix4x4();
    for (const QQuick3DObject* node : nodes) {
        if (node)
            box.add(subtreeBounds(node), fromWorld * worldTransform(node));
    }
    return box;
}

GltfBounds modelBounds(const QQuick3DObject* node)
{
    GltfBounds box;
    bool found = false;
    // The order of this walk does not matter, since the boxes are merged. A null start node is
    // skipped inside the loop and leaves `found` false.
    QList<const QQuick3DObject*> stack{node};
    while (!stack.isEmpty()) {
        const QQuick3DObject* current = stack.takeLast();
        if (!current)
            continue;
        for (QQuick3DObject* child : childNodes(current))
            stack.append(child);
        const GltfBounds own = hasGeometry(current) ? ownBounds(current) : GltfBounds();
        if (own.isEmpty())
            continue;
        box.add(own, worldTransform(current));
        found = true;
    }

    if (found) {
        // An x range of -1.5 to 2.5 is 4 wide and exceeds 2.944, so it becomes 0.5 ± 1.472, that
        // is -0.972 to 1.972. Axes within their cap keep their measured limits.
        const QVector3D centre = (box.min + box.max) / 2;
        const QVector3D extent = box.max - box.min;
        for (int axis = 0; axis < 3; ++axis) {
            if (extent[axis] > frameCaps[axis]) {
                box.min[axis] = centre[axis] - frameCaps[axis] / 2;
                box.max[axis] = centre[axis] + frameCaps[axis] / 2;
            }
        }
        return box;
    }

    if (!node)
        return box;
    const GltfBounds own = ownBoxOrOrigin(node);
    const QVector3D factor = scale(node);
    const QVector3D offset = position(node);
    GltfBounds placed;
    // When the own box is just the origin, both corners land on the node's position and the result
    // is that single point.
    placed.add(own.min * factor + offset);
    placed.add(own.max * factor + offset);
    return placed;
}

// `position` is read in the parent's space. Null entries and nodes without a parent are passed
// over, and the pivot is made even when the list is empty.
QQuick3DObject* makePivot(SceneFactory& factory, QQuick3DObject* parent, const QList<QQuick3DObject*>& nodes,
                          const QVector3D& position)
{
    QQuick3DObject* pivot = factory.createNode(parent);
    setPosition(pivot, position);
    for (QQuick3DObject* node : nodes) {
        if (node && parentNode(node))
            reparentKeepingWorld(node, pivot);
    }
    return pivot;
}

std::optional<DoorRig> makeDoorRig(SceneFactory& factory, QQuick3DObject* root, const QString& prefix)
{
    const QList<QQuick3DObject*> parts = collectNodesContaining(root, prefix);
    if (parts.isEmpty())
        return std::nullopt;

    const QList<QQuick3DObject*> geometry = geometryOf(parts);
    QList<QQuick3DObject*> panels;
    std::copy_if(geometry.begin(), geometry.end(), std::back_inserter(panels),
                 [](const QQuick3DObject* node) { return isDoorPanel(nodeName(node)); });
    // When no part name passes the panel test, the hinge is taken from the door's whole geometry,
    // so that a door with other names still gets a rig.
    if (panels.isEmpty())
        panels = geometry;

    const GltfBounds box = boundingBox(panels, root);
    // Parts without any geometry leave the box empty: there is no door to hinge,
    // so the door gets no rig and its parts stay where they are.
    if (box.isEmpty())
        return std::nullopt;

    const bool positiveSide = (box.min.x() + box.max.x()) / 2 > 0;
    // Takes the outer face of the door, moved 0.02 inwards. A box from x 0.70 to 0.95 gives 0.93,
    // and one from -0.95 to -0.70 gives a hinge at -0.93.
    const float skin = std::max(std::abs(box.min.x()), std::abs(box.max.x())) - 0.02f;
    const QVector3D hinge(positiveSide ? skin : -skin, box.min.y(), box.max.z() - 0.05f);

    DoorRig rig;
    rig.pivot = makePivot(factory, root, parts, hinge);
    // The door reaches from the hinge towards -z. A negative turn about y carries that end towards
    // +x, which is outwards on the positive side; the other side needs the opposite sign.
    rig.openAngle = positiveSide ? -doorOpenAngle : doorOpenAngle;

    const auto glass = std::find_if(parts.begin(), parts.end(),
                                    [](const QQuick3DObject* part) { return isDoorGlass(nodeName(part)); });
    if (glass != parts.end()) {
        rig.glass = *glass;
        // Read after makePivot has moved the glass, because a position is relative to the parent
        // and the glass now hangs under the pivot.
        rig.glassHomeY = position(rig.glass).y();
        const GltfBounds glassBox = boundingBox(geometryNodes(rig.glass), root);
        rig.glassHeight = glassBox.isEmpty() ? 0.0f : glassBox.max.y() - glassBox.min.y();
    }
    return rig;
}

std::optional<MirrorRig> makeMirrorRig(SceneFactory& factory, QQuick3DObject* root, const QString& prefix)
{
    const QList<QQuick3DObject*> parts = collectMirrorParts(root, prefix);
    const auto housing = std::find_if(parts.begin(), parts.end(),
                                      [](const QQuick3DObject* part) { return isMirrorHousing(nodeName(part)); });
    if (housing == parts.end())
        return std::nullopt;
    // The mirror parts bear the door's prefix, so once the door rig exists this parent is the
    // door's pivot or a node below it. That is why the mirror's hinge is measured in this space.
    QQuick3DObject* mirrorParent = parentNode(*housing);
    if (!mirrorParent)
        return std::nullopt;

    const GltfBounds box = boundingBox(geometryOf(parts), mirrorParent);
    // No geometry, no hinge (as for a door).
    if (box.isEmpty())
        return std::nullopt;

    // The prefix decides the side here. The left mirror hinges at its low-x edge, and its positive
    // angle swings the far end towards -z; the right one is the reverse.
    const bool left = prefix.startsWith(QLatin1StringView("lf"));
    const QVector3D hinge(left ? box.min.x() : box.max.x(), box.min.y(), box.max.z() - 0.05f);
    MirrorRig rig;
    rig.pivot = makePivot(factory, mirrorParent, parts, hinge);
    rig.foldedAngle = left ? mirrorFoldAngle : -mirrorFoldAngle;
    return rig;
}

#pragma once

// Operations on the nodes of a built scene. A node is a Quick 3D Node or Model
// (both reached through their public base QQuick3DObject); its name is its
// objectName, as the builder set it from the model file. Transforms are read from
// and written to the nodes' position, rotation and scale, so every operation works
// before anything has been rendered. All of this runs on the thread that owns the
// scene; none of it throws.

#include "scene3d/gltf/gltfdocument.h" // GltfBounds
#include "scene3d/scene/scenematerial.h"

#include <QList>
#include <QMatrix4x4>
#include <QQuaternion>
#include <QString>
#include <QVector3D>

#include <functional>
#include <optional>

class QQuick3DObject;
class SceneFactory;

QString nodeName(const QQuick3DObject* node);

// The node's child nodes (Node or Model), in order.
QList<QQuick3DObject*> childNodes(const QQuick3DObject* node);
// The node's parent node, or nullptr at the top of the scene.
QQuick3DObject* parentNode(const QQuick3DObject* node);
// The node, then each child's subtree in order (pre-order).
QList<QQuick3DObject*> depthFirst(QQuick3DObject* node);

// True for a Model that carries a mesh.
bool hasGeometry(const QQuick3DObject* node);

QVector3D position(const QQuick3DObject* node);
QQuaternion rotation(const QQuick3DObject* node);
QVector3D scale(const QQuick3DObject* node);
void setPosition(QQuick3DObject* node, const QVector3D& value);
// Takes the value exactly, however close to the present one (Quick 3D alone
// would ignore a change of a few hundredths of a degree).
void setRotation(QQuick3DObject* node, const QQuaternion& value);
void setScale(QQuick3DObject* node, const QVector3D& value);

// Translation * rotation * scale of the node in its parent's space.
QMatrix4x4 localTransform(const QQuick3DObject* node);
// Sets position, rotation and scale from a matrix without shear.
void setLocalTransform(QQuick3DObject* node, const QMatrix4x4& matrix);
// The node's placement in world space (the product of the local transforms up to
// the top of the scene).
QMatrix4x4 worldTransform(const QQuick3DObject* node);
// A point given in `from`'s space, in `to`'s space; nullptr stands for world space.
QVector3D convertPosition(const QVector3D& point, const QQuick3DObject* from, const QQuick3DObject* to);

// The box of the node's own mesh in its own space; empty without geometry.
GltfBounds ownBounds(const QQuick3DObject* node);
// The box around the node's own mesh and those of all its descendants, in the
// node's own space; empty when none of them has geometry.
GltfBounds subtreeBounds(const QQuick3DObject* node);

// Moves the node under `newParent` and changes its local transform so that its
// world placement stays as it was. The next frame draws and picks it there, also
// when the scene has been drawn before and `newParent` was made since.
void reparentKeepingWorld(QQuick3DObject* node, QQuick3DObject* newParent);

// A deep copy of the node and its descendants with the same names, transforms,
// flags and materials; meshes and textures are shared with the original, not
// copied. The copy has no parent until it is given one.
QQuick3DObject* cloneNode(const QQuick3DObject* node, SceneFactory& factory);

// Turns and places `node` (a camera, typically) so that it stands at `position`
// and looks at `target` along its local -z axis: back = normalize(position -
// target), right = normalize(up x back), true up = back x right become its local
// x, y and z axes. Nothing changes when position and target coincide or `up` is
// parallel to the line of sight.
void lookAt(QQuick3DObject* node, const QVector3D& position, const QVector3D& target,
            const QVector3D& up = QVector3D(0, 1, 0));
// The rotation lookAt() gives; nothing for coinciding points or a parallel `up`.
std::optional<QQuaternion> lookAtRotation(const QVector3D& position, const QVector3D& target,
                                          const QVector3D& up = QVector3D(0, 1, 0));

// Rotations given as angles in radians about x, y and z, applied to a point in
// the order z, y, x (roll, then yaw, then pitch).
QQuaternion rotationFromEuler(const QVector3D& radians);

// Whether picks at a view point can hit the model (see pickModel()).
bool isPickable(const QQuick3DObject* model);
void setPickable(QQuick3DObject* model, bool pickable);
// Added to the model's distance from the camera when the see-through models are
// put in order, back to front: a negative bias draws the model after see-through
// models at about its distance. (Quick 3D of this version has no other drawing
// order per model; opaque models are all drawn before see-through ones.)
void setDepthBias(QQuick3DObject* model, float bias);

// Hidden nodes and their descendants are not drawn and cannot be picked.
bool isHidden(const QQuick3DObject* node);
void setHidden(QQuick3DObject* node, bool hidden);
// Multiplies into the opacity of the node's descendants, 0...1.
float opacity(const QQuick3DObject* node);
void setOpacity(QQuick3DObject* node, float value);

// A Model's materials, one per mesh part: the values as they were read from the
// file, which later restyling never changes, and the values currently shown.
QList<SceneMaterial> sourceMaterials(const QQuick3DObject* model);
QList<SceneMaterial> materials(const QQuick3DObject* model);
// Shows new values; each value becomes a material object of its own, so other
// models that shared a material with this one keep theirs. A list shorter than the
// model's parts leaves the rest as they are.
void setMaterials(QQuick3DObject* model, const QList<SceneMaterial>& values);

#pragma once

// Preparing a loaded car model for a scene: its size and place, its bounding
// boxes, and the pivots and rigs about which doors and mirrors turn. Coordinates
// are y up; after normalisation the car stands on y = 0, centred on x and z. On
// which side of the x axis a door or mirror lies is read from its geometry.
// Everything runs on the thread that owns the scene; nothing fails or throws.

#include "scene3d/gltf/gltfdocument.h" // GltfBounds

#include <QList>
#include <QString>
#include <QVector3D>

#include <optional>

class QQuick3DObject;
class SceneFactory;

// Scales the node uniformly so that the larger of its x and z extents (in its own
// space, descendants included; height does not count) becomes 4.4, and moves it so
// that it is centred on x and z with its lowest point on y = 0.
void normalizeModel(QQuick3DObject* node);

// The box around all `nodes` (each with its descendants) in `reference`'s space
// (world space for nullptr).
// With nothing to enclose: min = +FLT_MAX and max = -FLT_MAX on every axis.
GltfBounds boundingBox(const QList<QQuick3DObject*>& nodes, const QQuick3DObject* reference);

// The world-space box that frames the car: the geometry of the node and its
// descendants, each extent then capped (x 2.944, y 1.984, z 7.328) about the box's
// centre. Without any geometry: the node's own box, scaled and moved by the node's
// scale and position.
GltfBounds modelBounds(const QQuick3DObject* node);

// A new empty node under `parent` at `position`; every node of `nodes` that has a
// parent moves under it, keeping its place in the world.
QQuick3DObject* makePivot(SceneFactory& factory, QQuick3DObject* parent, const QList<QQuick3DObject*>& nodes,
                          const QVector3D& position);

struct DoorRig {
    QQuick3DObject* pivot = nullptr; // the door's parts hang under it
    float openAngle = 0.0f; // radians about y, fully open; the door swings outwards
    QQuick3DObject* glass = nullptr; // the window glass, or nullptr
    float glassHomeY = 0.0f; // the glass's y position with the window closed
    float glassHeight = 0.0f; // the glass's height in the root's space
};

// The rig of the door with `prefix` (see doorPrefixes()) on the car's root node,
// or nothing when the model lacks that door.
std::optional<DoorRig> makeDoorRig(SceneFactory& factory, QQuick3DObject* root, const QString& prefix);

struct MirrorRig {
    QQuick3DObject* pivot = nullptr;
    float foldedAngle = 0.0f; // radians about y, folded
};

// The rig of the outside mirror on the door with `prefix` ("lf_door_" or
// "rf_door_"), or nothing when the model lacks it. Built after the door rigs, a
// mirror then swings with its door.
std::optional<MirrorRig> makeMirrorRig(SceneFactory& factory, QQuick3DObject* root, const QString& prefix);

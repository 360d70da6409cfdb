#pragma once

// Turns a read model file into Quick 3D nodes with the file's names, transforms,
// meshes and materials, and indexes the nodes by name.

#include "scene3d/gltf/gltfdocument.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QQuick3DObject;
class SceneFactory;

struct BuiltScene {
    // An unnamed node holding the file's root nodes; it has the parent given to
    // buildScene.
    QQuick3DObject* root = nullptr;
    // Every named node by its name as in the file; for a name used more than once,
    // the first node in depth-first order.
    QHash<QString, QQuick3DObject*> byName;
    // Names that more than one node carries, each once, in order of first use.
    QStringList duplicateNames;

    QQuick3DObject* node(const QString& name) const { return byName.value(name); }
};

// Meshes and images are built once per file entry and shared by the nodes that use
// them.
BuiltScene buildScene(const GltfDocument& document, SceneFactory& factory, QQuick3DObject* parent);

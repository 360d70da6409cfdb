#pragma once

// The stand-in car as the scene tests build it: each variant parsed once per
// process, one QML engine and scene factory per process, and a car built from the
// file and normalised, in no scene.

#include "modelgen/carmodel.h"

#include <QList>
#include <QQuick3DObject>
#include <QVector3D>

#include <memory>

class QQmlEngine;
class SceneFactory;
struct GltfDocument;

namespace standin {

const GltfDocument& parsed(CarVariant variant);
QQmlEngine& engine();
SceneFactory& factory();
// Ends the engine and factory (before the application goes).
void release();
// A normalised car with the materials of the file, owned by the caller.
std::unique_ptr<QQuick3DObject> bareCar(CarVariant variant = CarVariant::Complete);
// Plates are drawn on a plain green atlas of the process's own.
void useTestAtlas();
// Every vertex of the meshes shown under `root` (the car as drawn, not the boxes
// around its parts), in the space of `space`; nullptr: world space.
QList<QVector3D> meshVertices(const QQuick3DObject* root, const QQuick3DObject* space = nullptr);

} // namespace standin

#pragma once

// A mesh of the model file as Quick 3D geometry: interleaved position, normal and
// texture coordinate, 32-bit indices, one subset per primitive (each subset draws
// with the model's material of the same index).

#include "scene3d/gltf/gltfdocument.h"

#include <QQuick3DGeometry>

class MeshGeometry : public QQuick3DGeometry {
    Q_OBJECT
public:
    explicit MeshGeometry(const GltfMesh& mesh, QQuick3DObject* parent = nullptr);

    // The box around all primitives, in the mesh's own space.
    const GltfBounds& meshBounds() const { return m_bounds; }
    int partCount() const { return m_partCount; }

private:
    GltfBounds m_bounds;
    int m_partCount = 0;
};

#pragma once

// A glTF 2.0 binary (GLB) file read into plain values: the node tree with names
// and transforms, triangle meshes, metallic-roughness materials and decoded
// images. Nothing here knows Qt Quick; the scene layer builds its objects from it.
//
// Texture conventions: texture coordinates have their origin at the image's
// bottom-left corner (v = 1 - glTF v), and image rows are stored bottom row
// first. Both are flipped relative to the file, so a coordinate and the pixel
// it names agree, and QQuick3DTextureData takes the rows as they are.

#include <QByteArray>
#include <QMatrix4x4>
#include <QQuaternion>
#include <QString>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

#include <variant>
#include <vector>

struct GltfNode {
    QString name;
    int parent = -1;
    std::vector<int> children;
    // A node given as a matrix in the file is decomposed into these three.
    QVector3D translation;
    QQuaternion rotation;
    QVector3D scale{1.0f, 1.0f, 1.0f};
    int mesh = -1;
};

struct GltfPrimitive {
    std::vector<QVector3D> positions;
    std::vector<QVector3D> normals; // one per position; computed when the file has none
    std::vector<QVector2D> uvs; // empty, or one per position (bottom-left origin)
    std::vector<quint32> indices; // triangle list, each index below positions.size()
    int material = -1;
};

struct GltfMesh {
    QString name;
    std::vector<GltfPrimitive> primitives;
};

enum class GltfAlphaMode { Opaque, Mask, Blend };

struct GltfMaterial {
    QString name;
    QVector4D baseColorFactor{1.0f, 1.0f, 1.0f, 1.0f};
    float metallic = 1.0f;
    float roughness = 1.0f;
    QVector3D emissive;
    GltfAlphaMode alphaMode = GltfAlphaMode::Opaque;
    float alphaCutoff = 0.5f;
    bool doubleSided = false;
    int baseColorImage = -1; // index into GltfDocument::images, -1 for none
};

struct GltfImage {
    QString name;
    int width = 0;
    int height = 0;
    QByteArray rgba; // width * height * 4 bytes, bottom row first
};

// An axis-aligned box; empty (min above max) until a point is added.
struct GltfBounds {
    QVector3D min{1e30f, 1e30f, 1e30f};
    QVector3D max{-1e30f, -1e30f, -1e30f};

    bool isEmpty() const { return min.x() > max.x(); }
    void add(const QVector3D& point);
    void add(const GltfBounds& box, const QMatrix4x4& transform);
};

struct GltfDocument {
    std::vector<GltfNode> nodes;
    std::vector<int> roots; // the nodes of the file's scene, in its order
    std::vector<GltfMesh> meshes;
    std::vector<GltfMaterial> materials;
    std::vector<GltfImage> images;

    // Translation * rotation * scale of one node.
    QMatrix4x4 localMatrix(int node) const;
    // The node's placement in the model's root space (the space of the roots' parent).
    QMatrix4x4 worldMatrix(int node) const;
    // The box around all primitives of a mesh, in the mesh's own space.
    GltfBounds meshBounds(int mesh) const;
    // The box around the node's mesh and those of all its descendants, in the
    // model's root space (each mesh box's corners transformed, then enclosed).
    GltfBounds nodeBounds(int node) const;
};

// Reads a GLB file. Anything malformed or unsafe (truncation, out-of-range
// references, node cycles or very deep trees, references to outside files,
// undecodable images, sizes beyond sensible limits)
// gives a Chinese message for the user instead of a document.
std::variant<GltfDocument, QString> readGltf(const QByteArray& glb);

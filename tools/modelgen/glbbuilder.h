#pragma once

// Assembles a glTF 2.0 binary file from simple meshes, materials and small
// images. The output depends only on the calls made: the same calls give the
// same bytes on every run and machine (images are stored as uncompressed PNG).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector2D>
#include <QVector3D>

#include <array>
#include <optional>
#include <vector>

struct MeshData {
    std::vector<QVector3D> positions;
    std::vector<QVector3D> normals;
    std::vector<QVector2D> uvs; // glTF convention: v = 0 at the image's top row
    std::vector<quint32> indices;

    // Quad seen from outside, counter-clockwise: bottom-left, bottom-right,
    // top-right, top-left. The texture's top edge goes along the quad's top.
    void addQuad(const QVector3D& bl, const QVector3D& br, const QVector3D& tr, const QVector3D& tl);
    // Six faces from eight corners indexed x | y << 1 | z << 2 (bit set: the
    // larger coordinate of that axis); the corners may form any convex block.
    void addBlock(const QVector3D (&corners)[8]);
    void addBox(const QVector3D& min, const QVector3D& max);
    // A thin plate: the quad as its outer face, pushed inward by `thickness`.
    void addSlab(const QVector3D& bl, const QVector3D& br, const QVector3D& tr, const QVector3D& tl,
                 const QVector3D& thickness);
    // A closed cylinder around the y axis.
    void addCylinder(float radius, float halfHeight, int segments);

    void translate(const QVector3D& offset);
    // Reflection in the plane x = 0, keeping faces turned outward.
    MeshData mirroredX() const;
    // Centre of the box around all positions.
    QVector3D centre() const;
};

// One RGBA8 image, top row first.
struct Pixels {
    int width = 0;
    int height = 0;
    QByteArray rgba;
};

QByteArray encodePng(const Pixels& pixels);

class GlbBuilder {
public:
    // Embeds the image as PNG; returns the index of a texture showing it.
    int addImage(const QString& name, const Pixels& pixels);
    // `texture` from addImage or -1; `blend` makes the material alpha-blended and double-sided.
    int addMaterial(const QString& name, const QVector3D& baseColor, float alpha, float metallic, float roughness,
                    int texture = -1, const QVector3D& emissive = {}, bool blend = false);
    int addMesh(const QString& name, const MeshData& mesh, int material, bool wideIndices = false);

    struct Transform {
        QVector3D translation;
        std::optional<QVector3D> scale;
        std::optional<std::array<double, 4>> rotation; // x, y, z, w
        std::optional<std::array<double, 16>> matrix; // column-major, replaces the others
    };
    int addNode(const QString& name, int parent, const Transform& transform, int mesh = -1);
    bool hasNode(const QString& name) const;

    // The file, with the nodes without a parent as the scene's roots.
    QByteArray build() const;

private:
    int addView(const QByteArray& bytes, int target);
    int addAccessor(int view, int componentType, int count, const char* type, const QJsonArray& min = {},
                    const QJsonArray& max = {});

    QByteArray bin;
    QJsonArray images, textures, materials, meshes, nodes, accessors, views;
    std::vector<int> parents;
    std::vector<QJsonArray> children;
};

// Rounds to a millimetre, so that transforms read as written.
double millimetres(double value);

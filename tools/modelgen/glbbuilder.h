#pragma once

// Assembles a glTF 2.0 binary file from simple meshes, materials and small
// images. The output depends only on the calls made: the same calls give the
// same bytes on every run and machine (images are PNG compressed by our own
// deflate, which no library version can change).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMatrix4x4>
#include <QString>
#include <QVector2D>
#include <QVector3D>

#include <array>
#include <functional>
#include <optional>
#include <vector>

// The vector scaled to length 1 (unchanged when it is zero); unlike
// QVector3D::normalized() it keeps the direction of very short vectors.
QVector3D unitVector(const QVector3D& v);

// A local frame along a swept path: a profile point (a, b) lands at
// origin + a * across + b * up.
struct SweepFrame {
    QVector3D origin;
    QVector3D across;
    QVector3D up;
};

struct MeshData {
    std::vector<QVector3D> positions;
    std::vector<QVector3D> normals;
    std::vector<QVector2D> uvs; // glTF convention: v = 0 at the image's top row
    std::vector<quint32> indices;

    quint32 addVertex(const QVector3D& position, const QVector3D& normal, const QVector2D& uv = {});
    // A triangle of vertices already added; turned so that its face looks along
    // the mean of its vertex normals.
    void addTriangle(quint32 a, quint32 b, quint32 c);
    void append(const MeshData& other);
    bool isEmpty() const { return indices.empty(); }
    int triangleCount() const { return int(indices.size() / 3); }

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
    // A surface of revolution around the y axis through the profile points
    // (radius, y), smooth around, creased where the profile turns sharply; u
    // runs around, v along the profile.
    void addLathe(const std::vector<QVector2D>& profile, int segments, float uTiles = 1.0f);
    // The profile (a closed loop when `closed`) carried along the frames, with
    // flat end caps when `capped` (closed profiles only). Smooth across the
    // profile unless it turns by more than 50 degrees at a point.
    void addSweep(const std::vector<SweepFrame>& path, const std::vector<QVector2D>& profile, bool closed, bool capped);
    // A prism along x from x0 to x1 over the simple polygon (z, y), given
    // counter-clockwise as seen from +x; creased like addSweep.
    void addPrism(const std::vector<QVector2D>& polygon, float x0, float x1);

    // A grid of points f(u, v), u and v in [0, 1] in nu x nv steps; normals from
    // the grid, turned to agree with `outward` at each point. Texture
    // coordinates (u, v) times `uvScale`.
    void addParametric(const std::function<QVector3D(double u, double v)>& f, int nu, int nv,
                       const std::function<QVector3D(const QVector3D& p)>& outward, const QVector2D& uvScale = {1, 1});

    void translate(const QVector3D& offset);
    void transform(const QMatrix4x4& matrix);
    void scaleUvs(const QVector2D& factor, const QVector2D& offset = {});
    // Reflection in the plane x = 0, keeping faces turned outward.
    MeshData mirroredX() const;
    // Centre of the box around all positions.
    QVector3D centre() const;
    QVector3D minimum() const;
    QVector3D maximum() const;
};

// Triangles of a simple polygon (either orientation) by ear clipping, as index
// triples into `polygon`, counter-clockwise when the polygon is.
std::vector<std::array<int, 3>> triangulatePolygon(const std::vector<QVector2D>& polygon);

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
    // The same for an image already encoded by encodePng().
    int addPngImage(const QString& name, const QByteArray& png);
    // `texture` from addImage or -1; `blend` makes the material alpha-blended and double-sided.
    int addMaterial(const QString& name, const QVector3D& baseColor, float alpha, float metallic, float roughness,
                    int texture = -1, bool blend = false);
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

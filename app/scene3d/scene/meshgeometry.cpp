/*
 * Packs all primitives of one glTF mesh into a single interleaved vertex buffer and a single index
 * buffer, entirely in the constructor. A first pass counts vertices and indices so that each
 * buffer is allocated once. A second pass fills them through advancing write pointers, adds one
 * subset per primitive and grows the bounds of the whole mesh.
 */
#include "scene3d/scene/meshgeometry.h"

#include <cstring>

namespace {

// Position, normal and texture coordinate of one vertex, in this order.
constexpr int floatsPerVertex = 3 + 3 + 2;
// 8 floats of 4 bytes make 32 bytes per vertex. The attribute offsets set in the constructor and
// the order of the floats it writes must both match this layout.
constexpr int vertexStride = floatsPerVertex * int(sizeof(float));

} // namespace

MeshGeometry::MeshGeometry(const GltfMesh& mesh, QQuick3DObject* parent) : QQuick3DGeometry(parent)
{
    size_t vertexCount = 0;
    size_t indexCount = 0;
    for (const auto& primitive : mesh.primitives) {
        vertexCount += primitive.positions.size();
        indexCount += primitive.indices.size();
    }

    // The memory can stay uninitialised because the second pass writes exactly the counted
    // vertices and indices; the two loops must keep counting alike.
    QByteArray vertices(qsizetype(vertexCount * vertexStride), Qt::Uninitialized);
    QByteArray indices(qsizetype(indexCount * sizeof(quint32)), Qt::Uninitialized);
    auto* v = reinterpret_cast<float*>(vertices.data());
    auto* i = reinterpret_cast<quint32*>(indices.data());

    setStride(vertexStride);
    setPrimitiveType(PrimitiveType::Triangles);
    addAttribute(Attribute::PositionSemantic, 0, Attribute::F32Type);
    addAttribute(Attribute::NormalSemantic, 3 * sizeof(float), Attribute::F32Type);
    addAttribute(Attribute::TexCoord0Semantic, 6 * sizeof(float), Attribute::F32Type);
    addAttribute(Attribute::IndexSemantic, 0, Attribute::U32Type);

    // Indices in the file count from the start of their own primitive, so each is shifted by the
    // vertices already written. After a first primitive of 4 vertices, index 2 of the second
    // becomes 6.
    quint32 firstVertex = 0;
    int firstIndex = 0;
    for (const auto& primitive : mesh.primitives) {
        GltfBounds part;
        const size_t count = primitive.positions.size();
        // A stream whose length differs from the positions is ignored as a whole, which keeps the
        // reads by k in range. Its vertices then get an upward normal or the texture coordinate
        // (0, 0).
        const bool hasUv = primitive.uvs.size() == count;
        const bool hasNormal = primitive.normals.size() == count;
        for (size_t k = 0; k < count; ++k) {
            const QVector3D& p = primitive.positions[k];
            const QVector3D n = hasNormal ? primitive.normals[k] : QVector3D(0, 1, 0);
            const QVector2D uv = hasUv ? primitive.uvs[k] : QVector2D();
            const float vertex[floatsPerVertex] = {p.x(), p.y(), p.z(), n.x(), n.y(), n.z(), uv.x(), uv.y()};
            std::memcpy(v, vertex, sizeof vertex);
            v += floatsPerVertex;
            part.add(p);
        }
        for (quint32 index : primitive.indices)
            *i++ = firstVertex + index;

        const int partIndices = int(primitive.indices.size());
        // Quick 3D wants the bounds of every subset; an empty part gets a point.
        const QVector3D partMin = part.isEmpty() ? QVector3D() : part.min;
        const QVector3D partMax = part.isEmpty() ? QVector3D() : part.max;
        // Empty primitives get a subset too, so that subset numbers stay equal to primitive
        // numbers and the material list still lines up.
        addSubset(firstIndex, partIndices, partMin, partMax);
        m_bounds.add(part, QMatrix4x4());
        firstVertex += quint32(count);
        firstIndex += partIndices;
        ++m_partCount;
    }

    setVertexData(vertices);
    setIndexData(indices);
    if (!m_bounds.isEmpty())
        setBounds(m_bounds.min, m_bounds.max);
    else
        setBounds(QVector3D(), QVector3D());
}

#include "modelgen/glbbuilder.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int componentUnsignedShort = 5123;
constexpr int componentUnsignedInt = 5125;
constexpr int componentFloat = 5126;
constexpr int targetArray = 34962;
constexpr int targetElements = 34963;

void appendU32(QByteArray& out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

void appendU32BigEndian(QByteArray& out, quint32 value)
{
    for (int i = 3; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

quint32 adler32(const QByteArray& bytes)
{
    quint32 a = 1, b = 0;
    for (char c : bytes) {
        a = (a + quint8(c)) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void appendPngChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    appendU32BigEndian(out, quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    out.append(typed);
    appendU32BigEndian(out, crc32(typed));
}

QJsonArray vec3(const QVector3D& v)
{
    return {double(v.x()), double(v.y()), double(v.z())};
}

template <typename T>
QByteArray rawBytes(const std::vector<T>& values)
{
    return QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * sizeof(T)));
}

} // namespace

double millimetres(double value)
{
    const double rounded = std::round(value * 1000.0) / 1000.0;
    return rounded == 0.0 ? 0.0 : rounded; // no "-0"
}

void MeshData::addQuad(const QVector3D& bl, const QVector3D& br, const QVector3D& tr, const QVector3D& tl)
{
    const auto base = quint32(positions.size());
    const QVector3D normal = QVector3D::crossProduct(tr - bl, tl - br).normalized();
    positions.insert(positions.end(), {bl, br, tr, tl});
    normals.insert(normals.end(), 4, normal);
    uvs.insert(uvs.end(), {{0, 1}, {1, 1}, {1, 0}, {0, 0}});
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void MeshData::addBlock(const QVector3D (&c)[8])
{
    addQuad(c[4], c[5], c[7], c[6]); // +z
    addQuad(c[1], c[0], c[2], c[3]); // -z
    addQuad(c[5], c[1], c[3], c[7]); // +x
    addQuad(c[0], c[4], c[6], c[2]); // -x
    addQuad(c[6], c[7], c[3], c[2]); // +y
    addQuad(c[0], c[1], c[5], c[4]); // -y
}

void MeshData::addBox(const QVector3D& min, const QVector3D& max)
{
    QVector3D corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = QVector3D(i & 1 ? max.x() : min.x(), i & 2 ? max.y() : min.y(), i & 4 ? max.z() : min.z());
    addBlock(corners);
}

void MeshData::addSlab(const QVector3D& bl, const QVector3D& br, const QVector3D& tr, const QVector3D& tl,
                       const QVector3D& thickness)
{
    const QVector3D corners[8] = {bl - thickness, br - thickness, tl - thickness, tr - thickness, bl, br, tl, tr};
    addBlock(corners);
}

void MeshData::addCylinder(float radius, float halfHeight, int segments)
{
    const auto ring = [&](int i) {
        const double a = 2.0 * M_PI * (i % segments) / segments;
        return QVector2D(float(std::cos(a)), float(std::sin(a)));
    };
    // Side: a strip with its own seam vertices so that u runs from 0 to 1.
    const auto side = quint32(positions.size());
    for (int i = 0; i <= segments; ++i) {
        const QVector2D d = ring(i);
        const float u = float(i) / float(segments);
        positions.push_back({radius * d.x(), -halfHeight, radius * d.y()});
        positions.push_back({radius * d.x(), halfHeight, radius * d.y()});
        normals.insert(normals.end(), 2, QVector3D(d.x(), 0, d.y()));
        uvs.push_back({u, 1});
        uvs.push_back({u, 0});
    }
    for (int i = 0; i < segments; ++i) {
        const quint32 b0 = side + 2 * quint32(i), t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
        indices.insert(indices.end(), {b0, t0, b1, b1, t0, t1});
    }
    // Caps.
    for (const float y : {halfHeight, -halfHeight}) {
        const auto centre = quint32(positions.size());
        const QVector3D normal(0, y > 0 ? 1.0f : -1.0f, 0);
        positions.push_back({0, y, 0});
        normals.push_back(normal);
        uvs.push_back({0.5f, 0.5f});
        for (int i = 0; i < segments; ++i) {
            const QVector2D d = ring(i);
            positions.push_back({radius * d.x(), y, radius * d.y()});
            normals.push_back(normal);
            uvs.push_back({0.5f + 0.5f * d.x(), 0.5f + 0.5f * d.y()});
        }
        for (int i = 0; i < segments; ++i) {
            const quint32 a = centre + 1 + quint32(i), b = centre + 1 + quint32((i + 1) % segments);
            if (y > 0)
                indices.insert(indices.end(), {centre, b, a});
            else
                indices.insert(indices.end(), {centre, a, b});
        }
    }
}

void MeshData::translate(const QVector3D& offset)
{
    for (auto& p : positions)
        p += offset;
}

MeshData MeshData::mirroredX() const
{
    MeshData out = *this;
    for (auto& p : out.positions)
        p.setX(-p.x());
    for (auto& n : out.normals)
        n.setX(-n.x());
    for (size_t t = 0; t + 2 < out.indices.size(); t += 3)
        std::swap(out.indices[t + 1], out.indices[t + 2]);
    return out;
}

QVector3D MeshData::centre() const
{
    QVector3D min = positions.front(), max = positions.front();
    for (const auto& p : positions) {
        min = QVector3D(std::min(min.x(), p.x()), std::min(min.y(), p.y()), std::min(min.z(), p.z()));
        max = QVector3D(std::max(max.x(), p.x()), std::max(max.y(), p.y()), std::max(max.z(), p.z()));
    }
    return (min + max) / 2;
}

QByteArray encodePng(const Pixels& pixels)
{
    // Filter byte 0 before every row, then deflate "stored" blocks, which need
    // no compressor and so never change with a library version.
    QByteArray raw;
    const qsizetype rowBytes = qsizetype(pixels.width) * 4;
    for (int row = 0; row < pixels.height; ++row) {
        raw.append('\0');
        raw.append(pixels.rgba.mid(row * rowBytes, rowBytes));
    }
    QByteArray zlib("\x78\x01", 2);
    qsizetype offset = 0;
    do {
        const qsizetype length = std::min<qsizetype>(65535, raw.size() - offset);
        const bool last = offset + length == raw.size();
        zlib.append(char(last ? 1 : 0));
        zlib.append(char(length & 0xff));
        zlib.append(char(length >> 8));
        zlib.append(char(~length & 0xff));
        zlib.append(char((~length >> 8) & 0xff));
        zlib.append(raw.mid(offset, length));
        offset += length;
    } while (offset < raw.size());
    appendU32BigEndian(zlib, adler32(raw));

    QByteArray header;
    appendU32BigEndian(header, quint32(pixels.width));
    appendU32BigEndian(header, quint32(pixels.height));
    header.append("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, no filter choice, no interlace

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendPngChunk(png, "IHDR", header);
    appendPngChunk(png, "IDAT", zlib);
    appendPngChunk(png, "IEND", {});
    return png;
}

int GlbBuilder::addView(const QByteArray& bytes, int target)
{
    while (bin.size() % 4 != 0)
        bin.append('\0');
    QJsonObject view{{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
    if (target != 0)
        view.insert("target", target);
    bin.append(bytes);
    views.append(view);
    return int(views.size() - 1);
}

int GlbBuilder::addAccessor(int view, int componentType, int count, const char* type, const QJsonArray& min,
                            const QJsonArray& max)
{
    QJsonObject accessor{
        {"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", QString::fromLatin1(type)}};
    if (!min.isEmpty()) {
        accessor.insert("min", min);
        accessor.insert("max", max);
    }
    accessors.append(accessor);
    return int(accessors.size() - 1);
}

int GlbBuilder::addImage(const QString& name, const Pixels& pixels)
{
    const int view = addView(encodePng(pixels), 0);
    images.append(QJsonObject{{"name", name}, {"bufferView", view}, {"mimeType", "image/png"}});
    textures.append(QJsonObject{{"source", int(images.size() - 1)}});
    return int(textures.size() - 1);
}

int GlbBuilder::addMaterial(const QString& name, const QVector3D& baseColor, float alpha, float metallic,
                            float roughness, int texture, const QVector3D& emissive, bool blend)
{
    QJsonObject pbr{{"baseColorFactor", QJsonArray{baseColor.x(), baseColor.y(), baseColor.z(), alpha}},
                    {"metallicFactor", metallic},
                    {"roughnessFactor", roughness}};
    if (texture >= 0)
        pbr.insert("baseColorTexture", QJsonObject{{"index", texture}});
    QJsonObject material{{"name", name}, {"pbrMetallicRoughness", pbr}};
    if (!emissive.isNull())
        material.insert("emissiveFactor", vec3(emissive));
    if (blend) {
        material.insert("alphaMode", "BLEND");
        material.insert("doubleSided", true);
    }
    materials.append(material);
    return int(materials.size() - 1);
}

int GlbBuilder::addMesh(const QString& name, const MeshData& mesh, int material, bool wideIndices)
{
    QVector3D min = mesh.positions.front(), max = min;
    for (const auto& p : mesh.positions) {
        min = QVector3D(std::min(min.x(), p.x()), std::min(min.y(), p.y()), std::min(min.z(), p.z()));
        max = QVector3D(std::max(max.x(), p.x()), std::max(max.y(), p.y()), std::max(max.z(), p.z()));
    }
    const int count = int(mesh.positions.size());
    const int position = addAccessor(addView(rawBytes(mesh.positions), targetArray), componentFloat, count, "VEC3",
                                     vec3(min), vec3(max));
    const int normal = addAccessor(addView(rawBytes(mesh.normals), targetArray), componentFloat, count, "VEC3");
    const int uv = addAccessor(addView(rawBytes(mesh.uvs), targetArray), componentFloat, count, "VEC2");
    int indices;
    if (wideIndices) {
        indices = addAccessor(addView(rawBytes(mesh.indices), targetElements), componentUnsignedInt,
                              int(mesh.indices.size()), "SCALAR");
    } else {
        std::vector<quint16> narrow(mesh.indices.begin(), mesh.indices.end());
        indices = addAccessor(addView(rawBytes(narrow), targetElements), componentUnsignedShort, int(narrow.size()),
                              "SCALAR");
    }
    const QJsonObject attributes{{"POSITION", position}, {"NORMAL", normal}, {"TEXCOORD_0", uv}};
    const QJsonObject primitive{{"attributes", attributes}, {"indices", indices}, {"material", material}};
    meshes.append(QJsonObject{{"name", name}, {"primitives", QJsonArray{primitive}}});
    return int(meshes.size() - 1);
}

int GlbBuilder::addNode(const QString& name, int parent, const Transform& transform, int mesh)
{
    QJsonObject node{{"name", name}};
    if (transform.matrix) {
        QJsonArray matrix;
        for (double v : *transform.matrix)
            matrix.append(v);
        node.insert("matrix", matrix);
    } else {
        if (!transform.translation.isNull())
            node.insert("translation",
                        QJsonArray{millimetres(transform.translation.x()), millimetres(transform.translation.y()),
                                   millimetres(transform.translation.z())});
        if (transform.rotation)
            node.insert("rotation",
                        QJsonArray{(*transform.rotation)[0], (*transform.rotation)[1], (*transform.rotation)[2],
                                   (*transform.rotation)[3]});
        if (transform.scale)
            node.insert("scale", vec3(*transform.scale));
    }
    if (mesh >= 0)
        node.insert("mesh", mesh);
    nodes.append(node);
    parents.push_back(parent);
    children.emplace_back();
    const int index = int(nodes.size() - 1);
    if (parent >= 0)
        children[size_t(parent)].append(index);
    return index;
}

bool GlbBuilder::hasNode(const QString& name) const
{
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const QJsonValue& node) { return node.toObject().value("name").toString() == name; });
}

QByteArray GlbBuilder::build() const
{
    QJsonArray allNodes;
    QJsonArray roots;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        QJsonObject node = nodes[i].toObject();
        if (!children[size_t(i)].isEmpty())
            node.insert("children", children[size_t(i)]);
        allNodes.append(node);
        if (parents[size_t(i)] < 0)
            roots.append(int(i));
    }
    QByteArray binary = bin;
    while (binary.size() % 4 != 0)
        binary.append('\0');

    QJsonObject gltf{{"asset", QJsonObject{{"version", "2.0"}, {"generator", "tovren-modelgen"}}},
                     {"scene", 0},
                     {"scenes", QJsonArray{QJsonObject{{"nodes", roots}}}},
                     {"nodes", allNodes},
                     {"meshes", meshes},
                     {"materials", materials},
                     {"accessors", accessors},
                     {"bufferViews", views},
                     {"buffers", QJsonArray{QJsonObject{{"byteLength", binary.size()}}}}};
    if (!images.isEmpty()) {
        gltf.insert("images", images);
        gltf.insert("textures", textures);
    }
    QByteArray json = QJsonDocument(gltf).toJson(QJsonDocument::Compact);
    while (json.size() % 4 != 0)
        json.append(' ');

    QByteArray glb("glTF", 4);
    appendU32(glb, 2);
    appendU32(glb, quint32(12 + 8 + json.size() + 8 + binary.size()));
    appendU32(glb, quint32(json.size()));
    glb.append("JSON", 4);
    glb.append(json);
    appendU32(glb, quint32(binary.size()));
    glb.append("BIN\0", 4);
    glb.append(binary);
    return glb;
}

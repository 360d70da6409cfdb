// Feeds arbitrary bytes to the glTF reader. Whatever it accepts must be safe for
// the scene code to use without further checks.
#include "scene3d/gltf/gltfdocument.h"

#include <cstdint>
#include <cstring>

namespace {

void putU32(QByteArray& bytes, qsizetype at, quint32 value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// Most mutations of a GLB change the JSON's length, and the reader then stops
// at the frame. This copy has its chunk lengths set to what the bytes hold
// (the binary chunk starts at its "BIN" tag), so the JSON itself gets fuzzed.
QByteArray reframed(const QByteArray& glb)
{
    if (glb.size() < 32 || !glb.startsWith("glTF"))
        return {};
    const qsizetype tag = glb.indexOf(QByteArray("BIN\0", 4), 24);
    if (tag < 0)
        return {};
    const qsizetype jsonEnd = tag - 4;
    const qsizetype binLength = (glb.size() - (tag + 4)) & ~qsizetype(3);
    QByteArray out = glb.left(tag + 4 + binLength);
    putU32(out, 8, quint32(out.size()));
    putU32(out, 12, quint32(jsonEnd - 20));
    putU32(out, jsonEnd, quint32(binLength));
    return out;
}

void check(const QByteArray& glb)
{
    const auto result = readGltf(glb);
    const auto* doc = std::get_if<GltfDocument>(&result);
    if (!doc)
        return;
    const int nodeCount = int(doc->nodes.size());
    for (const auto& mesh : doc->meshes) {
        for (const auto& p : mesh.primitives) {
            if (p.normals.size() != p.positions.size() || (!p.uvs.empty() && p.uvs.size() != p.positions.size())
                || p.indices.size() % 3 != 0 || p.material >= int(doc->materials.size()))
                __builtin_trap();
            for (quint32 i : p.indices) {
                if (i >= p.positions.size())
                    __builtin_trap();
            }
        }
    }
    for (const auto& m : doc->materials) {
        if (m.baseColorImage >= int(doc->images.size()))
            __builtin_trap();
    }
    for (const auto& image : doc->images) {
        if (image.rgba.size() != qsizetype(image.width) * image.height * 4)
            __builtin_trap();
    }
    for (int i = 0; i < nodeCount; ++i) {
        const GltfNode& n = doc->nodes[size_t(i)];
        if (n.mesh >= int(doc->meshes.size()) || n.parent >= nodeCount)
            __builtin_trap();
        for (int child : n.children) {
            if (child < 0 || child >= nodeCount || doc->nodes[size_t(child)].parent != i)
                __builtin_trap();
        }
        doc->worldMatrix(i);
    }
    for (int root : doc->roots)
        doc->nodeBounds(root);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray glb = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    check(glb);
    if (const QByteArray fixed = reframed(glb); !fixed.isEmpty() && fixed != glb)
        check(fixed);
    return 0;
}

/*
 * Turns the bytes of a binary glTF 2 file into a GltfDocument, or into a message saying why that
 * failed. readGltf() checks the container and the JSON nesting, lets tinygltf parse with
 * decodeImage() as its image loader, and has Converter copy the parsed model into the document's
 * own types. Converter's steps depend on their order: materials are checked against the images
 * already stored, nodes against the meshes, roots against the parents. A step returns null or a
 * fixed text, and the first text ends the reading. The matrix and bounds methods at the end rely
 * on the node tree the conversion has checked.
 */
#include "scene3d/gltf/gltfdocument.h"

#include "scene3d/gltf/tinygltfconfig.h"

#include <tiny_gltf.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QMatrix3x3>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Limits for untrusted files. The car model is far below all of them.
constexpr qsizetype maxFileSize = 512 * 1024 * 1024;
constexpr int maxJsonDepth = 64;
// About 4.2 million elements. locate() also needs this bound to keep its product of stride and
// count small.
constexpr quint64 maxAccessorCount = quint64(1) << 22;
constexpr quint64 maxTotalElements = quint64(1) << 24; // vertices plus indices over all primitives
constexpr int maxNodeDepth = 256;
constexpr int maxImageSide = 8192;
// Tighter than the side limit alone: 8192 by 8192 is four times too many pixels, while 8192 by
// 2048 just fits.
constexpr qint64 maxImagePixels = qint64(4096) * 4096;
// Room for four images of the largest size, which is 256 MiB as RGBA.
constexpr qint64 maxTotalImagePixels = qint64(64) * 1024 * 1024;

constexpr quint32 glbMagic = 0x46546C67; // "glTF"
constexpr quint32 chunkJson = 0x4E4F534A;
constexpr quint32 chunkBin = 0x004E4942;

QString failure(const char* detail)
{
    return QStringLiteral("模型文件无法解析：") + QString::fromUtf8(detail);
}

quint32 readU32(const QByteArray& bytes, qsizetype offset)
{
    // Put together byte by byte, lowest first, so neither the host's byte order nor the alignment
    // matters: 67 6C 54 46 gives 0x46546C67. The caller makes sure that four bytes are there.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + offset;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Checks the GLB frame more strictly than tinygltf does: the declared length is
// the file's length, and both chunks lie wholly inside it.
const char* checkContainer(const QByteArray& glb)
{
    if (glb.size() > maxFileSize)
        return "文件过大";
    // Twelve bytes of file header and eight of the first chunk's header; the fixed offsets read
    // below all lie within them.
    if (glb.size() < 20)
        return "文件不完整";
    if (readU32(glb, 0) != glbMagic)
        return "不是 GLB 文件";
    if (readU32(glb, 4) != 2)
        return "版本不受支持";
    const quint64 declared = readU32(glb, 8);
    // A file shorter than it declares was cut off, and one with bytes to spare is merely
    // inconsistent, hence two messages.
    if (declared > quint64(glb.size()))
        return "文件不完整";
    if (declared != quint64(glb.size()))
        return "文件长度不符";
    const quint64 jsonLength = readU32(glb, 12);
    if (readU32(glb, 16) != chunkJson || jsonLength == 0)
        return "数据块损坏";
    // Added in 64 bits, so a length near the 32-bit limit cannot wrap round and pass the test
    // below.
    const quint64 jsonEnd = 20 + jsonLength;
    if (jsonEnd > declared)
        return "文件不完整";
    // A file with no binary chunk is complete here.
    if (jsonEnd == declared)
        return nullptr;
    // The second chunk's header must fit before its eight bytes are read.
    if (jsonEnd + 8 > declared)
        return "文件不完整";
    const quint64 binLength = readU32(glb, qsizetype(jsonEnd));
    if (readU32(glb, qsizetype(jsonEnd + 4)) != chunkBin || binLength < 4 || binLength % 4 != 0)
        return "数据块损坏";
    if (jsonEnd + 8 + binLength > declared)
        return "文件不完整";
    return nullptr;
}

// tinygltf turns "extras" and "extensions" into values recursively; deep
// nesting must be refused before it gets there.
bool jsonNestingAcceptable(const char* json, qsizetype size)
{
    // Counts open brackets outside strings, without judging whether the JSON is otherwise valid;
    // that is left to the parser.
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = json[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string and brackets after
            // it are still seen as text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The 64th level passes and the 65th is refused.
            if (++depth > maxJsonDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

bool allFinite(const std::vector<double>& values)
{
    // The bound of 1e30 keeps each value inside the range of float, to which the callers narrow
    // it. An empty list passes, so sizes are checked separately.
    for (double v : values) {
        if (!std::isfinite(v) || std::fabs(v) > 1e30)
            return false;
    }
    return true;
}

bool finite(const QVector3D& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

// One context serves all images of a load. It points at the model tinygltf is still filling, and
// the pixel allowance shrinks from image to image.
struct ImageContext {
    const tinygltf::Model* model = nullptr;
    qint64 pixelsLeft = maxTotalImagePixels;
};

// Decodes a PNG or JPEG into RGBA8 rows, bottom row first. Called by tinygltf for
// every embedded image; for an image in a buffer view it checks the view's range
// itself, since tinygltf hands over a pointer it has not checked.
bool decodeImage(tinygltf::Image* image, const int, std::string* err, std::string*, int, int,
                 const unsigned char* bytes, int size, void* userData)
{
    auto* context = static_cast<ImageContext*>(userData);
    const unsigned char* data = bytes;
    qsizetype length = size;
    // An image outside any buffer view is taken as the bytes and size handed in.
    if (image->bufferView >= 0) {
        const auto& model = *context->model;
        if (size_t(image->bufferView) >= model.bufferViews.size())
            return false;
        const auto& view = model.bufferViews[size_t(image->bufferView)];
        if (view.buffer < 0 || size_t(view.buffer) >= model.buffers.size())
            return false;
        const auto& buffer = model.buffers[size_t(view.buffer)].data;
        // Written as a subtraction so that no sum can overflow: in a buffer of 100 bytes, offset
        // 60 leaves 40, and a length of 50 is refused.
        if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset)
            return false;
        data = buffer.data() + view.byteOffset;
        length = qsizetype(view.byteLength);
    }
    if (length <= 0) {
        if (err)
            *err += "empty image\n";
        return false;
    }

    // Wraps the bytes without copying them; they belong to the caller or to the model's buffer,
    // both of which outlast this call.
    const QByteArray encoded = QByteArray::fromRawData(reinterpret_cast<const char*>(data), length);
    QBuffer device;
    device.setData(encoded);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    // The content decides the format, whatever type the file claims for the image.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg" && format != "jpg")
        return false;
    // The size comes from the image's header, so an oversized image is refused before its pixels
    // are decoded. An unknown size is negative and fails the same test.
    const QSize declared = reader.size();
    if (declared.width() < 1 || declared.height() < 1 || declared.width() > maxImageSide
        || declared.height() > maxImageSide)
        return false;
    const qint64 pixels = qint64(declared.width()) * declared.height();
    if (pixels > maxImagePixels || pixels > context->pixelsLeft)
        return false;
    QImage decoded;
    // The pixel allowance was worked out from the declared size, so an image that decodes to
    // another one is refused.
    if (!reader.read(&decoded) || decoded.size() != declared)
        return false;
    context->pixelsLeft -= pixels;

    // This format has the bytes in the order R, G, B, A on every host, which the plain copy below
    // depends on.
    decoded = decoded.convertToFormat(QImage::Format_RGBA8888);
    const int width = decoded.width();
    const int height = decoded.height();
    const size_t rowBytes = size_t(width) * 4;
    image->image.resize(rowBytes * size_t(height));
    for (int row = 0; row < height; ++row)
        std::memcpy(image->image.data() + rowBytes * size_t(row), decoded.constScanLine(height - 1 - row), rowBytes);
    // Converter::images() accepts an image only when these fields agree with the number of bytes
    // stored.
    image->width = width;
    image->height = height;
    image->component = 4;
    image->bits = 8;
    image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    return true;
}

// Serves one conversion, since the element allowance is used up as it goes. It keeps a reference
// to the model, which must outlive it. After an error the document is only part filled, and
// readGltf() drops it.
class Converter {
public:
    explicit Converter(const tinygltf::Model& model) : m(model) { }

    const char* run(GltfDocument& doc)
    {
        if (const char* e = images(doc))
            return e;
        if (const char* e = materials(doc))
            return e;
        if (const char* e = meshes(doc))
            return e;
        if (const char* e = nodes(doc))
            return e;
        return roots(doc);
    }

private:
    const tinygltf::Model& m;
    quint64 elementsLeft = maxTotalElements;

    const char* images(GltfDocument& doc)
    {
        for (const auto& source : m.images) {
            if (source.image.empty()) // an outside file was named but not followed
                return source.uri.empty() ? "图像无法读取" : "引用了外部文件";
            if (source.component != 4 || source.bits != 8 || source.width < 1 || source.height < 1
                || source.image.size() != size_t(source.width) * size_t(source.height) * 4)
                return "图像无法读取";
            GltfImage image;
            image.name = QString::fromStdString(source.name);
            image.width = source.width;
            image.height = source.height;
            // Copies the pixels, because the tinygltf model ends with readGltf() while the
            // document lives on.
            image.rgba = QByteArray(reinterpret_cast<const char*>(source.image.data()), qsizetype(source.image.size()));
            doc.images.push_back(std::move(image));
        }
        return nullptr;
    }

    const char* materials(GltfDocument& doc)
    {
        for (const auto& source : m.materials) {
            const auto& pbr = source.pbrMetallicRoughness;
            // The lengths are tested first, since the factors are read by fixed index below.
            if (pbr.baseColorFactor.size() != 4 || source.emissiveFactor.size() != 3 || !allFinite(pbr.baseColorFactor)
                || !allFinite(source.emissiveFactor) || !std::isfinite(pbr.metallicFactor)
                || !std::isfinite(pbr.roughnessFactor) || !std::isfinite(source.alphaCutoff))
                return "材质无效";
            GltfMaterial material;
            material.name = QString::fromStdString(source.name);
            material.baseColorFactor = QVector4D(float(pbr.baseColorFactor[0]), float(pbr.baseColorFactor[1]),
                                                 float(pbr.baseColorFactor[2]), float(pbr.baseColorFactor[3]));
            material.metallic = float(pbr.metallicFactor);
            material.roughness = float(pbr.roughnessFactor);
            material.emissive = QVector3D(float(source.emissiveFactor[0]), float(source.emissiveFactor[1]),
                                          float(source.emissiveFactor[2]));
            if (source.alphaMode == "OPAQUE")
                material.alphaMode = GltfAlphaMode::Opaque;
            else if (source.alphaMode == "MASK")
                material.alphaMode = GltfAlphaMode::Mask;
            else if (source.alphaMode == "BLEND")
                material.alphaMode = GltfAlphaMode::Blend;
            else
                return "材质无效";
            material.alphaCutoff = float(source.alphaCutoff);
            material.doubleSided = source.doubleSided;
            const int texture = pbr.baseColorTexture.index;
            // An index of -1 means no texture; other negative values are refused.
            if (texture >= 0) {
                if (size_t(texture) >= m.textures.size())
                    return "材质无效";
                const int image = m.textures[size_t(texture)].source;
                if (image < 0 || size_t(image) >= doc.images.size())
                    return "材质无效";
                // Keeps the image's index and not the texture's: a texture 3 with source 1 gives
                // 1. That works because images() stores its images in the model's order.
                material.baseColorImage = image;
            } else if (texture != -1) {
                return "材质无效";
            }
            doc.materials.push_back(std::move(material));
        }
        return nullptr;
    }

    // Locates an accessor's elements: the first byte, the stride and the count,
    // after checking that every element lies inside its buffer.
    struct Elements {
        const unsigned char* first = nullptr;
        size_t stride = 0;
        size_t count = 0;
        int componentType = 0;
        bool normalized = false;
    };

    static size_t componentSize(int type)
    {
        switch (type) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return 1;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return 2;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return 4;
        // Signed bytes and shorts end up here too; locate() takes the 0 as a refusal.
        default:
            return 0;
        }
    }

    const char* locate(int index, int type, int components, Elements& out)
    {
        if (index < 0 || size_t(index) >= m.accessors.size())
            return "访问器无效";
        const auto& accessor = m.accessors[size_t(index)];
        if (accessor.type != type || accessor.sparse.isSparse)
            return "访问器无效";
        const size_t size = componentSize(accessor.componentType);
        if (size == 0)
            return "访问器无效";
        // Refusing an empty accessor also keeps `count - 1` below from wrapping round.
        if (accessor.count == 0 || accessor.count > maxAccessorCount)
            return "访问器无效";
        if (accessor.bufferView < 0 || size_t(accessor.bufferView) >= m.bufferViews.size())
            return "访问器无效";
        const auto& view = m.bufferViews[size_t(accessor.bufferView)];
        if (view.buffer < 0 || size_t(view.buffer) >= m.buffers.size())
            return "访问器无效";
        const auto& buffer = m.buffers[size_t(view.buffer)].data;
        if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset)
            return "访问器越界";
        const size_t element = size * size_t(components);
        // A stride of 0 means tightly packed, 12 bytes for three floats. The range test that
        // follows asks only for the last element's own bytes: three such elements at stride 32
        // need 2 * 32 + 12 = 76 bytes, not 96.
        const size_t stride = view.byteStride == 0 ? element : view.byteStride;
        if (stride < element || stride > 252)
            return "访问器无效";
        // count <= 2^22 and stride <= 252, so the product cannot overflow.
        if (accessor.byteOffset > view.byteLength
            || stride * (accessor.count - 1) + element > view.byteLength - accessor.byteOffset)
            return "访问器越界";
        if (accessor.count > elementsLeft)
            return "数据量过大";
        // Charged per read, so an accessor shared by two primitives counts twice. A primitive of
        // 1000 vertices with normals and texture coordinates and 3000 indices costs 6000.
        elementsLeft -= accessor.count;
        out.first = buffer.data() + view.byteOffset + accessor.byteOffset;
        out.stride = stride;
        out.count = accessor.count;
        out.componentType = accessor.componentType;
        out.normalized = accessor.normalized;
        return nullptr;
    }

    // Reads float vectors; normalised unsigned bytes and shorts are accepted
    // where the format allows them (texture coordinates).
    template <int N>
    const char* readFloats(int index, int type, bool allowNormalized, std::vector<float>& out)
    {
        // `type` and `N` must describe the same shape, as VEC3 does with 3: the range check in
        // locate() is made for `N` components.
        Elements e;
        if (const char* error = locate(index, type, N, e))
            return error;
        const bool isFloat = e.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
        const bool isNormalized = allowNormalized && e.normalized
            && (e.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE
                || e.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
        // Integers without the normalised flag are refused, so the conversion below has just three
        // cases.
        if (!isFloat && !isNormalized)
            return "访问器无效";
        out.resize(e.count * N);
        for (size_t i = 0; i < e.count; ++i) {
            const unsigned char* p = e.first + i * e.stride;
            for (int c = 0; c < N; ++c) {
                float value = 0;
                if (isFloat) {
                    // Copied instead of read through a float pointer, since nothing guarantees
                    // that the data is aligned.
                    std::memcpy(&value, p + 4 * c, 4);
                    if (!std::isfinite(value) || std::fabs(value) > 1e30f)
                        return "网格数据无效";
                } else if (e.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
                    // Maps 0..255 to 0..1, so 51 becomes 0.2; shorts are divided by 65535 in the
                    // same way.
                    value = float(p[c]) / 255.0f;
                } else {
                    quint16 raw;
                    std::memcpy(&raw, p + 2 * c, 2);
                    value = float(raw) / 65535.0f;
                }
                out[i * N + size_t(c)] = value;
            }
        }
        return nullptr;
    }

    const char* readIndices(int index, std::vector<quint32>& out)
    {
        Elements e;
        if (const char* error = locate(index, TINYGLTF_TYPE_SCALAR, 1, e))
            return error;
        // With float ruled out here, the last branch below can only meet 32-bit indices.
        if (e.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
            return "访问器无效";
        out.resize(e.count);
        for (size_t i = 0; i < e.count; ++i) {
            const unsigned char* p = e.first + i * e.stride;
            if (e.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
                out[i] = p[0];
            } else if (e.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                quint16 raw;
                std::memcpy(&raw, p, 2);
                out[i] = raw;
            } else {
                std::memcpy(&out[i], p, 4);
            }
        }
        return nullptr;
    }

    static void computeNormals(GltfPrimitive& p)
    {
        // Sums the face normals at each vertex and normalises at the end, which smooths across
        // triangles that share a vertex. The indices must have been checked by now, as they are
        // used here without a test.
        p.normals.assign(p.positions.size(), QVector3D());
        for (size_t t = 0; t + 2 < p.indices.size(); t += 3) {
            const quint32 a = p.indices[t], b = p.indices[t + 1], c = p.indices[t + 2];
            // The cross product is as long as twice the triangle's area, so large triangles weigh
            // more. For (0,0,0), (1,0,0), (0,1,0) it is (0,0,1).
            const QVector3D n =
                QVector3D::crossProduct(p.positions[b] - p.positions[a], p.positions[c] - p.positions[a]);
            p.normals[a] += n;
            p.normals[b] += n;
            p.normals[c] += n;
        }
        // A vertex no triangle uses, or whose normals cancel out, has no direction and gets
        // straight up.
        for (auto& n : p.normals)
            n = n.lengthSquared() > 0 ? n.normalized() : QVector3D(0, 1, 0);
    }

    const char* primitive(const tinygltf::Primitive& source, GltfPrimitive& out)
    {
        // A mode of -1 is one that was left unset, and is treated as triangles.
        if (source.mode != -1 && source.mode != TINYGLTF_MODE_TRIANGLES)
            return "网格类型不受支持";
        if (source.material < -1 || (source.material >= 0 && size_t(source.material) >= m.materials.size()))
            return "网格无效";
        out.material = source.material;

        const auto attribute = [&](const char* name) {
            const auto it = source.attributes.find(name);
            return it == source.attributes.end() ? -1 : it->second;
        };
        std::vector<float> values;
        const int positionAccessor = attribute("POSITION");
        if (positionAccessor < 0)
            return "网格无效";
        if (const char* e = readFloats<3>(positionAccessor, TINYGLTF_TYPE_VEC3, false, values))
            return e;
        const size_t vertexCount = values.size() / 3;
        out.positions.reserve(vertexCount);
        for (size_t i = 0; i < vertexCount; ++i)
            out.positions.emplace_back(values[3 * i], values[3 * i + 1], values[3 * i + 2]);

        if (source.indices >= 0) {
            if (const char* e = readIndices(source.indices, out.indices))
                return e;
        } else {
            // These made-up indices do not pass through locate(), so they are charged to the
            // allowance here.
            if (vertexCount > elementsLeft)
                return "数据量过大";
            elementsLeft -= vertexCount;
            out.indices.resize(vertexCount);
            for (size_t i = 0; i < vertexCount; ++i)
                out.indices[i] = quint32(i);
        }
        if (out.indices.size() % 3 != 0)
            return "网格无效";
        // Has to come before computeNormals(), which looks up positions by these indices.
        for (quint32 i : out.indices) {
            if (i >= vertexCount)
                return "索引超出顶点范围";
        }

        if (const int normals = attribute("NORMAL"); normals >= 0) {
            if (const char* e = readFloats<3>(normals, TINYGLTF_TYPE_VEC3, false, values))
                return e;
            if (values.size() != vertexCount * 3)
                return "网格无效";
            out.normals.reserve(vertexCount);
            for (size_t i = 0; i < vertexCount; ++i)
                out.normals.emplace_back(values[3 * i], values[3 * i + 1], values[3 * i + 2]);
        } else {
            computeNormals(out);
        }

        if (const int uvs = attribute("TEXCOORD_0"); uvs >= 0) {
            if (const char* e = readFloats<2>(uvs, TINYGLTF_TYPE_VEC2, true, values))
                return e;
            if (values.size() != vertexCount * 2)
                return "网格无效";
            out.uvs.reserve(vertexCount);
            // Flips v to suit the images stored bottom row first: 0.25 becomes 0.75.
            for (size_t i = 0; i < vertexCount; ++i)
                out.uvs.emplace_back(values[2 * i], 1.0f - values[2 * i + 1]);
        }
        return nullptr;
    }

    const char* meshes(GltfDocument& doc)
    {
        for (const auto& source : m.meshes) {
            GltfMesh mesh;
            mesh.name = QString::fromStdString(source.name);
            for (const auto& p : source.primitives) {
                GltfPrimitive out;
                if (const char* e = primitive(p, out))
                    return e;
                mesh.primitives.push_back(std::move(out));
            }
            // One entry per source mesh, in the same order, because nodes refer to meshes by
            // index.
            doc.meshes.push_back(std::move(mesh));
        }
        return nullptr;
    }

    static void decompose(const std::vector<double>& matrix, GltfNode& node)
    {
        // Column-major: columns 0..2 carry rotation and scale, column 3 the translation.
        const auto column = [&](int c) {
            return QVector3D(float(matrix[size_t(4 * c)]), float(matrix[size_t(4 * c + 1)]),
                             float(matrix[size_t(4 * c + 2)]));
        };
        QVector3D axes[3] = {column(0), column(1), column(2)};
        node.translation = column(3);
        QVector3D scale(axes[0].length(), axes[1].length(), axes[2].length());
        // A negative determinant means the matrix mirrors, which no rotation can express, so the x
        // scale takes the sign. Columns (-2,0,0), (0,1,0), (0,0,1) give the scale (-2,1,1) and,
        // after the division below, no rotation.
        if (QVector3D::dotProduct(QVector3D::crossProduct(axes[0], axes[1]), axes[2]) < 0)
            scale.setX(-scale.x());
        node.scale = scale;
        if (qFuzzyIsNull(scale.x()) || qFuzzyIsNull(scale.y()) || qFuzzyIsNull(scale.z()))
            return; // degenerate: no rotation can be recovered
        QMatrix3x3 rotation;
        for (int c = 0; c < 3; ++c) {
            const QVector3D axis = axes[c] / scale[c];
            for (int r = 0; r < 3; ++r)
                rotation(r, c) = axis[r];
        }
        node.rotation = QQuaternion::fromRotationMatrix(rotation).normalized();
    }

    const char* nodes(GltfDocument& doc)
    {
        const size_t count = m.nodes.size();
        // All nodes exist before any is linked, since a child may stand before or after its parent
        // in the list.
        doc.nodes.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const auto& source = m.nodes[i];
            GltfNode& node = doc.nodes[i];
            node.name = QString::fromStdString(source.name);
            if (source.mesh < -1 || (source.mesh >= 0 && size_t(source.mesh) >= doc.meshes.size()))
                return "节点无效";
            node.mesh = source.mesh;
            if (!allFinite(source.matrix) || !allFinite(source.translation) || !allFinite(source.rotation)
                || !allFinite(source.scale))
                return "节点无效";
            // A matrix takes precedence; separate translation, rotation and scale are then not
            // looked at.
            if (!source.matrix.empty()) {
                if (source.matrix.size() != 16)
                    return "节点无效";
                decompose(source.matrix, node);
            } else {
                if (!source.translation.empty()) {
                    if (source.translation.size() != 3)
                        return "节点无效";
                    node.translation = QVector3D(float(source.translation[0]), float(source.translation[1]),
                                                 float(source.translation[2]));
                }
                if (!source.rotation.empty()) {
                    if (source.rotation.size() != 4)
                        return "节点无效";
                    // glTF stores x, y, z, w.
                    const QQuaternion q(float(source.rotation[3]), float(source.rotation[0]), float(source.rotation[1]),
                                        float(source.rotation[2]));
                    // A quaternion of all zeros cannot be normalised and becomes no rotation.
                    node.rotation = q.lengthSquared() > 0 ? q.normalized() : QQuaternion();
                }
                if (!source.scale.empty()) {
                    if (source.scale.size() != 3)
                        return "节点无效";
                    node.scale = QVector3D(float(source.scale[0]), float(source.scale[1]), float(source.scale[2]));
                }
            }
            // Tested again on the results, because the decomposition multiplies and divides values
            // that may be as large as 1e30.
            if (!finite(node.translation) || !finite(node.scale) || !finite(node.rotation.vector())
                || !std::isfinite(node.rotation.scalar()))
                return "节点无效";
        }
        for (size_t i = 0; i < count; ++i) {
            for (int child : m.nodes[i].children) {
                if (child < 0 || size_t(child) >= count || size_t(child) == i)
                    return "节点层级无效";
                // Refuses a second parent, and also a child listed twice by the same one.
                if (doc.nodes[size_t(child)].parent != -1)
                    return "节点层级无效";
                doc.nodes[size_t(child)].parent = int(i);
                doc.nodes[i].children.push_back(child);
            }
        }
        // Every node has at most one parent now. A cycle shows as a walk up the
        // parents that never reaches a root; the depth is bounded so that code
        // walking the tree recursively stays within its stack.
        std::vector<int> depth(count, -1);
        std::vector<size_t> path;
        for (size_t i = 0; i < count; ++i) {
            path.clear();
            size_t at = i;
            int base = -1;
            while (true) {
                // A depth already known ends the walk early, so shared ancestors are not climbed
                // again.
                if (depth[at] >= 0) {
                    base = depth[at];
                    break;
                }
                path.push_back(at);
                // More steps than there are nodes means that some node came up twice, hence a
                // cycle.
                if (path.size() > count)
                    return "节点层级无效";
                const int parent = doc.nodes[at].parent;
                if (parent < 0)
                    break;
                at = size_t(parent);
            }
            // Numbers the path from its top down. For 5 under 2 under the root 0 the path is 5, 2,
            // 0, and the depths become 0 for node 0, 1 for node 2 and 2 for node 5.
            for (auto it = path.rbegin(); it != path.rend(); ++it)
                depth[*it] = ++base;
            if (depth[i] > maxNodeDepth)
                return "节点层级过深";
        }
        return nullptr;
    }

    const char* roots(GltfDocument& doc)
    {
        // Without scenes, each node that has no parent is a root.
        if (m.scenes.empty()) {
            for (size_t i = 0; i < doc.nodes.size(); ++i) {
                if (doc.nodes[i].parent < 0)
                    doc.roots.push_back(int(i));
            }
            return nullptr;
        }
        const int sceneIndex = m.defaultScene >= 0 ? m.defaultScene : 0;
        if (size_t(sceneIndex) >= m.scenes.size())
            return "场景无效";
        std::vector<char> seen(doc.nodes.size(), 0);
        for (int node : m.scenes[size_t(sceneIndex)].nodes) {
            // A scene may name only parentless nodes, each once; otherwise a subtree would be
            // reached twice.
            if (node < 0 || size_t(node) >= doc.nodes.size() || doc.nodes[size_t(node)].parent != -1
                || seen[size_t(node)])
                return "场景无效";
            seen[size_t(node)] = 1;
            doc.roots.push_back(node);
        }
        return nullptr;
    }
};

} // namespace

void GltfBounds::add(const QVector3D& point)
{
    min = QVector3D(std::min(min.x(), point.x()), std::min(min.y(), point.y()), std::min(min.z(), point.z()));
    max = QVector3D(std::max(max.x(), point.x()), std::max(max.y(), point.y()), std::max(max.z(), point.z()));
}

void GltfBounds::add(const GltfBounds& box, const QMatrix4x4& transform)
{
    // An empty box has no real corners, and mapping its limits would stretch this one.
    if (box.isEmpty())
        return;
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of `corner` choose min or max per axis: 5 is binary 101 and takes max x,
        // min y, max z. All eight are needed, since a rotation can make any of them the outermost.
        const QVector3D p(corner & 1 ? box.max.x() : box.min.x(), corner & 2 ? box.max.y() : box.min.y(),
                          corner & 4 ? box.max.z() : box.min.z());
        add(transform.map(p));
    }
}

QMatrix4x4 GltfDocument::localMatrix(int node) const
{
    const GltfNode& n = nodes.at(size_t(node));
    QMatrix4x4 matrix;
    // A point is scaled first, then rotated, then moved, the reverse of the order of these calls.
    matrix.translate(n.translation);
    matrix.rotate(n.rotation);
    matrix.scale(n.scale);
    return matrix;
}

QMatrix4x4 GltfDocument::worldMatrix(int node) const
{
    QMatrix4x4 matrix = localMatrix(node);
    // Each parent's matrix goes on the left, up to the root. The walk ends because nodes() has
    // refused cycles.
    for (int p = nodes.at(size_t(node)).parent; p >= 0; p = nodes[size_t(p)].parent)
        matrix = localMatrix(p) * matrix;
    return matrix;
}

GltfBounds GltfDocument::meshBounds(int mesh) const
{
    GltfBounds box;
    for (const auto& primitive : meshes.at(size_t(mesh)).primitives) {
        for (const auto& p : primitive.positions)
            box.add(p);
    }
    return box;
}

GltfBounds GltfDocument::nodeBounds(int node) const
{
    GltfBounds box;
    // Each entry carries the node's world matrix, so a child needs just one more multiplication.
    // Starting from worldMatrix() puts the box in world space, with the node's own ancestors
    // counted in.
    std::vector<std::pair<int, QMatrix4x4>> stack{{node, worldMatrix(node)}};
    while (!stack.empty()) {
        // Copied out, not referenced, because the entry is removed on the next line.
        const auto [at, matrix] = stack.back();
        stack.pop_back();
        const GltfNode& n = nodes[size_t(at)];
        if (n.mesh >= 0)
            box.add(meshBounds(n.mesh), matrix);
        for (int child : n.children)
            stack.emplace_back(child, matrix * localMatrix(child));
    }
    return box;
}

std::variant<GltfDocument, QString> readGltf(const QByteArray& glb)
{
    if (const char* e = checkContainer(glb))
        return failure(e);
    // checkContainer() has made sure that this many bytes follow offset 20.
    const qsizetype jsonLength = qsizetype(readU32(glb, 12));
    if (!jsonNestingAcceptable(glb.constData() + 20, jsonLength))
        return failure("内容嵌套过深");

    tinygltf::Model model;
    ImageContext images;
    images.model = &model;
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(&decodeImage, &images);
    std::string error;
    std::string warning;
    bool loaded = false;
    // Whatever is thrown while parsing, such as a failed allocation, becomes an ordinary failure
    // message.
    try {
        loaded = loader.LoadBinaryFromMemory(
            &model, &error, &warning, reinterpret_cast<const unsigned char*>(glb.constData()), unsigned(glb.size()));
    } catch (...) {
        loaded = false;
    }
    if (!loaded) {
        // Goes by the wording of tinygltf's error text. It affects only which message is shown,
        // since the file is refused either way.
        const bool outside =
            error.find("FS callback") != std::string::npos || error.find("File not found") != std::string::npos;
        return failure(outside ? "引用了外部文件" : "内容无效");
    }

    GltfDocument doc;
    if (const char* e = Converter(model).run(doc))
        return failure(e);
    return doc;
}

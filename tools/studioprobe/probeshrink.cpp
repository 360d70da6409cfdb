/*
 * Scales down a cube map held in a KTX file by averaging square blocks of texels. The header is
 * checked first, then copied with only the face size changed, followed by the key/value bytes. A
 * single read offset then walks through the levels, from the largest to the smallest, and each
 * face is shrunk and appended to the output. Any check that fails on the way drops the partial
 * output and gives an empty array.
 */
#include "studioprobe/probeshrink.h"

#include <QFloat16>
#include <QtEndian>

#include <array>
#include <cstring>

namespace {

constexpr std::array<quint8, 12> ktxMagic = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr quint32 nativeEndian = 0x04030201;
constexpr quint32 glHalfFloat = 0x140B;
constexpr quint32 glRgba = 0x1908;
constexpr int texelBytes = 8; // four half floats
constexpr int headerWords = 13;
// 12 magic bytes plus 13 words of 4 bytes: 64 bytes before the key/value data.
constexpr qsizetype headerBytes = 12 + headerWords * 4;

// The enumerators index the header words, so their order must stay that of the words in the file.
enum Field {
    Endianness,
    GlType,
    GlTypeSize,
    GlFormat,
    GlInternalFormat,
    GlBaseInternalFormat,
    PixelWidth,
    PixelHeight,
    PixelDepth,
    ArrayElements,
    Faces,
    MipLevels,
    KeyValueBytes
};

// Reads at any alignment but checks no bounds; callers make sure that four bytes are there.
quint32 wordAt(const QByteArray& data, qsizetype offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

void appendWord(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// One face of side `side` scaled down by factor; texels in row order, RGBA halves.
QByteArray shrunkFace(const char* face, int side, int factor)
{
    const int outSide = side / factor;
    QByteArray out(qsizetype(outSide) * outSide * texelBytes, Qt::Uninitialized);
    // The share of one texel in its block: with factor 2 four texels are summed, each weighing
    // 0.25.
    const float weight = 1.0f / float(factor * factor);
    for (int y = 0; y < outSide; ++y) {
        for (int x = 0; x < outSide; ++x) {
            std::array<float, 4> sum{};
            for (int dy = 0; dy < factor; ++dy) {
                for (int dx = 0; dx < factor; ++dx) {
                    // The source texel for block (x, y): with side 4 and factor 2, target (1, 0)
                    // averages columns 2 and 3 of rows 0 and 1, texels 2, 3, 6 and 7.
                    const char* texel = face + (qsizetype(y * factor + dy) * side + (x * factor + dx)) * texelBytes;
                    for (int c = 0; c < 4; ++c) {
                        qfloat16 half;
                        std::memcpy(&half, texel + c * 2, 2);
                        sum[c] += float(half);
                    }
                }
            }
            char* target = out.data() + (qsizetype(y) * outSide + x) * texelBytes;
            for (int c = 0; c < 4; ++c) {
                const qfloat16 half(sum[c] * weight);
                std::memcpy(target + c * 2, &half, 2);
            }
        }
    }
    return out;
}

} // namespace

QByteArray shrunkProbeKtx(const QByteArray& ktx, int factor)
{
    // A power of two shares no bit with its predecessor: 4 & 3 is 0, but 6 & 5 is 4. The size test
    // has to precede memcmp and the header reads.
    if (factor < 1 || (factor & (factor - 1)) != 0 || ktx.size() < headerBytes
        || std::memcmp(ktx.constData(), ktxMagic.data(), ktxMagic.size()) != 0)
        return {};
    std::array<quint32, headerWords> header{};
    for (int i = 0; i < headerWords; ++i)
        header[i] = wordAt(ktx, 12 + i * 4);
    const quint32 side = header[PixelWidth];
    const quint32 levels = header[MipLevels];
    // The limit of 15 levels keeps the shift valid and matches 16384, which halves to 1 in 14
    // steps. The smallest level must still hold one whole block: 512 with 8 levels ends at 4, so
    // factor 4 passes and 8 does not.
    if (header[Endianness] != nativeEndian || header[GlType] != glHalfFloat || header[GlFormat] != glRgba
        || header[GlBaseInternalFormat] != glRgba || header[Faces] != 6 || header[ArrayElements] != 0
        || header[PixelDepth] != 0 || header[PixelHeight] != side || side == 0 || side > 16384 || levels == 0
        || levels > 15 || (side >> (levels - 1)) < quint32(factor) || header[KeyValueBytes] % 4 != 0
        || header[KeyValueBytes] > quint32(ktx.size() - headerBytes))
        return {};

    QByteArray out = ktx.left(12);
    header[PixelWidth] = header[PixelHeight] = side / factor;
    for (quint32 word : header)
        appendWord(out, word);
    qsizetype offset = headerBytes;
    out += ktx.mid(offset, header[KeyValueBytes]);
    offset += header[KeyValueBytes];

    for (quint32 level = 0; level < levels; ++level) {
        const int levelSide = int(side >> level);
        const qsizetype faceBytes = qsizetype(levelSide) * levelSide * texelBytes;
        // Each level starts with a word giving the bytes of one face, not of all six: 512 * 512 *
        // 8 = 2097152 for side 512. The remaining length is checked before shrunkFace() reads
        // through a bare pointer.
        if (offset + 4 > ktx.size() || wordAt(ktx, offset) != quint32(faceBytes)
            || ktx.size() - offset - 4 < 6 * faceBytes)
            return {};
        offset += 4;
        const int outSide = levelSide / factor;
        appendWord(out, quint32(qsizetype(outSide) * outSide * texelBytes));
        for (int face = 0; face < 6; ++face) {
            out += shrunkFace(ktx.constData() + offset, levelSide, factor);
            offset += faceBytes;
        }
    }
    // Bytes left over after the last level mean that the sizes don't add up, so the file is
    // refused.
    return offset == ktx.size() ? out : QByteArray();
}

/*
 * Builds small cube map probes in memory and checks what shrunkProbeKtx makes of them, with no
 * asset file needed. The accepting test shrinks a valid probe by two, then walks the result from
 * header to last texel with a running offset and compares each value with a computed mean. The
 * refusing test is table driven: each row damages one aspect of a valid probe, or passes a bad
 * factor or foreign bytes, and expects an empty array back.
 */
#include "studioprobe/probeshrink.h"

#include <QFloat16>
#include <QTest>
#include <QtEndian>

#include <cstring>
#include <functional>

namespace {

// A cube map probe in the layout balsam writes: `levels` mip levels from `side`
// down, RGBA half floats. Texel (x, y) of face f at level l holds
// (x + 10 y, f, l, 1), so averages can be read back.
struct Probe {
    int side = 4;
    int levels = 2;
    quint32 faces = 6;
    quint32 glType = 0x140B;
    // The length 12 is passed because the bytes contain nulls that would otherwise end the string.
    // The leading 8 counts "key\0val\0", so the entry takes 4 + 8 bytes.
    QByteArray keyValues = QByteArray("\x08\0\0\0key\0val\0", 12);

    QByteArray bytes() const
    {
        QByteArray out = QByteArray::fromHex("AB4B5458203131BB0D0A1A0A");
        // Written little-endian, this word comes out as 01 02 03 04, which marks the byte order of
        // the words after it.
        const quint32 header[13] = {0x04030201,
                                    glType,
                                    2,
                                    0x1908,
                                    0x881A,
                                    0x1908,
                                    quint32(side),
                                    quint32(side),
                                    0,
                                    0,
                                    faces,
                                    quint32(levels),
                                    quint32(keyValues.size())};
        for (quint32 word : header)
            appendWord(out, word);
        out += keyValues;
        for (int level = 0; level < levels; ++level) {
            // Keep `levels` small enough that this stays at least 1: side 4 gives 4, then 2, and a
            // third level would give 1.
            const int s = side >> level;
            // The size covers one face, not six, and is written once per level: 4 * 4 * 8 = 128
            // for level 0.
            appendWord(out, quint32(s * s * 8));
            for (quint32 face = 0; face < faces; ++face)
                for (int y = 0; y < s; ++y)
                    for (int x = 0; x < s; ++x)
                        for (float c : {float(x + 10 * y), float(face), float(level), 1.0f}) {
                            const qfloat16 half(c);
                            out.append(reinterpret_cast<const char*>(&half), 2);
                        }
        }
        return out;
    }

    static void appendWord(QByteArray& out, quint32 value)
    {
        char word[4];
        qToLittleEndian(value, word);
        out.append(word, 4);
    }
};

quint32 word(const QByteArray& data, qsizetype offset)
{
    // Reads at any alignment but checks no bounds, so offset + 4 must lie within the data.
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

float half(const QByteArray& data, qsizetype offset)
{
    qfloat16 value;
    std::memcpy(&value, data.constData() + offset, 2);
    return float(value);
}

} // namespace

class ProbeShrinkTest : public QObject {
    Q_OBJECT

private slots:
    void shrinksEveryLevelAndFace();
    void refuses_data();
    void refuses();
};

void ProbeShrinkTest::shrinksEveryLevelAndFace()
{
    const Probe probe;
    const QByteArray shrunk = shrunkProbeKtx(probe.bytes(), 2);
    // A failed QVERIFY leaves the function, so the reads below never run on an empty result.
    QVERIFY(!shrunk.isEmpty());

    QCOMPARE(word(shrunk, 12 + 6 * 4), 2u); // width
    QCOMPARE(word(shrunk, 12 + 7 * 4), 2u); // height
    QCOMPARE(word(shrunk, 12 + 11 * 4), 2u); // both levels kept
    QCOMPARE(shrunk.mid(64, 12), probe.keyValues);

    // The 12 identifier bytes and 13 header words make 64, and the key/value block adds 12.
    qsizetype offset = 64 + 12;
    for (int level = 0; level < 2; ++level) {
        const int side = 2 >> level;
        // Expects 32 for level 0 and 8 for level 1.
        QCOMPARE(word(shrunk, offset), quint32(side * side * 8));
        offset += 4;
        for (int face = 0; face < 6; ++face) {
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    // The mean of each 2 x 2 block.
                    QCOMPARE(half(shrunk, offset), 2 * x + 0.5f + 10 * (2 * y + 0.5f));
                    // Face, level and alpha are constant within a block, so their mean is the
                    // value itself; mixing faces or levels would show here.
                    QCOMPARE(half(shrunk, offset + 2), float(face));
                    QCOMPARE(half(shrunk, offset + 4), float(level));
                    QCOMPARE(half(shrunk, offset + 6), 1.0f);
                    offset += 8;
                }
            }
        }
    }
    // Ends at 76 + (4 + 192) + (4 + 48) = 324, so nothing may follow the last level.
    QCOMPARE(offset, shrunk.size());

    // A factor of one copies the probe.
    QCOMPARE(shrunkProbeKtx(probe.bytes(), 1), probe.bytes());
}

void ProbeShrinkTest::refuses_data()
{
    // Each lambda must return a QByteArray, so that the deduced std::function type matches this
    // column's.
    QTest::addColumn<std::function<QByteArray()>>("input");
    QTest::addColumn<int>("factor");

    QTest::newRow("factor not a power of two") << std::function([] { return Probe().bytes(); }) << 3;
    QTest::newRow("factor zero") << std::function([] { return Probe().bytes(); }) << 0;
    // Level 0 would shrink to 4 / 4 = 1, but level 1 has only 2 texels a side.
    QTest::newRow("smallest level below a texel") << std::function([] { return Probe().bytes(); }) << 4;
    // Repeated to 88 bytes, longer than the 64 before the key/value data, so shortness alone is no
    // reason to refuse it.
    QTest::newRow("not a KTX file") << std::function([] { return QByteArray("#?RADIANCE\n").repeated(8); }) << 2;
    QTest::newRow("empty") << std::function([] { return QByteArray(); }) << 2;
    QTest::newRow("one face, not a cube") << std::function([] {
        Probe probe;
        probe.faces = 1;
        return probe.bytes();
    }) << 2;
    QTest::newRow("full floats") << std::function([] {
        Probe probe;
        probe.glType = 0x1406;
        return probe.bytes();
    }) << 2;
    QTest::newRow("cut short") << std::function([] { return Probe().bytes().chopped(8); }) << 2;
    QTest::newRow("bytes after the last level") << std::function([] { return Probe().bytes() + "tail"; }) << 2;
    QTest::newRow("key/value length past the end") << std::function([] {
        QByteArray bytes = Probe().bytes();
        // Read little-endian, these bytes give 0x10000000, far beyond the data.
        bytes.replace(12 + 12 * 4, 4, QByteArray::fromHex("00000010"));
        return bytes;
    }) << 2;
    QTest::newRow("a level's size not its texels") << std::function([] {
        QByteArray bytes = Probe().bytes();
        // Raises the low byte of level 0's size from 128 to 136, one texel too many, while the
        // data stays as it was.
        bytes[64 + 12] = char(bytes[64 + 12] + 8);
        return bytes;
    }) << 2;
}

void ProbeShrinkTest::refuses()
{
    QFETCH(std::function<QByteArray()>, input);
    QFETCH(int, factor);
    QVERIFY(shrunkProbeKtx(input(), factor).isEmpty());
}

QTEST_GUILESS_MAIN(ProbeShrinkTest)
#include "test_probeshrink.moc"

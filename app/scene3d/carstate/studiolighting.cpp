/*
 * Paints the studio as a small gradient picture, encodes it as a Radiance HDR file and picks the
 * light probe a scene loads. The picture's sRGB pixels become linear light, then shared-exponent
 * bytes, then run-length coded scan lines. A baked probe is preferred; without one the encoded
 * picture is written to the cache folder, and the outcome is kept for the life of the process.
 */
#include "scene3d/carstate/studiolighting.h"

#include "appearance/appearance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int studioWidth = 256;
constexpr int studioHeight = 128;

double linearFromSrgb(int byte)
{
    const double c = byte / 255.0;
    // The sRGB curve is a straight line near black and a power above it: byte 10 (0.039) is still
    // divided, giving about 0.003, while byte 128 takes the power and gives about 0.216.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Shared exponent: each component is mantissa * 2^(e - 136).
std::array<quint8, 4> rgbe(double r, double g, double b)
{
    const double largest = std::max({r, g, b});
    // Black has no usable exponent and would be divided by below; four zero bytes stand for it.
    if (largest < 1e-32)
        return {0, 0, 0, 0};
    int exponent = 0;
    // frexp gives a mantissa from 0.5 up to 1, so the largest component fills the upper half of a
    // byte. For 0.75 the exponent is 0 and the scale 256: byte 192 with exponent byte 128 reads
    // back as 192 / 256 = 0.75.
    const double scale = std::frexp(largest, &exponent) * 256.0 / largest;
    auto byte = [scale](double c) { return quint8(std::clamp(int(c * scale), 0, 255)); };
    return {byte(r), byte(g), byte(b), quint8(exponent + 128)};
}

// Each scan line: the marker 2 2 and the width, then the four component planes one
// after another, in literal runs of at most 128 bytes. Widths of 8 to 32767 only.
QByteArray radianceHdr(const QImage& image)
{
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    const int width = source.width();
    QByteArray out = QByteArrayLiteral("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n");
    out += QStringLiteral("-Y %1 +X %2\n").arg(source.height()).arg(width).toLatin1();
    std::array<QByteArray, 4> planes;
    for (int y = 0; y < source.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (QByteArray& plane : planes)
            plane.resize(width);
        for (int x = 0; x < width; ++x) {
            const auto pixel =
                rgbe(linearFromSrgb(qRed(line[x])), linearFromSrgb(qGreen(line[x])), linearFromSrgb(qBlue(line[x])));
            for (std::size_t c = 0; c < 4; ++c)
                planes[c][x] = char(pixel[c]);
        }
        out += char(2);
        out += char(2);
        // The width goes high byte first: 256 is written as 1, 0.
        out += char(width >> 8);
        out += char(width & 0xFF);
        for (const QByteArray& plane : planes) {
            // A count byte above 128 would mean a repeated run, so literal runs stop at 128. A
            // plane 256 wide takes two runs, 258 bytes with their counts.
            for (int start = 0; start < width; start += 128) {
                const int count = std::min(128, width - start);
                out += char(count);
                out += plane.mid(start, count);
            }
        }
    }
    return out;
}

// The run-time probe, written on first use.
QString writtenRuntimeProbe()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return {};
    const QString path = QDir(dir).filePath(QStringLiteral("studio-probe.hdr"));
    // QSaveFile puts the finished file in place only at commit, so a failed write leaves no
    // half-written probe under this name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(studioProbeHdr()) < 0 || !file.commit())
        return {};
    return path;
}

} // namespace

QImage studioEnvironmentImage()
{
    QImage image(studioWidth, studioHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, studioHeight));
    gradient.setColorAt(0.0, QColor::fromRgbF(0.05f, 0.05f, 0.05f));
    gradient.setColorAt(0.4, QColor::fromRgbF(0.13f, 0.16f, 0.20f));
    gradient.setColorAt(0.5, QColor::fromRgbF(0.80f, 0.85f, 0.92f));
    gradient.setColorAt(0.58, QColor::fromRgbF(0.10f, 0.11f, 0.13f));
    gradient.setColorAt(1.0, QColor::fromRgbF(0.02f, 0.02f, 0.02f));
    QPainter painter(&image);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    return image;
}

double environmentIntensity(const QColor& background)
{
    if (!background.isValid())
        return 0.38;
    const RgbColor c = RgbColor::fromQColor(background);
    const double luminance = 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue;
    // A white page has luminance 1 and gets 0.38; a grey of 0.1 gets 0.7.
    return luminance < 0.45 ? 0.7 : 0.38;
}

double probeExposure(double environmentIntensity)
{
    // A negative intensity counts as none. 0.7 gives an exposure of 21, and 0.38 gives 11.4.
    return std::max(environmentIntensity, 0.0) * studioProbeScale;
}

QByteArray studioProbeHdr()
{
    return radianceHdr(studioEnvironmentImage());
}

QString studioProbeResourceDir()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
}

QUrl studioLightProbeSource(const QString& resourceDir)
{
    const QFileInfo baked(QDir(resourceDir).filePath(QString::fromLatin1(bakedStudioProbeName)));
    if (baked.isFile() && baked.size() > 0)
        return QUrl::fromLocalFile(baked.absoluteFilePath());
    // The static is set on the first call that finds no baked file. A failed write is remembered
    // too, so later calls return an empty URL without trying again, though the baked file is
    // looked for each time.
    static const QString runtimeProbe = writtenRuntimeProbe();
    return runtimeProbe.isEmpty() ? QUrl() : QUrl::fromLocalFile(runtimeProbe);
}

/*
 * Chooses the plate text and draws it twice into a copy of the plate atlas, once for each plate
 * rectangle. The texture is first brought to the fixed size the rectangles are measured in, then
 * each plate is drawn through a mirroring transform so that it reads correctly on the car. The
 * atlas path is the one setting kept between calls, and a mutex guards it; the font comes from the
 * running application, which must exist before text is measured or drawn.
 */
#include "scene3d/decorations/plate.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <mutex>

namespace {

constexpr int textureSize = 1024;

std::mutex& atlasMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString& chosenAtlasPath()
{
    static QString path;
    return path;
}

QFont plateFont(int pixelSize)
{
    QFont font = QGuiApplication::font();
    font.setBold(true);
    font.setPixelSize(pixelSize);
    return font;
}

QString shownText(const QString& text)
{
    return text.isEmpty() ? QString::fromUtf8(demoPlateText) : text;
}

// Draws `draw` into `rect` turned about the rectangle's centre by `scale`.
template <typename Draw>
void mirroredAbout(QPainter& painter, const QRectF& rect, qreal sx, qreal sy, Draw draw)
{
    painter.save();
    // The transform called last acts first on a point: the centre moves to the origin, the scale
    // flips about it, and the centre moves back. In the mirrored rectangle, centred at x = 376, a
    // point at x = 15 lands at 737.
    painter.translate(rect.center());
    painter.scale(sx, sy);
    painter.translate(-rect.center());
    draw();
    painter.restore();
}

} // namespace

QString shownPlateText(const QString& plateSetting, bool signedIn, const QString& accountPlate)
{
    if (!plateSetting.isEmpty())
        return plateSetting;
    // An empty account plate is passed on as it is; drawing and sizing then put the demo plate in
    // its place.
    if (signedIn)
        return accountPlate;
    return QString::fromUtf8(demoPlateText);
}

int plateFontSize(const QString& text, const QRectF& rect)
{
    const QString shown = shownText(text);
    int size = 150;
    // In a rectangle 722 wide the text must fit 662. The loop ends at 40 without measuring that
    // size.
    while (size > 40 && QFontMetricsF(plateFont(size)).horizontalAdvance(shown) > rect.width() - 60)
        size -= 10;
    return size;
}

void drawPlate(QPainter& painter, const QString& text, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath outline;
    outline.addRoundedRect(rect.adjusted(4, 4, -4, -4), 26, 26);
    painter.fillPath(outline, QColor::fromRgbF(0.02f, 0.24f, 0.60f));
    painter.strokePath(outline, QPen(Qt::white, 9));

    const QString shown = shownText(text);
    const QFont font = plateFont(plateFontSize(text, rect));
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(shown), metrics.height());
    const QPointF topLeft = rect.center() - QPointF(size.width() / 2, size.height() / 2);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // drawText takes the baseline, so the ascent is added to the top of the centred text box.
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), shown);
    painter.restore();
}

QString plateAtlasPath()
{
    std::lock_guard lock(atlasMutex());
    if (!chosenAtlasPath().isEmpty())
        return chosenAtlasPath();
    // applicationDirPath needs an application object; without one the path stays empty and the
    // texture comes out null.
    if (!QCoreApplication::instance())
        return {};
    return QCoreApplication::applicationDirPath() + QLatin1StringView("/resources/textures/TextureMapAtlas.png");
}

void setPlateAtlasPath(const QString& path)
{
    std::lock_guard lock(atlasMutex());
    chosenAtlasPath() = path;
}

QImage renderPlateTexture(const QString& text)
{
    const QString path = plateAtlasPath();
    QImage atlas = path.isEmpty() ? QImage() : QImage(path);
    if (atlas.isNull())
        return {};
    QImage texture;
    if (atlas.size() == QSize(textureSize, textureSize)) {
        // Drawn unscaled over transparent, the atlas is just itself premultiplied:
        // converted in its own buffer it becomes the texture, no second image.
        atlas.convertTo(QImage::Format_ARGB32_Premultiplied);
        texture = std::move(atlas);
    } else {
        texture = QImage(textureSize, textureSize, QImage::Format_ARGB32_Premultiplied);
        texture.fill(Qt::transparent);
        QPainter stretch(&texture);
        stretch.setRenderHint(QPainter::SmoothPixmapTransform);
        stretch.drawImage(QRectF(0, 0, textureSize, textureSize), atlas);
        // This painter must let go of the texture before the next one can begin on it.
        stretch.end();
        // Frees the source pixels, which are no longer needed once stretched.
        atlas = QImage();
    }
    QPainter painter(&texture);
    const QRectF mirrored = mirroredPlateRect();
    mirroredAbout(painter, mirrored, -1, 1, [&] { drawPlate(painter, text, mirrored); });
    const QRectF flipped = flippedPlateRect();
    mirroredAbout(painter, flipped, 1, -1, [&] { drawPlate(painter, text, flipped); });
    painter.end();
    return texture;
}

/*
 * Clears the pure black pixels of a render, measures the box of what still counts as opaque, grows
 * that box by its margins and then to kHeroAspect, and copies it into a new image. The clearing
 * has to come first: heroFrame goes by alpha alone, so a remaining shadow would enlarge the frame.
 * An empty frame means no car and becomes a null picture.
 */
#include "heroart/heroframe.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A pixel counts as the car (or its shadow) from this alpha on.
constexpr int kOpaqueFrom = 8;

QRect opaqueBounds(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // The bounds start inside out, so the first counted pixel sets all four; right stays -1 if
    // there is none.
    int left = argb.width(), right = -1, top = argb.height(), bottom = -1;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) < kOpaqueFrom)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

QImage clearedShadow(const QImage& render)
{
    QImage image = render.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            if (qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0)
                line[x] = 0;
        }
    }
    return image;
}

QRect heroFrame(const QImage& render)
{
    const QRect car = opaqueBounds(render);
    if (car.isEmpty())
        return {};
    // 6 % of the car's width at either side, 10 % of its height above and 25 % below.
    const double side = car.width() * 0.06;
    double left = car.left() - side;
    double width = car.width() + 2 * side;
    double top = car.top() - car.height() * 0.10;
    double height = car.height() * 1.35;
    // Then widened or heightened about that box to the hero's shape.
    if (width / height > kHeroAspect) {
        // A car of 1000 by 400 gives 1120 by 540, too wide, so the height becomes about 833 and
        // top moves up by about 146.
        const double grown = width / kHeroAspect;
        top -= (grown - height) / 2;
        height = grown;
    } else {
        const double grown = height * kHeroAspect;
        left -= (grown - width) / 2;
        width = grown;
    }
    // left and top can be negative, where a bare int() would round towards the car.
    return QRect(int(std::floor(left)), int(std::floor(top)), int(std::ceil(width)), int(std::ceil(height)));
}

QImage heroPicture(const QImage& render)
{
    const QImage cleared = clearedShadow(render);
    const QRect frame = heroFrame(cleared);
    if (frame.isEmpty())
        return {};
    QImage picture(frame.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage is uninitialised, and drawImage leaves the area beyond the render untouched.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), cleared, frame);
    return picture;
}

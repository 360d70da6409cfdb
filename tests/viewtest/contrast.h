#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

#include <algorithm>
#include <cmath>

// How well a colour reads on another in a view test's shot: the contrast ratio of their
// relative luminances (1:1 for equal colours, 21:1 for black on white).
namespace contrast {

inline double luminance(QColor color)
{
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

inline double ratio(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The highest ratio to `page` of any pixel of an area (in window points) of a shot: how
// well the strongest pixels of a text drawn there read on the page.
inline double strongest(const QImage& shot, const QRectF& area, QColor page)
{
    const double scale = shot.devicePixelRatio();
    const QRect pixels = QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect() & shot.rect();
    double best = 1;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            best = std::max(best, ratio(QColor(shot.pixel(x, y)), page));
    return best;
}

} // namespace contrast

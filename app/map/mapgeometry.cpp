#include "map/mapgeometry.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace MapGeometry {

namespace {
    // Web-Mercator ends where y would reach infinity; the map stops at the usual square.
    constexpr double maxLatitude = 85.05112878;
} // namespace

QPointF mapPoint(double latitude, double longitude)
{
    const double lat = std::clamp(latitude, -maxLatitude, maxLatitude);
    const double x = (longitude + 180.0) / 360.0;
    const double sine = std::sin(qDegreesToRadians(lat));
    const double y = 0.5 - std::log((1 + sine) / (1 - sine)) / (4 * M_PI);
    return {x * worldSize, y * worldSize};
}

double latitudeOf(QPointF point)
{
    const double y = 0.5 - point.y() / worldSize;
    return qRadiansToDegrees(std::atan(std::sinh(2 * M_PI * y)));
}

double longitudeOf(QPointF point)
{
    return point.x() / worldSize * 360.0 - 180.0;
}

QRectF regionRect(double latitude, double longitude, double latitudeSpan, double longitudeSpan)
{
    const QPointF topLeft = mapPoint(latitude + latitudeSpan / 2, longitude - longitudeSpan / 2);
    const QPointF bottomRight = mapPoint(latitude - latitudeSpan / 2, longitude + longitudeSpan / 2);
    return QRectF(topLeft, bottomRight).normalized();
}

Viewport fit(const QRectF& rect, const QSizeF& size, const QMarginsF& padding)
{
    const double width = std::max(1.0, size.width() - padding.left() - padding.right());
    const double height = std::max(1.0, size.height() - padding.top() - padding.bottom());
    const double scale = std::max({rect.width() / width, rect.height() / height, 1e-6});
    // The rect's centre sits in the middle of what the padding leaves.
    const QPointF offset((padding.left() - padding.right()) / 2, (padding.top() - padding.bottom()) / 2);
    return {rect.center() - offset * scale, scale};
}

QRectF visibleRect(const Viewport& viewport, const QSizeF& size)
{
    const QSizeF span = size * viewport.pointsPerPixel;
    return {viewport.center - QPointF(span.width() / 2, span.height() / 2), span};
}

int tileZoom(double pointsPerPixel)
{
    if (!(pointsPerPixel > 0))
        return maxZoom;
    // At zoom z a tile of tilePixels pixels covers worldSize / 2^z map points.
    const double zoom = std::log2(worldSize / (tilePixels * pointsPerPixel));
    return std::clamp(int(std::lround(zoom)), 0, maxZoom);
}

} // namespace MapGeometry

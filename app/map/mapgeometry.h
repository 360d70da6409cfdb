#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// Web-Mercator map points: the whole world is a square of 2^28 points, x growing to
// the east from longitude -180 and y growing to the south from the top of the map.
// Coordinates go in and come out in degrees, as given: no change of datum.
namespace MapGeometry {

inline constexpr double worldSize = 268435456.0; // 2^28
// The map points of one 256-pixel tile at zoom 0; zoom z halves it z times.
inline constexpr double tilePixels = 256.0;
inline constexpr int maxZoom = 19;

QPointF mapPoint(double latitude, double longitude);
// Latitude (y) and longitude (x) of a map point.
double latitudeOf(QPointF point);
double longitudeOf(QPointF point);

// The map rectangle of a region: a centre and spans in degrees.
QRectF regionRect(double latitude, double longitude, double latitudeSpan, double longitudeSpan);

// The view of rect in a viewport of the given size with the given padding (in
// viewport pixels) on each side: the centre and the map points per pixel that fit the
// whole rect into what the padding leaves.
struct Viewport {
    QPointF center;
    double pointsPerPixel = 0;
};
Viewport fit(const QRectF& rect, const QSizeF& size, const QMarginsF& padding);

// The visible map rectangle of a viewport.
QRectF visibleRect(const Viewport& viewport, const QSizeF& size);

// The tile zoom level for a scale, from 0 to maxZoom.
int tileZoom(double pointsPerPixel);

} // namespace MapGeometry

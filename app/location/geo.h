#pragma once

#include <QPointF>
#include <QString>

#include <optional>

// A position in degrees, exactly as reported: the car's and the trips' are GCJ-02 and
// are never converted.
struct GeoPoint {
    double lat = 0;
    double lon = 0;
    bool operator==(const GeoPoint&) const = default;
};

namespace Geo {

// The distance between two positions on the WGS-84 ellipsoid, in metres.
double distanceMeters(const GeoPoint& a, const GeoPoint& b);

// The map point of a position (see MapGeometry).
QPointF mapPoint(const GeoPoint& point);

// A usable fix: finite, within ±90 and ±180, and not exactly 0, 0.
bool isUsableFix(double lat, double lon);

// The shortest decimal text that reads back as the same number, with ".0" added to a
// whole number (31.2304, 121.0).
QString coordinateText(double value);

} // namespace Geo

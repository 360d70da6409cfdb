/*
 * Measures, checks and prints positions in degrees; the geodesic comes from GeographicLib and the
 * projection from MapGeometry.
 */
#include "location/geo.h"

#include "map/mapgeometry.h"

#include <GeographicLib/Geodesic.hpp>

#include <QLocale>

#include <cmath>

namespace Geo {

double distanceMeters(const GeoPoint& a, const GeoPoint& b)
{
    double metres = 0;
    GeographicLib::Geodesic::WGS84().Inverse(a.lat, a.lon, b.lat, b.lon, metres);
    return metres;
}

QPointF mapPoint(const GeoPoint& point)
{
    return MapGeometry::mapPoint(point.lat, point.lon);
}

bool isUsableFix(double lat, double lon)
{
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) > 90 || std::abs(lon) > 180)
        return false;
    // Only the pair is refused: 0, 121 is still a usable fix.
    return !(lat == 0 && lon == 0);
}

QString coordinateText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // 121 becomes "121.0"; a whole number printed with an exponent, such as 1e+20, stays as it is.
    if (std::isfinite(value) && std::trunc(value) == value && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace Geo

/*
 * Converts between degrees and plan points and works out from coordinates alone where streets,
 * parks and rivers lie. No state is kept, so the same place gives the same answer on every call.
 * The water test picks a river by y, then measures north-south to its winding centre line.
 */
#include "cloudsim/cityplan.h"

#include <cmath>

namespace CityPlan {

namespace {

    // The rivers follow one another every riverPeriod plan points from north to south;
    // riverOffset puts one about 500 m south of the demo car, so that the location page
    // shows water.
    constexpr double riverPeriod = 7680;
    constexpr double riverOffset = 4816;
    constexpr double riverWavelength = 5120;

} // namespace

QPointF fromLatLon(double lat, double lon)
{
    const double x = (lon + 180) / 360 * worldSize;
    const double sinLat = std::sin(lat * M_PI / 180);
    // y grows southwards: the equator gives 0.5 * worldSize = 8388608, and the poles have no
    // finite y.
    const double y = (0.5 - std::log((1 + sinLat) / (1 - sinLat)) / (4 * M_PI)) * worldSize;
    return {x, y};
}

QPointF toLatLon(QPointF plan)
{
    const double lon = plan.x() / worldSize * 360 - 180;
    const double n = M_PI * (1 - 2 * plan.y() / worldSize);
    const double lat = std::atan(std::sinh(n)) * 180 / M_PI;
    return {lon, lat};
}

double metresBetween(QPointF a, QPointF b)
{
    constexpr double radius = 6371008.8;
    const double toRad = M_PI / 180;
    const double dLat = (b.y() - a.y()) * toRad;
    const double dLon = (b.x() - a.x()) * toRad;
    const double h = std::pow(std::sin(dLat / 2), 2)
        + std::cos(a.y() * toRad) * std::cos(b.y() * toRad) * std::pow(std::sin(dLon / 2), 2);
    return 2 * radius * std::asin(std::sqrt(h));
}

int nearestStreet(double coordinate)
{
    return int(std::lround(coordinate / streetSpacing));
}

bool isPark(int column, int row)
{
    // Unsigned arithmetic lets negative indices and overflow wrap predictably; block (0, 0) hashes
    // to 0, a park.
    const unsigned hash = unsigned(column) * 73856093u ^ unsigned(row) * 19349663u;
    return hash % 13 == 0;
}

double riverCentre(int river, double x)
{
    return river * riverPeriod + riverOffset + riverSwing * std::sin(2 * M_PI * x / riverWavelength);
}

int riverAt(double y)
{
    // Rounding suffices because swing plus half width, 240 + 55 = 295, stays far below half a
    // period, 3840.
    return int(std::lround((y - riverOffset) / riverPeriod));
}

bool isWater(QPointF plan)
{
    return std::abs(plan.y() - riverCentre(riverAt(plan.y()), plan.x())) < riverHalfWidth;
}

} // namespace CityPlan

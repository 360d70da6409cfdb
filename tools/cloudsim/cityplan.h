#pragma once

#include <QPointF>
#include <QRectF>

// The made-up town the fake cloud's map tiles draw and its trips drive through: a grid
// of streets with an avenue every fifth street, blocks between them (some of them
// parks), and rivers that wind across from west to east. Positions are plan points:
// Web-Mercator pixels at zoom 16 (256-pixel tiles), about 2 m each in the demo car's
// town; the plan has no text.
namespace CityPlan {

constexpr int planZoom = 16;
constexpr double worldSize = double(256 << planZoom); // plan points across the world
constexpr double streetSpacing = 96; // between neighbouring streets, about 200 m
constexpr int avenueEvery = 5; // every fifth street is an avenue
constexpr double streetWidth = 6;
constexpr double avenueWidth = 12;

// A plan point of a position in degrees, and back.
QPointF fromLatLon(double lat, double lon);
QPointF toLatLon(QPointF plan); // x = longitude, y = latitude
// The distance between two positions (x = longitude, y = latitude) on the globe.
double metresBetween(QPointF a, QPointF b);

// The street line with this index, vertical (x) or horizontal (y).
constexpr double street(int index)
{
    return index * streetSpacing;
}
constexpr bool isAvenue(int index)
{
    return index % avenueEvery == 0;
}
// The nearest street index to a plan coordinate.
int nearestStreet(double coordinate);

// Whether a block is a park: a few blocks, scattered, the same on every tile.
bool isPark(int column, int row);

// The rivers, numbered from north to south: where a river's centre line lies at x, the
// river whose line swings around y, and whether a point is in a river.
constexpr double riverHalfWidth = 55;
constexpr double riverSwing = 240; // how far a river's line strays north and south
double riverCentre(int river, double x);
int riverAt(double y);
bool isWater(QPointF plan);

// The colours of the tiles, before the map mutes them.
namespace Colour {
    constexpr unsigned land = 0xF0ECE3;
    constexpr unsigned block = 0xE2DCCF;
    constexpr unsigned park = 0xB5DC9B;
    constexpr unsigned water = 0x8FBCE6;
    constexpr unsigned street = 0xFFFFFF;
    constexpr unsigned avenue = 0xFFE8A8;
} // namespace Colour

} // namespace CityPlan

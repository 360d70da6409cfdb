/*
 * Draws map tiles of the CityPlan town and answers place and route lookups with made-up but
 * repeatable data. addMapRoutes() registers the handlers, which check the request and pass its
 * values to mapTilePng(), regeoAnswer() or directionsAnswer(). Coordinates travel as
 * "longitude,latitude" text, which lngLat() reads and pointText() writes. The answers depend on
 * the request and the plan alone, with no changing state between them, so the handlers can run on
 * several server threads without a lock.
 */
#include "cloudsim/maproutes.h"

#include "cloudsim/cityplan.h"

#include "cloudcore/constants.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPolygonF>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>

namespace {

// SimRequest::query is raw text, so the value is decoded here: "%2C" becomes the comma that
// lngLat() splits at. An absent parameter gives an empty string, the same as one sent without a
// value.
QString queryValue(const SimRequest& request, const QString& name)
{
    return QUrlQuery(request.query).queryItemValue(name, QUrl::FullyDecoded);
}

// Gives x = longitude and y = latitude. Anything but two numbers around a single comma gives
// nullopt, including the empty text of a missing parameter.
std::optional<QPointF> lngLat(const QString& text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 2)
        return std::nullopt;
    bool okX = false, okY = false;
    const QPointF point(parts[0].toDouble(&okX), parts[1].toDouble(&okY));
    if (!okX || !okY)
        return std::nullopt;
    return point;
}

QString pointText(QPointF p)
{
    return QStringLiteral("%1,%2").arg(p.x(), 0, 'f', 6).arg(p.y(), 0, 'f', 6);
}

// The failure is told in the body alone: the HTTP status stays 200, json()'s default, so a client
// has to look at "status".
SimAnswer badKey()
{
    return SimAnswer::json({{QStringLiteral("status"), QStringLiteral("0")},
                            {QStringLiteral("info"), QStringLiteral("INVALID_USER_KEY")}});
}

} // namespace

QByteArray mapTilePng(int z, int x, int y)
{
    using namespace CityPlan;
    // Image and painter are local to the call, so tiles can be drawn on several threads at once.
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(Colour::land));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // Plan points per tile pixel, and the tile's part of the plan.
    const double scale = std::ldexp(1.0, planZoom - z);
    // One zoom level out from planZoom the scale is 2, so tile x = 3 covers plan points 1536 to
    // 2048.
    const QRectF area(x * 256 * scale, y * 256 * scale, 256 * scale, 256 * scale);
    const auto onTile = [&](const QRectF& plan) {
        return QRectF((plan.left() - area.left()) / scale, (plan.top() - area.top()) / scale, plan.width() / scale,
                      plan.height() / scale);
    };
    // Rounding outwards takes in the streets just off the tile, whose width or neighbouring blocks
    // may reach into it.
    const int firstColumn = int(std::floor(area.left() / streetSpacing));
    const int lastColumn = int(std::ceil(area.right() / streetSpacing));
    const int firstRow = int(std::floor(area.top() / streetSpacing));
    const int lastRow = int(std::ceil(area.bottom() / streetSpacing));
    const double spacing = streetSpacing / scale; // tile pixels from one street to the next

    // Blocks: parks once they can be told apart, buildings closer in.
    if (spacing >= 12) {
        // Half an avenue plus a margin is left free on all four sides, whichever kind of street
        // borders the block.
        const double inset = avenueWidth / 2 + 3;
        // A block lies between its own column and the next, hence "<" here where the street loop
        // below uses "<=".
        for (int column = firstColumn; column < lastColumn; ++column)
            for (int row = firstRow; row < lastRow; ++row) {
                const QRectF block(street(column) + inset, street(row) + inset, streetSpacing - 2 * inset,
                                   streetSpacing - 2 * inset);
                if (isPark(column, row))
                    painter.fillRect(onTile(block), QColor::fromRgb(Colour::park));
                else if (spacing >= 48)
                    painter.fillRect(onTile(block), QColor::fromRgb(Colour::block));
            }
    }

    // Streets as bands across the tile, never thinner than a pixel.
    const auto streets = [&](bool vertical, bool avenues) {
        const double planWidth = avenues ? avenueWidth : streetWidth;
        // One tile pixel is scale plan points, so the minimum is given in those: at scale 16 an
        // avenue is at least 24 points wide, which is 1.5 pixels.
        const double width = std::max(planWidth, (avenues ? 1.5 : 1.0) * scale);
        const QColor colour = QColor::fromRgb(avenues ? Colour::avenue : Colour::street);
        for (int index = vertical ? firstColumn : firstRow; index <= (vertical ? lastColumn : lastRow); ++index) {
            if (isAvenue(index) != avenues)
                continue;
            const double at = street(index) - width / 2;
            painter.fillRect(onTile(vertical ? QRectF(at, area.top(), width, area.height())
                                             : QRectF(area.left(), at, area.width(), width)),
                             colour);
        }
    };
    // The order of painting from here on decides what lies on top: side streets, west-east
    // avenues, rivers, then north-south avenues.
    if (spacing >= 12) {
        streets(true, false);
        streets(false, false);
    }
    // The same limit of 12 pixels, but measured between avenues, so they remain on tiles too far
    // out for the side streets.
    const bool avenuesShow = spacing * avenueEvery >= 12;
    if (avenuesShow)
        streets(false, true);

    // The rivers, once wider than half a pixel, over the streets that end at their banks;
    // the avenues from north to south cross them on bridges.
    const double reach = riverSwing + riverHalfWidth;
    const bool riversShow = 2 * riverHalfWidth / scale >= 0.5;
    painter.setBrush(QColor::fromRgb(Colour::water));
    // The range is widened by reach because a river whose middle line runs off the tile can still
    // swing into it.
    for (int river = riverAt(area.top() - reach); riversShow && river <= riverAt(area.bottom() + reach); ++river) {
        QPolygonF north, south;
        const double step = 4 * scale;
        // The banks are sampled every 4 tile pixels and one step beyond both sides, so that the
        // polygon's end edges fall outside the picture.
        for (double px = area.left() - step; px <= area.right() + step; px += step) {
            const double centre = riverCentre(river, px);
            north.append(QPointF((px - area.left()) / scale, (centre - riverHalfWidth - area.top()) / scale));
            // Prepending makes the south bank run from right to left, so north + south is one
            // outline around the water; in the same direction the two banks would cross over.
            south.prepend(QPointF((px - area.left()) / scale, (centre + riverHalfWidth - area.top()) / scale));
        }
        painter.drawPolygon(north + south);
    }
    // Drawn after the water, as these are the bridges; painted with the other avenues they would
    // be cut by the river.
    if (avenuesShow)
        streets(true, true);
    // Painting has to be finished before the image is encoded.
    painter.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

SimAnswer regeoAnswer(const QString& location)
{
    const auto point = lngLat(location);
    if (!point)
        return SimAnswer::json({{QStringLiteral("status"), QStringLiteral("0")},
                                {QStringLiteral("info"), QStringLiteral("INVALID_PARAMS")}});
    // Latitude comes first here, the reverse of the request: "121.4737,31.2304" gives a name
    // ending in "31.2304,121.4737". The name thus tells which point was asked for, while the
    // address below is the same for all points.
    const QString name = QStringLiteral("模拟停车场 %1,%2").arg(point->y(), 0, 'f', 4).arg(point->x(), 0, 'f', 4);
    QJsonObject poi{{QStringLiteral("name"), name}};
    QJsonObject regeocode{{QStringLiteral("formatted_address"), QStringLiteral("模拟市模拟区模拟路 1 号")},
                          {QStringLiteral("pois"), QJsonArray{poi}}};
    return SimAnswer::json({{QStringLiteral("status"), QStringLiteral("1")}, {QStringLiteral("regeocode"), regeocode}});
}

SimAnswer directionsAnswer(const QString& origin, const QString& destination, bool walking)
{
    const auto from = lngLat(origin);
    const auto to = lngLat(destination);
    if (!from || !to)
        return SimAnswer::json({{QStringLiteral("status"), QStringLiteral("0")},
                                {QStringLiteral("info"), QStringLiteral("INVALID_PARAMS")}});
    // Three steps with a bend, so that the line is not the straight one.
    const QPointF bend1(from->x() + (to->x() - from->x()) * 0.5, from->y());
    // From 121.0,31.0 to 121.2,31.4 the line goes east to 121.1,31.0, north to 121.1,31.4, then
    // east again. Each step starts at the point where the one before ended, so the polylines join
    // up.
    const QPointF bend2(bend1.x(), to->y());
    QJsonArray steps;
    steps.append(QJsonObject{{QStringLiteral("polyline"), pointText(*from) + u';' + pointText(bend1)}});
    steps.append(QJsonObject{{QStringLiteral("polyline"), pointText(bend1) + u';' + pointText(bend2)}});
    steps.append(QJsonObject{{QStringLiteral("polyline"), pointText(bend2) + u';' + pointText(*to)}});
    const double distance = CityPlan::metresBetween(*from, bend1) + CityPlan::metresBetween(bend1, bend2)
        + CityPlan::metresBetween(bend2, *to);
    // In metres per second: 1000 m take 800 s on foot and 125 s by car. Distance and duration go
    // out as strings of whole numbers, and equal end points give "0" for both.
    const double speed = walking ? 1.25 : 8.0;
    QJsonObject path{{QStringLiteral("distance"), QString::number(std::lround(distance))},
                     {QStringLiteral("duration"), QString::number(std::lround(distance / speed))},
                     {QStringLiteral("steps"), steps}};
    return SimAnswer::json({{QStringLiteral("status"), QStringLiteral("1")},
                            {QStringLiteral("route"), QJsonObject{{QStringLiteral("paths"), QJsonArray{path}}}}});
}

void addMapRoutes(CloudSim& sim)
{
    const QString tiles = constants::mapTileTemplate();
    const qsizetype placeholder = tiles.indexOf(QLatin1String("{z}"));
    // A template without "{z}", or with nothing before it, gives no tile route, as there would be
    // no prefix to match.
    if (placeholder > 0) {
        const QString prefix = tiles.left(placeholder);
        // The request's path has no host, so only the path part of the prefix is cut off: with
        // "/tiles/" before "{z}", "/tiles/5/3/7.png" leaves "5/3/7.png" for the pattern.
        const QString pathPrefix = QUrl(prefix).path();
        sim.addRoute(
            QStringLiteral("mapTile"), QStringLiteral("GET"), prefix,
            [pathPrefix](const SimRequest& request) {
                static const QRegularExpression pattern(QStringLiteral("^(\\d+)/(\\d+)/(\\d+)\\.png$"));
                const auto match = pattern.match(request.path.mid(pathPrefix.size()));
                if (!match.hasMatch())
                    return SimAnswer::raw(404, "no such tile");
                const int z = match.captured(1).toInt(), x = match.captured(2).toInt(), y = match.captured(3).toInt();
                // Zoom z has 2^z tiles a side, so z = 2 allows x and y from 0 to 3. The limit on z
                // is tested first and keeps the shifts within an int.
                if (z > 22 || x >= (1 << z) || y >= (1 << z))
                    return SimAnswer::raw(404, "no such tile");
                SimAnswer answer = SimAnswer::raw(200, mapTilePng(z, x, y), QStringLiteral("image/png"));
                // A tile's picture follows from z, x and y alone, so a client may keep it for a
                // day (86400 s).
                answer.headers.append({QStringLiteral("Cache-Control"), QStringLiteral("max-age=86400")});
                return answer;
            },
            true);
    }
    // The lookups have a base address of their own; without it the tile route added above still
    // works.
    const QString web = constants::amapWebBaseURL();
    if (web.isEmpty())
        return;
    sim.addRoute(QStringLiteral("regeo"), QStringLiteral("GET"), web + QStringLiteral("/v3/geocode/regeo"),
                 [](const SimRequest& request) {
                     // Any key that is not empty is accepted, and it is checked before the other
                     // parameters.
                     if (queryValue(request, QStringLiteral("key")).isEmpty())
                         return badKey();
                     return regeoAnswer(queryValue(request, QStringLiteral("location")));
                 });
    // The mode serves as both route name and last path segment. The handler captures walking by
    // value because it is called long after this loop has ended.
    for (const bool walking : {true, false}) {
        const QString mode = walking ? QStringLiteral("walking") : QStringLiteral("driving");
        sim.addRoute(mode, QStringLiteral("GET"), web + QStringLiteral("/v3/direction/") + mode,
                     [walking](const SimRequest& request) {
                         if (queryValue(request, QStringLiteral("key")).isEmpty())
                             return badKey();
                         return directionsAnswer(queryValue(request, QStringLiteral("origin")),
                                                 queryValue(request, QStringLiteral("destination")), walking);
                     });
    }
}

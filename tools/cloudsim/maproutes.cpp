#include "cloudsim/maproutes.h"

#include "cloudcore/constants.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>

namespace {

// Digits drawn as 3 × 5 cells, row by row, so that no font is needed.
constexpr const char* digitCells[] = {
    "111101101101111", "010110010010111", "111001111100111", "111001111001111", "101101111001001",
    "111100111001111", "111100111101111", "111001001001001", "111101111101111", "111101111001111",
};

void drawText(QPainter& painter, const QString& text, QPoint at, int cell)
{
    int x = at.x();
    for (const QChar c : text) {
        if (c.isDigit()) {
            const char* cells = digitCells[c.digitValue()];
            for (int i = 0; i < 15; ++i)
                if (cells[i] == '1')
                    painter.fillRect(x + (i % 3) * cell, at.y() + (i / 3) * cell, cell, cell, Qt::black);
        } else {
            // A slash between the numbers.
            for (int i = 0; i < 5; ++i)
                painter.fillRect(x + (i < 2 ? 2 : i < 4 ? 1 : 0) * cell, at.y() + i * cell, cell, cell, Qt::black);
        }
        x += 4 * cell;
    }
}

QString queryValue(const SimRequest& request, const QString& name)
{
    return QUrlQuery(request.query).queryItemValue(name, QUrl::FullyDecoded);
}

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

QString pointText(QPointF p)
{
    return QStringLiteral("%1,%2").arg(p.x(), 0, 'f', 6).arg(p.y(), 0, 'f', 6);
}

SimAnswer badKey()
{
    return SimAnswer::json({{QStringLiteral("status"), QStringLiteral("0")},
                            {QStringLiteral("info"), QStringLiteral("INVALID_USER_KEY")}});
}

} // namespace

QByteArray mapTilePng(int z, int x, int y)
{
    QImage image(256, 256, QImage::Format_RGB32);
    // Neighbouring tiles differ in colour, so that a seam or a wrong tile shows.
    const int hue = (x * 53 + y * 97 + z * 31) % 360;
    image.fill(QColor::fromHsv(hue, 90, 235));
    QPainter painter(&image);
    painter.fillRect(0, 0, 256, 2, QColor(120, 120, 120));
    painter.fillRect(0, 0, 2, 256, QColor(120, 120, 120));
    drawText(painter, QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y), QPoint(12, 12), 4);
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
    const QPointF bend2(bend1.x(), to->y());
    QJsonArray steps;
    steps.append(QJsonObject{{QStringLiteral("polyline"), pointText(*from) + u';' + pointText(bend1)}});
    steps.append(QJsonObject{{QStringLiteral("polyline"), pointText(bend1) + u';' + pointText(bend2)}});
    steps.append(QJsonObject{{QStringLiteral("polyline"), pointText(bend2) + u';' + pointText(*to)}});
    const double distance = metresBetween(*from, bend1) + metresBetween(bend1, bend2) + metresBetween(bend2, *to);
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
    if (placeholder > 0) {
        const QString prefix = tiles.left(placeholder);
        const QString pathPrefix = QUrl(prefix).path();
        sim.addRoute(
            QStringLiteral("mapTile"), QStringLiteral("GET"), prefix,
            [pathPrefix](const SimRequest& request) {
                static const QRegularExpression pattern(QStringLiteral("^(\\d+)/(\\d+)/(\\d+)\\.png$"));
                const auto match = pattern.match(request.path.mid(pathPrefix.size()));
                if (!match.hasMatch())
                    return SimAnswer::raw(404, "no such tile");
                const int z = match.captured(1).toInt(), x = match.captured(2).toInt(), y = match.captured(3).toInt();
                if (z > 22 || x >= (1 << z) || y >= (1 << z))
                    return SimAnswer::raw(404, "no such tile");
                SimAnswer answer = SimAnswer::raw(200, mapTilePng(z, x, y), QStringLiteral("image/png"));
                answer.headers.append({QStringLiteral("Cache-Control"), QStringLiteral("max-age=86400")});
                return answer;
            },
            true);
    }
    const QString web = constants::amapWebBaseURL();
    if (web.isEmpty())
        return;
    sim.addRoute(QStringLiteral("regeo"), QStringLiteral("GET"), web + QStringLiteral("/v3/geocode/regeo"),
                 [](const SimRequest& request) {
                     if (queryValue(request, QStringLiteral("key")).isEmpty())
                         return badKey();
                     return regeoAnswer(queryValue(request, QStringLiteral("location")));
                 });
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

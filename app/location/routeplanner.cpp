/*
 * Gets a route between two points and keeps it for the map. replanIfNeeded() calls plan() once an
 * end has moved far enough; plan() notes the ends, cancels the request before it and starts
 * request(), a coroutine that fetches the answer and has parseDirections() read it on a worker
 * thread. handleResult() then stores either the route or a straight line and raises the version.
 * Two things keep late answers out: each request has its own cancellation token, and its ends are
 * compared with those noted last.
 */
#include "location/routeplanner.h"

#include "location/placenames.h"

#include "async/detached.h"
#include "async/whenfinished.h"
#include "cloudcore/constants.h"
#include "map/mapgeometry.h"
#include "net/http.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineF>
#include <QPointer>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// The upper limits are exclusive: 1499 m is walked and 1500 m driven, and an origin that moved
// exactly 50 m is planned anew.
constexpr double walkingBelowMeters = 1500;
constexpr double originMoveMeters = 50;
constexpr double destinationMoveMeters = 10;
constexpr double sameRequestMeters = 1;

// Fixed notation keeps a value near zero from getting an exponent. Lat 39.9, lon 116.4 gives
// "116.400000,39.900000".
QString lngLat(const GeoPoint& point)
{
    return QStringLiteral("%1,%2").arg(point.lon, 0, 'f', 6).arg(point.lat, 0, 'f', 6);
}

// Takes numbers written as JSON strings: "1250" reads as 1250, while a JSON number, "-1", "inf"
// and text that is no number give nothing.
std::optional<double> numberText(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    const double number = value.toString().toDouble(&ok);
    if (!ok || !std::isfinite(number) || number < 0)
        return std::nullopt;
    return number;
}

} // namespace

RoutePlanner::RoutePlanner(QObject* parent) : QObject(parent) { }

RoutePlanner::~RoutePlanner()
{
    // A request still waiting finds its token cancelled and ends without a result.
    if (m_current)
        m_current->cancel();
}

QVariantList RoutePlanner::polylineMapPoints() const
{
    QVariantList points;
    points.reserve(m_polyline.size());
    for (const GeoPoint& point : m_polyline)
        points.append(Geo::mapPoint(point));
    return points;
}

void RoutePlanner::replanIfNeeded(bool active, const GeoPoint& origin, const GeoPoint& destination)
{
    if (!active)
        return;
    // Compared with the ends last asked for, not with those of the last call, so small steps add
    // up: three moves of 20 m the same way make 60 m and a new request. A failed request leaves
    // its ends noted too, so it is not repeated from here until such a move.
    if (m_lastOrigin && m_lastDestination && Geo::distanceMeters(origin, *m_lastOrigin) < originMoveMeters
        && Geo::distanceMeters(destination, *m_lastDestination) < destinationMoveMeters)
        return;
    plan(origin, destination);
}

void RoutePlanner::plan(const GeoPoint& origin, const GeoPoint& destination)
{
    m_lastOrigin = origin;
    m_lastDestination = destination;
    if (m_current)
        m_current->cancel();
    const double straight = Geo::distanceMeters(origin, destination);
    const bool walking = straight < walkingBelowMeters;
    CancellationToken cancel;
    // Set before the request starts: without a key or service address request() has nothing to
    // wait for and can reach handleResult(), which clears m_current, before plan() returns.
    m_current = cancel;
    startDetached(request(origin, destination, walking, straight, cancel), "RoutePlanner::request");
}

void RoutePlanner::stop()
{
    // With no request in flight the noted ends stay, so stopping after an answer does not cause a
    // new request for the same place.
    if (!m_current)
        return;
    m_current->cancel();
    m_current.reset();
    // No answer came for these ends.
    m_lastOrigin.reset();
    m_lastDestination.reset();
}

// The ends are taken by value because the coroutine goes on after its caller has returned, when
// references could dangle. Without a key or address, and after a transport error, reply stays
// empty and the straight line is stored.
QCoro::Task<> RoutePlanner::request(GeoPoint origin, GeoPoint destination, bool walking, double straight,
                                    CancellationToken cancel)
{
    QPointer<RoutePlanner> self(this);
    std::optional<Http::Reply> reply;
    const QString key = PlaceNames::storedAmapKey();
    const QUrl url = key.isEmpty() ? QUrl() : directionsUrl(key, origin, destination, walking);
    if (!url.isEmpty()) {
        try {
            reply = co_await Http::send(url, "GET", {}, std::nullopt, std::chrono::seconds(20), cancel);
        } catch (const TransportError&) {
            reply.reset();
        }
    }
    // A cancelled request (a newer one, or the planner stopped) ends without a word.
    if (!self || cancel.isCancelled())
        co_return;
    // The token is asked again here because plan() or stop() may cancel while the worker is still
    // parsing.
    const auto done = [self, origin, destination, walking, straight,
                       cancel](const std::optional<DirectionsRoute>& route) {
        if (!cancel.isCancelled())
            self->handleResult(route, origin, destination, walking, straight);
    };
    if (!reply || reply->status != 200) {
        done(std::nullopt);
        co_return;
    }
    // A long route is a large answer: read on a worker.
    whenFinished(QtConcurrent::run(&RoutePlanner::parseDirections, std::move(reply->body)), self.data(), done);
}

void RoutePlanner::handleResult(const std::optional<DirectionsRoute>& route, const GeoPoint& origin,
                                const GeoPoint& destination, bool walking, double straight)
{
    // The request in flight has ended.
    m_current.reset();
    if (!m_lastOrigin || !m_lastDestination)
        return;
    // An answer to an older request.
    if (Geo::distanceMeters(origin, *m_lastOrigin) >= sameRequestMeters
        || Geo::distanceMeters(destination, *m_lastDestination) >= sameRequestMeters)
        return;
    if (route) {
        m_polyline = route->line;
        m_isFallback = false;
        m_distance = route->distanceMeters;
        m_eta = route->durationSeconds;
        m_walking = walking;
    } else {
        // The straight line has a length but no known travel time or mode, so those two are
        // emptied rather than left over from the route before.
        m_polyline = {origin, destination};
        m_isFallback = true;
        m_distance = straight;
        m_eta.reset();
        m_walking.reset();
    }
    // Raised after the fields above agree with each other, because the one signal serves all the
    // properties.
    ++m_version;
    emit versionChanged();
}

QUrl RoutePlanner::directionsUrl(const QString& key, const GeoPoint& origin, const GeoPoint& destination, bool walking)
{
    const QString base = constants::amapWebBaseURL();
    if (base.isEmpty())
        return {};
    QUrl url(base + (walking ? QStringLiteral("/v3/direction/walking") : QStringLiteral("/v3/direction/driving")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("origin"), lngLat(origin));
    query.addQueryItem(QStringLiteral("destination"), lngLat(destination));
    // Encoded here because QUrlQuery leaves a "+" as it is, which a server may read as a blank:
    // "a+b" is sent as "a%2Bb".
    query.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(key)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

std::optional<DirectionsRoute> RoutePlanner::parseDirections(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    // Compared as a JSON string: a number 1 does not match.
    if (root.value(u"status") != QJsonValue(QStringLiteral("1")))
        return std::nullopt;
    const QJsonArray paths = root.value(u"route").toObject().value(u"paths").toArray();
    if (paths.isEmpty() || !paths.first().isObject())
        return std::nullopt;
    const QJsonObject path = paths.first().toObject();
    const auto distance = numberText(path.value(u"distance"));
    const auto duration = numberText(path.value(u"duration"));
    if (!distance || !duration)
        return std::nullopt;
    DirectionsRoute route{{}, *distance, *duration};
    // One unusable step or pair drops the whole route, since leaving it out would join its
    // neighbours by a line that is no part of the way.
    for (const QJsonValue& step : path.value(u"steps").toArray()) {
        const QJsonValue polyline = step.toObject().value(u"polyline");
        if (!polyline.isString())
            return std::nullopt;
        for (const QString& pair : polyline.toString().split(u';', Qt::SkipEmptyParts)) {
            const QStringList parts = pair.split(u',');
            bool okLon = false, okLat = false;
            // value() yields an empty string past the end, so a pair without a comma can be read
            // before its size is checked.
            const double lon = parts.value(0).toDouble(&okLon);
            const double lat = parts.value(1).toDouble(&okLat);
            if (parts.size() != 2 || !okLon || !okLat || !Geo::isUsableFix(lat, lon))
                return std::nullopt;
            const GeoPoint point{lat, lon};
            // Steps share their ends: the joined line keeps each point once.
            if (route.line.isEmpty() || route.line.last() != point)
                route.line.append(point);
        }
    }
    if (route.line.size() < 2)
        return std::nullopt;
    route.line = boundedLine(route.line);
    return route;
}

QList<GeoPoint> RoutePlanner::boundedLine(const QList<GeoPoint>& line)
{
    if (line.size() <= maxLinePoints)
        return line;
    QList<QPointF> points;
    points.reserve(line.size());
    for (const GeoPoint& point : line)
        points.append(Geo::mapPoint(point));
    double length = 0;
    for (qsizetype i = 1; i < points.size(); ++i)
        length += QLineF(points[i - 1], points[i]).length();
    // Each point kept between the ends stands for at least `step` of the way, so no
    // more than maxLinePoints - 2 of them fit in it.
    const double closestPixel = MapGeometry::worldSize / (256.0 * (1 << MapGeometry::maxZoom));
    // With 10000 points 1 apart the length is 9999 and the share 9999 / 4998, about 2.0006; if
    // that is above a pixel, each third inner point is kept, 3332 and the two ends. A line that
    // stands still has length 0, and a step of 0 would keep all its points.
    const double step = std::max(closestPixel, length / (maxLinePoints - 2));
    QList<GeoPoint> kept{line.first()};
    double along = 0;
    for (qsizetype i = 1; i + 1 < line.size(); ++i) {
        along += QLineF(points[i - 1], points[i]).length();
        if (along >= step) {
            kept.append(line[i]);
            along = 0;
        }
    }
    kept.append(line.last());
    return kept;
}

#pragma once

#include "location/geo.h"

#include "async/cancellation.h"

#include <QList>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

// One route of the directions service: its line, length and travel time.
struct DirectionsRoute {
    QList<GeoPoint> line;
    double distanceMeters = 0;
    double durationSeconds = 0;
};

// The route from the phone to the car while following: asks the directions web service
// (walking below 1500 m, else driving) with the owner's key, decides when a new route
// is worth asking for, drops answers that no longer fit, and falls back to the straight
// line when no route comes. Main thread only.
class RoutePlanner : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The location page owns its planner.")

    // The route as map points (QPointF), empty before the first answer.
    Q_PROPERTY(QVariantList polyline READ polylineMapPoints NOTIFY versionChanged)
    Q_PROPERTY(bool isFallback READ isFallback NOTIFY versionChanged)
    Q_PROPERTY(int version READ version NOTIFY versionChanged)

public:
    explicit RoutePlanner(QObject* parent = nullptr);
    ~RoutePlanner() override;

    const QList<GeoPoint>& polyline() const { return m_polyline; }
    QVariantList polylineMapPoints() const;
    bool isFallback() const { return m_isFallback; }
    std::optional<double> distanceMeters() const { return m_distance; }
    std::optional<double> etaSeconds() const { return m_eta; }
    std::optional<bool> isWalkingRoute() const { return m_walking; }
    int version() const { return m_version; }

    // Plans when active and the phone moved 50 m or the car 10 m since the last request
    // (or there was none).
    void replanIfNeeded(bool active, const GeoPoint& origin, const GeoPoint& destination);
    // Asks for a route now, cancelling the request in flight.
    void plan(const GeoPoint& origin, const GeoPoint& destination);
    // Cancels the request in flight, if any, without a word: the route shown stays, and
    // the next replanIfNeeded() asks again.
    void stop();

    // The request of a route: walking or driving, "origin" and "destination" as
    // "lng,lat" with 6 decimals, and the key. Empty without a service address.
    static QUrl directionsUrl(const QString& key, const GeoPoint& origin, const GeoPoint& destination, bool walking);
    // The first path of a successful answer, its line bounded (boundedLine); nothing for
    // a failure or any other shape.
    static std::optional<DirectionsRoute> parseDirections(const QByteArray& body);

    // The most points a route's line keeps: beyond some thousands a line costs the map
    // far more than it shows.
    static constexpr int maxLinePoints = 5000;
    // A line of more than maxLinePoints points thinned to its start, its end and no more
    // than maxLinePoints in all: a point is kept once the way along the line from the
    // last one kept is at least the whole way's share of one point (and a pixel of the
    // closest view). A shorter line as it is.
    static QList<GeoPoint> boundedLine(const QList<GeoPoint>& line);

signals:
    void versionChanged();

private:
    QCoro::Task<> request(GeoPoint origin, GeoPoint destination, bool walking, double straight,
                          CancellationToken cancel);
    void handleResult(const std::optional<DirectionsRoute>& route, const GeoPoint& origin, const GeoPoint& destination,
                      bool walking, double straight);

    QList<GeoPoint> m_polyline;
    bool m_isFallback = false;
    std::optional<double> m_distance;
    std::optional<double> m_eta;
    std::optional<bool> m_walking;
    int m_version = 0;
    std::optional<GeoPoint> m_lastOrigin;
    std::optional<GeoPoint> m_lastDestination;
    // The request in flight.
    std::optional<CancellationToken> m_current;
};

#pragma once

#include "map/mapview.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// How a route is framed on the live map.
namespace RouteFraming {

// Smallest size of a framed route, in map points.
inline constexpr double minSide = 2500;
// Padding around a framed route, in pixels.
inline constexpr double padding = 60;

QRectF boundingRect(const QVariantList& mapPoints);
// The route's box widened and then heightened symmetrically to at least minSide.
QRectF targetRect(const QRectF& bounds);
// Whether a new target differs enough in size from the framed one: a width or height
// ratio below 0.7 or above 1.4 (against the framed side when it is above 1, else the
// new side itself).
bool sizeDiffers(const QRectF& target, const QRectF& framed);
// Whether a map point lies outside the inner 70 % of the visible rectangle.
bool outsideInnerRect(const QPointF& point, const QRectF& visible);

} // namespace RouteFraming

// What the live map of the location page does with its inputs: the car's pin, the
// phone's dot with its halo and cone, and the route, framed so that the whole line stays
// in view without re-zooming for small changes, and the phone followed when asked.
// Acts on the MapView it is given, and only on what changed since the last inputs.
class LiveCarMapState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(MapView* map READ map WRITE setMap NOTIFY mapChanged)
    Q_PROPERTY(double carLatitude READ carLatitude WRITE setCarLatitude NOTIFY carChanged)
    Q_PROPERTY(double carLongitude READ carLongitude WRITE setCarLongitude NOTIFY carChanged)
    Q_PROPERTY(QPointF carMapPoint READ carMapPoint NOTIFY carChanged)
    Q_PROPERTY(bool displayUser READ displayUser WRITE setDisplayUser NOTIFY userChanged)
    Q_PROPERTY(QVariant headingDegrees READ headingDegrees WRITE setHeadingDegrees NOTIFY userChanged)
    Q_PROPERTY(int followToken READ followToken WRITE setFollowToken NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList routePolyline READ routePolyline WRITE setRoutePolyline NOTIFY inputsChanged)
    Q_PROPERTY(int routeVersion READ routeVersion WRITE setRouteVersion NOTIFY inputsChanged)
    Q_PROPERTY(bool routeIsFallback READ routeIsFallback WRITE setRouteIsFallback NOTIFY inputsChanged)

    // What the map shows.
    Q_PROPERTY(QVariantList routeOverlay READ routeOverlay NOTIFY overlayChanged)
    Q_PROPERTY(bool overlayIsFallback READ overlayIsFallback NOTIFY overlayChanged)
    Q_PROPERTY(bool userDotVisible READ userDotVisible NOTIFY userChanged)
    Q_PROPERTY(QPointF userMapPoint READ userMapPoint NOTIFY userChanged)
    Q_PROPERTY(bool coneVisible READ coneVisible NOTIFY userChanged)
    Q_PROPERTY(double coneRotation READ coneRotation NOTIFY userChanged)
    Q_PROPERTY(bool tracking READ tracking NOTIFY trackingChanged)

public:
    static constexpr double carSpanDegrees = 0.012;

    explicit LiveCarMapState(QObject* parent = nullptr);

    MapView* map() const { return m_map; }
    void setMap(MapView* map);
    double carLatitude() const { return m_car.y(); }
    double carLongitude() const { return m_car.x(); }
    void setCarLatitude(double value);
    void setCarLongitude(double value);
    QPointF carMapPoint() const;
    bool displayUser() const { return m_displayUser; }
    void setDisplayUser(bool value);
    QVariant headingDegrees() const { return m_heading ? QVariant(*m_heading) : QVariant(); }
    void setHeadingDegrees(const QVariant& value);
    int followToken() const { return m_followToken; }
    void setFollowToken(int token);
    QVariantList routePolyline() const { return m_routeInput; }
    void setRoutePolyline(const QVariantList& points);
    int routeVersion() const { return m_routeVersion; }
    void setRouteVersion(int version);
    bool routeIsFallback() const { return m_routeIsFallbackInput; }
    void setRouteIsFallback(bool value);

    QVariantList routeOverlay() const { return m_overlay; }
    bool overlayIsFallback() const { return m_overlayIsFallback; }
    bool userDotVisible() const { return m_displayUser && m_user.has_value(); }
    QPointF userMapPoint() const { return m_user.value_or(QPointF()); }
    bool coneVisible() const { return m_heading.has_value(); }
    // The cone turns by the heading; the map is never rotated.
    double coneRotation() const { return m_lastConeRotation; }
    bool tracking() const { return m_tracking; }

    // A fix of the phone: dropped when unusable, else shown, followed while tracking
    // and reported by userLocation().
    Q_INVOKABLE void userFix(double latitude, double longitude);

signals:
    void mapChanged();
    void carChanged();
    void userChanged();
    void inputsChanged();
    void overlayChanged();
    void trackingChanged();
    void userLocation(double latitude, double longitude);

private:
    void scheduleApply();
    void apply();
    void frameRoute(const QVariantList& points);
    void setTracking(bool tracking);

    QPointer<MapView> m_map;
    bool m_made = false;
    bool m_applyQueued = false;
    QPointF m_car{0, 0}; // x longitude, y latitude
    QPointF m_appliedCar;
    bool m_displayUser = false;
    std::optional<double> m_heading;
    double m_lastConeRotation = 0;
    int m_followToken = 0;
    QVariantList m_routeInput;
    int m_routeVersion = 0;
    bool m_routeIsFallbackInput = false;

    int m_lastFollowToken = 0;
    int m_lastRouteVersion = 0;
    QVariantList m_overlay;
    bool m_overlayIsFallback = false;
    std::optional<QRectF> m_framed;
    std::optional<QPointF> m_user; // map point
    bool m_tracking = false;
};

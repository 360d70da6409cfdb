/*
 * Keeps a MapView in step with the car, the user's position and a route. Setters store their
 * input, and those that can move the map queue one apply, which compares the inputs with what it
 * applied last and acts on the differences. User fixes skip that queue and move the map directly
 * while tracking is on. A new follow token turns tracking on if the user is displayed; framing a
 * route or a move of the map by the user turns it off. RouteFraming holds the geometry that
 * decides when a route needs framing.
 */
#include "location/livecarmap.h"

#include "location/geo.h"

#include "map/mapgeometry.h"
#include "map/mapview.h"

#include <QTimer>

namespace RouteFraming {

QRectF boundingRect(const QVariantList& mapPoints)
{
    if (mapPoints.isEmpty())
        return {};
    // Starting from the first point rather than from 0, 0 keeps the origin out of the rectangle.
    // Points 3, 8 and 5, 2 give x from 3 to 5 and y from 2 to 8.
    QPointF low = mapPoints.first().toPointF();
    QPointF high = low;
    for (const QVariant& value : mapPoints) {
        const QPointF p = value.toPointF();
        low = {std::min(low.x(), p.x()), std::min(low.y(), p.y())};
        high = {std::max(high.x(), p.x()), std::max(high.y(), p.y())};
    }
    return {low, high};
}

QRectF targetRect(const QRectF& bounds)
{
    // A short side grows equally at both ends, so the centre stays: a width 40 below minSide gains
    // 20 left and 20 right. This gives a single point or a straight line an area to show.
    QRectF rect = bounds;
    if (rect.width() < minSide) {
        const double grow = (minSide - rect.width()) / 2;
        rect.adjust(-grow, 0, grow, 0);
    }
    if (rect.height() < minSide) {
        const double grow = (minSide - rect.height()) / 2;
        rect.adjust(0, -grow, 0, grow);
    }
    return rect;
}

bool sizeDiffers(const QRectF& target, const QRectF& framed)
{
    const double w = target.width(), h = target.height();
    // A framed side of 1 or less is not divided by; the target's own side then serves as the
    // ratio. Against a framed width of 1000, a target of 1300 (1.3) still fits and one of 1500
    // (1.5) differs.
    const double widthRatio = framed.width() > 1 ? w / framed.width() : w;
    const double heightRatio = framed.height() > 1 ? h / framed.height() : h;
    auto outside = [](double ratio) { return ratio < 0.7 || ratio > 1.4; };
    return outside(widthRatio) || outside(heightRatio);
}

bool outsideInnerRect(const QPointF& point, const QRectF& visible)
{
    // Cutting 15% from each edge leaves the middle 70%: of a width from 0 to 1000, the part from
    // 150 to 850.
    const QRectF inner = visible.adjusted(visible.width() * 0.15, visible.height() * 0.15, -visible.width() * 0.15,
                                          -visible.height() * 0.15);
    return !inner.contains(point);
}

} // namespace RouteFraming

LiveCarMapState::LiveCarMapState(QObject* parent) : QObject(parent) { }

void LiveCarMapState::setMap(MapView* map)
{
    if (m_map == map)
        return;
    if (m_map)
        disconnect(m_map, nullptr, this, nullptr);
    m_map = map;
    // A new map has not been placed yet, so the next apply treats a usable car position as the
    // first one.
    m_made = false;
    if (m_map)
        connect(m_map, &MapView::userMoved, this, [this] { setTracking(false); });
    scheduleApply();
    emit mapChanged();
}

void LiveCarMapState::setCarLatitude(double value)
{
    if (m_car.y() == value)
        return;
    // m_car holds longitude as x and latitude as y. The two arrive separately, and the queued
    // apply sees them together.
    m_car.setY(value);
    scheduleApply();
    emit carChanged();
}

void LiveCarMapState::setCarLongitude(double value)
{
    if (m_car.x() == value)
        return;
    m_car.setX(value);
    scheduleApply();
    emit carChanged();
}

QPointF LiveCarMapState::carMapPoint() const
{
    return MapGeometry::mapPoint(m_car.y(), m_car.x());
}

void LiveCarMapState::setDisplayUser(bool value)
{
    if (m_displayUser == value)
        return;
    m_displayUser = value;
    scheduleApply();
    emit userChanged();
}

void LiveCarMapState::setHeadingDegrees(const QVariant& value)
{
    bool ok = false;
    const double heading = value.toDouble(&ok);
    // An invalid value or one that is no number means no heading. Nothing is queued, since apply
    // does not read the heading.
    const std::optional<double> next = value.isValid() && ok ? std::optional<double>(heading) : std::nullopt;
    if (next == m_heading)
        return;
    m_heading = next;
    // A heading that goes keeps the cone's last turn for its fade.
    if (m_heading)
        m_lastConeRotation = *m_heading;
    emit userChanged();
}

void LiveCarMapState::setFollowToken(int token)
{
    if (m_followToken == token)
        return;
    m_followToken = token;
    scheduleApply();
    emit inputsChanged();
}

void LiveCarMapState::setRoutePolyline(const QVariantList& points)
{
    // Only stored: apply takes the points and the fallback flag over when the route version
    // changes, so new points need a new version to be shown.
    m_routeInput = points;
    emit inputsChanged();
}

void LiveCarMapState::setRouteVersion(int version)
{
    if (m_routeVersion == version)
        return;
    m_routeVersion = version;
    scheduleApply();
    emit inputsChanged();
}

void LiveCarMapState::setRouteIsFallback(bool value)
{
    if (m_routeIsFallbackInput == value)
        return;
    m_routeIsFallbackInput = value;
    emit inputsChanged();
}

void LiveCarMapState::setTracking(bool tracking)
{
    if (m_tracking == tracking)
        return;
    m_tracking = tracking;
    emit trackingChanged();
}

// Inputs arrive one binding at a time: they are applied together, once the event loop
// comes round.
void LiveCarMapState::scheduleApply()
{
    if (m_applyQueued)
        return;
    m_applyQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before apply runs, so that a change made during it queues another pass.
        m_applyQueued = false;
        apply();
    });
}

void LiveCarMapState::apply()
{
    // The remembered token and version stay untouched without a map, so their changes wait for
    // setMap to queue the next apply.
    if (!m_map)
        return;
    if (!Geo::isUsableFix(m_car.y(), m_car.x())) {
        // No car to show (0, 0 is the status without a position): the next one that
        // comes is placed as the first.
        m_made = false;
    } else if (!m_made) {
        m_made = true;
        m_appliedCar = m_car;
        m_map->setRegion(m_car.y(), m_car.x(), carSpanDegrees, carSpanDegrees, false);
    } else if (m_appliedCar != m_car) {
        // Recorded even when the map stays put for tracking or a shown route, so the end of either
        // does not by itself make the map jump to the car.
        m_appliedCar = m_car;
        if (!m_tracking && m_overlay.isEmpty())
            m_map->setRegion(m_car.y(), m_car.x(), carSpanDegrees, carSpanDegrees, true);
    }
    if (m_followToken != m_lastFollowToken) {
        m_lastFollowToken = m_followToken;
        // Forgetting the frame makes the next route count as unframed. As this step runs before
        // the route step, a route that comes in the same pass is framed and ends the tracking
        // started here.
        m_framed.reset();
        if (m_displayUser) {
            setTracking(true);
            // Without a known position, tracking is on all the same and the next usable fix
            // centres the map.
            if (m_user)
                m_map->setCenter(*m_user, true);
        }
    }
    if (m_routeVersion != m_lastRouteVersion) {
        m_lastRouteVersion = m_routeVersion;
        m_overlay.clear();
        if (!m_routeInput.isEmpty()) {
            m_overlay = m_routeInput;
            m_overlayIsFallback = m_routeIsFallbackInput;
            frameRoute(m_overlay);
        } else {
            m_framed.reset();
        }
        emit overlayChanged();
    }
}

void LiveCarMapState::frameRoute(const QVariantList& points)
{
    const QRectF target = RouteFraming::targetRect(RouteFraming::boundingRect(points));
    bool reframe = !m_framed || RouteFraming::sizeDiffers(target, *m_framed);
    // A route of similar size still gets framed when the user stands near or beyond the edge of
    // the visible map.
    if (!reframe && m_displayUser && m_user)
        reframe = RouteFraming::outsideInnerRect(*m_user, m_map->visibleMapRect());
    if (!reframe)
        return;
    // Updated only on a reframe, so small changes add up against the last framed size: at 1000
    // framed, widths of 1200 and 1390 change nothing, while 1410 reframes.
    m_framed = target;
    setTracking(false);
    m_map->setVisibleMapRect(target, RouteFraming::padding, true);
}

void LiveCarMapState::userFix(double latitude, double longitude)
{
    // An unusable fix is dropped whole, and the last good position stays.
    if (!Geo::isUsableFix(latitude, longitude))
        return;
    const QPointF point = MapGeometry::mapPoint(latitude, longitude);
    if (m_user != point) {
        m_user = point;
        emit userChanged();
    }
    // Runs for a repeated position too, so the map returns to the user if something else moved it
    // while tracking.
    if (m_tracking && m_map)
        m_map->setCenter(point, true);
    emit userLocation(latitude, longitude);
}

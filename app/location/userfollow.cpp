/*
 * Turns a Qt Positioning source into an authorization state and a stream of fixes, and keeps the
 * follow flag, the user's position and the heading beside them. The source runs from
 * requestAuthorization until stopUpdates; a fix counts as the grant, an access or closed error as
 * the refusal. Fixes go out by signal without being stored here, since the stored position comes
 * in separately through setUserCoordinate.
 */
#include "location/userfollow.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>

UserFollowController::UserFollowController(QObject* parent) : QObject(parent)
{
    const QByteArray nmea = qgetenv("TOVREN_NMEA_SOURCE");
    if (!nmea.isEmpty()) {
        m_source = QGeoPositionInfoSource::createSource(
            QStringLiteral("nmea"), {{QStringLiteral("nmea.source"), QString::fromLocal8Bit(nmea)}}, this);
    } else {
        // Without the desktop id, Qt hands GeoClue the application's name.
        m_source = QGeoPositionInfoSource::createDefaultSource(
            {{QStringLiteral("desktopId"), QStringLiteral("tovrencar")}}, this);
    }
    // With no source the state is Denied from the start, so requestAuthorization has nothing to
    // do.
    if (!m_source) {
        m_authorization = Authorization::Denied;
        return;
    }
    connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, &UserFollowController::onPosition);
    connect(m_source, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error error) {
        // Other errors, such as a timeout, leave the source running and the authorization as it
        // was.
        if (error == QGeoPositionInfoSource::AccessError || error == QGeoPositionInfoSource::ClosedError) {
            stopUpdates();
            setAuthorization(Authorization::Denied);
        }
    });
}

UserFollowController::~UserFollowController() = default;

void UserFollowController::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit isActiveChanged();
}

void UserFollowController::setUserCoordinate(const GeoPoint& point)
{
    if (m_user == point)
        return;
    m_user = point;
    emit userCoordinateChanged();
}

void UserFollowController::applyHeading(double heading, double accuracy)
{
    // A negative or NaN value counts as no heading: 90 with accuracy -1 clears it, while 0 with
    // accuracy 0 is kept as north.
    const std::optional<double> value = (accuracy >= 0 && heading >= 0) ? std::optional<double>(heading) : std::nullopt;
    if (m_heading == value)
        return;
    m_heading = value;
    emit headingChanged();
}

void UserFollowController::clearHeading()
{
    if (!m_heading)
        return;
    m_heading.reset();
    emit headingChanged();
}

void UserFollowController::requestAuthorization()
{
    // A refusal stands for the controller's life.
    if (!m_source || m_started || m_authorization == Authorization::Denied)
        return;
    // Set before the start, so that an error raised during startUpdates finds a started source to
    // stop.
    m_started = true;
    m_source->startUpdates();
}

void UserFollowController::stopUpdates()
{
    if (!m_started)
        return;
    m_started = false;
    m_source->stopUpdates();
}

void UserFollowController::setAuthorization(Authorization authorization)
{
    if (m_authorization == authorization)
        return;
    m_authorization = authorization;
    emit authorizationChanged();
    // A follow tap waited for this answer.
    if (m_wantsActivation) {
        if (authorization == Authorization::Authorized)
            setActive(true);
        // Cleared on a refusal too, so one tap is answered once.
        m_wantsActivation = false;
    }
}

void UserFollowController::onPosition(const QGeoPositionInfo& info)
{
    // A late fix does not lift a refusal, though it is still passed on below.
    if (m_authorization != Authorization::Denied)
        setAuthorization(Authorization::Authorized);
    const QGeoCoordinate coordinate = info.coordinate();
    emit positionFix(coordinate.latitude(), coordinate.longitude());
}

#pragma once

#include "location/geo.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QGeoPositionInfo;
class QGeoPositionInfoSource;

// The phone's side of the location page: the permission to read the position, the
// follow flag, the last position the map took, and the compass heading. Positions come
// from Qt Positioning's default source (GeoClue2 on a desktop, asked for as the app
// "tovrencar"), or from the NMEA source that $TOVREN_NMEA_SOURCE names (a log file or
// a socket "host:port"), which tests and the demo use. Main thread only.
class UserFollowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The location page owns its controller.")

    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(Authorization authorization READ authorization NOTIFY authorizationChanged)
    Q_PROPERTY(bool isAuthorized READ isAuthorized NOTIFY authorizationChanged)
    Q_PROPERTY(bool hasUserCoordinate READ hasUserCoordinate NOTIFY userCoordinateChanged)
    Q_PROPERTY(double userLatitude READ userLatitude NOTIFY userCoordinateChanged)
    Q_PROPERTY(double userLongitude READ userLongitude NOTIFY userCoordinateChanged)
    // Degrees clockwise from true north; undefined while there is none (always, on a
    // desktop, which has no true heading).
    Q_PROPERTY(QVariant headingDegrees READ headingValue NOTIFY headingChanged)

public:
    // No source or an access error: denied. Not started: not determined. Started and
    // delivering: authorised.
    enum class Authorization { NotDetermined, Denied, Authorized };
    Q_ENUM(Authorization)

    explicit UserFollowController(QObject* parent = nullptr);
    ~UserFollowController() override;

    bool isActive() const { return m_active; }
    void setActive(bool active);
    void setWantsActivation(bool wants) { m_wantsActivation = wants; }
    Authorization authorization() const { return m_authorization; }
    bool isAuthorized() const { return m_authorization == Authorization::Authorized; }

    std::optional<GeoPoint> userCoordinate() const { return m_user; }
    bool hasUserCoordinate() const { return m_user.has_value(); }
    double userLatitude() const { return m_user ? m_user->lat : 0; }
    double userLongitude() const { return m_user ? m_user->lon : 0; }
    void setUserCoordinate(const GeoPoint& point);

    std::optional<double> headingDegrees() const { return m_heading; }
    QVariant headingValue() const { return m_heading ? QVariant(*m_heading) : QVariant(); }
    // A heading reading: kept when accuracy and heading are zero or more, else none.
    Q_INVOKABLE void applyHeading(double heading, double accuracy);
    void clearHeading();

    // Starts the position source, which asks for permission where the desktop does;
    // nothing once refused.
    void requestAuthorization();
    // Stops the position source until it is asked for again.
    void stopUpdates();
    // The position source is started and not stopped since (a refusal stops it).
    bool isUpdating() const { return m_started; }

signals:
    void isActiveChanged();
    void authorizationChanged();
    void userCoordinateChanged();
    void headingChanged();
    // A fix of the source, as it came (the map drops unusable ones).
    void positionFix(double latitude, double longitude);

private:
    void setAuthorization(Authorization authorization);
    void onPosition(const QGeoPositionInfo& info);

    QGeoPositionInfoSource* m_source = nullptr;
    bool m_active = false;
    bool m_wantsActivation = false;
    bool m_started = false;
    Authorization m_authorization = Authorization::NotDetermined;
    std::optional<GeoPoint> m_user;
    std::optional<double> m_heading;
};

#pragma once

#include "location/geo.h"
#include "location/navigation.h"
#include "location/routeplanner.h"
#include "location/userfollow.h"

#include "store/storereader.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The car location page: where the car is, how far the phone is from it and how long
// the way takes, what the car is doing, the place name of its position, and the
// navigation hand-off. Owns the follow controller and the route planner for as long as
// the page lives. It works only while shown, from shown() to hidden(): hidden, it reads
// no position of the phone, and neither reports nor fixes start place-name lookups or
// directions requests; those under way when it is hidden (or goes) are cancelled.
class LocationPage : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    // The map's tile address of the cloud profile; empty without one.
    Q_PROPERTY(QString tileTemplate READ tileTemplate CONSTANT)
    Q_PROPERTY(UserFollowController* follow READ follow CONSTANT)
    Q_PROPERTY(RoutePlanner* router READ router CONSTANT)
    Q_PROPERTY(bool hasCar READ hasCar NOTIFY statusChanged)
    Q_PROPERTY(double carLatitude READ carLatitude NOTIFY statusChanged)
    Q_PROPERTY(double carLongitude READ carLongitude NOTIFY statusChanged)
    // The car pin's title: the car's name, "我的车辆" without a session.
    Q_PROPERTY(QString carTitle READ carTitle NOTIFY carTitleChanged)
    // "停放地址": the place name, else the coordinates.
    Q_PROPERTY(QString addressText READ addressText NOTIFY addressChanged)
    // "经纬度": "%.6f, %.6f" (latitude, longitude).
    Q_PROPERTY(QString coordinateText READ coordinateText NOTIFY statusChanged)
    Q_PROPERTY(QString distanceText READ distanceText NOTIFY routeChanged)
    // Empty when there is none.
    Q_PROPERTY(QString routeSummaryText READ routeSummaryText NOTIFY routeChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(int followToken READ followToken NOTIFY followTokenChanged)
    // The navigation dialog: open, its message and its choices' names.
    Q_PROPERTY(bool navDialogOpen READ navDialogOpen NOTIFY navChanged)
    Q_PROPERTY(QString navMessage READ navMessage NOTIFY navChanged)
    Q_PROPERTY(QStringList navChoices READ navChoices NOTIFY navChanged)

public:
    explicit LocationPage(QObject* parent = nullptr);
    ~LocationPage() override;

    static QString tileTemplate();
    UserFollowController* follow() const { return m_follow; }
    RoutePlanner* router() const { return m_router; }
    bool hasCar() const { return status().hasCoordinate(); }
    double carLatitude() const { return status().latitude(); }
    double carLongitude() const { return status().longitude(); }
    std::optional<GeoPoint> car() const;
    QString carTitle() const;
    QString addressText() const;
    QString coordinateText() const;
    QString distanceText() const;
    QString routeSummaryText() const;
    QString statusText() const { return status().statusLine(); }
    int followToken() const { return m_followToken; }
    bool navDialogOpen() const { return m_navOpen; }
    QString navMessage() const;
    QStringList navChoices() const;

    // Below 1000 m the whole metres and " 米" (halves away from zero), else "%.1f 公里".
    static QString formatDistance(double metres);
    // The longest travel time a route to the car is taken to have: more is no route's.
    static constexpr double maxRouteSeconds = 30 * 24 * 3600.0;
    // "步行约 …" or "驾车约 …": whole minutes (at least 1) up to 59, then hours and
    // minutes; empty without a travel time above zero and up to maxRouteSeconds.
    static QString routeSummary(std::optional<double> etaSeconds, std::optional<bool> walking);

    // The page came on screen: reads the phone's position (asking for it where that is
    // not settled yet), looks the car's place name up and asks the desktop which map
    // apps it has. Once until hidden.
    Q_INVOKABLE void shown();
    // The page went: the position and the heading stop (following stays as it is), and
    // the place-name lookups and the directions request under way are cancelled.
    Q_INVOKABLE void hidden();
    // The follow button: switches following on, or re-centres on the phone when on.
    Q_INVOKABLE void toggleFollow();
    // The map's fix of the phone.
    Q_INVOKABLE void handleUserLocation(double latitude, double longitude);
    // "刷新状态": a refresh that shows its failure.
    Q_INVOKABLE void refreshStatus();
    // "导航到车": the dialog, at once, with the map apps the desktop was last known to
    // have. The desktop is asked again at each tap, and its answers rebuild the rows as
    // they come, so that an app installed or removed meanwhile is offered or no longer.
    Q_INVOKABLE void openNavigationChooser();
    // A choice opens the row's app once the desktop has said whether it has it, else (or
    // when the app fails) the row's web address; when that fails too, nothing shows.
    Q_INVOKABLE void chooseNavigation(int index);
    Q_INVOKABLE void closeNavigation();
    // "鸣笛闪灯".
    Q_INVOKABLE void findCar();

signals:
    void carTitleChanged();
    void addressChanged();
    void routeChanged();
    void followTokenChanged();
    void navChanged();

protected:
    void storeSwitched(AppStore* previous, AppStore* next) override;
    void statusArrived() override;

private:
    void resolveCarAddress();
    void bumpFollowToken();
    void offerNavigation();

    UserFollowController* m_follow;
    RoutePlanner* m_router;
    int m_followToken = 0;
    QString m_lastDataTime;
    // The newest lookup's number and position, and the place name shown with the
    // position it names.
    quint64 m_lookup = 0;
    std::optional<QString> m_address;
    std::optional<GeoPoint> m_addressOf;
    bool m_navOpen = false;
    // The destination the dialog offers the way to, and its rows.
    QString m_navName;
    GeoPoint m_navTarget;
    QList<NavOption> m_navOptions;
    Navigation::SchemeHandlers* m_handlers;
    bool m_shown = false;
    // The network work of one showing: cancelled when the page is hidden or goes.
    CancellationToken m_work;
};

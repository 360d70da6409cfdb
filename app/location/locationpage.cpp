/*
 * Ties the phone's position, the car's reports, the directions and the map app dialog into values
 * that QML binds to. Fixes come in through handleUserLocation() and reports through
 * statusArrived(); both may replan the route, and a report also looks up the car's place name.
 * Neither does so before shown() or after hidden(). The distance and route texts are computed on
 * reading, and the constructor's connections announce when to read them again. The dialog keeps
 * its own name, target and rows, and the rows are rebuilt as the scheme answers arrive.
 */
#include "location/locationpage.h"

#include "location/placenames.h"
#include "location/routeplanner.h"
#include "location/userfollow.h"

#include "async/detached.h"
#include "cloudcore/constants.h"
#include "store/storecommands.h"

#include <QPointer>
#include <QUrl>

#include <cmath>

namespace {

// Opens a chosen row once the desktop has said whether it has the row's app. A row
// that opens neither its app nor its web address shows nothing.
QCoro::Task<> openWhenKnown(NavOption option, QCoro::Task<bool> installed)
{
    // The option is a copy, because offerNavigation() may replace the page's rows during this
    // wait.
    const bool handled = co_await std::move(installed);
    // The probe repeats the answer already awaited, so that open() does not call canOpenScheme()
    // itself.
    co_await Navigation::open(option, [handled](const QString&) { return handled; });
}

// An empty name can mean a failed lookup as well as a cancelled one, so the token is checked too:
// done() would otherwise take a cancelled lookup for a place without a name and might drop the old
// one.
QCoro::Task<> lookUp(QPointer<LocationPage> page, GeoPoint point, CancellationToken cancel,
                     std::function<void(std::optional<QString>)> done)
{
    std::optional<QString> name = co_await PlaceNames::reverseGeocodePlaceName(point.lat, point.lon, cancel);
    // A lookup the page stopped ends without a word.
    if (page && !cancel.isCancelled())
        done(std::move(name));
}

} // namespace

LocationPage::LocationPage(QObject* parent)
    : StoreReader(parent), m_follow(new UserFollowController(this)), m_router(new RoutePlanner(this)),
      m_handlers(new Navigation::SchemeHandlers(this))
{
    // Each answer can add or remove a row, so an open dialog is rebuilt every time; a closed one
    // is built when it opens.
    connect(m_handlers, &Navigation::SchemeHandlers::answered, this, [this] {
        if (m_navOpen)
            offerNavigation();
    });
    connect(m_follow, &UserFollowController::isActiveChanged, this, [this] {
        if (m_follow->isActive())
            bumpFollowToken();
    });
    connect(m_follow, &UserFollowController::userCoordinateChanged, this, &LocationPage::routeChanged);
    connect(m_router, &RoutePlanner::versionChanged, this, &LocationPage::routeChanged);
    connect(this, &StoreReader::statusChanged, this, &LocationPage::routeChanged);
    // Without a place name addressText() shows the coordinates, which change with the status.
    connect(this, &StoreReader::statusChanged, this, [this] {
        if (!m_address)
            emit addressChanged();
    });
}

LocationPage::~LocationPage()
{
    m_work.cancel();
}

std::optional<GeoPoint> LocationPage::car() const
{
    const auto coordinate = status().coordinate();
    if (!coordinate)
        return std::nullopt;
    return GeoPoint{coordinate->latitude, coordinate->longitude};
}

QString LocationPage::tileTemplate()
{
    return constants::mapTileTemplate();
}

QString LocationPage::carTitle() const
{
    if (!store() || !store()->hasSession())
        return QStringLiteral("我的车辆");
    return store()->carName();
}

QString LocationPage::coordinateText() const
{
    return QString::asprintf("%.6f, %.6f", carLatitude(), carLongitude());
}

QString LocationPage::addressText() const
{
    return m_address.value_or(coordinateText());
}

QString LocationPage::distanceText() const
{
    const auto user = m_follow->userCoordinate();
    const auto target = car();
    if (!user || !target)
        return QStringLiteral("—");
    return formatDistance(Geo::distanceMeters(*user, *target));
}

QString LocationPage::routeSummaryText() const
{
    if (!m_follow->userCoordinate() || m_router->isFallback())
        return {};
    return routeSummary(m_router->etaSeconds(), m_router->isWalkingRoute());
}

QString LocationPage::formatDistance(double metres)
{
    if (metres < 1000)
        return QString::number(std::llround(metres)) + QStringLiteral(" 米");
    return QString::asprintf("%.1f 公里", metres / 1000);
}

// Rounds to whole minutes before choosing the form: 20 s gives 0, raised to 1 minute; 3570 s gives
// 59.5, rounded to 60 and shown as 1 hour without minutes; 5400 s gives 90, shown as 1 hour 30
// minutes.
QString LocationPage::routeSummary(std::optional<double> etaSeconds, std::optional<bool> walking)
{
    // NaN fails both comparisons.
    if (!walking || !etaSeconds || !(*etaSeconds > 0 && *etaSeconds <= maxRouteSeconds))
        return {};
    const QString mode = *walking ? QStringLiteral("步行") : QStringLiteral("驾车");
    const long long minutes = std::llround(*etaSeconds / 60);
    if (minutes <= 59)
        return mode + QStringLiteral("约 %1 分钟").arg(std::max(minutes, 1LL));
    const long long hours = minutes / 60;
    const long long rest = minutes % 60;
    if (rest == 0)
        return mode + QStringLiteral("约 %1 小时").arg(hours);
    return mode + QStringLiteral("约 %1 小时 %2 分钟").arg(hours).arg(rest);
}

void LocationPage::storeSwitched(AppStore* previous, AppStore* next)
{
    // Drops every connection from the old store to this page, not just the one made below.
    if (previous)
        disconnect(previous, nullptr, this, nullptr);
    if (next)
        connect(next, &AppStore::sessionChanged, this, &LocationPage::carTitleChanged);
    // The data the new store already holds counts as seen, so statusArrived() acts only once the
    // data time differs from it.
    m_lastDataTime = pageStatus(next).dataTime();
    emit carTitleChanged();
}

void LocationPage::statusArrived()
{
    const QString dataTime = status().dataTime();
    if (dataTime == m_lastDataTime)
        return;
    // Noted even while hidden: shown() looks the address up again anyway, so a report missed here
    // loses nothing.
    m_lastDataTime = dataTime;
    if (!m_shown)
        return;
    // A new report: its place, and the way to it.
    resolveCarAddress();
    const auto user = m_follow->userCoordinate();
    const auto target = car();
    if (user && target)
        m_router->replanIfNeeded(m_follow->isActive(), *user, *target);
}

void LocationPage::shown()
{
    if (m_shown)
        return;
    m_shown = true;
    // A new token for each showing, so that the cancel in the last hidden() does not reach the
    // lookups started now.
    m_work = CancellationToken();
    // The position is read while the page shows.
    m_follow->requestAuthorization();
    resolveCarAddress();
    m_handlers->probe();
}

void LocationPage::hidden()
{
    m_shown = false;
    // Whatever the page asked the network for ends here, whichever way it was left.
    m_work.cancel();
    m_router->stop();
    m_follow->stopUpdates();
    m_follow->clearHeading();
}

void LocationPage::bumpFollowToken()
{
    ++m_followToken;
    emit followTokenChanged();
}

void LocationPage::toggleFollow()
{
    // When following is already on, a new token value is the whole signal to re-centre; switching
    // it on bumps the token through the isActiveChanged connection instead.
    if (m_follow->isActive()) {
        bumpFollowToken();
        return;
    }
    switch (m_follow->authorization()) {
    case UserFollowController::Authorization::Authorized:
        m_follow->setActive(true);
        break;
    case UserFollowController::Authorization::NotDetermined:
        // The wish is stored before the request, so that even an immediate answer finds it.
        m_follow->setWantsActivation(true);
        m_follow->requestAuthorization();
        break;
    case UserFollowController::Authorization::Denied:
        break;
    }
}

void LocationPage::handleUserLocation(double latitude, double longitude)
{
    if (!m_shown)
        return;
    const GeoPoint user{latitude, longitude};
    // The coordinate is stored even when the car's position is unknown; only the replanning needs
    // both ends.
    m_follow->setUserCoordinate(user);
    if (const auto target = car())
        m_router->replanIfNeeded(m_follow->isActive(), user, *target);
}

// Starts a lookup for the car's present position and returns at once. Lookups may overlap and
// finish out of order, so each carries a number: if lookup 2 starts before 1 ends, the answer of 1
// is ignored. A failed lookup keeps the old name while the car is still at the position it names,
// and clears it otherwise. The callback holds a bare this, which holds because lookUp() calls it
// only while the page exists.
void LocationPage::resolveCarAddress()
{
    const auto target = car();
    if (!target)
        return;
    const quint64 number = ++m_lookup;
    const GeoPoint point = *target;
    startDetached(lookUp(this, point, m_work,
                         [this, number, point](std::optional<QString> name) {
                             // Only the newest lookup speaks.
                             if (number != m_lookup)
                                 return;
                             if (name) {
                                 m_address = *name;
                                 m_addressOf = point;
                             } else if (m_addressOf && *m_addressOf != point) {
                                 // The old name is of another place: the coordinates say more.
                                 m_address.reset();
                                 m_addressOf.reset();
                             }
                             emit addressChanged();
                         }),
                  "LocationPage::resolveCarAddress");
}

void LocationPage::refreshStatus()
{
    if (store())
        startDetached(store()->refresh(false), "LocationPage::refreshStatus");
}

void LocationPage::openNavigationChooser()
{
    const auto target = car();
    if (!target)
        return;
    // The name comes back percent-encoded and goes into the links as it is; encoding it again
    // would garble it.
    m_navName = Navigation::destinationName(m_address.value_or(QString()),
                                            store() && store()->hasSession() ? store()->carName() : QString());
    // Name and target are fixed for this dialog: a report that moves the car while it is open does
    // not change where the rows lead.
    m_navTarget = *target;
    m_navOpen = true;
    // Probing comes before the rows are built: it starts a new round of questions, so navMessage()
    // does not judge by a finished one, while installed() still gives the earlier answers.
    m_handlers->probe();
    offerNavigation();
}

void LocationPage::offerNavigation()
{
    m_navOptions =
        Navigation::buildNavOptions(m_navName, m_navTarget.lat, m_navTarget.lon, constants::navigationWebHost(),
                                    [this](const QString& scheme) { return m_handlers->installed(scheme); });
    emit navChanged();
}

QString LocationPage::navMessage() const
{
    // No app is said to be missing before every answer is in.
    if (m_navOptions.isEmpty() && m_handlers->settled())
        return QStringLiteral("未检测到已安装的导航应用");
    return QStringLiteral("选择导航应用");
}

QStringList LocationPage::navChoices() const
{
    QStringList names;
    for (const NavOption& option : m_navOptions)
        names.append(option.name);
    return names;
}

void LocationPage::chooseNavigation(int index)
{
    if (index >= 0 && index < m_navOptions.size()) {
        const NavOption& option = m_navOptions.at(index);
        // QUrl gives the scheme in lower case, which matches the probes' keys because the table's
        // schemes are lower case too.
        const QString scheme = QUrl(option.url).scheme();
        // The answer belongs to the probe of the latest tap; the wait goes on after the dialog has
        // closed below.
        startDetached(openWhenKnown(option, m_handlers->answer(scheme)), "LocationPage::chooseNavigation");
    }
    closeNavigation();
}

void LocationPage::closeNavigation()
{
    if (!m_navOpen)
        return;
    m_navOpen = false;
    emit navChanged();
}

void LocationPage::findCar()
{
    if (store())
        store()->commands()->requestAction(CarActionId::find);
}

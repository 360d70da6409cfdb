#include "nmeasentence.h"

#include "location/geo.h"
#include "location/livecarmap.h"
#include "location/locationpage.h"
#include "location/navigation.h"
#include "location/placenames.h"
#include "location/tripformat.h"
#include "location/tripspage.h"
#include "location/userfollow.h"

#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudsim/maproutes.h"
#include "map/mapgeometry.h"
#include "map/mapview.h"
#include "preferences/settings.h"
#include "store/storetestsupport.h"
#include "store/storetrips.h"

#include <QFile>
#include <QJsonArray>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

const GeoPoint kCarA{31.2304, 121.4737};
const GeoPoint kCarB{31.2404, 121.4837};

GeoPoint namedPoint(const QString& name)
{
    if (name == u"A")
        return kCarA;
    if (name == u"B")
        return kCarB;
    if (name == u"zero")
        return {0, 0};
    if (name == u"nan")
        return {std::numeric_limits<double>::quiet_NaN(), 121.4737};
    return {}; // "none": the status without a position
}

// Routes of two points: "near" the car A, "far" a route of the same size elsewhere.
QVariantList routePoints(const QString& name)
{
    double shift = 0;
    if (name == u"far")
        shift = 0.05;
    else if (name != u"near")
        return {};
    return {Geo::mapPoint({kCarA.lat + shift, kCarA.lon + shift}),
            Geo::mapPoint({kCarA.lat + shift + 0.01, kCarA.lon + shift + 0.01})};
}

bool near(const QPointF& a, const QPointF& b)
{
    return std::abs(a.x() - b.x()) < 1 && std::abs(a.y() - b.y()) < 1;
}

QString text(const QPointF& p)
{
    return QStringLiteral("%1, %2").arg(p.x(), 0, 'f', 1).arg(p.y(), 0, 'f', 1);
}

QJsonObject rawTrip(const QString& id, const QString& day)
{
    using namespace constants;
    return QJsonObject{{tripIdKey(), id},
                       {tripStartKey(), day + QStringLiteral(" 08:00:00")},
                       {tripEndKey(), day + QStringLiteral(" 08:30:00")},
                       {tripMileageKey(), "12.4"},
                       {tripFuelKey(), "1.05"},
                       {tripPointsKey(), QJsonArray{}}};
}

QString dayText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// The models of the location and trips pages against the fake cloud: what the live
// map does with its inputs, which place name the page keeps, the follow button while
// the position permission is still undecided, and the trips list while a day reloads.
class LocationModelsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void liveMapRules_data();
    void liveMapRules();
    void newestLookupNames_data();
    void newestLookupNames();
    void followWhilePermissionUndecided_data();
    void followWhilePermissionUndecided();
    void worksOnlyWhileShown();
    void leavingCancelsTheRequests_data();
    void leavingCancelsTheRequests();
    void navigationRowsFollowTheDesktop_data();
    void navigationRowsFollowTheDesktop();
    void tripsWhileTheDayReloads_data();
    void tripsWhileTheDayReloads();
    void keepsWhatItShowedBeforeTheDay_data();
    void keepsWhatItShowedBeforeTheDay();

private:
    CloudSim& sim() { return m_cloud.sim(); }
    std::unique_ptr<AppStore> signedInStore();
    // The car's cloud answers `count` trips on `day`.
    void tripsOnDay(const QDate& day, int count);
    void setCarPosition(const GeoPoint& point, const QString& dataTime);
    // Waits until every regeo answer the fake cloud held back by up to `ms` has been
    // taken in: a lookup of its own, held back longer, ends after them.
    void settleLookups(int ms);

    storetest::DemoCloud m_cloud;
};

void LocationModelsTest::initTestCase()
{
    QVERIFY(m_cloud.root.isValid());
    // Qt Positioning hides its NMEA provider from programs that say they are tests.
    qunsetenv("QT_QTESTLIB_RUNNING");
    m_cloud.start(QStringLiteral("test-locationmodels"));
    addMapRoutes(sim());
}

void LocationModelsTest::cleanupTestCase()
{
    m_cloud.stop();
}

void LocationModelsTest::init()
{
    QVERIFY(m_cloud.beginCase(storetest::DemoCloud::Pin::none));
    QVERIFY(Settings::instance().setAmapKey(QStringLiteral("test-key")));
}

void LocationModelsTest::tripsOnDay(const QDate& day, int count)
{
    QJsonArray trips;
    for (int i = 0; i < count; ++i)
        trips.append(rawTrip(QStringLiteral("t%1").arg(i), dayText(day)));
    QMutexLocker lock(&m_cloud.car.mutex);
    m_cloud.car.tripsByDay.insert(dayText(day), trips);
}

std::unique_ptr<AppStore> LocationModelsTest::signedInStore()
{
    auto store = storetest::startedStore<AppStore>(storetest::demoSession(m_cloud.account, ControlChannel::skyvane));
    sim().clearRecorded();
    return store;
}

void LocationModelsTest::setCarPosition(const GeoPoint& point, const QString& dataTime)
{
    QMutexLocker lock(&m_cloud.car.mutex);
    m_cloud.car.status.insert(constants::latitudeKey(), QString::number(point.lat, 'f', 4));
    m_cloud.car.status.insert(constants::longitudeKey(), QString::number(point.lon, 'f', 4));
    m_cloud.car.status.insert(constants::statusTimeKey(), dataTime);
}

void LocationModelsTest::settleLookups(int ms)
{
    SimAnswer last = regeoAnswer(QStringLiteral("0,0"));
    last.delayMs = ms + 300;
    sim().script(QStringLiteral("regeo"), last, 1);
    QVERIFY(waitForTask(PlaceNames::amapReverseGeocode(1, 1)));
}

// --- The live map's update rules ---

// Each row runs its setup steps, each to its end, then the step under test (steps
// after ";" run one after the other). Steps: "map" (the map comes), "car A|B|none",
// "display on|off", "token N", "route N near|far|none" (a route and its version),
// "line far" (a route without a new version), "fix A|B|zero|nan" (a fix of the phone).
void LocationModelsTest::liveMapRules_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("centre"); // "car", "stays", "route", "user"
    QTest::addColumn<bool>("animated");
    QTest::addColumn<bool>("tracking");
    QTest::addColumn<QString>("overlay"); // "near", "far", "none"
    QTest::addColumn<int>("reports"); // fixes passed on during the step
    const QStringList made{"car A", "map"};
    QTest::newRow("first car: centred, not animated") << QStringList{"car A"} << "map"
                                                      << "car" << false << false << "none" << 0;
    QTest::newRow("first position after the empty state") << QStringList{"map"} << "car A"
                                                          << "car" << false << false << "none" << 0;
    QTest::newRow("position back after the empty state") << (made + QStringList{"car none"}) << "car B"
                                                         << "car" << false << false << "none" << 0;
    QTest::newRow("car moves: re-centred, animated") << made << "car B"
                                                     << "car" << true << false << "none" << 0;
    QTest::newRow("car moves under a route") << (made + QStringList{"route 1 near"}) << "car B"
                                             << "stays" << false << false << "near" << 0;
    QTest::newRow("car moves while following") << (made + QStringList{"display on", "token 1"}) << "car B"
                                               << "stays" << false << true << "none" << 0;
    QTest::newRow("a route of the same size elsewhere keeps the view")
        << (made + QStringList{"route 1 near"}) << "route 2 far"
        << "stays" << false << false << "far" << 0;
    QTest::newRow("a new token while not following clears the framing")
        << (made + QStringList{"route 1 near"}) << "token 1; route 2 far"
        << "route" << true << false << "far" << 0;
    QTest::newRow("a new token while not following does not follow")
        << (made + QStringList{"route 1 near"}) << "token 1"
        << "stays" << false << false << "near" << 0;
    QTest::newRow("a new token while following centres on the phone")
        << (made + QStringList{"display on", "fix B"}) << "token 1"
        << "user" << true << true << "none" << 0;
    QTest::newRow("a route version without a line removes the route")
        << (made + QStringList{"route 1 near"}) << "route 2 none"
        << "stays" << false << false << "none" << 0;
    QTest::newRow("a route version without a line clears the framing")
        << (made + QStringList{"route 1 near", "route 2 none"}) << "route 3 far"
        << "route" << true << false << "far" << 0;
    QTest::newRow("a line without a new version is not drawn") << (made + QStringList{"route 1 near"}) << "line far"
                                                               << "stays" << false << false << "near" << 0;
    QTest::newRow("a usable fix is passed on") << made << "fix B"
                                               << "stays" << false << false << "none" << 1;
    QTest::newRow("a fix at 0, 0 is dropped") << made << "fix zero"
                                              << "stays" << false << false << "none" << 0;
    QTest::newRow("a fix without a number is dropped") << made << "fix nan"
                                                       << "stays" << false << false << "none" << 0;
}

void LocationModelsTest::liveMapRules()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, step);
    QFETCH(QString, centre);
    QFETCH(bool, animated);
    QFETCH(bool, tracking);
    QFETCH(QString, overlay);
    QFETCH(int, reports);

    QQuickWindow window;
    MapView map(window.contentItem());
    map.setSize({390, 400});
    LiveCarMapState state;
    QSignalSpy passedOn(&state, &LiveCarMapState::userLocation);
    GeoPoint car;
    QString route;
    std::optional<GeoPoint> user;

    auto run = [&](const QString& command) {
        const QStringList words = command.split(u' ');
        const QString what = words.value(0), arg = words.value(1);
        if (what == u"map") {
            state.setMap(&map);
        } else if (what == u"car") {
            car = namedPoint(arg);
            state.setCarLatitude(car.lat);
            state.setCarLongitude(car.lon);
        } else if (what == u"display") {
            state.setDisplayUser(arg == u"on");
        } else if (what == u"token") {
            state.setFollowToken(arg.toInt());
        } else if (what == u"route") {
            route = words.value(2);
            state.setRoutePolyline(routePoints(route));
            state.setRouteVersion(arg.toInt());
        } else if (what == u"line") {
            state.setRoutePolyline(routePoints(arg));
        } else if (what == u"fix") {
            const GeoPoint fix = namedPoint(arg);
            if (Geo::isUsableFix(fix.lat, fix.lon))
                user = fix;
            state.userFix(fix.lat, fix.lon);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + command));
        }
        // The inputs are applied together once the event loop comes round.
        QCoreApplication::sendPostedEvents();
    };

    for (const QString& command : setup) {
        run(command);
        QTRY_VERIFY(!map.isAnimating());
    }
    const QPointF before = map.center();
    passedOn.clear();
    for (const QString& command : step.split(QStringLiteral("; ")))
        run(command);

    QCOMPARE(map.isAnimating(), animated);
    QTRY_VERIFY(!map.isAnimating());
    QPointF expected = before;
    if (centre == u"car")
        expected = Geo::mapPoint(car);
    else if (centre == u"user")
        expected = Geo::mapPoint(*user);
    else if (centre == u"route")
        expected = RouteFraming::targetRect(RouteFraming::boundingRect(routePoints(route))).center();
    QVERIFY2(near(map.center(), expected), qPrintable(text(map.center()) + QStringLiteral(" != ") + text(expected)));
    if (centre == u"car") {
        // The car's own span.
        const QRectF region =
            MapGeometry::regionRect(car.lat, car.lon, LiveCarMapState::carSpanDegrees, LiveCarMapState::carSpanDegrees);
        QVERIFY(std::abs(map.visibleMapRect().width() - region.width()) < region.width() * 0.01
                || std::abs(map.visibleMapRect().height() - region.height()) < region.height() * 0.01);
    }
    QCOMPARE(state.tracking(), tracking);
    QCOMPARE(state.routeOverlay(), routePoints(overlay));
    QCOMPARE(passedOn.size(), reports);
}

// --- The place name of the page ---

// Two lookups overlap: the first when the page shows, the second on a new report
// (at the same place or another). A late first answer is held back long enough for
// the second lookup to have been asked and answered before it, even on a busy machine. Only the newest lookup's answer
// is taken; when it has no name, the older name stays where it names the car's place, else the coordinates show.
void LocationModelsTest::newestLookupNames_data()
{
    QTest::addColumn<QString>("firstName"); // empty: the answer has no name
    QTest::addColumn<int>("firstDelay");
    QTest::addColumn<bool>("carMoves");
    QTest::addColumn<QString>("secondName");
    QTest::addColumn<int>("secondDelay");
    QTest::addColumn<QString>("shown"); // a name, or "coordinates"
    QTest::newRow("older answer after the newer one") << "旧名" << 2500 << false << "新名" << 0 << "新名";
    QTest::newRow("older answer after the newer one, car moved") << "旧名" << 2500 << true << "新名" << 0 << "新名";
    QTest::newRow("older named, newer nothing, same place") << "旧名" << 0 << false << "" << 0 << "旧名";
    QTest::newRow("older named, newer nothing, car moved") << "旧名" << 0 << true << "" << 0 << "coordinates";
    QTest::newRow("older named late, newer nothing") << "旧名" << 2500 << false << "" << 0 << "coordinates";
    QTest::newRow("older nothing late, newer named") << "" << 2500 << true << "新名" << 0 << "新名";
}

void LocationModelsTest::newestLookupNames()
{
    QFETCH(QString, firstName);
    QFETCH(int, firstDelay);
    QFETCH(bool, carMoves);
    QFETCH(QString, secondName);
    QFETCH(int, secondDelay);
    QFETCH(QString, shown);

    auto answer = [](const QString& name, int delay) {
        QJsonObject place{{QStringLiteral("formatted_address"), name}};
        SimAnswer a = SimAnswer::json({{QStringLiteral("regeocode"), place}});
        a.delayMs = delay;
        return a;
    };
    setCarPosition(kCarA, QStringLiteral("2026-05-01 10:00:00"));
    auto store = signedInStore();
    LocationPage page;
    page.setStore(store.get());
    auto lookups = [this] { return sim().recorded(QStringLiteral("regeo")).size(); };
    sim().script(QStringLiteral("regeo"), answer(firstName, firstDelay), 1);
    page.shown();
    QTRY_COMPARE(lookups(), 1);
    if (firstDelay == 0) {
        // The first lookup ends before the second starts.
        settleLookups(0);
        QCOMPARE(page.addressText(), firstName.isEmpty() ? page.coordinateText() : firstName);
    }
    const qsizetype before = lookups();
    sim().script(QStringLiteral("regeo"), answer(secondName, secondDelay), 1);
    setCarPosition(carMoves ? kCarB : kCarA, QStringLiteral("2026-05-01 10:05:00"));
    waitForTask(store->refresh(true));
    QTRY_COMPARE(lookups(), before + 1);
    settleLookups(std::max(firstDelay, secondDelay));
    QCOMPARE(page.addressText(), shown == u"coordinates" ? page.coordinateText() : shown);
    QCOMPARE(page.coordinateText(),
             QString::asprintf("%.6f, %.6f", carMoves ? kCarB.lat : kCarA.lat, carMoves ? kCarB.lon : kCarA.lon));
}

// --- The follow button while the permission is undecided ---

// The phone's position comes from an NMEA stream that the test serves: the permission
// stays undecided until the stream answers with a fix (granted) or closes (refused).
void LocationModelsTest::followWhilePermissionUndecided_data()
{
    QTest::addColumn<int>("tapsBefore"); // follow taps while undecided
    QTest::addColumn<QString>("answer"); // "grant", "refuse"
    QTest::addColumn<int>("tapsAfter");
    QTest::addColumn<bool>("following");
    QTest::addColumn<int>("token");
    QTest::newRow("tap, then granted") << 1 << "grant" << 0 << true << 1;
    QTest::newRow("tap, then refused") << 1 << "refuse" << 0 << false << 0;
    QTest::newRow("two taps, then granted: switched on once") << 2 << "grant" << 0 << true << 1;
    QTest::newRow("granted without a tap") << 0 << "grant" << 0 << false << 0;
    QTest::newRow("tap after the grant") << 0 << "grant" << 1 << true << 1;
    QTest::newRow("tap, granted, tap again: re-centres") << 1 << "grant" << 1 << true << 2;
    QTest::newRow("tap after the refusal") << 0 << "refuse" << 1 << false << 0;
}

void LocationModelsTest::followWhilePermissionUndecided()
{
    QFETCH(int, tapsBefore);
    QFETCH(QString, answer);
    QFETCH(int, tapsAfter);
    QFETCH(bool, following);
    QFETCH(int, token);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    qputenv("TOVREN_NMEA_SOURCE", QStringLiteral("socket://127.0.0.1:%1").arg(server.serverPort()).toUtf8());
    auto unset = qScopeGuard([] { qunsetenv("TOVREN_NMEA_SOURCE"); });
    LocationPage page;
    UserFollowController* follow = page.follow();
    QCOMPARE(follow->authorization(), UserFollowController::Authorization::NotDetermined);

    if (tapsBefore == 0)
        page.shown(); // the page asks for the position when it shows
    for (int i = 0; i < tapsBefore; ++i)
        page.toggleFollow();
    QVERIFY(!follow->isActive());
    QCOMPARE(page.followToken(), 0);

    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* stream = server.nextPendingConnection();
    QVERIFY(stream);
    if (answer == u"grant") {
        stream->write(rmcSentence(0, kCarB.lat, kCarB.lon));
        stream->flush();
        QTRY_COMPARE(follow->authorization(), UserFollowController::Authorization::Authorized);
    } else {
        stream->disconnectFromHost();
        QTRY_COMPARE(follow->authorization(), UserFollowController::Authorization::Denied);
    }
    for (int i = 0; i < tapsAfter; ++i)
        page.toggleFollow();
    QCOMPARE(follow->isActive(), following);
    QCOMPARE(page.followToken(), token);
}

// --- The page while hidden ---

// Hidden while following: the phone's position is no longer read, and neither a new
// report nor a fix of the phone starts a lookup or a route. Shown again, the page
// reads and asks again.
void LocationModelsTest::worksOnlyWhileShown()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    qputenv("TOVREN_NMEA_SOURCE", QStringLiteral("socket://127.0.0.1:%1").arg(server.serverPort()).toUtf8());
    auto unset = qScopeGuard([] { qunsetenv("TOVREN_NMEA_SOURCE"); });
    setCarPosition(kCarA, QStringLiteral("2026-05-01 10:00:00"));
    auto store = signedInStore();
    LocationPage page;
    page.setStore(store.get());
    page.shown();
    auto count = [this](const QString& route) { return sim().recorded(route).size(); };
    auto routes = [&count] { return count(QStringLiteral("walking")) + count(QStringLiteral("driving")); };
    UserFollowController* follow = page.follow();
    QVERIFY(follow->isUpdating());
    QTRY_COMPARE(count(QStringLiteral("regeo")), 1);
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* stream = server.nextPendingConnection();
    QVERIFY(stream);
    stream->write(rmcSentence(0, kCarB.lat, kCarB.lon));
    stream->flush();
    QTRY_VERIFY(follow->isAuthorized());
    page.toggleFollow();
    QVERIFY(follow->isActive());
    page.handleUserLocation(kCarB.lat, kCarB.lon);
    QTRY_COMPARE(page.router()->version(), 1);
    QCOMPARE(routes(), 1);

    page.hidden();
    QVERIFY(!follow->isUpdating());
    QVERIFY(follow->isActive());
    setCarPosition({kCarA.lat + 0.001, kCarA.lon}, QStringLiteral("2026-05-01 10:05:00"));
    waitForTask(store->refresh(true));
    page.handleUserLocation(kCarB.lat + 0.01, kCarB.lon);
    // A lookup of the test's own comes after anything the page would have asked.
    settleLookups(0);
    QCOMPARE(count(QStringLiteral("regeo")), 2);
    QCOMPARE(routes(), 1);

    page.shown();
    QVERIFY(follow->isUpdating());
    QTRY_COMPARE(count(QStringLiteral("regeo")), 3);
    page.handleUserLocation(kCarB.lat + 0.01, kCarB.lon);
    QTRY_COMPARE(page.router()->version(), 2);
    QCOMPARE(routes(), 2);
}

void LocationModelsTest::leavingCancelsTheRequests_data()
{
    QTest::addColumn<bool>("pageGoes"); // false: only hidden
    QTest::newRow("hidden") << false;
    QTest::newRow("gone") << true;
}

// The place-name lookup and the directions request under way when the page is hidden,
// or goes, are cancelled: the fake cloud, which holds their answers back, sees their
// connections closed, and the page takes in nothing more. Shown again, it asks again,
// also for the way from where the phone stood.
void LocationModelsTest::leavingCancelsTheRequests()
{
    QFETCH(bool, pageGoes);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    qputenv("TOVREN_NMEA_SOURCE", QStringLiteral("socket://127.0.0.1:%1").arg(server.serverPort()).toUtf8());
    auto unset = qScopeGuard([] { qunsetenv("TOVREN_NMEA_SOURCE"); });
    setCarPosition(kCarA, QStringLiteral("2026-05-01 10:00:00"));
    auto store = signedInStore();
    // Held back far longer than the test waits, and than the requests' own time-out.
    const QStringList held{QStringLiteral("regeo"), QStringLiteral("walking"), QStringLiteral("driving")};
    for (const QString& route : held) {
        SimAnswer slow = route == u"regeo" ? regeoAnswer(QStringLiteral("121.4737,31.2304"))
                                           : directionsAnswer(QStringLiteral("121.4837,31.2404"),
                                                              QStringLiteral("121.4737,31.2304"), route == u"walking");
        slow.delayMs = 60000;
        sim().script(route, slow, 1);
    }
    auto count = [this](const QString& route) { return sim().recorded(route).size(); };
    auto routes = [&count] { return count(QStringLiteral("walking")) + count(QStringLiteral("driving")); };
    auto left = [this](const QString& route) { return sim().leftWaiting(route).size(); };

    auto page = std::make_unique<LocationPage>();
    page->setStore(store.get());
    page->shown();
    UserFollowController* follow = page->follow();
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* stream = server.nextPendingConnection();
    QVERIFY(stream);
    stream->write(rmcSentence(0, kCarB.lat, kCarB.lon));
    stream->flush();
    QTRY_VERIFY(follow->isAuthorized());
    page->toggleFollow();
    QVERIFY(follow->isActive());
    page->handleUserLocation(kCarB.lat, kCarB.lon);
    QTRY_COMPARE(count(QStringLiteral("regeo")), 1);
    QTRY_COMPARE(routes(), 1);
    QSignalSpy address(page.get(), &LocationPage::addressChanged);
    QSignalSpy route(page->router(), &RoutePlanner::versionChanged);

    if (pageGoes)
        page.reset();
    else
        page->hidden();
    // Well within the requests' own time-out: gone because they were cancelled.
    QTRY_COMPARE_WITH_TIMEOUT(left(QStringLiteral("regeo")), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(left(QStringLiteral("walking")) + left(QStringLiteral("driving")), 1, 10000);
    if (pageGoes)
        return;
    // A lookup of the test's own comes after anything the page would still take in.
    settleLookups(0);
    QCOMPARE(address.size(), 0);
    QCOMPARE(route.size(), 0);
    QCOMPARE(page->addressText(), page->coordinateText());
    QCOMPARE(page->router()->version(), 0);

    page->shown();
    QTRY_COMPARE(count(QStringLiteral("regeo")), 3);
    page->handleUserLocation(kCarB.lat, kCarB.lon);
    QTRY_COMPARE(page->router()->version(), 1);
    QCOMPARE(routes(), 2);
    QVERIFY(!page->router()->isFallback());
    QTRY_VERIFY(page->addressText() != page->coordinateText());
}

// --- The navigation dialog's rows ---

void LocationModelsTest::navigationRowsFollowTheDesktop_data()
{
    QTest::addColumn<QStringList>("before"); // the schemes the desktop has apps for at the first tap
    QTest::addColumn<QStringList>("after"); // and at the second
    QTest::addColumn<QStringList>("firstRows");
    QTest::addColumn<QStringList>("secondRows");
    const QString apple = QStringLiteral("苹果地图");
    const QString amap = QStringLiteral("高德地图");
    const QString baidu = QStringLiteral("百度地图");
    QTest::newRow("installed meanwhile") << QStringList() << QStringList{"iosamap"} << QStringList{apple}
                                         << QStringList{apple, amap};
    QTest::newRow("removed meanwhile") << QStringList{"iosamap", "baidumap"} << QStringList{"baidumap"}
                                       << QStringList{apple, amap, baidu} << QStringList{apple, baidu};
    QTest::newRow("nothing changed") << QStringList{"iosamap"} << QStringList{"iosamap"} << QStringList{apple, amap}
                                     << QStringList{apple, amap};
}

// Each tap of the navigation tile asks the desktop again which map apps it has: an app
// installed or removed while the page stays shown is offered, or no longer, at the
// next tap. The dialog opens at once either way.
void LocationModelsTest::navigationRowsFollowTheDesktop()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, firstRows);
    QFETCH(QStringList, secondRows);

    // An xdg-mime that knows an app for a scheme while its mark file is there, and
    // counts the questions it has answered.
    QTemporaryDir tools;
    QVERIFY(tools.isValid());
    QFile script(tools.filePath(QStringLiteral("xdg-mime")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    const QByteArray dir = QFile::encodeName(tools.path());
    script.write("#!/bin/sh\n"
                 "scheme=${3#x-scheme-handler/}\n"
                 "if [ -e '" + dir + "'/app-$scheme ]; then answer=fake-$scheme.desktop; fi\n"
                 "echo asked >> '" + dir + "'/asked-$scheme\n"
                 "echo $answer\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    const auto mark = [&tools](const QStringList& schemes) {
        for (const QString& scheme : Navigation::schemes()) {
            QFile file(tools.filePath(QStringLiteral("app-") + scheme));
            if (schemes.contains(scheme))
                QVERIFY(file.open(QIODevice::WriteOnly));
            else if (file.exists())
                QVERIFY(file.remove());
        }
    };
    const auto asked = [&tools] {
        int count = 0;
        for (const QString& scheme : Navigation::schemes()) {
            QFile file(tools.filePath(QStringLiteral("asked-") + scheme));
            if (file.open(QIODevice::ReadOnly))
                count += int(file.readAll().count('\n'));
        }
        return count;
    };
    // The desktop's own answers to the pages before have all been asked for (the
    // workers take the questions in turn): none of them reaches the fake.
    Navigation::SchemeHandlers earlier;
    earlier.probe();
    QTRY_VERIFY_WITH_TIMEOUT(earlier.settled(), 300000);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir + ":" + path);
    auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    mark(before);

    setCarPosition(kCarA, QStringLiteral("2026-05-01 10:00:00"));
    auto store = signedInStore();
    LocationPage page;
    page.setStore(store.get());
    QVERIFY(page.hasCar());
    page.shown();
    const int schemes = int(Navigation::schemes().size());
    // The page asks when it shows.
    QTRY_COMPARE(asked(), schemes);

    page.openNavigationChooser();
    QVERIFY(page.navDialogOpen());
    QTRY_COMPARE(page.navChoices(), firstRows);
    QCOMPARE(page.navMessage(), QStringLiteral("选择导航应用"));
    page.closeNavigation();
    QTRY_COMPARE(asked(), 2 * schemes);

    mark(after);
    page.openNavigationChooser();
    QVERIFY(page.navDialogOpen());
    QTRY_COMPARE(asked(), 3 * schemes);
    QTRY_COMPARE(page.navChoices(), secondRows);
    QCOMPARE(page.navMessage(), QStringLiteral("选择导航应用"));
}

// --- The trips list while the day reloads ---

// The store holds a day's outcome when the page comes (again) or the day changes:
// the list of the day shown stays while that day loads again; another day's list, or
// a failure, gives way to the progress until the load ends.
void LocationModelsTest::tripsWhileTheDayReloads_data()
{
    QTest::addColumn<int>("tripsToday");
    QTest::addColumn<bool>("firstLoadFails");
    QTest::addColumn<QString>("then"); // "page again", "previous day"
    QTest::addColumn<bool>("progressShown");
    QTest::addColumn<TripsPage::Content>("content");
    QTest::newRow("the page again on its day") << 2 << false << "page again" << false << TripsPage::Content::Trips;
    QTest::newRow("the page again on an empty day") << 0 << false << "page again" << false << TripsPage::Content::Empty;
    QTest::newRow("the page again after a failure") << 2 << true << "page again" << true << TripsPage::Content::Trips;
    QTest::newRow("another day") << 2 << false << "previous day" << true << TripsPage::Content::Empty;
}

void LocationModelsTest::tripsWhileTheDayReloads()
{
    QFETCH(int, tripsToday);
    QFETCH(bool, firstLoadFails);
    QFETCH(QString, then);
    QFETCH(bool, progressShown);
    QFETCH(TripsPage::Content, content);

    const QDate today = QDate::currentDate();
    tripsOnDay(today, tripsToday);
    auto store = signedInStore();
    // The week's marks ask for trips too: while the first load is to fail, every
    // query fails.
    if (firstLoadFails)
        sim().script(QStringLiteral("skyvane.trips"), SimAnswer::raw(502, "gateway"));
    {
        TripsPage first;
        first.setStore(store.get());
        first.shown();
        QTRY_VERIFY(!store->trips()->loading() && store->trips()->day() == today);
        QCOMPARE(first.content(),
                 firstLoadFails ? TripsPage::Content::Error
                                : (tripsToday ? TripsPage::Content::Trips : TripsPage::Content::Empty));
    }
    sim().clearScripts();
    // Every load from now on takes a while.
    {
        QMutexLocker lock(&m_cloud.car.mutex);
        m_cloud.car.tripsDelayMsByDay.insert(dayText(today), 600);
        m_cloud.car.tripsDelayMsByDay.insert(dayText(today.addDays(-1)), 600);
    }
    sim().clearRecorded();

    TripsPage page;
    page.setStore(store.get());
    QList<TripsPage::Content> seen{page.content()};
    connect(&page, &TripsPage::contentChanged, this, [&] {
        if (seen.last() != page.content())
            seen.append(page.content());
    });
    QSignalSpy listResets(page.tripList(), &QAbstractItemModel::modelReset);
    page.shown();
    if (then == u"previous day")
        page.shiftDay(-1);
    QTRY_VERIFY(!sim().recorded(QStringLiteral("skyvane.trips")).isEmpty());
    QTRY_VERIFY(!store->trips()->loading());
    QCOMPARE(seen.contains(TripsPage::Content::Loading), progressShown);
    QCOMPARE(page.content(), content);
    if (!progressShown)
        QCOMPARE(listResets.size(), 0); // the cards never went away
    // The week's marks, asked for beside the list, have come too: nothing is left in
    // flight when the store goes.
    const QDate monday = page.day().addDays(1 - page.day().dayOfWeek());
    QTRY_VERIFY([&] {
        for (QDate day = monday; day <= today && day < monday.addDays(7); day = day.addDays(1)) {
            if (!store->trips()->dayMarks().contains(dayText(day)))
                return false;
        }
        return true;
    }());
}

// What the page showed just before its day changed stays with it for the view to fade
// out: the old day's title, its content, its error and its trips with their summary,
// whatever the new day's load then brings.
void LocationModelsTest::keepsWhatItShowedBeforeTheDay_data()
{
    QTest::addColumn<int>("tripsToday");
    QTest::addColumn<bool>("loadFails");
    QTest::addColumn<TripsPage::Content>("before");
    QTest::addColumn<QString>("mileage");
    QTest::newRow("the day's trips") << 2 << false << TripsPage::Content::Trips << QStringLiteral("24.8");
    QTest::newRow("an empty day") << 0 << false << TripsPage::Content::Empty << QStringLiteral("0.0");
    QTest::newRow("a failed load") << 2 << true << TripsPage::Content::Error << QStringLiteral("0.0");
}

void LocationModelsTest::keepsWhatItShowedBeforeTheDay()
{
    QFETCH(int, tripsToday);
    QFETCH(bool, loadFails);
    QFETCH(TripsPage::Content, before);
    QFETCH(QString, mileage);

    const QDate today = QDate::currentDate();
    tripsOnDay(today, tripsToday);
    {
        QMutexLocker lock(&m_cloud.car.mutex);
        m_cloud.car.tripsByDay.insert(dayText(today.addDays(-1)), QJsonArray{rawTrip(QStringLiteral("y"), dayText(today.addDays(-1)))});
    }
    auto store = signedInStore();
    if (loadFails)
        sim().script(QStringLiteral("skyvane.trips"), SimAnswer::raw(502, "gateway"));
    TripsPage page;
    page.setStore(store.get());
    page.shown();
    QTRY_VERIFY(!store->trips()->loading() && store->trips()->day() == today);
    QCOMPARE(page.content(), before);
    const QString title = page.dayTitle();
    const QString error = page.errorText();
    sim().clearScripts();

    page.shiftDay(-1);
    TripsShown* shown = page.before();
    QCOMPARE(shown->dayTitle(), title);
    QCOMPARE(shown->content(), int(before));
    QCOMPARE(shown->errorText(), loadFails ? error : QString());
    QVERIFY(!loadFails || !error.isEmpty());
    QCOMPARE(shown->tripCount(), QString::number(before == TripsPage::Content::Trips ? tripsToday : 0));
    QCOMPARE(shown->totalMileage(), mileage);
    // The new day's trips come; what was shown before stays as it was.
    QTRY_COMPARE(page.content(), TripsPage::Content::Trips);
    QCOMPARE(page.tripCount(), QStringLiteral("1"));
    QCOMPARE(shown->dayTitle(), title);
    QCOMPARE(shown->content(), int(before));
    QCOMPARE(shown->totalMileage(), mileage);

    // The next change keeps the day it leaves.
    page.backToToday();
    QCOMPARE(shown->dayTitle(), TripFormat::dayTitle(today.addDays(-1)));
    QCOMPARE(shown->content(), int(TripsPage::Content::Trips));
    QCOMPARE(shown->tripCount(), QStringLiteral("1"));
    QCOMPARE(shown->totalFuel(), QStringLiteral("1.05"));
    // Nothing is left in flight when the store goes: the loads and the weeks' marks.
    QTRY_VERIFY(!store->trips()->loading());
    const QDate yesterday = today.addDays(-1);
    const QDate firstMonday = yesterday.addDays(1 - yesterday.dayOfWeek());
    QTRY_VERIFY([&] {
        for (QDate day = firstMonday; day <= today; day = day.addDays(1)) {
            if (!store->trips()->dayMarks().contains(dayText(day)))
                return false;
        }
        return true;
    }());
}

QTEST_MAIN(LocationModelsTest)
#include "test_locationmodels.moc"

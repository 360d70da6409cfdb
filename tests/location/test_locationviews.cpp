#include "nmeasentence.h"

#include "location/locationpage.h"
#include "location/routeplanner.h"
#include "location/tripspage.h"
#include "location/userfollow.h"

#include "core/shellnavigator.h"

#include "cloud/controlpin.h"
#include "cloudcore/constants.h"
#include "cloudsim/demotrips.h"
#include "cloudsim/maproutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "openurl/openurl.h"
#include "preferences/settings.h"
#include "store/storecommands.h"
#include "store/storetestsupport.h"
#include "support/processmemory.h"
#include "support/storedsettings.h"
#include "viewtest/backways.h"
#include "viewtest/viewharness.h"

#include "async/waitfortask.h"

#include <QEasingCurve>
#include <QFile>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QPointer>
#include <QQmlContext>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

enum Page { Location = 3, Trips = 7 };

// How many pixels of the window's map area, outside `except`, are close to a colour.
int countNear(const QImage& shot, QRect area, QColor colour, int tolerance, QRect except = QRect())
{
    int count = 0;
    const double scale = double(shot.width()) / 390;
    const QRect pixels(int(area.x() * scale), int(area.y() * scale), int(area.width() * scale),
                       int(area.height() * scale));
    for (int y = pixels.top(); y <= pixels.bottom() && y < shot.height(); ++y)
        for (int x = pixels.left(); x <= pixels.right() && x < shot.width(); ++x) {
            if (except.contains(int(x / scale), int(y / scale)))
                continue;
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

const QColor kRouteBlue(0x00, 0x7A, 0xFF);
const QColor kFallbackGrey(0x8E, 0x8E, 0x93);
const QColor kTrackBlue(0x2F, 0x7C, 0xF6);

} // namespace

// The location and trips pages as the owner sees them: the real window under Xvfb
// against the fake cloud, its tiles and place names, and the phone's fixes from an NMEA
// log. Screenshots go to the artefacts folder.
class LocationViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void carOnTheMap();
    void followWithoutKeyDrawsTheStraightLine();
    void followDrawsTheRoute();
    void leavingStopsTheWork_data();
    void leavingStopsTheWork();
    void leavingCancelsTheRequests_data();
    void leavingCancelsTheRequests();
    void navigationDialog();
    void navigationWhileTheDesktopIsSlow();
    void navigationThatFailsShowsNothing();
    void emptyState();
    void tripsAndSheets();
    void aLongTrackStaysLight();
    void demoTripInTheTown();
    void tripClosesFirst_data();
    void tripClosesFirst();
    void daySwitchDuringSlowLoad();
    void dayChangeEases();
    void outsideTextShowsAsWritten();

private:
    CloudSim& sim() { return m_cloud.sim(); }
    void open(const QString& carName = QString());
    void go(int page);
    // By name at any depth of the items (repeaters' items are no QObject children).
    QQuickItem* item(const QString& name) const
    {
        return m_view.window() ? ViewHarness::itemInside(m_view.window()->contentItem(), name) : nullptr;
    }
    // Taps the centre of an item that repeaters made.
    void tap(const QString& name);
    LocationPage* locationModel() const;
    TripsPage* tripsModel() const;
    QRect mapArea() const;
    void setTrips(const QDate& day, const QJsonArray& trips, int delayMs = 0);
    QJsonObject rawTrip(const QString& id, const QString& start, const QString& end, int points) const;

    storetest::DemoCloud m_cloud;
    ViewHarness m_view;
    QTemporaryDir m_nmea;
};

void LocationViewsTest::initTestCase()
{
    QVERIFY(m_cloud.root.isValid());
    QVERIFY(m_nmea.isValid());
    // The phone about 800 m north-east of the car, still.
    QFile log(m_nmea.filePath(QStringLiteral("phone.nmea")));
    QVERIFY(log.open(QIODevice::WriteOnly));
    for (int second = 0; second < 60; ++second)
        log.write(rmcSentence(second, 31.2360, 121.4790));
    log.close();
    qputenv("TOVREN_NMEA_SOURCE", QFile::encodeName(log.fileName()));
    // Qt Positioning hides its NMEA provider from programs that say they are tests.
    qunsetenv("QT_QTESTLIB_RUNNING");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cloud.root.filePath(QStringLiteral("cache"))));
    m_cloud.start(QStringLiteral("test-locationviews"));
    addMapRoutes(sim());
    ViewHarness::prepareProcess(QStringLiteral("location"));
}

void LocationViewsTest::cleanupTestCase()
{
    m_cloud.stop();
}

void LocationViewsTest::init()
{
    QVERIFY(m_cloud.beginCase(storetest::DemoCloud::Pin::saved));
    QMutexLocker lock(&m_cloud.car.mutex);
    m_cloud.car.pendingQueries = 0;
}

void LocationViewsTest::cleanup()
{
    m_view.close();
}

void LocationViewsTest::open(const QString& carName)
{
    Session session = storetest::demoSession(m_cloud.account, ControlChannel::skyvane);
    if (!carName.isEmpty())
        session.carName = carName;
    saveSession(session, Keychain::Prompt::never);
    m_view.open();
    QTRY_VERIFY(item(QStringLiteral("homePage")));
    QTRY_VERIFY(m_view.store()->status().hasData());
}

void LocationViewsTest::go(int page)
{
    QQuickItem* shell = item(QStringLiteral("pageLayer"))->parentItem();
    QVERIFY(QMetaObject::invokeMethod(shell, "go", Q_ARG(int, page)));
    QTRY_VERIFY(item(QStringLiteral("pageContainer"))->opacity() == 1.0);
}

void LocationViewsTest::tap(const QString& name)
{
    QTRY_VERIFY(item(name) && item(name)->isVisible());
    QQuickItem* target = item(name);
    m_view.tapAt(target->mapToScene(QPointF(target->width() / 2, target->height() / 2)));
}

LocationPage* LocationViewsTest::locationModel() const
{
    QQuickItem* page = item(QStringLiteral("locationView"));
    return page ? page->findChild<LocationPage*>(QStringLiteral("locationModel")) : nullptr;
}

TripsPage* LocationViewsTest::tripsModel() const
{
    QQuickItem* page = item(QStringLiteral("tripsView"));
    return page ? page->findChild<TripsPage*>(QStringLiteral("tripsModel")) : nullptr;
}

QRect LocationViewsTest::mapArea() const
{
    QQuickItem* map = item(QStringLiteral("liveMap"));
    return map ? map->mapRectToScene(QRectF(0, 0, map->width(), map->height())).toRect() : QRect();
}

void LocationViewsTest::setTrips(const QDate& day, const QJsonArray& trips, int delayMs)
{
    QMutexLocker lock(&m_cloud.car.mutex);
    m_cloud.car.tripsByDay.insert(day.toString(QStringLiteral("yyyy-MM-dd")), trips);
    if (delayMs > 0)
        m_cloud.car.tripsDelayMsByDay.insert(day.toString(QStringLiteral("yyyy-MM-dd")), delayMs);
}

QJsonObject LocationViewsTest::rawTrip(const QString& id, const QString& start, const QString& end, int points) const
{
    using namespace constants;
    QJsonArray track;
    for (int i = 0; i < points; ++i)
        track.append(QJsonObject{{latitudeKey(), QString::number(31.2200 + i * 0.0020, 'f', 4)},
                                 {longitudeKey(), QString::number(121.4600 + i * 0.0025 + (i % 2) * 0.001, 'f', 4)}});
    return QJsonObject{{tripIdKey(), id},          {tripStartKey(), start}, {tripEndKey(), end},
                       {tripMileageKey(), "12.4"}, {tripFuelKey(), "1.05"}, {tripAvgSpeedKey(), "36"},
                       {tripMaxSpeedKey(), "72"},  {tripPointsKey(), track}};
}

// The car's pin on the fake cloud's tiles, with its place name and status.
void LocationViewsTest::carOnTheMap()
{
    Settings::instance().setAmapKey(QStringLiteral("view-key"));
    open();
    go(Location);
    QTRY_VERIFY(item(QStringLiteral("liveMap")));
    QTRY_VERIFY(!sim().recorded(QStringLiteral("mapTile")).isEmpty());
    QTRY_COMPARE(ViewHarness::itemInside(item(QStringLiteral("addressTile")), QStringLiteral("tileValue"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("模拟停车场 31.2304,121.4737"));
    QCOMPARE(ViewHarness::itemInside(item(QStringLiteral("coordinateTile")), QStringLiteral("tileValue"))
                 ->property("text")
                 .toString(),
             QStringLiteral("31.230416, 121.473701"));
    QCOMPARE(ViewHarness::itemInside(item(QStringLiteral("statusTile")), QStringLiteral("tileValue"))
                 ->property("text")
                 .toString(),
             m_view.store()->status().statusLine());
    // The tiles drawn, six at a time at most: tiles in the corner of the map, not the bare
    // background.
    const QRect area = mapArea();
    QImage shot;
    double scale = 1;
    QColor corner;
    const auto drawCorner = [&] {
        shot = m_view.grab();
        scale = double(shot.width()) / 390;
        corner = shot.pixelColor(int((area.left() + 40) * scale), int((area.top() + 120) * scale));
        return corner != QColor(0xE4, 0xE4, 0xE2) && corner != QColor(0x3A, 0x3A, 0x3D);
    };
    QTRY_VERIFY2(drawCorner(), qPrintable(corner.name()));
    // The pin's dark head right above the car's position, at the map's centre. Read from
    // one picture with the head's place at that moment: the map may still be gliding there.
    QQuickItem* head = item(QStringLiteral("carPinHead"));
    QVERIFY(head);
    QPointF centre;
    QColor headColour;
    const auto drawHead = [&] {
        centre = head->mapToScene(QPointF(head->width() / 2, head->height() / 2 + 10));
        shot = m_view.grab();
        headColour = shot.pixelColor(int(centre.x() * scale), int(centre.y() * scale));
        return std::abs(centre.x() - area.center().x()) < 3 && std::abs(headColour.red() - 38) < 8
            && std::abs(headColour.blue() - 43) < 8;
    };
    QTRY_VERIFY2(drawHead(), qPrintable(QStringLiteral("%1 at %2").arg(headColour.name()).arg(centre.x())));
    // The user dot hides while not following.
    QVERIFY(!item(QStringLiteral("userDot"))->isVisible());
    m_view.screenshots(QStringLiteral("location"));
}

void LocationViewsTest::followWithoutKeyDrawsTheStraightLine()
{
    open();
    go(Location);
    QTRY_VERIFY(locationModel());
    UserFollowController* follow = locationModel()->follow();
    QTRY_VERIFY(follow->isAuthorized());
    m_view.click(QStringLiteral("followButton"));
    QTRY_VERIFY(follow->isActive());
    QTRY_VERIFY(item(QStringLiteral("userDot"))->isVisible());
    QTRY_COMPARE(locationModel()->router()->version(), 1);
    QVERIFY(locationModel()->router()->isFallback());
    QVERIFY(sim().recorded(QStringLiteral("walking")).isEmpty());
    QTRY_VERIFY(locationModel()->distanceText().endsWith(QStringLiteral(" 米")));
    QCOMPARE(locationModel()->routeSummaryText(), QString());
    // The cone shows with a heading (a desktop has none; the test gives one).
    QVERIFY(!item(QStringLiteral("userCone"))->isVisible());
    QVERIFY(QMetaObject::invokeMethod(follow, "applyHeading", Q_ARG(double, 45), Q_ARG(double, 5)));
    QTRY_COMPARE(item(QStringLiteral("userCone"))->opacity(), 1.0);
    QCOMPARE(item(QStringLiteral("userCone"))->rotation(), 45.0);
    // Once the framing animation has brought it in.
    QImage shot;
    QTRY_VERIFY2(countNear(shot = m_view.grab(), mapArea(), kFallbackGrey, 10) > 30, "no grey line");
    // Blue only in the phone's dot.
    QQuickItem* dot = item(QStringLiteral("userDot"));
    const QRect dotRect = dot->mapRectToScene(QRectF(0, 0, dot->width(), dot->height())).toRect();
    QVERIFY(countNear(shot, mapArea(), kRouteBlue, 6, dotRect) < 5);
    m_view.screenshots(QStringLiteral("location-fallback"));
}

void LocationViewsTest::followDrawsTheRoute()
{
    Settings::instance().setAmapKey(QStringLiteral("view-key"));
    open();
    go(Location);
    QTRY_VERIFY(locationModel());
    QTRY_VERIFY(locationModel()->follow()->isAuthorized());
    m_view.click(QStringLiteral("followButton"));
    QTRY_COMPARE(locationModel()->router()->version(), 1);
    QVERIFY(!locationModel()->router()->isFallback());
    QCOMPARE(sim().recorded(QStringLiteral("walking")).size(), 1);
    QVERIFY(locationModel()->routeSummaryText().startsWith(QStringLiteral("步行约 ")));
    QCOMPARE(ViewHarness::itemInside(item(QStringLiteral("distanceTile")), QStringLiteral("tileNote"))
                 ->property("text")
                 .toString(),
             locationModel()->routeSummaryText());
    QTRY_VERIFY2(countNear(m_view.grab(), mapArea(), kRouteBlue, 12) > 100, "no blue route");
    // The follow button is on, in the success colour.
    m_view.screenshots(QStringLiteral("location-route"));

    // A second tap only re-centres.
    const int token = locationModel()->followToken();
    m_view.click(QStringLiteral("followButton"));
    QCOMPARE(locationModel()->followToken(), token + 1);
    QVERIFY(locationModel()->follow()->isActive());
}

void LocationViewsTest::leavingStopsTheWork_data()
{
    QTest::addColumn<QString>("way");
    // The swipe starts over the map and over the tiles.
    const QStringList ways = backways::ways({300, 700})
        << QStringLiteral("back button") << QStringLiteral("refresh link") << QStringLiteral("status link");
    for (const QString& way : ways)
        QTest::newRow(qPrintable(way)) << way;
}

// Leaving the page, by any way, stops its work while following: the phone's position is
// no longer read, and a new report with the car moved starts neither a place-name
// lookup nor a directions request. Back on the page, they start again.
void LocationViewsTest::leavingStopsTheWork()
{
    QFETCH(QString, way);
    Settings::instance().setAmapKey(QStringLiteral("view-key"));
    open();
    auto* navigator = qobject_cast<ShellNavigator*>(m_view.object(QStringLiteral("navigator")));
    QVERIFY(navigator);
    go(Location);
    QTRY_VERIFY(locationModel());
    const QPointer<UserFollowController> follow = locationModel()->follow();
    QTRY_VERIFY(follow->isAuthorized());
    QVERIFY(follow->isUpdating());
    m_view.click(QStringLiteral("followButton"));
    QTRY_COMPARE(locationModel()->router()->version(), 1);
    QTRY_VERIFY(locationModel()->addressText().startsWith(QStringLiteral("模拟停车场")));

    if (way == u"back button")
        m_view.click(QStringLiteral("backButton"));
    else if (way.endsWith(QLatin1String(" link")))
        emit m_view.instance()->linkReceived(way == u"status link" ? QStringLiteral("tovrencar://status")
                                                                   : QStringLiteral("tovrencar://refresh"));
    else
        backways::goBack(m_view, way);
    QTRY_COMPARE(navigator->page(), way == u"status link" ? ShellPage::Detail : ShellPage::Home);
    QTRY_VERIFY(!follow || !follow->isUpdating());

    // The car reports from about 100 m further north: a new place, and a new way to it.
    sim().clearRecorded();
    {
        QMutexLocker lock(&m_cloud.car.mutex);
        m_cloud.car.status.insert(constants::latitudeKey(), QStringLiteral("31.2313"));
        m_cloud.car.status.insert(constants::statusTimeKey(), QStringLiteral("2026-01-01 08:05:00"));
    }
    waitForTask(m_view.store()->refresh(true));
    QTRY_COMPARE(m_view.store()->status().latitude(), 31.2313);

    // Back on the page, once its own lookup and its own route have been answered:
    // theirs are the only requests since the report.
    go(Location);
    QTRY_VERIFY(locationModel() && locationModel()->follow() != follow);
    UserFollowController* again = locationModel()->follow();
    QVERIFY(again->isUpdating());
    QTRY_VERIFY(again->isAuthorized());
    // The new page's button: the one left behind may still stand where its exit put it.
    auto* shownPage = qobject_cast<QQuickItem*>(locationModel()->parent());
    QVERIFY(shownPage);
    m_view.click(ViewHarness::itemInside(shownPage, QStringLiteral("followButton")));
    QTRY_COMPARE(locationModel()->router()->version(), 1);
    QTRY_COMPARE(locationModel()->addressText(), QStringLiteral("模拟停车场 31.2313,121.4737"));
    QCOMPARE(sim().recorded(QStringLiteral("regeo")).size(), 1);
    QCOMPARE(sim().recorded(QStringLiteral("walking")).size(), 1);
}

void LocationViewsTest::leavingCancelsTheRequests_data()
{
    QTest::addColumn<QString>("way");
    const QStringList ways = backways::ways({300}) << QStringLiteral("back button") << QStringLiteral("status link");
    for (const QString& way : ways)
        QTest::newRow(qPrintable(way)) << way;
}

// Leaving the page, by any way, cancels the place-name lookup and the directions
// request it has under way: the fake cloud, which holds their answers back, sees their
// connections closed while the page is still fading out.
void LocationViewsTest::leavingCancelsTheRequests()
{
    QFETCH(QString, way);
    Settings::instance().setAmapKey(QStringLiteral("view-key"));
    open();
    auto* navigator = qobject_cast<ShellNavigator*>(m_view.object(QStringLiteral("navigator")));
    QVERIFY(navigator);
    // Held back far longer than the test waits, and than the requests' own time-out.
    for (const QString& route : {QStringLiteral("regeo"), QStringLiteral("walking")}) {
        SimAnswer slow = route == u"regeo"
            ? regeoAnswer(QStringLiteral("121.4737,31.2304"))
            : directionsAnswer(QStringLiteral("121.4790,31.2360"), QStringLiteral("121.4737,31.2304"), true);
        slow.delayMs = 60000;
        sim().script(route, slow, 1);
    }
    sim().clearRecorded();
    go(Location);
    QTRY_VERIFY(locationModel());
    const QPointer<LocationPage> page = locationModel();
    QTRY_VERIFY(page->follow()->isAuthorized());
    m_view.click(QStringLiteral("followButton"));
    QTRY_COMPARE(sim().recorded(QStringLiteral("regeo")).size(), 1);
    QTRY_COMPARE(sim().recorded(QStringLiteral("walking")).size(), 1);

    if (way == u"back button")
        m_view.click(QStringLiteral("backButton"));
    else if (way == u"status link")
        emit m_view.instance()->linkReceived(QStringLiteral("tovrencar://status"));
    else
        backways::goBack(m_view, way);
    QTRY_COMPARE(navigator->page(), way == u"status link" ? ShellPage::Detail : ShellPage::Home);
    // Well within the requests' own time-out: gone because they were cancelled.
    QTRY_VERIFY_WITH_TIMEOUT(sim().leftWaiting(QStringLiteral("regeo")).size() == 1
                                 && sim().leftWaiting(QStringLiteral("walking")).size() == 1,
                             10000);
    // Whatever still stands of the page took nothing in.
    if (page) {
        QCOMPARE(page->addressText(), page->coordinateText());
        QCOMPARE(page->router()->version(), 0);
    }
}

void LocationViewsTest::navigationDialog()
{
    open();
    go(Location);
    QTRY_VERIFY(locationModel());
    // No map app on this desktop, and no web host for the Apple row in the fake profile
    // would leave nothing; the fake profile names one: the Apple row is offered.
    m_view.click(QStringLiteral("navigateTile"));
    QTRY_VERIFY(item(QStringLiteral("navigationDialog"))->property("open").toBool());
    QCOMPARE(item(QStringLiteral("dialogMessage"))->property("text").toString(), QStringLiteral("选择导航应用"));
    QCOMPARE(locationModel()->navChoices(), QStringList{QStringLiteral("苹果地图")});
    m_view.screenshots(QStringLiteral("location-navigation"));
    m_view.click(QStringLiteral("dialogCancel"));
    QTRY_VERIFY(!locationModel()->navDialogOpen());
    QTRY_VERIFY(!item(QStringLiteral("navigationDialog"))->isVisible());
    // It opens again, and a choice hands the link over: without the app, its web
    // address alone.
    QList<QUrl> opened;
    setUrlOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    m_view.click(QStringLiteral("navigateTile"));
    QTRY_VERIFY(item(QStringLiteral("navigationDialog"))->property("open").toBool());
    tap(QStringLiteral("dialogChoice0"));
    // The choice waits for the desktop's answer about the app, which takes seconds
    // under load.
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 30000);
    setUrlOpener({});
    QCOMPARE(opened.last().scheme(), QStringLiteral("https"));
    QVERIFY(opened.last().toString().endsWith(QStringLiteral("/?daddr=31.230416,121.473701&dirflg=d")));
    QTRY_VERIFY(!locationModel()->navDialogOpen());
}

// The desktop's answers about the map apps take as long as they take: the dialog is
// drawn at once, while they are still being asked for, and the apps join it as the
// answers come.
void LocationViewsTest::navigationWhileTheDesktopIsSlow()
{
    // An xdg-mime that answers only once the test opens its gate: "maps" and "iosamap"
    // have apps. Each probe leaves its process id.
    QTemporaryDir tools;
    QVERIFY(tools.isValid());
    const QString gate = tools.filePath(QStringLiteral("gate"));
    QFile script(tools.filePath(QStringLiteral("xdg-mime")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "scheme=${3#x-scheme-handler/}\n"
                 "echo $$ > '"
                 + QFile::encodeName(tools.path())
                 + "'/asked-$scheme\n"
                   "i=0\n"
                   "while [ ! -e '"
                 + QFile::encodeName(gate)
                 + "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                   "case $scheme in maps|iosamap) echo fake-$scheme.desktop;; esac\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(tools.path()) + ":" + path);
    auto restore = qScopeGuard([&] { qputenv("PATH", path); });

    open();
    go(Location);
    QTRY_VERIFY(locationModel());
    const QStringList schemes{"maps", "iosamap", "baidumap", "qqmap"};
    auto probe = [&](const QString& scheme) {
        QFile pid(tools.filePath(QStringLiteral("asked-") + scheme));
        return pid.open(QIODevice::ReadOnly) ? pid.readAll().trimmed().toInt() : 0;
    };
    // Still running: its process there and not yet ended.
    auto running = [&](const QString& scheme) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(probe(scheme)));
        if (probe(scheme) <= 0 || !stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray fields = stat.readAll();
        return fields.mid(fields.lastIndexOf(')') + 2, 1) != "Z";
    };

    QSignalSpy frames(m_view.window(), &QQuickWindow::frameSwapped);
    m_view.click(QStringLiteral("navigateTile"));
    QVERIFY(locationModel()->navDialogOpen());
    frames.clear();
    QTRY_VERIFY(item(QStringLiteral("navigationDialog"))->isVisible() && !frames.isEmpty());
    // Drawn while every answer is still out (a probe that ran on the GUI thread would
    // have given up and ended by now): only the row with a web address so far.
    QTRY_VERIFY(std::all_of(schemes.begin(), schemes.end(), [&](const QString& s) { return probe(s) > 0; }));
    for (const QString& scheme : schemes)
        QVERIFY2(running(scheme), qPrintable(scheme));
    QVERIFY(!QFile::exists(gate));
    QCOMPARE(locationModel()->navChoices(), QStringList{QStringLiteral("苹果地图")});
    QCOMPARE(locationModel()->navMessage(), QStringLiteral("选择导航应用"));
    m_view.screenshots(QStringLiteral("location-navigation-asking"));

    // The answers come: the installed app joins, in the table's order.
    QFile(gate).open(QIODevice::WriteOnly);
    QTRY_COMPARE(locationModel()->navChoices(), (QStringList{QStringLiteral("苹果地图"), QStringLiteral("高德地图")}));
    QTRY_VERIFY(item(QStringLiteral("dialogChoice1")));
    QList<QUrl> opened;
    setUrlOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    tap(QStringLiteral("dialogChoice1"));
    QTRY_COMPARE(opened.size(), 1);
    setUrlOpener({});
    QCOMPARE(opened.first().scheme(), QStringLiteral("iosamap"));
}

// A map app whose web address does not open either: nothing shows on the page, and the
// address was handed over once.
void LocationViewsTest::navigationThatFailsShowsNothing()
{
    open();
    go(Location);
    QTRY_VERIFY(locationModel());
    QList<QUrl> opened;
    setUrlOpener([&opened](const QUrl& url) {
        opened << url;
        return false;
    });
    auto restore = qScopeGuard([] { setUrlOpener({}); });
    QQuickItem* line = ViewHarness::itemInside(item(QStringLiteral("locationView")), QStringLiteral("feedbackLine"));
    QVERIFY(line);
    QVERIFY(!line->isVisible());
    StoreCommands* commands = m_view.store()->commands();
    const StoreCommands::DoorPhaseKind before = commands->doorPhaseKind();
    QSignalSpy phases(commands, &StoreCommands::doorPhaseChanged);
    m_view.click(QStringLiteral("navigateTile"));
    QTRY_VERIFY(item(QStringLiteral("navigationDialog"))->property("open").toBool());
    tap(QStringLiteral("dialogChoice0"));
    // The choice waits for the desktop's answer about the app, which takes seconds
    // under load.
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 30000);
    QCOMPARE(opened.first().scheme(), QStringLiteral("https"));
    // The dialog has gone and the page has drawn itself since the address failed.
    m_view.waitStill([&] {
        return QVariantList{item(QStringLiteral("navigationDialog"))->property("open"), line->isVisible(),
                            line->opacity(), line->property("text")};
    });
    QVERIFY(!item(QStringLiteral("navigationDialog"))->property("open").toBool());
    QVERIFY2(!line->isVisible() || line->opacity() == 0.0, qPrintable(line->property("text").toString()));
    QCOMPARE(phases.count(), 0);
    QCOMPARE(commands->doorPhaseKind(), before);
    m_view.screenshots(QStringLiteral("location-navigation-failed"));
    QCOMPARE(opened.size(), 1);
}

void LocationViewsTest::emptyState()
{
    {
        QMutexLocker lock(&m_cloud.car.mutex);
        m_cloud.car.status.insert(constants::latitudeKey(), QStringLiteral("0"));
        m_cloud.car.status.insert(constants::longitudeKey(), QStringLiteral("0"));
    }
    open();
    go(Location);
    QTRY_VERIFY(item(QStringLiteral("locationEmpty")) && item(QStringLiteral("locationEmpty"))->isVisible());
    QVERIFY(!item(QStringLiteral("locationCard"))->isVisible());
    sim().clearRecorded();
    m_view.click(QStringLiteral("refreshStatus"));
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.status")).size(), 1);
    m_view.screenshots(QStringLiteral("location-empty"));
    // The position comes: the map takes the empty state's place.
    {
        QMutexLocker lock(&m_cloud.car.mutex);
        m_cloud.car.status.insert(constants::latitudeKey(), QStringLiteral("31.2304"));
        m_cloud.car.status.insert(constants::longitudeKey(), QStringLiteral("121.4737"));
    }
    m_view.click(QStringLiteral("refreshStatus"));
    QTRY_VERIFY(item(QStringLiteral("locationCard"))->isVisible());
    QVERIFY(!item(QStringLiteral("locationEmpty"))->isVisible());
}

void LocationViewsTest::tripsAndSheets()
{
    const QDate today = QDate::currentDate();
    const QString day = today.toString(QStringLiteral("yyyy-MM-dd"));
    setTrips(today,
             QJsonArray{rawTrip("t1", day + " 08:03:00", day + " 08:47:10", 40),
                        rawTrip("t2", day + " 18:00:00", day + " 18:20:00", 0)});
    Settings::instance().setAmapKey(QStringLiteral("view-key"));
    open();
    go(Trips);
    QTRY_VERIFY(item(QStringLiteral("tripCard1")));
    QCOMPARE(tripsModel()->tripCount(), QStringLiteral("2"));
    QCOMPARE(ViewHarness::itemInside(item(QStringLiteral("tripCard0")), QStringLiteral("tripChips"))
                 ->property("text")
                 .toString(),
             QStringLiteral("平均 36 km/h · 最高 72 km/h · 用油量 1.05 L · 油耗 8.5 L/100km · 轨迹点 40"));
    QVERIFY(!item(QStringLiteral("nextDay"))->isEnabled());
    QVERIFY(!item(QStringLiteral("backToToday"))->isVisible());
    m_view.screenshots(QStringLiteral("trips"));

    tap(QStringLiteral("tripCard0"));
    QTRY_VERIFY(tripsModel()->tripOpen());
    QTRY_VERIFY(item(QStringLiteral("tripMap")));
    QTRY_VERIFY(tripsModel()
                    ->detail()
                    ->rows()
                    .at(5)
                    .toMap()
                    .value(QStringLiteral("value"))
                    .toString()
                    .startsWith(QStringLiteral("模拟停车场")));
    QCOMPARE(sim().recorded(QStringLiteral("regeo")).size(), 2);
    QQuickItem* map = item(QStringLiteral("tripMap"));
    const auto area = [map] { return map->mapRectToScene(QRectF(0, 0, map->width(), map->height())).toRect(); };
    QTRY_VERIFY2(countNear(m_view.grab(), area(), kTrackBlue, 10) > 100, "no track");
    m_view.screenshots(QStringLiteral("trip-sheet"));
    m_view.click(QStringLiteral("closeTrip"));
    QTRY_VERIFY(!tripsModel()->tripOpen());
    QTRY_VERIFY(!item(QStringLiteral("tripSheet"))->isVisible());

    // Without a track: the note, and no lookup.
    sim().clearRecorded();
    tap(QStringLiteral("tripCard1"));
    QTRY_VERIFY(tripsModel()->tripOpen());
    QTRY_VERIFY(item(QStringLiteral("noTrack"))->isVisible());
    QCOMPARE(tripsModel()->detail()->rows().at(4).toMap().value(QStringLiteral("value")).toString(),
             QStringLiteral("未知地点"));
    QTest::qWait(500);
    QVERIFY(sim().recorded(QStringLiteral("regeo")).isEmpty());
    m_view.screenshots(QStringLiteral("trip-sheet-notrack"));
}

// The fake cloud's own trips, as the run command's demo shows them: yesterday's two,
// their track along the town's streets on its tiles.
// A trip of 40,000 points (an answer of some 2 MB) opens its sheet with its track drawn
// through no more points than a long route keeps; the owner looks along it, and the
// whole costs some tens of megabytes, not hundreds.
void LocationViewsTest::aLongTrackStaysLight()
{
    using namespace constants;
    const QDate today = QDate::currentDate();
    const QString day = today.toString(QStringLiteral("yyyy-MM-dd"));
    QJsonArray track;
    const int points = 40000;
    for (int i = 0; i < points; ++i) {
        // Back and forth over a few kilometres of the town.
        const int column = i / 1000;
        const int along = column % 2 ? 999 - i % 1000 : i % 1000;
        // A fix wanders a few metres from the way.
        track.append(
            QJsonObject{{latitudeKey(), QString::number(31.2200 + along * 0.00003, 'f', 5)},
                        {longitudeKey(), QString::number(121.4600 + column * 0.0005 + (i % 2) * 0.00004, 'f', 5)}});
    }
    QJsonObject trip = rawTrip("long", day + " 08:00:00", day + " 12:00:00", 0);
    trip.insert(tripPointsKey(), track);
    setTrips(today, QJsonArray{trip});
    open();
    go(Trips);
    QTRY_VERIFY(item(QStringLiteral("tripCard0")));
    QCOMPARE(tripsModel()->tripCount(), QStringLiteral("1"));

    const qint64 before = ProcessMemory::resident();
    QVERIFY(ProcessMemory::resetPeak());
    tap(QStringLiteral("tripCard0"));
    QTRY_VERIFY(tripsModel()->tripOpen());
    QTRY_VERIFY(item(QStringLiteral("tripMap")));
    QQuickItem* map = item(QStringLiteral("tripMap"));
    const auto area = [map] { return map->mapRectToScene(QRectF(0, 0, map->width(), map->height())).toRect(); };
    QTRY_VERIFY_WITH_TIMEOUT(countNear(m_view.grab(), area(), kTrackBlue, 10) > 100, 20000);
    // The owner looks along the way.
    m_view.waitStill([&] { return QVariant(area()); });
    const QPoint middle = area().center();
    for (int i = 0; i < 6; ++i)
        m_view.drag(middle, middle + QPoint(i % 2 ? -60 : 60, 40));
    QTRY_VERIFY_WITH_TIMEOUT(countNear(m_view.grab(), area(), kTrackBlue, 10) > 100, 20000);
    const qint64 grown = ProcessMemory::peak() - before;
    const int drawn = tripsModel()->detail()->track().size();
    QVERIFY2(drawn >= 2 && drawn <= RoutePlanner::maxLinePoints, qPrintable(QString::number(drawn)));
    if (ProcessMemory::meaningful)
        QVERIFY2(grown < 64LL * 1024 * 1024, qPrintable(QStringLiteral("%1 MB").arg(grown >> 20)));
    m_view.screenshots(QStringLiteral("trip-sheet-long"));
}

void LocationViewsTest::demoTripInTheTown()
{
    const QHash<QString, QJsonArray> days = demoTrips(QDateTime::currentDateTime());
    for (auto day = days.cbegin(); day != days.cend(); ++day)
        setTrips(QDate::fromString(day.key(), QStringLiteral("yyyy-MM-dd")), day.value());
    Settings::instance().setAmapKey(QStringLiteral("view-key"));
    open();
    go(Trips);
    QTRY_VERIFY(item(QStringLiteral("previousDay")) && tripsModel());
    m_view.click(QStringLiteral("previousDay"));
    QTRY_COMPARE(tripsModel()->tripCount(), QStringLiteral("2"));
    QTRY_VERIFY(item(QStringLiteral("tripCard1")));
    tap(QStringLiteral("tripCard0"));
    QTRY_VERIFY(tripsModel()->tripOpen());
    QTRY_VERIFY(item(QStringLiteral("tripMap")));
    QQuickItem* map = item(QStringLiteral("tripMap"));
    const auto area = [map] { return map->mapRectToScene(QRectF(0, 0, map->width(), map->height())).toRect(); };
    QTRY_VERIFY2(countNear(m_view.grab(), area(), kTrackBlue, 10) > 100, "no track");
    m_view.screenshots(QStringLiteral("trip-sheet-town"));
}

void LocationViewsTest::tripClosesFirst_data()
{
    QTest::addColumn<QString>("way");
    // The trip's sheet covers all but the top of the page: the swipes start over it.
    const QStringList ways = backways::ways({400}) << QStringLiteral("link");
    for (const QString& way : ways)
        QTest::newRow(qPrintable(way)) << way;
}

// A trip opens as an entry over the trips page: Escape, Alt+Left, the edge swipe and a
// link close it first; then back leaves the page.
void LocationViewsTest::tripClosesFirst()
{
    QFETCH(QString, way);
    const QDate today = QDate::currentDate();
    const QString day = today.toString(QStringLiteral("yyyy-MM-dd"));
    setTrips(today, QJsonArray{rawTrip("t1", day + " 08:03:00", day + " 08:47:10", 0)});
    open();
    go(Trips);
    auto* navigator = qobject_cast<ShellNavigator*>(m_view.object(QStringLiteral("navigator")));
    QVERIFY(navigator);
    tap(QStringLiteral("tripCard0"));
    QTRY_VERIFY(tripsModel()->tripOpen());
    const QPointer<QQuickItem> sheet = item(QStringLiteral("tripSheet"));
    QQuickItem* panel = ViewHarness::itemInside(sheet, QStringLiteral("sheetPanel"));
    // Over the whole window, it stands 24 points below the page's header.
    const QRectF header = ViewHarness::sceneRect(item(QStringLiteral("subPageHeader")));
    QTRY_COMPARE(ViewHarness::sceneRect(panel).top(), header.bottom() + 24);
    QCOMPARE(navigator->depth(), 3);
    QCOMPARE(navigator->argument(), QVariant(QStringLiteral("t1")));

    if (way == u"link")
        emit m_view.instance()->linkReceived(QStringLiteral("tovrencar://status"));
    else
        backways::goBack(m_view, way);
    if (way == u"link") {
        // The trips page goes with its sheet.
        QTRY_VERIFY(!sheet);
        QCOMPARE(navigator->page(), ShellPage::Detail);
        QCOMPARE(navigator->depth(), 2);
        return;
    }
    QTRY_VERIFY(!sheet->isVisible());
    QCOMPARE(navigator->depth(), 2);
    QCOMPARE(navigator->page(), ShellPage::Trips);
    QVERIFY(!tripsModel()->tripOpen());
    QVERIFY(item(QStringLiteral("pageContainer"))->isVisible());

    // Then the page.
    backways::goBack(m_view, way);
    QTRY_COMPARE(navigator->page(), ShellPage::Home);
    QTRY_VERIFY(!item(QStringLiteral("pageContainer"))->isVisible());
}

void LocationViewsTest::daySwitchDuringSlowLoad()
{
    const QDate today = QDate::currentDate();
    const QString day = today.toString(QStringLiteral("yyyy-MM-dd"));
    const QString yesterday = today.addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    setTrips(today, QJsonArray{rawTrip("today", day + " 08:00:00", day + " 08:30:00", 3)});
    setTrips(today.addDays(-1), QJsonArray{rawTrip("y", yesterday + " 09:00:00", yesterday + " 09:30:00", 3)}, 1500);
    open();
    go(Trips);
    QTRY_VERIFY(item(QStringLiteral("tripCard0")));

    // Yesterday loads slowly: the progress, not today's trips.
    m_view.click(QStringLiteral("previousDay"));
    QTRY_VERIFY(item(QStringLiteral("tripsLoading"))->isVisible());
    QVERIFY(!item(QStringLiteral("tripsSummary"))->isVisible());
    m_view.screenshots(QStringLiteral("trips-loading"));
    // Back to today before yesterday's answer: today's trips, and they stay when
    // yesterday's answer comes late.
    m_view.click(QStringLiteral("backToToday"));
    QTRY_VERIFY(item(QStringLiteral("tripsSummary"))->isVisible());
    QTRY_VERIFY(!sim().recorded(QStringLiteral("skyvane.trips")).isEmpty());
    QTest::qWait(1800);
    QCOMPARE(tripsModel()->tripList()->trips().size(), 1);
    QCOMPARE(tripsModel()->tripList()->trips().first().id, QStringLiteral("today"));
    QVERIFY(item(QStringLiteral("tripsSummary"))->isVisible());
}

// A change of day eases in and out over 0.2 s: the selection moves over to the new
// day's cell, not at once, and on the same curve, frame by frame, the old day's title
// fades into the new one, the day numbers' weights cross, "回到今天" comes in as the
// header makes room for it (moving the week strip down), and the content below (today's
// trips) fades into the new day's (its progress).
void LocationViewsTest::dayChangeEases()
{
    const QDate today = QDate::currentDate();
    const QString day = today.toString(QStringLiteral("yyyy-MM-dd"));
    setTrips(today, QJsonArray{rawTrip("today", day + " 08:00:00", day + " 08:30:00", 3)});
    setTrips(today.addDays(-1), QJsonArray{});
    open();
    go(Trips);
    QTRY_VERIFY(tripsModel());
    QTRY_VERIFY(item(QStringLiteral("tripCard0")));
    // The day before's trips are answered only once the change has been watched: until
    // then the page shows its progress.
    const QString tripsRoute = QStringLiteral("skyvane.trips");
    sim().hold(tripsRoute);
    auto released = qScopeGuard([&] { sim().release(tripsRoute); });
    // Monday to Sunday: the previous day's cell (on a Monday, the last of the week
    // before, which the same cells then show).
    const int todayIndex = today.dayOfWeek() - 1;
    const QString from = QStringLiteral("dayCell%1").arg(todayIndex);
    const QString target = QStringLiteral("dayCell%1").arg((todayIndex + 6) % 7);
    auto highlight = [&](const QString& cell) {
        return ViewHarness::itemInside(item(cell), QStringLiteral("dayHighlight"))->property("color").value<QColor>();
    };
    const double full = 0.12;
    QTRY_VERIFY(highlight(from).alphaF() > full - 0.005);
    QCOMPARE(highlight(target).alphaF(), 0.0);

    // One curve for all: 0.2 s, eased in and out.
    // (Each named in its own file, where the part given is made.)
    const QList<std::pair<QQuickItem*, QString>> eases{
        {ViewHarness::itemInside(item(target), QStringLiteral("dayHighlight")), QStringLiteral("selectionEase")},
        {item(QStringLiteral("dayTitle")), QStringLiteral("dayFade")}};
    for (const auto& [part, id] : eases) {
        QObject* ease = qmlContext(part)->objectForName(id);
        QVERIFY2(ease, qPrintable(id));
        QCOMPARE(ease->property("duration").toInt(), 200);
        QCOMPARE(ease->property("easing").value<QEasingCurve>().type(), QEasingCurve::InOutQuad);
    }

    QQuickItem* fromCell = item(from);
    QQuickItem* targetCell = item(target);
    QQuickItem* title = item(QStringLiteral("dayTitle"));
    QQuickItem* titleBefore = item(QStringLiteral("dayTitleBefore"));
    QQuickItem* fromBold = ViewHarness::itemInside(fromCell, QStringLiteral("numberBold"));
    QQuickItem* targetBold = ViewHarness::itemInside(targetCell, QStringLiteral("numberBold"));
    QQuickItem* targetMedium = ViewHarness::itemInside(targetCell, QStringLiteral("number"));
    QQuickItem* content = item(QStringLiteral("tripsContent"));
    QQuickItem* contentBefore = item(QStringLiteral("tripsContentBefore"));
    QQuickItem* back = item(QStringLiteral("backToToday"));
    QQuickItem* strip = item(QStringLiteral("weekStrip"));
    QVERIFY(titleBefore && fromBold && targetBold && targetMedium && content && contentBefore && back && strip);
    const QString todayTitle = title->property("text").toString();
    QCOMPARE(fromBold->opacity(), 1.0);
    QCOMPARE(targetBold->opacity(), 0.0);
    QVERIFY(!titleBefore->isVisible());
    QVERIFY(!contentBefore->isVisible());
    const double stripAtToday = strip->y();

    // Each frame, how far each part has come, against the selection's way.
    struct Frame {
        double selection, title, titleBefore, bold, medium, boldBefore, content, contentBefore, back;
        double stripY;
    };
    QList<Frame> frames;
    const auto shown = [](const QQuickItem* part) { return part->isVisible() ? part->opacity() : 0.0; };
    const QMetaObject::Connection sampling = connect(m_view.window(), &QQuickWindow::afterAnimating, this, [&] {
        if (tripsModel()->isToday())
            return; // not yet changed
        frames.append({targetCell->property("selection").toDouble(), shown(title), shown(titleBefore),
                       shown(targetBold), shown(targetMedium), shown(fromBold), shown(content), shown(contentBefore),
                       shown(back), strip->y()});
    });
    const auto stopSampling = qScopeGuard([&] { disconnect(sampling); });

    // Right after the tap the selection has barely begun to move, and nothing else has
    // changed at once: the old title and today's trips still show; then all arrives.
    m_view.click(QStringLiteral("previousDay"));
    QVERIFY2(highlight(target).alphaF() < full / 2, qPrintable(QString::number(highlight(target).alphaF())));
    QVERIFY2(highlight(from).alphaF() > full / 2, qPrintable(QString::number(highlight(from).alphaF())));
    QVERIFY(shown(titleBefore) > 0.5);
    QCOMPARE(titleBefore->property("text").toString(), todayTitle);
    QVERIFY(shown(contentBefore) > 0.5);
    QVERIFY(ViewHarness::itemInside(contentBefore, QStringLiteral("tripCard0Before")));
    QTRY_VERIFY(highlight(target).alphaF() > full - 0.005 && highlight(from).alphaF() < 0.005);
    QTRY_VERIFY(!titleBefore->isVisible() && !contentBefore->isVisible());
    QTRY_COMPARE(back->opacity(), 1.0);
    disconnect(sampling);
    // The last step of the animations is laid out in the next frame's polish: where the
    // strip ends is read once that is done (each sampled frame was read after its own).
    m_view.waitStill([strip] { return strip->y(); });
    QVERIFY(item(QStringLiteral("tripsLoading"))->isVisible());
    QCOMPARE(title->property("text").toString(), tripsModel()->dayTitle());
    QCOMPARE(targetBold->opacity(), 1.0);
    QCOMPARE(fromBold->opacity(), 0.0);
    const double stripAway = strip->y();
    QVERIFY2(stripAway > stripAtToday, qPrintable(QStringLiteral("%1 / %2").arg(stripAway).arg(stripAtToday)));

    // Every frame of the change: all on the selection's curve.
    QVERIFY(!frames.isEmpty());
    for (const Frame& f : std::as_const(frames)) {
        const double s = f.selection;
        const QString at = QString::number(s);
        const auto on = [](double value, double expected) { return std::abs(value - expected) < 0.02; };
        QVERIFY2(on(f.title, s), qPrintable(at + QStringLiteral(" title ") + QString::number(f.title)));
        QVERIFY2(on(f.titleBefore, 1 - s),
                 qPrintable(at + QStringLiteral(" old title ") + QString::number(f.titleBefore)));
        QVERIFY2(on(f.bold, s), qPrintable(at + QStringLiteral(" bold ") + QString::number(f.bold)));
        QVERIFY2(on(f.medium, 1 - s), qPrintable(at + QStringLiteral(" medium ") + QString::number(f.medium)));
        QVERIFY2(on(f.boldBefore, 1 - s),
                 qPrintable(at + QStringLiteral(" old bold ") + QString::number(f.boldBefore)));
        QVERIFY2(on(f.content, s), qPrintable(at + QStringLiteral(" content ") + QString::number(f.content)));
        QVERIFY2(on(f.contentBefore, 1 - s),
                 qPrintable(at + QStringLiteral(" old content ") + QString::number(f.contentBefore)));
        // ("回到今天" may be a frame's step apart.)
        QVERIFY2(std::abs(f.back - s) < 0.05, qPrintable(at + QStringLiteral(" 回到今天 ") + QString::number(f.back)));
        // The strip moves down as "回到今天" comes in.
        QVERIFY2(on((f.stripY - stripAtToday) / (stripAway - stripAtToday), f.back),
                 qPrintable(at + QStringLiteral(" strip ") + QString::number(f.stripY)));
    }
    // The day before's answer, let through: an empty day, shown at once.
    released.dismiss();
    sim().release(tripsRoute);
    QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("tripsEmpty"))->isVisible(), 15000);
    QVERIFY(!contentBefore->isVisible());
}

// What the cloud, the web service and the session hold is shown as written: markup in
// it is neither drawn nor followed. Each source names an image of its own.
void LocationViewsTest::outsideTextShowsAsWritten()
{
    auto markup = [this](const QString& image) {
        return QStringLiteral("<img src='http://127.0.0.1:%1/%2.png'><b>停车场</b>").arg(sim().port()).arg(image);
    };
    const QString placeName = markup(QStringLiteral("probe-place"));
    const QString speed = markup(QStringLiteral("probe-speed"));
    // The home page, where the app opens, shows the car's name too, with a text not
    // yet changed over: its image is not looked for.
    const QString carName = markup(QStringLiteral("probe-car"));
    SimAnswer place =
        SimAnswer::json({{QStringLiteral("regeocode"), QJsonObject{{QStringLiteral("formatted_address"), placeName}}}});
    sim().script(QStringLiteral("regeo"), place);
    const QDate today = QDate::currentDate();
    const QString day = today.toString(QStringLiteral("yyyy-MM-dd"));
    QJsonObject trip = rawTrip("t1", day + " 08:03:00", day + " 08:47:10", 3);
    trip.insert(constants::tripAvgSpeedKey(), speed);
    setTrips(today, QJsonArray{trip});
    Settings::instance().setAmapKey(QStringLiteral("view-key"));
    open(carName);

    // Drawn as written: as wide as the whole text in the item's font. The item is
    // looked for anew each time: repeaters replace theirs as their rows change.
    auto inside = [this](const QString& parent, const QString& name) {
        return item(parent) ? ViewHarness::itemInside(item(parent), name) : nullptr;
    };
    auto literal = [](const std::function<QQuickItem*()>& find, const QString& expected) {
        QTRY_VERIFY(find() && find()->property("text").toString() == expected);
        QQuickItem* text = find();
        const QFontMetricsF metrics(text->property("font").value<QFont>());
        const double width = text->implicitWidth();
        QVERIFY2(width >= metrics.horizontalAdvance(expected) * 0.9,
                 qPrintable(QStringLiteral("%1 drawn %2 wide").arg(expected).arg(width)));
    };
    go(Location);
    literal([&] { return inside(QStringLiteral("addressTile"), QStringLiteral("tileValue")); }, placeName);
    m_view.click(QStringLiteral("carPinHead"));
    QTRY_VERIFY(item(QStringLiteral("carPinCallout"))->isVisible());
    literal([&] { return item(QStringLiteral("carPinTitle")); }, carName);
    m_view.screenshots(QStringLiteral("location-literal"));

    go(Trips);
    const QString chips = QStringLiteral("平均 ") + speed + QStringLiteral(" km/h · 最高 72 km/h · 用油量 1.05 L · ")
        + QStringLiteral("油耗 8.5 L/100km · 轨迹点 3");
    literal([&] { return inside(QStringLiteral("tripCard0"), QStringLiteral("tripChips")); }, chips);
    tap(QStringLiteral("tripCard0"));
    QTRY_VERIFY(tripsModel()->tripOpen());
    for (const QString& row : {QStringLiteral("tripRow4"), QStringLiteral("tripRow5")})
        literal([&] { return inside(row, QStringLiteral("statusValue")); }, placeName);
    m_view.screenshots(QStringLiteral("trip-sheet-literal"));

    // Nothing in the texts was fetched, up to a status read that came after them all.
    QSignalSpy frames(m_view.window(), &QQuickWindow::frameSwapped);
    QTRY_VERIFY(!frames.isEmpty());
    waitForTask(m_view.store()->refresh(true));
    for (const SimRequest& request : sim().recorded())
        QVERIFY2(request.path != u"/probe-place.png" && request.path != u"/probe-speed.png", qPrintable(request.path));
}

QTEST_MAIN(LocationViewsTest)
#include "test_locationviews.moc"

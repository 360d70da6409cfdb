/*
 * Checks the rules behind the location and trip screens: texts, map framing, navigation links,
 * place names, route planning and the thinning of long lines. Pure functions are compared with
 * tables of input and expected output. The geocoder and the planner send their requests to a
 * simulated map service, which answers with a default or a scripted reply and records what it was
 * asked, so a test can check both the result and the request. The simulator, the stored key, the
 * URL opener and the environment outlive a test: init resets the first two, and the tests that
 * touch the others put them back.
 */
#include "location/geo.h"
#include "location/livecarmap.h"
#include "location/locationpage.h"
#include "location/navigation.h"
#include "location/placenames.h"
#include "location/routeplanner.h"
#include "location/tripformat.h"
#include "location/tripspage.h"

#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudsim/maproutes.h"
#include "cloudsim/simfixture.h"
#include "defaults/defaults.h"
#include "openurl/openurl.h"
#include "preferences/settings.h"

#include <GeographicLib/Geodesic.hpp>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineF>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <limits>
#include <memory>

// The line tables below have a QList<GeoPoint> column, and test data travels through Qt's
// meta-type system, so the point type has to be known there.
Q_DECLARE_METATYPE(GeoPoint)

namespace {

// The point `metres` from `from` due east on the ellipsoid.
GeoPoint eastOf(const GeoPoint& from, double metres)
{
    // The third argument is the azimuth in degrees clockwise from north, so 90 starts due east.
    // The path is a geodesic and not a parallel, so the latitude drifts slightly with distance;
    // callers use both returned coordinates instead of assuming the latitude of the start.
    double lat = 0, lon = 0;
    GeographicLib::Geodesic::WGS84().Direct(from.lat, from.lon, 90, metres, lat, lon);
    return {lat, lon};
}

// plannerMode spells this position out as the text 121.473700,31.230400, so a change here has to
// be made there too.
const GeoPoint kCar{31.2304, 121.4737};

// A line of `count` points from `from` eastwards, zigzagging north and south by
// `swing` degrees at every point, `stepDegrees` of longitude apart.
QList<GeoPoint> zigzag(const GeoPoint& from, int count, double stepDegrees, double swing)
{
    QList<GeoPoint> line;
    line.reserve(count);
    // Points with an even index sit on the start's latitude, those with an odd index are shifted
    // by the swing: 4 points get +0, +swing, +0, +swing. A negative step runs the line westwards,
    // which plannerBoundsAHugeRoute uses.
    for (int i = 0; i < count; ++i)
        line.append({from.lat + (i % 2 ? swing : 0), from.lon + i * stepDegrees});
    return line;
}

// A directions answer whose one step is the line, with 5 decimals a point.
QByteArray routeAnswer(const QList<GeoPoint>& line)
{
    QByteArray polyline;
    // A point such as 121.47370,31.23040; takes 19 bytes, so 20 a point avoids regrowing the
    // buffer for very long lines.
    polyline.reserve(line.size() * 20);
    for (const GeoPoint& point : line)
        polyline += QByteArray::number(point.lon, 'f', 5) + ',' + QByteArray::number(point.lat, 'f', 5) + ';';
    // Each point ends in a semicolon, but the separator belongs between points, so the last one
    // goes.
    polyline.chop(1);
    return R"({"status":"1","route":{"paths":[{"distance":"9000","duration":"900","steps":[{"polyline":")" + polyline
        + R"("}]}]}})";
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot with a partner of the same name
// ending in _data runs once for each row of that partner's table, with init before each run. One
// simulator serves the whole run, which is why init has to wipe its scripts and records.
class LocationRulesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void formatDistance_data();
    void formatDistance();
    void routeSummary_data();
    void routeSummary();
    void coordinateText_data();
    void coordinateText();
    void framingTarget_data();
    void framingTarget();
    void framingRatio_data();
    void framingRatio();
    void innerRect_data();
    void innerRect();

    void links();
    void linkNames_data();
    void linkNames();
    void offeredRows();
    void handlersFromDesktopFiles();
    void fallbackOnlyWhenRefused();

    void regeoAnswers_data();
    void regeoAnswers();
    void placemarkNames_data();
    void placemarkNames();
    void geocoderRequest();
    void geocoderKeys_data();
    void geocoderKeys();

    void plannerMode_data();
    void plannerMode();
    void plannerRationing_data();
    void plannerRationing();
    void plannerFallback_data();
    void plannerFallback();
    void plannerDropsOlderAnswers();
    void boundedLine_data();
    void boundedLine();
    void plannerBoundsAHugeRoute();

    void clockAndDuration_data();
    void clockAndDuration();
    void chips_data();
    void chips();
    void weekStrip();
    void dayTitle();
    void tripRegion_data();
    void tripRegion();
    void tripTrackIsBounded_data();
    void tripTrackIsBounded();
    void metricRows();

private:
    void setKey(const QString& key);
    // Held by pointer so that it can be built after the storage locations are set in initTestCase
    // and taken down in cleanupTestCase, before the temporary directory goes.
    std::unique_ptr<SimFixture> m_fixture;
    QTemporaryDir m_root;
};

void LocationRulesTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    // The locations move under the temporary directory before the simulator is built and before
    // init stores the first key, so the run works on its own config and data.
    Defaults::setLocations(m_root.filePath(QStringLiteral("config")), m_root.filePath(QStringLiteral("data")));
    m_fixture = std::make_unique<SimFixture>();
    // Installs the default answers of the map service. Tests that script nothing depend on them,
    // for example plannerMode, which expects their four-point line.
    addMapRoutes(m_fixture->sim());
}

void LocationRulesTest::cleanupTestCase()
{
    // fallbackOnlyWhenRefused installs an opener that refers to its local variables, and a failed
    // check there returns before its own reset. Clearing it here covers that case.
    setUrlOpener({});
    m_fixture.reset();
}

void LocationRulesTest::init()
{
    // Tests compare absolute request counts, such as one recorded call, and plannerFallback
    // scripts an answer without a count. Requests or scripts left over from an earlier row would
    // change both the counts and the answers of the next one.
    m_fixture->sim().clearScripts();
    m_fixture->sim().clearRecorded();
    // Rows that need another key, or none, store it themselves after this. The planner and
    // geocoder tests that check the request text expect exactly this value.
    setKey(QStringLiteral("test-key"));
}

void LocationRulesTest::setKey(const QString& key)
{
    // A failing QVERIFY returns from this helper alone: the test is marked as failed, but its
    // caller carries on.
    QVERIFY(Settings::instance().setAmapKey(key));
}

// --- Texts of the location page ---

void LocationRulesTest::formatDistance_data()
{
    // The unit is chosen from the unrounded value, and rounding follows. So 999.6 is below 1000,
    // stays in metres and reads 1000 米, while 1000.0 switches to kilometres with one decimal. The
    // 12.5 row pins rounding half up; rounding half to even would give 12.
    QTest::addColumn<double>("metres");
    QTest::addColumn<QString>("text");
    QTest::newRow("236.4") << 236.4 << "236 米";
    QTest::newRow("999.4") << 999.4 << "999 米";
    QTest::newRow("999.6 rounds to 1000 metres") << 999.6 << "1000 米";
    QTest::newRow("a half goes up") << 12.5 << "13 米";
    QTest::newRow("1000") << 1000.0 << "1.0 公里";
    QTest::newRow("1500") << 1500.0 << "1.5 公里";
}

void LocationRulesTest::formatDistance()
{
    QFETCH(double, metres);
    QFETCH(QString, text);
    QCOMPARE(LocationPage::formatDistance(metres), text);
}

void LocationRulesTest::routeSummary_data()
{
    // An invalid QVariant stands for a value that is not given; routeSummary turns it into an
    // empty optional.
    QTest::addColumn<QVariant>("eta");
    QTest::addColumn<QVariant>("walking");
    QTest::addColumn<QString>("text");
    // Seconds are rounded to whole minutes, with at least one minute shown: 20 s is 0.33 minutes
    // and reads 1. 3570 s is 59.5 minutes, which rounds up to 60 and so reads as one hour without
    // a minutes part. 3900 s is 65 minutes, an hour and 5.
    QTest::newRow("20 s drive") << QVariant(20.0) << QVariant(false) << "驾车约 1 分钟";
    QTest::newRow("3570 s rounds to an hour") << QVariant(3570.0) << QVariant(false) << "驾车约 1 小时";
    QTest::newRow("3600 s") << QVariant(3600.0) << QVariant(true) << "步行约 1 小时";
    QTest::newRow("3900 s") << QVariant(3900.0) << QVariant(false) << "驾车约 1 小时 5 分钟";
    QTest::newRow("590 s walk") << QVariant(590.0) << QVariant(true) << "步行约 10 分钟";
    QTest::newRow("no time") << QVariant() << QVariant(true) << "";
    QTest::newRow("zero time") << QVariant(0.0) << QVariant(true) << "";
    QTest::newRow("no mode") << QVariant(300.0) << QVariant() << "";
    // Times no route takes read as none given.
    const double longest = LocationPage::maxRouteSeconds;
    // The limit itself still gives a text; one minute more gives none. The rows after it cover
    // values that could not be turned into a whole number of minutes, such as infinity and NaN,
    // and a negative time.
    QTest::newRow("the longest") << QVariant(longest) << QVariant(false) << "驾车约 720 小时";
    QTest::newRow("past the longest") << QVariant(longest + 60) << QVariant(false) << "";
    QTest::newRow("1e308 s") << QVariant(1e308) << QVariant(false) << "";
    QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << QVariant(true) << "";
    QTest::newRow("NaN") << QVariant(std::numeric_limits<double>::quiet_NaN()) << QVariant(true) << "";
    QTest::newRow("negative") << QVariant(-120.0) << QVariant(false) << "";
}

void LocationRulesTest::routeSummary()
{
    QFETCH(QVariant, eta);
    QFETCH(QVariant, walking);
    QFETCH(QString, text);
    const auto etaValue = eta.isValid() ? std::optional<double>(eta.toDouble()) : std::nullopt;
    const auto walkingValue = walking.isValid() ? std::optional<bool>(walking.toBool()) : std::nullopt;
    QCOMPARE(LocationPage::routeSummary(etaValue, walkingValue), text);
}

void LocationRulesTest::coordinateText_data()
{
    // The text has as many digits as the value needs, but at least one decimal, so 121.0 keeps its
    // .0. The links and the geocoder request below expect the same form, as in dlon=121.0.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("shortest") << 31.2304 << "31.2304";
    QTest::newRow("whole") << 121.0 << "121.0";
    QTest::newRow("negative whole") << -33.0 << "-33.0";
    QTest::newRow("long") << 121.47371234567 << "121.47371234567";
}

void LocationRulesTest::coordinateText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(Geo::coordinateText(value), text);
}

void LocationRulesTest::framingTarget_data()
{
    // A side shorter than 2500 grows to 2500 about its centre, and a longer side is left alone.
    // The small square has its centre at 1050, so its target starts at 1050 - 1250 = -200. The
    // flat one keeps its width of 4000, and its height, centred on 5, starts at 5 - 1250 = -1245.
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<QRectF>("target");
    QTest::newRow("small square") << QRectF(1000, 1000, 100, 100) << QRectF(-200, -200, 2500, 2500);
    QTest::newRow("wide and flat") << QRectF(0, 0, 4000, 10) << QRectF(0, -1245, 4000, 2500);
    QTest::newRow("large") << QRectF(0, 0, 3000, 2600) << QRectF(0, 0, 3000, 2600);
}

void LocationRulesTest::framingTarget()
{
    QFETCH(QRectF, bounds);
    QFETCH(QRectF, target);
    QCOMPARE(RouteFraming::targetRect(bounds), target);
}

void LocationRulesTest::framingRatio_data()
{
    // The new size is compared with the framed one side by side, as a ratio. From 0.7 to 1.4, both
    // ends included, counts as the same size: 12000 / 10000 = 1.2 passes, 15000 / 10000 = 1.5
    // differs, and so does 6990 / 10000 = 0.699.
    QTest::addColumn<QRectF>("target");
    QTest::addColumn<QRectF>("framed");
    QTest::addColumn<bool>("differs");
    const QRectF framed(0, 0, 10000, 10000);
    QTest::newRow("20 % wider, 10 % taller") << QRectF(0, 0, 12000, 11000) << framed << false;
    QTest::newRow("50 % wider") << QRectF(0, 0, 15000, 10000) << framed << true;
    QTest::newRow("just under 0.7") << QRectF(0, 0, 6990, 10000) << framed << true;
    QTest::newRow("0.7 exactly") << QRectF(0, 0, 7000, 10000) << framed << false;
    QTest::newRow("1.4 exactly") << QRectF(0, 0, 10000, 14000) << framed << false;
    QTest::newRow("framed side of 1: the new side itself")
        << QRectF(0, 0, 10000, 1.2) << QRectF(0, 0, 10000, 1) << false;
}

void LocationRulesTest::framingRatio()
{
    QFETCH(QRectF, target);
    QFETCH(QRectF, framed);
    QFETCH(bool, differs);
    QCOMPARE(RouteFraming::sizeDiffers(target, framed), differs);
}

void LocationRulesTest::innerRect_data()
{
    // The test uses a view of 1000 by 1000, so a border of 15 % leaves an inner rectangle from 150
    // to 850 on both axes. An x of 151 is still inside, and 149 is outside although it is in view.
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("outside");
    QTest::newRow("centre") << QPointF(500, 500) << false;
    QTest::newRow("inside the inner edge") << QPointF(151, 849) << false;
    QTest::newRow("in the outer 15 %") << QPointF(149, 500) << true;
    QTest::newRow("out of view") << QPointF(1200, 500) << true;
}

void LocationRulesTest::innerRect()
{
    QFETCH(QPointF, point);
    QFETCH(bool, outside);
    QCOMPARE(RouteFraming::outsideInnerRect(point, QRectF(0, 0, 1000, 1000)), outside);
}

// --- Navigation ---

void LocationRulesTest::links()
{
    // destinationName returns the name already percent-encoded, and allOptions puts it into the
    // links as it is. Passing a raw name to allOptions would leave its special characters
    // unescaped.
    const QString name = Navigation::destinationName(QStringLiteral("人民广场"), QString());
    const QList<NavOption> options = Navigation::allOptions(name, 31.2304, 121.0, QStringLiteral("maps.example"));
    // Checked before the rows are indexed; a failing QCOMPARE returns, so the lines below never
    // reach past the end of the list.
    QCOMPARE(options.size(), 4);
    QCOMPARE(options[0].url, QStringLiteral("maps://?daddr=31.2304,121.0&dirflg=d"));
    QCOMPARE(options[0].fallback, QStringLiteral("https://maps.example/?daddr=31.2304,121.0&dirflg=d"));
    QCOMPARE(options[1].url,
             QStringLiteral("iosamap://path?sourceApplication=ChengTuYuKong&dlat=31.2304&dlon=121.0"
                            "&dname=%E4%BA%BA%E6%B0%91%E5%B9%BF%E5%9C%BA&dev=0&t=0"));
    QCOMPARE(options[2].url,
             QStringLiteral("baidumap://map/direction?destination=31.2304,121.0"
                            "&coord_type=gcj02&mode=driving&src=ChengTuYuKong"));
    QCOMPARE(options[3].url,
             QStringLiteral("qqmap://map/routeplan?type=drive&tocoord=31.2304,121.0"
                            "&to=%E4%BA%BA%E6%B0%91%E5%B9%BF%E5%9C%BA"
                            "&referer=%E6%BE%84%E9%80%94%E9%A9%AD%E6%8E%A7"));
    QStringList ids, names;
    for (const NavOption& option : options) {
        ids << option.id;
        names << option.name;
    }
    QCOMPARE(ids, (QStringList{"apple", "amap", "baidu", "qqmap"}));
    QCOMPARE(names, (QStringList{"苹果地图", "高德地图", "百度地图", "腾讯地图"}));
    // The web host given above serves the first row alone; the other three have no page to fall
    // back on.
    for (int i = 1; i < 4; ++i)
        QVERIFY(options[i].fallback.isEmpty());
    // Without a web host the Apple row has no fallback.
    QVERIFY(Navigation::allOptions(name, 31.2304, 121.4737, QString())[0].fallback.isEmpty());
}

void LocationRulesTest::linkNames_data()
{
    // The address wins, then the car's name, then a fixed text, here the encoded form of 我的车辆. An
    // empty string counts as not given.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("carName");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("ampersand and equals") << "A&B=C"
                                          << ""
                                          << "A%26B%3DC";
    QTest::newRow("plus and hash") << "1+1#2"
                                   << ""
                                   << "1%2B1%232";
    QTest::newRow("space") << "a b"
                           << ""
                           << "a%20b";
    QTest::newRow("car name without address") << ""
                                              << "小白"
                                              << "%E5%B0%8F%E7%99%BD";
    QTest::newRow("neither") << ""
                             << ""
                             << "%E6%88%91%E7%9A%84%E8%BD%A6%E8%BE%86";
}

void LocationRulesTest::linkNames()
{
    QFETCH(QString, address);
    QFETCH(QString, carName);
    QFETCH(QString, encoded);
    const QString name = Navigation::destinationName(address, carName);
    QCOMPARE(name, encoded);
    // The name stays one query value: the link's own parameters are untouched.
    const QList<NavOption> options = Navigation::allOptions(name, 31.2304, 121.4737, QString());
    // The link is parsed again the way a receiver would do it. With A&B=C left unescaped, dname
    // would read A and a parameter B would appear beside it.
    const QUrlQuery amap(QUrl(options[1].url).query());
    QCOMPARE(amap.queryItemValue(QStringLiteral("dev")), QStringLiteral("0"));
    QCOMPARE(amap.queryItemValue(QStringLiteral("dname"), QUrl::FullyDecoded),
             address.isEmpty() ? (carName.isEmpty() ? QStringLiteral("我的车辆") : carName) : address);
    const QUrlQuery tencent(QUrl(options[3].url).query());
    // Asking for all values also shows that the name has not brought in a second referer.
    QCOMPARE(tencent.allQueryItemValues(QStringLiteral("referer"), QUrl::FullyDecoded),
             QStringList{QStringLiteral("澄途驭控")});
}

void LocationRulesTest::offeredRows()
{
    // An empty name runs straight into the next parameter.
    const QList<NavOption> all = Navigation::allOptions(QString(), 31.2304, 121.4737, QString());
    QVERIFY(all[1].url.contains(QStringLiteral("&dname=&dev=0&t=0")));
    QVERIFY(all[3].url.contains(QStringLiteral("&to=&referer=")));

    // Builds a probe that knows just the listed schemes. The list is captured by copy, because the
    // returned function outlives the parameter.
    auto only = [](QStringList schemes) { return [schemes](const QString& s) { return schemes.contains(s); }; };
    auto ids = [](const QList<NavOption>& options) {
        QStringList out;
        for (const NavOption& o : options)
            out << o.id;
        return out;
    };
    QCOMPARE(ids(Navigation::buildNavOptions({}, 31.2, 121.4, QString(), only({}))), QStringList());
    QCOMPARE(ids(Navigation::buildNavOptions({}, 31.2, 121.4, QString(), only({"maps"}))), QStringList{"apple"});
    // The offered rows keep the order of allOptions and not that of the probe's list: qqmap is
    // named first here but comes out last.
    QCOMPARE(ids(Navigation::buildNavOptions({}, 31.2, 121.4, QString(), only({"qqmap", "iosamap"}))),
             (QStringList{"amap", "qqmap"}));
    // A row with a web fallback is offered without its app.
    QCOMPARE(ids(Navigation::buildNavOptions({}, 31.2, 121.4, QStringLiteral("maps.example"), only({"baidumap"}))),
             (QStringList{"apple", "baidu"}));
}

void LocationRulesTest::handlersFromDesktopFiles()
{
    // Sets up a private desktop: one application entry that claims the iosamap scheme, and a
    // mimeapps list that makes it the default handler. No entry claims maps, so that scheme has to
    // come out as not installed whatever the machine running the test has.
    QTemporaryDir xdg;
    QVERIFY(xdg.isValid());
    const QString applications = xdg.filePath(QStringLiteral("data/applications"));
    QVERIFY(QDir().mkpath(applications));
    QVERIFY(QDir().mkpath(xdg.filePath(QStringLiteral("config"))));
    QFile desktop(applications + QStringLiteral("/fake-amap.desktop"));
    QVERIFY(desktop.open(QIODevice::WriteOnly));
    desktop.write("[Desktop Entry]\nType=Application\nName=Fake Amap\nExec=true %u\n"
                  "MimeType=x-scheme-handler/iosamap;\n");
    desktop.close();
    QFile mimeapps(xdg.filePath(QStringLiteral("config/mimeapps.list")));
    QVERIFY(mimeapps.open(QIODevice::WriteOnly));
    mimeapps.write("[Default Applications]\nx-scheme-handler/iosamap=fake-amap.desktop\n");
    mimeapps.close();

    // The variables belong to the whole process and later tests see them too. The answers are
    // therefore gathered in local variables, the old values put back, and the checks made last: a
    // check that fails in between would return and leave the process on the private desktop.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME"), dataDirs = qgetenv("XDG_DATA_DIRS"),
                     configHome = qgetenv("XDG_CONFIG_HOME"), configDirs = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_DATA_HOME", QFile::encodeName(xdg.filePath(QStringLiteral("data"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(xdg.filePath(QStringLiteral("none"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdg.filePath(QStringLiteral("config"))));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(xdg.filePath(QStringLiteral("none"))));
    const bool amap = canOpenScheme(QStringLiteral("iosamap"));
    const bool apple = canOpenScheme(QStringLiteral("maps"));
    // A text with dots and slashes is no scheme name and has to be answered with no.
    const bool bad = canOpenScheme(QStringLiteral("../../etc"));
    // Called without a probe, so the function has to ask the desktop by itself. This is why the
    // call stands between the changing and the restoring of the variables. There is no web host
    // either, so the apple row has no fallback to be offered for.
    const QList<NavOption> offered = Navigation::buildNavOptions({}, 31.2, 121.4, QString());
    // A variable that was not set before comes back as an empty one, which the XDG base directory
    // rules treat the same way.
    qputenv("XDG_DATA_HOME", dataHome);
    qputenv("XDG_DATA_DIRS", dataDirs);
    qputenv("XDG_CONFIG_HOME", configHome);
    qputenv("XDG_CONFIG_DIRS", configDirs);

    QVERIFY(amap);
    QVERIFY(!apple);
    QVERIFY(!bad);
    QCOMPARE(offered.size(), 1);
    QCOMPARE(offered.first().id, QStringLiteral("amap"));
}

void LocationRulesTest::fallbackOnlyWhenRefused()
{
    QList<QUrl> opened;
    bool accept = true;
    // The opener records each address and answers with the current value of accept, which it holds
    // by reference, so the steps below change its answer by setting the variable. Since it refers
    // to locals of this function, it has to be removed again at the end.
    setUrlOpener([&](const QUrl& url) {
        opened << url;
        return accept;
    });
    // The desktop has every app.
    const Navigation::SchemeProbe installed = [](const QString&) { return true; };
    const QList<NavOption> options =
        Navigation::allOptions(QStringLiteral("x"), 31.2304, 121.4737, QStringLiteral("maps.example"));
    // An accepted link ends the attempt: one address goes out and the fallback is not touched.
    QVERIFY(waitForTask(Navigation::open(options[0], installed)));
    QCOMPARE(opened, (QList<QUrl>{QUrl(options[0].url)}));

    opened.clear();
    accept = false;
    // With the opener refusing, the link is tried first and the web address second. Both are
    // refused, so the whole attempt reports failure.
    QVERIFY(!waitForTask(Navigation::open(options[0], installed)));
    QCOMPARE(opened, (QList<QUrl>{QUrl(options[0].url), QUrl(options[0].fallback)}));

    // A row without a fallback tries its link alone.
    opened.clear();
    QVERIFY(!waitForTask(Navigation::open(options[2], installed)));
    QCOMPARE(opened.size(), 1);

    // Without the app, the fallback goes out alone; without either, nothing.
    opened.clear();
    accept = true;
    const Navigation::SchemeProbe none = [](const QString&) { return false; };
    QVERIFY(waitForTask(Navigation::open(options[0], none)));
    QCOMPARE(opened, (QList<QUrl>{QUrl(options[0].fallback)}));
    opened.clear();
    QVERIFY(!waitForTask(Navigation::open(options[2], none)));
    QVERIFY(opened.isEmpty());
    setUrlOpener({});
}

// --- Place names ---

void LocationRulesTest::regeoAnswers_data()
{
    // Only the first place of interest counts. If it has no usable name, the formatted address is
    // taken and not the name of the second place. A list with anything but objects in it is passed
    // over whole, so A is not used in the row with the 3. An invalid QVariant means that no name
    // is expected, as when the address is an array instead of a text.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QVariant>("name");
    QTest::newRow("first poi") << QByteArray(R"({"regeocode":{"pois":[{"name":"A"},{"name":"B"}],
        "formatted_address":"F"}})")
                               << QVariant("A");
    QTest::newRow("empty pois") << QByteArray(R"({"regeocode":{"pois":[],"formatted_address":"F"}})") << QVariant("F");
    QTest::newRow("unnamed first poi, named second")
        << QByteArray(R"({"regeocode":{"pois":[{"name":""},{"name":"B"}],"formatted_address":"F"}})") << QVariant("F");
    QTest::newRow("first poi without name")
        << QByteArray(R"({"regeocode":{"pois":[{"x":1},{"name":"B"}],"formatted_address":"F"}})") << QVariant("F");
    QTest::newRow("pois not all objects")
        << QByteArray(R"({"regeocode":{"pois":[{"name":"A"},3],"formatted_address":"F"}})") << QVariant("F");
    QTest::newRow("address as array") << QByteArray(R"({"regeocode":{"pois":[],"formatted_address":[]}})")
                                      << QVariant();
    QTest::newRow("no regeocode") << QByteArray(R"({"status":"1"})") << QVariant();
    QTest::newRow("regeocode not an object") << QByteArray(R"({"regeocode":"x"})") << QVariant();
    QTest::newRow("not json") << QByteArray("<html>") << QVariant();
    QTest::newRow("list") << QByteArray("[]") << QVariant();
}

void LocationRulesTest::regeoAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(QVariant, name);
    const auto got = PlaceNames::regeoName(body);
    // Compares presence first, so that the value is read only where there is one.
    QCOMPARE(got.has_value(), name.isValid());
    if (got)
        QCOMPARE(*got, name.toString());
}

void LocationRulesTest::placemarkNames_data()
{
    // The place's own name wins over the other parts. Locality and sub-locality are joined without
    // a separator, and four empty parts give no name, not an empty one.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("locality");
    QTest::addColumn<QString>("subLocality");
    QTest::addColumn<QString>("thoroughfare");
    QTest::addColumn<QVariant>("result");
    QTest::newRow("own name") << "N"
                              << "L"
                              << "S"
                              << "T" << QVariant("N");
    QTest::newRow("thoroughfare alone") << ""
                                        << ""
                                        << ""
                                        << "T" << QVariant("T");
    QTest::newRow("locality and sub-locality") << ""
                                               << "上海市"
                                               << "黄浦区"
                                               << "" << QVariant("上海市黄浦区");
    QTest::newRow("nothing") << ""
                             << ""
                             << ""
                             << "" << QVariant();
}

void LocationRulesTest::placemarkNames()
{
    QFETCH(QString, name);
    QFETCH(QString, locality);
    QFETCH(QString, subLocality);
    QFETCH(QString, thoroughfare);
    QFETCH(QVariant, result);
    const auto got = PlaceNames::placemarkName({name, locality, subLocality, thoroughfare});
    QCOMPARE(got.has_value(), result.isValid());
    if (got)
        QCOMPARE(*got, result.toString());
}

void LocationRulesTest::geocoderRequest()
{
    // The fake service's name of the place, in order and exactly as sent.
    const auto name = waitForTask(PlaceNames::reverseGeocodePlaceName(31.2304, 121.0));
    QCOMPARE(name, std::optional<QString>(QStringLiteral("模拟停车场 31.2304,121.0000")));
    const QList<SimRequest> sent = m_fixture->sim().recorded(QStringLiteral("regeo"));
    QCOMPARE(sent.size(), 1);
    // Compared as raw text, so the order of the parameters and the way they are written are part
    // of the rule.
    QCOMPARE(sent.first().query, QStringLiteral("key=test-key&location=121.0,31.2304&extensions=all&output=JSON"));

    // HTTP 500 with a usable body: the body decides.
    m_fixture->sim().script(QStringLiteral("regeo"),
                            SimAnswer::raw(500, R"({"regeocode":{"formatted_address":"F"}})", "application/json"), 1);
    QCOMPARE(waitForTask(PlaceNames::amapReverseGeocode(31.2, 121.4)), std::optional<QString>(QStringLiteral("F")));
    // Not JSON: nothing, and no platform geocoder on a desktop.
    m_fixture->sim().script(QStringLiteral("regeo"), SimAnswer::raw(200, "oops"), 1);
    QCOMPARE(waitForTask(PlaceNames::reverseGeocodePlaceName(31.2, 121.4)), std::optional<QString>());
    // A cancelled lookup ends in nothing.
    CancellationToken cancel;
    // Cancelled before the lookup starts, so the call has to end without a name although the
    // service would have answered.
    cancel.cancel();
    QCOMPARE(waitForTask(PlaceNames::amapReverseGeocode(31.2, 121.4, cancel)), std::optional<QString>());
}

void LocationRulesTest::geocoderKeys_data()
{
    // Whitespace around the stored key is dropped, line breaks included. A key with nothing left
    // after that means no request is made at all.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("sent"); // empty: no request
    QTest::newRow("blank") << "  \t "
                           << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("spaces around") << "  abc "
                                   << "abc";
    QTest::newRow("pasted with a line break") << "abc\n"
                                              << "abc";
    QTest::newRow("ampersand and equals") << "a&b=c+d"
                                          << "a&b=c+d";
}

void LocationRulesTest::geocoderKeys()
{
    QFETCH(QString, stored);
    QFETCH(QString, sent);
    setKey(stored);
    const auto name = waitForTask(PlaceNames::amapReverseGeocode(31.2, 121.4));
    const QList<SimRequest> requests = m_fixture->sim().recorded(QStringLiteral("regeo"));
    if (sent.isEmpty()) {
        QVERIFY(requests.isEmpty());
        QVERIFY(!name);
        return;
    }
    QCOMPARE(requests.size(), 1);
    const QUrlQuery query(requests.first().query);
    QCOMPARE(query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded), sent);
    // The four are key, location, extensions and output. Sent unescaped, the key a&b=c+d would
    // split at its ampersand and make five.
    QCOMPARE(query.queryItems().size(), 4);
    QVERIFY(name);
}

// --- Route ---

void LocationRulesTest::plannerMode_data()
{
    QTest::addColumn<double>("metres");
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("walking");
    QTest::newRow("1499 m walks") << 1499.0 << "walking" << true;
    // The distance from the phone to the car decides the mode, with 1500 m already driving. The
    // hundredth of a millimetre on top keeps the row on that side: computing a point from a
    // distance and then the distance from the points can end a hair below 1500.
    QTest::newRow("1500 m drives") << 1500.00001 << "driving" << false;
}

void LocationRulesTest::plannerMode()
{
    QFETCH(double, metres);
    QFETCH(QString, route);
    QFETCH(bool, walking);
    RoutePlanner planner;
    // Attached before the first plan, so that the count at the end covers each version change from
    // the start.
    QSignalSpy versions(&planner, &RoutePlanner::versionChanged);
    const GeoPoint phone = eastOf(kCar, metres);
    planner.replanIfNeeded(true, phone, kCar);
    // The answer arrives through the event loop, which this macro keeps running until the version
    // changes or the wait runs out.
    QTRY_COMPARE(planner.version(), 1);
    QCOMPARE(m_fixture->sim().recorded(route).size(), 1);
    const QUrlQuery query(m_fixture->sim().recorded(route).first().query);
    // The service takes longitude before latitude, both with six decimals; the destination is
    // written the same way.
    QCOMPARE(query.queryItemValue(QStringLiteral("origin")),
             QStringLiteral("%1,%2").arg(phone.lon, 0, 'f', 6).arg(phone.lat, 0, 'f', 6));
    QCOMPARE(query.queryItemValue(QStringLiteral("destination")), QStringLiteral("121.473700,31.230400"));
    QCOMPARE(query.queryItemValue(QStringLiteral("key")), QStringLiteral("test-key"));
    QVERIFY(!planner.isFallback());
    QCOMPARE(planner.isWalkingRoute(), std::optional<bool>(walking));
    QVERIFY(planner.etaSeconds() && *planner.etaSeconds() > 0);
    // The steps joined: origin, two bends, destination.
    QCOMPARE(planner.polyline().size(), 4);
    QCOMPARE(planner.polylineMapPoints().size(), 4);
    QCOMPARE(versions.size(), 1);
}

void LocationRulesTest::plannerRationing_data()
{
    // Either move is enough for a new plan: about 50 m for the phone or 10 m for the car. The
    // first row stays just under both at once, which shows that the two moves are not added up.
    QTest::addColumn<double>("phoneMove");
    QTest::addColumn<double>("carMove");
    QTest::addColumn<bool>("plans");
    QTest::newRow("49 m and 9 m: no request") << 49.0 << 9.0 << false;
    QTest::newRow("phone 50 m") << 50.0 << 0.0 << true;
    QTest::newRow("car 10 m") << 0.0 << 10.0 << true;
}

void LocationRulesTest::plannerRationing()
{
    QFETCH(double, phoneMove);
    QFETCH(double, carMove);
    QFETCH(bool, plans);
    RoutePlanner planner;
    // At 800 m, and still after the moves in the table, the route is a walk, so the requests are
    // counted on the walking service.
    const GeoPoint phone = eastOf(kCar, 800);
    planner.replanIfNeeded(false, phone, kCar); // not following: nothing
    QTest::qWait(20);
    QCOMPARE(planner.version(), 0);
    QVERIFY(m_fixture->sim().recorded().isEmpty());
    planner.replanIfNeeded(true, phone, kCar);
    QTRY_COMPARE(planner.version(), 1);
    planner.replanIfNeeded(true, eastOf(phone, phoneMove), eastOf(kCar, carMove));
    // A new plan can be waited for. That none comes can only be seen by letting some time pass,
    // hence the fixed wait in the other branch.
    if (plans)
        QTRY_COMPARE(planner.version(), 2);
    else
        QTest::qWait(100);
    QCOMPARE(planner.version(), plans ? 2 : 1);
    QCOMPARE(m_fixture->sim().recorded(QStringLiteral("walking")).size(), plans ? 2 : 1);
}

void LocationRulesTest::plannerFallback_data()
{
    // Each row leaves the planner without a usable route: no key, a refusal in the body, an HTTP
    // error, a distance that is no number beside a good line, and a line of a single point. A
    // status of 0 means that no answer is scripted.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("no key") << "" << QByteArray() << 0;
    QTest::newRow("service refuses") << "k" << QByteArray(R"({"status":"0","info":"INVALID_USER_KEY"})") << 200;
    QTest::newRow("http error") << "k" << QByteArray("busy") << 503;
    QTest::newRow("distance not a number")
        << "k" << QByteArray(R"({"status":"1","route":{"paths":[{"distance":"x","duration":"5",
            "steps":[{"polyline":"121.1,31.1;121.2,31.2"}]}]}})")
        << 200;
    QTest::newRow("one point") << "k" << QByteArray(R"({"status":"1","route":{"paths":[{"distance":"9","duration":"5",
            "steps":[{"polyline":"121.1,31.1"}]}]}})")
                               << 200;
}

void LocationRulesTest::plannerFallback()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    setKey(key);
    if (status)
        m_fixture->sim().script(QStringLiteral("driving"), SimAnswer::raw(status, body, "application/json"));
    RoutePlanner planner;
    // 5000 m is a driving distance, so the request goes to the service scripted above.
    const GeoPoint phone = eastOf(kCar, 5000);
    planner.replanIfNeeded(true, phone, kCar);
    QTRY_COMPARE(planner.version(), 1);
    QVERIFY(planner.isFallback());
    // The fallback is the straight line between the two positions as passed in, unrounded. Its
    // length is measured directly, but it carries no time and no mode, and for such a pair
    // routeSummary gives an empty text.
    QCOMPARE(planner.polyline(), (QList<GeoPoint>{phone, kCar}));
    QVERIFY(std::abs(*planner.distanceMeters() - 5000) < 0.01);
    QCOMPARE(planner.etaSeconds(), std::optional<double>());
    QCOMPARE(planner.isWalkingRoute(), std::optional<bool>());
    // A later success replaces it, one version further.
    setKey(QStringLiteral("k"));
    m_fixture->sim().clearScripts();
    planner.replanIfNeeded(true, eastOf(phone, 100), kCar);
    QTRY_COMPARE(planner.version(), 2);
    QVERIFY(!planner.isFallback());
}

void LocationRulesTest::plannerDropsOlderAnswers()
{
    RoutePlanner planner;
    SimAnswer slow = directionsAnswer(QStringLiteral("121.5,31.23"), QStringLiteral("121.4737,31.2304"), false);
    slow.delayMs = 600;
    // The last argument limits the script to one answer, so the second request gets the prompt
    // default reply for its own origin.
    m_fixture->sim().script(QStringLiteral("driving"), slow, 1);
    planner.plan(eastOf(kCar, 3000), kCar);
    // Waits until the service has seen the first request. Without this the second plan could start
    // before the first was really under way, and nothing would be overtaken.
    QTRY_COMPARE(m_fixture->sim().recorded(QStringLiteral("driving")).size(), 1);
    // A new request while the first is under way: the first is cancelled, and its end
    // (a fallback for another origin) is dropped.
    const GeoPoint moved = eastOf(kCar, 2500);
    planner.plan(moved, kCar);
    QTRY_COMPARE(planner.version(), 1);
    // Longer than the 600 ms delay of the first answer, so a late result would have had time to
    // raise the version or replace the line.
    QTest::qWait(800);
    QCOMPARE(planner.version(), 1);
    QVERIFY(!planner.isFallback());
    // The simulator's line starts at the origin it was asked for, and the request carries six
    // decimals. The expected point is therefore rounded the same way before the exact comparison.
    // It also tells the second plan from the first, whose scripted line starts elsewhere.
    QCOMPARE(planner.polyline().first(),
             (GeoPoint{QString::number(moved.lat, 'f', 6).toDouble(), QString::number(moved.lon, 'f', 6).toDouble()}));
}

void LocationRulesTest::boundedLine_data()
{
    QTest::addColumn<QList<GeoPoint>>("line");
    QTest::addColumn<int>("kept"); // -1: at most the bound
    const double metre = 1.0 / 111000; // about a metre of latitude, in degrees
    // The two points are a millimetre apart and both stay: the ends are kept however close they
    // are.
    QTest::newRow("two points") << QList<GeoPoint>{kCar, eastOf(kCar, 0.001)} << 2;
    QTest::newRow("a short route") << zigzag(kCar, 40, 100 * metre, 50 * metre) << 40;
    // About ten metres of crowded points, then one jump to 500 m. With a swing of 0 the first two
    // latitudes are equal, which keeps this row out of the check for even gaps; its last stretch
    // is a real gap.
    QTest::newRow("points a millimetre apart")
        << zigzag(kCar, 10000, 0.001 * metre, 0) + QList<GeoPoint>{eastOf(kCar, 500)} << -1;
    QTest::newRow("as many as the bound")
        << zigzag(kCar, RoutePlanner::maxLinePoints, 10 * metre, 5 * metre) << RoutePlanner::maxLinePoints;
    QTest::newRow("190,000 points") << zigzag(kCar, 190000, metre, 20 * metre) << -1;
}

// A line keeps its ends and no more than the bound; below it, what the closest view
// tells apart stays.
void LocationRulesTest::boundedLine()
{
    QFETCH(QList<GeoPoint>, line);
    QFETCH(int, kept);
    const QList<GeoPoint> bounded = RoutePlanner::boundedLine(line);
    QCOMPARE(bounded.first(), line.first());
    QCOMPARE(bounded.last(), line.last());
    // A number that is not negative asks for the line back unchanged, point for point. For the
    // other rows, where points may go, the size is checked against the bound.
    if (kept >= 0)
        QCOMPARE(bounded, line);
    else
        QVERIFY2(bounded.size() >= 2 && bounded.size() <= RoutePlanner::maxLinePoints,
                 qPrintable(QString::number(bounded.size())));
    if (line.size() > RoutePlanner::maxLinePoints && line[1].lat != line[0].lat) {
        // Thinned evenly along the way: no stretch of it left bare.
        const double longestGap = Geo::distanceMeters(bounded[0], bounded[1]);
        for (qsizetype i = 2; i < bounded.size(); ++i)
            QVERIFY(Geo::distanceMeters(bounded[i - 1], bounded[i]) < 2 * longestGap + 1);
    }
}

// A route of 190,000 points reaches the map as a line of no more than the bound,
// from the same start to the same end.
void LocationRulesTest::plannerBoundsAHugeRoute()
{
    const GeoPoint phone = eastOf(kCar, 5000);
    // Runs west from the phone. The steps are 2 and the swing 20 units of the fifth decimal, so
    // neighbouring points stay distinct when routeAnswer writes them out. The line covers about
    // 3.8 degrees and ends far beyond the car, so the end is compared with the line's own last
    // point.
    const QList<GeoPoint> line = zigzag(phone, 190000, -0.00002, 0.0002);
    const QByteArray body = routeAnswer(line);
    m_fixture->sim().script(QStringLiteral("driving"), SimAnswer::raw(200, body, "application/json"), 1);
    RoutePlanner planner;
    planner.replanIfNeeded(true, phone, kCar);
    // The body is about 3.6 MB (190,000 points of 19 bytes), so the wait is longer than the
    // default of the macro.
    QTRY_COMPARE_WITH_TIMEOUT(planner.version(), 1, 20000);
    QVERIFY(!planner.isFallback());
    // 900 is the duration that routeAnswer writes. Getting it back shows that the long answer was
    // read and not replaced by a fallback, which has no time.
    QCOMPARE(planner.etaSeconds(), std::optional<double>(900));
    const QList<GeoPoint> drawn = planner.polyline();
    QVERIFY2(drawn.size() >= 2 && drawn.size() <= RoutePlanner::maxLinePoints,
             qPrintable(QString::number(drawn.size())));
    // The body carries five decimals, so the ends can match exactly only after the same rounding.
    const auto asSent = [](const GeoPoint& point) {
        return GeoPoint{QString::number(point.lat, 'f', 5).toDouble(), QString::number(point.lon, 'f', 5).toDouble()};
    };
    QCOMPARE(drawn.first(), asSent(line.first()));
    QCOMPARE(drawn.last(), asSent(line.last()));
    QCOMPARE(planner.polylineMapPoints().size(), drawn.size());
}

// --- Trips ---

void LocationRulesTest::clockAndDuration_data()
{
    // Durations are cut to whole minutes, not rounded: 59 s is 0 minutes, 59:59 is 59, and the 30
    // s of the last good row are lost. An end before the start counts as 0. From 60 minutes on,
    // hours and minutes are both written, even with 0 minutes. A start without a date still shows
    // in the time line but gives no duration.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("timeLine");
    QTest::addColumn<QString>("duration");
    QTest::newRow("59 s") << "2026-05-01 08:00:00"
                          << "2026-05-01 08:00:59"
                          << "08:00 → 08:00"
                          << "0 分钟";
    QTest::newRow("negative") << "2026-05-01 09:00:00"
                              << "2026-05-01 08:00:00"
                              << "09:00 → 08:00"
                              << "0 分钟";
    QTest::newRow("59:59") << "2026-05-01 08:00:00"
                           << "2026-05-01 08:59:59"
                           << "08:00 → 08:59"
                           << "59 分钟";
    QTest::newRow("3600 s") << "2026-05-01 08:00:00"
                            << "2026-05-01 09:00:00"
                            << "08:00 → 09:00"
                            << "1 小时 0 分";
    QTest::newRow("2 h 5 min 30 s") << "2026-05-01 08:00:00"
                                    << "2026-05-01 10:05:30"
                                    << "08:00 → 10:05"
                                    << "2 小时 5 分";
    QTest::newRow("bad text") << "08:00"
                              << "2026-05-01 10:05:30"
                              << "08:00 → 10:05"
                              << "";
}

void LocationRulesTest::clockAndDuration()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, timeLine);
    QFETCH(QString, duration);
    TripRecord trip;
    trip.startTime = start;
    trip.endTime = end;
    QCOMPARE(TripFormat::timeLine(trip), timeLine);
    QCOMPARE(TripFormat::durationText(start, end), duration);
}

void LocationRulesTest::chips_data()
{
    // Consumption is fuel / mileage * 100, so 3.2 L over 40 km gives 8.0. It needs a mileage above
    // zero; without one the amount of fuel stands alone. With no fuel both parts are left out, and
    // so are empty speeds and a count of 0 points.
    QTest::addColumn<double>("fuel");
    QTest::addColumn<double>("mileage");
    QTest::addColumn<QString>("speeds");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("line");
    QTest::newRow("fuel over 0 km") << 3.2 << 0.0 << "" << 0 << "用油量 3.20 L";
    QTest::newRow("fuel over 40 km") << 3.2 << 40.0 << "" << 0 << "用油量 3.20 L · 油耗 8.0 L/100km";
    QTest::newRow("no fuel") << 0.0 << 40.0 << "" << 0 << "";
    QTest::newRow("one point") << 0.0 << 0.0 << "" << 1 << "轨迹点 1";
    QTest::newRow("everything") << 1.0 << 10.0 << "36" << 3
                                << "平均 36 km/h · 最高 36 km/h · 用油量 1.00 L · 油耗 10.0 L/100km · 轨迹点 3";
}

void LocationRulesTest::chips()
{
    QFETCH(double, fuel);
    QFETCH(double, mileage);
    QFETCH(QString, speeds);
    QFETCH(int, points);
    QFETCH(QString, line);
    TripRecord trip;
    trip.fuelL = fuel;
    trip.mileageKm = mileage;
    trip.avgSpeed = speeds;
    trip.maxSpeed = speeds;
    // Only the number of points shows in the line; their positions are there to fill the list.
    for (int i = 0; i < points; ++i)
        trip.points.append({31.0 + i * 0.01, 121.0});
    QCOMPARE(TripFormat::chipsLine(trip), line);
}

void LocationRulesTest::weekStrip()
{
    // A Sunday: the six days before it, Monday first; the Sunday is "日".
    const QList<QDate> days = TripFormat::weekDays(QDate(2026, 5, 3));
    QCOMPARE(days.size(), 7);
    QCOMPARE(days.first(), QDate(2026, 4, 27));
    QCOMPARE(days.last(), QDate(2026, 5, 3));
    QCOMPARE(TripFormat::weekdayLabel(days.first()), QStringLiteral("一"));
    QCOMPARE(TripFormat::weekdayLabel(days.last()), QStringLiteral("日"));
    // The next day is another week.
    QCOMPARE(TripFormat::weekDays(QDate(2026, 5, 4)).first(), QDate(2026, 5, 4));
}

void LocationRulesTest::dayTitle()
{
    // Month and day are written without leading zeros, and the title has no year.
    QCOMPARE(TripFormat::dayTitle(QDate(2024, 5, 1)), QStringLiteral("5月1日 星期三"));
    QCOMPARE(TripFormat::dayTitle(QDate(2026, 12, 13)), QStringLiteral("12月13日 星期日"));
}

void LocationRulesTest::tripRegion_data()
{
    // An empty list stands for no region, which is what a single point gives. Otherwise the values
    // are the centre and the spans. A span is the extent times 1.35 but at least 0.008: 0.1
    // degrees of latitude become 0.135, while 0.001 degrees of longitude would be 0.00135 and are
    // raised to 0.008.
    QTest::addColumn<QList<TripPoint>>("points");
    QTest::addColumn<QVariantList>("region");
    QTest::newRow("one point") << QList<TripPoint>{{31.2, 121.4}} << QVariantList();
    QTest::newRow("one place") << QList<TripPoint>{{31.2, 121.4}, {31.2, 121.4}}
                               << QVariantList{31.2, 121.4, 0.008, 0.008};
    QTest::newRow("0.1 degrees of latitude")
        << QList<TripPoint>{{31.0, 121.4}, {31.1, 121.401}} << QVariantList{31.05, 121.4005, 0.1 * 1.35, 0.008};
}

void LocationRulesTest::tripRegion()
{
    QFETCH(QList<TripPoint>, points);
    QFETCH(QVariantList, region);
    const auto got = TripDetailModel::fitRegion(points);
    QCOMPARE(got.has_value(), !region.isEmpty());
    if (!got)
        return;
    // The centre is compared by relative difference, which suits values of this size; the small
    // spans get an absolute limit.
    QVERIFY(qFuzzyCompare(got->lat, region[0].toDouble()));
    QVERIFY(qFuzzyCompare(got->lon, region[1].toDouble()));
    QVERIFY(std::abs(got->latSpan - region[2].toDouble()) < 1e-9);
    QVERIFY(std::abs(got->lonSpan - region[3].toDouble()) < 1e-9);
}

void LocationRulesTest::tripTrackIsBounded_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("whole");
    QTest::newRow("40 points") << 40 << true;
    QTest::newRow("as many as the bound") << RoutePlanner::maxLinePoints << true;
    QTest::newRow("70,000 points") << 70000 << false;
}

// The sheet draws a trip's track as a route's line is drawn: bounded, from the same
// start to the same end, and evenly along the way; the region still fits every point.
void LocationRulesTest::tripTrackIsBounded()
{
    QFETCH(int, points);
    QFETCH(bool, whole);
    const double metre = 1.0 / 111000;
    const QList<GeoPoint> line = zigzag(kCar, points, 3 * metre, 20 * metre);
    TripRecord trip;
    trip.id = QStringLiteral("long");
    trip.startTime = QStringLiteral("2026-05-01 08:00:00");
    trip.endTime = QStringLiteral("2026-05-01 12:00:00");
    for (const GeoPoint& point : line)
        trip.points.append({point.lat, point.lon});

    TripDetailModel detail;
    detail.show(trip);
    const QVariantList track = detail.track();
    if (whole)
        QCOMPARE(track.size(), points);
    else
        QVERIFY2(track.size() >= 2 && track.size() <= RoutePlanner::maxLinePoints,
                 qPrintable(QString::number(track.size())));
    QCOMPARE(track.first().toPointF(), Geo::mapPoint(line.first()));
    QCOMPARE(track.last().toPointF(), Geo::mapPoint(line.last()));
    QCOMPARE(detail.startPoint(), Geo::mapPoint(line.first()));
    QCOMPARE(detail.endPoint(), Geo::mapPoint(line.last()));
    if (!whole) {
        // No stretch of the way left bare.
        const double longestGap = QLineF(track[0].toPointF(), track[1].toPointF()).length();
        for (qsizetype i = 2; i < track.size(); ++i)
            QVERIFY(QLineF(track[i - 1].toPointF(), track[i].toPointF()).length() < 2 * longestGap + 1);
    }
    // Computed from all the points of the trip, not from the thinned track. A region fitted to the
    // thinned line could cut off a bend whose points were dropped.
    const auto region = TripDetailModel::fitRegion(trip.points);
    QVERIFY(region);
    QCOMPARE(detail.fitRegion(), (QVariantList{region->lat, region->lon, region->latSpan, region->lonSpan}));
    detail.stop();
}

void LocationRulesTest::metricRows()
{
    TripRecord trip;
    trip.startTime = QStringLiteral("2026-05-01 08:03:00");
    trip.endTime = QStringLiteral("bad");
    trip.fuelL = 2;
    // Flattens each row to label=value, so that one comparison covers the texts and their order.
    auto values = [](const QList<TripFormat::MetricRow>& rows) {
        QStringList out;
        for (const auto& row : rows)
            out << row.label + u'=' + row.value;
        return out;
    };
    // A missing place name reads as still being looked up while the last argument is false, and as
    // unknown once it is true. The end time that cannot be read is shown as it is, with nothing
    // between the brackets for the duration. Fuel without mileage gives no consumption.
    QCOMPARE(
        values(TripFormat::metricRows(trip, std::nullopt, QStringLiteral("终"), false)),
        (QStringList{"时间=08:03 → bad（）", "里程=0.0 km", "用油量=2.00 L", "油耗=-", "起点=解析中…", "终点=终"}));
    trip.fuelL = 0;
    trip.mileageKm = 12;
    // Unlike the chips, the rows stay in place when a value is missing and show a dash: with 12 km
    // but no fuel, both fuel rows do. mid(1) leaves out the time row, which has not changed since
    // the comparison above.
    QCOMPARE(values(TripFormat::metricRows(trip, std::nullopt, std::nullopt, true)).mid(1),
             (QStringList{"里程=12.0 km", "用油量=-", "油耗=-", "起点=未知地点", "终点=未知地点"}));
}

// Supplies the main function with the application object whose event loop the waiting tests need.
// The class is declared in a source file and not in a header, so its moc output has to be included
// after it.
QTEST_MAIN(LocationRulesTest)
#include "test_locationrules.moc"

#include "map/mapgeometry.h"
#include "map/mapview.h"
#include "map/tileloader.h"

#include "cloudcore/constants.h"
#include "cloudsim/maproutes.h"
#include "cloudsim/simfixture.h"
#include "support/processmemory.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

Q_DECLARE_METATYPE(SimAnswer)

class TestMap : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void mapPoints_data();
    void mapPoints();
    void roundTrip_data();
    void roundTrip();
    void fitWithPadding_data();
    void fitWithPadding();
    void tileZoom_data();
    void tileZoom();
    void mutedLook();

    void tilesLoadSixAtATime();
    void tilesThatLeftTheViewAreAborted();
    void tricklingTilesEndAtTheirTimeOut();
    void decodedTilesStayWithinTheirCap();
    void noTemplateNoRequest();
    void failedTilesAreAskedAgainWhileInView();
    void oversizedTilesAreCutOff_data();
    void oversizedTilesAreCutOff();
    void hugeImagesAreRefusedUndecoded();
    void diskCacheFolderIsPrivate_data();
    void diskCacheFolderIsPrivate();

    void noTilesBeforeAPlace_data();
    void noTilesBeforeAPlace();

private:
    QList<TileId> grid(int z, int x0, int y0, int columns, int rows) const;
    // The fake cloud's path of a tile, and how many times it was asked for.
    QString tilePath(const TileId& id) const;
    int requestsFor(const TileId& id) const;
    // Asks the loader for a tile the fake cloud answers once with `answer`, and waits
    // until the loader has given it up: `grown`, how far the peak of memory rose meanwhile.
    void refuseOnce(TileLoader& loader, const TileId& id, const SimAnswer& answer, qint64* grown);
    std::unique_ptr<SimFixture> m_fixture;
    QTemporaryDir m_cache;
};

void TestMap::initTestCase()
{
    QVERIFY(m_cache.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    m_fixture = std::make_unique<SimFixture>();
    addMapRoutes(m_fixture->sim());
}

void TestMap::cleanupTestCase()
{
    m_fixture.reset();
}

void TestMap::init()
{
    m_fixture->sim().clearScripts();
    m_fixture->sim().clearRecorded();
    // Every case starts with nothing on disk.
    QDir(TileLoader::defaultDiskCacheDirectory()).removeRecursively();
}

QList<TileId> TestMap::grid(int z, int x0, int y0, int columns, int rows) const
{
    QList<TileId> tiles;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            tiles.append({z, x0 + x, y0 + y});
    return tiles;
}

QString TestMap::tilePath(const TileId& id) const
{
    QString url = constants::mapTileTemplate();
    url.replace(QLatin1String("{z}"), QString::number(id.z));
    url.replace(QLatin1String("{x}"), QString::number(id.x));
    url.replace(QLatin1String("{y}"), QString::number(id.y));
    return QUrl(url).path();
}

int TestMap::requestsFor(const TileId& id) const
{
    const QString path = tilePath(id);
    const QList<SimRequest> sent = m_fixture->sim().recorded(QStringLiteral("mapTile"));
    return int(std::count_if(sent.begin(), sent.end(), [&](const SimRequest& r) { return r.path == path; }));
}

void TestMap::mapPoints_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QPointF>("point");
    const double w = MapGeometry::worldSize;
    QTest::newRow("origin") << 0.0 << 0.0 << QPointF(w / 2, w / 2);
    QTest::newRow("west edge") << 0.0 << -180.0 << QPointF(0, w / 2);
    QTest::newRow("east edge") << 0.0 << 180.0 << QPointF(w, w / 2);
    QTest::newRow("top of the map") << 85.0511287798066 << 0.0 << QPointF(w / 2, 0);
    QTest::newRow("beyond the top is the top") << 89.9 << 0.0 << QPointF(w / 2, 0);
    QTest::newRow("bottom of the map") << -85.0511287798066 << 90.0 << QPointF(w * 0.75, w);
    // Shanghai: x from the longitude, y from the Mercator formula.
    QTest::newRow("shanghai") << 31.2304 << 121.4737 << QPointF(224795083.7, 109683727.2);
}

void TestMap::mapPoints()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QPointF, point);
    const QPointF got = MapGeometry::mapPoint(latitude, longitude);
    QVERIFY2(std::abs(got.x() - point.x()) < 1 && std::abs(got.y() - point.y()) < 1,
             qPrintable(QStringLiteral("%1, %2").arg(got.x(), 0, 'f', 1).arg(got.y(), 0, 'f', 1)));
}

void TestMap::roundTrip_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::newRow("shanghai") << 31.2304 << 121.4737;
    QTest::newRow("south west") << -33.8688 << -70.6693;
    QTest::newRow("equator") << 0.0 << 0.000001;
    QTest::newRow("far north") << 80.0 << 179.99;
}

void TestMap::roundTrip()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    const QPointF point = MapGeometry::mapPoint(latitude, longitude);
    // A map point is about 15 cm at the equator: 1e-6 degrees is well above that.
    QVERIFY(std::abs(MapGeometry::latitudeOf(point) - latitude) < 1e-7);
    QVERIFY(std::abs(MapGeometry::longitudeOf(point) - longitude) < 1e-7);
}

void TestMap::fitWithPadding_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<double>("padding");
    QTest::addColumn<double>("scale");
    // A 2500-point square in a 390 × 500 view with 60 points around: the width binds.
    QTest::newRow("width binds") << QRectF(1000, 1000, 2500, 2500) << QSizeF(390, 500) << 60.0 << 2500.0 / 270;
    QTest::newRow("height binds") << QRectF(0, 0, 2500, 10000) << QSizeF(390, 500) << 60.0 << 10000.0 / 380;
    QTest::newRow("no padding") << QRectF(0, 0, 3900, 100) << QSizeF(390, 500) << 0.0 << 10.0;
}

void TestMap::fitWithPadding()
{
    QFETCH(QRectF, rect);
    QFETCH(QSizeF, size);
    QFETCH(double, padding);
    QFETCH(double, scale);
    const auto view = MapGeometry::fit(rect, size, QMarginsF(padding, padding, padding, padding));
    QVERIFY(qFuzzyCompare(view.pointsPerPixel, scale));
    QCOMPARE(view.center, rect.center());
    const QRectF visible = MapGeometry::visibleRect(view, size);
    // The rect is whole in view with at least the padding left on every side.
    const double margin = padding * scale - 1e-6;
    QVERIFY(visible.adjusted(margin, margin, -margin, -margin).contains(rect.adjusted(1e-6, 1e-6, -1e-6, -1e-6)));
}

void TestMap::tileZoom_data()
{
    QTest::addColumn<double>("pointsPerPixel");
    QTest::addColumn<int>("zoom");
    QTest::newRow("whole world in one tile") << MapGeometry::worldSize / 256 << 0;
    QTest::newRow("zoom 15") << 32.0 << 15;
    QTest::newRow("between 15 and 16, nearer 16") << 20.0 << 16;
    QTest::newRow("between 15 and 16, nearer 15") << 23.0 << 15;
    QTest::newRow("closer than the tiles go") << 0.01 << MapGeometry::maxZoom;
    QTest::newRow("no scale") << 0.0 << MapGeometry::maxZoom;
}

void TestMap::tileZoom()
{
    QFETCH(double, pointsPerPixel);
    QFETCH(int, zoom);
    QCOMPARE(MapGeometry::tileZoom(pointsPerPixel), zoom);
}

void TestMap::mutedLook()
{
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(128, 128, 128));
    const QImage muted = mutedTile(image);
    const QColor red = muted.pixelColor(0, 0);
    // Most of the colour gone, some of it kept.
    QVERIFY(red.red() - red.green() < 100);
    QVERIFY(red.red() - red.green() > 50);
    QCOMPARE(muted.pixelColor(1, 0), QColor(128, 128, 128)); // grey stays grey
}

void TestMap::tilesLoadSixAtATime()
{
    TileLoader loader;
    loader.setUrlTemplate(constants::mapTileTemplate());
    m_fixture->sim().script(QStringLiteral("mapTile"), [] {
        SimAnswer answer = SimAnswer::raw(200, mapTilePng(3, 1, 1), QStringLiteral("image/png"));
        answer.delayMs = 150;
        return answer;
    }());
    const QList<TileId> tiles = grid(5, 3, 4, 4, 4);
    loader.setWanted(tiles);
    QCOMPARE(loader.inFlight(), TileLoader::maxInFlight);
    // The last ones asked for are in flight together too: any of them may be the last in.
    const auto allLoaded = [&] {
        return std::all_of(tiles.begin(), tiles.end(), [&](const TileId& id) { return !loader.tile(id).isNull(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allLoaded(), 10000);
    QCOMPARE(loader.peakInFlight(), TileLoader::maxInFlight);
    QCOMPARE(m_fixture->sim().recorded(QStringLiteral("mapTile")).size(), tiles.size());
    // Asked for in the order given: the first six go out together, on connections of
    // their own, so they may arrive in any order among themselves.
    QSet<QString> firstSent;
    for (const SimRequest& request :
         m_fixture->sim().recorded(QStringLiteral("mapTile")).first(TileLoader::maxInFlight))
        firstSent.insert(request.path.section(u'/', -3));
    QSet<QString> firstGiven;
    for (const TileId& id : tiles.first(TileLoader::maxInFlight))
        firstGiven.insert(QStringLiteral("%1/%2/%3.png").arg(id.z).arg(id.x).arg(id.y));
    QCOMPARE(firstSent, firstGiven);

    // Known tiles are not fetched again.
    m_fixture->sim().clearRecorded();
    loader.setWanted(tiles);
    QCOMPARE(loader.inFlight(), 0);
}

void TestMap::tilesThatLeftTheViewAreAborted()
{
    TileLoader loader;
    loader.setUrlTemplate(constants::mapTileTemplate());
    SimAnswer slow = SimAnswer::raw(200, mapTilePng(3, 1, 1), QStringLiteral("image/png"));
    slow.delayMs = 3000;
    m_fixture->sim().script(QStringLiteral("mapTile"), slow, TileLoader::maxInFlight);
    loader.setWanted(grid(6, 10, 10, 3, 3));
    QCOMPARE(loader.inFlight(), TileLoader::maxInFlight);

    // The view moved on: the waiting requests go at once, the new tiles are asked for.
    const QList<TileId> moved = grid(6, 40, 40, 2, 1);
    loader.setWanted(moved);
    QCOMPARE(loader.inFlight(), moved.size());
    QTRY_VERIFY_WITH_TIMEOUT(!loader.tile(moved[0]).isNull() && !loader.tile(moved[1]).isNull(), 10000);
    QCOMPARE(loader.inFlight(), 0);
    // The aborted ones never arrive, even once their answers have gone out.
    QTest::qWait(500);
    for (const TileId& id : grid(6, 10, 10, 3, 3))
        QVERIFY(loader.tile(id).isNull());
}

// A tile that comes a byte at a time gives its slot back at the request's time-out,
// however steadily its bytes arrive.
void TestMap::tricklingTilesEndAtTheirTimeOut()
{
    TileLoader loader;
    loader.setUrlTemplate(constants::mapTileTemplate());
    loader.setRequestTimeout(std::chrono::milliseconds(500));
    SimAnswer trickle = SimAnswer::raw(200, mapTilePng(3, 1, 1), QStringLiteral("image/png"));
    trickle.endless = true;
    trickle.noLength = true;
    trickle.pieceSize = 1;
    trickle.pieceDelayMs = 100;
    m_fixture->sim().script(QStringLiteral("mapTile"), trickle, TileLoader::maxInFlight);
    const QList<TileId> tiles = grid(7, 20, 20, TileLoader::maxInFlight + 1, 1);
    loader.setWanted(tiles);
    QCOMPARE(loader.inFlight(), TileLoader::maxInFlight);
    // The last tile gets a slot only once a trickling one has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!loader.tile(tiles.last()).isNull(), 20000);
}

void TestMap::decodedTilesStayWithinTheirCap()
{
    TileLoader loader;
    loader.setUrlTemplate(constants::mapTileTemplate());
    const qint64 oneTile = 256 * 256 * 4;
    loader.setDecodedCapacity(3 * oneTile);
    const QList<TileId> tiles = grid(7, 0, 0, 5, 2);
    loader.setWanted(tiles);
    QSignalSpy ready(&loader, &TileLoader::tileReady);
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), tiles.size(), 10000);
    QVERIFY(loader.decodedBytes() <= 3 * oneTile);
    QVERIFY(loader.decodedBytes() >= oneTile);
}

void TestMap::noTemplateNoRequest()
{
    TileLoader loader;
    loader.setWanted(grid(4, 0, 0, 2, 2));
    QCOMPARE(loader.inFlight(), 0);
    QTest::qWait(50);
    QVERIFY(m_fixture->sim().recorded().isEmpty());
}

// A network blip leaves no blank squares: a tile that failed is asked for again after
// its back-off while it is in view, with a longer back-off each time; one that left
// the view is not.
void TestMap::failedTilesAreAskedAgainWhileInView()
{
    TileLoader loader;
    loader.setUrlTemplate(constants::mapTileTemplate());
    const TileId stays{8, 200, 100}, leaves{8, 201, 100};
    // The tile that stays fails twice (an error, then a body that is no image), the
    // other once: it is due again well before the first is loaded.
    m_fixture->sim().script(tilePath(stays), SimAnswer::raw(503, "busy"), 1);
    m_fixture->sim().script(tilePath(stays), SimAnswer::raw(200, "<html>", QStringLiteral("text/html")), 1);
    m_fixture->sim().script(tilePath(leaves), SimAnswer::raw(500, "down"), 1);
    loader.setWanted({stays, leaves});
    QTRY_VERIFY_WITH_TIMEOUT(loader.inFlight() == 0, 10000);
    QCOMPARE(requestsFor(stays), 1);
    QCOMPARE(requestsFor(leaves), 1);
    QVERIFY(loader.tile(stays).isNull());

    loader.setWanted({stays});
    QSignalSpy ready(&loader, &TileLoader::tileReady);
    QTRY_VERIFY_WITH_TIMEOUT(!loader.tile(stays).isNull(), 20000);
    QCOMPARE(requestsFor(stays), 3);
    QCOMPARE(ready.size(), 1);
    // The other's back-off ended while the first waited out its second one.
    QCOMPARE(requestsFor(leaves), 1);
    QVERIFY(loader.tile(leaves).isNull());

    // Back in view, it is asked for at once, its back-off long over.
    loader.setWanted({stays, leaves});
    QTRY_VERIFY_WITH_TIMEOUT(!loader.tile(leaves).isNull(), 10000);
    QCOMPARE(requestsFor(leaves), 2);
    QCOMPARE(requestsFor(stays), 3);
}

namespace {

int folderMode(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

QString modeText(int mode)
{
    return QString::number(mode, 8);
}

// A PNG of one colour.
QByteArray pngOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

void TestMap::refuseOnce(TileLoader& loader, const TileId& id, const SimAnswer& answer, qint64* grown)
{
    m_fixture->sim().script(tilePath(id), answer, 1);
    loader.setUrlTemplate(constants::mapTileTemplate());
    const qint64 before = ProcessMemory::resident();
    QVERIFY(before > 0);
    QVERIFY(ProcessMemory::resetPeak());
    loader.setWanted({id});
    QTRY_COMPARE_WITH_TIMEOUT(loader.inFlight(), 0, 10000);
    *grown = ProcessMemory::peak() - before;
    QVERIFY(loader.tile(id).isNull());
    QCOMPARE(requestsFor(id), 1);
}

void TestMap::oversizedTilesAreCutOff_data()
{
    QTest::addColumn<SimAnswer>("answer");
    // A piece that starts like a tile, sent over and over as fast as the connection goes.
    const QByteArray piece = mapTilePng(3, 1, 1).leftJustified(256 * 1024, '\0');
    SimAnswer chunked = SimAnswer::raw(200, piece, QStringLiteral("image/png"));
    chunked.noLength = true;
    chunked.endless = true;
    chunked.chunked = true;
    QTest::newRow("streamed in chunks") << chunked;
    SimAnswer closing = chunked;
    closing.chunked = false;
    QTest::newRow("streamed until the connection closes") << closing;
    QTest::newRow("with its length") << SimAnswer::raw(200, piece.repeated(12), QStringLiteral("image/png"));
}

// A tile past its size is dropped as soon as that shows, with no more of it held than
// the limit and what the connection carries on the way; the tile is a failure.
void TestMap::oversizedTilesAreCutOff()
{
    QFETCH(SimAnswer, answer);
    const TileId id{9, 300, 200};
    TileLoader loader;
    qint64 grown = 0;
    refuseOnce(loader, id, answer, &grown);
    if (QTest::currentTestFailed())
        return;
    if (ProcessMemory::meaningful)
        QVERIFY2(grown < TileLoader::maxTileBytes + (24 << 20),
                 qPrintable(QStringLiteral("%1 MiB more held").arg(grown >> 20)));
    // Its back-off over, it is asked for again and comes.
    QTRY_VERIFY_WITH_TIMEOUT(!loader.tile(id).isNull(), 10000);
    QCOMPARE(requestsFor(id), 2);
}

// An image far larger than a tile is refused by its header's size, never decoded.
void TestMap::hugeImagesAreRefusedUndecoded()
{
    const TileId id{9, 301, 200};
    const QByteArray png = pngOf(QSize(5000, 5000));
    QVERIFY(png.size() < TileLoader::maxTileBytes);
    TileLoader loader;
    qint64 grown = 0;
    refuseOnce(loader, id, SimAnswer::raw(200, png, QStringLiteral("image/png")), &grown);
    if (QTest::currentTestFailed())
        return;
    // Decoded, its pixels alone would take 95 MiB.
    if (ProcessMemory::meaningful)
        QVERIFY2(grown < (24 << 20), qPrintable(QStringLiteral("%1 MiB more held").arg(grown >> 20)));
    QCOMPARE(decodeTile(png), QImage());
    // A tile of the largest side is one.
    const QSize largest(TileLoader::maxTileSide, TileLoader::maxTileSide / 2);
    QCOMPARE(decodeTile(pngOf(largest)).size(), largest);
}

void TestMap::diskCacheFolderIsPrivate_data()
{
    QTest::addColumn<int>("modeBefore"); // -1: no folder yet
    QTest::newRow("made afresh") << -1;
    QTest::newRow("left open before") << 0755;
}

// The cached tiles tell where the owner has been: the folder they are kept in, and the
// one made for it, are the owner's alone.
void TestMap::diskCacheFolderIsPrivate()
{
    QFETCH(int, modeBefore);
    const QString folder = TileLoader::defaultDiskCacheDirectory();
    const QString parent = QFileInfo(folder).path();
    QDir(parent).removeRecursively();
    if (modeBefore >= 0) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(modeBefore)) == 0);
        QVERIFY(::chmod(QFile::encodeName(parent).constData(), mode_t(modeBefore)) == 0);
    }
    TileLoader loader;
    loader.setUrlTemplate(constants::mapTileTemplate());
    const TileId id{5, 3, 4};
    loader.setWanted({id});
    QTRY_VERIFY_WITH_TIMEOUT(!loader.tile(id).isNull(), 10000);
    QCOMPARE(modeText(folderMode(folder)), modeText(0700));
    // A parent that was there keeps its mode; one made for the cache is private too.
    QCOMPARE(modeText(folderMode(parent)), modeText(modeBefore >= 0 ? modeBefore : 0700));
}

void TestMap::noTilesBeforeAPlace_data()
{
    QTest::addColumn<QStringList>("steps"); // "size", "tiles" (the address), "region"
    QTest::newRow("tiles, then a size") << QStringList{"tiles", "size"};
    QTest::newRow("a size, then tiles") << QStringList{"size", "tiles"};
    QTest::newRow("a size and tiles, then a region") << QStringList{"size", "tiles", "region"};
    QTest::newRow("a region before the size") << QStringList{"tiles", "region", "size"};
}

// A map that has no place yet shows no part of the world: it asks for no tile, however
// its size and its tile address come. Once placed, it asks for the place's tiles only.
void TestMap::noTilesBeforeAPlace()
{
    QFETCH(QStringList, steps);
    MapView map;
    bool placed = false;
    for (const QString& step : steps) {
        if (step == u"size")
            map.setSize(QSizeF(390, 400));
        else if (step == u"tiles")
            map.setTileTemplate(constants::mapTileTemplate());
        else if (step == u"region") {
            map.setRegion(31.2304, 121.4737, 0.012, 0.012, true);
            placed = true;
        }
        if (!placed)
            QCOMPARE(map.tiles().inFlight(), 0);
    }
    if (!placed) {
        // Whatever had gone out would be in the fake cloud's record by the time a request of
        // the test's own, sent after it, has been answered.
        TileLoader probe;
        probe.setUrlTemplate(constants::mapTileTemplate());
        probe.setWanted({{1, 0, 0}});
        QTRY_VERIFY(!probe.tile({1, 0, 0}).isNull());
        QCOMPARE(m_fixture->sim().recorded(QStringLiteral("mapTile")).size(), 1);
        return;
    }
    QVERIFY(map.tiles().inFlight() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(map.tiles().inFlight(), 0, 10000);
    const QRectF visible = map.visibleMapRect();
    const int z = MapGeometry::tileZoom(map.pointsPerPixel());
    QVERIFY(z >= 12);
    const double tileSize = MapGeometry::worldSize / (1 << z);
    const QList<SimRequest> sent = m_fixture->sim().recorded(QStringLiteral("mapTile"));
    QVERIFY(!sent.isEmpty());
    for (const SimRequest& request : sent) {
        // ".../z/x/y.png"
        const QStringList parts = request.path.split(u'/');
        const int tz = parts.value(parts.size() - 3).toInt();
        const int tx = parts.value(parts.size() - 2).toInt();
        const int ty = parts.last().section(u'.', 0, 0).toInt();
        QVERIFY2(tz == z, qPrintable(request.path));
        QVERIFY2(QRectF(tx * tileSize, ty * tileSize, tileSize, tileSize).intersects(visible),
                 qPrintable(request.path));
    }
}

QTEST_MAIN(TestMap)
#include "test_map.moc"

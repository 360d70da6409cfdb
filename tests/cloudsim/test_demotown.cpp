#include "cloudcore/constants.h"
#include "cloudsim/cityplan.h"
#include "cloudsim/demotrips.h"
#include "cloudsim/maproutes.h"
#include "cloudsim/skyvaneroutes.h"
#include "store/storetrips.h"

#include <QImage>
#include <QJsonObject>
#include <QTest>

#include <cmath>

using namespace CityPlan;

namespace {

// The demo car's place in plan points.
QPointF carPlanPoint()
{
    const QJsonObject parked = parkedCarStatus();
    return fromLatLon(parked.value(constants::latitudeKey()).toString().toDouble(),
                      parked.value(constants::longitudeKey()).toString().toDouble());
}

struct Tile {
    int z = 0, x = 0, y = 0;
    QImage image;

    static Tile at(int z, QPointF plan)
    {
        const double scale = std::ldexp(1.0, planZoom - z);
        Tile tile{z, int(plan.x() / scale / 256), int(plan.y() / scale / 256), {}};
        tile.image = QImage::fromData(mapTilePng(tile.z, tile.x, tile.y), "PNG");
        return tile;
    }
    // The colour drawn at a plan point on this tile.
    QColor colourAt(QPointF plan) const
    {
        const double scale = std::ldexp(1.0, planZoom - z);
        return image.pixelColor(int(plan.x() / scale - x * 256), int(plan.y() / scale - y * 256));
    }
};

bool near(QColor a, unsigned rgb, int tolerance = 3)
{
    const QColor b = QColor::fromRgb(rgb);
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QPointF planPointOf(const QJsonObject& point)
{
    return fromLatLon(point.value(constants::latitudeKey()).toString().toDouble(),
                      point.value(constants::longitudeKey()).toString().toDouble());
}

QDateTime tripTime(const QJsonObject& trip, const QString& key)
{
    return QDateTime::fromString(trip.value(key).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// The fake cloud's map tiles draw a quiet town (blocks, streets, water) and no text,
// and the demo car's trips drive through it.
class TestDemoTown : public QObject {
    Q_OBJECT

private slots:
    void tilesDrawTheTown_data();
    void tilesDrawTheTown();
    void neighbouringTilesMeet_data();
    void neighbouringTilesMeet();
    void tripsHaveEndedByNow_data();
    void tripsHaveEndedByNow();
    void tracksFollowTheStreets();
};

void TestDemoTown::tilesDrawTheTown_data()
{
    QTest::addColumn<int>("z");
    for (int z : {15, 16, 17, 18})
        QTest::addRow("zoom %d", z) << z;
}

// Streets, avenues, parks and the river where the plan has them, around the demo car;
// nothing dark, as the numbers were.
void TestDemoTown::tilesDrawTheTown()
{
    QFETCH(int, z);
    const QPointF car = carPlanPoint();
    const int column = nearestStreet(car.x());
    const Tile tile = Tile::at(z, car);
    QVERIFY(!tile.image.isNull());

    // The car's street, just north of it.
    const QPointF onStreet(street(column), car.y() - 40);
    const QColor streetColour = Tile::at(z, onStreet).colourAt(onStreet);
    QVERIFY2(near(streetColour, Colour::street), qPrintable(streetColour.name()));
    // The nearest avenue running north and south, and the river on its bridge and beside it.
    int avenue = column;
    while (!isAvenue(avenue))
        --avenue;
    const double river = riverCentre(riverAt(car.y()), street(avenue));
    QVERIFY(std::abs(river - car.y()) < 400);
    const QPointF bridge(street(avenue), river);
    QVERIFY(near(Tile::at(z, bridge).colourAt(bridge), Colour::avenue));
    const double beside = street(avenue) + streetSpacing / 2;
    const QPointF inRiver(beside, riverCentre(riverAt(river), beside));
    const QColor water = Tile::at(z, inRiver).colourAt(inRiver);
    QVERIFY2(near(water, Colour::water), qPrintable(water.name()));

    // A park's middle in the car's neighbourhood.
    bool parkSeen = false;
    for (int c = column - 6; c < column + 6 && !parkSeen; ++c)
        for (int r = nearestStreet(car.y()) - 6; r < nearestStreet(car.y()) + 6 && !parkSeen; ++r) {
            const QPointF middle(street(c) + streetSpacing / 2, street(r) + streetSpacing / 2);
            if (!isPark(c, r) || isWater(middle))
                continue;
            parkSeen = true;
            const QColor colour = Tile::at(z, middle).colourAt(middle);
            QVERIFY2(near(colour, Colour::park), qPrintable(colour.name()));
        }
    QVERIFY(parkSeen);

    // No text: every pixel is light.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            QVERIFY2(tile.image.pixelColor(x, y).lightness() > 150, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
}

void TestDemoTown::neighbouringTilesMeet_data()
{
    QTest::addColumn<int>("z");
    for (int z : {3, 9, 12, 14, 16, 18})
        QTest::addRow("zoom %d", z) << z;
}

// A street or a bank runs on across the edge between two tiles: the last column of one
// and the first of the next differ no more than neighbouring columns inside a tile.
void TestDemoTown::neighbouringTilesMeet()
{
    QFETCH(int, z);
    const QPointF car = carPlanPoint();
    const Tile tile = Tile::at(z, car);
    const QImage east = QImage::fromData(mapTilePng(z, tile.x + 1, tile.y), "PNG");
    const QImage south = QImage::fromData(mapTilePng(z, tile.x, tile.y + 1), "PNG");
    int different = 0, differentInside = 0;
    for (int i = 0; i < 256; ++i) {
        different += tile.image.pixel(255, i) != east.pixel(0, i);
        differentInside += tile.image.pixel(254, i) != tile.image.pixel(255, i);
        different += tile.image.pixel(i, 255) != south.pixel(i, 0);
        differentInside += tile.image.pixel(i, 254) != tile.image.pixel(i, 255);
    }
    QVERIFY2(different <= differentInside + 8, qPrintable(QStringLiteral("%1 %2").arg(different).arg(differentInside)));
}

void TestDemoTown::tripsHaveEndedByNow_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("tripsToday");
    QTest::newRow("afternoon") << QDateTime(QDate(2026, 3, 4), QTime(15, 30)) << true;
    QTest::newRow("just after midnight") << QDateTime(QDate(2026, 3, 4), QTime(0, 10)) << false;
    QTest::newRow("late evening") << QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59)) << true;
}

// Trips on today and on days before it, each within its day, in order, and all over
// by now, in the form the app reads.
void TestDemoTown::tripsHaveEndedByNow()
{
    QFETCH(QDateTime, now);
    QFETCH(bool, tripsToday);
    const QHash<QString, QJsonArray> days = demoTrips(now);
    const QString today = now.date().toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(days.contains(today), tripsToday);
    QVERIFY(days.size() >= 4);
    for (auto day = days.cbegin(); day != days.cend(); ++day) {
        const QDate date = QDate::fromString(day.key(), QStringLiteral("yyyy-MM-dd"));
        QVERIFY2(date.isValid() && date <= now.date() && date >= now.date().addDays(-14), qPrintable(day.key()));
        QVERIFY(!day.value().isEmpty());
        QDateTime previousEnd;
        for (const QJsonValue& value : day.value()) {
            const QJsonObject trip = value.toObject();
            const QDateTime start = tripTime(trip, constants::tripStartKey());
            const QDateTime end = tripTime(trip, constants::tripEndKey());
            QVERIFY2(start.date() == date && start < end && end <= now && (previousEnd.isNull() || previousEnd < start),
                     qPrintable(trip.value(constants::tripStartKey()).toString()));
            previousEnd = end;
            const std::optional<TripRecord> record = parseTripRecord(trip);
            QVERIFY(record);
            QCOMPARE(record->points.size(), trip.value(constants::tripPointsKey()).toArray().size());
            QVERIFY(record->mileageKm > 1 && record->fuelL > 0 && !record->id.isEmpty());
            // The distance and the times agree with the average speed.
            const double hours = start.secsTo(end) / 3600.0;
            QVERIFY(std::abs(record->mileageKm / hours - record->avgSpeed.toDouble()) < 1.5);
        }
    }
}

// Every point lies on a street, on water only on an avenue's bridge, close to the point
// before, within a few kilometres of the car; the trip's mileage is its track's length;
// the latest trip ends where the car stands.
void TestDemoTown::tracksFollowTheStreets()
{
    const QDateTime now(QDate(2026, 3, 4), QTime(15, 30));
    const QHash<QString, QJsonArray> days = demoTrips(now);
    const QPointF car = carPlanPoint();
    const QPointF carPosition = toLatLon(car);
    QDateTime latestEnd;
    QPointF latestEndPoint;
    for (const QJsonArray& trips : days) {
        for (const QJsonValue& value : trips) {
            const QJsonObject trip = value.toObject();
            const QJsonArray points = trip.value(constants::tripPointsKey()).toArray();
            QVERIFY(points.size() > 20);
            double metres = 0;
            QPointF previous;
            for (qsizetype i = 0; i < points.size(); ++i) {
                const QPointF plan = planPointOf(points[i].toObject());
                // Six decimals are a tenth of a metre: well within half a plan point.
                const double offColumn = std::abs(plan.x() - street(nearestStreet(plan.x())));
                const double offRow = std::abs(plan.y() - street(nearestStreet(plan.y())));
                QVERIFY2(offColumn < 0.5 || offRow < 0.5, qPrintable(QString::number(i)));
                if (isWater(plan))
                    QVERIFY(offColumn < 0.5 && isAvenue(nearestStreet(plan.x())));
                const QPointF position = toLatLon(plan);
                QVERIFY(metresBetween(position, carPosition) < 7000);
                if (i > 0) {
                    const double step = metresBetween(toLatLon(previous), position);
                    QVERIFY(step > 1 && step < 60);
                    metres += step;
                }
                previous = plan;
            }
            QCOMPARE(trip.value(constants::tripMileageKey()).toString(), QString::number(metres / 1000, 'f', 1));
            const QDateTime end = tripTime(trip, constants::tripEndKey());
            if (latestEnd.isNull() || end > latestEnd) {
                latestEnd = end;
                latestEndPoint = toLatLon(previous);
            }
        }
    }
    QVERIFY(metresBetween(latestEndPoint, carPosition) < 10);
}

QTEST_GUILESS_MAIN(TestDemoTown)
#include "test_demotown.moc"

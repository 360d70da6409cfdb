#include "cloudsim/demotrips.h"

#include "cloudsim/ascroutes.h"
#include "cloudsim/cityplan.h"
#include "cloudsim/skyvaneroutes.h"

#include "cloudcore/constants.h"

#include <QJsonObject>
#include <QList>
#include <QMutexLocker>
#include <QPoint>
#include <QPointF>
#include <QTime>

#include <cmath>

using namespace constants;

namespace {

// Crossings the car drives through after leaving its parking place, as (street column,
// street row) counted from the street it stands on and the row nearest to it, north
// negative. Each crossing shares its column or its row with the one before; the first
// lies on the car's own street. The river winds between the car's row and 5 rows
// south of it, so only the avenue a column west (-1) goes across it.
using Route = QList<QPoint>;
const Route toWork{{0, -4}, {10, -4}, {10, -15}, {19, -15}, {19, -22}};
const Route toMarket{{0, 0}, {-1, 0}, {-1, 14}, {6, 14}, {6, 17}};
const Route roundThePark{{0, -2}, {-8, -2}, {-8, -9}, {-3, -9}, {-3, -2}, {0, -2}, {0, 0}};

struct Drive {
    const Route* route;
    bool homeward; // driven backwards, ending where the car stands
    double averageKmh;
    int maxKmh;
};

// A trip of the days before today: its day counted back from today and its start.
struct PastTrip {
    int daysAgo;
    QTime start;
    Drive drive;
};

const QList<PastTrip> pastTrips = {
    {1, QTime(8, 12), {&toWork, false, 27, 62}},       {1, QTime(18, 34), {&toWork, true, 24, 58}},
    {2, QTime(10, 5), {&roundThePark, false, 21, 46}}, {4, QTime(8, 5), {&toWork, false, 29, 64}},
    {4, QTime(17, 52), {&toWork, true, 23, 57}},       {5, QTime(14, 20), {&toMarket, false, 26, 59}},
    {5, QTime(16, 45), {&toMarket, true, 25, 61}},     {8, QTime(9, 40), {&roundThePark, false, 22, 48}},
};

// Today's trips end this long before now, the last one at the car.
struct TodayTrip {
    int endsMinutesAgo;
    Drive drive;
};
const QList<TodayTrip> todayTrips = {
    {190, {&toMarket, false, 27, 60}},
    {25, {&toMarket, true, 25, 63}},
};

// Litres per 100 km the demo car burns in town.
constexpr double litresPer100Km = 8.4;
// At most this far between two points of a track, in plan points (about 50 m).
constexpr double pointSpacing = 25;

// The track of a drive, in plan points: from the car along the route, or back.
QList<QPointF> trackOf(const Drive& drive, QPointF car)
{
    using namespace CityPlan;
    const int column = nearestStreet(car.x());
    const int row = nearestStreet(car.y());
    QList<QPointF> corners{QPointF(street(column), car.y())};
    for (const QPoint& crossing : *drive.route)
        corners.append(QPointF(street(column + crossing.x()), street(row + crossing.y())));
    if (drive.homeward)
        std::reverse(corners.begin(), corners.end());

    QList<QPointF> track{corners.first()};
    for (qsizetype i = 1; i < corners.size(); ++i) {
        const QPointF from = corners[i - 1], to = corners[i];
        const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
        const int steps = std::max(1, int(std::ceil(length / pointSpacing)));
        for (int step = 1; step <= steps; ++step)
            track.append(from + (to - from) * (double(step) / steps));
    }
    return track;
}

double kilometresAlong(const QList<QPointF>& track)
{
    double metres = 0;
    for (qsizetype i = 1; i < track.size(); ++i)
        metres += CityPlan::metresBetween(CityPlan::toLatLon(track[i - 1]), CityPlan::toLatLon(track[i]));
    return metres / 1000;
}

QString timeText(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

qint64 secondsDriving(const QList<QPointF>& track, const Drive& drive)
{
    return std::lround(kilometresAlong(track) / drive.averageKmh * 3600);
}

// The trip as the trip lists send it.
QJsonObject tripObject(const QString& id, const QDateTime& start, const QList<QPointF>& track, const Drive& drive)
{
    const double km = kilometresAlong(track);
    const QDateTime end = start.addSecs(secondsDriving(track, drive));
    QJsonArray points;
    for (const QPointF& plan : track) {
        const QPointF position = CityPlan::toLatLon(plan);
        points.append(QJsonObject{{latitudeKey(), QString::number(position.y(), 'f', 6)},
                                  {longitudeKey(), QString::number(position.x(), 'f', 6)}});
    }
    return QJsonObject{{tripIdKey(), id},
                       {tripStartKey(), timeText(start)},
                       {tripEndKey(), timeText(end)},
                       {tripMileageKey(), QString::number(km, 'f', 1)},
                       {tripFuelKey(), QString::number(km * litresPer100Km / 100, 'f', 2)},
                       {tripAvgSpeedKey(), QString::number(int(drive.averageKmh))},
                       {tripMaxSpeedKey(), QString::number(drive.maxKmh)},
                       {tripPointsKey(), points}};
}

QString dayText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

QHash<QString, QJsonArray> demoTrips(const QDateTime& now)
{
    const QJsonObject parked = parkedCarStatus();
    const QPointF car = CityPlan::fromLatLon(parked.value(latitudeKey()).toString().toDouble(),
                                             parked.value(longitudeKey()).toString().toDouble());
    const QDate today = now.date();
    QHash<QString, QJsonArray> trips;
    const auto add = [&](const QDate& day, const QDateTime& start, const Drive& drive) {
        QJsonArray& list = trips[dayText(day)];
        const QString id = day.toString(QStringLiteral("yyyyMMdd"))
            + QStringLiteral("%1").arg(list.size() + 1, 2, 10, QLatin1Char('0'));
        list.append(tripObject(id, start, trackOf(drive, car), drive));
    };
    for (const PastTrip& trip : pastTrips) {
        const QDate day = today.addDays(-trip.daysAgo);
        add(day, QDateTime(day, trip.start), trip.drive);
    }
    for (const TodayTrip& trip : todayTrips) {
        const QList<QPointF> track = trackOf(trip.drive, car);
        const QDateTime start = now.addSecs(-trip.endsMinutesAgo * 60 - secondsDriving(track, trip.drive));
        if (start.date() == today)
            add(today, start, trip.drive);
    }
    return trips;
}

void seedDemoTrips(SimCar& car, SimAscCar& ascCar, const QDateTime& now)
{
    const QHash<QString, QJsonArray> trips = demoTrips(now);
    {
        QMutexLocker lock(&car.mutex);
        car.tripsByDay = trips;
    }
    QMutexLocker lock(&ascCar.mutex);
    ascCar.tripsByDay = trips;
}

#include "store/appstore.h"

#include "cloud/controlpin.h"
#include "cloud/session.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/ascroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"

#include "store/storetestsupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>

namespace {

// A trip of the cloud with the given start time and mileage, and a two-point track.
QJsonObject rawTrip(const QString& id, const QJsonValue& start, const QJsonValue& mileage)
{
    using namespace constants;
    QJsonObject trip{
        {tripIdKey(), id},
        {tripEndKey(), QStringLiteral("2026-03-03 08:40:00")},
        {tripMileageKey(), mileage},
        {tripFuelKey(), QStringLiteral("1.25")},
        {tripAvgSpeedKey(), QStringLiteral("36")},
        {tripMaxSpeedKey(), 88},
        {tripPointsKey(),
         QJsonArray{QJsonObject{{latitudeKey(), QStringLiteral("31.2")}, {longitudeKey(), QStringLiteral("121.4")}},
                    QJsonObject{{latitudeKey(), 31.25}, {longitudeKey(), 121.5}}}}};
    if (!start.isUndefined())
        trip.insert(tripStartKey(), start);
    return trip;
}

TripRecord parsedTrip(const QString& id, const QString& start, double mileage)
{
    return TripRecord{id,
                      start,
                      QStringLiteral("2026-03-03 08:40:00"),
                      mileage,
                      1.25,
                      QStringLiteral("36"),
                      QStringLiteral("88"),
                      {TripPoint{31.2, 121.4}, TripPoint{31.25, 121.5}}};
}

QJsonObject withMember(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

QJsonObject point(const QJsonValue& lat, const QJsonValue& lon)
{
    return QJsonObject{{constants::latitudeKey(), lat}, {constants::longitudeKey(), lon}};
}

// The day each trips query of the skyvane channel asked for, in arrival order.
QStringList queriedDays(const QList<SimRequest>& requests)
{
    QStringList days;
    for (const SimRequest& request : requests) {
        const QJsonObject envelope = QJsonDocument::fromJson(request.body).object();
        const QJsonObject inner =
            QJsonDocument::fromJson(envelope.value(constants::dataKey()).toString().toUtf8()).object();
        days << inner.value(constants::skyvaneDayKey()).toString();
    }
    days.sort();
    return days;
}

QDateTime localTime(int y, int m, int d, int hour)
{
    return QDateTime(QDate(y, m, d), QTime(hour, 0), Qt::LocalTime);
}

} // namespace

Q_DECLARE_METATYPE(TripRecord)
Q_DECLARE_METATYPE(std::optional<TripRecord>)
Q_DECLARE_METATYPE(ControlChannel)

class TripsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void parse_data();
    void parse();
    void loadDay_data();
    void loadDay();
    void weekMarks();
    void weekOfLocalDay();
    void weekMarkFailure();
    void logoutClears();
    void supersededLoads_data();
    void supersededLoads();

private:
    CloudSim& sim() { return m_cloud.sim(); }
    void setTrips(const QString& day, const QJsonArray& trips);
    std::unique_ptr<AppStore> signedInStore(ControlChannel channel);

    QTemporaryDir m_root;
    storetest::BothCarsCloud m_cloud;
    // Wednesday.
    VirtualClock m_clock{localTime(2026, 3, 4, 10)};
};

void TripsTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_cloud.start();
    storetest::useLocalSettings(m_root, QStringLiteral("test-trips"));
    Clock::setCurrent(&m_clock);
}

void TripsTest::cleanupTestCase()
{
    clearStoredSession(Keychain::Prompt::never);
    Clock::setCurrent(nullptr);
    m_cloud.fixture.reset();
}

void TripsTest::init()
{
    sim().clearScripts();
    storetest::settleKeychain(); // a logout's removals end first
    clearStoredSession(Keychain::Prompt::never);
    m_clock.setNow(localTime(2026, 3, 4, 10));
    m_cloud.resetCars();
    sim().clearRecorded();
}

void TripsTest::setTrips(const QString& day, const QJsonArray& trips)
{
    {
        QMutexLocker lock(&m_cloud.car.mutex);
        m_cloud.car.tripsByDay.insert(day, trips);
    }
    QMutexLocker lock(&m_cloud.ascCar.mutex);
    m_cloud.ascCar.tripsByDay.insert(day, trips);
}

std::unique_ptr<AppStore> TripsTest::signedInStore(ControlChannel channel)
{
    auto store = storetest::startedStore<AppStore>(storetest::demoSession(m_cloud.account, channel));
    sim().clearRecorded();
    return store;
}

// --- Parsing ---

void TripsTest::parse_data()
{
    using namespace constants;
    QTest::addColumn<QJsonObject>("raw");
    QTest::addColumn<std::optional<TripRecord>>("expected");

    const QString start = QStringLiteral("2026-03-03 08:00:00");
    const QJsonObject full = rawTrip(QStringLiteral("t1"), start, QStringLiteral("12.5"));
    const auto trip = [&](double mileage) { return std::optional<TripRecord>(parsedTrip("t1", start, mileage)); };
    const auto noPoints = [&](double mileage) {
        auto t = trip(mileage);
        t->points.clear();
        return t;
    };

    QTest::newRow("whole trip") << full << trip(12.5);
    QTest::newRow("start missing") << rawTrip("t1", QJsonValue::Undefined, "12.5") << std::optional<TripRecord>();
    QTest::newRow("start empty") << rawTrip("t1", QString(), "12.5") << std::optional<TripRecord>();
    QTest::newRow("start a list") << rawTrip("t1", QJsonArray{start}, "12.5") << std::optional<TripRecord>();
    QTest::newRow("mileage number") << rawTrip("t1", start, 12.5) << trip(12.5);
    QTest::newRow("mileage empty") << rawTrip("t1", start, QString()) << trip(0);
    QTest::newRow("mileage abc") << rawTrip("t1", start, "abc") << trip(0);
    QTest::newRow("mileage leading blank") << rawTrip("t1", start, " 12.5") << trip(0);
    QTest::newRow("mileage a list") << rawTrip("t1", start, QJsonArray{12.5}) << trip(0);
    {
        auto expected = trip(12.5);
        expected->fuelL = 0;
        expected->id.clear();
        QJsonObject raw = withMember(full, tripFuelKey(), QStringLiteral("n/a"));
        raw.remove(tripIdKey());
        QTest::newRow("fuel unparsable, id missing") << raw << expected;
    }
    QTest::newRow("track missing") << withMember(full, tripPointsKey(), QJsonValue::Null) << noPoints(12.5);
    QTest::newRow("track an object") << withMember(full, tripPointsKey(), point(1, 2)) << noPoints(12.5);
    {
        const QJsonArray track{point(QStringLiteral("31.2"), QString()), // one coordinate only
                               point(0, 0), // kept: no zero check
                               QStringLiteral("31.2,121.4"), // not an object
                               QJsonObject{{latitudeKey(), QStringLiteral("30")}},
                               point(QStringLiteral("95"), QStringLiteral("-200.5"))}; // kept: no range check
        auto expected = noPoints(12.5);
        expected->points = {TripPoint{0, 0}, TripPoint{95, -200.5}};
        QTest::newRow("track elements") << withMember(full, tripPointsKey(), track) << expected;
    }
}

void TripsTest::parse()
{
    QFETCH(QJsonObject, raw);
    QFETCH(std::optional<TripRecord>, expected);
    const std::optional<TripRecord> got = parseTripRecord(raw);
    QCOMPARE(got.has_value(), expected.has_value());
    if (got)
        QCOMPARE(*got, *expected);
}

// --- Trips of a day ---

void TripsTest::loadDay_data()
{
    QTest::addColumn<ControlChannel>("channel");
    QTest::addColumn<QString>("route");
    QTest::newRow("skyvane") << ControlChannel::skyvane << QStringLiteral("skyvane.trips");
    QTest::newRow("asc") << ControlChannel::asc << QStringLiteral("asc.trips");
}

// The day's trips in the cloud's order without those lacking a start; the day's mark;
// a failed load empties the trips, shows its message and keeps the mark.
void TripsTest::loadDay()
{
    QFETCH(ControlChannel, channel);
    QFETCH(QString, route);
    const QString day = QStringLiteral("2026-03-03");
    setTrips(day,
             QJsonArray{rawTrip("b", "2026-03-03 18:00:00", "3"), rawTrip("x", QString(), "1"),
                        rawTrip("a", "2026-03-03 08:00:00", "12.5")});
    auto store = signedInStore(channel);

    waitForTask(store->trips()->loadTrips(QDate(2026, 3, 3)));
    QCOMPARE(sim().recorded(route).size(), 1);
    const QList<TripRecord> expected{parsedTrip("b", "2026-03-03 18:00:00", 3),
                                     parsedTrip("a", "2026-03-03 08:00:00", 12.5)};
    QCOMPARE(store->trips()->trips(), expected);
    QCOMPARE(store->trips()->error(), std::optional<QString>());
    QCOMPARE(store->trips()->day(), std::optional<QDate>(QDate(2026, 3, 3)));
    QCOMPARE(store->trips()->dayMarks().value(day), true);
    QVERIFY(!store->trips()->loading());

    // A day without trips.
    waitForTask(store->trips()->loadTrips(QDate(2026, 3, 1)));
    QVERIFY(store->trips()->trips().isEmpty());
    QCOMPARE(store->trips()->error(), std::optional<QString>());
    QCOMPARE(store->trips()->dayMarks().value(QStringLiteral("2026-03-01"), true), false);

    // A failure after a success for the same day.
    waitForTask(store->trips()->loadTrips(QDate(2026, 3, 3)));
    QCOMPARE(store->trips()->trips().size(), 2);
    sim().script(route, SimAnswer::raw(502, "bad gateway"), 1);
    QSignalSpy loading(store->trips(), &StoreTrips::loadingChanged);
    waitForTask(store->trips()->loadTrips(QDate(2026, 3, 3)));
    QCOMPARE(loading.size(), 2); // on, then off
    QVERIFY(store->trips()->trips().isEmpty());
    QVERIFY(store->trips()->error().has_value());
    QVERIFY2(store->trips()->error()->contains(QStringLiteral("502")), qPrintable(*store->trips()->error()));
    QCOMPARE(store->trips()->dayMarks().value(day), true);
    QVERIFY(!store->trips()->loading());
}

// --- Week marks ---

// Wednesday: Monday to Wednesday are queried at once, later days never; a second call
// for the same week sends nothing; a week in the future sends nothing.
void TripsTest::weekMarks()
{
    setTrips(QStringLiteral("2026-03-02"), QJsonArray{rawTrip("m", "2026-03-02 09:00:00", "5")});
    setTrips(QStringLiteral("2026-03-03"), QJsonArray{rawTrip("x", QString(), "5")}); // no usable trip
    setTrips(QStringLiteral("2026-03-05"), QJsonArray{rawTrip("f", "2026-03-05 09:00:00", "5")}); // tomorrow
    auto store = signedInStore(ControlChannel::skyvane);
    QSignalSpy marksChanged(store->trips(), &StoreTrips::dayMarksChanged);

    waitForTask(store->trips()->loadWeekTripMarks(QDate(2026, 3, 4)));
    QCOMPARE(queriedDays(sim().recorded(QStringLiteral("skyvane.trips"))),
             (QStringList{"2026-03-02", "2026-03-03", "2026-03-04"}));
    const QMap<QString, bool> expected{{"2026-03-02", true}, {"2026-03-03", false}, {"2026-03-04", false}};
    QCOMPARE(store->trips()->dayMarks(), expected);
    QCOMPARE(marksChanged.size(), 1); // applied together

    sim().clearRecorded();
    waitForTask(store->trips()->loadWeekTripMarks(QDate(2026, 3, 2)));
    waitForTask(store->trips()->loadWeekTripMarks(QDate(2026, 3, 11)));
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.trips")).size(), 0);
    QCOMPARE(store->trips()->dayMarks(), expected);

    // Sunday belongs to the week that began six days before: only the unmarked days go.
    m_clock.setNow(localTime(2026, 3, 8, 20));
    waitForTask(store->trips()->loadWeekTripMarks(QDate(2026, 3, 8)));
    QCOMPARE(queriedDays(sim().recorded(QStringLiteral("skyvane.trips"))),
             (QStringList{"2026-03-05", "2026-03-06", "2026-03-07", "2026-03-08"}));
    QCOMPARE(store->trips()->dayMarks().value(QStringLiteral("2026-03-05")), true);
    QCOMPARE(store->trips()->dayMarks().size(), 7);
}

// Days are those of the local time zone: 17:30 UTC on a Sunday is already Monday
// 01:30 here, the first day of a new week.
void TripsTest::weekOfLocalDay()
{
    auto store = signedInStore(ControlChannel::skyvane);
    m_clock.setNow(QDateTime(QDate(2026, 3, 8), QTime(17, 30), Qt::UTC));
    waitForTask(store->trips()->loadWeekTripMarks(QDate(2026, 3, 9)));
    QCOMPARE(queriedDays(sim().recorded(QStringLiteral("skyvane.trips"))), QStringList{"2026-03-09"});
}

// A failed day query marks the day false; the week marks do not ask again, loading
// the day itself does.
void TripsTest::weekMarkFailure()
{
    setTrips(QStringLiteral("2026-03-04"), QJsonArray{rawTrip("w", "2026-03-04 07:00:00", "5")});
    auto store = signedInStore(ControlChannel::skyvane);
    waitForTask(store->trips()->loadTrips(QDate(2026, 3, 2)));
    waitForTask(store->trips()->loadTrips(QDate(2026, 3, 3)));
    sim().clearRecorded();

    sim().script(QStringLiteral("skyvane.trips"), SimAnswer::raw(500, "down"), 1);
    waitForTask(store->trips()->loadWeekTripMarks(QDate(2026, 3, 4)));
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.trips")).size(), 1);
    QCOMPARE(store->trips()->dayMarks().value(QStringLiteral("2026-03-04"), true), false);
    QCOMPARE(store->trips()->error(), std::optional<QString>());

    waitForTask(store->trips()->loadWeekTripMarks(QDate(2026, 3, 4)));
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.trips")).size(), 1);

    waitForTask(store->trips()->loadTrips(QDate(2026, 3, 4)));
    QCOMPARE(store->trips()->dayMarks().value(QStringLiteral("2026-03-04")), true);
}

// --- Logout ---

// Logout forgets the trips, the day, the error and the marks, and a load still in
// flight changes nothing when it ends.
void TripsTest::logoutClears()
{
    setTrips(QStringLiteral("2026-03-03"), QJsonArray{rawTrip("a", "2026-03-03 08:00:00", "1")});
    auto store = signedInStore(ControlChannel::skyvane);
    waitForTask(store->trips()->loadTrips(QDate(2026, 3, 3)));
    waitForTask(store->trips()->loadWeekTripMarks(QDate(2026, 3, 3)));
    QCOMPARE(store->trips()->trips().size(), 1);
    QCOMPARE(store->trips()->dayMarks().size(), 3);

    SimAnswer slow = SimAnswer::raw(500, "late");
    slow.delayMs = 300;
    sim().script(QStringLiteral("skyvane.trips"), slow, 1);
    QCoro::Task<> inFlight = store->trips()->loadTrips(QDate(2026, 3, 4));
    QVERIFY(store->trips()->loading());

    store->logout();
    QVERIFY(store->trips()->trips().isEmpty());
    QVERIFY(!store->trips()->loading());
    QCOMPARE(store->trips()->day(), std::optional<QDate>());
    QVERIFY(store->trips()->dayMarks().isEmpty());

    waitForTask(std::move(inFlight));
    QCOMPARE(store->trips()->error(), std::optional<QString>());
    QVERIFY(!store->trips()->loading());
    QVERIFY(store->trips()->dayMarks().isEmpty());

    // Signed out: nothing is sent.
    sim().clearRecorded();
    waitForTask(store->trips()->loadTrips(QDate(2026, 3, 3)));
    waitForTask(store->trips()->loadWeekTripMarks(QDate(2026, 3, 3)));
    QVERIFY(sim().recorded().isEmpty());
    QCOMPARE(store->trips()->day(), std::optional<QDate>());
}

void TripsTest::supersededLoads_data()
{
    // The slow load ends with the day's trips, or fails (a retry of another day).
    QTest::addColumn<bool>("slowFails");
    QTest::newRow("late answer") << false;
    QTest::newRow("late failing retry") << true;
}

// A load that another one started after it overtakes ends without touching the trips,
// the error, the day or the loading flag; it only marks its own day.
void TripsTest::supersededLoads()
{
    QFETCH(bool, slowFails);
    setTrips(QStringLiteral("2026-03-02"), QJsonArray{rawTrip("slow", "2026-03-02 08:00:00", "4")});
    setTrips(QStringLiteral("2026-03-03"), QJsonArray{rawTrip("fast", "2026-03-03 08:00:00", "7")});
    auto store = signedInStore(ControlChannel::skyvane);
    if (slowFails) {
        SimAnswer slow = SimAnswer::raw(502, "bad gateway");
        slow.delayMs = 400;
        sim().script(QStringLiteral("skyvane.trips"), slow, 1);
    } else {
        QMutexLocker lock(&m_cloud.car.mutex);
        m_cloud.car.tripsDelayMsByDay.insert(QStringLiteral("2026-03-02"), 400);
    }

    QCoro::Task<> slowLoad = store->trips()->loadTrips(QDate(2026, 3, 2));
    // The scripted failure is the first request the cloud sees: let the slow load's
    // request arrive before the fast one can overtake it on another connection.
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.trips")).size(), 1);
    waitForTask(store->trips()->loadTrips(QDate(2026, 3, 3)));
    QCOMPARE(store->trips()->day(), std::optional<QDate>(QDate(2026, 3, 3)));
    QCOMPARE(store->trips()->trips().size(), 1);
    QCOMPARE(store->trips()->trips().first().id, QStringLiteral("fast"));
    QVERIFY(!store->trips()->loading());

    QSignalSpy tripsChanged(store->trips(), &StoreTrips::tripsChanged);
    QSignalSpy loadingChanged(store->trips(), &StoreTrips::loadingChanged);
    waitForTask(std::move(slowLoad));
    QCOMPARE(store->trips()->day(), std::optional<QDate>(QDate(2026, 3, 3)));
    QCOMPARE(store->trips()->trips().first().id, QStringLiteral("fast"));
    QCOMPARE(store->trips()->error(), std::optional<QString>());
    QVERIFY(!store->trips()->loading());
    QCOMPARE(tripsChanged.size(), 0);
    QCOMPARE(loadingChanged.size(), 0);
    // Its own day's mark, when it brought the day's trips.
    QCOMPARE(store->trips()->dayMarks().contains(QStringLiteral("2026-03-02")), !slowFails);
}

int main(int argc, char** argv)
{
    // Days are local days: fix the zone before anything reads the time.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    QCoreApplication app(argc, argv);
    TripsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_trips.moc"

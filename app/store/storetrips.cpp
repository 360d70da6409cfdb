/*
 * Turns the cloud's trip JSON into TripRecords and publishes one day's trips together with a map
 * of which days have any. Both loads are coroutines over the store's channel: they take the work
 * token before they wait and test it before they touch a member again, because a logout or the end
 * of the store may have come in between. A load number on top of that sorts out day loads that
 * overlap under the same account. Results go through setters that signal only a real change.
 */
#include "store/storetrips.h"

#include "store/appstore.h"

#include "store/storeinternal.h"
#include "vehiclestatus/vehiclestatus.h"

#include "cloudcore/constants.h"
#include "cloudcore/numbers.h"

#include <QJsonArray>
#include <QJsonValue>

#include <utility>
#include <vector>

using namespace storeinternal;

namespace {

// A member as text: a string unchanged, a number as its decimal text, else "".
QString memberText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return statusValueText(value);
    return {};
}

// Going through text lets a JSON number and a numeric string count alike: 12.5 and "12.5" both
// give 12.5. A missing member becomes "" and ends as 0.
double memberNumber(const QJsonObject& object, const QString& key)
{
    return parseDecimalDouble(memberText(object, key)).value_or(0.0);
}

QList<TripPoint> trackOf(const QJsonObject& trip)
{
    QList<TripPoint> points;
    const QJsonValue track = trip.value(constants::tripPointsKey());
    if (!track.isArray())
        return points;
    const QString latKey = constants::latitudeKey();
    const QString lonKey = constants::longitudeKey();
    for (const QJsonValue& element : track.toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject point = element.toObject();
        const auto lat = parseDecimalDouble(memberText(point, latKey));
        const auto lon = parseDecimalDouble(memberText(point, lonKey));
        // This tests whether the two values parsed, not what they are, so a coordinate of 0 is
        // kept.
        if (lat && lon)
            points.append(TripPoint{*lat, *lon});
    }
    return points;
}

QList<TripRecord> parseTrips(const QList<QJsonObject>& items)
{
    QList<TripRecord> trips;
    for (const QJsonObject& item : items)
        if (auto trip = parseTripRecord(item))
            trips.append(std::move(*trip));
    return trips;
}

// Monday to Sunday of day's week, without the days after today.
QStringList dueWeekDays(const QDate& day, const QMap<QString, bool>& marks)
{
    QStringList days;
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday: a Wednesday (3) goes back 2 days, a
    // Monday 0 and a Sunday 6.
    const QDate monday = day.addDays(1 - day.dayOfWeek());
    const QDate last = today();
    for (int offset = 0; offset < 7; ++offset) {
        const QDate candidate = monday.addDays(offset);
        if (candidate > last)
            break;
        const QString text = dayText(candidate);
        // contains() also holds for days marked false, so a day found empty is not queried again
        // from here; loadTrips is what renews its mark.
        if (!marks.contains(text))
            days.append(text);
    }
    return days;
}

} // namespace

std::optional<TripRecord> parseTripRecord(const QJsonObject& trip)
{
    using namespace constants;
    // The start time is the one member a trip must have; the others fall back to "", 0 or an empty
    // track.
    const QString start = memberText(trip, tripStartKey());
    if (start.isEmpty())
        return std::nullopt;
    TripRecord record;
    record.id = memberText(trip, tripIdKey());
    record.startTime = start;
    record.endTime = memberText(trip, tripEndKey());
    record.mileageKm = memberNumber(trip, tripMileageKey());
    record.fuelL = memberNumber(trip, tripFuelKey());
    record.avgSpeed = memberText(trip, tripAvgSpeedKey());
    record.maxSpeed = memberText(trip, tripMaxSpeedKey());
    record.points = trackOf(trip);
    return record;
}

namespace {

// Whether the day has a trip that parseTripRecord keeps: the day text and the answer.
// Never fails: any failure answers false.
QCoro::Task<QPair<QString, bool>> dayHasTrips(QCoro::Task<QList<QJsonObject>> query, QString day)
{
    bool has = false;
    try {
        // The wait sits inside the try so that one failed query becomes a false mark. If the
        // exception got out, it would end the loop in loadWeekTripMarks and the other days'
        // answers would be lost.
        const QList<QJsonObject> items = co_await std::move(query);
        const QString startKey = constants::tripStartKey();
        for (const QJsonObject& item : items) {
            if (!memberText(item, startKey).isEmpty()) {
                has = true;
                break;
            }
        }
    } catch (const std::exception&) {
        has = false;
    }
    co_return qMakePair(day, has);
}

} // namespace

StoreTrips::StoreTrips(AppStore& store) : QObject(&store), m_store(store) { }

void StoreTrips::forgetAccount()
{
    // Loads under way belong to the account that left.
    ++m_loadNumber;
    setTrips({});
    setLoading(false);
    setError(std::nullopt);
    setDay(std::nullopt);
    setDayMarks({});
}

QVariantMap StoreTrips::dayMarksMap() const
{
    QVariantMap map;
    for (auto it = m_dayMarks.cbegin(); it != m_dayMarks.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Loads run for the signed-in account: after logout (which clears the trips) or once
// the store is gone, a load's outcome is dropped.
QCoro::Task<> StoreTrips::loadTrips(QDate day)
{
    CarChannel* channel = m_store.channel();
    if (!channel)
        co_return;
    // The number is raised only once there is a channel, so a call that does nothing leaves a load
    // under way as the latest.
    const quint64 number = ++m_loadNumber;
    setLoading(true);
    setError(std::nullopt);
    setDay(day);

    const CancellationToken work = m_store.workToken();
    const QString text = dayText(day);
    // Stays unset when the query fails, which keeps a failure apart from a day without trips,
    // where it holds an empty list.
    std::optional<QList<QJsonObject>> items;
    QString failure;
    try {
        items = co_await channel->fetchTripItems(text, work);
    } catch (const std::exception& e) {
        failure = errorMessage(e);
    }
    if (work.isCancelled())
        co_return;

    // If load 2 starts while load 1 waits, load 1 comes back to 1 != 2: it may still mark its day
    // but must leave the trips, the error and the loading flag to load 2.
    const bool latest = number == m_loadNumber;
    if (items) {
        QList<TripRecord> trips = parseTrips(*items);
        QMap<QString, bool> marks = m_dayMarks;
        // The mark follows the parsed trips, not the raw items: a day whose items all lack a start
        // time is marked false.
        marks.insert(text, !trips.isEmpty());
        if (latest)
            setTrips(std::move(trips));
        setDayMarks(std::move(marks));
    }
    if (!latest)
        co_return;
    if (!items) {
        setError(failure);
        setTrips({});
    }
    setLoading(false);
}

QCoro::Task<> StoreTrips::loadWeekTripMarks(QDate day)
{
    CarChannel* channel = m_store.channel();
    if (!channel || !day.isValid())
        co_return;
    const CancellationToken work = m_store.workToken();
    const QStringList days = dueWeekDays(day, m_dayMarks);
    if (days.isEmpty())
        co_return;

    // All queries start at once (tasks run eagerly); the results are applied together.
    std::vector<QCoro::Task<QPair<QString, bool>>> queries;
    for (const QString& text : days)
        queries.push_back(dayHasTrips(channel->fetchTripItems(text, work), text));
    QList<QPair<QString, bool>> results;
    // The queries are already running, so awaiting them in turn takes about as long as the slowest
    // one, not the sum of all.
    for (auto& query : queries)
        results.append(co_await std::move(query));
    if (work.isCancelled())
        co_return;

    // Copied after the waits, not before: a copy taken earlier would wipe out marks that a
    // loadTrips call set for other days in the meantime.
    QMap<QString, bool> marks = m_dayMarks;
    for (const auto& [text, has] : std::as_const(results))
        marks.insert(text, has);
    setDayMarks(std::move(marks));
}

void StoreTrips::setTrips(QList<TripRecord> trips)
{
    // The comparison covers every field and track point, so loading a day again with the same
    // answer emits no tripsChanged.
    storeinternal::assignAndNotify(this, m_trips, std::move(trips), &StoreTrips::tripsChanged);
}

void StoreTrips::setLoading(bool value)
{
    storeinternal::assignAndNotify(this, m_loading, value, &StoreTrips::loadingChanged);
}

void StoreTrips::setError(std::optional<QString> text)
{
    storeinternal::assignAndNotify(this, m_error, std::move(text), &StoreTrips::errorChanged);
}

void StoreTrips::setDay(std::optional<QDate> day)
{
    storeinternal::assignAndNotify(this, m_day, std::move(day), &StoreTrips::dayChanged);
}

void StoreTrips::setDayMarks(QMap<QString, bool> marks)
{
    storeinternal::assignAndNotify(this, m_dayMarks, std::move(marks), &StoreTrips::dayMarksChanged);
}

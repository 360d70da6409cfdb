/*
 * Drives the trips page: the chosen day and its week, the list of its trips and the sheet of one
 * opened trip. A change of day goes through setDay(), which first keeps the old view in m_before,
 * and is followed by load(); the store's signals then bring the data in through syncTrips(), where
 * content() decides what is shown. Opening and closing a trip go through the navigator, whose
 * entry followNavigator() compares with the sheet. The sheet's model shows a trip at once and adds
 * its place names as two lookups end, under a token that is cancelled when another trip is shown.
 */
#include "location/tripspage.h"

#include "location/geo.h"
#include "location/placenames.h"
#include "location/routeplanner.h"
#include "location/tripformat.h"

#include "async/detached.h"
#include "cloudcore/constants.h"
#include "store/storetrips.h"

#include <QPointer>

#include <algorithm>

// --- TripListModel ---

TripListModel::TripListModel(QObject* parent) : QAbstractListModel(parent) { }

int TripListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a trip, which has no children.
    return parent.isValid() ? 0 : int(m_trips.size());
}

QVariant TripListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TripRecord& trip = m_trips.at(index.row());
    switch (role) {
    case TimeLineRole:
        return TripFormat::timeLine(trip);
    case ShowsTrackRole:
        // A line needs two points.
        return trip.points.size() >= 2;
    case DurationRole:
        return TripFormat::durationText(trip.startTime, trip.endTime);
    case DistanceRole:
        return QString::asprintf("%.1f", trip.mileageKm);
    case ChipsRole:
        return TripFormat::chipsLine(trip);
    default:
        return {};
    }
}

QHash<int, QByteArray> TripListModel::roleNames() const
{
    return {{TimeLineRole, "timeLine"},
            {ShowsTrackRole, "showsTrack"},
            {DurationRole, "duration"},
            {DistanceRole, "distance"},
            {ChipsRole, "chips"}};
}

void TripListModel::setTrips(const QList<TripRecord>& trips)
{
    // syncTrips() calls this on each signal of the store, mostly with the same list; a reset would
    // make the views build their rows anew.
    if (trips == m_trips)
        return;
    beginResetModel();
    m_trips = trips;
    endResetModel();
}

// --- TripsShown ---

TripsShown::TripsShown(QObject* parent) : QObject(parent), m_list(new TripListModel(this)) { }

// Static, so that the page and the view kept from before add up and round alike.
QString TripsShown::mileageSum(const QList<TripRecord>& trips)
{
    double sum = 0;
    for (const TripRecord& trip : trips)
        sum += trip.mileageKm;
    return QString::asprintf("%.1f", sum);
}

QString TripsShown::fuelSum(const QList<TripRecord>& trips)
{
    double sum = 0;
    for (const TripRecord& trip : trips)
        sum += trip.fuelL;
    return QString::asprintf("%.2f", sum);
}

QString TripsShown::totalMileage() const
{
    return mileageSum(m_list->trips());
}

QString TripsShown::totalFuel() const
{
    return fuelSum(m_list->trips());
}

QString TripsShown::tripCount() const
{
    return QString::number(m_list->rowCount());
}

// Takes copies, as the page's own values change right after the call.
void TripsShown::keep(const QString& dayTitle, int content, const QString& errorText, const QList<TripRecord>& trips)
{
    m_dayTitle = dayTitle;
    m_content = content;
    m_errorText = errorText;
    m_list->setTrips(trips);
    emit changed();
}

// --- TripDetailModel ---

TripDetailModel::TripDetailModel(QObject* parent) : QObject(parent) { }

TripDetailModel::~TripDetailModel()
{
    // A lookup still waiting then ends at its next check without touching the model.
    m_lookups.cancel();
}

QString TripDetailModel::tileTemplate()
{
    return constants::mapTileTemplate();
}

QVariantList TripDetailModel::track() const
{
    QVariantList points;
    if (!hasTrack())
        return points;
    points.reserve(m_line.size());
    for (const GeoPoint& point : m_line)
        points.append(Geo::mapPoint(point));
    return points;
}

// Thinned with the same bound as a planned route. show() does this once and keeps the result, so
// reading track() again does not repeat it.
QList<GeoPoint> TripDetailModel::trackLine(const QList<TripPoint>& points)
{
    QList<GeoPoint> line;
    line.reserve(points.size());
    for (const TripPoint& point : points)
        line.append({point.lat, point.lon});
    return RoutePlanner::boundedLine(line);
}

// Taken from the trip's own points; thinning keeps both ends, so the marker sits on the drawn
// line's start.
QPointF TripDetailModel::startPoint() const
{
    return m_trip.points.isEmpty() ? QPointF() : Geo::mapPoint({m_trip.points.first().lat, m_trip.points.first().lon});
}

QPointF TripDetailModel::endPoint() const
{
    return m_trip.points.isEmpty() ? QPointF() : Geo::mapPoint({m_trip.points.last().lat, m_trip.points.last().lon});
}

// Measured over the full points, not the thinned line, so that a far point left out of the drawing
// still counts. Latitudes 30.0 and 30.2 give the centre 30.1 and a range of 0.2, which span() then
// widens.
std::optional<TripDetailModel::Region> TripDetailModel::fitRegion(const QList<TripPoint>& points)
{
    if (points.size() < 2)
        return std::nullopt;
    double minLat = points.first().lat, maxLat = minLat, minLon = points.first().lon, maxLon = minLon;
    for (const TripPoint& p : points) {
        minLat = std::min(minLat, p.lat);
        maxLat = std::max(maxLat, p.lat);
        minLon = std::min(minLon, p.lon);
        maxLon = std::max(maxLon, p.lon);
    }
    // The lower bound matters for a trip due east or one that stands still: its range is 0, and
    // widening by a factor leaves it 0.
    auto span = [](double range) {
        const double widened = range * spanFactor;
        return widened <= minSpan ? minSpan : widened;
    };
    return Region{(minLat + maxLat) / 2, (minLon + maxLon) / 2, span(maxLat - minLat), span(maxLon - minLon)};
}

QVariantList TripDetailModel::fitRegion() const
{
    const auto region = fitRegion(m_trip.points);
    if (!region)
        return {};
    // The reader goes by position: centre latitude, centre longitude, latitude span, longitude
    // span.
    return {region->lat, region->lon, region->latSpan, region->lonSpan};
}

QVariantList TripDetailModel::rows() const
{
    QVariantList list;
    for (const TripFormat::MetricRow& row : TripFormat::metricRows(m_trip, m_startName, m_endName, m_resolved))
        list.append(QVariantMap{{QStringLiteral("label"), row.label}, {QStringLiteral("value"), row.value}});
    return list;
}

// The lookups of the trip before are cancelled first, and the new ones get a token of their own.
// They start last because a trip without points is resolved before the first wait: resetting
// m_resolved after that would leave its rows pending for good.
void TripDetailModel::show(const TripRecord& trip)
{
    m_lookups.cancel();
    m_lookups = CancellationToken();
    m_trip = trip;
    m_line = trackLine(trip.points);
    m_startName.reset();
    m_endName.reset();
    m_resolved = false;
    m_showing = true;
    emit tripChanged();
    emit rowsChanged();
    startDetached(resolvePlaceNames(trip, m_lookups), "TripDetailModel::resolvePlaceNames");
}

// The trip and its names stay in the model, and only the showing flag tells that they no longer
// count; followNavigator() asks for it before it compares ids.
void TripDetailModel::stop()
{
    m_lookups.cancel();
    m_showing = false;
}

// Looks up the start, then the end, one after the other. The trip is a copy, since m_trip may be
// replaced during a wait.
QCoro::Task<> TripDetailModel::resolvePlaceNames(TripRecord trip, CancellationToken cancel)
{
    QPointer<TripDetailModel> self(this);
    if (trip.points.isEmpty()) {
        m_resolved = true;
        emit rowsChanged();
        co_return;
    }
    const TripPoint first = trip.points.first();
    std::optional<QString> start = co_await PlaceNames::reverseGeocodePlaceName(first.lat, first.lon, cancel);
    // Checked after each wait, self first: the model may be gone, and a cancelled token means that
    // the names belong to a trip no longer shown.
    if (!self || cancel.isCancelled())
        co_return;
    // A start without a name still reads as pending here; it turns to unknown when m_resolved is
    // set after the second lookup.
    m_startName = start;
    emit rowsChanged();
    const TripPoint last = trip.points.last();
    std::optional<QString> end = co_await PlaceNames::reverseGeocodePlaceName(last.lat, last.lon, cancel);
    if (!self || cancel.isCancelled())
        co_return;
    m_endName = end;
    m_resolved = true;
    emit rowsChanged();
}

// --- TripsPage ---

TripsPage::TripsPage(QObject* parent)
    : StoreReader(parent),
      m_list(new TripListModel(this)),
      m_detail(new TripDetailModel(this)),
      m_before(new TripsShown(this))
{
    m_day = today();
}

QString TripsPage::dayTitle() const
{
    return TripFormat::dayTitle(m_day);
}

QVariantList TripsPage::weekDays() const
{
    QVariantList cells;
    const StoreTrips* trips = store() ? store()->trips() : nullptr;
    for (const QDate& date : TripFormat::weekDays(m_day)) {
        cells.append(QVariantMap{
            {QStringLiteral("label"), TripFormat::weekdayLabel(date)},
            {QStringLiteral("number"), date.day()},
            {QStringLiteral("selected"), date == m_day},
            {QStringLiteral("future"), date > today()},
            {QStringLiteral("hasTrips"), trips && trips->dayMarks().value(TripFormat::dayKey(date), false)},
        });
    }
    return cells;
}

bool TripsPage::showsDay() const
{
    // The store has a day of its own, which differs from m_day between setDay() and the load that
    // follows.
    const StoreTrips* trips = store() ? store()->trips() : nullptr;
    return trips && trips->day() == m_day;
}

TripsPage::Content TripsPage::content() const
{
    const StoreTrips* trips = store() ? store()->trips() : nullptr;
    if (!trips)
        return Content::Empty;
    // Another day's list is never shown: until this day's load ends, the progress; a
    // list of this day held from before stays while it loads again.
    const bool held = m_heldDay == m_day;
    // Without a session no progress is shown. An empty m_heldDay equals no day, so a first load
    // shows progress.
    if (store()->hasSession() && (!showsDay() || (trips->loading() && !held)))
        return Content::Loading;
    // An error takes the page only when there is no list; trips of this day stay visible beside an
    // error.
    if (!trips->errorText().isEmpty() && trips->trips().isEmpty())
        return Content::Error;
    if (showsDay() && !trips->trips().isEmpty())
        return Content::Trips;
    return Content::Empty;
}

QString TripsPage::errorText() const
{
    return store() ? store()->trips()->errorText() : QString();
}

QString TripsPage::totalMileage() const
{
    return TripsShown::mileageSum(m_list->trips());
}

QString TripsPage::totalFuel() const
{
    return TripsShown::fuelSum(m_list->trips());
}

QString TripsPage::tripCount() const
{
    return QString::number(m_list->rowCount());
}

void TripsPage::storeSwitched(AppStore* previous, AppStore* next)
{
    if (previous)
        disconnect(previous->trips(), nullptr, this, nullptr);
    if (next) {
        StoreTrips* trips = next->trips();
        for (auto signal : {&StoreTrips::tripsChanged, &StoreTrips::loadingChanged, &StoreTrips::errorChanged,
                            &StoreTrips::dayChanged})
            connect(trips, signal, this, &TripsPage::syncTrips);
        connect(trips, &StoreTrips::dayMarksChanged, this, &TripsPage::weekChanged);
        connect(next, &AppStore::sessionChanged, this, &TripsPage::syncTrips);
    }
    // Signals tell only of later changes, so the state at the switch is read here.
    syncTrips();
    emit weekChanged();
}

// Updates m_heldDay before content() reads it. Say May 1 has loaded: it is held, and a reload
// leaves it so, which keeps the list visible. After a change to May 2 the held day no longer
// matches, and progress shows until that load ends.
void TripsPage::syncTrips()
{
    const StoreTrips* trips = store() ? store()->trips() : nullptr;
    if (!trips || !trips->day() || !store()->hasSession())
        m_heldDay.reset();
    else if (!trips->loading())
        m_heldDay = trips->errorText().isEmpty() ? trips->day() : std::nullopt;
    const bool ours = content() == Content::Trips;
    // Emptied for any other content, so that the sums and the count, which are read from this
    // list, never belong to another day.
    m_list->setTrips(ours ? store()->trips()->trips() : QList<TripRecord>());
    emit contentChanged();
}

void TripsPage::setDay(const QDate& day)
{
    if (!day.isValid() || day == m_day)
        return;
    // Has to come before m_day changes: the title and content() are worked out from it, and
    // syncTrips() below replaces the list.
    m_before->keep(dayTitle(), int(content()), content() == Content::Error ? errorText() : QString(),
                   content() == Content::Trips ? m_list->trips() : QList<TripRecord>());
    m_day = day;
    emit dayChanged();
    emit weekChanged();
    syncTrips();
}

void TripsPage::shown()
{
    load();
    loadWeekMarks();
}

void TripsPage::load()
{
    if (store())
        startDetached(store()->trips()->loadTrips(m_day), "TripsPage::load");
}

void TripsPage::loadWeekMarks()
{
    // The Monday stands for its whole week, so moving within the week asks for no marks again,
    // while going from a Sunday to the next day does.
    const QDate monday = TripFormat::weekDays(m_day).value(0);
    if (!store() || monday == m_marksWeek)
        return;
    m_marksWeek = monday;
    startDetached(store()->trips()->loadWeekTripMarks(m_day), "TripsPage::loadWeekMarks");
}

void TripsPage::selectDay(int weekIndex)
{
    // value() gives an invalid date for an index outside 0 to 6, which the check below turns away.
    // The week stays the same, so its marks need no loading.
    const QDate date = TripFormat::weekDays(m_day).value(weekIndex);
    if (!date.isValid() || date > today() || date == m_day)
        return;
    setDay(date);
    load();
}

// Steps may cross into another week, hence the marks. Days after today are refused, as in
// selectDay().
void TripsPage::shiftDay(int days)
{
    const QDate date = m_day.addDays(days);
    if (!date.isValid() || date > today())
        return;
    setDay(date);
    load();
    loadWeekMarks();
}

void TripsPage::backToToday()
{
    if (m_day == today())
        return;
    setDay(today());
    load();
    loadWeekMarks();
}

void TripsPage::retry()
{
    load();
}

void TripsPage::openTrip(int row)
{
    // The navigator is asked before the sheet's trip is changed, so a refused opening leaves the
    // sheet as it was.
    if (row < 0 || row >= m_list->rowCount() || !m_navigator || !m_navigator->canOpenOver(ShellPage::Trips))
        return;
    // The card's own trip, even where another shares its id: shown before its entry
    // opens, which then finds it.
    const TripRecord& trip = m_list->trips().at(row);
    m_detail->show(trip);
    m_navigator->openOver(ShellPage::Trips, trip.id);
}

void TripsPage::closeTrip()
{
    // closeOpened() names no page, so the entry is first checked to be this page's. The sheet
    // itself is stopped by followNavigator() when the entries change.
    if (m_navigator && m_navigator->opened(ShellPage::Trips).isValid())
        m_navigator->closeOpened();
}

void TripsPage::setNavigator(ShellNavigator* navigator)
{
    if (!ShellNavigator::hand(m_navigator, navigator, &ShellNavigator::entriesChanged, this,
                              &TripsPage::followNavigator))
        return;
    emit navigatorChanged();
    // The new navigator may already have an entry open, for which no signal comes.
    followNavigator();
}

// Brings the sheet in line with the navigator's entry. An entry that is no text counts as none and
// stops the sheet; one whose id the sheet already shows leaves it alone, so its lookups go on.
void TripsPage::followNavigator()
{
    const QVariant opened = m_navigator ? m_navigator->opened(ShellPage::Trips) : QVariant();
    const QString id = opened.typeId() == QMetaType::QString ? opened.toString() : QString();
    if (id.isEmpty()) {
        m_detail->stop();
    } else if (!m_detail->isShowing() || m_detail->trip().id != id) {
        // An entry for a trip the sheet does not show: the day's trip of that id, if any.
        const QList<TripRecord>& trips = m_list->trips();
        const auto found =
            std::find_if(trips.cbegin(), trips.cend(), [&id](const TripRecord& trip) { return trip.id == id; });
        if (found != trips.cend())
            m_detail->show(*found);
        else
            m_detail->stop();
    }
    // An entry whose trip is not in the day's list does not count as open. Going from one trip
    // straight to another leaves this true and sends no signal here; show() tells of the new trip
    // itself.
    const bool open = !id.isEmpty() && m_detail->isShowing() && m_detail->trip().id == id;
    if (open == m_tripOpen)
        return;
    m_tripOpen = open;
    emit tripOpenChanged();
}

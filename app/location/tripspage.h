#pragma once

#include "location/geo.h"

#include "core/shellnavigator.h"
#include "store/storereader.h"
#include "store/triprecord.h"

#include "async/cancellation.h"

#include <QAbstractListModel>
#include <QDate>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The trips of the day shown, one row per trip with the card's texts.
class TripListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The trips page owns its list.")

public:
    enum Role { TimeLineRole = Qt::UserRole + 1, ShowsTrackRole, DurationRole, DistanceRole, ChipsRole };

    explicit TripListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setTrips(const QList<TripRecord>& trips);
    const QList<TripRecord>& trips() const { return m_trips; }

private:
    QList<TripRecord> m_trips;
};

// The trip sheet's content: the trip's track and its markers, the region that fits it,
// and the six metric rows with the start and end place names, looked up one after the
// other when a trip is shown and no more once it is stopped. Whether the sheet is open
// is the trips page's (its navigator's) to say.
class TripDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The trips page owns its sheet.")

    Q_PROPERTY(QString tileTemplate READ tileTemplate CONSTANT)
    Q_PROPERTY(bool hasTrack READ hasTrack NOTIFY tripChanged)
    // The line of the track as map points (QPointF): trackLine().
    Q_PROPERTY(QVariantList track READ track NOTIFY tripChanged)
    Q_PROPERTY(QPointF startPoint READ startPoint NOTIFY tripChanged)
    Q_PROPERTY(QPointF endPoint READ endPoint NOTIFY tripChanged)
    // The region that fits the track: its centre and spans in degrees.
    Q_PROPERTY(QVariantList fitRegion READ fitRegion NOTIFY tripChanged)
    // {label, value} per row.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)

public:
    static constexpr double spanFactor = 1.35;
    static constexpr double minSpan = 0.008;

    explicit TripDetailModel(QObject* parent = nullptr);
    ~TripDetailModel() override;

    static QString tileTemplate();
    bool hasTrack() const { return m_trip.points.size() >= 2; }
    QVariantList track() const;
    QPointF startPoint() const;
    QPointF endPoint() const;
    QVariantList fitRegion() const;
    QVariantList rows() const;
    const TripRecord& trip() const { return m_trip; }

    // The line drawn for a track: its points, bounded as a route's line is
    // (RoutePlanner::boundedLine), so that a trip of many thousand points costs the map
    // no more than a long route.
    static QList<GeoPoint> trackLine(const QList<TripPoint>& points);

    // The region around a track: the middle of its latitude and longitude ranges and
    // each range × 1.35, at least 0.008 degrees; nothing below two points.
    struct Region {
        double lat, lon, latSpan, lonSpan;
    };
    static std::optional<Region> fitRegion(const QList<TripPoint>& points);

    // Shows a trip from scratch and looks its place names up.
    void show(const TripRecord& trip);
    // The sheet closed: the lookups stop; the trip stays until another is shown.
    void stop();
    // A trip was shown and not stopped since.
    bool isShowing() const { return m_showing; }

signals:
    void tripChanged();
    void rowsChanged();

private:
    QCoro::Task<> resolvePlaceNames(TripRecord trip, CancellationToken cancel);

    TripRecord m_trip;
    QList<GeoPoint> m_line; // trackLine() of the trip's points
    bool m_showing = false;
    std::optional<QString> m_startName;
    std::optional<QString> m_endName;
    bool m_resolved = false;
    CancellationToken m_lookups;
};

// What the trips page showed of a day: its title, what its content was (progress, an
// error, the trips with their summary, or nothing) and the day's trips. The page keeps
// what it showed before its day last changed, so that the view can let it fade out while
// the new day's comes in.
class TripsShown : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The trips page keeps what it showed.")

    Q_PROPERTY(QString dayTitle READ dayTitle NOTIFY changed)
    Q_PROPERTY(int content READ content NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(TripListModel* trips READ tripList CONSTANT)
    Q_PROPERTY(QString totalMileage READ totalMileage NOTIFY changed)
    Q_PROPERTY(QString totalFuel READ totalFuel NOTIFY changed)
    Q_PROPERTY(QString tripCount READ tripCount NOTIFY changed)

public:
    explicit TripsShown(QObject* parent = nullptr);

    QString dayTitle() const { return m_dayTitle; }
    // A TripsPage::Content.
    int content() const { return m_content; }
    QString errorText() const { return m_errorText; }
    TripListModel* tripList() const { return m_list; }
    QString totalMileage() const;
    QString totalFuel() const;
    QString tripCount() const;

    void keep(const QString& dayTitle, int content, const QString& errorText, const QList<TripRecord>& trips);

    // The summary of a day's trips: kilometres with one decimal, litres with two, and
    // how many.
    static QString mileageSum(const QList<TripRecord>& trips);
    static QString fuelSum(const QList<TripRecord>& trips);

signals:
    void changed();

private:
    QString m_dayTitle;
    int m_content = 0;
    QString m_errorText;
    TripListModel* m_list;
};

// The trips page: the day shown with its header and week strip, and what the store
// holds of that day: progress, an error with retry, the trips with their summary, or
// nothing. Never shows another day's trips: until the day's load has ended it shows the
// progress, unless the store already holds that day's list from a load that ended
// well, which stays while the day loads again. A trip opens over the page as an entry
// of the shell's navigator that names the trip's id; the sheet shows while that entry
// is the page's top one.
class TripsPage : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QDate day READ day NOTIFY dayChanged)
    Q_PROPERTY(QString dayTitle READ dayTitle NOTIFY dayChanged)
    Q_PROPERTY(bool isToday READ isToday NOTIFY dayChanged)
    // One entry per day Monday to Sunday: {label, number, selected, future, hasTrips}.
    Q_PROPERTY(QVariantList weekDays READ weekDays NOTIFY weekChanged)
    Q_PROPERTY(Content content READ content NOTIFY contentChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY contentChanged)
    Q_PROPERTY(TripListModel* trips READ tripList CONSTANT)
    Q_PROPERTY(QString totalMileage READ totalMileage NOTIFY contentChanged)
    Q_PROPERTY(QString totalFuel READ totalFuel NOTIFY contentChanged)
    Q_PROPERTY(QString tripCount READ tripCount NOTIFY contentChanged)
    Q_PROPERTY(TripDetailModel* detail READ detail CONSTANT)
    // What the page showed before its day last changed: the title, the content and its
    // trips as they were just before the change.
    Q_PROPERTY(TripsShown* before READ before CONSTANT)
    // The shell's navigator, where the trip opens and closes.
    Q_PROPERTY(ShellNavigator* navigator READ navigator WRITE setNavigator NOTIFY navigatorChanged)
    // The trip sheet is open: the navigator's entry over the page names a trip the page
    // has shown.
    Q_PROPERTY(bool tripOpen READ tripOpen NOTIFY tripOpenChanged)

public:
    enum class Content { Loading, Error, Trips, Empty };
    Q_ENUM(Content)

    explicit TripsPage(QObject* parent = nullptr);

    QDate day() const { return m_day; }
    QString dayTitle() const;
    bool isToday() const { return m_day == today(); }
    QVariantList weekDays() const;
    Content content() const;
    QString errorText() const;
    TripListModel* tripList() const { return m_list; }
    QString totalMileage() const;
    QString totalFuel() const;
    QString tripCount() const;
    TripDetailModel* detail() const { return m_detail; }
    TripsShown* before() const { return m_before; }
    ShellNavigator* navigator() const { return m_navigator; }
    void setNavigator(ShellNavigator* navigator);
    bool tripOpen() const { return m_tripOpen; }

    QDate today() const { return QDate::currentDate(); }

    // The page came on screen: the trips of today and the marks of its week.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void selectDay(int weekIndex);
    Q_INVOKABLE void shiftDay(int days);
    Q_INVOKABLE void backToToday();
    Q_INVOKABLE void retry();
    // A tap on a trip's card: its sheet opens over the page, in place of the trip open,
    // while the navigator shows the trips page and not the command PIN sheet over it.
    Q_INVOKABLE void openTrip(int row);
    // The sheet's 关闭, a drag down, a tap outside: the trip's entry closes.
    Q_INVOKABLE void closeTrip();

signals:
    void dayChanged();
    void weekChanged();
    void contentChanged();
    void navigatorChanged();
    void tripOpenChanged();

protected:
    void storeSwitched(AppStore* previous, AppStore* next) override;

private:
    void setDay(const QDate& day);
    void load();
    void loadWeekMarks();
    void syncTrips();
    bool showsDay() const;
    // Shows the trip the navigator's entry over the page names, or stops the sheet.
    void followNavigator();

    QDate m_day;
    // The day of the list the store holds, when its load ended without an error.
    std::optional<QDate> m_heldDay;
    QDate m_marksWeek;
    TripListModel* m_list;
    TripDetailModel* m_detail;
    TripsShown* m_before;
    QPointer<ShellNavigator> m_navigator;
    // Whether the navigator's entry named a shown trip when last read, to tell changes.
    bool m_tripOpen = false;
};

#pragma once

#include "store/triprecord.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <optional>

class AppStore;

// One raw trip of the cloud as a TripRecord; nothing when its start time is empty.
// Texts are taken as strings, numbers as their decimal text, anything else as "";
// mileage and fuel that do not parse are 0; a track element counts only when both
// its coordinates parse.
std::optional<TripRecord> parseTripRecord(const QJsonObject& trip);

// The trips of a day and the marks of the days known to have trips. Part of AppStore;
// lives on the main thread. Loads run for the signed-in account: after logout (which
// clears everything here) or once the store is gone, a load's outcome is dropped.
class StoreTrips : public QObject {
    Q_OBJECT

    // The error text is empty when there is none, the day undefined before the first
    // load. Marks: day text -> has trips.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(QVariant day READ dayValue NOTIFY dayChanged)
    Q_PROPERTY(QVariantMap dayMarks READ dayMarksMap NOTIFY dayMarksChanged)

public:
    const QList<TripRecord>& trips() const { return m_trips; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    const std::optional<QDate>& day() const { return m_day; }
    QVariant dayValue() const { return m_day ? QVariant(*m_day) : QVariant(); }
    const QMap<QString, bool>& dayMarks() const { return m_dayMarks; }
    QVariantMap dayMarksMap() const;

    // Loads the trips of day (in the local time zone) into trips(), in the cloud's
    // order; marks the day. A failure empties trips() and shows its message, a
    // cancellation included. Does nothing without a session.
    //
    // Loads are numbered: only the last one started sets the trips, the error and the
    // loading flag, and day() is its day; an earlier one that ends later (a slow
    // answer, a retry of another day) only marks its own day.
    QCoro::Task<> loadTrips(QDate day);
    // Marks the days of day's week (Monday first) that are not marked yet and not
    // after today, all queried at once and applied together; a failed day is marked
    // false. Does nothing without a session.
    QCoro::Task<> loadWeekTripMarks(QDate day);

signals:
    void tripsChanged();
    void loadingChanged();
    void errorChanged();
    void dayChanged();
    void dayMarksChanged();

private:
    friend class AppStore;
    explicit StoreTrips(AppStore& store);
    // The next account must not see this one's trips.
    void forgetAccount();

    void setTrips(QList<TripRecord> trips);
    void setLoading(bool value);
    void setError(std::optional<QString> text);
    void setDay(std::optional<QDate> day);
    void setDayMarks(QMap<QString, bool> marks);

    AppStore& m_store;
    QList<TripRecord> m_trips;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<QDate> m_day;
    QMap<QString, bool> m_dayMarks;
    quint64 m_loadNumber = 0;
};

#pragma once

#include "store/triprecord.h"

#include <QDate>
#include <QList>
#include <QString>

// The texts of trips, as the trips page and the trip sheet show them.
namespace TripFormat {

// "HH:mm" of "yyyy-MM-dd HH:mm:ss"; a text shorter than 16 characters whole.
QString clock(const QString& time);
// "N 分钟" below an hour (never negative), else "H 小时 M 分"; empty when either time
// does not read as "yyyy-MM-dd HH:mm:ss" (local time).
QString durationText(const QString& start, const QString& end);
// "08:03 → 08:47".
QString timeLine(const TripRecord& trip);
// The card's chips joined with " · "; empty without any.
QString chipsLine(const TripRecord& trip);
// "M月d日 dddd" in Chinese ("5月1日 星期三").
QString dayTitle(const QDate& day);
// Monday to Sunday of day's week.
QList<QDate> weekDays(const QDate& day);
// "一" for Monday to "日" for Sunday.
QString weekdayLabel(const QDate& date);
// "yyyy-MM-dd".
QString dayKey(const QDate& date);

// The sheet's metric rows: label and value, in order.
struct MetricRow {
    QString label;
    QString value;
};
QList<MetricRow> metricRows(const TripRecord& trip, const std::optional<QString>& startName,
                            const std::optional<QString>& endName, bool namesResolved);

} // namespace TripFormat

/*
 * Turns trip records, dates and time texts into the texts of the trip views. The functions keep
 * nothing between calls, so a caller asks again when its data changes. Missing values are treated
 * by place: chipsLine() leaves the chip out, while metricRows() keeps its six rows and puts a dash
 * or a placeholder there.
 */
#include "location/tripformat.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

namespace TripFormat {

namespace {

    // The C locale keeps the reading independent of the user's language settings.
    std::optional<QDateTime> parseTime(const QString& text)
    {
        const QDateTime time = QLocale::c().toDateTime(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!time.isValid())
            return std::nullopt;
        return time;
    }

    // A name counts even before the lookups have ended, so the start can show while the end is
    // still pending.
    QString placeValue(const std::optional<QString>& name, bool resolved)
    {
        if (name)
            return *name;
        return resolved ? QStringLiteral("未知地点") : QStringLiteral("解析中…");
    }

} // namespace

// Ten characters of date and a blank put the hour at index 11: "2024-05-01 08:03:22" gives
// "08:03". The characters themselves are not checked.
QString clock(const QString& time)
{
    if (time.size() < 16)
        return time;
    return time.mid(11, 5);
}

QString durationText(const QString& start, const QString& end)
{
    const auto from = parseTime(start);
    const auto to = parseTime(end);
    if (!from || !to)
        return {};
    const qint64 seconds = from->secsTo(*to);
    // 3599 s gives 59 minutes, 3600 s gives 1 hour 0 minutes and 5400 s 1 hour 30; seconds left
    // over are dropped. An end before its start counts as 0 minutes.
    if (seconds < 3600)
        return QStringLiteral("%1 分钟").arg(std::max<qint64>(0, seconds / 60));
    const qint64 minutes = seconds / 60;
    return QStringLiteral("%1 小时 %2 分").arg(minutes / 60).arg(minutes % 60);
}

QString timeLine(const TripRecord& trip)
{
    return clock(trip.startTime) + QStringLiteral(" → ") + clock(trip.endTime);
}

QString chipsLine(const TripRecord& trip)
{
    QStringList chips;
    if (!trip.avgSpeed.isEmpty())
        chips << QStringLiteral("平均 ") + trip.avgSpeed + QStringLiteral(" km/h");
    if (!trip.maxSpeed.isEmpty())
        chips << QStringLiteral("最高 ") + trip.maxSpeed + QStringLiteral(" km/h");
    if (trip.fuelL > 0) {
        chips << QString::asprintf("用油量 %.2f L", trip.fuelL);
        // The distance is the divisor, so without one the consumption is left out. 4.2 L over 60
        // km gives 7.0 L/100km.
        if (trip.mileageKm > 0)
            chips << QString::asprintf("油耗 %.1f L/100km", trip.fuelL / trip.mileageKm * 100);
    }
    if (!trip.points.isEmpty())
        chips << QStringLiteral("轨迹点 %1").arg(trip.points.size());
    return chips.join(QStringLiteral(" · "));
}

QString dayTitle(const QDate& day)
{
    return QLocale(QLocale::Chinese, QLocale::China).toString(day, QStringLiteral("M月d日 dddd"));
}

QList<QDate> weekDays(const QDate& day)
{
    QList<QDate> days;
    if (!day.isValid())
        return days;
    // dayOfWeek() is 1 for Monday and 7 for Sunday: a Wednesday goes back 2 days, a Sunday 6.
    const QDate monday = day.addDays(1 - day.dayOfWeek());
    for (int i = 0; i < 7; ++i)
        days.append(monday.addDays(i));
    return days;
}

QString weekdayLabel(const QDate& date)
{
    static const QString labels[] = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                                     QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"),
                                     QStringLiteral("日")};
    // dayOfWeek() is 0 for an invalid date, which would index before the array.
    if (!date.isValid())
        return {};
    return labels[date.dayOfWeek() - 1];
}

QString dayKey(const QDate& date)
{
    // TripsPage looks days up in the store's marks by this text, so its form has to match their
    // keys.
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QList<MetricRow> metricRows(const TripRecord& trip, const std::optional<QString>& startName,
                            const std::optional<QString>& endName, bool namesResolved)
{
    return {
        {QStringLiteral("时间"),
         timeLine(trip) + QStringLiteral("（") + durationText(trip.startTime, trip.endTime) + QStringLiteral("）")},
        {QStringLiteral("里程"), QString::asprintf("%.1f km", trip.mileageKm)},
        {QStringLiteral("用油量"), trip.fuelL > 0 ? QString::asprintf("%.2f L", trip.fuelL) : QStringLiteral("-")},
        {QStringLiteral("油耗"),
         trip.mileageKm > 0 && trip.fuelL > 0 ? QString::asprintf("%.1f L/100km", trip.fuelL / trip.mileageKm * 100)
                                              : QStringLiteral("-")},
        {QStringLiteral("起点"), placeValue(startName, namesResolved)},
        {QStringLiteral("终点"), placeValue(endName, namesResolved)},
    };
}

} // namespace TripFormat

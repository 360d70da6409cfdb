/*
 * Builds the last-online line, falling back when the time cannot be parsed.
 */
#include "shell/components/format.h"

#include <QDateTime>
#include <QLocale>

QString Format::lastOnlineText(const QString& dataTime)
{
    const QString prefix = QStringLiteral("最后上线 ");
    const QDateTime time = QLocale::c().toDateTime(dataTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // "2024-03-05 08:07:00" becomes "3月5日 08:07": year and seconds are dropped.
    if (time.isValid())
        return prefix + QLocale(QLocale::Chinese, QLocale::China).toString(time, QStringLiteral("M月d日 HH:mm"));
    if (dataTime.isEmpty() || dataTime == u"-")
        return prefix + QStringLiteral("暂无数据");
    return prefix + dataTime;
}

#pragma once

#include "widgetdata/widgetdata.h"

#include "openurl/openurl.h"
#include "widgets/applauncher.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QUrl>

// What the widget view tests share: a snapshot of a parked, locked car, and openers
// that record what a tap would open instead of opening it.
namespace widgetfixture {

inline WidgetData::Snapshot snapshot()
{
    WidgetData::Snapshot snapshot;
    snapshot.carName = QStringLiteral("瑟梵8高能版2.0T");
    snapshot.plate = QStringLiteral("沪A·12345");
    snapshot.oilSurplus = QStringLiteral("62");
    snapshot.mileageSurplus = QStringLiteral("420");
    snapshot.odometer = QStringLiteral("12345");
    snapshot.airState = QStringLiteral("1");
    snapshot.averageFuel = QStringLiteral("7.8");
    snapshot.doorLock = QStringLiteral("0");
    snapshot.engineState = QStringLiteral("0");
    snapshot.sunroofOperateState = QStringLiteral("2");
    snapshot.dSeatHeatingState = QStringLiteral("0");
    snapshot.windowsClosed = true;
    snapshot.online = true;
    snapshot.updatedAt = QDateTime(QDate(2026, 3, 2), QTime(9, 41, 30)).toMSecsSinceEpoch() / 1000.0;
    return snapshot;
}

// Records the addresses and programs a tap would open while it lives.
struct RecordingOpeners {
    QList<QUrl> opened;
    QStringList started; // program, "|", the arguments joined by blanks

    RecordingOpeners()
    {
        setUrlOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        AppLauncher::setLauncher([this](const QString& program, const QStringList& arguments) {
            started.append(program + u'|' + arguments.join(u' '));
            return true;
        });
    }
    ~RecordingOpeners()
    {
        setUrlOpener({});
        AppLauncher::setLauncher({});
    }
    RecordingOpeners(const RecordingOpeners&) = delete;
    RecordingOpeners& operator=(const RecordingOpeners&) = delete;
};

} // namespace widgetfixture

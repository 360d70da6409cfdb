/*
 * Gathers what a widget draws from shared storage and turns a snapshot's fields into tile text.
 * entryFromStorage calls the loaders one after another and fills an Entry, while placeholderEntry
 * fills only the date and the default selections. The picture is looked for in the app-group
 * container and then in the keychain, with reads that pass Prompt::never. No results are kept here
 * between calls, so each loader sees storage as it is at its own call.
 */
#include "widgetdata/widgetdata.h"

#include "async/clock.h"
#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "vehiclestatus/fuelformat.h"
#include "widgetconfig/widgetconfig.h"
#include "widgetconfig/widgetsettings.h"

#include <QDir>
#include <QFileInfo>

namespace WidgetData {

namespace {

    const QString kNone = QStringLiteral("—");

    Defaults* appGroupSuite()
    {
        return Defaults::suite(QString::fromLatin1(kAppGroup));
    }

    // The picture file's path; empty without a container.
    QString carImagePath()
    {
        // An empty container must not reach QDir, which would take it for the working directory
        // and give a path there.
        const QString container = Defaults::containerPath(QString::fromLatin1(kAppGroup));
        return container.isEmpty() ? QString() : QDir(container).filePath(QString::fromLatin1(kWidgetCarImageFile));
    }

    // The text of a status that reads "0" or "1"; "—" for anything else.
    QString twoWay(const QString& value, const char* zero, const char* one)
    {
        if (value == u"0")
            return QString::fromUtf8(zero);
        if (value == u"1")
            return QString::fromUtf8(one);
        return kNone;
    }

} // namespace

DataValue dataValue(const Snapshot& snapshot, const QString& id)
{
    if (id == u"oil") {
        // The litres travel in the unit: the value stays the bare percentage, and the unit is "%"
        // alone when there is no litres text.
        const QString litres = VehicleFormat::litres(snapshot.oilSurplus);
        return {snapshot.oilSurplus, litres.isEmpty() ? QStringLiteral("%") : QStringLiteral("% · ") + litres};
    }
    if (id == u"range")
        return {snapshot.mileageSurplus, QStringLiteral("km")};
    if (id == u"fuel") {
        const std::optional<QString>& fuel = snapshot.averageFuel;
        // A missing, empty or "-" reading shows as the dash; the unit stays beside it.
        const bool shown = fuel && !fuel->isEmpty() && *fuel != u"-";
        return {shown ? *fuel : kNone, QStringLiteral("L/100km")};
    }
    if (id == constants::odometerKey())
        return {snapshot.odometer, QStringLiteral("km")};
    if (id == u"door")
        return {twoWay(snapshot.doorLock, "已锁", "未锁"), std::nullopt};
    // There is no dash for this tile: whatever is not known to be closed reads as not closed.
    if (id == u"window")
        return {snapshot.windowsClosed ? QStringLiteral("已关闭") : QStringLiteral("未关闭"), std::nullopt};
    if (id == u"air")
        return {twoWay(snapshot.airState, "已开启", "已关闭"), std::nullopt};
    return {kNone, std::nullopt};
}

std::optional<Snapshot> loadSnapshot()
{
    return WidgetSnapshot::stored(appGroupSuite());
}

QImage loadCarImage()
{
    if (const QString path = carImagePath(); !path.isEmpty()) {
        QImage image(path);
        if (!image.isNull())
            return image;
    }
    const std::optional<QByteArray> data =
        sharedKeychainData(QString::fromLatin1(kWidgetCarImageKeychainKey), Keychain::Prompt::never);
    // Bytes that do not decode also give a null image, so callers need only one isNull check.
    return data ? QImage::fromData(*data) : QImage();
}

bool isCarImageMissing()
{
    if (const QString path = carImagePath(); !path.isEmpty() && QFileInfo::exists(path))
        return false;
    return !sharedKeychainData(QString::fromLatin1(kWidgetCarImageKeychainKey), Keychain::Prompt::never).has_value();
}

QSet<QString> loadBusyActions()
{
    // Dividing by 1000.0 keeps the milliseconds as a fraction: 1500 ms becomes 1.5 s.
    return WidgetSettings::heldBusy(Clock::current().now().toMSecsSinceEpoch() / 1000.0);
}

QStringList loadButtonIDs()
{
    return WidgetButtonsConfig::load();
}

QStringList loadDataIDs()
{
    return WidgetDataConfig::load();
}

Entry entryFromStorage(const QDateTime& now)
{
    Entry entry;
    // The date is the caller's, but loadBusyActions judges the marks by Clock::current().
    entry.date = now;
    entry.snap = loadSnapshot();
    entry.car = loadCarImage();
    entry.busy = loadBusyActions();
    entry.buttons = loadButtonIDs();
    entry.dataIDs = loadDataIDs();
    // Not the same as a null car: an undecodable file without a keychain copy gives a null car,
    // yet imageless is false.
    entry.imageless = isCarImageMissing();
    return entry;
}

Entry placeholderEntry(const QDateTime& now)
{
    Entry entry;
    entry.date = now;
    entry.buttons = WidgetButtonsConfig::defaultIDs();
    entry.dataIDs = WidgetDataConfig::defaultIDs();
    return entry;
}

} // namespace WidgetData

#pragma once

#include "widgetconfig/widgetsettings.h" // loadLastActionTime
#include "widgetsnapshot/widgetsnapshot.h"

#include <QDateTime>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What the widget shows, read from the places the app and the widget's command code
// leave it: the app-group suite (with its container folder) first, the shared
// keychain second, a fixed default last. Nothing here writes, caches or fails; every
// reader reads storage afresh, so a change is seen by the next entry.
namespace WidgetData {

// The car's last known state, the stored snapshot as the widget decodes it: the ten
// required members present with their JSON types, the four optional ones missing,
// null or text (WidgetSnapshot::fromJson).
using Snapshot = WidgetSnapshot;

// One tile's text: the value and, for tiles that have one, the unit.
struct DataValue {
    QString value;
    std::optional<QString> unit;
    bool operator==(const DataValue&) const = default;
};
// The text of the data tile `id` (WidgetDataConfig's ids; the odometer tile's id is
// the odometer's status key). Unknown ids read "—".
DataValue dataValue(const Snapshot& snapshot, const QString& id);

// What one widget timeline entry carries.
struct Entry {
    QDateTime date; // when the entry was made
    std::optional<Snapshot> snap; // absent when none could be read
    QImage car; // the stored car picture; null when none decodes
    QSet<QString> busy; // ids of widget commands still running (marked at most 60 s ago)
    QStringList buttons; // button ids to show, in order
    QStringList dataIDs; // data-tile ids to show, in order
    bool imageless = false; // neither the picture file nor its keychain copy exists

    bool operator==(const Entry&) const = default;
};

// The stored snapshot: the suite copy when it decodes, else the keychain copy when it
// does; nothing otherwise.
std::optional<Snapshot> loadSnapshot();
// The car picture: the container's file when it decodes, else the keychain copy when
// it decodes; a null image otherwise.
QImage loadCarImage();
// True when the container holds no picture file and the keychain no copy (neither is
// decoded: a file that is no picture still counts as there).
bool isCarImageMissing();
// The busy ids marked at most 60 s before the clock's now (a mark ahead of it counts),
// but those held by a process that has ended.
QSet<QString> loadBusyActions();
// The selections, as WidgetButtonsConfig::load() and WidgetDataConfig::load() read them.
QStringList loadButtonIDs();
QStringList loadDataIDs();
// The time the last widget command finished: loadLastActionTime(), beside the other
// values of the widget's command code.

// The entry of what is stored, dated now.
Entry entryFromStorage(const QDateTime& now);
// The entry to show before anything is read: no snapshot, no picture, nothing busy,
// the default selections, not imageless.
Entry placeholderEntry(const QDateTime& now);

} // namespace WidgetData

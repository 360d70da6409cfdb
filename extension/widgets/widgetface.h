#pragma once

#include "widgetdata/widgetdata.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

// What the widget shows of one entry, decided here and drawn by the QML of
// Tovren.Widgets: tile texts, the balanced rows of the data grid, the buttons' faces,
// the door's badge and pill, the name lines. Nothing here reads storage.
namespace WidgetFace {

// The widget's colours.
QColor ink(); // text, button content, spinners
QColor sub(); // titles, units, the plate, the no-data texts, an unknown door state
QColor mint(); // locked, windows closed, fuel at 20 % or more
QColor amber(); // unlocked, windows open, fuel below 20 %
QColor updatedGrey(); // the time of the data

// One data tile.
struct Tile {
    QString id;
    QString title;
    QString value;
    QString unit; // empty: no unit
    bool fuelBar = false; // the oil tile carries the fuel bar
    bool operator==(const Tile&) const = default;
};
Tile tile(const WidgetData::Snapshot& snapshot, const QString& id);

// One row of the data grid: its tiles and how many clear fillers follow them.
struct GridRow {
    QList<Tile> tiles;
    int fillers = 0;
    bool operator==(const GridRow&) const = default;
};
// The row sizes of n ids in c columns: r = max(1, ceil(n / c)) rows, row i holding
// floor(n / r) ids and one more while i < n mod r. Nothing for n = 0.
QList<int> balancedRows(int count, int columns);
// The grid of the first `limit` ids; empty when there are no ids.
QList<GridRow> grid(const WidgetData::Snapshot& snapshot, const QStringList& ids, int limit, int columns);

// The fuel bar: the share of the width filled (the level clamped to 0…100; 0 when the
// level is no number) and its colour (amber below 20 %).
double fuelFraction(const WidgetData::Snapshot& snapshot);
QColor fuelColor(const WidgetData::Snapshot& snapshot);

// What a button shows and runs in the state of a snapshot.
struct Button {
    QString id;
    QString label;
    QString symbol;
    QString intentType; // empty: the button is not drawn
    QString busyKey; // the busy mark of its command
    bool operator==(const Button&) const = default;
};
Button button(const WidgetData::Snapshot& snapshot, const QString& id);

// The door lock's badge and pill.
struct Door {
    QString badgeText;
    QString symbol;
    QString stateText; // in the pill after "车门 "
    QColor color;
    bool operator==(const Door&) const = default;
};
Door door(const WidgetData::Snapshot& snapshot);

// The car's name, or the app's when it has none.
QString displayName(const WidgetData::Snapshot& snapshot);
// The name in the large header: two lines when "高能版" is in it after its start (the
// text before it, then the rest), else one.
QStringList nameLines(const QString& name);
// "更新于 HH:mm", local time of the data.
QString updatedText(const WidgetData::Snapshot& snapshot);
// The large layout tightens when more than eight buttons are chosen.
bool isCompact(const QStringList& buttonIds);

} // namespace WidgetFace

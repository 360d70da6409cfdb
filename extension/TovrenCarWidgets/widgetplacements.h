#pragma once

#include <QList>
#include <QPoint>
#include <QString>

#include <optional>

// The widget windows the owner placed, kept in the program's own per-user state so
// that the next start (the autostart entry's) shows them again where they were.
struct PlacedWidget {
    QString family;
    std::optional<QPoint> position; // absent until the window was first shown

    bool operator==(const PlacedWidget&) const = default;
};

namespace WidgetPlacements {

// The most widget windows placed at once: more than the edges of a large desktop
// hold beside its other windows (a small widget is 170 pixels square).
inline constexpr int maxWidgets = 24;

// <config>/TovrenCarWidgets/placements.json.
QString filePath();
// The first maxWidgets placed widgets in the order they were added; entries of an
// unknown family or a file that does not read give nothing.
QList<PlacedWidget> load();
// Replaces the file at once (write then rename); false when it cannot be written.
bool save(const QList<PlacedWidget>& widgets);

} // namespace WidgetPlacements

// The per-user XDG autostart entry that starts the program at login with --autostart,
// which restores the placed widgets and shows nothing else.
namespace WidgetsAutostart {

// <config>/autostart/tovrencar-widgets.desktop.
QString entryPath();
// The entry starting `executable`.
QByteArray entryText(const QString& executable);
// Writes the entry unless it is there as it should be; false when it cannot be written.
bool keep(const QString& executable);
// Removes the entry; true when none is left.
bool remove();

} // namespace WidgetsAutostart

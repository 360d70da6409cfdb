/*
 * Keeps two files under the user's config folder: the placed widgets as JSON, and the desktop
 * entry that starts the program at login. Both are replaced as a whole through the same helper.
 * Reading is lenient and drops what it cannot use, while writing reports failure through its
 * result.
 */
#include "TovrenCarWidgets/widgetplacements.h"
#include "TovrenCarWidgets/widgetscommand.h"

#include "defaults/defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace {

QString configRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// The bytes go to a temporary file that commit() renames over the old one. A failed write makes
// commit() return false and leaves the old file as it was, so write() needs no check of its own.
bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

// An Exec value holding one path: quoted, with the characters the format reserves
// escaped, when it has any of them; a "%" written twice, as field codes begin with it.
QString execQuoted(const QString& path)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    if (!std::any_of(path.begin(), path.end(), [](QChar c) { return reserved.contains(c); }))
        return QString(path).replace(u'%', QStringLiteral("%%"));
    QString quoted;
    for (const QChar c : path) {
        // First of two layers: the path /opt/a $b gets one backslash before the dollar sign here,
        // and the doubling after the loop makes it two. A backslash in the path itself ends up as
        // four. Doubling first would leave the backslashes added here single.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // The entry's string escapes come on top: a backslash is written twice.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

} // namespace

QString WidgetPlacements::filePath()
{
    return configRoot() + QStringLiteral("/TovrenCarWidgets/placements.json");
}

QList<PlacedWidget> WidgetPlacements::load()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<PlacedWidget> widgets;
    // A file that is not valid JSON, or has no such array, gives an empty array here and so no
    // widgets.
    const QJsonArray stored =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("widgets")).toArray();
    for (const QJsonValue& value : stored) {
        // Only accepted entries count towards the limit; one with an unknown family takes up no
        // place.
        if (widgets.size() == maxWidgets)
            break;
        const QJsonObject object = value.toObject();
        PlacedWidget widget{object.value(QStringLiteral("family")).toString(), std::nullopt};
        if (!widgetFamilies().contains(widget.family))
            continue;
        const QJsonValue x = object.value(QStringLiteral("x"));
        const QJsonValue y = object.value(QStringLiteral("y"));
        // A position needs both numbers; with one missing the widget is kept, but without a place.
        if (x.isDouble() && y.isDouble())
            widget.position = QPoint(x.toInt(), y.toInt());
        widgets << widget;
    }
    return widgets;
}

bool WidgetPlacements::save(const QList<PlacedWidget>& widgets)
{
    QJsonArray stored;
    for (const PlacedWidget& widget : widgets) {
        QJsonObject object{{QStringLiteral("family"), widget.family}};
        if (widget.position) {
            object.insert(QStringLiteral("x"), widget.position->x());
            object.insert(QStringLiteral("y"), widget.position->y());
        }
        stored.append(object);
    }
    const QString path = filePath();
    // The folder must be there first, as QSaveFile does not create it.
    if (!Defaults::makePrivateFolder(QFileInfo(path).path()))
        return false;
    return writeAtomically(path, QJsonDocument(QJsonObject{{QStringLiteral("widgets"), stored}}).toJson());
}

QString WidgetsAutostart::entryPath()
{
    return configRoot() + QStringLiteral("/autostart/tovrencar-widgets.desktop");
}

QByteArray WidgetsAutostart::entryText(const QString& executable)
{
    // A single arg() call fills the entry, so percent signs in the path are not taken for further
    // place markers.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=澄途驭控小组件\n"
                          "Comment=车辆状态与快捷控制\n"
                          "Exec=%1 --autostart\n"
                          "Icon=tovrencar\n"
                          "Terminal=false\n")
        .arg(execQuoted(executable))
        .toUtf8();
}

bool WidgetsAutostart::keep(const QString& executable)
{
    // A line break cannot be written in an Exec line.
    if (executable.contains(u'\n') || executable.contains(u'\r'))
        return false;
    const QString path = entryPath();
    const QByteArray text = entryText(executable);
    QFile current(path);
    // An entry that already matches is left untouched; one that differs, say by an older path, is
    // replaced.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == text)
        return true;
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    return writeAtomically(path, text);
}

bool WidgetsAutostart::remove()
{
    // QFile::remove() also fails when there is no file, so an absent entry counts as success and
    // false means that it is still there.
    return QFile::remove(entryPath()) || !QFileInfo::exists(entryPath());
}

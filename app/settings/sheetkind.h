#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringView>

#include <optional>

// The seventeen sheets of the settings page (`SheetKind` in Tovren.Settings). Each
// is known by its raw value, the case's own name ("modelScale"), and has a title.
namespace SheetKind {
Q_NAMESPACE
QML_ELEMENT
// A fixed underlying type: QML hands kinds over as plain numbers, which may be none.
enum Kind : int {
    ModelScale,
    Paint,
    Interior,
    Ambient,
    Rim,
    Plate,
    Pin,
    Background,
    Amap,
    Notify,
    CarName,
    Shortcuts,
    WidgetButtons,
    WidgetData,
    CarPose,
    ModelCache,
    License
};
Q_ENUM_NS(Kind)

inline constexpr int count = License + 1;

QString rawValue(Kind kind);
// The kind whose raw value is exactly `text`; nothing for any other text.
std::optional<Kind> fromRawValue(QStringView text);
QString title(Kind kind);
} // namespace SheetKind

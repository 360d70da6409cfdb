#pragma once

// The widget modules, linked in statically. Included by one source file of the
// program's library.

#include <QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_WidgetsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_Widgets_ActivityPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_Widgets_ControlsPlugin)

#pragma once

// The app's QML modules, linked in statically. Include this in exactly one source file
// of each program that loads the app's QML (the app itself, its view tests and benches).

#include <QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Tovren_CorePlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_PagesPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_MapPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_LocationPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_Scene3DPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ShellPlugin)

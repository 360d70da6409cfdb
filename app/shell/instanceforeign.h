#pragma once

#include "core/programsingleton.h"
#include "shell/instance/appinstance.h"

#include <QQmlEngine>

// A window made without a program around it (tests) gets an instance of its own that
// holds no link.
AppInstance* linklessAppInstance();

// The program's running instance as the singleton `Instance`: the link it was started
// with and the links of later starts. The program hands it over with setInstance()
// before the window loads.
struct AppInstanceForeign : ProgramSingleton<AppInstance, &linklessAppInstance> {
    Q_GADGET
    QML_FOREIGN(AppInstance)
    QML_NAMED_ELEMENT(Instance)
    QML_SINGLETON
};

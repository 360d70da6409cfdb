#pragma once

#include "shell/instance/appinstance.h"

#include <QQmlEngine>

// The program's running instance as the singleton `Instance`: the link it was started
// with and the links of later starts. The program hands it over with setInstance()
// before the window loads; engines never own it.
struct AppInstanceForeign {
    Q_GADGET
    QML_FOREIGN(AppInstance)
    QML_NAMED_ELEMENT(Instance)
    QML_SINGLETON

public:
    static void setInstance(AppInstance* instance);
    static AppInstance* create(QQmlEngine* engine, QJSEngine* scriptEngine);
};

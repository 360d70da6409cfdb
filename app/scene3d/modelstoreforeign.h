#pragma once

#include "scene3d/modelstore/modelstore.h"

#include <QObject>
#include <QQmlEngine>

// The model store's phases for QML, as `ModelStore.Ready` and so on: the showcase and
// the A/C page pass the store's phase on unchanged. Module Tovren.Scene3D.
struct ModelStoreForeign {
    Q_GADGET
    QML_FOREIGN(ModelStore)
    QML_NAMED_ELEMENT(ModelStore)
    QML_UNCREATABLE("the program's one model store")
};

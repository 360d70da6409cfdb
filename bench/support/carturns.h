#pragma once

// Whether a window's car scene has its car on the stage, driven in and turning: the
// home page as its owner sees it. Header only, for the benchmarks that link the 3D car.

#include "scene3d/carscene/scenecarcoordinator.h"
#include "scene3d/scenecarcontroller.h"

#include <QQuickWindow>

inline bool carTurns(QQuickWindow* window)
{
    for (auto* controller : window->findChildren<SceneCarController*>()) {
        SceneCarCoordinator* coordinator = controller->coordinator();
        if (controller->status() == SceneCarController::Status::Ready && coordinator
            && coordinator->motion().isIntroCompleted() && coordinator->motion().isSpinning())
            return true;
    }
    return false;
}

#pragma once

#include "scene3d/carstate/carstate.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

// What demo mode shows on the car instead of the status (`carDemoState` in QML): the
// home page's demo model makes it, the showcase hands it to the scene. Both parts are
// none while demo mode is off or follows the car.
class CarDemoState {
    Q_GADGET
    QML_VALUE_TYPE(carDemoState)
    // The car shows the demo's toggles instead of the status.
    Q_PROPERTY(bool active READ active CONSTANT)

public:
    std::optional<CarModelState> state;
    std::optional<bool> lights; // the lamps

    bool active() const { return state.has_value(); }
    bool operator==(const CarDemoState&) const = default;
};

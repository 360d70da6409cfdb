#pragma once

// Dresses a built car: every material of every model is taken afresh from the
// file's own values and restyled for the paint and appearance. Plates, lamps and
// the parts the program adds itself keep their materials.

#include "appearance/appearance.h"
#include "scene3d/carstate/carstate.h"

class QQuick3DObject;

void dressCar(QQuick3DObject* car, const RgbColor& paint, const ModelAppearance& appearance);

#pragma once

// Builders for the stand-in car's separate parts: the wheels and the cabin.

#include "modelgen/glbbuilder.h"

#include <QMatrix4x4>
#include <QRectF>

namespace carparts {

// A rounded block: the superellipsoid with half-extents `half` and roundness
// `exponent` (2 an ellipsoid, higher ever squarer), turned by `turn` about its
// centre and moved to `centre`. Texture coordinates run over `uv` (u around, v
// from bottom to top).
MeshData blob(const QVector3D& centre, const QVector3D& half, double exponent, const QMatrix4x4& turn = {},
              const QRectF& uv = {0, 0, 1, 1}, int around = 24, int upDown = 12);

// Wheels in the wheel's own space: the axle along y, the outer face towards +y.
MeshData tyre(); // radius 0.343, flattened where it meets the ground
MeshData rim();
MeshData rimCap();
MeshData rotor();
// The brake caliper of a left wheel centred at `centre`, in the car's space; it
// stays put while the wheel turns.
MeshData caliper(const QVector3D& centre, bool front);

// The cabin, in the car's space.
MeshData dashboard();
MeshData dashVents();
MeshData dashScreens();
MeshData steeringWheel();
MeshData frontSeat(double x);
MeshData rearSeat();
MeshData centreConsole();
MeshData cabinFloor();
MeshData cargoArea();
// The open well under the hood, its floor below the engine bay's plates.
MeshData noseWell();

} // namespace carparts

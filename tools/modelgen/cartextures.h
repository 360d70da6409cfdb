#pragma once

// The stand-in car's textures, drawn pixel by pixel: small, patterned and the
// same on every run.

#include "modelgen/glbbuilder.h"
#include "scene3d/decorations/platelayout.h"

#include <QRect>

#include <array>

// The interior upholstery ("interior_map_1"): 64 x 64 pixels in four 32 x 32
// panels, each a few colours of its own, every colour with a brightness (its
// strongest component) of its own:
//   top left     quilted seat centres       top right     plain bolster leather
//   bottom left  dashboard and door grain   bottom right  light accent with stitching
Pixels interiorMapPixels();
// The same panels in one colour: each takes `tint` (sRGB bytes) at 40 % to 100 %
// of its strength, following the colour's brightness. The app's interior
// textures for the tints other than the original.
Pixels tintedInteriorMapPixels(const std::array<quint8, 3>& tint);

// Where a panel of the interior texture lies, in texture coordinates (u right,
// v down, as glTF has them).
enum class InteriorPanel { Quilted, Bolster, Grain, Accent };
QRectF interiorPanelRect(InteriorPanel panel);

// The plate atlas, `size` x `size` pixels, laid out on a 1024 x 1024 grid: two
// sample plates in the rectangles (15, 15, 722, 241), drawn mirrored left to
// right, and (17, 265, 721, 241), drawn upside down, on a neutral grid with a
// red corner mark at the bottom right.
Pixels plateAtlasPixels(int size);
// The sample plate of the atlas, read the right way round, `width` x `height`.
Pixels samplePlatePixels(int width, int height);

Pixels tyrePixels(); // sidewalls and tread blocks; u runs around the tyre
Pixels caliperPixels();
Pixels grillePixels(); // a honeycomb that tiles
Pixels bodyGrainPixels();
Pixels rimCapPixels();
Pixels headlampPixels(); // LED segments along u
Pixels sunroofPixels(); // dark glass with a dotted band along its edges
Pixels headlinerPixels();
Pixels screenPixels(); // a dark touch screen with a few tiles

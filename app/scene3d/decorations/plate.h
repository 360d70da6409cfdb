#pragma once

// The number plates the car shows: each drawn with the owner's plate text into
// the plate atlas, the image the model's plate surfaces take their looks from.

#include "scene3d/decorations/platelayout.h"

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// Drawn when the text is empty.
inline constexpr const char* demoPlateText = "鲁Q·3NK47";

// The plate shown: the plate setting as typed when not empty; else, signed in,
// the account's plate (even empty); else the demo plate.
QString shownPlateText(const QString& plateSetting, bool signedIn, const QString& accountPlate);

// The pixel size of the plate's bold system font for `text` (the demo plate for
// an empty text) in `rect`: 150, less 10 at a time while the text is wider than
// the rectangle less 60, but never below 40 (a text too long even then
// overflows the plate).
int plateFontSize(const QString& text, const QRectF& rect);

// One plate filling `rect`: the outline is `rect` inset by 4 with corners of
// radius 26, filled blue (0.02, 0.24, 0.60) and stroked white 9 wide; the text
// (or the demo plate) white in the size above, centred on the rectangle.
void drawPlate(QPainter& painter, const QString& text, const QRectF& rect);

// Where the plate atlas "TextureMapAtlas.png" is read: resources/textures beside
// the program unless set. An empty path restores the default.
QString plateAtlasPath();
void setPlateAtlasPath(const QString& path);

// The plate texture, 1024 x 1024: the atlas stretched over it, then the plate
// drawn into (15, 15, 722, 241) mirrored left to right and into (17, 265, 721,
// 241) upside down, the way the model's plate surfaces read them. Null when the
// atlas cannot be read.
QImage renderPlateTexture(const QString& text);

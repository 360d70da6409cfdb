#pragma once

// Where the two number plates sit in the plate atlas, a 1024 x 1024 grid. The
// generated model maps its plate surfaces onto these rectangles and the app
// draws the owner's plate into them, so both read this one table.

#include <QRectF>

// The front plate's rectangle, read mirrored left to right.
inline QRectF mirroredPlateRect()
{
    return {15, 15, 722, 241};
}

// The rear plate's rectangle, read upside down.
inline QRectF flippedPlateRect()
{
    return {17, 265, 721, 241};
}

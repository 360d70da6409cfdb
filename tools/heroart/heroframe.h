#pragma once

// How the hero picture is made from a render of the car on a clear ground: the shadow
// under the car cleared (the quad it lies on would leave its edges on a light page, and
// the page fades the picture's foot anyway); then cut to the car, whole, with a little
// room at the sides and above, more below (where the login page fades the picture into
// the page), in the shape of the login page's hero area, 390 by 290.

#include <QImage>
#include <QRect>

inline constexpr double kHeroAspect = 390.0 / 290.0;

// The render without its shadow: a pure black pixel (the shadow alone) is cleared. The
// car's pixels stay as they are.
QImage clearedShadow(const QImage& render);

// The frame in the pixels of a render whose shadow is cleared, which may reach beyond
// it; empty when nothing in it is opaque enough to count.
QRect heroFrame(const QImage& render);

// The render with its shadow cleared, cut to its frame and clear where the frame reaches
// beyond it; null for a render without a car.
QImage heroPicture(const QImage& render);

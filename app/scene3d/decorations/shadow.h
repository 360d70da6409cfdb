#pragma once

#include <QColor>
#include <QImage>

// A soft round shadow: `width` x `height`, transparent outside the circle of
// radius width / 2 about the centre, and within it a radial gradient from `inner`
// at the centre to `outer` at the circle.
QImage radialShadowImage(const QColor& inner, const QColor& outer, int width, int height);

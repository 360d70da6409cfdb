#pragma once

// Images drawn at run time (plates, lettering, shadows) as texture images of the
// scene layer, laid out like the model file's own: RGBA8 with straight alpha,
// bottom row first.

#include "scene3d/gltf/gltfdocument.h"

#include <QImage>
#include <QString>

#include <memory>

// Null for a null image. An image handed over (moved in, or a temporary) is
// converted and turned in its own buffer: the pixels are held once more, in the
// result, and not three times on the way.
std::shared_ptr<const GltfImage> sceneImage(QImage image, const QString& name = {});

// The image back as a QImage (top row first), for checking what a material shows.
QImage toQImage(const GltfImage& image);

#pragma once

// Images drawn at run time (plates, lettering, shadows) as texture images of the
// scene layer, laid out like the model file's own: RGBA8 with straight alpha,
// bottom row first.

#include "scene3d/gltf/gltfdocument.h"

#include <QImage>
#include <QString>

#include <memory>

// Null for a null image.
std::shared_ptr<const GltfImage> sceneImage(const QImage& image, const QString& name = {});

// The image back as a QImage (top row first), for checking what a material shows.
QImage toQImage(const GltfImage& image);

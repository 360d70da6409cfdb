#pragma once

// Images drawn at run time (plates, lettering, shadows) as texture images of the
// scene layer, laid out like the model file's own: RGBA8 with straight alpha,
// bottom row first.

#include "scene3d/gltf/gltfdocument.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

// Null for a null image. An image handed over (moved in, or a temporary) is
// converted and turned in its own buffer: the pixels are held once more, in the
// result, and not three times on the way.
std::shared_ptr<const GltfImage> sceneImage(QImage image, const QString& name = {});

// A texture image for a new scene, drawn by `draw`, under `key` (what it shows, such as
// "plate") from `source` (what it is drawn from, such as the plate's text). Each call
// answers an image object of its own, so that each scene's material has a texture of
// its own; while the source under a key stays, those images hold the pixels of the
// last drawing, once, and `draw` is not called again. Qt Quick 3D keeps what a texture
// was made from after its scene has gone, as long as the window lives: with the pixels
// shared, a scene made again and again leaves nothing of its own behind.
std::shared_ptr<const GltfImage> sharedSceneImage(const QString& key, const QString& source,
                                                  const std::function<QImage()>& draw);

// The image back as a QImage (top row first), for checking what a material shows.
QImage toQImage(const GltfImage& image);

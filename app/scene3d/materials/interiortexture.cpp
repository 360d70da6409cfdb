/*
 * Decodes the interior texture of a tint from disk and hands every caller the same image.
 * interiorTexture() looks in a map keyed by the tint's raw value and, on a miss, loads the PNG
 * while still holding the mutex that guards both the map and the directory.
 * setInteriorTextureDirectory() changes the directory and empties the map under the same mutex, so
 * a lookup cannot pair the new directory with an old image.
 */
#include "scene3d/materials/carmaterials.h"

#include "scene3d/gltf/gltfdocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>

#include <cstring>
#include <map>
#include <mutex>

namespace {

// Shared by the interface thread and the widget image worker. A miss is read
// while the lock is held, so a tint is read and stored once.
struct TextureCache {
    std::mutex mutex;
    QString directory; // empty: the default
    std::map<QString, std::shared_ptr<const GltfImage>> images;
};

TextureCache& cache()
{
    static TextureCache instance;
    return instance;
}

// Empty when there is no application to place the default beside.
QString textureDirectory(const QString& chosen)
{
    if (!chosen.isEmpty())
        return chosen;
    if (!QCoreApplication::instance())
        return {};
    return QCoreApplication::applicationDirPath() + QLatin1StringView("/resources/textures");
}

std::shared_ptr<const GltfImage> loadImage(const QString& path, const QString& name)
{
    QImage decoded(path);
    if (decoded.isNull() || decoded.width() < 1 || decoded.height() < 1)
        return nullptr;
    decoded = decoded.convertToFormat(QImage::Format_RGBA8888);
    auto image = std::make_shared<GltfImage>();
    image->name = name;
    image->width = decoded.width();
    image->height = decoded.height();
    // Widened before multiplying, so that the byte counts of a large image are not computed in
    // int.
    const qsizetype rowBytes = qsizetype(image->width) * 4;
    image->rgba.resize(rowBytes * image->height);
    for (int row = 0; row < image->height; ++row)
        std::memcpy(image->rgba.data() + rowBytes * row, decoded.constScanLine(image->height - 1 - row),
                    size_t(rowBytes));
    return image;
}

} // namespace

std::shared_ptr<const GltfImage> interiorTexture(InteriorTint tint)
{
    const QString raw = rawValue(tint);
    TextureCache& shared = cache();
    const std::lock_guard lock(shared.mutex);
    if (const auto found = shared.images.find(raw); found != shared.images.end())
        return found->second;
    const QString directory = textureDirectory(shared.directory);
    if (directory.isEmpty())
        return nullptr;
    const QString name = QLatin1StringView("InteriorMap1-") + raw;
    auto image = loadImage(QDir(directory).filePath(name + QLatin1StringView(".png")), name);
    if (image)
        shared.images.emplace(raw, image);
    return image;
}

void setInteriorTextureDirectory(const QString& directory)
{
    TextureCache& shared = cache();
    const std::lock_guard lock(shared.mutex);
    shared.directory = directory;
    // Images already handed out stay valid, since their holders share ownership.
    shared.images.clear();
}

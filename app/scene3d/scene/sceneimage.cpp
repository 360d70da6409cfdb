#include "scene3d/scene/sceneimage.h"

#include <QHash>

#include <cstring>
#include <mutex>

std::shared_ptr<const GltfImage> sceneImage(QImage image, const QString& name)
{
    if (image.isNull())
        return nullptr;
    // Rows bottom first, which is the order the texture data of the scene expects.
    // Both steps work in place on an image no one else holds.
    image.convertTo(QImage::Format_RGBA8888);
    image.mirror(false, true);
    const QImage& rows = image;
    auto out = std::make_shared<GltfImage>();
    out->name = name;
    out->width = rows.width();
    out->height = rows.height();
    // Sized exactly: a resize from empty would reserve room to grow.
    out->rgba = QByteArray(qsizetype(rows.width()) * rows.height() * 4, Qt::Uninitialized);
    for (int y = 0; y < rows.height(); ++y)
        std::memcpy(out->rgba.data() + qsizetype(y) * rows.width() * 4, rows.constScanLine(y),
                    size_t(rows.width()) * 4);
    return out;
}

std::shared_ptr<const GltfImage> sharedSceneImage(const QString& key, const QString& source,
                                                  const std::function<QImage()>& draw)
{
    struct Drawn {
        QString source;
        std::shared_ptr<const GltfImage> image;
    };
    // Scenes are made on the GUI thread and in the picture worker's.
    static std::mutex mutex;
    static QHash<QString, Drawn> drawn;
    std::lock_guard lock(mutex);
    auto found = drawn.find(key);
    if (found == drawn.end() || found->source != source || !found->image) {
        std::shared_ptr<const GltfImage> image = sceneImage(draw(), key);
        if (!image)
            return nullptr;
        found = drawn.insert(key, Drawn{source, std::move(image)});
    }
    // A new image object over the same bytes.
    return std::make_shared<GltfImage>(*found->image);
}

QImage toQImage(const GltfImage& image)
{
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() != qsizetype(image.width) * image.height * 4)
        return {};
    QImage rows(reinterpret_cast<const uchar*>(image.rgba.constData()), image.width, image.height, image.width * 4,
                QImage::Format_RGBA8888);
    return rows.mirrored(false, true);
}

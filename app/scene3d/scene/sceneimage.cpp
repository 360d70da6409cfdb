#include "scene3d/scene/sceneimage.h"

#include <cstring>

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

QImage toQImage(const GltfImage& image)
{
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() != qsizetype(image.width) * image.height * 4)
        return {};
    QImage rows(reinterpret_cast<const uchar*>(image.rgba.constData()), image.width, image.height, image.width * 4,
                QImage::Format_RGBA8888);
    return rows.mirrored(false, true);
}

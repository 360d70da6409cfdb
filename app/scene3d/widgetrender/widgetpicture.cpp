/*
 * Encodes a finished picture and stores it twice, as a PNG file at full size and as a smaller JPEG
 * in the keychain, then asks for the reload. The two copies are independent: when one cannot be
 * made, the other and the reload still go ahead.
 */
#include "scene3d/widgetrender/widgetpicture.h"

#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "widgetreload/widgetreload.h"

#include <QBuffer>
#include <QDir>
#include <QSaveFile>

#include <cmath>

std::optional<QByteArray> widgetJPEGData(const QImage& picture)
{
    if (picture.isNull())
        return std::nullopt;
    constexpr int maxWidth = 768;
    QImage opaque = picture.convertToFormat(QImage::Format_RGB32);
    if (opaque.width() > maxWidth) {
        // A picture of 1000 × 501 becomes 768 × 385 (384.77 rounded). One of 2000 × 1 would round
        // to a height of 0, which the lower bound of 1 prevents.
        const int height = int(std::lround(double(opaque.height()) * maxWidth / opaque.width()));
        opaque = opaque.scaled(maxWidth, std::max(height, 1), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!opaque.save(&buffer, "JPEG", 72) || data.isEmpty())
        return std::nullopt;
    return data;
}

QString widgetCarImagePath()
{
    const QString container = Defaults::containerPath(QString::fromLatin1(kAppGroup));
    return container.isEmpty() ? QString() : QDir(container).filePath(QString::fromLatin1(kWidgetCarImageFile));
}

void writeWidgetPicture(const QImage& picture)
{
    if (picture.isNull())
        return;
    if (const QString path = widgetCarImagePath(); !path.isEmpty()) {
        QSaveFile file(path);
        // Without commit() QSaveFile leaves the existing file as it was, so a failed encoding does
        // not replace it.
        if (file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG"))
            file.commit();
    }
    // In the background: the picture's thread never waits for the keychain.
    if (const std::optional<QByteArray> jpeg = widgetJPEGData(picture))
        sharedKeychainSet(*jpeg, QString::fromLatin1(kWidgetCarImageKeychainKey));
    reloadAllWidgetTimelines();
}

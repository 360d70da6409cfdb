/*
 * Paints the entry's picture and asks for a repaint when the entry changes or is swapped.
 */
#include "widgets/carpicture.h"

#include "widgets/widgetentry.h"

#include <QPainter>

CarPicture::CarPicture(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CarPicture::setEntry(WidgetEntry* entry)
{
    if (m_entry == entry)
        return;
    // Otherwise the old entry's changes would go on repainting this item.
    disconnect(m_connection);
    m_entry = entry;
    if (entry)
        m_connection = connect(entry, &WidgetEntry::changed, this, [this] { update(); });
    update();
    emit entryChanged();
}

void CarPicture::paint(QPainter* painter)
{
    if (!m_entry || m_entry->carImage().isNull())
        return;
    const QImage& image = m_entry->carImage();
    // A 400x200 picture in a 100x100 item becomes 100x50 and is drawn at y = 25.
    const QSizeF fitted = QSizeF(image.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF(0, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}

/*
 * Paints a round, soft shadow whose colour runs from the inner one at the centre to the outer one
 * at the rim, on a transparent image.
 */
#include "scene3d/decorations/shadow.h"

#include <QPainter>
#include <QRadialGradient>

QImage radialShadowImage(const QColor& inner, const QColor& outer, int width, int height)
{
    if (width < 1 || height < 1)
        return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QPointF centre(width / 2.0, height / 2.0);
    // The width alone sets the radius, so a 200 x 100 image keeps only the middle 100 rows of a
    // circle 200 across.
    const qreal radius = width / 2.0;
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, inner);
    gradient.setColorAt(1, outer);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, radius, radius);
    painter.end();
    return image;
}

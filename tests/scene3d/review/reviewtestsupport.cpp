/*
 * Loads the review view into an offscreen renderer, aims its camera, and reads positions and
 * colours back from it. open() has to succeed before the rest is used, since the pointers it fills
 * are null until then. The QML objects are reached by property and method name.
 */
#include "scene3d/review/reviewtestsupport.h"

#include "scene3d/carreview.h"

#include <QMetaObject>
#include <QQuickItem>

// A failed step leaves null, and each later step passes the null on, so the last line alone
// decides the answer. root, review and view belong to the loaded content and are not owned here.
bool ReviewViewFixture::open()
{
    renderer = std::make_unique<OffscreenRenderer>();
    root = renderer->isValid() ? renderer->loadContent(CarReview::viewUrl()) : nullptr;
    review = root ? root->property("review").value<CarReview*>() : nullptr;
    view = root ? root->property("view").value<QQuickItem*>() : nullptr;
    return review && view;
}

void placeCamera(QQuickItem* view3D, const QVector3D& eye, const QVector3D& target, float fieldOfView, float clipNear)
{
    QObject* camera = view3D->property("camera").value<QObject*>();
    camera->setProperty("position", eye);
    camera->setProperty("fieldOfView", fieldOfView);
    camera->setProperty("clipNear", clipNear);
    // Comes after the position is set, since the direction is worked out from where the camera
    // stands.
    QMetaObject::invokeMethod(camera, "lookAt", Q_ARG(QVector3D, target));
}

QPoint projected(QQuickItem* view3D, const QVector3D& world)
{
    QVector3D onScreen;
    QMetaObject::invokeMethod(view3D, "mapFrom3DScene", Q_RETURN_ARG(QVector3D, onScreen), Q_ARG(QVector3D, world));
    return {qRound(onScreen.x()), qRound(onScreen.y())};
}

QColor meanColour(const QImage& image, QPoint at, int radius)
{
    int r = 0, g = 0, b = 0, n = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            // At (0, 0) with radius 3 only 16 of the 49 pixels exist, and the mean is taken over
            // those.
            if (!image.rect().contains(p))
                continue;
            const QRgb pixel = image.pixel(p);
            r += qRed(pixel), g += qGreen(pixel), b += qBlue(pixel), ++n;
        }
    return n ? QColor(r / n, g / n, b / n) : QColor();
}

bool anyNear(const QImage& image, QPoint at, int radius, const std::function<bool(const QColor&)>& test)
{
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            // The bounds test has to come first, so that no pixel outside the image is read.
            if (image.rect().contains(p) && test(image.pixelColor(p)))
                return true;
        }
    }
    return false;
}

QString describe(const QColor& colour)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

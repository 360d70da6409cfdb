#pragma once

// The review view in tests: shown by an offscreen renderer of its own, seen from a
// camera placed anywhere, and probed for where a point of the scene lands and for the
// colours around a pixel.

#include "scene3d/render/offscreenrenderer.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QVector3D>

#include <functional>
#include <memory>

class CarReview;
class QQuickItem;

struct ReviewViewFixture {
    std::unique_ptr<OffscreenRenderer> renderer;
    QQuickItem* root = nullptr; // the view, CarReviewView.qml
    CarReview* review = nullptr; // its controller
    QQuickItem* view = nullptr; // its View3D

    // Makes the renderer and loads the view into it; false when either fails.
    bool open();
};

// Puts the View3D's camera at `eye`, looking at `target`.
void placeCamera(QQuickItem* view3D, const QVector3D& eye, const QVector3D& target, float fieldOfView, float clipNear);

// Where the world-space point lands in the View3D, rounded to a pixel.
QPoint projected(QQuickItem* view3D, const QVector3D& world);

// The mean colour of the (2 radius + 1)² pixels around `at` that lie in the image; an
// invalid colour when none does.
QColor meanColour(const QImage& image, QPoint at, int radius = 3);

// Whether any pixel within `radius` of `at` (in the image) passes `test`.
bool anyNear(const QImage& image, QPoint at, int radius, const std::function<bool(const QColor&)>& test);

// "rgb(r, g, b)", for failure messages.
QString describe(const QColor& colour);

#pragma once

// Hit testing on a View3D through its QML picking API.

#include <QPointF>

#include <functional>

class QQuickItem;
class QQuick3DObject;

// The nearest pickable model under `point` (in the View3D's own coordinates) that
// `skip` does not reject, or nullptr. Only models with `pickable: true` take part.
// The View3D must have been created by a QML engine and its scene rendered at
// least once at its current size.
QQuick3DObject* pickModel(QQuickItem* view3D, const QPointF& point,
                          const std::function<bool(QQuick3DObject*)>& skip = {});

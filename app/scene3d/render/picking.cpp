#include "scene3d/render/picking.h"

#include <QJSValue>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuick3DObject>
#include <QQuickItem>
#include <QVariant>

namespace {

// View3D.pickAll(x, y) gives its hits nearest first; its result type is internal to
// Qt Quick 3D, so the hit objects are taken out of it in QML.
QVariantList hitsAt(QQuickItem* view3D, const QPointF& point)
{
    QQmlContext* context = qmlContext(view3D);
    if (!context)
        return {};
    const QString script = QStringLiteral("(function (hits) { var out = []; for (var i = 0; i < hits.length; ++i) "
                                          "out.push(hits[i].objectHit); return out; })(pickAll(%1, %2))")
                               .arg(point.x(), 0, 'g', 17)
                               .arg(point.y(), 0, 'g', 17);
    QQmlExpression expression(context, view3D, script);
    QVariant result = expression.evaluate();
    if (expression.hasError())
        return {};
    if (result.metaType() == QMetaType::fromType<QJSValue>())
        result = result.value<QJSValue>().toVariant();
    return result.toList();
}

} // namespace

QQuick3DObject* pickModel(QQuickItem* view3D, const QPointF& point, const std::function<bool(QQuick3DObject*)>& skip)
{
    if (!view3D)
        return nullptr;
    for (const QVariant& hit : hitsAt(view3D, point)) {
        auto* model = qobject_cast<QQuick3DObject*>(hit.value<QObject*>());
        if (model && !(skip && skip(model)))
            return model;
    }
    return nullptr;
}

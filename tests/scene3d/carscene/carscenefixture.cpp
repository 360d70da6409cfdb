#include "carscenefixture.h"

#include "scene3d/carnodes/carnames.h"
#include "scene3d/decorations/plate.h"
#include "scene3d/gltf/gltfdocument.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/scenenodes.h"
#include "scene3d/support/standinscene.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QPainter>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuick3DObject>
#include <QtMath>

#include <cmath>
#include <map>

// Signals are known only at run time, so each is connected through its QMetaMethod.
// UniqueConnection keeps a signal shared by several properties, or an object reached twice, from
// counting double.
void ChangeCounter::watch(QObject* object)
{
    if (!object)
        return;
    const QMetaObject* meta = object->metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("changed()"));
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal())
            connect(object, property.notifySignal(), this, slot, Qt::UniqueConnection);
    }
    for (QObject* child : object->children()) {
        // The material state of a model, and its material and texture objects.
        if (child->metaObject()->indexOfSignal("materialsChanged()") >= 0 || child->inherits("QQuick3DMaterial")
            || child->inherits("QQuick3DTexture"))
            watch(child);
    }
}

// Materials are read through the list property as well, since a listed material need not be a
// QObject child of its model. Objects added after this call are not watched.
void ChangeCounter::watchTree(QQuick3DObject* root)
{
    for (QQuick3DObject* node : depthFirst(root)) {
        watch(node);
        if (node->metaObject()->indexOfProperty("materials") >= 0) {
            QQmlListReference list(node, "materials");
            for (qsizetype i = 0; i < list.count(); ++i)
                watch(list.at(i));
        }
    }
}

// Must be reached through a signal: sender() is null on a direct call, and the first eight changes
// dereference it. Later changes only raise the count.
void ChangeCounter::changed()
{
    ++count;
    if (what.size() < 8) {
        const QObject* from = sender();
        const QMetaMethod signal = from->metaObject()->method(senderSignalIndex());
        what << from->objectName() + QLatin1Char(':') + QString::fromLatin1(signal.name());
    }
}

CarSceneFixture::CarSceneFixture()
{
    standin::useTestAtlas();
}

CarSceneFixture::~CarSceneFixture()
{
    destroy();
}

void CarSceneFixture::destroy()
{
    // The coordinator goes first because it was built on a raw pointer to the stage. Both resets
    // accept an empty pointer, so destroy() may run repeatedly.
    coordinator.reset();
    stage.reset();
}

SceneCarInputs CarSceneFixture::defaultInputs()
{
    SceneCarInputs inputs;
    inputs.modelURL = QUrl::fromLocalFile(QStringLiteral("/models/solvane8.glb"));
    inputs.plate = QStringLiteral("鲁A·12345");
    inputs.modelState.mirrorsFolded = true;
    return inputs;
}

// The clock, gate and recorded hand-offs are not reset here, so a second make() carries on with
// what the first one left in them.
void CarSceneFixture::make(CarVariant variant, const SceneCarInputs& given, bool andUpdate, bool withModel)
{
    destroy();
    inputs = given;
    stage.reset(standin::factory().createNode(nullptr, QStringLiteral("stage")));
    coordinator = std::make_unique<SceneCarCoordinator>(standin::factory(), clock, gate);
    // Set before the scene is made, so that the recorder is already in place during the build.
    coordinator->setWidgetRenderHandOff(&handOff);
    coordinator->make(stage.get(), withModel ? &standin::parsed(variant) : nullptr, inputs);
    if (andUpdate)
        coordinator->update(inputs);
}

void CarSceneFixture::makeHeldBack(const SceneCarInputs& given)
{
    destroy();
    inputs = given;
    stage.reset(standin::factory().createNode(nullptr, QStringLiteral("stage")));
    coordinator = std::make_unique<SceneCarCoordinator>(standin::factory(), clock, gate);
    coordinator->setWidgetRenderHandOff(&handOff);
    coordinator->makeHeldBack(stage.get(), &standin::parsed(CarVariant::Complete), inputs);
    coordinator->update(inputs);
}

void CarSceneFixture::update(const SceneCarInputs& next)
{
    inputs = next;
    coordinator->update(inputs);
}

QQuick3DObject* CarSceneFixture::node(const QString& text) const
{
    return coordinator->carPivot() ? collectNodesContaining(coordinator->carPivot(), text).value(0) : nullptr;
}

// A turn by t about y has scalar cos(t/2) and y sin(t/2): 90° gives 0.7071 and 0.7071, hence 2 *
// 0.7854 = 1.5708. The negated quaternion is the same turn but yields -4.712, a full circle away.
float yawOf(const QQuaternion& q)
{
    return 2 * std::atan2(q.y(), q.scalar());
}

float pitchOf(const QQuaternion& q)
{
    return 2 * std::atan2(q.x(), q.scalar());
}

bool sameTurn(const QQuaternion& a, const QQuaternion& b, float tolerance)
{
    return std::abs(QQuaternion::dotProduct(a.normalized(), b.normalized())) > 1 - tolerance;
}

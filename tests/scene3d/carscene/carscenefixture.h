#pragma once

// A coordinator over the stand-in car, on a virtual clock and a gate of its own,
// with a recording widget hand-off; and a counter of every change made to the
// objects of a scene.

#include "modelgen/carmodel.h"
#include "scene3d/animation/frameclock.h"
#include "scene3d/carscene/scenecarcoordinator.h"
#include "scene3d/carscene/widgethandoff.h"
#include "scene3d/motion/introgate.h"
#include "scene3d/support/standinscene.h"

#include <QList>
#include <QObject>
#include <QQuaternion>
#include <QTemporaryDir>

#include <memory>

class QQmlEngine;
class SceneFactory;

struct RecordingHandOff : WidgetRenderHandOff {
    QList<WidgetRenderRequest> requests;
    QList<bool> introCompletedAt;
    int flushes = 0;
    void request(const WidgetRenderRequest& r, bool introCompleted) override
    {
        requests.append(r);
        introCompletedAt.append(introCompleted);
    }
    void flush() override { ++flushes; }
};

// Counts the changes of every property (and every material) of the objects it
// watches.
class ChangeCounter : public QObject {
    Q_OBJECT
public:
    // The node, its descendants, their lights and their material objects.
    void watchTree(QQuick3DObject* root);
    void watch(QObject* object);
    int count = 0;
    QStringList what; // the first changes, for failure messages

public slots:
    void changed();
};

class CarSceneFixture {
public:
    CarSceneFixture();
    ~CarSceneFixture();

    // The default inputs: the vehicle closed and locked, lights 3, silver.
    static SceneCarInputs defaultInputs();

    // Makes the scene; the first update follows at once unless `update` is false.
    void make(CarVariant variant = CarVariant::Complete, const SceneCarInputs& inputs = defaultInputs(),
              bool update = true, bool withModel = true);
    // Makes the scene with the car held back (SceneCarCoordinator::makeHeldBack()), and
    // the first update.
    void makeHeldBack(const SceneCarInputs& inputs = defaultInputs());
    void update(const SceneCarInputs& inputs);
    void destroy();

    VirtualFrameClock clock;
    IntroGate gate;
    RecordingHandOff handOff;
    std::unique_ptr<QQuick3DObject> stage;
    std::unique_ptr<SceneCarCoordinator> coordinator;
    SceneCarInputs inputs;

    SceneCarCoordinator& scene() { return *coordinator; }
    QQuick3DObject* node(const QString& text) const; // first car node whose name contains it
};

// The angle about y of a rotation that turns only about y (radians).
float yawOf(const QQuaternion& q);
float pitchOf(const QQuaternion& q);
bool sameTurn(const QQuaternion& a, const QQuaternion& b, float tolerance = 1e-4f);

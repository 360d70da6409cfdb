#pragma once

// The exterior 3D car scene: the stage (camera, studio lights, floor with the
// car's reflection), the car dressed in the owner's paint, appearance, plate and
// ambient light, rigged to show the vehicle's state (or demo mode's), and moved by
// the owner's gestures, the drive-in and the lift. It composes the pieces that do
// this work (CarStage, CarDressing, CarRigs, CarMotion) and hands its inputs on to
// the widget car picture. The view (SceneCarView.qml) hosts a View3D whose scene
// holds the stage node given to make(), binds the environment to the properties
// here and forwards its pointer input.
//
// make() builds once; update() pushes every input, in a fixed order, changing
// only what differs from what was last applied, so that an update repeating the
// same inputs touches no node, light or material; setLiftProgress() pushes the
// lift alone. All timed changes run on the frame clock given; nothing of this
// object (no frame hook, no timer) outlives it. Main thread only.

#include "appearance/appearance.h"
#include "scene3d/animation/animator.h"
#include "scene3d/carscene/widgethandoff.h"
#include "scene3d/carstate/carstate.h"
#include "scene3d/dressing/cardressing.h"
#include "scene3d/motion/carmotion.h"
#include "scene3d/rigs/carrigs.h"
#include "scene3d/stage/carstage.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuick3DObject>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class FrameClock;
class IntroGate;
class SceneFactory;
struct GltfDocument;

// Everything the scene shows, as its host passes it on every update.
struct SceneCarInputs {
    QUrl modelURL; // the model file, for the widget picture
    QColor bg = QColor(0x35, 0x35, 0x3A); // page, scene and floor colour
    RgbColor paint = RgbColor::fromRgb24(0xB3BAC4);
    QString plate;
    bool isActive = true; // the page is on screen
    double modelScale = 1.25;
    ModelAppearance appearance;
    int lightCount = 3;
    double widgetPoseYaw = 0;
    double widgetPosePitch = 0;
    std::optional<CarModelState> demoState; // replaces modelState in the car
    std::optional<bool> demoLights; // demo mode's lamp override
    double liftProgress = 0; // how far the page's cards cover the car, 0...1
    bool acPanelOpen = false; // taps then close the panel
    CarModelState modelState; // the vehicle's state
};

class SceneCarCoordinator : public QObject {
    Q_OBJECT

public:
    SceneCarCoordinator(SceneFactory& factory, FrameClock& clock, IntroGate& intro, QObject* parent = nullptr);
    ~SceneCarCoordinator() override;

    void setWidgetRenderHandOff(WidgetRenderHandOff* handOff); // nullptr: none
    // Before make(): the root of a second view's scene for the floor reflection
    // (see CarStage::build()).
    void setReflectionStage(QQuick3DObject* stage) { m_reflectionStage = stage; }
    // What a pan's press is tested against: the model under a view point. Without
    // it every pan on the car may begin.
    void setHitTest(std::function<QQuick3DObject*(QPointF)> hitTest) { m_motion.setHitTest(std::move(hitTest)); }

    // Builds the stage into `stage` and, from `document`, the car; without a
    // document (the file could not be read) the stage stays empty of a car, and
    // pans, rigs and paint then change nothing.
    void make(QQuick3DObject* stage, const GltfDocument* document, const SceneCarInputs& inputs);
    // As make(), with the car held back: drawn too small to be seen and with its parts
    // hidden, which revealStep() shows over the frames that follow, first in the car's
    // view and then in its reflection's, so that the renderer prepares the shaders of
    // the car's materials a few at a time instead of all in one long frame. The size
    // rule, the gestures and the drive-in take the car once every part has been shown;
    // updates apply meanwhile.
    void makeHeldBack(QQuick3DObject* stage, const GltfDocument* document, const SceneCarInputs& inputs);
    // Once a frame of a held-back car: shows every hidden part whose looks (see
    // materialLook()) are all among those already shown in its view, and one part with
    // a look not yet shown. With nothing left to show it lets the car go at its size,
    // prepares the drive-in and answers false; false also without a held-back car.
    bool revealStep();
    bool isHeldBack() const { return m_heldBack; }
    // What of a material decides the shaders that draw it: two materials of one look
    // are drawn by the same shaders.
    static QString materialLook(const SceneMaterial& material);
    void update(const SceneCarInputs& inputs);
    // The size of the view that shows the scene (points), whose shape the camera's
    // field of view follows; a view without a size changes nothing.
    void setViewSize(QSizeF size) { m_stage->setViewSize(size); }
    // The lift alone, as the page's cards move (every frame of their spring): it
    // touches nothing but the lift, which moves the camera and the car's size.
    void setLiftProgress(double value);

    // --- For the view to bind -----------------------------------------------------
    QColor backgroundColor() const { return m_stage->backgroundColor(); }
    double environmentIntensity() const { return m_stage->environmentIntensity(); }
    QQuick3DObject* camera() const { return m_stage->camera(); }
    QQuick3DObject* reflectionCamera() const { return m_stage->reflectionCamera(); } // in the reflection stage

    // --- Pointer input (view points) ---------------------------------------------
    bool panMayBegin(QPointF pressPoint) const { return m_motion.panMayBegin(pressPoint); }
    void panBegan() { m_motion.panBegan(); }
    void panChanged(QPointF translation) { m_motion.panChanged(translation); } // since the last call
    void panEnded() { m_motion.panEnded(); }
    void pinchBegan() { m_motion.pinchBegan(); }
    void pinchChanged(double scale) { m_motion.pinchChanged(scale); } // since the pinch began
    void pinchEnded() { m_motion.pinchEnded(); }
    void tap(QPointF point) { m_motion.tap(point); }
    void twoFingerDoubleTap() { m_motion.twoFingerDoubleTap(); }

    // --- What tests look at --------------------------------------------------------
    // The container that holds the whole car; none without a car.
    QQuick3DObject* carPivot() const { return m_carPivot; }
    // The state the car shows: demo mode's when on, else the vehicle's.
    const std::optional<CarModelState>& effectiveState() const { return m_rigs.shownState(); }
    const Animator& animator() const { return m_animator; }
    const CarStage& stage() const { return *m_stage; }
    const CarDressing& dressing() const { return m_dressing; }
    const CarRigs& rigs() const { return m_rigs; }
    const CarMotion& motion() const { return m_motion; }

signals:
    void backgroundColorChanged();
    void environmentIntensityChanged();
    void modelTapped();
    void blankTapped();
    void demoRequested();

private:
    void build(QQuick3DObject* stage, const GltfDocument* document, const SceneCarInputs& inputs);
    void setDemoOverride(const std::optional<CarModelState>& state);
    void applyModelState();
    void setDemoLights(std::optional<bool> value);

    SceneFactory& m_factory;
    WidgetRenderHandOff* m_widgetRender;
    Animator m_animator;
    std::unique_ptr<CarStage> m_stage;
    CarDressing m_dressing;
    CarRigs m_rigs;
    CarMotion m_motion;

    bool m_made = false;
    bool m_heldBack = false;
    QList<QPointer<QQuick3DObject>> m_hiddenParts; // in the order they are shown
    QList<QPointer<QQuick3DObject>> m_shownParts;
    bool m_reflectionHeldBack = false; // shown after the car
    QSet<QString> m_shownLooks;
    QPointer<QQuick3DObject> m_reflectionStage;
    QPointer<QQuick3DObject> m_carPivot;

    std::optional<CarModelState> m_lastRawState;
    std::optional<CarModelState> m_demoOverride;
    std::optional<bool> m_lastDemoLights;
};

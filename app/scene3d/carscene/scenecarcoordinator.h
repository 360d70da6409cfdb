#pragma once

// The exterior 3D car scene's live state and work: the stage (camera, five lights,
// reflective floor), the car dressed in the owner's paint, appearance, plate and
// ambient light, its rigs moved to show the vehicle's state, the gestures, the
// drive-in and the lift. The view (SceneCarView.qml) hosts a View3D whose scene
// holds the stage node given to make(), binds the environment to the properties
// here and forwards its pointer input; everything else happens here.
//
// make() builds once; update() pushes every input, in a fixed order, changing
// only what differs from what was last applied, so that an update repeating the
// same inputs touches no node, light or material. All timed changes run on the
// frame clock given; nothing of this object (no frame hook, no timer) outlives it.
// Main thread only.

#include "appearance/appearance.h"
#include "scene3d/animation/animator.h"
#include "scene3d/animation/liftfollower.h"
#include "scene3d/carnodes/carnodes.h"
#include "scene3d/carscene/carrules.h"
#include "scene3d/carscene/widgethandoff.h"
#include "scene3d/carstate/carstate.h"
#include "scene3d/scene/scenematerial.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuaternion>
#include <QQuick3DObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVector3D>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class IntroGate;
class MirroredCopy;
class QQuick3DObject;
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
    // The camera's horizontal field of view: 2 atan(0.5206), about 55°.
    static float horizontalFieldOfView();

    SceneCarCoordinator(SceneFactory& factory, FrameClock& clock, IntroGate& intro, QObject* parent = nullptr);
    ~SceneCarCoordinator() override;

    void setWidgetRenderHandOff(WidgetRenderHandOff* handOff); // nullptr: none
    // Before make(): the root of a second view's scene, where the floor reflection
    // then goes with a camera of its own that follows the main one; that view draws
    // the reflection under a main view with a transparent background. Without it
    // the reflection stays in the stage.
    void setReflectionStage(QQuick3DObject* stage) { m_reflectionStage = stage; }
    // What a pan's press is tested against: the model under a view point. Without
    // it every pan on the car may begin.
    void setHitTest(std::function<QQuick3DObject*(QPointF)> hitTest) { m_hitTest = std::move(hitTest); }

    // Builds the stage into `stage` and, from `document`, the car; without a
    // document (the file could not be read) the stage stays empty of a car, and
    // pans, rigs and paint then change nothing.
    void make(QQuick3DObject* stage, const GltfDocument* document, const SceneCarInputs& inputs);
    bool isMade() const { return m_made; }
    void update(const SceneCarInputs& inputs);

    // --- For the view to bind -----------------------------------------------------
    QColor backgroundColor() const { return m_appliedBg.value_or(QColor()); }
    double environmentIntensity() const { return m_environmentIntensity; }
    QQuick3DObject* camera() const { return m_camera; }
    QQuick3DObject* reflectionCamera() const { return m_reflectionCamera; } // in the reflection stage

    // --- Pointer input (view points) ---------------------------------------------
    bool panMayBegin(QPointF pressPoint) const;
    void panBegan();
    void panChanged(QPointF translation); // since the last call
    void panEnded();
    void pinchBegan();
    void pinchChanged(double scale); // since the pinch began
    void pinchEnded();
    void tap(QPointF point);
    void twoFingerDoubleTap();

    // --- What tests look at --------------------------------------------------------
    QQuick3DObject* carPivot() const { return m_carPivot; }
    QQuick3DObject* floor() const { return m_floor; }
    MirroredCopy* reflection() const { return m_reflection.get(); }
    struct Lights {
        QQuick3DObject* ambient = nullptr;
        QQuick3DObject* key = nullptr;
        QQuick3DObject* spot = nullptr;
        QQuick3DObject* fill = nullptr;
        QQuick3DObject* rim = nullptr;
    };
    const Lights& lights() const { return m_lights; }
    // The lights of the reflection: the same lights mirrored in the floor, lighting
    // the mirrored car alone (as the real ones light the real car alone), so that
    // the reflection shows the car as lit from above.
    const Lights& reflectionLights() const { return m_reflectionLights; }
    int appliedLightCount() const { return m_appliedLightCount; }
    float userScale() const { return m_userScale; }
    float baseScale() const { return m_baseScale; }
    float lift() const { return m_liftP; }
    float carYaw() const { return m_yaw; }
    QVector3D restCameraPosition() const { return m_restPos; }
    QVector3D restCameraTarget() const { return m_restTarget; }
    bool isIntroPlayed() const { return m_introPlayed; }
    bool isIntroCompleted() const { return m_introCompleted; }
    bool isSpinning() const;
    bool isDrivingIn() const;
    bool isCameraGestureActive() const { return m_cameraGestureActive; }
    const Animator& animator() const { return m_animator; }
    const std::optional<CarModelState>& effectiveState() const { return m_lastEffectiveState; }
    bool lightsShownOn() const { return m_currentLightsOn; }

    const std::array<std::optional<DoorRig>, 4>& doorRigs() const { return m_doorRigs; }
    const QList<MirrorRig>& mirrorRigs() const { return m_mirrorRigs; }
    const QList<QQuick3DObject*>& wheelPivots() const { return m_wheelPivots; }
    QQuick3DObject* sunroofPivot() const { return m_sunroofPivot; }
    QVector3D sunroofHome() const { return m_sunroofHome; }
    float sunroofSlide() const { return m_sunroofSlide; }
    QQuick3DObject* trunkPivot() const { return m_trunkPivot; }
    QQuick3DObject* hoodPivot() const { return m_hoodPivot; }
    const QList<QQuick3DObject*>& ambientStripNodes() const { return m_stripNodes; }
    // A model and the index of one of its materials.
    struct MaterialSlot {
        QQuick3DObject* model = nullptr;
        int index = 0;
    };
    const QList<MaterialSlot>& paintMaterials() const { return m_paintMaterials; }
    const QList<MaterialSlot>& plateMaterials() const { return m_plateMaterials; }
    struct LampMaterial {
        MaterialSlot slot;
        bool isHead = false;
        SceneMaterial off; // the lamp as loaded, unlit
    };
    const QList<LampMaterial>& lampMaterials() const { return m_lampMats; }
    // The lamp's look lit or unlit.
    static SceneMaterial lampLook(const LampMaterial& lamp, bool on);
    // The ambient strips' colour now: nothing when they are off.
    std::optional<QColor> ambientStripColour() const;

signals:
    void backgroundColorChanged();
    void environmentIntensityChanged();
    void modelTapped();
    void blankTapped();
    void demoRequested();

private:
    // Stage
    Lights makeLights(QQuick3DObject* parent);
    void applyLightCount(int count);
    void applyBackground(const QColor& bg);
    void applyUserScale(double scale);
    void attachCarPivot(QQuick3DObject* node);
    void applyCarScale();
    void poseCamera(const QVector3D& position, const QVector3D& target);
    void easeCameraToRest(double seconds, Easing easing);

    // Materials
    void capturePristineMaterials(QQuick3DObject* root);
    QList<MaterialSlot> restyleMaterials(QQuick3DObject* root, const RgbColor& paint,
                                         const ModelAppearance& appearance);
    void applyPaint(const RgbColor& paint, const ModelAppearance& appearance);
    QList<MaterialSlot> installPlateMaterials(QQuick3DObject* root, const QString& plate);
    void prepareLampMaterials(QQuick3DObject* root);
    void applyLamps(double seconds = 0);
    void setDemoLights(std::optional<bool> value);
    void applyAmbientStrips();

    // Rigs and state
    void buildRigs(QQuick3DObject* root);
    void buildAmbientStrips(QQuick3DObject* root);
    void setDemoOverride(const std::optional<CarModelState>& state);
    void applyModelState();
    void turnTo(QQuick3DObject* node, const QQuaternion& rotation, double seconds);
    void moveTo(QQuick3DObject* node, const QVector3D& position, double seconds);

    // Intro, spin, lift
    void prepareIntro(QQuick3DObject* container);
    void playIntro(QQuick3DObject* container);
    void finishIntro(QQuick3DObject* container);
    void completeIntro();
    void startSpin();
    void stopSpin();
    void setCarYaw(float yaw);
    void setWheelTurn(float angle);
    void onLift(double value);
    void flushWidgetRender();

    SceneFactory& m_factory;
    FrameClock& m_clock;
    IntroGate& m_intro;
    WidgetRenderHandOff* m_widgetRender;
    std::function<QQuick3DObject*(QPointF)> m_hitTest;
    Animator m_animator;
    LiftFollower m_lift;

    bool m_made = false;
    QPointer<QQuick3DObject> m_camera;
    QPointer<QQuick3DObject> m_carPivot;
    QPointer<QQuick3DObject> m_floor;
    std::unique_ptr<MirroredCopy> m_reflection;
    QPointer<QQuick3DObject> m_reflectionStage;
    QPointer<QQuick3DObject> m_reflectionCamera;

    // Camera rest pose and gestures
    QVector3D m_restPos;
    QVector3D m_restTarget;
    bool m_cameraGestureActive = false;
    double m_cameraRestoreUntil = 0;
    float m_yaw = 0;
    double m_lastPanEnd = -1e9;
    bool m_acPanelOpen = false;

    // Lift
    float m_liftP = 0;

    // Intro
    bool m_introPlayed = false;
    bool m_introCompleted = false;
    QMetaObject::Connection m_introObserver;

    // Lights
    Lights m_lights;
    Lights m_reflectionLights;
    int m_appliedLightCount = -1;

    // Scale
    float m_baseScale = 1;
    float m_userScale = 1.25f;

    // Background
    std::optional<QColor> m_appliedBg;
    double m_environmentIntensity = 0.7;

    // Materials
    QSet<const QQuick3DObject*> m_pristine; // models whose file materials are kept
    QList<MaterialSlot> m_paintMaterials;
    std::optional<RgbColor> m_appliedPaint;
    std::optional<ModelAppearance> m_appliedAppearance;
    QList<MaterialSlot> m_plateMaterials;
    QString m_currentPlate;
    QList<LampMaterial> m_lampMats;
    bool m_currentLightsOn = false;
    bool m_lampsHeadingOn = false; // where a running lamp change goes
    std::optional<bool> m_lastDemoLights;
    SceneMaterial m_stripMaterial;
    QList<QQuick3DObject*> m_stripNodes;

    // Rigs and state
    std::array<std::optional<DoorRig>, 4> m_doorRigs;
    QList<MirrorRig> m_mirrorRigs;
    QList<QQuick3DObject*> m_wheelPivots;
    QPointer<QQuick3DObject> m_sunroofPivot;
    QPointer<QQuick3DObject> m_trunkPivot;
    QPointer<QQuick3DObject> m_hoodPivot;
    QVector3D m_sunroofHome;
    float m_sunroofSlide = 0;
    std::optional<CarModelState> m_lastRawState;
    std::optional<CarModelState> m_lastEffectiveState;
    std::optional<CarModelState> m_demoOverride;
    std::optional<bool> m_demoAmbientOn;
};

#pragma once

// How the exterior car moves besides its state, and how the camera looks at it:
// the camera's rest pose; the owner's gestures (a drag that starts on the car turns
// it and raises the camera, a pinch zooms, taps report to the page, a two-finger
// double tap asks for demo mode); the drive-in once per run and the turntable
// after it; the lift, which lowers the camera and shrinks the car as the page's
// cards rise; and the car's size. Everything timed runs on the frame clock and
// the animator given, and nothing of it (no frame hook, no observer) outlives this
// object. Main thread only.

#include "scene3d/animation/animator.h"
#include "scene3d/animation/liftfollower.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuick3DObject>
#include <QVector3D>

#include <functional>

class CarRigs;
class FrameClock;
class IntroGate;

class CarMotion : public QObject {
    Q_OBJECT

public:
    CarMotion(FrameClock& clock, Animator& animator, IntroGate& intro, QObject* parent = nullptr);
    ~CarMotion() override;

    // The camera it poses; posed at its rest pose at once.
    void setCamera(QQuick3DObject* camera);
    // The car's container as normalisation left it (its x scale is the base that
    // the size rule multiplies), and the rigs whose wheels the drive-in rolls. The
    // car is scaled at once.
    void setCar(QQuick3DObject* car, CarRigs* rigs);
    // The drive-in, once, after setCar(): at once when the splash has handed over,
    // else with the car parked beside the stage until it does. A later scene of
    // the run starts at home, turning.
    void prepareIntro();
    // What a pan's press is tested against: the model under a view point. Without
    // it every pan on the car may begin.
    void setHitTest(std::function<QQuick3DObject*(QPointF)> hitTest) { m_hitTest = std::move(hitTest); }

    // Held back, the car is drawn too small to be seen, whatever its size would be.
    void setCarHeldBack(bool held);
    // The owner's model size, held to 0.85...1.25.
    void setUserScale(double scale);
    // How far the page's cards cover the car, held to 0...1; the lift follows it
    // smoothly, moving only the camera and the car's size.
    void setLiftTarget(double value);
    // While the A/C panel is open every tap closes it.
    void setAcPanelOpen(bool open) { m_acPanelOpen = open; }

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
    float userScale() const { return m_userScale; }
    float baseScale() const { return m_baseScale; }
    float lift() const { return m_liftP; }
    float carYaw() const { return m_yaw; }
    QVector3D restCameraTarget() const { return m_restTarget; }
    bool isIntroCompleted() const { return m_introCompleted; }
    bool isSpinning() const;
    bool isDrivingIn() const;
    bool isCameraGestureActive() const { return m_cameraGestureActive; }

signals:
    void modelTapped();
    void blankTapped();
    void demoRequested();
    // The drive-in has completed, a later scene has started turning at once, or a
    // pan on the car has begun (which cuts any drive-in short, and is sent every
    // time): a widget picture that waited for the drive-in may go.
    void introCompleted();

private:
    void poseCamera(const QVector3D& position, const QVector3D& target);
    void easeCameraToRest(double seconds, Easing easing);
    void applyCarScale();
    // Puts the car's footprint middle at `place` (see placeCar()).
    void moveCar(const QVector3D& place);
    // Moves the container so that the middle of the car's footprint stands at
    // m_place at the car's present turn and size.
    void placeCar();
    void playIntro();
    void finishIntro();
    void completeIntro();
    void startSpin();
    void stopSpin();
    void setCarYaw(float yaw);
    void setWheelTurn(float angle);
    void onLift(double value);

    FrameClock& m_clock;
    Animator& m_animator;
    IntroGate& m_intro;
    std::function<QQuick3DObject*(QPointF)> m_hitTest;
    LiftFollower m_lift;
    QPointer<QQuick3DObject> m_camera;
    QPointer<QQuick3DObject> m_car;
    CarRigs* m_rigs = nullptr;

    // Camera rest pose and gestures
    QVector3D m_restPos;
    QVector3D m_restTarget;
    bool m_cameraGestureActive = false;
    double m_cameraRestoreUntil = 0;
    float m_yaw = 0;
    double m_lastPanEnd = -1e9;
    bool m_acPanelOpen = false;

    float m_liftP = 0;

    // Intro
    bool m_introPlayed = false;
    bool m_introCompleted = false;
    QMetaObject::Connection m_introObserver;

    // Where the car stands, and the point of the container that stands there
    QVector3D m_place;
    QVector3D m_anchor;

    // Scale
    float m_baseScale = 1;
    bool m_heldBack = false;
    float m_userScale = 1.25f;
};

/*
 * Turns gestures, the lift and the drive-in into poses of one car node and one camera node. Timed
 * movements run as animator entries keyed by this object ("intro", "spin") or by the camera
 * ("pose"), so a gesture can stop exactly the one it would fight with. A change of the car's turn,
 * place or size ends in placeCar(), which works out the node's position afresh from m_place and
 * m_anchor. setCar() has to come before prepareIntro(), which does nothing without a car.
 */
#include "scene3d/motion/carmotion.h"

#include "scene3d/motion/introgate.h"
#include "scene3d/motion/motionrules.h"
#include "scene3d/rigs/carrigs.h"
#include "scene3d/scene/scenenodes.h"

#include <QQuick3DObject>

#include <algorithm>
#include <cmath>

namespace {

// Where the car waits for the drive-in, 5.8 from the origin, and how it comes.
const QVector3D introStart(4.1012f, 0, -4.1012f);
// The length of introStart, 4.1012 × √2, by which playIntro() divides to get the share of the way
// driven.
constexpr float introDistance = 5.8f;
constexpr double introSeconds = 0.9;
constexpr float wheelRadius = 0.343f;
constexpr double spinSeconds = 32; // per turn
constexpr float yawPerPoint = 0.0075f;

// Climbs from the node through its parents; the node itself counts as within. A null node gives
// false, so a press that hits nothing starts no pan.
bool isWithin(const QQuick3DObject* node, const QQuick3DObject* ancestor)
{
    for (const QQuick3DObject* at = node; at; at = parentNode(at)) {
        if (at == ancestor)
            return true;
    }
    return false;
}

} // namespace

CarMotion::CarMotion(FrameClock& clock, Animator& animator, IntroGate& intro, QObject* parent)
    : QObject(parent), m_clock(clock), m_animator(animator), m_intro(intro),
      m_lift(clock, [this](double value) { onLift(value); }), m_restPos(restPosition(0)), m_restTarget(restTarget(0))
{
}

CarMotion::~CarMotion()
{
    disconnect(m_introObserver);
    stopSpin();
    m_animator.stop({this, "intro"});
}

void CarMotion::setCamera(QQuick3DObject* camera)
{
    m_camera = camera;
    poseCamera(m_restPos, m_restTarget);
}

void CarMotion::setCar(QQuick3DObject* car, CarRigs* rigs)
{
    m_car = car;
    m_rigs = rigs;
    m_baseScale = scale(car).x();
    // Normalisation moved the container so that the middle of the car's footprint
    // stood at the origin; that point of the car stays where the car is placed,
    // however it is turned or sized.
    m_anchor = m_baseScale != 0 ? -position(car) / m_baseScale : QVector3D();
    m_place = QVector3D();
    applyCarScale();
}

// --- Size --------------------------------------------------------------------------

void CarMotion::setUserScale(double scale)
{
    // Clamped before the comparison, so 1.3 after 1.25 changes nothing.
    const float s = clampedUserScale(scale);
    if (s == m_userScale)
        return;
    m_userScale = s;
    applyCarScale();
}

void CarMotion::setCarHeldBack(bool held)
{
    if (held == m_heldBack)
        return;
    m_heldBack = held;
    applyCarScale();
}

void CarMotion::applyCarScale()
{
    if (!m_car)
        return;
    // Held back: a thousandth of its size, a speck at most.
    setScale(m_car, carScale(m_baseScale, m_userScale, m_liftP) * (m_heldBack ? 0.001f : 1.0f));
    // Scaling works about the node's own origin, not the footprint's middle, so the position has
    // to be worked out again or the car would slide.
    placeCar();
}

void CarMotion::moveCar(const QVector3D& place)
{
    m_place = place;
    placeCar();
}

void CarMotion::placeCar()
{
    // Puts the scaled and turned anchor on m_place. A node handed over at x = 1 with base scale
    // 0.5 has its anchor at x = -2; unturned, at that scale and with m_place at the origin, it
    // goes back to 0 - 0.5 × -2 = 1.
    if (m_car)
        setPosition(m_car, m_place - rotation(m_car).rotatedVector(scale(m_car) * m_anchor));
}

// --- Camera ------------------------------------------------------------------------

void CarMotion::poseCamera(const QVector3D& position, const QVector3D& target)
{
    lookAt(m_camera, position, target);
}

void CarMotion::easeCameraToRest(double seconds, Easing easing)
{
    if (!m_camera)
        return;
    const QVector3D fromPos = position(m_camera);
    const QQuaternion fromTurn = rotation(m_camera);
    // Start and end are fixed here: a rest pose that changes while the easing runs is not
    // followed.
    const QVector3D toPos = m_restPos;
    const QQuaternion toTurn = lookAtRotation(m_restPos, m_restTarget).value_or(fromTurn);
    // The camera may be destroyed before the animation ends; the guarded pointer then turns each
    // further step into nothing.
    QPointer<QQuick3DObject> camera = m_camera;
    m_animator.animate({camera.data(), "pose"}, seconds, easing, [=](double p) {
        if (!camera)
            return;
        setPosition(camera, fromPos + (toPos - fromPos) * float(p));
        setRotation(camera, QQuaternion::slerp(fromTurn, toTurn, float(p)));
    });
}

// --- Gestures --------------------------------------------------------------------

bool CarMotion::panMayBegin(QPointF pressPoint) const
{
    if (!m_hitTest || !m_car)
        return true;
    return isWithin(m_hitTest(pressPoint), m_car);
}

void CarMotion::panBegan()
{
    if (!m_car)
        return;
    // Keeps onLift() from posing the camera while the finger does.
    m_cameraGestureActive = true;
    stopSpin();
    finishIntro();
    // A running return to rest would otherwise overwrite the dragged pose on its next step.
    m_animator.stop({m_camera.data(), "pose"});
}

void CarMotion::panChanged(QPointF translation)
{
    if (!m_car || !m_camera)
        return;
    // The translation is only what came since the last call, so it adds to the present yaw: 100
    // points turn the car by 0.75 rad.
    setCarYaw(m_yaw + float(translation.x()) * yawPerPoint);
    if (translation.y() != 0) {
        // The drag moves the rest pose itself, so the next step goes on from the raised camera;
        // panEnded() puts the pose back.
        m_restPos = draggedCameraPosition(m_restPos, m_restTarget, float(translation.y()));
        poseCamera(m_restPos, m_restTarget);
    }
}

void CarMotion::panEnded()
{
    if (!m_car)
        return;
    const double now = m_clock.now();
    m_cameraGestureActive = false;
    // As long as the easing below, so that a lift change does not pose the camera in the middle of
    // it.
    m_cameraRestoreUntil = now + 0.55;
    m_lastPanEnd = now;
    startSpin();
    if (m_camera) {
        // Drops the elevation gained by dragging and takes the pose that belongs to the present
        // lift.
        m_restPos = restPosition(m_liftP);
        m_restTarget = restTarget(m_liftP);
        easeCameraToRest(0.55, Easing::EaseInOut);
    }
}

void CarMotion::pinchBegan()
{
    if (!m_camera)
        return;
    m_cameraGestureActive = true;
    m_animator.stop({m_camera.data(), "pose"});
}

void CarMotion::pinchChanged(double scale)
{
    if (!m_camera)
        return;
    const std::optional<float> yaw = m_car ? std::optional<float>(m_yaw) : std::nullopt;
    // The scale counts from the start of the pinch, so each step is worked out from the unchanged
    // rest pose, not from the camera's present place. A factor of 1.25 puts the camera at 0.8 of
    // the rest distance.
    const float s = pinchFactor(float(scale), m_restPos, m_restTarget, yaw);
    poseCamera(m_restTarget + (m_restPos - m_restTarget) / s, m_restTarget);
}

void CarMotion::pinchEnded()
{
    if (!m_camera)
        return;
    m_cameraGestureActive = false;
    m_cameraRestoreUntil = m_clock.now() + 0.35;
    easeCameraToRest(0.35, Easing::EaseOut);
}

void CarMotion::tap(QPointF point)
{
    // m_lastPanEnd starts at -1e9, so a tap before the first pan is not mistaken for the end of
    // one.
    switch (tapTarget(point, m_clock.now() - m_lastPanEnd, m_acPanelOpen, m_liftP)) {
    case TapTarget::Ignored:
        break;
    case TapTarget::Model:
        emit modelTapped();
        break;
    case TapTarget::Blank:
        emit blankTapped();
        break;
    }
}

void CarMotion::twoFingerDoubleTap()
{
    emit demoRequested();
}

// --- Turntable -------------------------------------------------------------------

bool CarMotion::isSpinning() const
{
    return m_animator.isRunning({this, "spin"});
}

bool CarMotion::isDrivingIn() const
{
    return m_animator.isRunning({this, "intro"});
}

void CarMotion::setCarYaw(float yaw)
{
    // Wrapped to -π...π, so the angle does not grow and lose float precision as the car keeps
    // turning: 4 becomes about -2.28. The node turns about its own origin, hence placeCar()
    // afterwards.
    m_yaw = float(std::remainder(double(yaw), 2 * M_PI));
    setRotation(m_car, rotationFromEuler(QVector3D(0, m_yaw, 0)));
    placeCar();
}

void CarMotion::startSpin()
{
    // Adds to whatever m_yaw is now, so the turntable goes on from where a drag left the car. One
    // second adds 2π / 32, about 0.196 rad.
    m_animator.repeat({this, "spin"}, [this](double dt) { setCarYaw(m_yaw + float(2 * M_PI * dt / spinSeconds)); });
}

void CarMotion::stopSpin()
{
    m_animator.stop({this, "spin"});
}

// --- Drive-in ----------------------------------------------------------------------

void CarMotion::setWheelTurn(float angle)
{
    if (m_rigs)
        m_rigs->setWheelTurn(angle);
}

void CarMotion::prepareIntro()
{
    if (!m_car)
        return;
    if (m_intro.isSplashDone()) {
        playIntro();
        return;
    }
    applyCarScale();
    moveCar(introStart);
    setCarYaw(0);
    // Kept so that playIntro() and finishIntro() can cut it; after a pan the splash must not start
    // the drive-in any more.
    m_introObserver = connect(&m_intro, &IntroGate::splashDone, this, [this] {
        if (m_car)
            playIntro();
    });
}

void CarMotion::playIntro()
{
    // This flag is for this object, the gate's hasPlayed() for all scenes that share the gate.
    if (m_introPlayed)
        return;
    m_introPlayed = true;
    disconnect(m_introObserver);
    if (m_intro.hasPlayed()) {
        // A later scene of the run: at home and turning at once.
        moveCar(QVector3D());
        setCarYaw(0);
        startSpin();
        completeIntro();
        return;
    }
    // Marked at the start rather than the end, so a scene made during the drive-in already starts
    // at home.
    m_intro.markPlayed();
    applyCarScale();
    moveCar(introStart);
    setCarYaw(0);
    // The wheels turn with the way driven, as far as a wheel of 0.343 rolls.
    const float roll = introStart.x() / (scale(m_car).x() * wheelRadius);
    QPointer<QQuick3DObject> car = m_car;
    m_animator.animate(
        {this, "intro"}, introSeconds, Easing::EaseOut,
        [this, car, roll](double p) {
            if (!car)
                return;
            const QVector3D at = introStart * float(1 - p);
            moveCar(at);
            // Halfway, at p = 0.5, the car is 2.9 from the origin and the share is 1 - 2.9 / 5.8 =
            // 0.5.
            const float driven = 1 - std::sqrt(at.x() * at.x() + at.z() * at.z()) / introDistance;
            setWheelTurn(roll * std::clamp(driven, 0.0f, 1.0f));
        },
        [this, roll] {
            setWheelTurn(roll);
            startSpin();
            completeIntro();
        });
}

// A pan cuts the drive-in short: the car is at home at once, its wheels as far
// turned as they got. A car still waiting for the splash comes home too, or it
// would be left turning where it waited.
void CarMotion::finishIntro()
{
    m_introPlayed = true;
    m_intro.markPlayed();
    disconnect(m_introObserver);
    if (isDrivingIn() || (!m_introCompleted && m_place != QVector3D())) {
        // Stopped before the move, or the next step would put the car back on its way.
        m_animator.stop({this, "intro"});
        moveCar(QVector3D());
    }
    completeIntro();
}

void CarMotion::completeIntro()
{
    // Set before the signal, so that a slot asking isIntroCompleted() gets true.
    m_introCompleted = true;
    emit introCompleted();
}

// --- Lift --------------------------------------------------------------------------

void CarMotion::setLiftTarget(double value)
{
    m_lift.setTarget(value);
}

void CarMotion::onLift(double value)
{
    m_liftP = float(value);
    // The rest pose follows the lift even during a gesture or its easing; only posing the camera
    // is held off.
    m_restPos = restPosition(m_liftP);
    m_restTarget = restTarget(m_liftP);
    if (!m_cameraGestureActive && m_clock.now() > m_cameraRestoreUntil)
        poseCamera(m_restPos, m_restTarget);
    applyCarScale();
}

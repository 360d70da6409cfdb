// What moves the car and the camera besides its state: the owner's gestures, the
// drive-in, the turntable and the lift.
#include "scene3d/carscene/scenecarcoordinator.h"

#include "scene3d/carscene/introgate.h"
#include "scene3d/scene/scenenodes.h"

#include <QQuick3DObject>

#include <algorithm>
#include <cmath>

namespace {

// Where the car waits for the drive-in, 5.8 from the origin, and how it comes.
const QVector3D introStart(4.1012f, 0, -4.1012f);
// The length of introStart, the root of 4.1012² + 4.1012². playIntro() divides by it to get the
// share of the way driven, so the two must change together.
constexpr float introDistance = 5.8f;
constexpr double introSeconds = 0.9;
constexpr float wheelRadius = 0.343f;
constexpr double spinSeconds = 32; // per turn
// In radians: a drag of 100 points turns the car by 0.75, about 43°.
constexpr float yawPerPoint = 0.0075f;

// Climbs from the node through its parents. A node is within itself; a null node is within
// nothing.
bool isWithin(const QQuick3DObject* node, const QQuick3DObject* ancestor)
{
    for (const QQuick3DObject* at = node; at; at = parentNode(at)) {
        if (at == ancestor)
            return true;
    }
    return false;
}

} // namespace

// --- Gestures --------------------------------------------------------------------

bool SceneCarCoordinator::panMayBegin(QPointF pressPoint) const
{
    if (!m_hitTest || !m_carPivot)
        return true;
    // A press that hits no model gives null here, and the pan is refused.
    return isWithin(m_hitTest(pressPoint), m_carPivot);
}

// Stops whatever else moves the car or the camera, so that the drag alone decides their pose. The
// flag keeps onLift() from posing the camera until the pan ends.
void SceneCarCoordinator::panBegan()
{
    if (!m_carPivot)
        return;
    m_cameraGestureActive = true;
    stopSpin();
    finishIntro(m_carPivot);
    m_animator.stop({m_camera.data(), "pose"});
}

void SceneCarCoordinator::panChanged(QPointF translation)
{
    if (!m_carPivot || !m_camera)
        return;
    setCarYaw(m_yaw + float(translation.x()) * yawPerPoint);
    if (translation.y() != 0) {
        // The drag moves the rest position itself, so each step builds on the last; panEnded()
        // puts back the one that belongs to the lift.
        m_restPos = draggedCameraPosition(m_restPos, m_restTarget, float(translation.y()));
        poseCamera(m_restPos, m_restTarget);
    }
}

void SceneCarCoordinator::panEnded()
{
    if (!m_carPivot)
        return;
    const double now = m_clock.now();
    m_cameraGestureActive = false;
    // As long as the ease below: until then onLift() leaves the camera alone and does not cut
    // across its way back.
    m_cameraRestoreUntil = now + 0.55;
    // tap() measures the time since this moment.
    m_lastPanEnd = now;
    startSpin();
    if (m_camera) {
        m_restPos = restPosition(m_liftP);
        m_restTarget = restTarget(m_liftP);
        easeCameraToRest(0.55, Easing::EaseInOut);
    }
}

void SceneCarCoordinator::pinchBegan()
{
    if (!m_camera)
        return;
    m_cameraGestureActive = true;
    m_animator.stop({m_camera.data(), "pose"});
}

// The scale counts from the start of the pinch, so each call works from the unchanged rest
// position. Dividing by the factor brings the camera closer: at 2, a camera 6 from its target goes
// to 3.
void SceneCarCoordinator::pinchChanged(double scale)
{
    if (!m_camera)
        return;
    const std::optional<float> yaw = m_carPivot ? std::optional<float>(m_yaw) : std::nullopt;
    const float s = pinchFactor(float(scale), m_restPos, m_restTarget, yaw);
    poseCamera(m_restTarget + (m_restPos - m_restTarget) / s, m_restTarget);
}

// The pinch left m_restPos alone, so there is nothing to work out again before easing back.
void SceneCarCoordinator::pinchEnded()
{
    if (!m_camera)
        return;
    m_cameraGestureActive = false;
    m_cameraRestoreUntil = m_clock.now() + 0.35;
    easeCameraToRest(0.35, Easing::EaseOut);
}

void SceneCarCoordinator::tap(QPointF point)
{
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

void SceneCarCoordinator::twoFingerDoubleTap()
{
    emit demoRequested();
}

// --- Turntable -------------------------------------------------------------------

bool SceneCarCoordinator::isSpinning() const
{
    return m_animator.isRunning({this, "spin"});
}

bool SceneCarCoordinator::isDrivingIn() const
{
    return m_animator.isRunning({this, "intro"});
}

// Wraps the angle into -π...π, so that it does not grow while the car keeps turning: 3.5 becomes
// about -2.78, the same direction.
void SceneCarCoordinator::setCarYaw(float yaw)
{
    m_yaw = float(std::remainder(double(yaw), 2 * M_PI));
    setRotation(m_carPivot, rotationFromEuler(QVector3D(0, m_yaw, 0)));
}

void SceneCarCoordinator::startSpin()
{
    // Goes on from the present yaw, by about 0.196 radians a second, and runs until stopSpin().
    m_animator.repeat({this, "spin"}, [this](double dt) { setCarYaw(m_yaw + float(2 * M_PI * dt / spinSeconds)); });
}

void SceneCarCoordinator::stopSpin()
{
    m_animator.stop({this, "spin"});
}

// --- Drive-in ----------------------------------------------------------------------

void SceneCarCoordinator::setWheelTurn(float angle)
{
    // The angle is absolute, not added to the wheel's present turn.
    for (QQuick3DObject* wheel : std::as_const(m_wheelPivots))
        setRotation(wheel, rotationFromEuler(QVector3D(angle, 0, 0)));
}

// With the splash gone the car drives in at once. Otherwise it waits at the start, at its size and
// facing ahead, until the gate's signal.
void SceneCarCoordinator::prepareIntro(QQuick3DObject* container)
{
    if (m_intro.isSplashDone()) {
        playIntro(container);
        return;
    }
    applyCarScale();
    setPosition(container, introStart);
    setCarYaw(0);
    m_introObserver = connect(&m_intro, &IntroGate::splashDone, this, [this] {
        // The car may be gone by the time the signal comes.
        if (m_carPivot)
            playIntro(m_carPivot);
    });
}

void SceneCarCoordinator::playIntro(QQuick3DObject* container)
{
    // This flag belongs to this scene; the gate's hasPlayed() below also covers scenes before it.
    if (m_introPlayed)
        return;
    m_introPlayed = true;
    disconnect(m_introObserver);
    if (m_intro.hasPlayed()) {
        // A later scene of the run: at home and turning at once.
        setPosition(container, QVector3D());
        setCarYaw(0);
        startSpin();
        completeIntro();
        return;
    }
    // Marked at the start of the drive, so a scene made while it runs finds it already played.
    m_intro.markPlayed();
    // The size comes first, because the wheels' roll below is worked out from the container's
    // scale.
    applyCarScale();
    setPosition(container, introStart);
    setCarYaw(0);
    // The wheels turn with the way driven, as far as a wheel of 0.343 rolls.
    const float roll = introStart.x() / (scale(container).x() * wheelRadius);
    QPointer<QQuick3DObject> car = container;
    m_animator.animate(
        {this, "intro"}, introSeconds, Easing::EaseOut,
        [this, car, roll](double p) {
            if (!car)
                return;
            const QVector3D at = introStart * float(1 - p);
            setPosition(car, at);
            // The share of the way behind the car: at p 0.25 it is 4.35 from home, which gives
            // 0.25. The clamp takes off what rounding leaves outside 0...1.
            const float driven = 1 - std::sqrt(at.x() * at.x() + at.z() * at.z()) / introDistance;
            setWheelTurn(roll * std::clamp(driven, 0.0f, 1.0f));
        },
        [this, roll] {
            // The turntable starts only here, once the car is home.
            setWheelTurn(roll);
            startSpin();
            completeIntro();
        });
}

// A pan cuts the drive-in short: the car is at home at once, its wheels as far
// turned as they got. A car still waiting for the splash comes home too, or it
// would be left turning where it waited.
void SceneCarCoordinator::finishIntro(QQuick3DObject* container)
{
    // Set even if no drive is running, so that a later playIntro() returns at once.
    m_introPlayed = true;
    m_intro.markPlayed();
    disconnect(m_introObserver);
    if (isDrivingIn() || (!m_introCompleted && position(container) != QVector3D())) {
        m_animator.stop({this, "intro"});
        setPosition(container, QVector3D());
    }
    completeIntro();
}

// Reached when the drive ends, when it is skipped and on every pan through finishIntro(), so the
// flush can come more than once.
void SceneCarCoordinator::completeIntro()
{
    m_introCompleted = true;
    flushWidgetRender();
}

void SceneCarCoordinator::flushWidgetRender()
{
    m_widgetRender->flush();
}

// --- Lift --------------------------------------------------------------------------

void SceneCarCoordinator::onLift(double value)
{
    m_liftP = float(value);
    // The rest pose follows the lift even while the camera may not, so a gesture that ends later
    // eases back to the right place.
    m_restPos = restPosition(m_liftP);
    m_restTarget = restTarget(m_liftP);
    if (!m_cameraGestureActive && m_clock.now() > m_cameraRestoreUntil)
        poseCamera(m_restPos, m_restTarget);
    applyCarScale();
}

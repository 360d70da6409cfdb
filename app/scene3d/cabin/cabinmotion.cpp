/*
 * Computes the cabin camera's turn and the airflow streaks without touching the scene. Drags set
 * yaw and a pitch offset relative to the base direction, and their end leaves a speed that step()
 * lets decay. step() also fades the airflow level and moves the streaks along their paths. The
 * caller reads the results through viewDirection(), takeCameraChanged() and particles(), and asks
 * isMoving() whether to go on.
 */
#include "scene3d/cabin/cabinmotion.h"

#include <algorithm>
#include <cmath>

const std::array<AirflowVent, 4>& airflowVents()
{
    static const std::array<AirflowVent, 4> vents{{
        {{0.5f, 0.9f, 0.6f}, {0.1f, -0.1f, -1}, -0.42f},
        {{-0.5f, 0.9f, 0.74f}, {-0.1f, -0.1f, -1}, 0.42f},
        {{0.17f, 0.8f, 0.55f}, {0.04f, -0.13f, -1}, -0.14f},
        {{-0.17f, 0.8f, 0.55f}, {-0.04f, -0.13f, -1}, 0.14f},
    }};
    return vents;
}

QVector3D rotateAboutAxis(const QVector3D& v, const QVector3D& k, float a)
{
    const float c = std::cos(a);
    return v * c + QVector3D::crossProduct(k, v) * std::sin(a) + k * QVector3D::dotProduct(k, v) * (1 - c);
}

CabinMotion::CabinMotion()
{
    for (const AirflowVent& vent : airflowVents()) {
        const QVector3D dir = vent.direction.normalized();
        for (int i = 0; i < streaksPerVent; ++i) {
            AirflowParticle p;
            p.origin = vent.position;
            p.dir = dir;
            p.phase = 1.7f * i;
            // Spreads a vent's streaks evenly along the path, 1/12 apart, so the flow looks
            // continuous from the start.
            p.progress = float(i) / streaksPerVent;
            // Scatters the speeds between 0.3 and 0.417 without randomness: streaks 0, 1 and 2 get
            // 0.3, 0.391 and 0.352.
            p.speed = 0.3f + 0.013f * float((37 * i) % 10);
            p.roll = vent.roll;
            p.position = vent.position;
            m_particles << p;
        }
    }
    setBase(m_basePos, QVector3D(0, 0.8f, 1.0f));
}

void CabinMotion::setBase(const QVector3D& eye, const QVector3D& target)
{
    m_basePos = eye;
    const QVector3D dir = target - eye;
    // An eye placed on its target gives no direction, so the previous one stays.
    if (dir.length() > 0)
        m_baseDir = dir.normalized();
    m_basePitch = std::atan2(m_baseDir.y(), std::hypot(m_baseDir.x(), m_baseDir.z()));
    m_yaw = m_pitchOff = m_velYaw = m_velPitch = 0;
    m_cameraChanged = true;
}

float CabinMotion::clampPitchOffset(float value) const
{
    // The limits are absolute, so the offset's range moves with the base: at a base pitch of -0.26
    // it is -0.34 to 0.56.
    return std::clamp(value, lowestPitch - m_basePitch, highestPitch - m_basePitch);
}

void CabinMotion::dragBegan()
{
    m_dragStartYaw = m_yaw;
    m_dragStartPitchOff = m_pitchOff;
    m_velYaw = m_velPitch = 0;
}

void CabinMotion::dragChanged(QPointF translation)
{
    // Worked out from the drag's start, not from the last event, as the translation is a total.
    // 100 points turn by 0.32 radians.
    const float yaw = std::clamp(m_dragStartYaw + float(translation.x()) * dragRate, -yawLimit, yawLimit);
    const float pitch = clampPitchOffset(m_dragStartPitchOff + float(translation.y()) * dragRate);
    if (yaw != m_yaw || pitch != m_pitchOff) {
        m_yaw = yaw;
        m_pitchOff = pitch;
        m_cameraChanged = true;
    }
}

void CabinMotion::dragEnded(QPointF velocity)
{
    m_velYaw = std::clamp(float(velocity.x()) * dragRate, -flingLimit, flingLimit);
    m_velPitch = std::clamp(float(velocity.y()) * dragRate, -flingLimit, flingLimit);
}

void CabinMotion::setAirflowOn(bool on)
{
    m_targetLevel = on ? 1 : 0;
}

void CabinMotion::showAirflowAt(bool on)
{
    m_targetLevel = m_level = on ? 1 : 0;
}

bool CabinMotion::isMoving() const
{
    // The last term asks for one more step after the airflow is switched off at once, so that the
    // streaks still get opacity 0.
    return m_velYaw != 0 || m_velPitch != 0 || m_level != m_targetLevel || m_level > 0.002f || !m_streaksHidden;
}

QVector3D CabinMotion::viewDirection() const
{
    const QVector3D up(0, 1, 0);
    const QVector3D d1 = rotateAboutAxis(m_baseDir, up, m_yaw);
    QVector3D axis = QVector3D::crossProduct(up, -m_baseDir);
    if (axis.length() > 0)
        axis.normalize();
    // The tilt axis turns along with the yaw, so pitch stays a tilt about the camera's own
    // sideways axis.
    axis = rotateAboutAxis(axis, up, m_yaw);
    return rotateAboutAxis(d1, axis, m_pitchOff).normalized();
}

bool CabinMotion::takeCameraChanged()
{
    const bool changed = m_cameraChanged;
    m_cameraChanged = false;
    return changed;
}

void CabinMotion::step(double time)
{
    // The first step has no previous time and assumes 0.016 s; later ones are capped at 0.05 s so
    // that a stall does not make things jump.
    const float dt = m_lastTime == 0 ? 0.016f : float(std::min(time - m_lastTime, 0.05));
    m_lastTime = time;

    if (m_velYaw != 0 || m_velPitch != 0) {
        // Decay by elapsed time, independent of the frame rate: the speed halves about every 0.25
        // s. Below 0.02 it becomes exactly 0, otherwise isMoving() would stay true long after the
        // motion is visible.
        const float k = std::exp(-2.8f * dt);
        m_velYaw *= k;
        m_velPitch *= k;
        if (std::abs(m_velYaw) < 0.02f)
            m_velYaw = 0;
        if (std::abs(m_velPitch) < 0.02f)
            m_velPitch = 0;
        const float yaw = std::clamp(m_yaw + m_velYaw * dt, -yawLimit, yawLimit);
        // A fling that reaches a limit ends there instead of pushing on against it.
        if (std::abs(yaw) >= yawLimit)
            m_velYaw = 0;
        const float wanted = m_pitchOff + m_velPitch * dt;
        const float pitch = clampPitchOffset(wanted);
        if (pitch != wanted)
            m_velPitch = 0;
        if (yaw != m_yaw || pitch != m_pitchOff) {
            m_yaw = yaw;
            m_pitchOff = pitch;
            m_cameraChanged = true;
        }
    }

    if (m_level != m_targetLevel) {
        // A full fade takes 0.8 s, so a 0.016 s frame moves the level by 0.02. The min and max
        // land exactly on the target, which the comparison above relies on.
        const float move = dt / fadeSeconds;
        m_level =
            m_level < m_targetLevel ? std::min(m_level + move, m_targetLevel) : std::max(m_level - move, m_targetLevel);
    }

    if (m_level <= 0.002f) {
        for (AirflowParticle& p : m_particles)
            p.opacity = 0;
        m_streaksHidden = true;
        return;
    }
    m_streaksHidden = false;
    for (AirflowParticle& p : m_particles) {
        p.progress += p.speed * dt;
        // Subtracting keeps the overshoot. Once is enough, as a step adds at most about 0.021.
        if (p.progress >= 1)
            p.progress -= 1;
        const float t = p.progress;
        // A sideways sway, at right angles to the flow in the horizontal plane; it is zero at the
        // vent and grows to at most 0.01.
        const float w = t * std::sin(9 * t + p.phase) * 0.01f;
        const float s = t * 0.52f;
        p.position = QVector3D(p.origin.x() + s * p.dir.x() + p.dir.z() * w, p.origin.y() + s * p.dir.y(),
                               p.origin.z() + s * p.dir.z() - p.dir.x() * w);
        // Zero at both ends of the path, which hides the jump back to the vent, and 0.3 times the
        // level halfway.
        p.opacity = std::pow(std::sin(float(M_PI) * t), 0.9f) * m_level * 0.3f;
        p.scale = 0.7f + 0.55f * t;
    }
}

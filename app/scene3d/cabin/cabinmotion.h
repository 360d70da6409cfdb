#pragma once

// What moves in the cabin scene, as numbers: the camera's look-around (a drag turns
// it, a fling carries on and dies away) and the airflow's 48 streaks flowing from the
// four dashboard vents, fading in and out with the A/C. The view drives it once a
// frame with the frame clock's time and applies what it reports; drags come from the
// same (GUI) thread, so one thread owns all of it.

#include <QList>
#include <QPointF>
#include <QVector3D>

#include <array>

struct AirflowVent {
    QVector3D position; // in the normalised car's space
    QVector3D direction; // not normalised
    float roll = 0; // of its streaks, radians about z
};

// The four vents, right outer first.
const std::array<AirflowVent, 4>& airflowVents();

struct AirflowParticle {
    QVector3D origin; // the vent
    QVector3D dir; // unit flow direction
    float phase = 0; // radians
    float progress = 0; // 0...1 along the path
    float speed = 0; // progress a second
    float roll = 0;
    // What the streak shows after the last step.
    QVector3D position;
    float opacity = 0;
    float scale = 1; // x and y; z stays 1
};

// The Rodrigues rotation of v about the unit axis k by a radians.
QVector3D rotateAboutAxis(const QVector3D& v, const QVector3D& k, float a);

class CabinMotion {
public:
    static constexpr int streaksPerVent = 12;
    static constexpr float dragRate = 0.0032f; // radians a point
    static constexpr float flingLimit = 2.2f; // radians a second
    static constexpr float yawLimit = 1;
    static constexpr float lowestPitch = -0.6f; // absolute, radians
    static constexpr float highestPitch = 0.3f;
    static constexpr float fadeSeconds = 0.8f;

    CabinMotion();

    // The camera's eye and the point it looks at before any look-around; resets the
    // look-around.
    void setBase(const QVector3D& eye, const QVector3D& target);
    QVector3D basePosition() const { return m_basePos; }

    void dragBegan();
    void dragChanged(QPointF translation); // points since the drag began
    void dragEnded(QPointF velocity); // points a second

    // The A/C's state: the airflow fades towards it, or shows it at once.
    void setAirflowOn(bool on);
    void showAirflowAt(bool on);

    // One frame at `time` (seconds): the fling, the fade and the streaks.
    void step(double time);
    // Whether another step would change anything: a fling or a fade under way, or
    // streaks shown. While false the view may leave the frame clock; the next step
    // after such a pause counts as the first.
    bool isMoving() const;
    // Forgets the previous frame's time.
    void pause() { m_lastTime = 0; }

    // The unit direction the camera looks in now.
    QVector3D viewDirection() const;
    // True once after every change of the look-around (the camera is then turned).
    bool takeCameraChanged();

    float yaw() const { return m_yaw; }
    float absolutePitch() const { return m_basePitch + m_pitchOff; }
    float yawSpeed() const { return m_velYaw; }
    float pitchSpeed() const { return m_velPitch; }
    float level() const { return m_level; }
    const QList<AirflowParticle>& particles() const { return m_particles; }

private:
    float clampPitchOffset(float value) const;

    QList<AirflowParticle> m_particles;
    float m_level = 0;
    float m_targetLevel = 0;
    double m_lastTime = 0;
    QVector3D m_basePos{0, 1.17f, -0.39f};
    QVector3D m_baseDir{0, -0.2572f, 0.9664f};
    float m_basePitch = -0.26f;
    float m_yaw = 0;
    float m_pitchOff = 0;
    float m_velYaw = 0;
    float m_velPitch = 0;
    float m_dragStartYaw = 0;
    float m_dragStartPitchOff = 0;
    bool m_cameraChanged = true;
    bool m_streaksHidden = true; // every streak at opacity 0
};

/*
 * Eases a value towards its target: setTarget() subscribes if idle, and onFrame() moves the value
 * until it arrives.
 */
#include "scene3d/animation/liftfollower.h"

#include <algorithm>
#include <cmath>

LiftFollower::LiftFollower(FrameClock& clock, std::function<void(double)> apply)
    : m_clock(clock), m_apply(std::move(apply))
{
}

void LiftFollower::setTarget(double target)
{
    target = std::clamp(target, 0.0, 1.0);
    if (target == m_target)
        return;
    m_target = target;
    if (!m_subscription.isActive()) {
        m_lastFrame = m_clock.now();
        m_subscription = m_clock.onFrame([this](double now) { onFrame(now); });
    }
}

void LiftFollower::onFrame(double now)
{
    const double dt = std::clamp(now - m_lastFrame, minStep, maxStep);
    m_lastFrame = now;
    // A frame of 0.05 s closes about 37% of the gap, one of 0.008 s about 7%.
    const double k = std::exp(-dt / timeConstant);
    m_value += (1 - k) * (m_target - m_value);
    if (std::abs(m_target - m_value) < snap)
        m_value = m_target;
    // Unsubscribes before the last apply, which therefore already sees isMoving() as false.
    if (m_value == m_target)
        m_subscription.reset();
    if (m_apply)
        m_apply(m_value);
}

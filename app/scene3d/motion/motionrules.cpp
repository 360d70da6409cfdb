/*
 * Pure functions: each result depends on the arguments alone, so CarMotion can call them again at
 * every gesture step or lift change.
 */
#include "scene3d/motion/motionrules.h"

#include <algorithm>
#include <cmath>

float clampedUserScale(double scale)
{
    if (!(scale > 0.85)) // NaN too
        return 0.85f;
    return float(std::min(scale, 1.25));
}

QVector3D carScale(float baseScale, float userScale, float lift)
{
    // With base 1, user scale 1.25 and full lift, k = 1.25 × 0.88 = 1.1.
    const float k = baseScale * userScale * (1 - 0.12f * lift);
    return {k, 0.93f * k, 1.04f * k};
}

QVector3D restPosition(float lift)
{
    return QVector3D(4.29f, 2.7f, 4.29f) + QVector3D(0, -0.35f * lift, 0);
}

QVector3D restTarget(float lift)
{
    return QVector3D(0, -0.8f, 0) + QVector3D(0, -0.35f * lift, 0);
}

QVector3D draggedCameraPosition(const QVector3D& position, const QVector3D& target, float dy)
{
    const QVector3D offset = position - target;
    const float flat = std::sqrt(offset.x() * offset.x() + offset.z() * offset.z());
    // At rest the offset (4.29, 3.5, 4.29) stands at about 0.523 rad, practically the lower bound,
    // so only a downward drag has a visible effect: 100 points give about 1.02 rad.
    const float elevation = std::clamp(std::atan2(offset.y(), flat) + dy * 0.005f, 0.5236f, 1.35f);
    const float r = offset.length();
    const float m = r * std::cos(elevation) * 0.70710677f;
    return target + QVector3D(m, r * std::sin(elevation), m);
}

float pinchFactor(float scale, const QVector3D& position, const QVector3D& target, std::optional<float> carYaw)
{
    const float d = (position - target).length();
    float limit = 0;
    if (carYaw) {
        const float a = *carYaw - std::atan2(position.x() - target.x(), position.z() - target.z());
        // The angle is between the car's turn and the camera's bearing. At the rest distance of
        // about 7.0 and a = 0, the limit is 7.0 / 3.2, about 2.19.
        limit = std::max(1.0f, d / (2.2f * std::abs(std::cos(a)) + 0.92f * std::abs(std::sin(a)) + 1));
    } else {
        limit = std::max(d / 3, 1.0f);
    }
    // Both limits are at least 1, so the upper bound never falls below 0.6, as std::clamp
    // requires.
    return std::clamp(scale, 0.6f, std::min(1.7f, limit));
}

TapTarget tapTarget(QPointF point, double secondsSincePanEnd, bool acPanelOpen, float lift)
{
    // Tested first, so the end of a pan does not close an open A/C panel either.
    if (secondsSincePanEnd < 0.25)
        return TapTarget::Ignored;
    if (acPanelOpen)
        return TapTarget::Blank;
    if (lift < 0.5f && point.y() < 120)
        return TapTarget::Ignored;
    return TapTarget::Model;
}

/*
 * Works out the numbers and choices behind the car view: light strengths, car size, camera places,
 * pinch limits, the meaning of a tap and the parts that must move when the state changes. The
 * functions work from their arguments alone and keep nothing, so the caller holds the state last
 * shown, the camera's place and the time since the last pan.
 */
#include "scene3d/carscene/carrules.h"

#include <algorithm>
#include <cmath>

// The result lies between 1 and 5: 0 and -3 give 1, and 9 gives 5.
int effectiveLightCount(int count)
{
    return count < 2 ? 1 : std::min(count, 5);
}

LightIntensities lightIntensities(int count)
{
    // The lights join one by one: a count of 3 gives key 600 and spot 400, with fill and rim at 0;
    // a count of 1 leaves all four at 0.
    const int c = effectiveLightCount(count);
    LightIntensities lights;
    lights.key = c >= 2 ? 600 : 0;
    lights.spot = c >= 3 ? 400 : 0;
    lights.fill = c >= 4 ? 220 : 0;
    lights.rim = c >= 5 ? 380 : 0;
    return lights;
}

float clampedUserScale(double scale)
{
    // Comparisons with NaN are false, so testing for `scale <= 0.85` instead would let it through.
    if (!(scale > 0.85)) // NaN too
        return 0.85f;
    return float(std::min(scale, 1.25));
}

QVector3D carScale(float baseScale, float userScale, float lift)
{
    // With both scales at 1 and a full lift, k is 0.88 and the result is (0.88, 0.8184, 0.9152).
    const float k = baseScale * userScale * (1 - 0.12f * lift);
    return {k, 0.93f * k, 1.04f * k};
}

// Sinks by the same amount as restTarget, so the viewing direction stays the same during the lift.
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
    const float elevation = std::clamp(std::atan2(offset.y(), flat) + dy * 0.005f, 0.5236f, 1.35f);
    const float r = offset.length();
    // The factor is the cosine of 45 degrees: equal x and z parts keep the distance r and put the
    // camera on the diagonal, whatever its bearing was before.
    const float m = r * std::cos(elevation) * 0.70710677f;
    return target + QVector3D(m, r * std::sin(elevation), m);
}

float pinchFactor(float scale, const QVector3D& position, const QVector3D& target, std::optional<float> carYaw)
{
    const float d = (position - target).length();
    float limit = 0;
    if (carYaw) {
        const float a = *carYaw - std::atan2(position.x() - target.x(), position.z() - target.z());
        // At distance 4.8 a car with a = 0 gives 4.8 / 3.2 = 1.5. Turned by a quarter it gives 4.8
        // / 1.92 = 2.5, which the 1.7 below then cuts.
        limit = std::max(1.0f, d / (2.2f * std::abs(std::cos(a)) + 0.92f * std::abs(std::sin(a)) + 1));
    } else {
        limit = std::max(d / 3, 1.0f);
    }
    // The limit is at least 1, so the upper bound stays above 0.6, as std::clamp requires.
    return std::clamp(scale, 0.6f, std::min(1.7f, limit));
}

TapTarget tapTarget(QPointF point, double secondsSincePanEnd, bool acPanelOpen, float lift)
{
    // Tested first, so the end of a pan does not count as a tap even while the panel is open.
    if (secondsSincePanEnd < 0.25)
        return TapTarget::Ignored;
    if (acPanelOpen)
        return TapTarget::Blank;
    if (lift < 0.5f && point.y() < 120)
        return TapTarget::Ignored;
    return TapTarget::Model;
}

QList<PartChange> stateChanges(const std::optional<CarModelState>& shown, const CarModelState& next)
{
    // Without a shown state all 13 entries are listed with time 0, and the car takes its state at
    // once. Testing `first` ahead of `shown->` also keeps the empty optional from being read.
    const bool first = !shown;
    const auto time = [first](double seconds) { return first ? 0.0 : seconds; };
    QList<PartChange> changes;
    if (first || shown->lightsOn != next.lightsOn)
        changes.append({CarPart::Lamps, 0, time(0.4)});
    for (int i = 0; i < 4; ++i) {
        const auto at = std::size_t(i);
        if (first || shown->doors[at] != next.doors[at])
            changes.append({CarPart::Door, i, time(0.7)});
        if (first || shown->windows[at] != next.windows[at])
            changes.append({CarPart::Window, i, time(0.6)});
    }
    if (first || shown->sunroof != next.sunroof)
        changes.append({CarPart::Sunroof, 0, time(0.6)});
    if (first || shown->trunkOpen != next.trunkOpen)
        changes.append({CarPart::Trunk, 0, time(0.7)});
    if (first || shown->hoodOpen != next.hoodOpen)
        changes.append({CarPart::Hood, 0, time(0.7)});
    if (first || shown->mirrorsFolded != next.mirrorsFolded)
        changes.append({CarPart::Mirrors, 0, time(0.6)});
    return changes;
}

/*
 * Gives a car model its moving parts and brings them into a requested state. build() takes effect
 * once: it gathers nodes under pivots, whose places come from a fixed table for the wheels and
 * from bounding boxes for sunroof, trunk and hood. show() compares the new state with the last one
 * through stateChanges(), and the differences become turns and moves of those pivots, or a call to
 * the dressing for the lamps. Call build() before show(), because show() records a state as shown
 * even where a rig is absent.
 */
#include "scene3d/rigs/carrigs.h"

#include "scene3d/animation/animator.h"
#include "scene3d/carnodes/carnames.h"
#include "scene3d/decorations/enginebay.h"
#include "scene3d/dressing/cardressing.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/scenenodes.h"

#include <QQuick3DObject>

#include <cmath>

namespace {

// Ties the suffix handed to collectNodesBySuffix() to the point where that wheel's pivot is made;
// build() skips an entry that finds no nodes.
struct WheelPivot {
    const char* suffix;
    QVector3D position;
};

// In the normalised car: nose to +z, left side to +x, floor at y 0.
const WheelPivot wheelPivotPositions[] = {
    {"_wfl", {0.79f, 0.34f, 1.453f}},
    {"_wfr", {-0.791f, 0.34f, 1.452f}},
    {"_wrl", {0.791f, 0.34f, -1.312f}},
    {"_wrr", {-0.791f, 0.34f, -1.313f}},
};

// These angles are in radians. Their signs differ because the trunk lid and the sunroof reach back
// from their hinges towards -z, while the hood reaches forward from its own towards +z.
constexpr float trunkOpenAngle = 0.83775806f; // 48°
constexpr float hoodOpenAngle = -0.9075711f; // -52°
constexpr float sunroofTiltAngle = 0.12217305f; // 7°

QList<QQuick3DObject*> geometryOfAll(const QList<QQuick3DObject*>& nodes)
{
    QList<QQuick3DObject*> all;
    for (QQuick3DObject* node : nodes)
        all += geometryNodes(node);
    return all;
}

QQuaternion aboutX(float angle)
{
    return rotationFromEuler(QVector3D(angle, 0, 0));
}

QQuaternion aboutY(float angle)
{
    return rotationFromEuler(QVector3D(0, angle, 0));
}

// Changes what `channel` names of `node` from `from` to `to` over `seconds`,
// eased in and out; a newer change of the same stops it where it is. Without an
// animator the change shows at once.
template <typename Value, typename Set, typename Blend>
void glide(Animator* animator, QQuick3DObject* node, const char* channel, const Value& from, const Value& to,
           double seconds, Set set, Blend blend)
{
    if (!node)
        return;
    // The animator may run the step after the node has been deleted; the guarded pointer then
    // makes it do nothing.
    QPointer<QQuick3DObject> target = node;
    const auto step = [target, from, to, set, blend](double p) {
        if (target)
            set(target.data(), blend(from, to, float(p)));
    };
    // Node and channel together are the key, so one node can turn and move at the same time, as
    // the sunroof does when it goes from tilted to slid.
    if (animator)
        animator->animate({node, channel}, seconds, Easing::EaseInOut, step);
    else
        step(1);
}

} // namespace

// With nothing shown yet, each part is listed with a time of 0: lamps, four doors, four windows,
// sunroof, trunk, hood and mirrors make 13 entries. After that only the parts that differ are
// listed, with their glide times.
QList<PartChange> stateChanges(const std::optional<CarModelState>& shown, const CarModelState& next)
{
    const bool first = !shown;
    const auto time = [first](double seconds) { return first ? 0.0 : seconds; };
    QList<PartChange> changes;
    // Here and below, `first` has to be tested before `shown` is dereferenced, since it is empty
    // then.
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

// Either pointer may be null; without a dressing, lamps and ambient strips are left out.
CarRigs::CarRigs(CarDressing* dressing, Animator* animator) : m_dressing(dressing), m_animator(animator) { }

void CarRigs::build(SceneFactory& factory, QQuick3DObject* root)
{
    // A null root returns before m_built is set, so build() can still be called later with a real
    // one.
    if (m_built || !root)
        return;
    m_built = true;
    if (m_dressing)
        m_dressing->prepareLamps();

    // The position in this list becomes the door index that stateChanges() reports, so its order
    // must match that of `doors` and `windows` in CarModelState, and it must hold at least four
    // entries.
    const QStringList doors = doorPrefixes();
    for (int i = 0; i < 4; ++i)
        m_doorRigs[std::size_t(i)] = makeDoorRig(factory, root, doors[i]);
    for (const QString& prefix : mirrorDoorPrefixes()) {
        if (const auto mirror = makeMirrorRig(factory, root, prefix))
            m_mirrorRigs.append(*mirror);
    }

    for (const WheelPivot& wheel : wheelPivotPositions) {
        const QList<QQuick3DObject*> nodes = collectNodesBySuffix(root, QString::fromLatin1(wheel.suffix));
        if (!nodes.isEmpty())
            m_wheelPivots.append(makePivot(factory, root, nodes, wheel.position));
    }

    // The sunroof hinges 0.02 behind its front edge and slides back by most of
    // its length.
    const QList<QQuick3DObject*> sunroof = collectSunroofNodes(root);
    // For example, a panel reaching from z -0.4 to 0.4 gets its pivot at z 0.38 and a slide of 0.8
    // * 0.82 = 0.656.
    if (const GltfBounds box = boundingBox(geometryOfAll(sunroof), root); !sunroof.isEmpty() && !box.isEmpty()) {
        m_sunroofPivot =
            makePivot(factory, root, sunroof,
                      {(box.min.x() + box.max.x()) / 2, (box.min.y() + box.max.y()) / 2, box.max.z() - 0.02f});
        // Slide targets are computed from this resting place and not from the current position, so
        // repeated opening and closing does not add up.
        m_sunroofHome = position(m_sunroofPivot);
        m_sunroofSlide = (box.max.z() - box.min.z()) * 0.82f;
    }

    // The trunk lid hinges at its top front edge, the hood at its rear edge, both
    // on the centre line.
    const QList<QQuick3DObject*> trunk = collectTrunkNodes(root);
    QList<QQuick3DObject*> trunkParts = geometryOfAll(trunk);
    QList<QQuick3DObject*> trunkBoxParts;
    for (QQuick3DObject* part : std::as_const(trunkParts)) {
        // Only parts that isTrunkPart() accepts decide where the hinge goes; if it accepts none,
        // all the trunk geometry does. The pivot carries all the collected trunk nodes in both
        // cases.
        if (isTrunkPart(nodeName(part)))
            trunkBoxParts.append(part);
    }
    if (trunkBoxParts.isEmpty())
        trunkBoxParts = trunkParts;
    // A lid whose box ends at y 1.1 and z -1.5 hinges at (0, 1.07, -1.52).
    if (const GltfBounds box = boundingBox(trunkBoxParts, root); !trunk.isEmpty() && !box.isEmpty())
        m_trunkPivot = makePivot(factory, root, trunk, {0, box.max.y() - 0.03f, box.max.z() - 0.02f});

    const QList<QQuick3DObject*> hood = collectHoodNodes(root);
    if (const GltfBounds box = boundingBox(geometryOfAll(hood), root); !hood.isEmpty() && !box.isEmpty())
        m_hoodPivot = makePivot(factory, root, hood, {0, box.max.y() - 0.02f, box.min.z() + 0.03f});

    buildEngineBay(factory, root);
    if (m_dressing) {
        // This needs the door rigs made above. A door without a rig passes null in its slot, which
        // keeps the indexes lined up.
        std::array<QQuick3DObject*, 4> doorPivots{};
        for (std::size_t i = 0; i < doorPivots.size(); ++i)
            doorPivots[i] = m_doorRigs[i] ? m_doorRigs[i]->pivot : nullptr;
        m_dressing->buildAmbientStrips(factory, doorPivots);
    }
}

// The angle is absolute and set directly, without the animator, so the caller keeps the running
// total.
void CarRigs::setWheelTurn(float radians)
{
    for (QQuick3DObject* wheel : std::as_const(m_wheelPivots))
        setRotation(wheel, rotationFromEuler(QVector3D(radians, 0, 0)));
}

void CarRigs::turnTo(QQuick3DObject* node, const QQuaternion& turn, double seconds)
{
    // glide() checks for null too, but rotation(node) is read before it is entered.
    if (!node)
        return;
    // The glide starts from the current rotation, so a door reversed halfway turns back from where
    // it is.
    glide(m_animator, node, "rotation", rotation(node), turn, seconds, setRotation,
          [](const QQuaternion& from, const QQuaternion& to, float p) {
              // The last step returns the target itself, so no interpolation rounding remains at
              // the end.
              return p >= 1 ? to : QQuaternion::slerp(from, to, p);
          });
}

void CarRigs::moveTo(QQuick3DObject* node, const QVector3D& to, double seconds)
{
    if (!node)
        return;
    glide(m_animator, node, "position", position(node), to, seconds, setPosition,
          [](const QVector3D& from, const QVector3D& to, float p) { return from + (to - from) * p; });
}

void CarRigs::show(const CarModelState& state, bool animated)
{
    if (m_shown && *m_shown == state)
        return;
    // The old state is copied before m_shown is overwritten, because stateChanges() needs both.
    const std::optional<CarModelState> old = m_shown;
    m_shown = state;

    for (const PartChange& change : stateChanges(old, state)) {
        const double seconds = animated ? change.seconds : 0;
        const auto at = std::size_t(change.index);
        switch (change.part) {
        case CarPart::Lamps:
            if (m_dressing)
                m_dressing->setLightsOn(state.lightsOn, seconds);
            break;
        case CarPart::Door:
            if (const auto& rig = m_doorRigs[at])
                turnTo(rig->pivot, aboutY(state.doors[at] ? rig->openAngle : 0), seconds);
            break;
        case CarPart::Window:
            if (const auto& rig = m_doorRigs[at]; rig && rig->glass) {
                QVector3D to = position(rig->glass);
                // The target is measured from the glass's home height: with home 0.9, height 0.4
                // and a window value of 0.5, y becomes 0.7. x and z stay as they are.
                to.setY(rig->glassHomeY - state.windows[at] * rig->glassHeight);
                moveTo(rig->glass, to, seconds);
            }
            break;
        case CarPart::Sunroof:
            if (m_sunroofPivot) {
                // 1 tilts the panel, 2 slides it back and lifts it by 0.02, and another value
                // brings it home and level. Position and rotation are both set each time, so that
                // a change from tilted to slid also undoes the tilt.
                const bool slid = state.sunroof == 2;
                const bool tilted = state.sunroof == 1;
                moveTo(m_sunroofPivot, slid ? m_sunroofHome + QVector3D(0, 0.02f, -m_sunroofSlide) : m_sunroofHome,
                       seconds);
                turnTo(m_sunroofPivot, aboutX(tilted ? sunroofTiltAngle : 0), seconds);
            }
            break;
        case CarPart::Trunk:
            turnTo(m_trunkPivot, aboutX(state.trunkOpen ? trunkOpenAngle : 0), seconds);
            break;
        case CarPart::Hood:
            turnTo(m_hoodPivot, aboutX(state.hoodOpen ? hoodOpenAngle : 0), seconds);
            break;
        case CarPart::Mirrors:
            // Each mirror has its own folded angle, so the two sides can fold in opposite
            // directions.
            for (const MirrorRig& mirror : std::as_const(m_mirrorRigs))
                turnTo(mirror.pivot, aboutY(state.mirrorsFolded ? mirror.foldedAngle : 0), seconds);
            break;
        }
    }
}

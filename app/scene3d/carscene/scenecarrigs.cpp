// The car's moving parts: the rigs built once from the model, the ambient strips,
// and the state animation.
#include "scene3d/carscene/scenecarcoordinator.h"

#include "scene3d/carnodes/carnames.h"
#include "scene3d/decorations/enginebay.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/scenenodes.h"

#include <QQuick3DObject>

#include <cmath>

namespace {

// Nodes whose names end in the suffix turn together about the position.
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

// Size and position are in the car's space, also for a strip that later hangs on a door.
struct Strip {
    const char* name;
    QVector3D size;
    QVector3D position;
    int door; // the door rig it swings with, or -1
};

const Strip ambientStrips[] = {
    {"ambientStripDash", {1.24f, 0.014f, 0.014f}, {0, 0.97f, 0.735f}, -1},
    {"ambientStripDoorLF", {0.014f, 0.014f, 0.8f}, {0.648f, 0.98f, 0.43f}, 0},
    {"ambientStripDoorRF", {0.014f, 0.014f, 0.8f}, {-0.648f, 0.98f, 0.43f}, 1},
    {"ambientStripDoorLR", {0.014f, 0.014f, 0.8f}, {0.648f, 0.98f, -0.55f}, 2},
    {"ambientStripDoorRR", {0.014f, 0.014f, 0.8f}, {-0.648f, 0.98f, -0.55f}, 3},
};

// The signs follow from where the hinge lies. A positive turn about x lifts what reaches back from
// it towards -z, as the trunk lid and sunroof do; a negative one lifts what reaches forward, as
// the hood does.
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

} // namespace

// Builds the doors before the strips, because a strip hangs on its door's pivot. A part the model
// lacks leaves its rig empty, and applyModelState() then passes over it.
void SceneCarCoordinator::buildRigs(QQuick3DObject* root)
{
    // Needs the models already recorded by capturePristineMaterials(), or no lamp is found.
    prepareLampMaterials(root);

    const QStringList doors = doorPrefixes();
    // The index is shared with the doors and windows of the car's state and with Strip::door, so
    // doorPrefixes() must keep the order left front, right front, left rear, right rear.
    for (int i = 0; i < 4; ++i)
        m_doorRigs[std::size_t(i)] = makeDoorRig(m_factory, root, doors[i]);
    for (const QString& prefix : mirrorDoorPrefixes()) {
        // Only the mirrors found are kept. They all fold together, so their place in the list does
        // not matter.
        if (const auto mirror = makeMirrorRig(m_factory, root, prefix))
            m_mirrorRigs.append(*mirror);
    }

    m_wheelPivots.clear();
    for (const WheelPivot& wheel : wheelPivotPositions) {
        const QList<QQuick3DObject*> nodes = collectNodesBySuffix(root, QString::fromLatin1(wheel.suffix));
        // A wheel without nodes gets no pivot; the drive-in turns those that are there.
        if (!nodes.isEmpty())
            m_wheelPivots.append(makePivot(m_factory, root, nodes, wheel.position));
    }

    // The sunroof hinges 0.02 behind its front edge and slides back by most of
    // its length.
    const QList<QQuick3DObject*> sunroof = collectSunroofNodes(root);
    if (const GltfBounds box = boundingBox(geometryOfAll(sunroof), root); !sunroof.isEmpty() && !box.isEmpty()) {
        m_sunroofPivot =
            makePivot(m_factory, root, sunroof,
                      {(box.min.x() + box.max.x()) / 2, (box.min.y() + box.max.y()) / 2, box.max.z() - 0.02f});
        // Slides are worked out from this place and not from where the panel stands, so they do
        // not add up.
        m_sunroofHome = position(m_sunroofPivot);
        // A panel 0.5 long slides back by 0.41.
        m_sunroofSlide = (box.max.z() - box.min.z()) * 0.82f;
    }

    // The trunk lid hinges at its top front edge, the hood at its rear edge, both
    // on the centre line.
    const QList<QQuick3DObject*> trunk = collectTrunkNodes(root);
    QList<QQuick3DObject*> trunkParts = geometryOfAll(trunk);
    // The hinge is measured on the parts named as the trunk's, so that others collected with them
    // do not shift it; if there are none, all are measured. The whole collection swings either
    // way.
    QList<QQuick3DObject*> trunkBoxParts;
    for (QQuick3DObject* part : std::as_const(trunkParts)) {
        if (isTrunkPart(nodeName(part)))
            trunkBoxParts.append(part);
    }
    if (trunkBoxParts.isEmpty())
        trunkBoxParts = trunkParts;
    // The car's nose points to +z, so the lid's front edge is the box's largest z: a top at 1.1
    // and a front edge at -1.5 put the hinge at y 1.07, z -1.52.
    if (const GltfBounds box = boundingBox(trunkBoxParts, root); !trunk.isEmpty() && !box.isEmpty())
        m_trunkPivot = makePivot(m_factory, root, trunk, {0, box.max.y() - 0.03f, box.max.z() - 0.02f});

    const QList<QQuick3DObject*> hood = collectHoodNodes(root);
    // The rear edge is the smallest z here; the hinge lies 0.03 in front of it.
    if (const GltfBounds box = boundingBox(geometryOfAll(hood), root); !hood.isEmpty() && !box.isEmpty())
        m_hoodPivot = makePivot(m_factory, root, hood, {0, box.max.y() - 0.02f, box.min.z() + 0.03f});

    buildEngineBay(m_factory, root);
    buildAmbientStrips(root);
    // The strips are built dark; this gives them their colour or hides them.
    applyAmbientStrips();
}

// All strips start from one material, kept in m_stripMaterial, which applyAmbientStrips() changes
// and hands out again.
void SceneCarCoordinator::buildAmbientStrips(QQuick3DObject* root)
{
    SceneMaterial material;
    material.name = QStringLiteral("ambientStrip");
    material.diffuseColor = QColor::fromRgbF(0.02f, 0.02f, 0.02f);
    material.emissionColor = QColor::fromRgbF(127 / 255.0f, 212 / 255.0f, 1.0f);
    material.emissionIntensity = 0;
    m_stripMaterial = material;
    m_stripNodes.clear();
    for (const Strip& strip : ambientStrips) {
        QQuick3DObject* box =
            m_factory.createPrimitive(root, QString::fromLatin1(strip.name), QStringLiteral("#Cube"), material);
        // A strip that cannot be made is left out, and the others are still built.
        if (!box)
            continue;
        setScale(box, strip.size / 100); // the built-in cube is 100 across
        setPosition(box, strip.position);
        m_stripNodes.append(box);
        // Placed in the car's space first and hung on the door's pivot afterwards, keeping its
        // place in the world; the other way round, the position would count from the pivot.
        // Without a door rig the strip stays fixed to the car.
        if (strip.door >= 0 && m_doorRigs[std::size_t(strip.door)])
            reparentKeepingWorld(box, m_doorRigs[std::size_t(strip.door)]->pivot);
    }
}

// No state means demo mode is off. The ambient value is compared on its own, so the strips are set
// again only when it changes, whatever else differs in the state.
void SceneCarCoordinator::setDemoOverride(const std::optional<CarModelState>& state)
{
    const std::optional<bool> ambient = state ? state->ambientOn : std::nullopt;
    const bool ambientChanged = ambient != m_demoAmbientOn;
    m_demoAmbientOn = ambient;
    if (state != m_demoOverride) {
        // Stored first, because applyModelState() chooses the state to show from it.
        m_demoOverride = state;
        applyModelState();
    }
    if (ambientChanged)
        applyAmbientStrips();
    // Called whether or not anything changed; applyLamps() returns by itself when the lamps
    // already show, or are on their way to, the right look.
    applyLamps();
}

// Starts from the node's present rotation, so a door told to close while opening turns back from
// where it is. A missing part is passed over.
void SceneCarCoordinator::turnTo(QQuick3DObject* node, const QQuaternion& turn, double seconds)
{
    if (!node)
        return;
    // The node may be deleted before the animation ends.
    QPointer<QQuick3DObject> target = node;
    const QQuaternion from = rotation(node);
    m_animator.animate({node, "rotation"}, seconds, Easing::EaseInOut, [target, from, turn](double p) {
        // The last step sets the exact target, free of the interpolation's rounding.
        if (target)
            setRotation(target, p >= 1 ? turn : QQuaternion::slerp(from, turn, float(p)));
    });
}

// Works as turnTo() does, under a key of its own, so that one node can move and turn at the same
// time, as the sunroof does.
void SceneCarCoordinator::moveTo(QQuick3DObject* node, const QVector3D& to, double seconds)
{
    if (!node)
        return;
    QPointer<QQuick3DObject> target = node;
    const QVector3D from = position(node);
    m_animator.animate({node, "position"}, seconds, Easing::EaseInOut, [target, from, to](double p) {
        if (target)
            setPosition(target, from + (to - from) * float(p));
    });
}

// Compares the state to show with the one last shown and starts an animation for each part that
// stateChanges() reports.
void SceneCarCoordinator::applyModelState()
{
    // Until the vehicle's first state has come, demo mode's is not shown either.
    if (!m_lastRawState)
        return;
    // Demo mode's state replaces the vehicle's as a whole; the two are not mixed field by field.
    const CarModelState eff = m_demoOverride ? *m_demoOverride : *m_lastRawState;
    if (m_lastEffectiveState && *m_lastEffectiveState == eff)
        return;
    const std::optional<CarModelState> old = m_lastEffectiveState;
    // Records where the parts are heading, not where they are, so the same state coming again
    // during the animation starts nothing.
    m_lastEffectiveState = eff;

    for (const PartChange& change : stateChanges(old, eff)) {
        const double seconds = change.seconds;
        switch (change.part) {
        case CarPart::Lamps:
            // Kept in the member because later calls of applyLamps() read it there.
            m_currentLightsOn = eff.lightsOn;
            applyLamps(seconds);
            break;
        case CarPart::Door:
            if (const auto& rig = m_doorRigs[std::size_t(change.index)])
                turnTo(rig->pivot, aboutY(eff.doors[std::size_t(change.index)] ? rig->openAngle : 0), seconds);
            break;
        case CarPart::Window:
            if (const auto& rig = m_doorRigs[std::size_t(change.index)]; rig && rig->glass) {
                QVector3D at = position(rig->glass);
                // Measured from the closed height, not the present one: a value of 0.5 with glass
                // 0.4 high puts it 0.2 below home.
                at.setY(rig->glassHomeY - eff.windows[std::size_t(change.index)] * rig->glassHeight);
                moveTo(rig->glass, at, seconds);
            }
            break;
        case CarPart::Sunroof:
            if (m_sunroofPivot) {
                // 2 slides the panel back and 0.02 up, 1 tilts it, anything else closes it. Both
                // animations are started each time, so going from tilted to slid also lowers the
                // tilt.
                const bool slid = eff.sunroof == 2;
                const bool tilted = eff.sunroof == 1;
                moveTo(m_sunroofPivot, slid ? m_sunroofHome + QVector3D(0, 0.02f, -m_sunroofSlide) : m_sunroofHome,
                       seconds);
                turnTo(m_sunroofPivot, aboutX(tilted ? sunroofTiltAngle : 0), seconds);
            }
            break;
        case CarPart::Trunk:
            turnTo(m_trunkPivot, aboutX(eff.trunkOpen ? trunkOpenAngle : 0), seconds);
            break;
        case CarPart::Hood:
            turnTo(m_hoodPivot, aboutX(eff.hoodOpen ? hoodOpenAngle : 0), seconds);
            break;
        case CarPart::Mirrors:
            // One flag folds every mirror, each to its own angle.
            for (const MirrorRig& mirror : std::as_const(m_mirrorRigs))
                turnTo(mirror.pivot, aboutY(eff.mirrorsFolded ? mirror.foldedAngle : 0), seconds);
            break;
        }
    }
}

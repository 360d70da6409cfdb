/*
 * Works out the materials a car shows and puts them on its models. dress() stores the root and the
 * set of models that take part, so it comes before the rest; restyle() then classifies their
 * materials from the file's values and leaves plates and lamps to setPlate() and prepareLamps().
 * The lamps and the ambient strips each have one function that turns stored state into materials,
 * applyLamps() and applyAmbientStrips(); setLightsOn() and setAmbientOverride() just record a wish
 * and call it. Slots of model and index, recorded on the way, let later changes touch single
 * materials.
 */
#include "scene3d/dressing/cardressing.h"

#include "scene3d/animation/animator.h"
#include "scene3d/carnodes/carnames.h"
#include "scene3d/decorations/plate.h"
#include "scene3d/materials/carmaterials.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/sceneimage.h"
#include "scene3d/scene/scenenodes.h"

#include <QQuick3DObject>

namespace {

// Parts the restyling leaves as they are: plates, lamps, and what the program adds.
bool keepsOwnMaterials(const QString& lowered)
{
    return isPlate(lowered) || isProgramAdded(lowered) || isHeadlamp(lowered) || isTailLamp(lowered);
}

QColor mixed(const QColor& a, const QColor& b, float p)
{
    // Each channel moves in a straight line, alpha included: red 0.2 towards 1.0 at `p` 0.25 gives
    // 0.4.
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * p), float(a.greenF() + (b.greenF() - a.greenF()) * p),
        float(a.blueF() + (b.blueF() - a.blueF()) * p), float(a.alphaF() + (b.alphaF() - a.alphaF()) * p));
}

// A material part way from `from` to `to`: colours, strengths and see-through
// blend; a change between a texture and a plain colour happens half way.
SceneMaterial between(const SceneMaterial& from, const SceneMaterial& to, float p)
{
    // The end state is `to` itself, so no rounding is left over and a later comparison in
    // applyLamps() can find the two equal.
    if (p >= 1)
        return to;
    // Whatever is not blended below, such as the roughness, jumps from one side to the other at
    // `p` 0.5.
    SceneMaterial m = p < 0.5f ? from : to;
    m.emissionColor = mixed(from.emissionColor, to.emissionColor, p);
    m.emissionIntensity = from.emissionIntensity + (to.emissionIntensity - from.emissionIntensity) * p;
    // With a texture on either side the colour stays with the side picked above, so that texture
    // and colour change in the same step.
    if (!from.diffuseTexture && !to.diffuseTexture)
        m.diffuseColor = mixed(from.diffuseColor, to.diffuseColor, p);
    m.transparency = from.transparency + (to.transparency - from.transparency) * p;
    return m;
}

const QColor iceBlue = QColor::fromRgbF(127 / 255.0f, 212 / 255.0f, 1.0f);

struct Strip {
    const char* name;
    // Full edge lengths in the car's units, not half extents.
    QVector3D size;
    QVector3D position;
    int door; // the door it swings with, or -1
};

// In the normalised car: nose to +z, left side to +x, floor at y 0.
const Strip ambientStrips[] = {
    {"ambientStripDash", {1.24f, 0.014f, 0.014f}, {0, 0.97f, 0.735f}, -1},
    {"ambientStripDoorLF", {0.014f, 0.014f, 0.8f}, {0.648f, 0.98f, 0.43f}, 0},
    {"ambientStripDoorRF", {0.014f, 0.014f, 0.8f}, {-0.648f, 0.98f, 0.43f}, 1},
    {"ambientStripDoorLR", {0.014f, 0.014f, 0.8f}, {0.648f, 0.98f, -0.55f}, 2},
    {"ambientStripDoorRR", {0.014f, 0.014f, 0.8f}, {-0.648f, 0.98f, -0.55f}, 3},
};

} // namespace

CarDressing::CarDressing(Animator* animator) : m_animator(animator) { }

// --- Paint and appearance ------------------------------------------------------------

void CarDressing::dress(QQuick3DObject* root, const RgbColor& paint, const ModelAppearance& appearance)
{
    // The scene layer keeps each model's materials as the file gave them; what is
    // recorded here is which models were there to take part.
    m_root = root;
    m_pristine.clear();
    // Recorded before the program adds parts of its own, because restyle() skips a model that is
    // not in this set.
    for (QQuick3DObject* node : geometryNodes(root))
        m_pristine.insert(node);
    restyle(paint, appearance);
}

void CarDressing::restyle(const RgbColor& paint, const ModelAppearance& appearance)
{
    if (!m_root)
        return;
    QList<MaterialSlot> paintSlots;
    for (QQuick3DObject* node : geometryNodes(m_root)) {
        if (!m_pristine.contains(node))
            continue;
        const QString name = lowerName(node);
        if (keepsOwnMaterials(name))
            continue;
        // Starts from the file's materials and not from those shown now; otherwise a second
        // restyle would classify colours the first one had put there.
        QList<SceneMaterial> dressed = sourceMaterials(node);
        for (qsizetype i = 0; i < dressed.size(); ++i) {
            if (classifyMaterial(dressed[i], name, paint, appearance.interior, appearance.rim, appearance.caliper,
                                 appearance.glassTint))
                paintSlots.append({node, int(i)});
        }
        setMaterials(node, dressed);
    }
    // The list replaces the former one whole, so no slot of an earlier dressing stays behind. The
    // appearance below must be stored before the strips are updated, since their colour is read
    // from it.
    m_paintMaterials = paintSlots;
    m_appliedPaint = paint;
    m_appliedAppearance = appearance;
    // The strips follow the appearance's ambient colour.
    applyAmbientStrips();
}

bool CarDressing::isDressedIn(const RgbColor& paint, const ModelAppearance& appearance) const
{
    // Both values are empty until a restyle has run with a car, so the answer is false before
    // that.
    return m_appliedAppearance && *m_appliedAppearance == appearance && m_appliedPaint && *m_appliedPaint == paint;
}

// --- Plates ----------------------------------------------------------------------------

namespace {

// What a plate's texture is drawn from: its text over the atlas.
QString plateSource(const QString& plate)
{
    // The line break keeps path and text apart: without it "a" with "bc" and "ab" with "c" would
    // give the same source.
    return plateAtlasPath() + QLatin1Char('\n') + plate;
}

} // namespace

void CarDressing::setPlate(const QString& plate)
{
    // Before there is a car, a call goes on to the lower half, which records the text and stops at
    // the empty slot list.
    if (m_root && !m_platesInstalled) {
        m_platesInstalled = true;
        m_currentPlate = plate;
        const auto image = sharedSceneImage(QStringLiteral("plate"), plateSource(plate),
                                            [&plate] { return renderPlateTexture(plate); });
        if (!image)
            return;
        for (QQuick3DObject* node : depthFirst(m_root)) {
            if (node == m_root || !hasGeometry(node) || !isPlate(lowerName(node)))
                continue;
            QList<SceneMaterial> shown = materials(node);
            for (qsizetype i = 0; i < shown.size(); ++i) {
                SceneMaterial& m = shown[i];
                m.diffuseTexture = image;
                m.multiplyColor = Qt::white;
                m.metalness = 0.1f;
                m.roughness = 0.6f;
                m_plateMaterials.append({node, int(i)});
            }
            setMaterials(node, shown);
        }
        return;
    }
    if (plate == m_currentPlate)
        return;
    // Recorded before the image is asked for, so the text is kept even when no image comes back.
    m_currentPlate = plate;
    if (m_plateMaterials.isEmpty())
        return;
    const auto image =
        sharedSceneImage(QStringLiteral("plate"), plateSource(plate), [&plate] { return renderPlateTexture(plate); });
    if (!image)
        return;
    for (const MaterialSlot& slot : std::as_const(m_plateMaterials)) {
        QList<SceneMaterial> shown = materials(slot.model);
        // The list is read afresh from the model and may have become shorter since the slot was
        // recorded.
        if (slot.index < shown.size()) {
            shown[slot.index].diffuseTexture = image;
            setMaterials(slot.model, shown);
        }
    }
}

// --- Lamps -------------------------------------------------------------------------------

void CarDressing::prepareLamps()
{
    QList<LampMaterial> lamps;
    for (QQuick3DObject* node : geometryNodes(m_root)) {
        if (!m_pristine.contains(node))
            continue;
        const QString name = lowerName(node);
        const bool head = isHeadlamp(name);
        if (!head && !isTailLamp(name))
            continue;
        // A lamp material of the program's own: the file's looks without any glow
        // or clear coat of the file's, lit and unlit by applyLamps().
        QList<SceneMaterial> made = sourceMaterials(node);
        for (qsizetype i = 0; i < made.size(); ++i) {
            SceneMaterial& m = made[i];
            m.lightingModel = SceneMaterial::LightingModel::PhysicallyBased;
            m.emissionColor = Qt::black;
            m.emissionIntensity = 1;
            m.clearcoat = 0;
            m.clearcoatRoughness = 0;
            // This unlit copy is what lampLook() starts from for both looks, so lit and unlit do
            // not build on each other.
            lamps.append({{node, int(i)}, head, m});
        }
        setMaterials(node, made);
    }
    // Stored first, because applyLamps() walks this list. A wish made earlier through
    // setLightsOn() met an empty list and takes effect now.
    m_lampMats = lamps;
    applyLamps(0);
}

void CarDressing::setLightsOn(bool on, double seconds)
{
    m_lightsOn = on;
    applyLamps(seconds);
}

SceneMaterial CarDressing::lampLook(const LampMaterial& lamp, bool on)
{
    SceneMaterial m = lamp.off;
    // The unlit lamp gets the glow colour too, at strength 0, so a fade between the two looks
    // changes the strength and not the hue.
    m.emissionColor = lamp.isHead ? QColor(Qt::white) : QColor::fromRgbF(1, 0.06f, 0.04f);
    m.emissionIntensity = on ? 3 : 0;
    if (on)
        m.showColour(lamp.isHead ? QColor::fromRgbF(1, 0.98f, 0.92f) : QColor::fromRgbF(1, 0.05f, 0.03f));
    return m;
}

void CarDressing::applyLamps(double seconds)
{
    const AnimationKey key{this, "lamps"};
    struct Change {
        // The step can run long after this call, when the car may be gone; the pointer is then
        // null and the entry is skipped.
        QPointer<QQuick3DObject> model;
        int index;
        SceneMaterial from;
        SceneMaterial to;
    };
    QList<Change> changes;
    bool differs = false;
    for (const LampMaterial& lamp : std::as_const(m_lampMats)) {
        const SceneMaterial to = lampLook(lamp, m_lightsOn);
        // Starts from what the model shows now, so a change reversed at strength 1.2 fades down
        // from 1.2 and not from 3. A missing material falls back to `to` and counts as no
        // difference.
        const SceneMaterial from = materials(lamp.slot.model).value(lamp.slot.index, to);
        differs = differs || !(from == to);
        changes.append({lamp.slot.model, lamp.slot.index, from, to});
    }
    const bool heading = m_animator && m_animator->isRunning(key);
    // Starting again towards the same look would begin the full duration anew.
    if (heading && m_lampsHeadingOn == m_lightsOn)
        return;
    // While a change runs towards the other look, equal materials are no reason to stop: left
    // alone, that animation would still carry the lamps away.
    if (!differs && !heading)
        return;
    m_lampsHeadingOn = m_lightsOn;
    const auto step = [changes](double p) {
        for (const Change& change : changes) {
            if (!change.model)
                continue;
            // Read again for each change, so that several slots on one model keep each other's
            // results.
            QList<SceneMaterial> shown = materials(change.model);
            if (change.index < shown.size()) {
                shown[change.index] = between(change.from, change.to, float(p));
                setMaterials(change.model, shown);
            }
        }
    };
    if (m_animator)
        m_animator->animate(key, seconds, Easing::EaseInOut, step);
    else
        step(1);
}

// --- Ambient strips ------------------------------------------------------------------------

void CarDressing::buildAmbientStrips(SceneFactory& factory, const std::array<QQuick3DObject*, 4>& doorPivots)
{
    if (!m_root || !m_stripNodes.isEmpty())
        return;
    SceneMaterial material;
    material.name = QStringLiteral("ambientStrip");
    material.diffuseColor = QColor::fromRgbF(0.02f, 0.02f, 0.02f);
    material.emissionColor = iceBlue;
    material.emissionIntensity = 0;
    m_stripMaterial = material;
    for (const Strip& strip : ambientStrips) {
        QQuick3DObject* box =
            factory.createPrimitive(m_root, QString::fromLatin1(strip.name), QStringLiteral("#Cube"), material);
        if (!box)
            continue;
        // The dashboard strip, 1.24 wide, gets an x scale of 0.0124.
        setScale(box, strip.size / 100); // the built-in cube is 100 across
        // Set while the box still hangs under the car, whose coordinates the table uses; only then
        // may it move to a door pivot, keeping its place in the world.
        setPosition(box, strip.position);
        m_stripNodes.append(box);
        if (strip.door >= 0 && doorPivots[std::size_t(strip.door)])
            reparentKeepingWorld(box, doorPivots[std::size_t(strip.door)]);
    }
    applyAmbientStrips();
}

void CarDressing::setAmbientOverride(std::optional<bool> on)
{
    if (on == m_ambientOverride)
        return;
    m_ambientOverride = on;
    applyAmbientStrips();
}

std::optional<QColor> CarDressing::ambientStripColour() const
{
    // An empty optional does not equal false, so this is taken for an explicit off and not for "no
    // override".
    if (m_ambientOverride == false)
        return std::nullopt;
    std::optional<QColor> chosen;
    if (m_appliedAppearance) {
        if (const auto light = lightColor(m_appliedAppearance->ambient))
            chosen = light->toQColor();
    }
    // An explicit on keeps the appearance's colour when there is one; the ice blue steps in only
    // without it.
    if (m_ambientOverride == true && !chosen)
        return iceBlue;
    return chosen;
}

void CarDressing::applyAmbientStrips()
{
    // restyle() also gets here before the strips are built; buildAmbientStrips() calls again once
    // they exist.
    if (m_stripNodes.isEmpty())
        return;
    const std::optional<QColor> colour = ambientStripColour();
    SceneMaterial strip = m_stripMaterial;
    if (colour) {
        strip.emissionColor = *colour;
        strip.emissionIntensity = 2;
    } else {
        strip.emissionIntensity = 0;
    }
    m_stripMaterial = strip;
    for (QQuick3DObject* node : std::as_const(m_stripNodes)) {
        setMaterials(node, {strip});
        setHidden(node, !colour);
    }
}

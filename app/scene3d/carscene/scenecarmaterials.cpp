// The car's materials: restyling from the file's own values, plates, lamps and the
// ambient strips.
#include "scene3d/carscene/scenecarcoordinator.h"

#include "scene3d/carnodes/carnames.h"
#include "scene3d/decorations/plate.h"
#include "scene3d/materials/carmaterials.h"
#include "scene3d/scene/sceneimage.h"
#include "scene3d/scene/scenenodes.h"

#include <QQuick3DObject>

namespace {

// Parts the restyling leaves as they are: plates, lamps, and what the program adds.
bool keepsOwnMaterials(const QString& lowered)
{
    // Plates get their image from installPlateMaterials() and lamps their looks from
    // prepareLampMaterials(); restyling either from the file's materials would wipe those out.
    return isPlate(lowered) || isProgramAdded(lowered) || isHeadlamp(lowered) || isTailLamp(lowered);
}

// Linear in each channel, alpha included: green going from 1 to 0 stands at 0.75 when p is 0.25.
QColor mixed(const QColor& a, const QColor& b, float p)
{
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * p), float(a.greenF() + (b.greenF() - a.greenF()) * p),
        float(a.blueF() + (b.blueF() - a.blueF()) * p), float(a.alphaF() + (b.alphaF() - a.alphaF()) * p));
}

// A material part way from `from` to `to`: colours, strengths and see-through
// blend; a change between a texture and a plain colour happens half way.
SceneMaterial between(const SceneMaterial& from, const SceneMaterial& to, float p)
{
    // The end of a change is the target itself, not a blend that rounding could leave slightly
    // off, so that applyLamps() afterwards finds no difference and starts nothing.
    if (p >= 1)
        return to;
    // Whatever is not blended below, such as a texture, comes whole from one side: from `from` up
    // to p 0.5, from `to` after it.
    SceneMaterial m = p < 0.5f ? from : to;
    m.emissionColor = mixed(from.emissionColor, to.emissionColor, p);
    m.emissionIntensity = from.emissionIntensity + (to.emissionIntensity - from.emissionIntensity) * p;
    // With a texture on either side the diffuse colour stays that of the side picked above.
    if (!from.diffuseTexture && !to.diffuseTexture)
        m.diffuseColor = mixed(from.diffuseColor, to.diffuseColor, p);
    m.transparency = from.transparency + (to.transparency - from.transparency) * p;
    return m;
}

// The strips' colour when demo mode turns them on and the appearance gives no ambient colour.
const QColor iceBlue = QColor::fromRgbF(127 / 255.0f, 212 / 255.0f, 1.0f);

} // namespace

// Has to run before restyleMaterials() and prepareLampMaterials(), since both pass over any model
// that is not recorded here.
void SceneCarCoordinator::capturePristineMaterials(QQuick3DObject* root)
{
    // The scene layer keeps each model's materials as the file gave them; what is
    // recorded here is which models were there to take part.
    for (QQuick3DObject* node : geometryNodes(root))
        m_pristine.insert(node);
}

// Each call starts again from the file's materials, not from those shown, so one paint never
// builds on the one before. Returns the slots that classifyMaterial() answered true for, which
// applyPaint() keeps as the paint's.
QList<SceneCarCoordinator::MaterialSlot>
SceneCarCoordinator::restyleMaterials(QQuick3DObject* root, const RgbColor& paint, const ModelAppearance& appearance)
{
    QList<MaterialSlot> paintSlots;
    for (QQuick3DObject* node : geometryNodes(root)) {
        if (!m_pristine.contains(node))
            continue;
        const QString name = lowerName(node);
        if (keepsOwnMaterials(name))
            continue;
        QList<SceneMaterial> dressed = sourceMaterials(node);
        for (qsizetype i = 0; i < dressed.size(); ++i) {
            if (classifyMaterial(dressed[i], name, paint, appearance.interior, appearance.rim, appearance.caliper,
                                 appearance.glassTint))
                paintSlots.append({node, int(i)});
        }
        // The list replaces all materials of the model, so the slots that are not paint go back
        // with it.
        setMaterials(node, dressed);
    }
    return paintSlots;
}

void SceneCarCoordinator::applyPaint(const RgbColor& paint, const ModelAppearance& appearance)
{
    // Without a car nothing is recorded as applied either.
    if (!m_carPivot)
        return;
    m_paintMaterials = restyleMaterials(m_carPivot, paint, appearance);
    m_appliedPaint = paint;
    // Has to be stored before the strips are set, because ambientStripColour() reads the ambient
    // colour from here.
    m_appliedAppearance = appearance;
    // The strips follow the appearance's ambient colour.
    applyAmbientStrips();
}

// Draws the plate once and shares the image among all slots of all plate models. It works on the
// materials shown, not the file's, and changes only the four values set below. Returns the slots
// it changed.
QList<SceneCarCoordinator::MaterialSlot> SceneCarCoordinator::installPlateMaterials(QQuick3DObject* root,
                                                                                    const QString& plate)
{
    const auto image = sceneImage(renderPlateTexture(plate), QStringLiteral("plate"));
    // Without an image the plates keep what they show.
    if (!image)
        return {};
    QList<MaterialSlot> plateSlots;
    for (QQuick3DObject* node : depthFirst(root)) {
        if (node == root || !hasGeometry(node) || !isPlate(lowerName(node)))
            continue;
        QList<SceneMaterial> shown = materials(node);
        for (qsizetype i = 0; i < shown.size(); ++i) {
            SceneMaterial& m = shown[i];
            m.diffuseTexture = image;
            // Multiplying by white leaves the image's colours as drawn.
            m.multiplyColor = Qt::white;
            m.metalness = 0.1f;
            m.roughness = 0.6f;
            plateSlots.append({node, int(i)});
        }
        setMaterials(node, shown);
    }
    return plateSlots;
}

// Needs the models recorded by capturePristineMaterials(). It takes each lamp's unlit base from
// the file and ends by showing the lamps as m_currentLightsOn says, so a rebuild keeps them lit or
// unlit.
void SceneCarCoordinator::prepareLampMaterials(QQuick3DObject* root)
{
    QList<LampMaterial> lamps;
    for (QQuick3DObject* node : geometryNodes(root)) {
        if (!m_pristine.contains(node))
            continue;
        const QString name = lowerName(node);
        const bool head = isHeadlamp(name);
        // A name that passes both tests counts as a headlamp.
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
            // This copy is the base of both looks. What the lamp shows is never read back into it,
            // so switching on and off any number of times does not shift the colours.
            lamps.append({{node, int(i)}, head, m});
        }
        setMaterials(node, made);
    }
    // Replaced as a whole, so that calling this again leaves no slot listed twice.
    m_lampMats = lamps;
    applyLamps();
}

// Both looks carry the same emission colour and differ in strength, so a fade changes the glow's
// brightness and not its hue: half way from off to on the intensity is 1.5. Unlit, the lamp keeps
// the base's own diffuse colour or texture.
SceneMaterial SceneCarCoordinator::lampLook(const LampMaterial& lamp, bool on)
{
    SceneMaterial m = lamp.off;
    m.emissionColor = lamp.isHead ? QColor(Qt::white) : QColor::fromRgbF(1, 0.06f, 0.04f);
    m.emissionIntensity = on ? 3 : 0;
    if (on)
        m.showColour(lamp.isHead ? QColor::fromRgbF(1, 0.98f, 0.92f) : QColor::fromRgbF(1, 0.05f, 0.03f));
    return m;
}

// Shows the lamps as `currentLightsOn` says, over `seconds`. A change already on
// its way to that look is left to finish.
void SceneCarCoordinator::applyLamps(double seconds)
{
    // One key for all lamps together, so isRunning() below tells of any lamp change on its way.
    const AnimationKey key{this, "lamps"};
    // The animation outlives this call, so it holds its own copies and a guarded pointer instead
    // of references into m_lampMats, which may be replaced meanwhile.
    struct Change {
        QPointer<QQuick3DObject> model;
        int index;
        SceneMaterial from;
        SceneMaterial to;
    };
    QList<Change> changes;
    bool differs = false;
    for (const LampMaterial& lamp : std::as_const(m_lampMats)) {
        const SceneMaterial to = lampLook(lamp, m_currentLightsOn);
        // Starts from what is shown now, even in the middle of a change, so turning back causes no
        // jump. An index beyond the model's list yields `to` and so counts as no difference.
        const SceneMaterial from = materials(lamp.slot.model).value(lamp.slot.index, to);
        differs = differs || !(from == to);
        changes.append({lamp.slot.model, lamp.slot.index, from, to});
    }
    const bool heading = m_animator.isRunning(key);
    // setDemoOverride() ends in this function on every call; without this return each of them
    // would start the fade over.
    if (heading && m_lampsHeadingOn == m_currentLightsOn)
        return;
    // A change running towards the other look must be replaced even if the lamps show the wanted
    // look at this moment, or it would carry on.
    if (!differs && !heading)
        return;
    m_lampsHeadingOn = m_currentLightsOn;
    m_animator.animate(key, seconds, Easing::EaseInOut, [changes](double p) {
        for (const Change& change : changes) {
            if (!change.model)
                continue;
            // Read anew on every step, because other slots of the same model may have changed
            // since, not least through the previous turn of this loop.
            QList<SceneMaterial> shown = materials(change.model);
            if (change.index < shown.size()) {
                shown[change.index] = between(change.from, change.to, float(p));
                setMaterials(change.model, shown);
            }
        }
    });
}

// Acts only when the value differs from the last one, so repeating it does not undo a lamp state
// set since by applyModelState(). No value leaves the lamps as they are but forgets the last one,
// so that the same value is applied when it comes again.
void SceneCarCoordinator::setDemoLights(std::optional<bool> value)
{
    if (!value) {
        m_lastDemoLights.reset();
        return;
    }
    if (m_lastDemoLights == value)
        return;
    m_lastDemoLights = value;
    m_currentLightsOn = *value;
    applyLamps(0.4);
}

// No colour means the strips are hidden. Demo mode's "off" wins over any chosen colour, its "on"
// only fills in a missing one, and without a demo value the appearance alone decides.
std::optional<QColor> SceneCarCoordinator::ambientStripColour() const
{
    // An empty optional does not equal false, so without a demo value this goes on.
    if (m_demoAmbientOn == false)
        return std::nullopt;
    std::optional<QColor> chosen;
    if (m_appliedAppearance) {
        if (const auto light = lightColor(m_appliedAppearance->ambient))
            chosen = light->toQColor();
    }
    if (m_demoAmbientOn == true && !chosen)
        return iceBlue;
    return chosen;
}

// Takes effect at once, without a fade, and gives every strip the same material.
void SceneCarCoordinator::applyAmbientStrips()
{
    if (m_stripNodes.isEmpty())
        return;
    const std::optional<QColor> colour = ambientStripColour();
    SceneMaterial strip = m_stripMaterial;
    if (colour) {
        strip.emissionColor = *colour;
        strip.emissionIntensity = 2;
    } else {
        // The last colour stays in the material; only its strength goes to 0.
        strip.emissionIntensity = 0;
    }
    m_stripMaterial = strip;
    for (QQuick3DObject* node : std::as_const(m_stripNodes)) {
        setMaterials(node, {strip});
        setHidden(node, !colour);
    }
}

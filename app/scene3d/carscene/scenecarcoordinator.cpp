/*
 * Builds the car in a stage and keeps it in step with the inputs it is handed. Either make call
 * goes through build() once; the held-back one then hides the car's parts, and repeated
 * revealStep() calls bring them back before the intro is prepared. From then on update() passes
 * settings to the stage, dressing and motion, and the vehicle's state, or a demo state in its
 * place, to the rigs.
 */
#include "scene3d/carscene/scenecarcoordinator.h"

#include "scene3d/carnodes/carnodes.h"
#include "scene3d/scene/mirroredcopy.h"
#include "scene3d/scene/scenebuilder.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/scenenodes.h"

#include <QQuick3DObject>

#include <algorithm>
#include <utility>

// Dressing, rigs and motion are all given the one m_animator, so the pause in update() and the
// stop in the destructor act on a single object.
SceneCarCoordinator::SceneCarCoordinator(SceneFactory& factory, FrameClock& clock, IntroGate& intro, QObject* parent)
    : QObject(parent), m_factory(factory), m_widgetRender(&NoWidgetRender::instance()), m_animator(clock),
      m_stage(std::make_unique<CarStage>(factory)), m_dressing(&m_animator), m_rigs(&m_dressing, &m_animator),
      m_motion(clock, m_animator, intro)
{
    connect(m_stage.get(), &CarStage::backgroundColorChanged, this, &SceneCarCoordinator::backgroundColorChanged);
    connect(m_stage.get(), &CarStage::environmentIntensityChanged, this,
            &SceneCarCoordinator::environmentIntensityChanged);
    connect(&m_motion, &CarMotion::modelTapped, this, &SceneCarCoordinator::modelTapped);
    connect(&m_motion, &CarMotion::blankTapped, this, &SceneCarCoordinator::blankTapped);
    connect(&m_motion, &CarMotion::demoRequested, this, &SceneCarCoordinator::demoRequested);
    connect(&m_motion, &CarMotion::introCompleted, this, [this] { m_widgetRender->flush(); });
}

SceneCarCoordinator::~SceneCarCoordinator()
{
    // Stopped first, so that no animation is left running on nodes that are deleted below.
    m_animator.stopAll();
    // The reflection goes before the car it copies.
    m_stage.reset();
    delete m_carPivot.data();
}

void SceneCarCoordinator::setWidgetRenderHandOff(WidgetRenderHandOff* handOff)
{
    // Null is replaced by a shared instance, so update() and the end of the intro can use the
    // pointer without a test.
    m_widgetRender = handOff ? handOff : &NoWidgetRender::instance();
}

void SceneCarCoordinator::make(QQuick3DObject* stage, const GltfDocument* document, const SceneCarInputs& inputs)
{
    // A null stage leaves m_made false, so a later call can still build.
    if (m_made || !stage)
        return;
    build(stage, document, inputs);
    if (m_carPivot)
        m_motion.prepareIntro();
}

void SceneCarCoordinator::makeHeldBack(QQuick3DObject* stage, const GltfDocument* document,
                                       const SceneCarInputs& inputs)
{
    if (m_made || !stage)
        return;
    build(stage, document, inputs);
    // Without a car m_heldBack stays false, and revealStep() reports at once that there is nothing
    // to do.
    if (!m_carPivot)
        return;
    m_heldBack = true;
    m_motion.setCarHeldBack(true); // the reflection follows the car's size and parts
    const QList<QQuick3DObject*> strips = m_dressing.ambientStripNodes();
    // Parts that are already hidden are left off the list, because revealStep() shows whatever is
    // on it.
    for (QQuick3DObject* node : depthFirst(m_carPivot)) {
        // The strips' visibility is the dressing's own; their plain look costs little.
        if (materials(node).isEmpty() || isHidden(node) || strips.contains(node))
            continue;
        setHidden(node, true);
        m_hiddenParts.append(node);
    }
    // The reflection's view draws the same looks with shaders of its own: its parts are
    // shown once the car's are, so that no frame prepares a look for both views.
    if (const MirroredCopy* reflection = m_stage->reflection(); reflection && reflection->mirror()) {
        setHidden(reflection->mirror(), true);
        m_reflectionHeldBack = true;
    }
}

// Shows at most one part with a new look per call, plus the parts whose looks have all been shown
// before. With looks A, A, B, A the first call shows the three A parts and the second shows B. The
// caller goes on, one call per frame, until it gets false.
bool SceneCarCoordinator::revealStep()
{
    if (!m_heldBack)
        return false;
    const auto looksOf = [](const QQuick3DObject* part) {
        QSet<QString> looks;
        for (const SceneMaterial& material : materials(part))
            looks.insert(materialLook(material));
        return looks;
    };
    bool newLookShown = false;
    for (auto it = m_hiddenParts.begin(); it != m_hiddenParts.end();) {
        QQuick3DObject* part = *it;
        // A part deleted since it was hidden reads as null and is dropped, so it cannot hold up
        // the end of the reveal.
        if (!part) {
            it = m_hiddenParts.erase(it);
            continue;
        }
        const QSet<QString> looks = looksOf(part);
        const bool known = std::all_of(looks.begin(), looks.end(),
                                       [this](const QString& look) { return m_shownLooks.contains(look); });
        if (!known && newLookShown) {
            ++it;
            continue;
        }
        newLookShown = newLookShown || !known;
        m_shownLooks.unite(looks);
        setHidden(part, false);
        m_shownParts.append(part);
        it = m_hiddenParts.erase(it);
    }
    // True even when the last part has just been shown, so that its look is drawn before the next
    // stage begins.
    if (newLookShown || !m_hiddenParts.isEmpty())
        return true;
    // Clearing the flag here makes the reflection's turn come once. The flag was set with a
    // reflection present, which is why the pointer below is used without a test.
    if (std::exchange(m_reflectionHeldBack, false)) {
        // The car is whole; now its reflection, part by part, hidden directly (their
        // originals stay shown).
        const MirroredCopy* reflection = m_stage->reflection();
        for (const QPointer<QQuick3DObject>& part : std::as_const(m_shownParts)) {
            if (QQuick3DObject* copy = reflection->copyOf(part)) {
                setHidden(copy, true);
                m_hiddenParts.append(copy);
            }
        }
        // Shown after its parts have been hidden one by one; the other way round, the whole
        // reflection would become visible together.
        setHidden(reflection->mirror(), false);
        // The looks count as new again for the second view. The call below then shows the first of
        // them in this same step, and it goes no deeper because the flag is now false.
        m_shownLooks.clear();
        return revealStep();
    }
    // Every look has been drawn in the frame before this one.
    m_heldBack = false;
    m_motion.setCarHeldBack(false);
    m_motion.prepareIntro();
    return false;
}

// Describes which features a material uses, not their values: two opaque paints that differ just
// in colour share a look. An emission colour with intensity 0 does not count as glowing.
QString SceneCarCoordinator::materialLook(const SceneMaterial& material)
{
    const bool glows =
        material.emissionColor.isValid() && material.emissionColor != Qt::black && material.emissionIntensity > 0;
    return QStringLiteral("%1%2%3%4%5%6%7%8")
        .arg(int(material.lightingModel))
        .arg(material.diffuseTexture != nullptr)
        .arg(material.transparency < 1 || material.hasTransparentContents)
        .arg(int(material.transparencyMode))
        .arg(material.clearcoat > 0)
        .arg(glows)
        .arg(material.doubleSided)
        .arg(material.depthWrite);
}

void SceneCarCoordinator::build(QQuick3DObject* stage, const GltfDocument* document, const SceneCarInputs& inputs)
{
    // Set before the document is tested, so a stage built without a car also counts as made and
    // later make calls do nothing.
    m_made = true;
    m_stage->build(stage, m_reflectionStage, inputs.bg, inputs.lightCount);
    m_motion.setCamera(m_stage->camera());

    if (!document)
        return;
    QQuick3DObject* container = buildScene(*document, m_factory, stage).root;
    if (!container)
        return;
    m_carPivot = container;
    // Sized first, so that the motion and the reflection below are given the car at its normalised
    // size.
    normalizeModel(container);
    m_dressing.dress(container, inputs.paint, inputs.appearance);
    m_motion.setUserScale(inputs.modelScale);
    // The rigs are handed over by address here and are filled by the build call further down.
    m_motion.setCar(container, &m_rigs);
    m_dressing.setPlate(inputs.plate);
    m_rigs.build(m_factory, container);
    // The reflection copies the finished car, rigs, lamps, plates and strips
    // included, and follows it from now on.
    m_stage->reflect(container);
    // No vehicle state has come in yet, so a demo state is just remembered here; the rigs show it
    // with the first update().
    setDemoOverride(inputs.demoState);
}

void SceneCarCoordinator::update(const SceneCarInputs& inputs)
{
    if (!m_made)
        return;
    m_animator.setPaused(!inputs.isActive);
    m_stage->setBackground(inputs.bg);
    m_stage->setLightCount(inputs.lightCount);
    m_motion.setAcPanelOpen(inputs.acPanelOpen);
    m_motion.setLiftTarget(inputs.liftProgress);
    // Restyling is skipped while the car already wears this paint and appearance, since update()
    // also runs for unrelated changes.
    if (!m_dressing.isDressedIn(inputs.paint, inputs.appearance))
        m_dressing.restyle(inputs.paint, inputs.appearance);
    m_dressing.setPlate(inputs.plate);
    m_motion.setUserScale(inputs.modelScale);
    setDemoOverride(inputs.demoState);
    // Kept even while a demo state covers it, so that leaving demo mode can go straight back to
    // the vehicle's state.
    m_lastRawState = inputs.modelState;
    applyModelState();
    // Comes after the model state, so that a demo lamp value which changes in this same update has
    // the last word.
    setDemoLights(inputs.demoLights);

    // The widget picture shows the vehicle, never demo mode.
    WidgetRenderRequest request;
    request.modelURL = inputs.modelURL;
    request.paint = inputs.paint;
    request.plate = inputs.plate;
    request.appearance = inputs.appearance;
    request.lightCount = inputs.lightCount;
    request.yawDeg = inputs.widgetPoseYaw;
    request.pitchDeg = inputs.widgetPosePitch;
    request.state = inputs.modelState;
    m_widgetRender->request(request, m_motion.isIntroCompleted());
}

void SceneCarCoordinator::setLiftProgress(double value)
{
    if (m_made)
        m_motion.setLiftTarget(value);
}

void SceneCarCoordinator::setDemoOverride(const std::optional<CarModelState>& state)
{
    m_dressing.setAmbientOverride(state ? state->ambientOn : std::nullopt);
    // An unchanged demo state is not applied again here; update() calls applyModelState() itself
    // once the new vehicle state is stored.
    if (state != m_demoOverride) {
        m_demoOverride = state;
        applyModelState();
    }
    // The lamps as they should be now, unless a change is on its way there.
    m_dressing.setLightsOn(m_dressing.lightsOn());
}

void SceneCarCoordinator::applyModelState()
{
    // A demo state replaces the vehicle's state as a whole, but nothing is shown until a vehicle
    // state has arrived.
    if (m_lastRawState)
        m_rigs.show(m_demoOverride ? *m_demoOverride : *m_lastRawState);
}

// Demo mode's lamps act only when their value changes; the vehicle's lamps take
// over again with their next change.
void SceneCarCoordinator::setDemoLights(std::optional<bool> value)
{
    if (!value) {
        // Forgetting the value lets the same one act again later: true, none, true sets the lamps
        // twice, while true, true sets them once.
        m_lastDemoLights.reset();
        return;
    }
    if (m_lastDemoLights == value)
        return;
    m_lastDemoLights = value;
    m_dressing.setLightsOn(*value, 0.4);
}

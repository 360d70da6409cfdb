#include "scene3d/carscene/scenecarcoordinator.h"

#include "scene3d/carnodes/carnodes.h"
#include "scene3d/scene/scenebuilder.h"
#include "scene3d/scene/scenefactory.h"

#include <QQuick3DObject>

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
    m_animator.stopAll();
    // The reflection goes before the car it copies.
    m_stage.reset();
    delete m_carPivot.data();
}

void SceneCarCoordinator::setWidgetRenderHandOff(WidgetRenderHandOff* handOff)
{
    m_widgetRender = handOff ? handOff : &NoWidgetRender::instance();
}

void SceneCarCoordinator::make(QQuick3DObject* stage, const GltfDocument* document, const SceneCarInputs& inputs)
{
    if (m_made || !stage)
        return;
    m_made = true;
    m_stage->build(stage, m_reflectionStage, inputs.bg, inputs.lightCount);
    m_motion.setCamera(m_stage->camera());

    if (!document)
        return;
    QQuick3DObject* container = buildScene(*document, m_factory, stage).root;
    if (!container)
        return;
    m_carPivot = container;
    normalizeModel(container);
    m_dressing.dress(container, inputs.paint, inputs.appearance);
    m_motion.setUserScale(inputs.modelScale);
    m_motion.setCar(container, &m_rigs);
    m_dressing.setPlate(inputs.plate);
    m_rigs.build(m_factory, container);
    // The reflection copies the finished car, rigs, lamps, plates and strips
    // included, and follows it from now on.
    m_stage->reflect(container);
    setDemoOverride(inputs.demoState);
    m_motion.prepareIntro();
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
    if (!m_dressing.isDressedIn(inputs.paint, inputs.appearance))
        m_dressing.restyle(inputs.paint, inputs.appearance);
    m_dressing.setPlate(inputs.plate);
    m_motion.setUserScale(inputs.modelScale);
    setDemoOverride(inputs.demoState);
    m_lastRawState = inputs.modelState;
    applyModelState();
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
    if (state != m_demoOverride) {
        m_demoOverride = state;
        applyModelState();
    }
    // The lamps as they should be now, unless a change is on its way there.
    m_dressing.setLightsOn(m_dressing.lightsOn());
}

void SceneCarCoordinator::applyModelState()
{
    if (m_lastRawState)
        m_rigs.show(m_demoOverride ? *m_demoOverride : *m_lastRawState);
}

// Demo mode's lamps act only when their value changes; the vehicle's lamps take
// over again with their next change.
void SceneCarCoordinator::setDemoLights(std::optional<bool> value)
{
    if (!value) {
        m_lastDemoLights.reset();
        return;
    }
    if (m_lastDemoLights == value)
        return;
    m_lastDemoLights = value;
    m_dressing.setLightsOn(*value, 0.4);
}

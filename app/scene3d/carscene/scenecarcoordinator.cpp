#include "scene3d/carscene/scenecarcoordinator.h"

#include "scene3d/carscene/introgate.h"
#include "scene3d/carstate/studiolighting.h"
#include "scene3d/decorations/plate.h"
#include "scene3d/scene/mirroredcopy.h"
#include "scene3d/scene/scenebuilder.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/sceneimage.h"
#include "scene3d/scene/scenelights.h"
#include "scene3d/scene/scenenodes.h"

#include <QQmlProperty>
#include <QQuick3DObject>

#include <cmath>

namespace {

// The share of the floor's colour that the reflection shows through.
constexpr float floorReflectivity = 0.45f;
// The floor stands in for an endless one: wider than the camera sees (it sees
// no farther than 100).
constexpr float floorSize = 400;

QQuick3DObject* aimedLight(SceneFactory& factory, QQuick3DObject* parent, SceneLightKind kind, float intensity,
                           const QVector3D& at, const SceneLightSpread& spread = {})
{
    QQuick3DObject* light = createSceneLight(factory, parent, kind, intensity, spread);
    lookAt(light, at, QVector3D());
    return light;
}

} // namespace

float SceneCarCoordinator::horizontalFieldOfView()
{
    return float(qRadiansToDegrees(2 * std::atan(0.5206)));
}

SceneCarCoordinator::SceneCarCoordinator(SceneFactory& factory, FrameClock& clock, IntroGate& intro, QObject* parent)
    : QObject(parent), m_factory(factory), m_clock(clock), m_intro(intro), m_widgetRender(&NoWidgetRender::instance()),
      m_animator(clock), m_lift(clock, [this](double value) { onLift(value); }), m_restPos(restPosition(0)),
      m_restTarget(restTarget(0))
{
}

SceneCarCoordinator::~SceneCarCoordinator()
{
    disconnect(m_introObserver);
    m_animator.stopAll();
    m_reflection.reset();
    delete m_reflectionCamera.data();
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

    m_environmentIntensity = ::environmentIntensity(inputs.bg);
    emit environmentIntensityChanged();

    m_camera = m_factory.createCamera(stage, horizontalFieldOfView(), 0.1f, 100);
    poseCamera(m_restPos, m_restTarget);

    m_lights = makeLights(stage);
    applyLightCount(inputs.lightCount);

    // The floor shows the page's colour, unlit; the car's reflection shows through
    // it from below (built with the car).
    SceneMaterial floorMaterial;
    floorMaterial.lightingModel = SceneMaterial::LightingModel::Constant;
    m_floor =
        m_factory.createPrimitive(stage, QStringLiteral("reflectFloor"), QStringLiteral("#Rectangle"), floorMaterial);
    setScale(m_floor, QVector3D(floorSize / 100, floorSize / 100, 1));
    setRotation(m_floor, rotationFromEuler(QVector3D(-float(M_PI_2), 0, 0)));
    setPickable(m_floor, true);
    applyBackground(inputs.bg);

    if (!document)
        return;
    QQuick3DObject* container = buildScene(*document, m_factory, stage).root;
    if (!container)
        return;
    normalizeModel(container);
    capturePristineMaterials(container);
    m_paintMaterials = restyleMaterials(container, inputs.paint, inputs.appearance);
    m_appliedPaint = inputs.paint;
    m_appliedAppearance = inputs.appearance;
    applyUserScale(inputs.modelScale);
    attachCarPivot(container);
    m_plateMaterials = installPlateMaterials(container, inputs.plate);
    m_currentPlate = inputs.plate;
    buildRigs(container);
    // The reflection copies the finished car, rigs, lamps, plates and strips
    // included, and follows it from now on.
    m_reflection = std::make_unique<MirroredCopy>(container, m_factory, m_reflectionStage);
    if (QQuick3DObject* mirror = m_reflection->mirror()) {
        if (m_reflectionStage) {
            m_reflectionCamera = m_factory.createCamera(m_reflectionStage, horizontalFieldOfView(), 0.1f, 100);
            m_reflection->follow(m_camera, m_reflectionCamera);
        }
        // Lights under the mirroring node are mirrored with it.
        m_reflectionLights = makeLights(mirror);
        const int count = m_appliedLightCount;
        m_appliedLightCount = -1;
        applyLightCount(count);
        const auto scopeTo = [](const Lights& lights, QQuick3DObject* scope) {
            for (QQuick3DObject* light : {lights.ambient, lights.key, lights.spot, lights.fill, lights.rim})
                QQmlProperty::write(light, QStringLiteral("scope"), QVariant::fromValue<QObject*>(scope));
        };
        scopeTo(m_lights, container);
        scopeTo(m_reflectionLights, m_reflection->copyOf(container));
    }
    setDemoOverride(inputs.demoState);
    prepareIntro(container);
}

void SceneCarCoordinator::update(const SceneCarInputs& inputs)
{
    if (!m_made)
        return;
    m_animator.setPaused(!inputs.isActive);
    applyBackground(inputs.bg);
    const double intensity = ::environmentIntensity(inputs.bg);
    if (intensity != m_environmentIntensity) {
        m_environmentIntensity = intensity;
        emit environmentIntensityChanged();
    }
    applyLightCount(inputs.lightCount);
    m_acPanelOpen = inputs.acPanelOpen;
    m_lift.setTarget(inputs.liftProgress);
    if (!(m_appliedAppearance && *m_appliedAppearance == inputs.appearance && m_appliedPaint
          && *m_appliedPaint == inputs.paint))
        applyPaint(inputs.paint, inputs.appearance);
    if (inputs.plate != m_currentPlate) {
        QImage texture = renderPlateTexture(inputs.plate);
        if (!texture.isNull()) {
            const auto image = sceneImage(std::move(texture), QStringLiteral("plate"));
            for (const MaterialSlot& slot : std::as_const(m_plateMaterials)) {
                QList<SceneMaterial> shown = materials(slot.model);
                if (slot.index < shown.size()) {
                    shown[slot.index].diffuseTexture = image;
                    setMaterials(slot.model, shown);
                }
            }
        }
        m_currentPlate = inputs.plate;
    }
    applyUserScale(inputs.modelScale);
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
    m_widgetRender->request(request, m_introCompleted);
}

SceneCarCoordinator::Lights SceneCarCoordinator::makeLights(QQuick3DObject* parent)
{
    Lights lights;
    lights.ambient = createSceneLight(m_factory, parent, SceneLightKind::Ambient, 100);
    lights.key = aimedLight(m_factory, parent, SceneLightKind::Directional, 600, {6, 10, 4});
    lights.spot = aimedLight(m_factory, parent, SceneLightKind::Spot, 0, {0, 9, 2.5f}, {28, 62});
    lights.fill = aimedLight(m_factory, parent, SceneLightKind::Directional, 0, {-6, 5, 6});
    lights.rim = aimedLight(m_factory, parent, SceneLightKind::Directional, 0, {-2, 7, -8});
    return lights;
}

void SceneCarCoordinator::applyLightCount(int count)
{
    const int c = effectiveLightCount(count);
    if (c == m_appliedLightCount)
        return;
    m_appliedLightCount = c;
    const LightIntensities table = lightIntensities(c);
    for (const Lights* lights : {&m_lights, &m_reflectionLights}) {
        setLightIntensity(lights->key, SceneLightKind::Directional, table.key);
        setLightIntensity(lights->spot, SceneLightKind::Spot, table.spot);
        setLightIntensity(lights->fill, SceneLightKind::Directional, table.fill);
        setLightIntensity(lights->rim, SceneLightKind::Directional, table.rim);
    }
}

void SceneCarCoordinator::applyBackground(const QColor& bg)
{
    if (!m_made || (m_appliedBg && *m_appliedBg == bg))
        return;
    m_appliedBg = bg;
    if (m_floor) {
        SceneMaterial floorMaterial = materials(m_floor).value(0);
        floorMaterial.lightingModel = SceneMaterial::LightingModel::Constant;
        floorMaterial.showColour(bg);
        floorMaterial.transparency = 1 - floorReflectivity;
        floorMaterial.transparencyMode = SceneMaterial::TransparencyMode::AOne;
        setMaterials(m_floor, {floorMaterial});
    }
    emit backgroundColorChanged();
}

void SceneCarCoordinator::applyUserScale(double scale)
{
    const float s = clampedUserScale(scale);
    if (s == m_userScale)
        return;
    m_userScale = s;
    if (m_carPivot)
        applyCarScale();
}

void SceneCarCoordinator::attachCarPivot(QQuick3DObject* node)
{
    m_carPivot = node;
    m_baseScale = scale(node).x();
    applyCarScale();
}

void SceneCarCoordinator::applyCarScale()
{
    if (m_carPivot)
        setScale(m_carPivot, carScale(m_baseScale, m_userScale, m_liftP));
}

void SceneCarCoordinator::poseCamera(const QVector3D& position, const QVector3D& target)
{
    lookAt(m_camera, position, target);
}

void SceneCarCoordinator::easeCameraToRest(double seconds, Easing easing)
{
    if (!m_camera)
        return;
    const QVector3D fromPos = position(m_camera);
    const QQuaternion fromTurn = rotation(m_camera);
    const QVector3D toPos = m_restPos;
    const QQuaternion toTurn = lookAtRotation(m_restPos, m_restTarget).value_or(fromTurn);
    QPointer<QQuick3DObject> camera = m_camera;
    m_animator.animate({camera.data(), "pose"}, seconds, easing, [=](double p) {
        if (!camera)
            return;
        setPosition(camera, fromPos + (toPos - fromPos) * float(p));
        setRotation(camera, QQuaternion::slerp(fromTurn, toTurn, float(p)));
    });
}

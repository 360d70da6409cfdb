/*
 * Sets up what surrounds the car: camera, studio lights, a floor in the page's colour and, after
 * reflect(), a mirrored copy of the car seen through that floor. build() comes first and takes
 * effect once; until then setBackground() and reflect() do nothing. The field of view and light
 * count are kept in members, so the reflection's camera and lights, made later, start out equal to
 * the main ones.
 */
#include "scene3d/stage/carstage.h"

#include "scene3d/carstate/studiolighting.h"
#include "scene3d/scene/mirroredcopy.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/scenenodes.h"

#include <QQmlProperty>
#include <QQuick3DObject>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

// The share of the floor's colour that the reflection shows through.
constexpr float floorReflectivity = 0.45f;
// The floor stands in for an endless one: wider than the camera sees (it sees
// no farther than 100).
constexpr float floorSize = 400;

// The lights light the nodes under `scope` alone.
void scopeTo(const StudioLights& lights, QQuick3DObject* scope)
{
    for (QQuick3DObject* light : lights.all())
        QQmlProperty::write(light, QStringLiteral("scope"), QVariant::fromValue<QObject*>(scope));
}

} // namespace

std::optional<float> cameraFieldOfView(QSizeF size)
{
    // Written as a negated test so that NaN is refused along with zero and negative sizes.
    if (!(size.width() > 0 && size.height() > 0))
        return std::nullopt;
    constexpr double halfWidth = 0.5206 * 1.1; // tangent of half the horizontal angle
    constexpr double phoneShape = 390.0 / 844.0;
    // The result is the vertical angle that keeps the horizontal one fixed: 390 x 844 gives
    // 0.57266 / 0.4621 = 1.239, or about 102.2 degrees, and a narrower 300 x 844 about 116.3.
    // Shapes wider than the phone's are capped, so they keep 102.2 and see more at the sides.
    const double shape = std::min(size.width() / size.height(), phoneShape);
    return float(qRadiansToDegrees(2 * std::atan(halfWidth / shape)));
}

CarStage::CarStage(SceneFactory& factory, QObject* parent)
    : QObject(parent), m_factory(factory), m_fieldOfView(*cameraFieldOfView(QSizeF(390, 844)))
{
}

CarStage::~CarStage()
{
    // The copy was given the reflection camera to follow, so it goes first. That camera lives
    // under the reflection stage and may already be gone with it; the guarded pointer is then null
    // and the delete does nothing.
    m_reflection.reset();
    delete m_reflectionCamera.data();
}

void CarStage::build(QQuick3DObject* stage, QQuick3DObject* reflectionStage, const QColor& bg, int lightCount)
{
    if (m_built || !stage)
        return;
    // Set before the rest because setBackground(), called below, returns at once while it is
    // false.
    m_built = true;
    m_reflectionStage = reflectionStage;

    m_environmentIntensity = ::environmentIntensity(bg);
    emit environmentIntensityChanged();

    m_camera = m_factory.createCamera(stage, m_fieldOfView, 0.1f, 100);
    m_lights = makeStudioLights(m_factory, stage);
    setLightCount(lightCount);

    // The floor shows the page's colour, unlit; the car's reflection shows through
    // it from below.
    SceneMaterial floorMaterial;
    floorMaterial.lightingModel = SceneMaterial::LightingModel::Constant;
    m_floor =
        m_factory.createPrimitive(stage, QStringLiteral("reflectFloor"), QStringLiteral("#Rectangle"), floorMaterial);
    // The built-in rectangle is 100 units wide and faces along z: a scale of 4 makes it 400, and
    // the quarter turn about x lays it flat, facing up.
    setScale(m_floor, QVector3D(floorSize / 100, floorSize / 100, 1));
    setRotation(m_floor, rotationFromEuler(QVector3D(-float(M_PI_2), 0, 0)));
    setPickable(m_floor, true);
    setBackground(bg);
}

void CarStage::setBackground(const QColor& bg)
{
    // m_appliedBg is empty until the first call, so the first colour is always applied.
    if (!m_built || (m_appliedBg && *m_appliedBg == bg))
        return;
    m_appliedBg = bg;
    if (m_floor) {
        SceneMaterial floorMaterial = materials(m_floor).value(0);
        floorMaterial.lightingModel = SceneMaterial::LightingModel::Constant;
        floorMaterial.showColour(bg);
        // 1 - 0.45 leaves the floor's own colour a share of 0.55.
        floorMaterial.transparency = 1 - floorReflectivity;
        floorMaterial.transparencyMode = SceneMaterial::TransparencyMode::AOne;
        setMaterials(m_floor, {floorMaterial});
    }
    emit backgroundColorChanged();
    const double intensity = ::environmentIntensity(bg);
    if (intensity != m_environmentIntensity) {
        m_environmentIntensity = intensity;
        emit environmentIntensityChanged();
    }
}

void CarStage::setViewSize(QSizeF size)
{
    const std::optional<float> fieldOfView = cameraFieldOfView(size);
    // An unusable size, such as that of a view not yet laid out, keeps the last angle.
    if (!fieldOfView || *fieldOfView == m_fieldOfView)
        return;
    m_fieldOfView = *fieldOfView;
    for (QQuick3DObject* camera : {m_camera.data(), m_reflectionCamera.data()}) {
        if (camera)
            QQmlProperty::write(camera, QStringLiteral("fieldOfView"), m_fieldOfView);
    }
}

void CarStage::setLightCount(int count)
{
    // Compared after mapping, so two requested counts with the same effective count cause no
    // write.
    const int c = effectiveLightCount(count);
    if (c == m_appliedLightCount)
        return;
    m_appliedLightCount = c;
    const LightIntensities intensities = lightIntensities(c);
    m_lights.setIntensities(intensities);
    m_reflectionLights.setIntensities(intensities);
}

void CarStage::reflect(QQuick3DObject* car)
{
    // Only the first car is reflected; later calls change nothing.
    if (!m_built || m_reflection || !car)
        return;
    m_reflection = std::make_unique<MirroredCopy>(car, m_factory, m_reflectionStage);
    QQuick3DObject* mirror = m_reflection->mirror();
    if (!mirror)
        return;
    if (m_reflectionStage) {
        m_reflectionCamera = m_factory.createCamera(m_reflectionStage, m_fieldOfView, 0.1f, 100);
        m_reflection->follow(m_camera, m_reflectionCamera);
    }
    // Lights under the mirroring node are mirrored with it.
    m_reflectionLights = makeStudioLights(m_factory, mirror);
    m_reflectionLights.setIntensities(lightIntensities(m_appliedLightCount));
    // Each set lights its own car only. In a shared scene both cars would otherwise be lit twice.
    scopeTo(m_lights, car);
    scopeTo(m_reflectionLights, m_reflection->copyOf(car));
}

/*
 * Turns scene intensities and cone angles into properties of Quick 3D lights, and reads
 * intensities back from them. Creation picks the light type, writes the fade or cone terms that
 * stay fixed, then hands over to the intensity setter, which later changes use too. The light does
 * not record its kind, and ambient and directional share one type, so callers must pass the kind
 * it was made with.
 */
#include "scene3d/scene/scenelights.h"

#include "scene3d/scene/scenefactory.h"

#include <QQuick3DObject>

#include <algorithm>

namespace {

QColor ambientColour(float intensity)
{
    // Held to 0...1 because a colour channel carries the level: an intensity of 1500 becomes 1.0
    // and reads back as 1000.
    const float level = std::clamp(lightBrightness(intensity), 0.0f, 1.0f);
    return QColor::fromRgbF(level, level, level);
}

} // namespace

PointFade pointFade(float start, float end)
{
    // 1 / (1 + q d^2): half at the midpoint, and near full strength at the start
    // when the start is close to the light.
    const float mid = std::max((start + end) / 2, 1e-3f);
    PointFade fade;
    // Dividing by 0.0001 cancels Quick 3D's own factor. For 0 to 10, mid is 5 and the term 400, so
    // at distance 5 the divisor is 1 + 400 × 0.0001 × 25 = 2.
    fade.quadratic = 1.0f / (mid * mid) / 0.0001f;
    return fade;
}

float lightBrightness(float intensity)
{
    return std::max(intensity, 0.0f) / 1000.0f;
}

float coneHalfAngle(float fullDegrees)
{
    return std::clamp(fullDegrees, 0.0f, 180.0f) / 2.0f;
}

QQuick3DObject* createSceneLight(SceneFactory& factory, QQuick3DObject* parent, SceneLightKind kind, float intensity,
                                 const SceneLightSpread& spread)
{
    QQuick3DObject* light = nullptr;
    switch (kind) {
    case SceneLightKind::Ambient:
    case SceneLightKind::Directional:
        light = factory.createLight(parent, QStringLiteral("DirectionalLight"), Qt::white, 0);
        break;
    case SceneLightKind::Point:
        light = factory.createLight(parent, QStringLiteral("PointLight"), Qt::white, 0);
        if (light) {
            const PointFade fade = pointFade(spread.falloffStart, spread.falloffEnd);
            light->setProperty("constantFade", fade.constant);
            light->setProperty("linearFade", fade.linear);
            light->setProperty("quadraticFade", fade.quadratic);
        }
        break;
    case SceneLightKind::Spot:
        light = factory.createLight(parent, QStringLiteral("SpotLight"), Qt::white, 0);
        if (light) {
            light->setProperty("coneAngle", coneHalfAngle(spread.outerDegrees));
            light->setProperty("innerConeAngle", coneHalfAngle(spread.innerDegrees));
            // These terms keep the divisor at 1 for every distance.
            light->setProperty("constantFade", 1.0f);
            light->setProperty("linearFade", 0.0f);
            light->setProperty("quadraticFade", 0.0f);
        }
        break;
    }
    if (!light)
        return nullptr;
    light->setProperty("castsShadow", false);
    setLightIntensity(light, kind, intensity);
    return light;
}

void setLightIntensity(QQuick3DObject* light, SceneLightKind kind, float intensity)
{
    if (!light)
        return;
    if (kind == SceneLightKind::Ambient) {
        light->setProperty("brightness", 0.0f);
        light->setProperty("ambientColor", ambientColour(intensity));
    } else {
        // Visibility is rewritten on each call, so a positive intensity shows a light that was
        // hidden separately.
        light->setProperty("brightness", lightBrightness(intensity));
        // A light that gives nothing is left out of the shading altogether.
        light->setProperty("visible", intensity > 0);
    }
}

float lightIntensity(const QQuick3DObject* light, SceneLightKind kind)
{
    if (!light)
        return 0.0f;
    // Red suffices, as all three channels hold the same level.
    if (kind == SceneLightKind::Ambient)
        return float(light->property("ambientColor").value<QColor>().redF()) * 1000.0f;
    return light->property("brightness").toFloat() * 1000.0f;
}

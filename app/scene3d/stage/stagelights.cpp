/*
 * Makes the five studio lights and turns a light count into intensities for four of them. A caller
 * makes the set once, then passes the result of lightIntensities() to setIntensities(), which only
 * writes to the nodes already there, so a change of count neither makes nor removes a light.
 */
#include "scene3d/stage/stagelights.h"

#include "scene3d/scene/scenelights.h"
#include "scene3d/scene/scenenodes.h"

#include <QVector3D>

#include <algorithm>

namespace {

QQuick3DObject* aimedLight(SceneFactory& factory, QQuick3DObject* parent, SceneLightKind kind, float intensity,
                           const QVector3D& at, const SceneLightSpread& spread = {})
{
    QQuick3DObject* light = createSceneLight(factory, parent, kind, intensity, spread);
    lookAt(light, at, QVector3D());
    return light;
}

} // namespace

int effectiveLightCount(int count)
{
    return count < 2 ? 1 : std::min(count, 5);
}

LightIntensities lightIntensities(int count, const LightIntensities& levels)
{
    // Clamped first, so 0 or -3 leaves the ambient light alone and 9 gives what 5 gives. With the
    // default levels a count of 3 gives key 600, spot 400, fill 0 and rim 0.
    const int c = effectiveLightCount(count);
    LightIntensities lights;
    lights.key = c >= 2 ? levels.key : 0;
    lights.spot = c >= 3 ? levels.spot : 0;
    lights.fill = c >= 4 ? levels.fill : 0;
    lights.rim = c >= 5 ? levels.rim : 0;
    return lights;
}

QList<QQuick3DObject*> StudioLights::all() const
{
    // makeStudioLights() fills all five pointers together, so the ambient one stands for the whole
    // set.
    if (!ambient)
        return {};
    return {ambient, key, spot, fill, rim};
}

void StudioLights::setIntensities(const LightIntensities& intensities) const
{
    setLightIntensity(key, SceneLightKind::Directional, intensities.key);
    setLightIntensity(spot, SceneLightKind::Spot, intensities.spot);
    setLightIntensity(fill, SceneLightKind::Directional, intensities.fill);
    setLightIntensity(rim, SceneLightKind::Directional, intensities.rim);
}

StudioLights makeStudioLights(SceneFactory& factory, QQuick3DObject* parent, float ambient)
{
    StudioLights lights;
    lights.ambient = createSceneLight(factory, parent, SceneLightKind::Ambient, ambient);
    lights.key = aimedLight(factory, parent, SceneLightKind::Directional, 600, {6, 10, 4});
    lights.spot = aimedLight(factory, parent, SceneLightKind::Spot, 0, {0, 9, 2.5f}, {28, 62});
    lights.fill = aimedLight(factory, parent, SceneLightKind::Directional, 0, {-6, 5, 6});
    lights.rim = aimedLight(factory, parent, SceneLightKind::Directional, 0, {-2, 7, -8});
    return lights;
}

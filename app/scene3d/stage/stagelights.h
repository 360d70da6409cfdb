#pragma once

// The lights of the car's studio: an ambient light that is always on, and four
// lights aimed at the origin (key, spot, fill, rim) that the owner's light count
// switches on in that order. The exterior scene lights its car, and the car's
// reflection, with them.

#include <QList>

class QQuick3DObject;
class SceneFactory;

// The count of lights in use: below 2 counts as 1, above 5 as 5.
int effectiveLightCount(int count);

// Intensities of the four switchable lights (the ambient light is always on).
struct LightIntensities {
    float key = 0;
    float spot = 0;
    float fill = 0;
    float rim = 0;
    bool operator==(const LightIntensities&) const = default;
};

// The exterior scene's four lights when all are on.
inline constexpr LightIntensities exteriorLightLevels{600, 400, 220, 380};

// The intensities at a light count: the key light from 2 lights on, the spot from
// 3, the fill from 4 and the rim from 5, each at its level in `levels`; off below.
LightIntensities lightIntensities(int count, const LightIntensities& levels = exteriorLightLevels);

struct StudioLights {
    QQuick3DObject* ambient = nullptr;
    QQuick3DObject* key = nullptr;
    QQuick3DObject* spot = nullptr;
    QQuick3DObject* fill = nullptr;
    QQuick3DObject* rim = nullptr;

    // The five, in the order above; none when they were never made.
    QList<QQuick3DObject*> all() const;
    // Sets the four switchable lights (a light of no intensity is off).
    void setIntensities(const LightIntensities& intensities) const;
};

// The five lights under `parent`, made in the order ambient, key, spot, fill, rim,
// none casting shadows: the ambient light at `ambient`; the key light at (6, 10, 4),
// the spot at (0, 9, 2.5) with cones of 28° and 62°, the fill at (-6, 5, 6) and the
// rim at (-2, 7, -8), each shining at the origin, the key at 600 and the others
// off until set.
StudioLights makeStudioLights(SceneFactory& factory, QQuick3DObject* parent, float ambient = 100);

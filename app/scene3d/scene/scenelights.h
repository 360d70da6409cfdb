#pragma once

// Lights given as the car's scenes describe them (an intensity where 1000 is a
// light at its full, ordinary strength; a spot's spread as the full angles of its
// cones) made into Quick 3D lights. The one place where those numbers become
// Quick 3D's brightness and cone angles.

#include <QColor>

class QQuick3DObject;
class SceneFactory;

enum class SceneLightKind {
    // Light from every direction: Quick 3D has no such light, so it is a
    // directional light of no brightness whose ambient colour carries the
    // intensity.
    Ambient,
    Directional,
    // Shines without falling off with distance, within its outer cone, at full
    // strength within its inner cone.
    Spot,
    // Shines from a point in every direction, at full strength near it and fading
    // out over its fall-off (see SceneLightSpread).
    Point,
};

struct SceneLightSpread {
    float innerDegrees = 0; // full angle of the fully lit cone
    float outerDegrees = 45; // full angle of the lit cone
    // A point light's fall-off: full strength up to the start, none from the end
    // (scene units).
    float falloffStart = 0;
    float falloffEnd = 10;
};

// Quick 3D's fade terms of a point light (its light divided by constant + linear ×
// 0.01 × d + quadratic × 0.0001 × d²) that stand in for a fall-off from full strength
// at `start` to none at `end`: half strength midway, and nearly full at the start
// when the start is close to the light (the curve never reaches zero).
struct PointFade {
    float constant = 1;
    float linear = 0;
    float quadratic = 0;
};
PointFade pointFade(float start, float end);

// Brightness of a light of the given intensity: intensity / 1000.
float lightBrightness(float intensity);
// The half angle from a cone's full angle.
float coneHalfAngle(float fullDegrees);

// A light of the kind under `parent`, casting no shadows. Aim it with lookAt()
// (a light shines along its local -z axis).
QQuick3DObject* createSceneLight(SceneFactory& factory, QQuick3DObject* parent, SceneLightKind kind, float intensity,
                                 const SceneLightSpread& spread = {});
// Changes the intensity of a light made by createSceneLight(); a light other than
// the ambient one is hidden while its intensity is 0.
void setLightIntensity(QQuick3DObject* light, SceneLightKind kind, float intensity);
// The intensity the light shows (an ambient light's is held to 0...1000).
float lightIntensity(const QQuick3DObject* light, SceneLightKind kind);

#pragma once

// One surface material of the car, as a plain value. The scene layer reads these
// from the model file, keeps the file's own values untouched, and turns a value
// into a Quick 3D PrincipledMaterial when it is applied to a model. Being a plain
// value, a material can be restyled on any thread (the widget image worker does).

#include <QColor>
#include <QString>

#include <memory>

struct GltfImage;

struct SceneMaterial {
    enum class LightingModel { PhysicallyBased, Constant };
    // How `transparency` is read: AOne takes it as the opacity of the whole
    // material; RgbZero is the file's own alpha handling (opaque, masked or blended
    // by the texture's alpha).
    enum class TransparencyMode { RgbZero, AOne };

    QString name; // as in the file, not lower-cased
    LightingModel lightingModel = LightingModel::PhysicallyBased;

    // Untextured surfaces show diffuseColor. A textured surface shows the texture
    // multiplied by multiplyColor, and diffuseColor is ignored.
    QColor diffuseColor = Qt::white;
    std::shared_ptr<const GltfImage> diffuseTexture;
    QColor multiplyColor = Qt::white;

    // Makes the surface show a plain colour: a texture it showed goes, and with it
    // any transparency the texture's alpha gave.
    void showColour(const QColor& colour)
    {
        diffuseColor = colour;
        diffuseTexture.reset();
        hasTransparentContents = false;
    }

    float metalness = 0.0f;
    float roughness = 1.0f;
    float clearcoat = 0.0f;
    float clearcoatRoughness = 0.0f;

    float transparency = 1.0f; // 1 opaque, 0 invisible
    TransparencyMode transparencyMode = TransparencyMode::RgbZero;
    bool hasTransparentContents = false; // the alpha of the texture cuts or blends
    bool doubleSided = false;

    // Light the surface gives off by itself, added to whatever the lights and the
    // probe make of it: the colour times the intensity (which may exceed 1 for a
    // lamp that outshines its surroundings). Black or an intensity of 0 gives none.
    QColor emissionColor = Qt::black;
    float emissionIntensity = 1.0f;

    // False for overlays (lettering, generated shadows) that must not hide what is
    // drawn after them: they are drawn without writing depth.
    bool depthWrite = true;

    bool operator==(const SceneMaterial&) const = default;
};

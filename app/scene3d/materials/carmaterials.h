#pragma once

// Restyling of the car model's materials. Every material of the loaded model is
// copied and handed to classifyMaterial(), which tells from the node and material
// names what the surface is (glass, caliper, tyre, rim, trim, interior, lamp, body
// paint) and gives it this program's values, colours and textures for the
// owner's paint and appearance choices. Always classify a copy of the material as
// loaded: whether it is textured is decided from the file's own values.
//
// A colour a rule gives the diffuse slot replaces a texture there (glass and rims
// are shown in their colour whatever the file dressed them in); a colour it gives
// the multiply slot tints the texture.

#include "appearance/appearance.h"
#include "scene3d/scene/scenematerial.h"

#include <QString>

#include <memory>
#include <optional>

struct GltfImage;

// What a material is, in the order the name words are tested: the first kind
// whose words occur in "<node name>|<material name>" wins.
enum class MaterialKind {
    Glass, // "glass", "window"
    Caliper, // "break"
    Tyre, // "tire", "tyre"
    Rim, // "rim", "wheel", "hub"
    Trim, // "plastic", "trim", "black"
    Interior, // "seat", "interior", "door_map"
    Lamp, // "light", "lamp", "led"
    BodyPaint, // "paint", "body", "door", "car", "texture"
    Other, // none of these: left as it is
};

// `nodeNameLower` is the owning node's name, already lower-cased; the material
// name is lower-cased here.
MaterialKind materialKind(const QString& nodeNameLower, const QString& materialName);

// Restyles `material` in place by its kind and returns true when it is body
// paint. Every material is switched to the physically based lighting model.
// `paint` is the body colour; `glassTint` the opacity of window glass, held to
// 0.55...0.98.
bool classifyMaterial(SceneMaterial& material, const QString& nodeNameLower, const RgbColor& paint,
                      InteriorTint interior, RimColor rim, CaliperColor caliper, double glassTint);

// True when the material shows a texture rather than a plain colour.
bool diffuseIsTexture(const SceneMaterial& material);

struct PaintFinish {
    float metalness = 0;
    float roughness = 0;
    float clearcoat = 0;
    float clearcoatRoughness = 0;

    bool operator==(const PaintFinish&) const = default;
};

// Pearl white (each component within 0.004 of #FAFAF8) is a glossy lacquer with
// a clear coat; every other paint is metallic without one.
PaintFinish paintFinish(const RgbColor& paint);

// The caliper colour; nothing for `original`, which keeps the model's own colour
// (a textured caliper then shows its texture untinted).
std::optional<RgbColor> caliperColor(CaliperColor caliper);
RgbColor rimColor(RimColor rim);
// The colour a textured interior surface is multiplied with (white for `original`).
RgbColor interiorMultiplyColor(InteriorTint tint);

// The interior texture of a tint, read from "InteriorMap1-<raw value>.png" in the
// texture directory on first use and kept for the life of the process; nothing
// when the file is missing or unreadable (a failed read is tried again next
// time). The image is RGBA8, bottom row first, like the model's own images.
// Safe to call from several threads; all callers share one image per tint.
std::shared_ptr<const GltfImage> interiorTexture(InteriorTint tint);

// Where interiorTexture() reads from; an empty path restores the default, the
// "resources/textures" folder beside the program. Empties the cache.
void setInteriorTextureDirectory(const QString& directory);

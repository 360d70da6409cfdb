/*
 * Turns a car's raw materials into the look the owner chose. materialKind() sorts a material by
 * words in its node's and its own name, and classifyMaterial() then sets colour and surface for
 * that kind. A material with a picture is mostly tinted through multiplyColor so the picture stays
 * visible, while one without gets a plain colour. The small colour functions at the end translate
 * the owner's choices, and paintFinish() picks the body's surface from the paint itself.
 */
#include "scene3d/materials/carmaterials.h"

#include <QLatin1StringView>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace {

// Both the list and its words only refer to their characters, so rows belong in static data such
// as kindTable.
struct KindWords {
    MaterialKind kind;
    std::initializer_list<QLatin1StringView> words;
};

// The order is part of the rule: "car_body_top_glass" is glass, "door_map" is
// interior, a tyre on a wheel node is a tyre.
const std::array<KindWords, 8> kindTable{{
    {MaterialKind::Glass, {QLatin1StringView("glass"), QLatin1StringView("window")}},
    {MaterialKind::Caliper, {QLatin1StringView("break")}},
    {MaterialKind::Tyre, {QLatin1StringView("tire"), QLatin1StringView("tyre")}},
    {MaterialKind::Rim, {QLatin1StringView("rim"), QLatin1StringView("wheel"), QLatin1StringView("hub")}},
    {MaterialKind::Trim, {QLatin1StringView("plastic"), QLatin1StringView("trim"), QLatin1StringView("black")}},
    {MaterialKind::Interior, {QLatin1StringView("seat"), QLatin1StringView("interior"), QLatin1StringView("door_map")}},
    {MaterialKind::Lamp, {QLatin1StringView("light"), QLatin1StringView("lamp"), QLatin1StringView("led")}},
    {MaterialKind::BodyPaint,
     {QLatin1StringView("paint"), QLatin1StringView("body"), QLatin1StringView("door"), QLatin1StringView("car"),
      QLatin1StringView("texture")}},
}};

QColor grey(float level)
{
    return QColor::fromRgbF(level, level, level);
}

// As a multiply colour, white leaves a texture unchanged.
const QColor white = grey(1.0f);

// One named map is swapped for a ready-made picture in the chosen tint; other textures are
// multiplied by the tint. If no such picture is available, the named map takes the multiply route
// as well.
void applyInteriorRule(SceneMaterial& material, InteriorTint tint)
{
    if (material.name.toLower() == QLatin1StringView("interior_map_1") && tint != InteriorTint::original) {
        if (auto image = interiorTexture(tint)) {
            material.diffuseTexture = std::move(image);
            // The new picture already carries the tint, so multiplying by it again would colour it
            // twice.
            material.multiplyColor = white;
            return;
        }
    }
    if (diffuseIsTexture(material))
        material.multiplyColor = interiorMultiplyColor(tint).toQColor();
    else
        material.showColour(grey(0.07f));
}

} // namespace

// The first row with a matching word wins, wherever in the key the word stands. Node "wheel_fl"
// with material "Tire_Rubber" gives "wheel_fl|tire_rubber": the Tyre row comes before Rim, so it
// is a tyre. Words also match inside longer ones, as "hub" does in "hubcap". The node name must
// arrive in lower case; only the material's is lowered here.
MaterialKind materialKind(const QString& nodeNameLower, const QString& materialName)
{
    // The bar keeps a word from forming across the joint of the two names.
    const QString key = nodeNameLower + u'|' + materialName.toLower();
    for (const KindWords& row : kindTable) {
        for (const QLatin1StringView word : row.words) {
            if (key.contains(word))
                return row.kind;
        }
    }
    return MaterialKind::Other;
}

// Returns true for body paint alone, so the caller can tell which materials carry the paint
// colour.
bool classifyMaterial(SceneMaterial& material, const QString& nodeNameLower, const RgbColor& paint,
                      InteriorTint interior, RimColor rim, CaliperColor caliper, double glassTint)
{
    material.lightingModel = SceneMaterial::LightingModel::PhysicallyBased;
    const bool textured = diffuseIsTexture(material);
    // For solid kinds: it also sets transparency to 1, which is why the Glass branch writes its
    // surface by hand.
    const auto setSurface = [&](float metalness, float roughness) {
        material.metalness = metalness;
        material.roughness = roughness;
        material.transparency = 1.0f;
    };

    switch (materialKind(nodeNameLower, material.name)) {
    case MaterialKind::Glass:
        material.showColour(QColor::fromRgbF(0.03f, 0.04f, 0.05f));
        // Kept between 0.55 and 0.98 whatever is asked: 0.3 becomes 0.55 and 1.0 becomes 0.98, so
        // the glass is never quite opaque.
        material.transparency = float(std::clamp(glassTint, 0.55, 0.98));
        material.hasTransparentContents = false;
        material.transparencyMode = SceneMaterial::TransparencyMode::AOne;
        material.doubleSided = true;
        material.metalness = 0.2f;
        material.roughness = 0.06f;
        return false;
    case MaterialKind::Caliper:
        // With the original caliper there is no colour: a texture is multiplied by white and shows
        // as it is, and a plain material keeps the colour it has.
        if (textured)
            material.multiplyColor = caliperColor(caliper).value_or(RgbColor{1, 1, 1}).toQColor();
        else if (const auto colour = caliperColor(caliper))
            material.showColour(colour->toQColor());
        setSurface(0.35f, 0.45f);
        return false;
    case MaterialKind::Tyre:
        if (!textured)
            material.showColour(grey(0.02f));
        setSurface(0.0f, 0.95f);
        return false;
    case MaterialKind::Rim:
        // Applied even to a textured rim, unlike the other kinds, which keep their picture.
        material.showColour(rimColor(rim).toQColor());
        setSurface(1.0f, 0.3f);
        return false;
    case MaterialKind::Trim:
        if (!textured)
            material.showColour(QColor::fromRgbF(0.05f, 0.05f, 0.06f));
        setSurface(0.1f, 0.55f);
        return false;
    case MaterialKind::Interior:
        applyInteriorRule(material, interior);
        setSurface(0.0f, 0.9f);
        return false;
    case MaterialKind::Lamp:
        // Only the surface changes; a lamp keeps its own colour or picture.
        setSurface(0.1f, 0.4f);
        return false;
    case MaterialKind::BodyPaint: {
        if (textured)
            material.multiplyColor = paint.toQColor();
        else
            material.showColour(paint.toQColor());
        // The finish depends on the paint, and it includes a clear coat, which the other kinds
        // leave untouched.
        const PaintFinish finish = paintFinish(paint);
        material.metalness = finish.metalness;
        material.roughness = finish.roughness;
        material.clearcoat = finish.clearcoat;
        material.clearcoatRoughness = finish.clearcoatRoughness;
        material.transparency = 1.0f;
        return true;
    }
    // Unrecognised materials keep everything but the lighting model set above.
    case MaterialKind::Other:
        break;
    }
    return false;
}

bool diffuseIsTexture(const SceneMaterial& material)
{
    return material.diffuseTexture != nullptr;
}

PaintFinish paintFinish(const RgbColor& paint)
{
    // The tolerance is just over one step of 1/255 (about 0.0039), so a component one byte off
    // still matches and two bytes off does not.
    const auto near = [](double component, int byte) { return std::abs(component - byte / 255.0) <= 0.004; };
    // This one near-white paint has its own finish; all others share the one below.
    if (near(paint.red, 250) && near(paint.green, 250) && near(paint.blue, 248))
        return {0.08f, 0.2f, 1.0f, 0.05f};
    return {0.85f, 0.36f, 0.0f, 0.0f};
}

// No value means "leave the caliper as the model has it", which differs from any colour, white
// included.
std::optional<RgbColor> caliperColor(CaliperColor caliper)
{
    switch (caliper) {
    case CaliperColor::original:
        return std::nullopt;
    case CaliperColor::red:
        return RgbColor::fromRgb24(0xE62E24);
    case CaliperColor::yellow:
        return RgbColor::fromRgb24(0xFFC400);
    case CaliperColor::blue:
        return RgbColor::fromRgb24(0x1E6BFF);
    }
    // Reached only by a value outside the enumerators; it is treated like the original.
    return std::nullopt;
}

// Every choice yields a colour, so the Rim branch can apply it without a test.
RgbColor rimColor(RimColor rim)
{
    return swatchColor(rim);
}

// Meant for textured interiors; untextured ones become dark grey whatever the tint.
RgbColor interiorMultiplyColor(InteriorTint tint)
{
    return swatchColor(tint);
}

#pragma once

// What the owner's appearance choices look like: colours, titles and the hex form of
// colours.

#include "preferences/choices.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// An sRGB colour, opacity 1. Components normally lie in 0...1, but are kept as
// given: a colour outside that range is written by hexString() as it is.
struct RgbColor {
    double red = 0;
    double green = 0;
    double blue = 0;

    // Red in bits 16-23, green 8-15, blue 0-7.
    static RgbColor fromRgb24(quint32 rgb);
    static RgbColor fromQColor(const QColor& color);
    QColor toQColor() const;

    bool operator==(const RgbColor&) const = default;
};

// "#RRGGBB" or "RRGGBB" in either letter case, with spaces and tabs (not line
// breaks) around it ignored. The six characters go through the ordinary unsigned
// integer parser, so a leading "+" counts as a character ("+ABCDE" is #0ABCDE).
std::optional<RgbColor> colorFromHex(const QString& text);

// "#" and two upper-case hex digits per component: each component times 255,
// rounded half away from zero, not clamped, so a component outside 0...1 gives more
// than two digits (which colorFromHex() then rejects).
QString hexString(const RgbColor& color);

// The picker's title of a background ("纯白"...,"自定义").
QString title(BgChoice choice);
// The colour of a preset background; nothing for `custom`, whose colour is the
// owner's (see Theme::backgroundUIColor).
std::optional<RgbColor> presetColor(BgChoice choice);
// The sixteen backgrounds other than `custom`, from `white` to `espresso`.
QList<BgChoice> bgPresets();
// The pickers' names of the car's choices ("钻石银"...).
QString title(PaintChoice choice);
QString title(InteriorTint tint);
QString title(AmbientColor choice);
QString title(RimColor rim);

// The swatch of a choice in its picker, which is also the colour the 3D car is dressed
// in (the paint, the interior's multiply colour, the rims; an ambient light's colour
// apart from `off`, whose swatch is a dark grey). A background's swatch is its preset
// colour; `custom` has none and gives white.
RgbColor swatchColor(PaintChoice choice);
RgbColor swatchColor(InteriorTint tint);
RgbColor swatchColor(AmbientColor choice);
RgbColor swatchColor(RimColor rim);
RgbColor swatchColor(BgChoice choice);
// 0.299 R + 0.587 G + 0.114 B.
double brightness(const RgbColor& color);
// Whether a swatch's checkmark is drawn dark (#17181A) rather than white: when the
// swatch's brightness is above 0.6.
bool checkmarkIsDark(const RgbColor& swatch);

// The light colour of an ambient choice; nothing for `off`.
std::optional<RgbColor> lightColor(AmbientColor choice);

#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

// The owner's appearance choices. Each is stored in the standard defaults as the
// text of its case name ("graphite"); the cases below are listed in the order the
// pickers show them.

enum class BgChoice {
    white,
    silver,
    beige,
    sky,
    mist,
    sage,
    pink,
    apricot,
    sand,
    stone,
    graphite,
    navy,
    forest,
    wine,
    plum,
    espresso,
    custom
};
enum class PaintChoice { silver, pearlWhite, graphiteBlack, crystalGrey, emerald, agateRed };
enum class InteriorTint { original, cream, wine, brown, obsidian };
enum class AmbientColor { off, iceBlue, violet, red, orange, cyan, pink };
enum class RimColor { silver, gunmetal, obsidian };
enum class CaliperColor { original, red, yellow, blue };

// Stored text, settings key and default of each choice. The cases of an enum are
// numbered from 0 in the order of `names`.
template <typename E>
struct ChoiceTraits;

template <>
struct ChoiceTraits<BgChoice> {
    static constexpr std::array names{"white",  "silver",  "beige", "sky",      "mist",     "sage",
                                      "pink",   "apricot", "sand",  "stone",    "graphite", "navy",
                                      "forest", "wine",    "plum",  "espresso", "custom"};
    static constexpr const char* settingsKey = "app.bgChoice";
    static constexpr BgChoice defaultCase = BgChoice::graphite;
};
template <>
struct ChoiceTraits<PaintChoice> {
    static constexpr std::array names{"silver", "pearlWhite", "graphiteBlack", "crystalGrey", "emerald", "agateRed"};
    static constexpr const char* settingsKey = "app.paintChoice";
    static constexpr PaintChoice defaultCase = PaintChoice::silver;
};
template <>
struct ChoiceTraits<InteriorTint> {
    static constexpr std::array names{"original", "cream", "wine", "brown", "obsidian"};
    static constexpr const char* settingsKey = "app.interiorTint";
    static constexpr InteriorTint defaultCase = InteriorTint::original;
};
template <>
struct ChoiceTraits<AmbientColor> {
    static constexpr std::array names{"off", "iceBlue", "violet", "red", "orange", "cyan", "pink"};
    static constexpr const char* settingsKey = "app.ambientColor";
    static constexpr AmbientColor defaultCase = AmbientColor::off;
};
template <>
struct ChoiceTraits<RimColor> {
    static constexpr std::array names{"silver", "gunmetal", "obsidian"};
    static constexpr const char* settingsKey = "app.rimColor";
    static constexpr RimColor defaultCase = RimColor::silver;
};
template <>
struct ChoiceTraits<CaliperColor> {
    static constexpr std::array names{"original", "red", "yellow", "blue"};
    static constexpr const char* settingsKey = "app.caliperColor";
    static constexpr CaliperColor defaultCase = CaliperColor::original;
};

template <typename E>
QList<E> allCases()
{
    QList<E> cases;
    for (std::size_t i = 0; i < ChoiceTraits<E>::names.size(); ++i)
        cases.append(static_cast<E>(i));
    return cases;
}

template <typename E>
QString rawValue(E choice)
{
    return QString::fromLatin1(ChoiceTraits<E>::names.at(static_cast<std::size_t>(choice)));
}

// The case whose stored text is exactly `text` (case-sensitive); nothing otherwise.
template <typename E>
std::optional<E> fromRawValue(QStringView text)
{
    for (std::size_t i = 0; i < ChoiceTraits<E>::names.size(); ++i)
        if (text == QLatin1String(ChoiceTraits<E>::names[i]))
            return static_cast<E>(i);
    return std::nullopt;
}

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
// The light colour of an ambient choice; nothing for `off`.
std::optional<RgbColor> lightColor(AmbientColor choice);

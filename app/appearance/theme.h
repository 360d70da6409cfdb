#pragma once

#include "appearance/appearance.h"

#include <QString>

// The colours every page draws with. The adaptive ones depend on how dark the
// owner's background is and read "app.bgChoice" and "app.bgCustomHex" from the
// standard defaults anew on every call; nothing is cached. Safe from any thread.
namespace Theme {

inline constexpr const char* bgCustomHexKey = "app.bgCustomHex";
inline constexpr const char* defaultBgChoice = "graphite";
inline constexpr const char* defaultBgCustomHex = "#8FB8DD";
// A background counts as dark below this luminance (strictly).
inline constexpr double darkLuminanceLimit = 0.45;

// The colour of a background choice text: for exactly "custom" the colour of the
// custom hex text (#35353A when that is not valid); a text naming no case counts as
// `graphite`.
RgbColor backgroundUIColor(const QString& choice, const QString& customHex);
// 0.2126 R + 0.7152 G + 0.0722 B of backgroundUIColor(), on the sRGB components
// as they are.
double backgroundLuminance(const QString& choice, const QString& customHex);

// The text stored under a settings key in the standard defaults, or `fallback`.
QString storedText(const char* key, const char* fallback);

// The stored text of an appearance choice, or its default case's text when absent.
template <typename E>
QString storedChoiceText()
{
    return storedText(ChoiceTraits<E>::settingsKey,
                      ChoiceTraits<E>::names.at(static_cast<std::size_t>(ChoiceTraits<E>::defaultCase)));
}

// The stored case of an appearance choice; its default case when absent or when the
// text names no case.
template <typename E>
E storedChoice()
{
    return fromRawValue<E>(storedChoiceText<E>()).value_or(ChoiceTraits<E>::defaultCase);
}

// The stored background texts, with their defaults when absent.
QString storedBgChoice();
QString storedBgCustomHex();

// Whether a change of the standard defaults under `key` may change the background:
// one of its two keys, or the empty key of a change made by another process.
bool isBackgroundKey(const QString& key);

bool isDarkBackground();
RgbColor backgroundColor();

RgbColor textPrimary();
RgbColor textSecondary();
RgbColor textTertiary();
RgbColor accent();
const RgbColor& success();
const RgbColor& danger();

} // namespace Theme

inline constexpr const char* customCarNameKey = "app.customCarName";

// The car's name on the pages and in the widget: the custom name trimmed, when
// anything remains; else the session's car name as it is, unless it is empty or the
// cloud's generic "瑟梵8 2.0T"; else "瑟梵8高能版2.0T".
QString carDisplayName(const QString& customName, const QString& carName);

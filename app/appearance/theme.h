#pragma once

#include "appearance/appearance.h"

#include <QString>

// The colours every page draws with. The adaptive ones depend on how dark the
// owner's background is, read from the settings anew on every call; nothing is
// cached. Safe from any thread.
namespace Theme {

// A background counts as dark below this luminance (strictly).
inline constexpr double darkLuminanceLimit = 0.45;

// The colour of a background choice: for `custom` the colour of the custom hex text
// (#35353A when that is not valid).
RgbColor backgroundUIColor(BgChoice choice, const QString& customHex);
// The same for a choice's text; a text naming no case counts as `graphite`.
RgbColor backgroundUIColor(const QString& choice, const QString& customHex);
// 0.2126 R + 0.7152 G + 0.0722 B of backgroundUIColor(), on the sRGB components
// as they are.
double backgroundLuminance(BgChoice choice, const QString& customHex);
double backgroundLuminance(const QString& choice, const QString& customHex);

// The owner's background, from the settings.
bool isDarkBackground();
RgbColor backgroundColor();

RgbColor textPrimary();
RgbColor textSecondary();
RgbColor textTertiary();
RgbColor accent();
const RgbColor& success();
const RgbColor& danger();

// The contrast ratio of two colours by their relative luminance (WCAG): 1 for equal
// colours, 21 for black and white.
double contrastRatio(const RgbColor& a, const RgbColor& b);
// How far a link stands out from its page at least: as far as the success green does on
// the graphite and on the white page.
inline constexpr double linkContrast = 3.4;
// The green of links on `page`: success() where it stands out from the page by
// linkContrast, else the same green darkened on a light page, or lightened on a dark
// one, just enough to.
RgbColor linkColor(const RgbColor& page);
// The same on the owner's background.
RgbColor link();

} // namespace Theme

// The car's name on the pages and in the widget: the custom name trimmed, when
// anything remains; else the session's car name as it is, unless it is empty or the
// cloud's generic "瑟梵8 2.0T"; else "瑟梵8高能版2.0T".
QString carDisplayName(const QString& customName, const QString& carName);

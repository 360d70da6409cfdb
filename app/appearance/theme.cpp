/*
 * Works out the page colours from the owner's background and picks the car's display name. The
 * background choice resolves to a colour, its luminance decides between dark and light, and each
 * adaptive colour picks one of two values by that answer. Links start from the success green and
 * are mixed towards black or white until they contrast enough with the page.
 */
#include "appearance/theme.h"

#include "preferences/settings.h"

#include <algorithm>
#include <cmath>

namespace Theme {
namespace {

    const RgbColor fallbackBackground = RgbColor::fromRgb24(0x35353A);

    // The value for a dark background comes first, so for text the first argument is the lighter
    // colour.
    RgbColor adaptive(quint32 dark, quint32 light)
    {
        return RgbColor::fromRgb24(isDarkBackground() ? dark : light);
    }

} // namespace

RgbColor backgroundUIColor(BgChoice choice, const QString& customHex)
{
    if (choice == BgChoice::custom)
        return colorFromHex(customHex).value_or(fallbackBackground);
    return presetColor(choice).value_or(fallbackBackground);
}

RgbColor backgroundUIColor(const QString& choice, const QString& customHex)
{
    return backgroundUIColor(fromRawValue<BgChoice>(choice).value_or(BgChoice::graphite), customHex);
}

double backgroundLuminance(BgChoice choice, const QString& customHex)
{
    const RgbColor c = backgroundUIColor(choice, customHex);
    return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue;
}

double backgroundLuminance(const QString& choice, const QString& customHex)
{
    return backgroundLuminance(fromRawValue<BgChoice>(choice).value_or(BgChoice::graphite), customHex);
}

bool isDarkBackground()
{
    const Settings& settings = Settings::instance();
    // The slate preset 0x767680 comes to about 0.466 and so counts as light, while graphite,
    // 0x35353A, comes to about 0.21.
    return backgroundLuminance(settings.bgChoice(), settings.bgCustomHex()) < darkLuminanceLimit;
}

RgbColor backgroundColor()
{
    const Settings& settings = Settings::instance();
    return backgroundUIColor(settings.bgChoice(), settings.bgCustomHex());
}

RgbColor textPrimary()
{
    return adaptive(0xF2F2F4, 0x17181A);
}
RgbColor textSecondary()
{
    return adaptive(0x9A9AA0, 0x55565A);
}
RgbColor textTertiary()
{
    return adaptive(0xC9C9CE, 0x3F4045);
}
RgbColor accent()
{
    return adaptive(0xE0A83E, 0xB07E2E);
}

const RgbColor& success()
{
    static const RgbColor color = RgbColor::fromRgb24(0x1E9E5A);
    return color;
}

const RgbColor& danger()
{
    static const RgbColor color = RgbColor::fromRgb24(0xC04436);
    return color;
}

double contrastRatio(const RgbColor& a, const RgbColor& b)
{
    // Unlike backgroundLuminance(), this undoes the sRGB curve first, so the two luminances of a
    // colour are not interchangeable.
    const auto luminance = [](const RgbColor& c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

RgbColor linkColor(const RgbColor& page)
{
    const RgbColor& green = success();
    // The same unlinearised formula and limit as isDarkBackground(), so links turn lighter on just
    // the pages that get the light text.
    const double luminance = 0.2126 * page.red + 0.7152 * page.green + 0.0722 * page.blue;
    const double toward = luminance < darkLuminanceLimit ? 1.0 : 0.0;
    // Black stands out from any light page, and white from any dark one, by more than
    // linkContrast: a step of the mix always gets there.
    for (int step = 0; step <= 50; ++step) {
        // Step 0 is the plain green. It reaches about 3.45 on white and is returned at once, but
        // only about 3.03 on 0xF5F0E5, where darker steps follow.
        const double t = step / 50.0;
        const RgbColor mixed{green.red + (toward - green.red) * t, green.green + (toward - green.green) * t,
                             green.blue + (toward - green.blue) * t};
        if (contrastRatio(mixed, page) >= linkContrast)
            return mixed;
    }
    return RgbColor{toward, toward, toward};
}

RgbColor link()
{
    return linkColor(backgroundColor());
}

} // namespace Theme

QString carDisplayName(const QString& customName, const QString& carName)
{
    const QString custom = customName.trimmed();
    if (!custom.isEmpty())
        return custom;
    // The generic name is matched exactly, and the car's name, unlike the custom one, is not
    // trimmed.
    if (!carName.isEmpty() && carName != u"瑟梵8 2.0T")
        return carName;
    return QStringLiteral("瑟梵8高能版2.0T");
}

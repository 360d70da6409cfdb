#include "appearance/theme.h"

#include "preferences/settings.h"

namespace Theme {
namespace {

    const RgbColor fallbackBackground = RgbColor::fromRgb24(0x35353A);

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

} // namespace Theme

QString carDisplayName(const QString& customName, const QString& carName)
{
    const QString custom = customName.trimmed();
    if (!custom.isEmpty())
        return custom;
    if (!carName.isEmpty() && carName != u"瑟梵8 2.0T")
        return carName;
    return QStringLiteral("瑟梵8高能版2.0T");
}

#include "appearance/theme.h"

#include "defaults/defaults.h"

namespace Theme {
namespace {

    const RgbColor fallbackBackground = RgbColor::fromRgb24(0x35353A);

    RgbColor adaptive(quint32 dark, quint32 light)
    {
        return RgbColor::fromRgb24(isDarkBackground() ? dark : light);
    }

} // namespace

QString storedText(const char* key, const char* fallback)
{
    return Defaults::standard().stringValue(QString::fromLatin1(key)).value_or(QString::fromLatin1(fallback));
}

RgbColor backgroundUIColor(const QString& choice, const QString& customHex)
{
    if (choice == u"custom")
        return colorFromHex(customHex).value_or(fallbackBackground);
    const BgChoice preset = fromRawValue<BgChoice>(choice).value_or(BgChoice::graphite);
    return presetColor(preset).value_or(fallbackBackground);
}

double backgroundLuminance(const QString& choice, const QString& customHex)
{
    const RgbColor c = backgroundUIColor(choice, customHex);
    return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue;
}

QString storedBgChoice()
{
    return storedText(ChoiceTraits<BgChoice>::settingsKey, defaultBgChoice);
}

QString storedBgCustomHex()
{
    return storedText(bgCustomHexKey, defaultBgCustomHex);
}

bool isBackgroundKey(const QString& key)
{
    return key.isEmpty() || key == QLatin1String(ChoiceTraits<BgChoice>::settingsKey)
        || key == QLatin1String(bgCustomHexKey);
}

bool isDarkBackground()
{
    return backgroundLuminance(storedBgChoice(), storedBgCustomHex()) < darkLuminanceLimit;
}

RgbColor backgroundColor()
{
    return backgroundUIColor(storedBgChoice(), storedBgCustomHex());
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

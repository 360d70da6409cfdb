#include "appearance/appearance.h"

#include <cmath>

namespace {

// Background colours of the presets from `silver` to `espresso`, in case order.
constexpr std::array<quint32, 15> presetRgb{0xDCDCE0, 0xF5F0E5, 0xDDEBF7, 0x8FAEC9, 0x8FAE94,
                                            0xF6C9D8, 0xEFC493, 0xC2A878, 0x767680, 0x35353A,
                                            0x20354F, 0x274435, 0x5E2432, 0x46335C, 0x4A382A};

constexpr std::array<const char16_t*, 17> bgTitles{u"纯白", u"银灰", u"米白", u"晴空", u"雾蓝",  u"青瓷",
                                                   u"樱粉", u"杏色", u"沙色", u"岩灰", u"石墨",  u"藏青",
                                                   u"墨绿", u"酒红", u"深紫", u"咖啡", u"自定义"};

// Light colours of the ambient choices from `iceBlue` to `pink`.
constexpr std::array<quint32, 6> ambientRgb{0x7FD4FF, 0x9B7BFF, 0xFF3B30, 0xFF9500, 0x2EE6D6, 0xFF7BAC};

bool isTrimmedSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// An optional sign and at least one hex digit, as an unsigned number; "-" only
// before a zero value.
std::optional<quint32> parseUnsignedHex(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty() || text.size() > 8)
        return std::nullopt;
    quint32 value = 0;
    for (QChar c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | quint32(digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

// How "%02X" writes a component times 255 that was rounded to a machine integer:
// the low 32 bits, at least two digits.
QString hexComponent(double component)
{
    const double scaled = std::round(component * 255.0);
    const qint64 whole = std::abs(scaled) < 9.0e18 ? qint64(scaled) : 0;
    return QStringLiteral("%1").arg(quint32(quint64(whole)), 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

RgbColor RgbColor::fromRgb24(quint32 rgb)
{
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

RgbColor RgbColor::fromQColor(const QColor& color)
{
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF()};
}

QColor RgbColor::toQColor() const
{
    return QColor::fromRgbF(float(red), float(green), float(blue));
}

std::optional<RgbColor> colorFromHex(const QString& text)
{
    QStringView digits(text);
    while (!digits.isEmpty() && isTrimmedSpace(digits.front()))
        digits = digits.mid(1);
    while (!digits.isEmpty() && isTrimmedSpace(digits.back()))
        digits.chop(1);
    if (digits.startsWith(u'#'))
        digits = digits.mid(1);
    if (digits.size() != 6)
        return std::nullopt;
    const std::optional<quint32> rgb = parseUnsignedHex(digits);
    if (!rgb)
        return std::nullopt;
    return RgbColor::fromRgb24(*rgb);
}

QString hexString(const RgbColor& color)
{
    return u'#' + hexComponent(color.red) + hexComponent(color.green) + hexComponent(color.blue);
}

QString title(BgChoice choice)
{
    return QString::fromUtf16(bgTitles.at(std::size_t(choice)));
}

QList<BgChoice> bgPresets()
{
    QList<BgChoice> presets = allCases<BgChoice>();
    presets.removeAll(BgChoice::custom);
    return presets;
}

std::optional<RgbColor> lightColor(AmbientColor choice)
{
    if (choice == AmbientColor::off)
        return std::nullopt;
    return RgbColor::fromRgb24(ambientRgb.at(std::size_t(choice) - 1));
}

std::optional<RgbColor> presetColor(BgChoice choice)
{
    if (choice == BgChoice::custom)
        return std::nullopt;
    if (choice == BgChoice::white)
        return RgbColor::fromRgb24(0xFFFFFF);
    return RgbColor::fromRgb24(presetRgb.at(std::size_t(choice) - 1));
}

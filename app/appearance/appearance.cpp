/*
 * Turns appearance choices into colours and picker titles, and converts colours to and from hex
 * text. A choice's numeric value is its position in a title table and, with its group's offset
 * added, in the one shared swatch table, so enum order and table order must change together.
 * Backgrounds go through presetColor(), which treats white and custom apart because neither has a
 * table entry. Hex text is trimmed and length-checked before its digits are parsed.
 */
#include "appearance/appearance.h"

#include <cmath>

namespace {

// The swatch colours of every picker, in one table: paint (6), interior (5), ambient
// (7), rim (3) and the background presets from `silver` to `espresso` (15), each in
// case order. (`white` has no entry: it is drawn white.)
constexpr std::array<quint32, 36> swatchRgb{
    0xB3BAC4, 0xFAFAF8, 0x0F0F12, 0x6B7078, 0x214C3D, 0x730712, // paint
    0xFFFFFF, 0xE7DCC4, 0x7E2434, 0x6B4429, 0x35353C, // interior
    0x2A2C30, 0x7FD4FF, 0x9B7BFF, 0xFF3B30, 0xFF9500, 0x2EE6D6, 0xFF7BAC, // ambient
    0xCCD1DB, 0x4C5158, 0x17181A, // rim
    0xDCDCE0, 0xF5F0E5, 0xDDEBF7, 0x8FAEC9, 0x8FAE94, 0xF6C9D8, 0xEFC493, 0xC2A878, // backgrounds
    0x767680, 0x35353A, 0x20354F, 0x274435, 0x5E2432, 0x46335C, 0x4A382A};

// Each offset is the total size of the groups before it: 6, 6 + 5 = 11, 11 + 7 = 18 and 18 + 3 =
// 21. A colour added to one group moves the start of every later one.
constexpr std::size_t kPaintFirst = 0;
constexpr std::size_t kInteriorFirst = 6;
constexpr std::size_t kAmbientFirst = 11;
constexpr std::size_t kRimFirst = 18;
constexpr std::size_t kPresetFirst = 21; // silver

constexpr std::array<const char16_t*, 6> paintTitles{u"钻石银", u"珍珠白", u"石墨黑", u"晶钻灰", u"翡翠绿", u"玛瑙红"};
constexpr std::array<const char16_t*, 5> interiorTitles{u"原色", u"米白", u"酒红", u"深棕", u"曜黑"};
constexpr std::array<const char16_t*, 7> ambientTitles{u"关", u"冰蓝", u"紫罗兰", u"红", u"橙", u"青", u"粉"};
constexpr std::array<const char16_t*, 3> rimTitles{u"亮银", u"枪灰", u"曜黑"};

// at() throws for an index past the whole table, but an index that only overruns its own group
// returns the next group's colour.
RgbColor swatchAt(std::size_t index)
{
    return RgbColor::fromRgb24(swatchRgb.at(index));
}

// Indexed by case value from `white` at 0 to `custom` at 16, so unlike the swatches it covers all
// the cases.
constexpr std::array<const char16_t*, 17> bgTitles{u"纯白", u"银灰", u"米白", u"晴空", u"雾蓝",  u"青瓷",
                                                   u"樱粉", u"杏色", u"沙色", u"岩灰", u"石墨",  u"藏青",
                                                   u"墨绿", u"酒红", u"深紫", u"咖啡", u"自定义"};

// Takes in Unicode space separators such as the no-break and the ideographic space. A line feed is
// a control character, so it stays and makes the parse fail.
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
    // Eight hex digits fill 32 bits exactly, so the shift below never pushes a digit out.
    if (text.isEmpty() || text.size() > 8)
        return std::nullopt;
    quint32 value = 0;
    for (QChar c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | quint32(digit);
    }
    // "-00000" therefore reads as black, while "-00001" is refused.
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

// How "%02X" writes a component times 255 that was rounded to a machine integer:
// the low 32 bits, at least two digits.
QString hexComponent(double component)
{
    const double scaled = std::round(component * 255.0);
    // Converting a double outside the integer's range is undefined, so huge values become 0, and
    // so does NaN, for which the comparison is false.
    const qint64 whole = std::abs(scaled) < 9.0e18 ? qint64(scaled) : 0;
    // The width of 2 is a minimum: 0.5 gives 128 and "80", 2.0 gives 510 and "1FE", and a
    // component that rounds to -1 wraps to "FFFFFFFF".
    return QStringLiteral("%1").arg(quint32(quint64(whole)), 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

RgbColor RgbColor::fromRgb24(quint32 rgb)
{
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

RgbColor RgbColor::fromQColor(const QColor& color)
{
    // Plain RGB cannot hold components outside 0...1, so an extended colour is read as it stands
    // and only other forms are converted.
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF()};
}

QColor RgbColor::toQColor() const
{
    // The narrowing to float means that a colour taken to QColor and back may not compare equal to
    // the original.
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
    // Counted after one "#" is removed: "##12345" still has six characters here, and the parser
    // then refuses the second "#".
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
    // `off` does have a swatch, 0x2A2C30, so it has to be stopped before the lookup would return
    // it as a light.
    if (choice == AmbientColor::off)
        return std::nullopt;
    return swatchColor(choice);
}

std::optional<RgbColor> presetColor(BgChoice choice)
{
    if (choice == BgChoice::custom)
        return std::nullopt;
    // Without this case white, number 0, would reach index 21 + 0 - 1 = 20, the last rim colour.
    if (choice == BgChoice::white)
        return RgbColor::fromRgb24(0xFFFFFF);
    // The presets start at `silver`, case 1, hence the - 1: `espresso`, case 15, lands on 21 + 15
    // - 1 = 35, the table's last entry.
    return swatchAt(kPresetFirst + std::size_t(choice) - 1);
}

QString title(PaintChoice choice)
{
    return QString::fromUtf16(paintTitles.at(std::size_t(choice)));
}

QString title(InteriorTint tint)
{
    return QString::fromUtf16(interiorTitles.at(std::size_t(tint)));
}

QString title(AmbientColor choice)
{
    return QString::fromUtf16(ambientTitles.at(std::size_t(choice)));
}

QString title(RimColor rim)
{
    return QString::fromUtf16(rimTitles.at(std::size_t(rim)));
}

RgbColor swatchColor(PaintChoice choice)
{
    return swatchAt(kPaintFirst + std::size_t(choice));
}

RgbColor swatchColor(InteriorTint tint)
{
    return swatchAt(kInteriorFirst + std::size_t(tint));
}

RgbColor swatchColor(AmbientColor choice)
{
    return swatchAt(kAmbientFirst + std::size_t(choice));
}

RgbColor swatchColor(RimColor rim)
{
    return swatchAt(kRimFirst + std::size_t(rim));
}

RgbColor swatchColor(BgChoice choice)
{
    return presetColor(choice).value_or(RgbColor::fromRgb24(0xFFFFFF));
}

double brightness(const RgbColor& color)
{
    return 0.299 * color.red + 0.587 * color.green + 0.114 * color.blue;
}

bool checkmarkIsDark(const RgbColor& swatch)
{
    // The orange 0xFF9500 comes to about 0.64 and gets a dark checkmark; the red 0xFF3B30 comes to
    // about 0.46 and gets a white one.
    return brightness(swatch) > 0.6;
}

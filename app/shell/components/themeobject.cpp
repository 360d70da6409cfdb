/*
 * Answers QML by calling the appearance functions and converting what they return: an RgbColor
 * becomes a QColor, an enum case its raw text, and an optional without a value an undefined.
 * Choices travel as raw text both ways: the lists hand out rawValue() texts, and bgTitle() and
 * ambientLightColor() turn such texts back into cases with fromRawValue(). The constructor ties
 * the settings to backgroundChanged, the signal on which QML reads the background-dependent
 * colours again.
 */
#include "shell/components/themeobject.h"

#include "appearance/appearance.h"
#include "appearance/theme.h"

#include "preferences/settings.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

// Works for an enum that has allCases() and a rawValue() overload; the list keeps the order of
// allCases().
template <typename E>
QStringList rawValues()
{
    QStringList values;
    for (E choice : allCases<E>())
        values.append(rawValue(choice));
    return values;
}

// An invalid QVariant reaches QML as undefined, which a page can test for; an invalid QColor would
// still arrive as a colour value.
QVariant optionalColor(const std::optional<RgbColor>& color)
{
    return color ? QVariant(color->toQColor()) : QVariant();
}

} // namespace

ThemeObject::ThemeObject(QObject* parent) : QObject(parent)
{
    const Settings& settings = Settings::instance();
    // Two settings feed one signal, because the custom hex can change while the choice stays the
    // same.
    connect(&settings, &Settings::bgChoiceChanged, this, &ThemeObject::backgroundChanged);
    connect(&settings, &Settings::bgCustomHexChanged, this, &ThemeObject::backgroundChanged);
}

bool ThemeObject::isDarkBackground() const
{
    return Theme::isDarkBackground();
}
QColor ThemeObject::backgroundColor() const
{
    return Theme::backgroundColor().toQColor();
}
QColor ThemeObject::textPrimary() const
{
    return Theme::textPrimary().toQColor();
}
QColor ThemeObject::textSecondary() const
{
    return Theme::textSecondary().toQColor();
}
QColor ThemeObject::textTertiary() const
{
    return Theme::textTertiary().toQColor();
}
QColor ThemeObject::accent() const
{
    return Theme::accent().toQColor();
}
QColor ThemeObject::success() const
{
    return Theme::success().toQColor();
}
QColor ThemeObject::danger() const
{
    return Theme::danger().toQColor();
}
QColor ThemeObject::link() const
{
    return Theme::link().toQColor();
}

QColor ThemeObject::cardFill() const
{
    return Theme::isDarkBackground() ? QColor(42, 42, 46) : QColor(233, 233, 236);
}
QColor ThemeObject::hairline() const
{
    // Unlike cardFill() this colour is translucent, so the line takes on some of whatever lies
    // beneath it.
    return Theme::isDarkBackground() ? QColor::fromRgbF(1, 1, 1, 0.14f) : QColor::fromRgbF(0, 0, 0, 0.12f);
}

double ThemeObject::contentMaxWidth()
{
    return 560;
}
double ThemeObject::contentWidth(double windowWidth)
{
    // With the limit of 560, a window 800 wide gives 560, one of 400 gives 400, and a negative
    // width gives 0.
    return std::clamp(windowWidth, 0.0, contentMaxWidth());
}

QVariantList ThemeObject::bgPresets() const
{
    QVariantList presets;
    // The leading :: reaches the free function; without it the name would find this member.
    for (BgChoice choice : ::bgPresets()) {
        // A choice without a preset colour still gets its entry, with an undefined color.
        presets.append(QVariantMap{{QStringLiteral("value"), rawValue(choice)},
                                   {QStringLiteral("title"), title(choice)},
                                   {QStringLiteral("color"), optionalColor(presetColor(choice))}});
    }
    return presets;
}

QStringList ThemeObject::paintChoices() const
{
    return rawValues<PaintChoice>();
}
QStringList ThemeObject::interiorTints() const
{
    return rawValues<InteriorTint>();
}
QStringList ThemeObject::ambientColors() const
{
    return rawValues<AmbientColor>();
}
QStringList ThemeObject::rimColors() const
{
    return rawValues<RimColor>();
}
QStringList ThemeObject::caliperColors() const
{
    return rawValues<CaliperColor>();
}

QColor ThemeObject::backgroundUIColor(const QString& choice, const QString& customHex) const
{
    return Theme::backgroundUIColor(choice, customHex).toQColor();
}

QVariant ThemeObject::colorFromHex(const QString& text) const
{
    return optionalColor(::colorFromHex(text));
}

QString ThemeObject::hexString(const QColor& color) const
{
    return ::hexString(RgbColor::fromQColor(color));
}

QString ThemeObject::bgTitle(const QString& choice) const
{
    const std::optional<BgChoice> bg = fromRawValue<BgChoice>(choice);
    return bg ? title(*bg) : QString();
}

QVariant ThemeObject::ambientLightColor(const QString& choice) const
{
    const std::optional<AmbientColor> ambient = fromRawValue<AmbientColor>(choice);
    // Two lookups can come out empty: the text may name no case, or the case may have no light
    // colour.
    return ambient ? optionalColor(lightColor(*ambient)) : QVariant();
}

QString ThemeObject::carDisplayName(const QString& customName, const QString& carName) const
{
    return ::carDisplayName(customName, carName);
}

double ThemeObject::points(double pixels)
{
    // Text is laid out at the primary screen's logical resolution.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A missing screen or a resolution of zero falls back to 96 dpi, which also keeps the division
    // below valid. At 96 dpi, 14.5 pixels are 14.5 * 72 / 96 = 10.875 points.
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return pixels * 72.0 / (dpi > 0 ? dpi : 96.0);
}

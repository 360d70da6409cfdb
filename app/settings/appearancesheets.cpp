#include "settings/appearancesheets.h"

#include "settings/sheetkind.h"

#include "appearance/appearance.h"
#include "preferences/settings.h"

AppearanceSheets::AppearanceSheets(QObject* parent) : QObject(parent)
{
    connect(&Settings::instance(), &Settings::bgChoiceChanged, this, &AppearanceSheets::backgroundChanged);
}

bool AppearanceSheets::backgroundIsCustom() const
{
    return Settings::instance().bgChoice() == BgChoice::custom;
}

namespace {

template <typename E>
QVariantList swatchesOf(const QList<E>& cases)
{
    QVariantList list;
    for (E choice : cases) {
        const RgbColor color = swatchColor(choice);
        list.append(QVariantMap{{QStringLiteral("index"), int(choice)},
                                {QStringLiteral("title"), title(choice)},
                                {QStringLiteral("color"), color.toQColor()},
                                {QStringLiteral("darkCheck"), checkmarkIsDark(color)}});
    }
    return list;
}

} // namespace

QVariantList AppearanceSheets::swatches(int kind)
{
    switch (kind) {
    case SheetKind::Paint:
        return swatchesOf(allCases<PaintChoice>());
    case SheetKind::Interior:
        return swatchesOf(allCases<InteriorTint>());
    case SheetKind::Ambient:
        return swatchesOf(allCases<AmbientColor>());
    case SheetKind::Rim:
        return swatchesOf(allCases<RimColor>());
    case SheetKind::Background:
        return swatchesOf(bgPresets());
    default:
        return {};
    }
}

QColor AppearanceSheets::customColorOf(const QString& hex)
{
    return colorFromHex(hex).value_or(RgbColor::fromRgb24(0xFFFFFF)).toQColor();
}

void AppearanceSheets::acceptCustomColor(const QColor& color)
{
    Settings& settings = Settings::instance();
    if (settings.setBgCustomHex(hexString(RgbColor::fromQColor(color))))
        settings.setBgChoice(BgChoice::custom);
}

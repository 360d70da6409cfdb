/*
 * Tells the appearance pickers which swatch is selected and what swatches to show, and stores an
 * accepted custom background colour. A selection is worked out on each read from both the setting
 * and the raw stored text, because the setting alone hides a text that names no case. Changes are
 * therefore heard from the settings and from the store behind them, and both end in the same
 * signal.
 */
#include "settings/appearancesheets.h"

#include "settings/sheetkind.h"

#include "appearance/appearance.h"
#include "defaults/defaults.h"
#include "preferences/settings.h"

#include <array>

namespace {

// The properties of the choices the pickers show.
constexpr std::array pickedChoices{"paintChoice", "interiorTint", "ambientColor", "rimColor", "bgChoice"};

// The case a picker shows selected: `current` (what the setting reads) unless a value
// is stored that names no case exactly.
template <typename E>
int selectionOf(const char* property, E current)
{
    const QVariant stored = Defaults::standard().value(Settings::storedKey(property));
    if (stored.isValid() && (stored.typeId() != QMetaType::QString || !fromRawValue<E>(stored.toString())))
        return -1;
    return int(current);
}

} // namespace

AppearanceSheets::AppearanceSheets(QObject* parent) : AppearanceSheets(Settings::instance(), parent) { }

AppearanceSheets::AppearanceSheets(Settings& settings, QObject* parent) : QObject(parent), m_settings(settings)
{
    connect(&settings, &Settings::bgChoiceChanged, this, &AppearanceSheets::backgroundChanged);
    // A stored text that names no case reads as the default: the setting's own signal
    // does not tell one from the other, the store's does.
    QStringList keys;
    // The store reports changes by key, so the property names are turned into their stored keys
    // once and the list is copied into the handler.
    for (const char* property : pickedChoices)
        keys << Settings::storedKey(property);
    // An empty key names no single setting, so it counts as touching all five.
    connect(&Defaults::standard(), &Defaults::changed, this, [this, keys](const QString& key) {
        if (key.isEmpty() || keys.contains(key))
            emit selectionChanged();
    });
    // One stored change may signal through both routes; that only makes the pickers read again.
    // The list compiles because these signals share one signature.
    for (auto changed : {&Settings::paintChoiceChanged, &Settings::interiorTintChanged, &Settings::ambientColorChanged,
                         &Settings::rimColorChanged, &Settings::bgChoiceChanged})
        connect(&settings, changed, this, &AppearanceSheets::selectionChanged);
}

bool AppearanceSheets::backgroundIsCustom() const
{
    return m_settings.bgChoice() == BgChoice::custom;
}

int AppearanceSheets::paintSelection() const
{
    return selectionOf("paintChoice", m_settings.paintChoice());
}

int AppearanceSheets::interiorSelection() const
{
    return selectionOf("interiorTint", m_settings.interiorTint());
}

int AppearanceSheets::ambientSelection() const
{
    return selectionOf("ambientColor", m_settings.ambientColor());
}

int AppearanceSheets::rimSelection() const
{
    return selectionOf("rimColor", m_settings.rimColor());
}

int AppearanceSheets::backgroundSelection() const
{
    return selectionOf("bgChoice", m_settings.bgChoice());
}

namespace {

// `index` is the same int(choice) that selectionOf() returns, so a picker can match the two
// directly; -1 then matches no swatch.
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
    // Takes bgPresets() and not every case, as BgChoice also has `custom`, whose colour comes from
    // a stored hex.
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

// The hex goes first, so that custom is never selected while the earlier colour is still stored.
// If setBgCustomHex() returns false, the choice stays as it was.
void AppearanceSheets::acceptCustomColor(const QColor& color)
{
    Settings& settings = Settings::instance();
    if (settings.setBgCustomHex(hexString(RgbColor::fromQColor(color))))
        settings.setBgChoice(BgChoice::custom);
}

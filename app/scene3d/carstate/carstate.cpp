#include "scene3d/carstate/carstate.h"

#include "cloudcore/constants.h"
#include "shell/theme/theme.h"
#include "store/appstore.h"

namespace {

float windowOpening(const QString& value)
{
    if (value == u"1")
        return ventedWindowOpening;
    if (value == u"3")
        return openWindowOpening;
    return 0.0f;
}

int sunroofPosition(const QString& value)
{
    if (value == u"1" || value == u"8")
        return 1;
    // "6" is the status's slid-open value, but the sunroof command and the control
    // tiles take "7" for an open roof: both open the model's roof, so the car agrees
    // with the tiles.
    if (value == u"6" || value == u"7")
        return 2;
    return 0;
}

} // namespace

CarModelState makeCarModelState(const AppStore& store)
{
    using namespace constants;
    const auto value = [&store](const QString& key) { return store.conditionValue(key); };

    CarModelState state;
    const std::array<QString, 4> doorKeys{doorFrontLeftOpenKey(), doorFrontRightOpenKey(), doorRearLeftOpenKey(),
                                          doorRearRightOpenKey()};
    const std::array<QString, 4> windowKeys{windowFrontLeftKey(), windowFrontRightKey(), windowRearLeftKey(),
                                            windowRearRightKey()};
    for (std::size_t i = 0; i < 4; ++i) {
        state.doors[i] = value(doorKeys[i]) == u"1";
        state.windows[i] = windowOpening(value(windowKeys[i]));
    }
    state.sunroof = sunroofPosition(value(sunroofStateKey()));
    state.trunkOpen = value(trunkStateKey()) == u"1";
    state.hoodOpen = false;
    state.lightsOn = value(doorLockKey()) == u"1";
    state.mirrorsFolded = value(doorLockKey()) == u"0";
    return state;
}

RgbColor paintColor(PaintChoice choice)
{
    switch (choice) {
    case PaintChoice::silver:
        return RgbColor::fromRgb24(0xB3BAC4);
    case PaintChoice::pearlWhite:
        return RgbColor::fromRgb24(0xFAFAF8);
    case PaintChoice::graphiteBlack:
        return RgbColor::fromRgb24(0x0F0F12);
    case PaintChoice::crystalGrey:
        return RgbColor::fromRgb24(0x6B7078);
    case PaintChoice::emerald:
        return RgbColor::fromRgb24(0x214C3D);
    case PaintChoice::agateRed:
        return RgbColor::fromRgb24(0x730712);
    }
    return RgbColor::fromRgb24(0xB3BAC4);
}

ModelAppearance appearanceFromSettings()
{
    ModelAppearance appearance;
    appearance.glassTint = 0.92;
    appearance.interior = Theme::storedChoice<InteriorTint>();
    appearance.ambient = Theme::storedChoice<AmbientColor>();
    appearance.rim = Theme::storedChoice<RimColor>();
    appearance.caliper = Theme::storedChoice<CaliperColor>();
    return appearance;
}

PaintChoice paintChoiceFromSettings()
{
    return Theme::storedChoice<PaintChoice>();
}

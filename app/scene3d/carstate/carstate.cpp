/*
 * Turns a vehicle status and the saved settings into the plain values the 3D car is drawn from.
 * Two small helpers map window and sunroof readings to numbers, which are gathered with the other
 * readings into one state. Appearance and paint are read from the shared settings at each call and
 * returned by value, so a later change shows only once a caller asks again.
 */
#include "scene3d/carstate/carstate.h"

#include "preferences/settings.h"

namespace {

float windowOpening(VehicleStatus::Window window)
{
    if (window == VehicleStatus::Window::Vented)
        return ventedWindowOpening;
    if (window == VehicleStatus::Window::Open)
        return openWindowOpening;
    return 0.0f;
}

int sunroofPosition(VehicleStatus::Sunroof sunroof)
{
    // Without a default label, a compiler that warns about unhandled enumerators can point out a
    // newly added sunroof state.
    switch (sunroof) {
    case VehicleStatus::Sunroof::Tilted:
        return 1;
    case VehicleStatus::Sunroof::SlidOpen:
        return 2;
    case VehicleStatus::Sunroof::Closed:
    case VehicleStatus::Sunroof::Other:
        break;
    }
    return 0;
}

} // namespace

CarModelState makeCarModelState(const VehicleStatus& status)
{
    CarModelState state;
    // The index goes unchanged into both arrays, so the status must number its wheels in the
    // state's order.
    for (int wheel = 0; wheel < 4; ++wheel) {
        state.doors[std::size_t(wheel)] = status.doorOpen(wheel);
        state.windows[std::size_t(wheel)] = windowOpening(status.window(wheel));
    }
    state.sunroof = sunroofPosition(status.sunroof());
    state.trunkOpen = status.trunkOpen();
    state.hoodOpen = false;
    state.lightsOn = status.lightsOn();
    state.mirrorsFolded = status.mirrorsFolded();
    return state;
}

RgbColor paintColor(PaintChoice choice)
{
    return swatchColor(choice);
}

ModelAppearance appearanceFromSettings()
{
    ModelAppearance appearance;
    appearance.glassTint = 0.92;
    const Settings& settings = Settings::instance();
    appearance.interior = settings.interiorTint();
    appearance.ambient = settings.ambientColor();
    appearance.rim = settings.rimColor();
    appearance.caliper = settings.caliperColor();
    return appearance;
}

PaintChoice paintChoiceFromSettings()
{
    return Settings::instance().paintChoice();
}

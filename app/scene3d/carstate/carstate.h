#pragma once

#include "appearance/appearance.h"
#include "vehiclestatus/vehiclestatus.h"

#include <array>
#include <optional>

// What the 3D car shows of the vehicle. Doors and windows in wheel order: left
// front, right front, left rear, right rear.
struct CarModelState {
    std::array<bool, 4> doors{}; // open doors
    std::array<float, 4> windows{}; // glass travel: 0 closed, 0.26 vented, 0.78 open
    int sunroof = 0; // 0 closed, 1 tilted, 2 slid open
    bool trunkOpen = false;
    bool hoodOpen = false;
    bool lightsOn = false; // head and tail lamps
    bool mirrorsFolded = false;
    // Unset: the ambient strips follow the ambient-colour setting; set: forced on or off.
    std::optional<bool> ambientOn;

    // Element-wise; floats with ordinary ==, so NaN never equals itself. An unset
    // ambientOn equals only an unset one.
    bool operator==(const CarModelState&) const = default;
};

// How the 3D car is dressed.
struct ModelAppearance {
    double glassTint = 0.92; // opacity of the window glass
    InteriorTint interior = InteriorTint::original;
    AmbientColor ambient = AmbientColor::off;
    RimColor rim = RimColor::silver;
    CaliperColor caliper = CaliperColor::original;

    bool operator==(const ModelAppearance&) const = default;
};

// The glass travel of a vented and of an open window.
inline constexpr float ventedWindowOpening = 0.26f;
inline constexpr float openWindowOpening = 0.78f;

// The car's status as the 3D car shows it: open doors; vented and open windows (any
// other window state closed); the sunroof tilted or slid open (any other state
// closed); the trunk; lights on while unlocked, mirrors folded while locked. The hood
// is never opened from the status, and ambientOn stays unset.
CarModelState makeCarModelState(const VehicleStatus& status);

// The paint colour of a choice (each component a byte / 255).
RgbColor paintColor(PaintChoice choice);

// The appearance the owner chose in the settings (interior, ambient light, rims and
// calipers). The glass tint is always 0.92.
ModelAppearance appearanceFromSettings();
// The paint the owner chose in the settings.
PaintChoice paintChoiceFromSettings();

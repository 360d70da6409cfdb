#pragma once

// Where the stand-in car's parts begin and end, in the file's coordinates (nose
// +z, left +x, floor y = 0). Values of s are section parameters (carshape.h).

namespace layout {

// Doors: stations along the car and the section parameter of their lower edge.
constexpr double doorBottomS = 1.06;
constexpr double frontDoorFront = 0.97;
constexpr double doorSplit = 0.0;
constexpr double rearDoorRear = -0.97;
constexpr double doorDepth = 0.19; // outer skin to door card
constexpr double frameDepth = 0.025;

// Windows, as stations and fractions of the greenhouse height.
constexpr double frontWindowFront = 0.86;
constexpr double frontWindowRear = 0.05;
constexpr double rearWindowFront = -0.05;
constexpr double rearWindowRear = -0.90;
constexpr double quarterWindowFront = -1.03;
constexpr double quarterWindowRear = -2.0;
constexpr double windowTop = 0.88;

// The top: hood, cowl, windscreen, roof, tailgate.
constexpr double hoodFront = 2.08;
constexpr double hoodRear = 1.02;
constexpr double cowlRear = 0.98;
constexpr double header = 0.25;
constexpr double sunroofFront = 0.14;
constexpr double sunroofRear = -0.30;
constexpr double roofGlassFront = -0.40;
constexpr double roofGlassRear = -1.36;
constexpr double roofOpeningS = 5.3;
constexpr double tailgateFront = -1.76;
constexpr double rearGlassTop = -1.82;
constexpr double rearGlassBottom = -2.05;
constexpr double rearGlassS = 5.06;
constexpr double tailgateBottom = 0.64; // its lower edge on the rear face
constexpr double hoodDepth = 0.04;
constexpr double tailgateDepth = 0.07;

// Front face openings (half-widths and heights).
constexpr double grilleHalfWidth = 0.44;
constexpr double grilleBottom = 0.53;
constexpr double grilleTop = 0.77;
constexpr double intakeHalfWidth = 0.50;
constexpr double intakeBottom = 0.39;
constexpr double intakeTop = 0.47;

// Wheels: pivot positions (the wheel centres), tyre radius, the inner side of the
// wheel houses.
struct WheelPlace {
    const char* suffix;
    const char* corner;
    double x, y, z;
    bool left, front;
};
constexpr WheelPlace wheels[4] = {
    {"wfl", "fl", 0.79, 0.34, 1.453, true, true},
    {"wfr", "fr", -0.791, 0.34, 1.452, false, true},
    {"wrl", "rl", 0.791, 0.34, -1.312, true, false},
    {"wrr", "rr", -0.791, 0.34, -1.313, false, false},
};
constexpr double tyreRadius = 0.343;
constexpr double wheelHouseInner = 0.60;

// Cabin.
constexpr double floorHeight = 0.37;
constexpr double cabinHalfWidth = 0.655; // door cards at the belt line
constexpr double firewall = 0.985;
constexpr double cargoFloor = 0.62;

} // namespace layout

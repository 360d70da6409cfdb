#pragma once

#include <QString>

#include <optional>

// How the fuel level reads as litres: one rule for the home page, the detail page and
// the widget's fuel tile.
namespace VehicleFormat {

// The tank holds this many litres.
inline constexpr double tankLitres = 55;

// The fuel level in percent, when the whole text is one finite number.
std::optional<double> fuelLevel(const QString& value);
// A level brought into 0…100: the car reports values outside it now and then.
double clampedFuelLevel(double level);
// The litres left, "%.1fL" of the level clamped to 0…100; empty when not a number.
QString litres(const QString& fuelLevelValue);

} // namespace VehicleFormat

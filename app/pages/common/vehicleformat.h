#pragma once

#include "vehiclestatus/fuelformat.h"

#include <QString>
#include <QVariantList>

#include <array>
#include <optional>

class VehicleStatus;

// How the pages write the car's readings: one rule per reading, shared by every page
// that shows it. The fuel level's litres are in vehiclestatus/fuelformat.h.
namespace VehicleFormat {

// How much of the fuel gauge is filled, 0 to 1: the level clamped to 0…100; nothing
// when the level is not a number.
std::optional<double> fuelGaugeFraction(const QString& value);
// Below 20 % the gauge is drawn in the accent colour; false when not a number.
bool isFuelLow(const QString& value);

// A tyre pressure as the car reports it, with its unit: "bar" for a value below 10,
// else "kPa". A missing or non-numeric value reads "—" without a unit.
struct TyrePressure {
    QString value;
    QString unit;
    bool operator==(const TyrePressure&) const = default;
};
TyrePressure tyrePressure(const QString& value);
// A tyre temperature: the value followed by "°"; empty when missing.
QString tyreTemperature(const QString& value);

// "左前", "右前", "左后", "右后": the wheel order of doors, windows and tyres.
const std::array<QString, 4>& wheelPositionNames();
// The four tyres in wheel order, as the pages show them: {position, pressure, unit,
// temperature}; unit and temperature empty when there is nothing to show.
QVariantList tyreWheels(const VehicleStatus& status);

} // namespace VehicleFormat

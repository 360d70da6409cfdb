#include "pages/common/vehicleformat.h"

#include "cloudcore/numbers.h"

#include <algorithm>

namespace VehicleFormat {

namespace {

    const QString kMissing = QStringLiteral("-");

    double clampedLevel(double level)
    {
        return std::clamp(level, 0.0, 100.0);
    }

} // namespace

std::optional<double> fuelLevel(const QString& value)
{
    return parseDecimalDouble(value);
}

std::optional<double> fuelGaugeFraction(const QString& value)
{
    const auto level = fuelLevel(value);
    if (!level)
        return std::nullopt;
    return clampedLevel(*level) / 100;
}

bool isFuelLow(const QString& value)
{
    const auto level = fuelLevel(value);
    return level && *level < 20;
}

QString litres(const QString& fuelLevelValue)
{
    const auto level = fuelLevel(fuelLevelValue);
    if (!level)
        return QString();
    return QString::asprintf("%.1fL", clampedLevel(*level) * tankLitres / 100);
}

TyrePressure tyrePressure(const QString& value)
{
    const auto pressure = parseDecimalDouble(value);
    if (!pressure)
        return {QStringLiteral("—"), QString()};
    return {value, *pressure < 10 ? QStringLiteral("bar") : QStringLiteral("kPa")};
}

QString tyreTemperature(const QString& value)
{
    if (value == kMissing || value.isEmpty())
        return QString();
    return value + QStringLiteral("°");
}

} // namespace VehicleFormat

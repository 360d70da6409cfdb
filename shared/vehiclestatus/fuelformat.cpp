/*
 * Turns the fuel percentage text into litres of a 55-litre tank: "50" gives "27.5L", and "120" is
 * first clamped to 100 and gives "55.0L".
 */
#include "vehiclestatus/fuelformat.h"

#include "cloudcore/numbers.h"

#include <algorithm>

namespace VehicleFormat {

std::optional<double> fuelLevel(const QString& value)
{
    return parseDecimalDouble(value);
}

double clampedFuelLevel(double level)
{
    return std::clamp(level, 0.0, 100.0);
}

QString litres(const QString& fuelLevelValue)
{
    const auto level = fuelLevel(fuelLevelValue);
    if (!level)
        return QString();
    return QString::asprintf("%.1fL", clampedFuelLevel(*level) * tankLitres / 100);
}

} // namespace VehicleFormat

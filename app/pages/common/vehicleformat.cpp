/*
 * Turns the raw text of the car's readings into what the pages draw. Numeric readings are parsed
 * first and give a fallback when that fails, and tyreWheels joins the per-wheel rules into one
 * list by a shared wheel index.
 */
#include "pages/common/vehicleformat.h"

#include "cloudcore/numbers.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QVariantMap>

namespace VehicleFormat {

namespace {

    const QString kMissing = QStringLiteral("-");

} // namespace

std::optional<double> fuelGaugeFraction(const QString& value)
{
    const auto level = fuelLevel(value);
    if (!level)
        return std::nullopt;
    // Clamping comes before the division, so a level of 120 fills the gauge to 1 and one of 45 to
    // 0.45.
    return clampedFuelLevel(*level) / 100;
}

bool isFuelLow(const QString& value)
{
    const auto level = fuelLevel(value);
    // The level is compared unclamped and the bound is exclusive: 19.9 is low, 20 is not.
    return level && *level < 20;
}

TyrePressure tyrePressure(const QString& value)
{
    const auto pressure = parseDecimalDouble(value);
    if (!pressure)
        return {QStringLiteral("—"), QString()};
    // The number only picks the unit; the text is returned as received. "2.4" reads as bar, "240"
    // and exactly "10" as kPa.
    return {value, *pressure < 10 ? QStringLiteral("bar") : QStringLiteral("kPa")};
}

QString tyreTemperature(const QString& value)
{
    if (value == kMissing || value.isEmpty())
        return QString();
    return value + QStringLiteral("°");
}

const std::array<QString, 4>& wheelPositionNames()
{
    // Built once on the first call, so the returned reference stays valid between calls.
    static const std::array<QString, 4> names{QStringLiteral("左前"), QStringLiteral("右前"), QStringLiteral("左后"),
                                              QStringLiteral("右后")};
    return names;
}

QVariantList tyreWheels(const VehicleStatus& status)
{
    QVariantList wheels;
    for (std::size_t i = 0; i < 4; ++i) {
        // The index i must mean the same wheel in the names, the pressures and the temperatures;
        // reordering one of them would label readings with the wrong wheel.
        const TyrePressure pressure = tyrePressure(status.tyrePressureValues()[i]);
        wheels.append(QVariantMap{{QStringLiteral("position"), wheelPositionNames()[i]},
                                  {QStringLiteral("pressure"), pressure.value},
                                  {QStringLiteral("unit"), pressure.unit},
                                  {QStringLiteral("temperature"), tyreTemperature(status.tyreTemperatureValues()[i])}});
    }
    return wheels;
}

} // namespace VehicleFormat

/*
 * Hands the current status's fuel text and wheel readings to VehicleFormat at each read and keeps
 * no copy of the results.
 */
#include "pages/home/statuscards.h"

#include "pages/common/vehicleformat.h"

StatusCardsModel::StatusCardsModel(QObject* parent) : StoreReader(parent) { }

bool StatusCardsModel::hasFuelFill() const
{
    return VehicleFormat::fuelGaugeFraction(status().fuelLevel()).has_value();
}

double StatusCardsModel::fuelFill() const
{
    // An unreadable level gives 0 as well, so only hasFuelFill() tells it from an empty tank.
    return VehicleFormat::fuelGaugeFraction(status().fuelLevel()).value_or(0);
}

bool StatusCardsModel::fuelLow() const
{
    return VehicleFormat::isFuelLow(status().fuelLevel());
}

QString StatusCardsModel::litresText() const
{
    return VehicleFormat::litres(status().fuelLevel());
}

QVariantList StatusCardsModel::tyres() const
{
    return VehicleFormat::tyreWheels(status());
}

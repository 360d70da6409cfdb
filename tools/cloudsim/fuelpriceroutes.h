#pragma once

#include "cloudsim/cloudsim.h"

#include <QString>

// The fuel-price site: route "fuelPrices", GET fuelPriceBaseURL followed by a
// province's slug and ".shtml", answers that province's page (fuelPricePage with its
// prices); any other name under the base answers 404.
void addFuelPriceRoutes(CloudSim& sim);

// The prices the site gives a province: distinct per province, two decimals.
struct SimFuelPrices {
    QString p92, p95, p98, p0;
    QString date; // "yyyy-MM-dd"
};
SimFuelPrices simFuelPrices(const QString& province);

// A page of the site as the card reads it: the four prices of `province` in the
// site's <dt>/<dd> pairs, with the date after the title marker "daota01_title".
QByteArray fuelPricePage(const QString& province, const SimFuelPrices& prices);

/*
 * Serves fuel-price pages whose figures come from a province's place in fuelPriceProvinces(), so
 * simFuelPrices() called directly gives the same numbers the page shows. The route handler finds
 * the province by its slug, takes its prices from simFuelPrices() and has fuelPricePage() set them
 * in HTML.
 */
#include "cloudsim/fuelpriceroutes.h"

#include "cloudcore/constants.h"
#include "pages/fuelprice/fuelprice.h"

SimFuelPrices simFuelPrices(const QString& province)
{
    // A name that is not in the list leaves index at the list's size and still gets prices, one
    // step above the last province's.
    qsizetype index = 0;
    const QList<FuelPriceProvince>& provinces = fuelPriceProvinces();
    while (index < provinces.size() && provinces[index].name != province)
        ++index;
    // The third province has index 2, so its p92 is 7.52 + 0.02, sent as "7.54".
    const auto price = [index](double base) { return QString::number(base + index * 0.01, 'f', 2); };
    return {price(7.52), price(8.03), price(9.11), price(7.24), QStringLiteral("2026-03-18")};
}

QByteArray fuelPricePage(const QString& province, const SimFuelPrices& prices)
{
    QString page =
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1油价</title></head><body>\n"
                       "<div class=\"daota01_title\"><h1>%1今日油价</h1><span>更新时间：%2</span></div>\n"
                       "<dl>\n")
            .arg(province, prices.date);
    const std::pair<const char*, QString> rows[] = {
        {"92号汽油", prices.p92}, {"95号汽油", prices.p95}, {"98号汽油", prices.p98}, {"0号柴油", prices.p0}};
    for (const auto& [label, price] : rows)
        page += QStringLiteral("<dt>%1%2</dt>\n  <dd>%3</dd>\n").arg(province, QString::fromUtf8(label), price);
    page += QStringLiteral("</dl>\n</body></html>\n");
    return page.toUtf8();
}

void addFuelPriceRoutes(CloudSim& sim)
{
    const QString base = constants::fuelPriceBaseURL();
    if (base.isEmpty())
        return;
    sim.addRoute(
        QStringLiteral("fuelPrices"), QStringLiteral("GET"), base,
        [](const SimRequest& request) {
            // Only the last path segment is compared, so the handler needs no knowledge of the
            // base's own path.
            const QString file = request.path.section(u'/', -1);
            for (const FuelPriceProvince& province : fuelPriceProvinces()) {
                if (file == province.slug + QStringLiteral(".shtml"))
                    return SimAnswer::raw(200, fuelPricePage(province.name, simFuelPrices(province.name)),
                                          QStringLiteral("text/html; charset=utf-8"));
            }
            return SimAnswer::raw(404, "not found");
        },
        true);
}

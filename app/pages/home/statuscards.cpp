#include "pages/home/statuscards.h"

#include "pages/common/vehicleformat.h"

#include <QVariantMap>

StatusCardsModel::StatusCardsModel(QObject* parent) : StoreReader(parent) { }

bool StatusCardsModel::hasFuelFill() const
{
    return VehicleFormat::fuelGaugeFraction(status().fuelLevel()).has_value();
}

double StatusCardsModel::fuelFill() const
{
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
    static const QString positions[] = {QStringLiteral("左前"), QStringLiteral("右前"), QStringLiteral("左后"),
                                        QStringLiteral("右后")};
    const VehicleStatus& s = status();
    QVariantList wheels;
    for (std::size_t i = 0; i < 4; ++i) {
        const VehicleFormat::TyrePressure pressure = VehicleFormat::tyrePressure(s.tyrePressureValues()[i]);
        wheels.append(
            QVariantMap{{QStringLiteral("position"), positions[i]},
                        {QStringLiteral("pressure"), pressure.value},
                        {QStringLiteral("unit"), pressure.unit},
                        {QStringLiteral("temperature"), VehicleFormat::tyreTemperature(s.tyreTemperatureValues()[i])}});
    }
    return wheels;
}

QString StatusCardsModel::vehicleStatusLine(const VehicleStatus& status)
{
    if (!status.hasData())
        return QStringLiteral("连接中");
    if (status.engineRunning())
        return QStringLiteral("发动机运行中");
    if (status.locked())
        return QStringLiteral("已驻车");
    return QStringLiteral("已解锁");
}

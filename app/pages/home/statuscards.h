#pragma once

#include "store/storereader.h"

#include "vehiclestatus/vehiclestatus.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

// The home page's two status cards: the metric card (fuel with its gauge and litres,
// range, average consumption, the online dot and the vehicle status line) and the tyre
// card (pressure and temperature of the four wheels). Readings are shown as the car
// reports them; "-" stands for a missing one.
class StatusCardsModel : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString fuelText READ fuelText NOTIFY statusChanged)
    // The gauge's fill, 0 to 1; hasFuelFill is false when the level is no number.
    Q_PROPERTY(bool hasFuelFill READ hasFuelFill NOTIFY statusChanged)
    Q_PROPERTY(double fuelFill READ fuelFill NOTIFY statusChanged)
    Q_PROPERTY(bool fuelLow READ fuelLow NOTIFY statusChanged)
    Q_PROPERTY(QString litresText READ litresText NOTIFY statusChanged)
    Q_PROPERTY(QString rangeText READ rangeText NOTIFY statusChanged)
    Q_PROPERTY(QString consumptionText READ consumptionText NOTIFY statusChanged)
    Q_PROPERTY(bool online READ online NOTIFY statusChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusChanged)
    // One entry per wheel in wheel order: {position, pressure, unit, temperature};
    // unit and temperature are empty when there is nothing to show.
    Q_PROPERTY(QVariantList tyres READ tyres NOTIFY statusChanged)

public:
    explicit StatusCardsModel(QObject* parent = nullptr);

    QString fuelText() const { return status().fuelLevel(); }
    bool hasFuelFill() const;
    double fuelFill() const;
    bool fuelLow() const;
    QString litresText() const;
    QString rangeText() const { return status().range(); }
    QString consumptionText() const { return status().averageFuel(); }
    bool online() const { return status().online(); }
    QString statusLine() const { return status().statusLine(); }
    QVariantList tyres() const;
};

#pragma once

#include <QList>
#include <QString>

// One point of a trip's track, in degrees exactly as the cloud gives them (never
// converted between map datums).
struct TripPoint {
    double lat = 0;
    double lon = 0;

    bool operator==(const TripPoint&) const = default;
};

// One trip of the car. The times are the cloud's text, "yyyy-MM-dd HH:mm:ss".
struct TripRecord {
    QString id;
    QString startTime;
    QString endTime;
    double mileageKm = 0; // 0 when unknown
    double fuelL = 0; // litres; 0 when unknown
    QString avgSpeed; // as the cloud gives it
    QString maxSpeed; // as the cloud gives it
    QList<TripPoint> points; // the track in recorded order

    bool operator==(const TripRecord&) const = default;
};

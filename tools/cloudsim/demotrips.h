#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QString>

struct SimCar;
struct SimAscCar;

// The demo car's trips, by day ("yyyy-MM-dd") as the trip lists answer them: a few on
// today and on several of the days before it, each driven from where the demo car
// stands along the streets of the town the map tiles draw (cityplan.h), crossing its
// river only on the avenues' bridges, with a point about every 50 m. Every trip has
// ended by `now`; a trip of today that would have started before midnight is left
// out. The last trip ends where the car stands.
QHash<QString, QJsonArray> demoTrips(const QDateTime& now);

// Gives both cars the trips of demoTrips(now). Takes their mutexes.
void seedDemoTrips(SimCar& car, SimAscCar& ascCar, const QDateTime& now);

#pragma once

#include "cloudsim/cloudsim.h"

#include <QByteArray>
#include <QString>

// The map services of the fake cloud, all under the profile's optional entries:
//
// - route "mapTile": GET mapTileTemplate with z, x, y numbers answers a generated
//   256 × 256 PNG (mapTilePng) of the town in cityplan.h, without text; a tile outside
//   its zoom's grid answers 404.
// - route "regeo": GET amapWebBaseURL + "/v3/geocode/regeo" answers regeoAnswer() of
//   its "location" when "key" is present, else {"status":"0","info":"INVALID_USER_KEY"}.
// - routes "walking" and "driving": GET amapWebBaseURL + "/v3/direction/walking" or
//   "/v3/direction/driving" with "origin", "destination" ("lng,lat") and "key"
//   answer a route of three straight steps from origin to destination (directionsAnswer).
//
// Tests script other answers on the route names (delays, errors, other bodies).
void addMapRoutes(CloudSim& sim);

QByteArray mapTilePng(int z, int x, int y);
// The place names of the fake geocoder: a first POI named after the location.
SimAnswer regeoAnswer(const QString& location);
SimAnswer directionsAnswer(const QString& origin, const QString& destination, bool walking);

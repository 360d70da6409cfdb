#pragma once

#include "async/cancellation.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

// Place names for positions, from the web service with the owner's key ("app.amapKey").
// Never fails: a name or nothing.
namespace PlaceNames {

// The stored key without white space at either end (line breaks included: a key
// pasted with one would otherwise fail every lookup).
QString storedAmapKey();

// The regeo request for a key and a position: "key", "location" (longitude first),
// "extensions" "all", "output" "JSON", in this order. An empty URL without a service
// address.
QUrl regeoUrl(const QString& key, double lat, double lon);

// The name in a regeo answer's body: the first POI's non-empty "name", else a non-empty
// "formatted_address" text; nothing for any other shape.
std::optional<QString> regeoName(const QByteArray& body);

// What a platform geocoder tells of a place.
struct Placemark {
    QString name;
    QString locality;
    QString subLocality;
    QString thoroughfare;
};

// A placemark's name: its own when not empty, else locality, sub-locality and
// thoroughfare run together without separator (the empty ones left out); nothing
// when all are empty.
std::optional<QString> placemarkName(const Placemark& placemark);

// The web half: nothing without key or service address (no request), on any
// transport failure (a cancellation included) and for any unusable body.
QCoro::Task<std::optional<QString>> amapReverseGeocode(double lat, double lon, CancellationToken cancel = {});

// The place name of a position. The desktop has no geocoder of its own: the web
// service's answer is the whole lookup.
QCoro::Task<std::optional<QString>> reverseGeocodePlaceName(double lat, double lon, CancellationToken cancel = {});

} // namespace PlaceNames

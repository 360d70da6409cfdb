/*
 * Turns a position into a place name by asking the Amap web service. The path runs from the stored
 * key through regeoUrl() and one GET request to regeoName(), which reads the reply. A missing key
 * or base address, a transport error and a reply without a usable name all end as an empty
 * optional, so callers cannot tell them apart.
 */
#include "location/placenames.h"

#include "location/geo.h"

#include "cloudcore/constants.h"
#include "net/http.h"
#include "preferences/settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace PlaceNames {

QString storedAmapKey()
{
    // A key of blanks alone trims to nothing and counts as no key, so no request is made.
    return Settings::instance().amapKey().trimmed();
}

QUrl regeoUrl(const QString& key, double lat, double lon)
{
    const QString base = constants::amapWebBaseURL();
    if (base.isEmpty())
        return {};
    QUrl url(base + QStringLiteral("/v3/geocode/regeo"));
    if (!url.isValid())
        return {};
    QUrlQuery query;
    // Full encoding keeps "&", "=" and "+" of a key from splitting or changing it.
    auto encoded = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    query.addQueryItem(QStringLiteral("key"), encoded(key));
    // Longitude goes first here, the reverse of the navigation links: latitude 31 and longitude
    // 121 are sent with 121 in front. The comma is left unencoded as the separator.
    query.addQueryItem(
        QStringLiteral("location"),
        QString::fromLatin1(QUrl::toPercentEncoding(Geo::coordinateText(lon) + u',' + Geo::coordinateText(lat), ",")));
    query.addQueryItem(QStringLiteral("extensions"), QStringLiteral("all"));
    query.addQueryItem(QStringLiteral("output"), QStringLiteral("JSON"));
    // The items are already encoded, and are taken over in that form instead of being decoded on
    // the way.
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

// Prefers the name of the first place listed, then the formatted address. Later places are not
// tried: if the first has an empty name, the address is used even when the second has one. A
// single entry that is not an object rules out the whole list.
std::optional<QString> regeoName(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue regeocode = document.object().value(u"regeocode");
    if (!regeocode.isObject())
        return std::nullopt;
    const QJsonObject place = regeocode.toObject();
    const QJsonValue pois = place.value(u"pois");
    if (pois.isArray()) {
        const QJsonArray list = pois.toArray();
        const bool allObjects = std::all_of(list.begin(), list.end(), [](const QJsonValue& v) { return v.isObject(); });
        if (allObjects && !list.isEmpty()) {
            const QJsonValue name = list.first().toObject().value(u"name");
            if (name.isString() && !name.toString().isEmpty())
                return name.toString();
        }
    }
    const QJsonValue address = place.value(u"formatted_address");
    if (address.isString() && !address.toString().isEmpty())
        return address.toString();
    return std::nullopt;
}

std::optional<QString> placemarkName(const Placemark& placemark)
{
    if (!placemark.name.isEmpty())
        return placemark.name;
    // The parts are joined without separators, as Chinese addresses are written; an empty part
    // simply drops out.
    const QString joined = placemark.locality + placemark.subLocality + placemark.thoroughfare;
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

QCoro::Task<std::optional<QString>> amapReverseGeocode(double lat, double lon, CancellationToken cancel)
{
    const QString key = storedAmapKey();
    if (key.isEmpty())
        co_return std::nullopt;
    const QUrl url = regeoUrl(key, lat, lon);
    if (url.isEmpty())
        co_return std::nullopt;
    try {
        // An error reply without a "regeocode" object gives no name, so the status needs no check
        // of its own.
        const Http::Reply reply = co_await Http::send(url, "GET", {}, std::nullopt, std::chrono::seconds(20), cancel);
        // Whatever the status, the body decides.
        co_return regeoName(reply.body);
    } catch (const TransportError&) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> reverseGeocodePlaceName(double lat, double lon, CancellationToken cancel)
{
    co_return co_await amapReverseGeocode(lat, lon, std::move(cancel));
}

} // namespace PlaceNames

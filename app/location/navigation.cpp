#include "location/navigation.h"

#include "location/geo.h"

#include "openurl/openurl.h"

#include <QUrl>

namespace Navigation {

namespace {

    QString queryEncoded(const QString& text)
    {
        return QString::fromLatin1(QUrl::toPercentEncoding(text));
    }

    QString schemeOf(const QString& url)
    {
        return url.left(url.indexOf(u':'));
    }

} // namespace

QString destinationName(const QString& address, const QString& carName)
{
    QString name = address;
    if (name.isEmpty())
        name = carName.isEmpty() ? QStringLiteral("我的车辆") : carName;
    return queryEncoded(name);
}

QList<NavOption> allOptions(const QString& encodedName, double lat, double lon, const QString& webHost)
{
    const QString latText = Geo::coordinateText(lat);
    const QString lonText = Geo::coordinateText(lon);
    const QString pair = latText + u',' + lonText;
    const QString referer = queryEncoded(QStringLiteral("澄途驭控"));
    const QString appleQuery = QStringLiteral("?daddr=") + pair + QStringLiteral("&dirflg=d");
    return {
        {QStringLiteral("apple"), QStringLiteral("苹果地图"), QStringLiteral("maps://") + appleQuery,
         webHost.isEmpty() ? QString() : QStringLiteral("https://") + webHost + u'/' + appleQuery},
        {QStringLiteral("amap"),
         QStringLiteral("高德地图"),
         QStringLiteral("iosamap://path?sourceApplication=ChengTuYuKong&dlat=") + latText + QStringLiteral("&dlon=")
             + lonText + QStringLiteral("&dname=") + encodedName + QStringLiteral("&dev=0&t=0"),
         {}},
        {QStringLiteral("baidu"),
         QStringLiteral("百度地图"),
         QStringLiteral("baidumap://map/direction?destination=") + pair
             + QStringLiteral("&coord_type=gcj02&mode=driving&src=ChengTuYuKong"),
         {}},
        {QStringLiteral("qqmap"),
         QStringLiteral("腾讯地图"),
         QStringLiteral("qqmap://map/routeplan?type=drive&tocoord=") + pair + QStringLiteral("&to=") + encodedName
             + QStringLiteral("&referer=") + referer,
         {}},
    };
}

QList<NavOption> buildNavOptions(const QString& encodedName, double lat, double lon, const QString& webHost,
                                 const SchemeProbe& canOpen)
{
    QList<NavOption> offered;
    for (const NavOption& option : allOptions(encodedName, lat, lon, webHost)) {
        const bool installed = canOpen ? canOpen(schemeOf(option.url)) : canOpenScheme(schemeOf(option.url));
        if (installed || !option.fallback.isEmpty())
            offered.append(option);
    }
    return offered;
}

bool open(const NavOption& option)
{
    const QUrl url(option.url, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    if (openUrlOutside(url))
        return true;
    const QUrl fallback(option.fallback, QUrl::StrictMode);
    if (option.fallback.isEmpty() || !fallback.isValid())
        return false;
    return openUrlOutside(fallback);
}

} // namespace Navigation

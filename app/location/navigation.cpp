/*
 * Builds the links that hand the car's position to a map app, decides which to offer, and opens
 * the chosen one. The table in allOptions() is the one source: schemes() takes the schemes to
 * probe from it, and buildNavOptions() filters it. SchemeHandlers asks about those schemes on
 * worker threads and keeps the answers, which a caller passes back in as the probe of
 * buildNavOptions() and open(). Without a probe both call canOpenScheme() directly, on the calling
 * thread.
 */
#include "location/navigation.h"

#include "async/whenfinished.h"

#include "location/geo.h"

#include "openurl/openurl.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace Navigation {

namespace {

    // "A&B" becomes "A%26B". The result is plain ASCII, so the Latin-1 conversion loses nothing.
    QString queryEncoded(const QString& text)
    {
        return QString::fromLatin1(QUrl::toPercentEncoding(text));
    }

    QString schemeOf(const QString& url)
    {
        return url.left(url.indexOf(u':'));
    }

    // The probes wait on a desktop tool: they have workers of their own, so that a slow
    // tool holds up nothing else.
    // Owned by the application, so that a probe still running at the end is waited for
    // while the program's static objects still live.
    QThreadPool& probeWorkers()
    {
        // Made on first use, which must come after the application object exists: before that
        // instance() is null and the pool would have no owner.
        static QThreadPool* const pool = [] {
            auto* made = new QThreadPool(QCoreApplication::instance());
            // One worker for each of the table's four schemes; a further round waits in the queue
            // while these are busy.
            made->setMaxThreadCount(4);
            return made;
        }();
        return *pool;
    }

} // namespace

QString destinationName(const QString& address, const QString& carName)
{
    QString name = address;
    if (name.isEmpty())
        name = carName.isEmpty() ? QStringLiteral("我的车辆") : carName;
    return queryEncoded(name);
}

// The name must arrive encoded, since it is pasted into the links unchanged. Coordinates go
// latitude first. A new row needs a scheme of its own, because the probes are keyed by scheme.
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

QStringList schemes()
{
    QStringList list;
    // The arguments affect only what follows the scheme, so empty ones will do.
    for (const NavOption& option : allOptions({}, 0, 0, {}))
        list.append(schemeOf(option.url));
    return list;
}

// With no app installed and a webHost given, only the Apple row is left; with an empty webHost the
// list is empty, and the dialog then has nothing to choose.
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

QCoro::Task<bool> open(NavOption option, SchemeProbe hasHandler)
{
    const QUrl url(option.url, QUrl::StrictMode);
    if (!url.isValid())
        co_return false;
    // The desktop's opener takes any address and hands what nothing handles to the
    // browser: a scheme without an application goes straight to the fallback.
    const QString scheme = url.scheme();
    const bool handled = hasHandler ? hasHandler(scheme) : canOpenScheme(scheme);
    // A link that the opener fails to open falls through to the fallback instead of ending here.
    if (handled && co_await openUrlOutsideChecked(url))
        co_return true;
    const QUrl fallback(option.fallback, QUrl::StrictMode);
    if (option.fallback.isEmpty() || !fallback.isValid())
        co_return false;
    co_return co_await openUrlOutsideChecked(fallback);
}

SchemeHandlers::SchemeHandlers(QObject* parent) : QObject(parent) { }

SchemeHandlers::~SchemeHandlers() = default;

void SchemeHandlers::probe()
{
    // Finished answers are saved before the futures are cleared, so that installed() can go on
    // using them. A probe still running is let go: it ends on its own and still emits answered(),
    // but its result is no longer read.
    for (auto it = m_probes.cbegin(); it != m_probes.cend(); ++it) {
        if (it.value().isFinished())
            m_previous.insert(it.key(), it.value().result());
    }
    m_probes.clear();
    for (const QString& scheme : schemes()) {
        QFuture<bool> future = QtConcurrent::run(&probeWorkers(), &canOpenScheme, scheme);
        m_probes.insert(scheme, future);
        whenFinished(future, this, [this](bool) { emit answered(); });
    }
}

bool SchemeHandlers::installed(const QString& scheme) const
{
    const QFuture<bool> future = m_probes.value(scheme);
    // An unknown scheme yields a default QFuture, which holds no result, so validity is checked
    // before result() is called.
    if (future.isValid() && future.isFinished())
        return future.result();
    return m_previous.value(scheme, false);
}

bool SchemeHandlers::settled() const
{
    // Also true before the first probe(), when there is nothing to wait for.
    return std::all_of(m_probes.cbegin(), m_probes.cend(), [](const QFuture<bool>& f) { return f.isFinished(); });
}

QCoro::Task<bool> SchemeHandlers::answer(QString scheme)
{
    // The future is copied before the wait, so a probe() in the meantime does not change which
    // answer this caller gets.
    const QFuture<bool> future = m_probes.value(scheme);
    if (!future.isValid())
        co_return false;
    co_return co_await future;
}

} // namespace Navigation

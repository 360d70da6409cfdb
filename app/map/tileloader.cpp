#include "map/tileloader.h"

#include <QAbstractNetworkCache>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace {
// Share of a tile's colour kept by the muted look.
constexpr int keptSaturationPercent = 35;
// Tiles larger than this are not tiles.
constexpr qint64 maxTileBytes = 2 * 1024 * 1024;
} // namespace

QImage mutedTile(const QImage& image)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < out.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(row));
        for (int column = 0; column < out.width(); ++column) {
            const QRgb c = line[column];
            const int r = qRed(c), g = qGreen(c), b = qBlue(c);
            const int grey = (r * 54 + g * 183 + b * 19) >> 8;
            auto mix = [grey](int v) { return grey + (v - grey) * keptSaturationPercent / 100; };
            line[column] = qRgb(mix(r), mix(g), mix(b));
        }
    }
    return out;
}

TileLoader::TileLoader(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    auto* disk = new QNetworkDiskCache(m_network);
    disk->setCacheDirectory(defaultDiskCacheDirectory());
    disk->setMaximumCacheSize(defaultDiskBytes);
    m_network->setCache(disk);
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_decoded.setMaxCost(defaultDecodedBytes);
    m_clock.start();
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] { setWanted(m_wanted); });
}

TileLoader::~TileLoader()
{
    for (QNetworkReply* reply : std::as_const(m_replies)) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

QString TileLoader::defaultDiskCacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/TovrenCar/map-tiles");
}

void TileLoader::setUrlTemplate(const QString& urlTemplate)
{
    if (m_template == urlTemplate)
        return;
    m_template = urlTemplate;
    setWanted({});
    m_decoded.clear();
    m_failed.clear();
}

void TileLoader::setDecodedCapacity(qint64 bytes)
{
    m_decoded.setMaxCost(bytes);
}

QString TileLoader::urlFor(const TileId& id) const
{
    QString url = m_template;
    url.replace(QLatin1String("{z}"), QString::number(id.z));
    url.replace(QLatin1String("{x}"), QString::number(id.x));
    url.replace(QLatin1String("{y}"), QString::number(id.y));
    return url;
}

QImage TileLoader::tile(const TileId& id)
{
    const QImage* image = m_decoded.object(id.key());
    return image ? *image : QImage();
}

void TileLoader::setWanted(const QList<TileId>& tiles)
{
    m_wanted = tiles;
    QHash<quint64, bool> wanted;
    for (const TileId& id : tiles)
        wanted.insert(id.key(), true);
    // Tiles that left the view are not worth the wait.
    for (auto it = m_replies.begin(); it != m_replies.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        QNetworkReply* reply = it.value();
        it = m_replies.erase(it);
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_queue.clear();
    if (m_template.isEmpty()) {
        m_retry.stop();
        return;
    }
    const qint64 now = m_clock.elapsed();
    for (const TileId& id : tiles) {
        const quint64 key = id.key();
        const auto failure = m_failed.constFind(key);
        const bool waiting = failure != m_failed.cend() && failure->retryAt > now;
        if (!m_decoded.contains(key) && !m_replies.contains(key) && !waiting)
            m_queue.append(id);
    }
    pump();
    scheduleRetry();
}

void TileLoader::scheduleRetry()
{
    // Tiles whose back-off has ended are queued or under way already.
    const qint64 now = m_clock.elapsed();
    std::optional<qint64> next;
    for (const TileId& id : std::as_const(m_wanted)) {
        const auto failure = m_failed.constFind(id.key());
        if (failure != m_failed.cend() && failure->retryAt > now)
            next = std::min(next.value_or(failure->retryAt), failure->retryAt);
    }
    if (!next) {
        m_retry.stop();
        return;
    }
    m_retry.start(int(*next - now));
}

void TileLoader::pump()
{
    while (m_replies.size() < maxInFlight && !m_queue.isEmpty()) {
        const TileId id = m_queue.takeFirst();
        QNetworkRequest request{QUrl(urlFor(id))};
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        request.setTransferTimeout(20000);
        QNetworkReply* reply = m_network->get(request);
        m_replies.insert(id.key(), reply);
        connect(reply, &QNetworkReply::finished, this, [this, reply, id] { finished(reply, id); });
        connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
            if (received > maxTileBytes)
                reply->abort();
        });
    }
    m_peakInFlight = std::max(m_peakInFlight, int(m_replies.size()));
}

void TileLoader::finished(QNetworkReply* reply, TileId id)
{
    reply->deleteLater();
    if (m_replies.value(id.key()) != reply)
        return;
    m_replies.remove(id.key());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QImage image;
    if (reply->error() == QNetworkReply::NoError && status == 200)
        image.loadFromData(reply->readAll());
    if (image.isNull() || image.width() > 1024 || image.height() > 1024) {
        // What came is no tile: the next try must not find it in the disk cache.
        if (QAbstractNetworkCache* cache = m_network->cache())
            cache->remove(reply->url());
        Failure& failure = m_failed[id.key()];
        ++failure.attempts;
        const qint64 backOff =
            std::min<qint64>(qint64(firstRetryMs) << std::min(failure.attempts - 1, 16), lastRetryMs);
        failure.retryAt = m_clock.elapsed() + backOff;
    } else {
        m_failed.remove(id.key());
        auto* muted = new QImage(mutedTile(image));
        m_decoded.insert(id.key(), muted, std::max<qsizetype>(1, muted->sizeInBytes()));
        emit tileReady();
    }
    pump();
    scheduleRetry();
}

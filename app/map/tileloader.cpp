#include "map/tileloader.h"

#include "async/whenfinished.h"
#include "defaults/defaults.h"

#include <QAbstractNetworkCache>
#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <optional>

namespace {
// Share of a tile's colour kept by the muted look.
constexpr int keptSaturationPercent = 35;
// How far Qt's network thread reads ahead of what the loader has taken: a tile
// streamed faster than it is taken waits at the socket, not in memory.
constexpr qint64 readAheadBytes = 64 * 1024;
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

QImage decodeTile(const QByteArray& body)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The header's size first: a huge image is refused before a pixel is made.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > TileLoader::maxTileSide || size.height() > TileLoader::maxTileSide)
        return {};
    QImage image;
    if (!reader.read(&image) || image.width() > TileLoader::maxTileSide || image.height() > TileLoader::maxTileSide)
        return {};
    return mutedTile(image);
}

TileLoader::TileLoader(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    m_decoder.setMaxThreadCount(2);
    const QString diskFolder = defaultDiskCacheDirectory();
    // Made before the cache makes its own folders in it.
    Defaults::makePrivateFolder(diskFolder);
    auto* disk = new QNetworkDiskCache(m_network);
    disk->setCacheDirectory(diskFolder);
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
    ++m_generation;
    m_decoding.clear();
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
        if (!m_decoded.contains(key) && !m_replies.contains(key) && !m_decoding.contains(key) && !waiting)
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
        reply->setReadBufferSize(readAheadBytes);
        m_replies.insert(id.key(), reply);
        // The body is taken as it comes and counted: past the limit, by its announced
        // length or by what arrived, the reply is aborted at once.
        const auto body = std::make_shared<QByteArray>();
        const auto take = [reply, body] {
            while (reply->isOpen() && reply->bytesAvailable() > 0) {
                const QByteArray piece = reply->read(std::min(reply->bytesAvailable(), maxTileBytes + 1));
                if (piece.isEmpty())
                    break;
                if (body->size() + piece.size() > maxTileBytes) {
                    *body = QByteArray();
                    reply->abort();
                    return;
                }
                body->append(piece);
            }
        };
        connect(reply, &QNetworkReply::metaDataChanged, this, [reply] {
            if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxTileBytes)
                reply->abort();
        });
        connect(reply, &QNetworkReply::readyRead, this, take);
        connect(reply, &QNetworkReply::finished, this, [this, reply, id, body, take] {
            take();
            finished(reply, id, *body);
        });
    }
    m_peakInFlight = std::max(m_peakInFlight, int(m_replies.size()));
}

void TileLoader::finished(QNetworkReply* reply, TileId id, const QByteArray& body)
{
    reply->deleteLater();
    if (m_replies.value(id.key()) != reply)
        return;
    m_replies.remove(id.key());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        decoded(id, reply->url(), QImage());
        return;
    }
    m_decoding.insert(id.key());
    const int generation = m_generation;
    whenFinished(QtConcurrent::run(&m_decoder, decodeTile, body), this,
                 [this, id, url = reply->url(), generation](const QImage& image) {
                     if (generation != m_generation || !m_decoding.remove(id.key()))
                         return;
                     decoded(id, url, image);
                 });
    pump();
}

void TileLoader::decoded(TileId id, const QUrl& url, const QImage& image)
{
    if (image.isNull()) {
        // What came is no tile: the next try must not find it in the disk cache.
        if (QAbstractNetworkCache* cache = m_network->cache())
            cache->remove(url);
        Failure& failure = m_failed[id.key()];
        ++failure.attempts;
        const qint64 backOff =
            std::min<qint64>(qint64(firstRetryMs) << std::min(failure.attempts - 1, 16), lastRetryMs);
        failure.retryAt = m_clock.elapsed() + backOff;
    } else {
        m_failed.remove(id.key());
        auto* tile = new QImage(image);
        m_decoded.insert(id.key(), tile, std::max<qsizetype>(1, tile->sizeInBytes()));
        emit tileReady();
    }
    pump();
    scheduleRetry();
}

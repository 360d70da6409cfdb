/*
 * Turns the list of wanted tiles into decoded, muted images. setWanted() drops requests no longer
 * wanted and rebuilds the queue, and pump() serves it from the disk cache or else through fetch().
 * Both ways meet in received(), which decodes on a worker thread; decoded() then keeps the image
 * or notes a failure, and pumps again. A tile's key moves from m_requests to m_decoding without a
 * gap, so that setWanted() never queues a tile already under way.
 */
#include "map/tileloader.h"

#include "async/detached.h"
#include "async/whenfinished.h"
#include "defaults/defaults.h"
#include "net/http.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImageReader>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <optional>

namespace {
// Share of a tile's colour kept by the muted look.
constexpr int keptSaturationPercent = 35;

// A redirect that keeps a secure tile secure.
bool noLessSafe(const QUrl& from, const QUrl& to)
{
    // From https only https is accepted; http may move up to https.
    return to.scheme() == u"https" || from.scheme() == u"http";
}
} // namespace

QImage mutedTile(const QImage& image)
{
    // This format has one QRgb per pixel, which the cast of the scan line relies on.
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < out.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(row));
        for (int column = 0; column < out.width(); ++column) {
            const QRgb c = line[column];
            const int r = qRed(c), g = qGreen(c), b = qBlue(c);
            // The weights add up to 256, so the shift brings the grey back to 0…255. Pure red
            // (255, 0, 0) has grey 53; its red becomes 53 + 202 * 35 / 100 = 123, its green and
            // blue 53 - 18 = 35.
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
    // A header that gives no size is refused as well.
    if (!size.isValid() || size.width() > TileLoader::maxTileSide || size.height() > TileLoader::maxTileSide)
        return {};
    QImage image;
    // Checked again on the decoded image, as the first test saw only what the header claims.
    if (!reader.read(&image) || image.width() > TileLoader::maxTileSide || image.height() > TileLoader::maxTileSide)
        return {};
    return mutedTile(image);
}

TileLoader::TileLoader(QObject* parent) : QObject(parent), m_disk(new QNetworkDiskCache(this))
{
    m_decoder.setMaxThreadCount(2);
    const QString diskFolder = defaultDiskCacheDirectory();
    // Made before the cache makes its own folders in it.
    Defaults::makePrivateFolder(diskFolder);
    m_disk->setCacheDirectory(diskFolder);
    m_disk->setMaximumCacheSize(defaultDiskBytes);
    m_decoded.setMaxCost(defaultDecodedBytes);
    m_clock.start();
    m_retry.setSingleShot(true);
    // The same list again is enough: tiles whose back-off has ended now pass the waiting test and
    // are queued.
    connect(&m_retry, &QTimer::timeout, this, [this] { setWanted(m_wanted); });
}

TileLoader::~TileLoader()
{
    // A fetch() still waiting keeps its own copy of the token, and its QPointer tells it that the
    // loader is gone.
    for (CancellationToken request : std::as_const(m_requests))
        request.cancel();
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
    // Keys hold z, x and y but not the template, so all that is kept under them belongs to the old
    // address. The new generation makes decodes still running drop their results. The wanted list
    // ends up empty: nothing loads until setWanted() is called again.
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
    // The cache owns the image and may delete it at a later insert, so a QImage is returned by
    // value, not the pointer.
    return image ? *image : QImage();
}

void TileLoader::setWanted(const QList<TileId>& tiles)
{
    m_wanted = tiles;
    QHash<quint64, bool> wanted;
    for (const TileId& id : tiles)
        wanted.insert(id.key(), true);
    // Tiles that left the view are not worth the wait.
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        it.value().cancel();
        it = m_requests.erase(it);
    }
    // Rebuilt whole, so that the order follows the new list and tiles out of view drop out.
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
        // A decode is not cancelled when its tile leaves the view; it finishes into the cache, and
        // its key here prevents a second request meanwhile.
        if (!m_decoded.contains(key) && !m_requests.contains(key) && !m_decoding.contains(key) && !waiting)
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
    // Greater than zero and at most lastRetryMs, so it fits an int. With retries due at 5000 and
    // 8000 and the clock at 4200, the timer runs 800 ms.
    m_retry.start(int(*next - now));
}

void TileLoader::pump()
{
    while (m_requests.size() < maxInFlight && !m_queue.isEmpty()) {
        const TileId id = m_queue.takeFirst();
        const QUrl url(urlFor(id));
        // Disk hits take no place in m_requests, so they do not count towards maxInFlight. The
        // caller owns the device that data() returns. An entry over maxTileBytes is passed over
        // and the tile fetched from the network.
        if (const std::unique_ptr<QIODevice> stored{m_disk->data(url)}; stored && stored->size() <= maxTileBytes) {
            received(id, url, stored->readAll(), true);
            continue;
        }
        const CancellationToken cancel;
        // Entered before fetch() starts, because the coroutine runs at once up to its first wait
        // and later removes this entry.
        m_requests.insert(id.key(), cancel);
        startDetached(fetch(id, url, cancel), "map tile");
    }
    m_peakInFlight = std::max(m_peakInFlight, int(m_requests.size()));
}

// The arguments are taken by value: they must outlive the wait, when pump()'s locals are gone.
QCoro::Task<> TileLoader::fetch(TileId id, QUrl url, CancellationToken cancel)
{
    const QPointer<TileLoader> self(this);
    Http::Request request;
    request.url = url;
    request.timeout = m_requestTimeout;
    request.maxBytes = maxTileBytes;
    request.followRedirect = noLessSafe;
    QByteArray body;
    try {
        const Http::Reply reply = co_await Http::send(std::move(request), cancel);
        if (reply.status == 200)
            body = reply.body;
    } catch (const TransportError&) {
        // An empty body: the tile failed.
    }
    // A loader that went, or a tile that left the view, has no use for it.
    if (!self || cancel.isCancelled())
        co_return;
    // A cancelled request must not get here: setWanted() has erased its entry, and the key may by
    // now belong to a newer request for the same tile.
    self->m_requests.remove(id.key());
    if (body.isEmpty()) {
        self->decoded(id, QImage());
    } else {
        // The network place is free while the decode still runs, so the queue moves on at once.
        // The failure branch needs no pump() of its own, as decoded() does it.
        self->received(id, url, body, false);
        self->pump();
    }
}

void TileLoader::received(TileId id, const QUrl& url, const QByteArray& body, bool fromDisk)
{
    m_decoding.insert(id.key());
    const int generation = m_generation;
    whenFinished(QtConcurrent::run(&m_decoder, decodeTile, body), this,
                 [this, id, url, body, fromDisk, generation](const QImage& image) {
                     // The generation is tested first: after a template change the same key may
                     // stand for a newer decode, which an old result must not remove.
                     if (generation != m_generation || !m_decoding.remove(id.key()))
                         return;
                     if (image.isNull() && fromDisk) {
                         // What is stored is no tile: the next try must not find it.
                         m_disk->remove(url);
                     } else if (!image.isNull() && !fromDisk) {
                         // Stored only once it has decoded, so a body that is no image never
                         // reaches the disk. The bytes are kept as received; muting is done again
                         // at each decode.
                         QNetworkCacheMetaData meta;
                         meta.setUrl(url);
                         meta.setSaveToDisk(true);
                         meta.setLastModified(QDateTime::currentDateTimeUtc());
                         if (QIODevice* device = m_disk->prepare(meta)) {
                             device->write(body);
                             m_disk->insert(device);
                         }
                     }
                     decoded(id, image);
                 });
}

void TileLoader::decoded(TileId id, const QImage& image)
{
    if (image.isNull()) {
        // Starts at zero attempts for a new key. The count stays when the tile leaves the view and
        // ends with a success or a new template.
        Failure& failure = m_failed[id.key()];
        ++failure.attempts;
        // Waits of 1, 2, 4, 8 and 16 s, then 30 s from the sixth failure on. The limit on the
        // shift keeps the value from overflowing after many attempts.
        const qint64 backOff =
            std::min<qint64>(qint64(firstRetryMs) << std::min(failure.attempts - 1, 16), lastRetryMs);
        failure.retryAt = m_clock.elapsed() + backOff;
    } else {
        m_failed.remove(id.key());
        auto* tile = new QImage(image);
        // The cache takes ownership and may delete the image at once if it costs more than the
        // whole capacity, so the pointer is not used afterwards. A 256-pixel tile costs 262144
        // bytes; the default capacity holds 192 of them.
        m_decoded.insert(id.key(), tile, std::max<qsizetype>(1, tile->sizeInBytes()));
        emit tileReady();
    }
    pump();
    scheduleRetry();
}

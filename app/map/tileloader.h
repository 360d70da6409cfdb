#pragma once

#include <QByteArray>
#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <chrono>

#include "async/cancellation.h"

#include <QCoroTask>

class QNetworkDiskCache;

// One raster tile of the XYZ scheme.
struct TileId {
    int z = 0;
    int x = 0;
    int y = 0;

    quint64 key() const { return (quint64(z) << 56) | (quint64(quint32(x)) << 28) | quint64(quint32(y)); }
    bool operator==(const TileId&) const = default;
};

// Fetches and keeps the map's raster tiles: a disk cache capped in bytes (in a folder
// that is the owner's alone) asked first, at most maxInFlight requests at once, each
// ended after requestTimeoutMs, requests for tiles that left the view aborted, a tile
// that failed asked for again after a back-off (doubling from firstRetryMs to
// lastRetryMs) while it is in view, and decoded tiles (already muted) in a
// least-recently-used cache capped in bytes. A tile's body is cut off as soon as it
// passes maxTileBytes; it is decoded on a worker thread of the loader's own, and only
// when its image header gives sides of at most maxTileSide. Main thread only.
class TileLoader : public QObject {
    Q_OBJECT

public:
    static constexpr int maxInFlight = 6;
    static constexpr int requestTimeoutMs = 20000;
    static constexpr qint64 defaultDiskBytes = 64LL * 1024 * 1024;
    static constexpr qint64 defaultDecodedBytes = 48LL * 1024 * 1024;
    static constexpr int firstRetryMs = 1000;
    static constexpr int lastRetryMs = 30000;
    static constexpr qint64 maxTileBytes = 2 * 1024 * 1024;
    // Tiles are 256 or 512 pixels square; twice that is still one.
    static constexpr int maxTileSide = 1024;

    explicit TileLoader(QObject* parent = nullptr);
    ~TileLoader() override;

    // An address with "{z}", "{x}" and "{y}"; empty: no tiles at all.
    void setUrlTemplate(const QString& urlTemplate);
    QString urlTemplate() const { return m_template; }

    // The tiles in view, most wanted first: requests for others are aborted, missing
    // ones requested in this order.
    void setWanted(const QList<TileId>& tiles);

    // A decoded tile, or a null image; marks it recently used.
    QImage tile(const TileId& id);

    void setDecodedCapacity(qint64 bytes);
    // For the requests made from now on (requestTimeoutMs unless set).
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    qint64 decodedBytes() const { return m_decoded.totalCost(); }
    // Tiles asked for and not yet decoded (or refused).
    int inFlight() const { return int(m_requests.size() + m_decoding.size()); }
    // Most requests that were in flight at once since creation.
    int peakInFlight() const { return m_peakInFlight; }

    // Where the disk cache lives ("map-tiles" in the user's cache folder by default).
    static QString defaultDiskCacheDirectory();

signals:
    void tileReady();

private:
    void pump();
    QCoro::Task<> fetch(TileId id, QUrl url, CancellationToken cancel);
    // A tile's body, from the network or (fromDisk) the disk cache, to be decoded.
    void received(TileId id, const QUrl& url, const QByteArray& body, bool fromDisk);
    void decoded(TileId id, const QImage& image);
    QString urlFor(const TileId& id) const;
    // Sets the retry timer for the failed tile in view whose back-off ends first.
    void scheduleRetry();

    struct Failure {
        int attempts = 0;
        qint64 retryAt = 0; // on m_clock, in milliseconds
    };

    QNetworkDiskCache* m_disk;
    QString m_template;
    QList<TileId> m_wanted;
    QList<TileId> m_queue;
    QHash<quint64, CancellationToken> m_requests; // on the network
    QSet<quint64> m_decoding; // received, on the worker
    int m_generation = 0; // counts template changes: a decode of an older one is dropped
    QThreadPool m_decoder;
    QCache<quint64, QImage> m_decoded;
    QHash<quint64, Failure> m_failed;
    QElapsedTimer m_clock;
    QTimer m_retry;
    int m_peakInFlight = 0;
    std::chrono::milliseconds m_requestTimeout{requestTimeoutMs};
};

// The map's muted look: colours pulled most of the way towards their grey.
QImage mutedTile(const QImage& image);
// A tile's body decoded and muted; a null image for what is no image, or one whose
// header gives a side of more than TileLoader::maxTileSide (then nothing is decoded).
QImage decodeTile(const QByteArray& body);

#pragma once

#include "async/cancellation.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QFile;

// The downloadable car models.
enum class CarModelKind { Solvane8 };

// "瑟梵8"
QString displayName(CarModelKind kind);

// The error of a failed download: one message for the user.
struct ModelDownloadError {
    QString message;
};

// The one owner of the model file: knows whether it is present and valid, downloads
// it, publishes the download's phase and progress, and deletes it. Main thread only.
//
// The file is modelFileName in the "models" folder of the app's data directory; it is
// valid when its size is exactly modelByteCount. It is downloaded from
// modelDownloadBaseURL followed by the file name into a temporary file beside it,
// which replaces the file (atomically) only once its size is right, its SHA-256 is
// modelSha256 and it reads as a model, so a failed download never harms a good file.
//
// A download is held within bounds: it follows a redirect only to the same host,
// stops as soon as more than modelByteCount bytes have arrived (or are announced),
// and ends failed once it has run longer than its deadline or has received nothing
// for its idle interval (DownloadLimits). The
// folder and the file are the owner's alone.
//
// Whether a file reads as a model is found out in a worker thread through
// ModelFileCache::shared(), which keeps the parsed model for the scenes that show it.
class ModelStore : public QObject {
    Q_OBJECT
    // Of the Solvane8 model.
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed) // 0 to 1 while downloading
    Q_PROPERTY(QString message READ message NOTIFY changed) // while failed
    Q_PROPERTY(QUrl localURL READ currentLocalURL NOTIFY changed) // while ready
    Q_PROPERTY(int cacheRevision READ cacheRevision NOTIFY changed)

public:
    enum class Phase { Ready, Downloading, Failed, Missing };
    Q_ENUM(Phase)

    // A download's deadline: the allowance plus the time the file takes at the
    // slowest rate worth waiting for. Beside it, a download that receives no byte for
    // the idle interval ends then.
    struct DownloadLimits {
        std::chrono::milliseconds allowance{std::chrono::seconds(60)};
        qint64 slowestBytesPerSecond = 32 * 1024;
        std::chrono::milliseconds idle{std::chrono::seconds(60)};

        std::chrono::milliseconds deadlineFor(qint64 bytes) const;
    };

    explicit ModelStore(QObject* parent = nullptr);
    ~ModelStore() override;

    // The app's store, made on first use; it lives until the application object goes.
    static ModelStore& shared();

    // "models" in the app's data folder: <data root of Defaults>/TovrenCar/models
    // (the XDG data dir unless Defaults::setLocations moved it), created when missing
    // (a failure is ignored); empty when the data folder cannot be made.
    static QString directory();
    // The valid file, or an empty URL. A file of the wrong size is deleted here; one
    // whose size cannot be read counts as missing and stays.
    static QUrl localURL(CarModelKind kind = CarModelKind::Solvane8);

    // Ready when localURL() gives a file; otherwise downloading or failed while the
    // store remembers so; otherwise missing.
    Phase phase(CarModelKind kind = CarModelKind::Solvane8) const;
    double progress(CarModelKind kind = CarModelKind::Solvane8) const;
    QString message(CarModelKind kind = CarModelKind::Solvane8) const;
    QUrl currentLocalURL() const { return localURL(); }
    // Raised by one when a download ends and on every delete.
    int cacheRevision() const { return m_cacheRevision; }

    // For the downloads started from now on (tests shorten them).
    void setDownloadLimits(DownloadLimits limits) { m_limits = limits; }

    // Starts a download unless one runs for the kind.
    Q_INVOKABLE void start(CarModelKind kind = CarModelKind::Solvane8);
    // Views call this when they come on screen. A valid file is checked (once per
    // version of the file, off the main thread): one that does not read as a model
    // is then deleted and the phase becomes failed. With no valid file and no
    // download running, a download starts.
    Q_INVOKABLE void ensure(CarModelKind kind = CarModelKind::Solvane8);
    // Cancels a running download (the phase becomes missing, without a message) and
    // deletes the file.
    Q_INVOKABLE void deleteModel(CarModelKind kind = CarModelKind::Solvane8);
    // A scene could not show the file the store called ready: it is deleted and the
    // phase becomes failed with "模型文件已损坏，请重新下载". That failure stays
    // until the owner asks again (start()): ensure() does not download the same
    // file again by itself.
    void reportUnreadable(CarModelKind kind = CarModelKind::Solvane8);

    // The size of a valid model file (the configured byte count), -1 when unknown.
    static qint64 fileByteCount();

signals:
    void changed();

private:
    struct Transient {
        Phase phase = Phase::Downloading; // Downloading or Failed
        double progress = 0.0;
        QString message;
    };
    struct Download {
        quint64 id = 0; // tells a download from a later one of the same kind
        CancellationToken cancel; // ends the exchange
        std::shared_ptr<QFile> file; // the temporary file
        QString partPath; // the temporary file's path
        QString failure; // why the store stopped the download itself
        qint64 received = 0; // bytes written to the file
        qint64 announced = -1; // the answer's length, -1 while unknown
        std::shared_ptr<QCryptographicHash> hash; // of the bytes written
    };
    struct Checked {
        qint64 size = -1;
        qint64 modifiedMs = 0;
        bool operator==(const Checked&) const = default;
    };
    static Checked stampOf(const QString& path);

    QCoro::Task<> download(CarModelKind kind, quint64 id, QUrl url, std::chrono::milliseconds deadline,
                           std::chrono::milliseconds idle, CancellationToken cancel);
    Download* running(CarModelKind kind, quint64 id);
    void onHead(CarModelKind kind, quint64 id, int status, qint64 length);
    void onPiece(CarModelKind kind, quint64 id, const QByteArray& piece);
    void onProgress(CarModelKind kind, qint64 received, qint64 total);
    void onFinished(CarModelKind kind, std::optional<QString> failure);
    void stopDownload(Download& task, const QString& failure);
    QString writeReceived(Download& task, const QByteArray& bytes);
    QCoro::Task<> install(CarModelKind kind, quint64 id, QString partPath);
    void complete(CarModelKind kind, const ModelDownloadError* error);
    QCoro::Task<> check(CarModelKind kind, QString path);
    void stop(const Download& task);

    std::map<CarModelKind, Transient> m_transient;
    std::map<CarModelKind, Download> m_tasks;
    std::map<CarModelKind, Checked> m_checked; // the file last found to read as a model
    std::set<CarModelKind> m_checking; // a check of the installed file runs
    std::set<CarModelKind> m_sceneFailed; // a scene could not read the file; only start() retries
    quint64 m_downloads = 0; // downloads started so far
    quint64 m_fileChanges = 0; // raised whenever the store replaces or deletes a file
    int m_cacheRevision = 0;
    DownloadLimits m_limits;
};

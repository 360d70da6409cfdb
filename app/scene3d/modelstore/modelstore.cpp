#include "scene3d/modelstore/modelstore.h"

#include "async/detached.h"
#include "cloudcore/constants.h"
#include "defaults/defaults.h"
#include "net/http.h"
#include "scene3d/modelcache/modelfilecache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

constexpr int transferTimeoutMs = 30000;
constexpr qint64 readAheadBytes = 1024 * 1024;

QString fileName(CarModelKind)
{
    return constants::modelFileName();
}

QString filePath(CarModelKind kind)
{
    const QString dir = ModelStore::directory();
    return dir.isEmpty() ? QString() : dir + u'/' + fileName(kind);
}

// The size a valid file has; -1 when the setting is not a positive number.
qint64 expectedSize()
{
    bool ok = false;
    const qint64 size = constants::modelByteCount().toLongLong(&ok);
    return ok && size > 0 ? size : -1;
}

int wholePercent(double fraction)
{
    return int(fraction * 100.0);
}

QString transportMessage(QNetworkReply::NetworkError error)
{
    // The store aborts a reply only after detaching from it, so a cancelled reply
    // here was cut by the transfer timeout.
    if (error == QNetworkReply::OperationCanceledError)
        return Http::transportErrorFor(QNetworkReply::TimeoutError)->message();
    const auto failure = Http::transportErrorFor(error);
    return failure ? failure->message() : QStringLiteral("网络请求失败");
}

int defaultPort(const QUrl& url)
{
    return url.port(url.scheme() == u"https" ? 443 : 80);
}

// A redirect the download follows: to the same host and port, never from https to http.
bool followable(const QUrl& from, const QUrl& to)
{
    return to.host().compare(from.host(), Qt::CaseInsensitive) == 0 && defaultPort(to) == defaultPort(from)
        && (to.scheme() == u"https" || from.scheme() != u"https");
}

QString serverAnswered(const QNetworkReply* reply)
{
    return QStringLiteral("服务器返回 ")
        + QString::number(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
}

QString tooLong()
{
    return QStringLiteral("下载不完整，请重试");
}

} // namespace

std::chrono::milliseconds ModelStore::DownloadLimits::deadlineFor(qint64 bytes) const
{
    const qint64 rate = std::max<qint64>(slowestBytesPerSecond, 1);
    return allowance + std::chrono::milliseconds(std::max<qint64>(bytes, 0) * 1000 / rate);
}

QString displayName(CarModelKind)
{
    return QStringLiteral("瑟梵8");
}

ModelStore::ModelStore(QObject* parent) : QObject(parent) { }

ModelStore::~ModelStore()
{
    for (const auto& [kind, task] : m_tasks)
        stop(task);
}

ModelStore& ModelStore::shared()
{
    static QPointer<ModelStore> instance;
    if (!instance)
        instance = new ModelStore(QCoreApplication::instance());
    return *instance;
}

QString ModelStore::directory()
{
    const QString root = Defaults::containerPath(QStringLiteral("TovrenCar"));
    if (root.isEmpty())
        return {};
    const QString dir = root + QStringLiteral("/models");
    Defaults::makePrivateFolder(dir);
    return dir;
}

QUrl ModelStore::localURL(CarModelKind kind)
{
    const QString path = filePath(kind);
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    if (info.size() != expectedSize()) {
        QFile::remove(path);
        return {};
    }
    return QUrl::fromLocalFile(path);
}

ModelStore::Phase ModelStore::phase(CarModelKind kind) const
{
    if (!localURL(kind).isEmpty())
        return Phase::Ready;
    const auto it = m_transient.find(kind);
    return it == m_transient.end() ? Phase::Missing : it->second.phase;
}

double ModelStore::progress(CarModelKind kind) const
{
    const auto it = m_transient.find(kind);
    return phase(kind) == Phase::Downloading ? it->second.progress : 0.0;
}

QString ModelStore::message(CarModelKind kind) const
{
    const auto it = m_transient.find(kind);
    return phase(kind) == Phase::Failed ? it->second.message : QString();
}

QNetworkAccessManager& ModelStore::manager()
{
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    return *m_manager;
}

void ModelStore::start(CarModelKind kind)
{
    if (m_tasks.count(kind))
        return;
    m_sceneFailed.erase(kind);
    m_transient[kind] = Transient{Phase::Downloading, 0.0, {}};
    emit changed();

    const QUrl url(constants::modelDownloadBaseURL() + fileName(kind), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https")) {
        const ModelDownloadError error{QStringLiteral("模型下载地址无效")};
        complete(kind, &error);
        return;
    }
    const QString path = filePath(kind);
    auto* file = new QFile(path + QStringLiteral(".part"));
    if (path.isEmpty() || !file->open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        delete file;
        const ModelDownloadError error{QStringLiteral("无法保存模型文件")};
        complete(kind, &error);
        return;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    // Each redirect is checked below; only those within the host are followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = manager().get(request);
    // Qt's network thread reads ahead only this far: a body that streams on as fast as
    // the connection goes waits for the file, where it is counted.
    reply->setReadBufferSize(readAheadBytes);
    file->setParent(reply);
    m_tasks[kind] = Download{++m_downloads,
                             reply,
                             file,
                             file->fileName(),
                             {},
                             0,
                             std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256)};

    connect(reply, &QNetworkReply::redirected, this, [this, kind, reply, url](const QUrl& target) {
        if (followable(url, reply->url().resolved(target)))
            emit reply->redirectAllowed();
        else
            stopDownload(kind, reply, serverAnswered(reply));
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, kind, reply] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || (status.toInt() >= 300 && status.toInt() < 400))
            return; // a redirect is judged when Qt offers to follow it
        if (status.toInt() != 200) {
            stopDownload(kind, reply, serverAnswered(reply));
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > expectedSize())
            stopDownload(kind, reply, tooLong());
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, kind, reply] {
        const auto it = m_tasks.find(kind);
        if (it == m_tasks.end() || it->second.reply != reply)
            return;
        const QString failure = writeReceived(it->second, reply->readAll());
        if (!failure.isEmpty())
            stopDownload(kind, reply, failure);
    });
    // A trickle would keep the transfer alive for ever: the whole download has a deadline.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, kind, reply] {
        stopDownload(kind, reply, Http::transportErrorFor(QNetworkReply::TimeoutError)->message());
    });
    deadline->start(m_limits.deadlineFor(std::max<qint64>(expectedSize(), 0)));
    connect(reply, &QNetworkReply::downloadProgress, this, [this, kind, reply](qint64 received, qint64 total) {
        // Only while this download runs: a report that comes after the store stopped it
        // (a file it could not write, say) must not bring back 下载中.
        const auto it = m_tasks.find(kind);
        if (it == m_tasks.end() || it->second.reply != reply || !it->second.failure.isEmpty())
            return;
        // Without a length Qt still reports the size reached as the total at the end.
        if (reply->header(QNetworkRequest::ContentLengthHeader).isValid())
            onProgress(kind, received, total);
    });
    connect(reply, &QNetworkReply::finished, this, [this, kind] { onFinished(kind); });
}

void ModelStore::ensure(CarModelKind kind)
{
    const QUrl url = localURL(kind);
    if (!url.isEmpty()) {
        const QString path = url.toLocalFile();
        const auto checked = m_checked.find(kind);
        if ((checked == m_checked.end() || !(checked->second == stampOf(path))) && !m_checking.count(kind))
            startDetached(check(kind, path), "model file check");
        return;
    }
    if (!m_tasks.count(kind) && !m_sceneFailed.count(kind))
        start(kind);
}

void ModelStore::reportUnreadable(CarModelKind kind)
{
    if (m_tasks.count(kind))
        return; // a download runs: the file the scene read is about to go anyway
    const QString path = filePath(kind);
    if (!path.isEmpty()) {
        QFile::remove(path);
        ModelFileCache::shared().remove(path);
    }
    ++m_fileChanges;
    m_checked.erase(kind);
    m_sceneFailed.insert(kind);
    m_transient[kind] = Transient{Phase::Failed, 0.0, QStringLiteral("模型文件已损坏，请重新下载")};
    ++m_cacheRevision;
    emit changed();
}

qint64 ModelStore::fileByteCount()
{
    return expectedSize();
}

QCoro::Task<> ModelStore::check(CarModelKind kind, QString path)
{
    QPointer<ModelStore> self(this);
    const Checked stamp = stampOf(path);
    const quint64 fileChanges = m_fileChanges;
    m_checking.insert(kind);
    const GltfLoad result = co_await ModelFileCache::shared().load(path);
    if (!self)
        co_return;
    m_checking.erase(kind);
    // A file the store replaced or deleted meanwhile, or one changed behind its
    // back, is not the one that was checked.
    if (m_fileChanges != fileChanges || !(stampOf(path) == stamp))
        co_return;
    if (std::holds_alternative<SharedGltf>(result)) {
        m_checked[kind] = stamp;
        co_return;
    }
    // Right size, but no model: away with it, so that a new download can replace it.
    QFile::remove(path);
    ModelFileCache::shared().remove(path);
    ++m_fileChanges;
    m_checked.erase(kind);
    m_transient[kind] = Transient{Phase::Failed, 0.0, QStringLiteral("模型文件已损坏，请重新下载")};
    ++m_cacheRevision;
    emit changed();
}

void ModelStore::deleteModel(CarModelKind kind)
{
    if (const auto it = m_tasks.find(kind); it != m_tasks.end()) {
        const Download task = it->second;
        m_tasks.erase(it);
        stop(task);
    }
    const QString path = filePath(kind);
    if (!path.isEmpty()) {
        QFile::remove(path);
        ModelFileCache::shared().remove(path);
    }
    ++m_fileChanges;
    m_transient.erase(kind);
    m_checked.erase(kind);
    m_sceneFailed.erase(kind);
    ++m_cacheRevision;
    emit changed();
}

void ModelStore::onProgress(CarModelKind kind, qint64 received, qint64 total)
{
    if (total < 1) // no length given: nothing to report
        return;
    const double fraction = std::clamp(double(received) / double(total), 0.0, 1.0);
    const auto it = m_transient.find(kind);
    if (it != m_transient.end() && it->second.phase == Phase::Downloading
        && wholePercent(it->second.progress) == wholePercent(fraction))
        return;
    m_transient[kind] = Transient{Phase::Downloading, fraction, {}};
    emit changed();
}

void ModelStore::onFinished(CarModelKind kind)
{
    const auto it = m_tasks.find(kind);
    if (it == m_tasks.end())
        return;
    Download& task = it->second;
    QNetworkReply* reply = task.reply;
    reply->deleteLater();
    const QString partPath = task.file->fileName();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);

    std::optional<QString> failure;
    if (!task.failure.isEmpty())
        failure = task.failure;
    else if (status.isValid() && status.toInt() != 200)
        failure = QStringLiteral("服务器返回 ") + QString::number(status.toInt());
    else if (reply->error() != QNetworkReply::NoError)
        failure = transportMessage(reply->error());
    else if (const QString unwritten = writeReceived(task, reply->readAll()); !unwritten.isEmpty())
        failure = unwritten;
    else if (!task.file->flush())
        failure = QStringLiteral("无法保存模型文件");
    task.file->close();

    if (!failure && QFileInfo(partPath).size() != expectedSize())
        failure = QStringLiteral("下载不完整，请重试");
    // The right size is not enough: a file that is not the published model is refused.
    if (!failure && QString::fromLatin1(task.hash->result().toHex()) != constants::modelSha256().toLower())
        failure = QStringLiteral("模型文件已损坏，请重新下载");
    if (failure) {
        QFile::remove(partPath);
        const ModelDownloadError error{*failure};
        complete(kind, &error);
        return;
    }
    startDetached(install(kind, task.id, partPath), "model install");
}

void ModelStore::stopDownload(CarModelKind kind, const QNetworkReply* reply, const QString& failure)
{
    const auto it = m_tasks.find(kind);
    if (it == m_tasks.end() || it->second.reply != reply || !it->second.failure.isEmpty())
        return;
    it->second.failure = failure;
    // Finishes the reply at once: onFinished() reports the failure.
    it->second.reply->abort();
}

QString ModelStore::writeReceived(Download& task, const QByteArray& bytes)
{
    task.received += bytes.size();
    if (task.received > expectedSize())
        return tooLong();
    if (task.file->write(bytes) != bytes.size())
        return QStringLiteral("无法保存模型文件");
    task.hash->addData(bytes);
    return {};
}

// The download stays recorded (and the phase downloading) while its file is read in
// a worker; a delete meanwhile ends it, and its result is then dropped.
QCoro::Task<> ModelStore::install(CarModelKind kind, quint64 id, QString partPath)
{
    QPointer<ModelStore> self(this);
    const GltfLoad parsed = co_await ModelFileCache::shared().parseFile(partPath);
    if (!self)
        co_return;
    if (const auto it = m_tasks.find(kind); it == m_tasks.end() || it->second.id != id)
        co_return;

    std::optional<QString> failure;
    if (!std::holds_alternative<SharedGltf>(parsed)) {
        failure = QStringLiteral("模型文件无法读取，请重试");
    } else {
        // Moved, never copied: rename() replaces the old file in one step.
        const QString path = filePath(kind);
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(partPath).toStdString(), QFile::encodeName(path).toStdString(),
                                error);
        if (error) {
            failure = QStringLiteral("无法保存模型文件");
        } else {
            ++m_fileChanges;
            m_checked[kind] = stampOf(path);
            // The first scene to show the new file takes this parse.
            ModelFileCache::shared().insert(path, std::get<SharedGltf>(parsed));
        }
    }
    if (failure) {
        QFile::remove(partPath);
        const ModelDownloadError error{*failure};
        complete(kind, &error);
    } else {
        complete(kind, nullptr);
    }
}

void ModelStore::complete(CarModelKind kind, const ModelDownloadError* error)
{
    m_tasks.erase(kind);
    if (error) {
        const auto it = m_transient.find(kind);
        if (it != m_transient.end() && it->second.phase == Phase::Downloading)
            it->second = Transient{Phase::Failed, 0.0, error->message};
    } else {
        m_transient.erase(kind);
    }
    ++m_cacheRevision;
    emit changed();
}

ModelStore::Checked ModelStore::stampOf(const QString& path)
{
    const QFileInfo info(path);
    return Checked{info.size(), info.lastModified().toMSecsSinceEpoch()};
}

void ModelStore::stop(const Download& task)
{
    if (task.reply) {
        task.reply->disconnect(this);
        task.reply->abort();
        task.reply->deleteLater();
    }
    // The reply may be gone already while its file is being checked.
    QFile::remove(task.partPath);
}

#include "scene3d/modelstore/modelstore.h"

#include "cloudcore/constants.h"
#include "defaults/defaults.h"
#include "net/http.h"
#include "scene3d/gltf/gltfdocument.h"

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

QString transportMessage(QNetworkReply::NetworkError error)
{
    // The store aborts a reply only after detaching from it, so a cancelled reply
    // here was cut by the transfer timeout.
    if (error == QNetworkReply::OperationCanceledError)
        return Http::transportErrorFor(QNetworkReply::TimeoutError)->message();
    const auto failure = Http::transportErrorFor(error);
    return failure ? failure->message() : QStringLiteral("网络请求失败");
}

std::optional<GltfDocument> readModel(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto result = readGltf(file.readAll());
    if (auto* document = std::get_if<GltfDocument>(&result))
        return std::move(*document);
    return std::nullopt;
}

} // namespace

QString displayName(CarModelKind)
{
    return QStringLiteral("瑟梵8");
}

ModelStore::ModelStore(QObject* parent) : QObject(parent) { }

ModelStore::~ModelStore()
{
    for (auto& [kind, task] : m_tasks) {
        if (!task.reply)
            continue;
        task.reply->disconnect(this);
        task.reply->abort();
        task.file->remove();
    }
}

ModelStore& ModelStore::shared()
{
    static QPointer<ModelStore> instance;
    if (!instance)
        instance = new ModelStore(QCoreApplication::instance());
    return *instance;
}

std::chrono::milliseconds ModelStore::DownloadLimits::deadlineFor(qint64 bytes) const
{
    const qint64 rate = std::max<qint64>(slowestBytesPerSecond, 1);
    return allowance + std::chrono::milliseconds(std::max<qint64>(bytes, 0) * 1000 / rate);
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
    file->setParent(reply);
    m_tasks[kind] = Download{reply, file, {}, 0, std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256)};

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
        if (fileReads(kind, url.toLocalFile()))
            return;
        // Right size, but no model: away with it, so that a new download can replace it.
        QFile::remove(url.toLocalFile());
        m_checked.erase(kind);
        m_transient[kind] = Transient{Phase::Failed, 0.0, QStringLiteral("模型文件已损坏，请重新下载")};
        ++m_cacheRevision;
        emit changed();
        return;
    }
    if (!m_tasks.count(kind))
        start(kind);
}

void ModelStore::deleteModel(CarModelKind kind)
{
    if (const auto it = m_tasks.find(kind); it != m_tasks.end()) {
        const Download task = it->second;
        m_tasks.erase(it);
        if (task.reply) {
            task.reply->disconnect(this);
            task.reply->abort();
            task.file->remove();
            task.reply->deleteLater();
        }
    }
    const QString path = filePath(kind);
    if (!path.isEmpty())
        QFile::remove(path);
    m_transient.erase(kind);
    m_checked.erase(kind);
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
    const Download task = it->second;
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
    else if (const QString unwritten = writeReceived(it->second, reply->readAll()); !unwritten.isEmpty())
        failure = unwritten;
    else if (!task.file->flush())
        failure = QStringLiteral("无法保存模型文件");
    task.file->close();

    if (!failure && QFileInfo(partPath).size() != expectedSize())
        failure = QStringLiteral("下载不完整，请重试");
    // The right size is not enough: a file that is not the published model is refused.
    if (!failure && QString::fromLatin1(task.hash->result().toHex()) != constants::modelSha256().toLower())
        failure = QStringLiteral("模型文件已损坏，请重新下载");
    if (!failure && !readModel(partPath))
        failure = QStringLiteral("模型文件无法读取，请重试");
    if (!failure) {
        // Moved, never copied: rename() replaces the old file in one step.
        const QString path = filePath(kind);
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(partPath).toStdString(), QFile::encodeName(path).toStdString(),
                                error);
        if (error) {
            failure = QStringLiteral("无法保存模型文件");
        } else {
            const QFileInfo info(path);
            m_checked[kind] = Checked{info.size(), info.lastModified().toMSecsSinceEpoch()};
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

bool ModelStore::fileReads(CarModelKind kind, const QString& path)
{
    const QFileInfo info(path);
    const Checked stamp{info.size(), info.lastModified().toMSecsSinceEpoch()};
    if (const auto it = m_checked.find(kind);
        it != m_checked.end() && it->second.size == stamp.size && it->second.modifiedMs == stamp.modifiedMs)
        return true;
    if (!readModel(path))
        return false;
    m_checked[kind] = stamp;
    return true;
}

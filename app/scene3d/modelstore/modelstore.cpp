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

QString ModelStore::directory()
{
    const QString root = Defaults::containerPath(QStringLiteral("TovrenCar"));
    if (root.isEmpty())
        return {};
    const QString dir = root + QStringLiteral("/models");
    QDir().mkpath(dir);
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
    if (path.isEmpty() || !file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        delete file;
        const ModelDownloadError error{QStringLiteral("无法保存模型文件")};
        complete(kind, &error);
        return;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = manager().get(request);
    file->setParent(reply);
    m_tasks[kind] = Download{reply, file, {}};

    connect(reply, &QNetworkReply::readyRead, this, [this, kind, reply, file] {
        if (file->write(reply->readAll()) < 0) {
            m_tasks[kind].failure = QStringLiteral("无法保存模型文件");
            reply->abort();
        }
    });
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
    else if (task.file->write(reply->readAll()) < 0 || !task.file->flush())
        failure = QStringLiteral("无法保存模型文件");
    task.file->close();

    if (!failure && QFileInfo(partPath).size() != expectedSize())
        failure = QStringLiteral("下载不完整，请重试");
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

/*
 * Fetches the car model over HTTP, verifies it and keeps it on disk, reporting a phase, progress
 * and message for each kind. start() records a download and runs download(), whose callbacks write
 * and hash the pieces into a ".part" file; onFinished() compares size and hash, install() parses
 * the file and renames it into place, and complete() closes the record. Coroutines and callbacks
 * find their download by kind and id, so one that was deleted or replaced is ignored. ensure()
 * starts a missing download or has check() parse a file already there.
 */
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

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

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
    // A result of -1 equals no file's size, so localURL() and onFinished() then accept no file.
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

QString serverAnswered(int status)
{
    return QStringLiteral("服务器返回 ") + QString::number(status);
}

QString tooLong()
{
    return QStringLiteral("下载不完整，请重试");
}

} // namespace

std::chrono::milliseconds ModelStore::DownloadLimits::deadlineFor(qint64 bytes) const
{
    // At least 1, so that the division below cannot be by zero. At 50000 bytes per second,
    // 10000000 bytes add 200000 ms to the allowance.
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
    // Owned by the application object, which deletes it; the QPointer then turns null instead of
    // dangling.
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
    // This query has a side effect: a file of the wrong size is deleted on sight, so even asking
    // for phase() can remove it.
    if (info.size() != expectedSize()) {
        QFile::remove(path);
        return {};
    }
    return QUrl::fromLocalFile(path);
}

ModelStore::Phase ModelStore::phase(CarModelKind kind) const
{
    // A file of the right size outranks whatever m_transient records; the transient entry counts
    // only while there is none.
    if (!localURL(kind).isEmpty())
        return Phase::Ready;
    const auto it = m_transient.find(kind);
    return it == m_transient.end() ? Phase::Missing : it->second.phase;
}

double ModelStore::progress(CarModelKind kind) const
{
    const auto it = m_transient.find(kind);
    // phase() answers Downloading only from an existing entry, so the iterator is not dereferenced
    // at end(). message() relies on the same for Failed.
    return phase(kind) == Phase::Downloading ? it->second.progress : 0.0;
}

QString ModelStore::message(CarModelKind kind) const
{
    const auto it = m_transient.find(kind);
    return phase(kind) == Phase::Failed ? it->second.message : QString();
}

void ModelStore::start(CarModelKind kind)
{
    if (m_tasks.count(kind))
        return;
    // An explicit start lifts the block that reportUnreadable() put on automatic downloads.
    m_sceneFailed.erase(kind);
    // Must come before the early failures below: complete() turns only a Downloading entry into a
    // Failed one, and would otherwise lose their message.
    m_transient[kind] = Transient{Phase::Downloading, 0.0, {}};
    emit changed();

    const QUrl url(constants::modelDownloadBaseURL() + fileName(kind), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https")) {
        const ModelDownloadError error{QStringLiteral("模型下载地址无效")};
        complete(kind, &error);
        return;
    }
    const QString path = filePath(kind);
    auto file = std::make_shared<QFile>(path + QStringLiteral(".part"));
    // The empty path is tested first, so no stray ".part" file is opened when there is no
    // directory. Truncating drops what an earlier attempt left.
    if (path.isEmpty() || !file->open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const ModelDownloadError error{QStringLiteral("无法保存模型文件")};
        complete(kind, &error);
        return;
    }

    const quint64 id = ++m_downloads;
    CancellationToken cancel;
    // Recorded before the coroutine starts, because onHead(), onPiece() and the end of download()
    // all look the record up and do nothing without it.
    m_tasks[kind] = Download{id, cancel, file, file->fileName(),
                             {}, 0,      -1,   std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256)};
    // A trickle would keep the transfer alive for ever: the whole download has a deadline.
    startDetached(
        download(kind, id, url, m_limits.deadlineFor(std::max<qint64>(expectedSize(), 0)), m_limits.idle, cancel),
        "model download");
}

QCoro::Task<> ModelStore::download(CarModelKind kind, quint64 id, QUrl url, std::chrono::milliseconds deadline,
                                   std::chrono::milliseconds idle, CancellationToken cancel)
{
    const QPointer<ModelStore> self(this);
    Http::Request request;
    request.url = url;
    request.timeout = deadline;
    // A server that stops sending ends the download long before the deadline.
    request.idleTimeout = idle;
    // No more than the file is taken from the connection.
    request.maxBytes = std::max<qint64>(expectedSize(), 0);
    request.followRedirect = followable;
    // The pieces come while this frame waits; the store may be gone by then.
    request.onHead = [self, kind, id](const Http::Head& head) {
        if (self)
            self->onHead(kind, id, head.status, head.length);
    };
    request.onPiece = [self, kind, id](const QByteArray& piece) {
        if (self)
            self->onPiece(kind, id, piece);
    };

    // Stays empty on success; a status other than 200 and a transport error both end up here as
    // the message to show.
    std::optional<QString> failure;
    try {
        const Http::Reply reply = co_await Http::send(std::move(request), cancel);
        if (reply.status != 200)
            failure = serverAnswered(reply.status);
    } catch (const TransportError& error) {
        failure = error.isTooLarge() ? tooLong() : error.message();
    }
    if (!self)
        co_return;
    Download* task = self->running(kind, id);
    if (!task)
        co_return; // deleted, or replaced by a later download
    // What made the store stop the download itself says more than the abort.
    if (!task->failure.isEmpty())
        failure = task->failure;
    self->onFinished(kind, failure);
}

ModelStore::Download* ModelStore::running(CarModelKind kind, quint64 id)
{
    // The id tells a download from a later one of the same kind, whose entry sits under the same
    // key.
    const auto it = m_tasks.find(kind);
    return it == m_tasks.end() || it->second.id != id ? nullptr : &it->second;
}

void ModelStore::onHead(CarModelKind kind, quint64 id, int status, qint64 length)
{
    Download* task = running(kind, id);
    if (!task || !task->failure.isEmpty())
        return;
    if (status != 200) {
        stopDownload(*task, serverAnswered(status));
        return;
    }
    // A longer announcement is refused before its content is written. A shorter one passes here,
    // and onFinished() then refuses the file by its size.
    task->announced = length;
    if (length > expectedSize())
        stopDownload(*task, tooLong());
}

void ModelStore::onPiece(CarModelKind kind, quint64 id, const QByteArray& piece)
{
    Download* task = running(kind, id);
    if (!task || !task->failure.isEmpty())
        return;
    const QString failure = writeReceived(*task, piece);
    if (!failure.isEmpty()) {
        stopDownload(*task, failure);
        return;
    }
    // Without a length there is nothing to report.
    if (task->announced >= 0)
        onProgress(kind, task->received, task->announced);
}

void ModelStore::ensure(CarModelKind kind)
{
    const QUrl url = localURL(kind);
    if (!url.isEmpty()) {
        const QString path = url.toLocalFile();
        // A file is parsed again only when its stamp differs from the last one that passed, and
        // not while a check of this kind is running.
        const auto checked = m_checked.find(kind);
        if ((checked == m_checked.end() || !(checked->second == stampOf(path))) && !m_checking.count(kind))
            startDetached(check(kind, path), "model file check");
        return;
    }
    // After a scene failed to read the model, nothing is fetched automatically until start() or
    // deleteModel() clears the mark; otherwise an unreadable file could be downloaded over and
    // over.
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
    // Makes a check() still waiting for its parse drop its result, which belongs to the file just
    // removed.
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
    // Stamp and counter are taken before the await and compared after it, to tell whether the
    // result still describes the file on disk.
    const Checked stamp = stampOf(path);
    const quint64 fileChanges = m_fileChanges;
    // Set before the await, so that further ensure() calls do not start a second check.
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
        // Copied out and erased before stopping: stop() still needs the file and path, and
        // anything the cancellation resumes must already find no running download.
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
    // The signal goes out only when the whole percent changes. With a total of 2000, 1000 bytes
    // give 50; 1010 also give 50 and are skipped, leaving the stored progress as it was; 1030 give
    // 51 and are reported.
    const double fraction = std::clamp(double(received) / double(total), 0.0, 1.0);
    const auto it = m_transient.find(kind);
    if (it != m_transient.end() && it->second.phase == Phase::Downloading
        && wholePercent(it->second.progress) == wholePercent(fraction))
        return;
    m_transient[kind] = Transient{Phase::Downloading, fraction, {}};
    emit changed();
}

void ModelStore::onFinished(CarModelKind kind, std::optional<QString> failure)
{
    // at() needs the entry to exist; download() has just found it through running().
    Download& task = m_tasks.at(kind);
    const QString partPath = task.partPath;
    // QFile buffers its writes, so a full disk may show only at the flush. Flushing and closing
    // come before the size is read, which would otherwise miss buffered bytes.
    if (!failure && !task.file->flush())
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

void ModelStore::stopDownload(Download& task, const QString& failure)
{
    if (!task.failure.isEmpty())
        return;
    // Stored before cancelling, so that download() finds this reason even if the cancellation
    // resumes it at once.
    task.failure = failure;
    // Ends the exchange at once: download() then reports the failure.
    task.cancel.cancel();
}

QString ModelStore::writeReceived(Download& task, const QByteArray& bytes)
{
    // Counted before writing: the piece that goes past the expected size is neither written nor
    // hashed.
    task.received += bytes.size();
    if (task.received > expectedSize())
        return tooLong();
    if (task.file->write(bytes) != bytes.size())
        return QStringLiteral("无法保存模型文件");
    // Hashing as the pieces arrive spares onFinished() from reading the whole file again.
    task.hash->addData(bytes);
    return {};
}

// The download stays recorded (and the phase downloading) while its file is read in
// a worker; a delete meanwhile ends it, and its result is then dropped.
QCoro::Task<> ModelStore::install(CarModelKind kind, quint64 id, QString partPath)
{
    QPointer<ModelStore> self(this);
    // Parsed before the rename, so an unreadable download never replaces a file already in place.
    // parseFile() is used because the ".part" path should not enter the cache.
    const GltfLoad parsed = co_await ModelFileCache::shared().parseFile(partPath);
    if (!self)
        co_return;
    // The part file is left alone here: stop() has removed the old one, and a later download may
    // be writing to the same path.
    if (const auto it = m_tasks.find(kind); it == m_tasks.end() || it->second.id != id)
        co_return;

    std::optional<QString> failure;
    if (!std::holds_alternative<SharedGltf>(parsed)) {
        failure = QStringLiteral("模型文件无法读取，请重试");
    } else {
        // Moved, never copied: rename() replaces the old file in one step.
        const QString path = filePath(kind);
        std::error_code error;
        // The part file lies in the same folder as its target, so this stays within one file
        // system. The error_code overload reports failure without throwing.
        std::filesystem::rename(QFile::encodeName(partPath).toStdString(), QFile::encodeName(path).toStdString(),
                                error);
        if (error) {
            failure = QStringLiteral("无法保存模型文件");
        } else {
            ++m_fileChanges;
            // Already parsed, so ensure() need not check it again while the stamp holds.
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
    // Erased first, so that a listener reacting to changed() can start a new download. Nothing is
    // erased when start() failed before recording one.
    m_tasks.erase(kind);
    if (error) {
        const auto it = m_transient.find(kind);
        if (it != m_transient.end() && it->second.phase == Phase::Downloading)
            it->second = Transient{Phase::Failed, 0.0, error->message};
    } else {
        // Without an entry, phase() goes by the installed file and answers Ready.
        m_transient.erase(kind);
    }
    ++m_cacheRevision;
    emit changed();
}

ModelStore::Checked ModelStore::stampOf(const QString& path)
{
    // Coarser than the version ModelFileCache compares: size and modification time in
    // milliseconds, without inode or change time.
    const QFileInfo info(path);
    return Checked{info.size(), info.lastModified().toMSecsSinceEpoch()};
}

void ModelStore::stop(const Download& task)
{
    // Cancelled through a copy of the token, because the task is const here.
    CancellationToken(task.cancel).cancel();
    if (task.file)
        task.file->close();
    QFile::remove(task.partPath);
}

/*
 * Hands out parsed model files by path, keeping the latest parse of each and letting callers that
 * ask during a parse wait for that one. load() reads the file's version, tries the kept documents,
 * then the parses under way, and only then starts parseAt() in a worker. The maps are touched
 * outside the worker only, so they need no lock. remove() and insert() drop the entry of a parse
 * under way, which keeps its result from being stored later.
 */
#include "scene3d/modelcache/modelfilecache.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

#include <exception>

namespace {

QString unreadable()
{
    return QStringLiteral("模型文件无法读取");
}

// Runs in a worker thread; nothing escapes it.
GltfLoad parseAt(const QString& path)
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return unreadable();
        auto result = readGltf(file.readAll());
        if (auto* document = std::get_if<GltfDocument>(&result))
            return std::make_shared<const GltfDocument>(std::move(*document));
        return std::get<QString>(std::move(result));
    } catch (const std::exception&) {
        // Out of memory for a file this size, most likely.
        return unreadable();
    }
}

} // namespace

ModelFileCache::ModelFileCache() = default;
ModelFileCache::~ModelFileCache() = default;

ModelFileCache& ModelFileCache::shared()
{
    static ModelFileCache cache;
    return cache;
}

std::optional<ModelFileCache::Version> ModelFileCache::versionOf(const QString& path)
{
    struct stat info { };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // Seconds and nanoseconds joined in one number: 2 s and 5 ns give 2000000005.
    const auto nanoseconds = [](const timespec& time) { return qint64(time.tv_sec) * 1000000000 + time.tv_nsec; };
    return Version{qint64(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim), quint64(info.st_ino)};
}

QCoro::Task<GltfLoad> ModelFileCache::parseFile(QString path)
{
    ++m_parses;
    co_return co_await QtConcurrent::run(parseAt, path);
}

QCoro::Task<GltfLoad> ModelFileCache::load(QString path)
{
    const std::optional<Version> version = versionOf(path);
    if (!version)
        co_return unreadable();
    if (const auto kept = m_kept.constFind(path); kept != m_kept.constEnd() && kept->version == *version)
        co_return kept->document;

    // A pending parse of an older version is replaced in the map, but its callers hold the shared
    // pointer across their await and still get the result they asked for.
    std::shared_ptr<Pending> pending = m_pending.value(path);
    if (!pending || pending->version != *version) {
        pending = std::make_shared<Pending>(Pending{*version, QtConcurrent::run(parseAt, path)});
        ++m_parses;
        m_pending.insert(path, pending);
    }
    GltfLoad result = co_await pending->result;

    // The first caller back keeps the document, unless the path was forgotten or
    // the file changed while it was read.
    if (m_pending.value(path) == pending) {
        // Callers of the same parse that resume after this find no matching entry and skip the
        // storing.
        m_pending.remove(path);
        const auto* document = std::get_if<SharedGltf>(&result);
        if (document && versionOf(path) == pending->version)
            m_kept.insert(path, Kept{pending->version, *document});
    }
    co_return result;
}

SharedGltf ModelFileCache::cached(const QString& path) const
{
    const auto kept = m_kept.constFind(path);
    return kept != m_kept.constEnd() && versionOf(path) == kept->version ? kept->document : nullptr;
}

void ModelFileCache::insert(const QString& path, SharedGltf document)
{
    const std::optional<Version> version = versionOf(path);
    // Without this, a load() still waiting on this path could later overwrite the document given
    // here with its own.
    m_pending.remove(path);
    if (version && document)
        m_kept.insert(path, Kept{*version, std::move(document)});
    else
        m_kept.remove(path);
}

void ModelFileCache::remove(const QString& path)
{
    m_kept.remove(path);
    m_pending.remove(path);
}

#pragma once

// Model files parsed once and shared. Parsing a large model takes a good part of a
// second, so it runs in a worker thread while the caller awaits it, and each
// version of a file is parsed once however many scenes show it: the model store
// checks a file through here, and the scenes then take the document it left.
//
// A version of a file is its path with its size, inode and modification and
// change times; a file rewritten or replaced is a new version. (A file replaced
// by one of the same size within one tick of the file system's clock may look
// unchanged: whoever replaces a file that fast removes it here, as the model
// store does.) Only the latest parsed version of each path is kept, and only
// documents are kept, never failures. Main thread only; the cache outlives the
// loads it runs.

#include "scene3d/gltf/gltfdocument.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

using SharedGltf = std::shared_ptr<const GltfDocument>;
// The document, or the user's message why there is none.
using GltfLoad = std::variant<SharedGltf, QString>;

class ModelFileCache {
public:
    ModelFileCache();
    ~ModelFileCache();
    ModelFileCache(const ModelFileCache&) = delete;
    ModelFileCache& operator=(const ModelFileCache&) = delete;

    // The one cache of the program.
    static ModelFileCache& shared();

    // The document of the file as it is now: the kept one when this version has been
    // parsed before, else the result of a parse in a worker thread; a caller asking
    // while the same version is being parsed waits for that parse. A file that cannot
    // be opened gives "模型文件无法读取", one that is no model the reader's message.
    QCoro::Task<GltfLoad> load(QString path);

    // The kept document of the file as it is now, without parsing; null when there is none.
    SharedGltf cached(const QString& path) const;
    // Keeps `document` as the parse of the file as it is now, for a file that was
    // parsed before it was moved to `path`.
    void insert(const QString& path, SharedGltf document);
    // Forgets the path's document (the file is gone or about to change).
    void remove(const QString& path);

    // Parses the file in a worker thread, without looking at or filling the cache.
    QCoro::Task<GltfLoad> parseFile(QString path);

    // How many parses this cache has started, by load() and parseFile().
    int parseCount() const { return m_parses; }

private:
    struct Version {
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        quint64 inode = 0;
        bool operator==(const Version&) const = default;
    };
    struct Kept {
        Version version;
        SharedGltf document;
    };
    struct Pending {
        Version version;
        QFuture<GltfLoad> result;
    };

    static std::optional<Version> versionOf(const QString& path);

    QHash<QString, Kept> m_kept;
    QHash<QString, std::shared_ptr<Pending>> m_pending;
    int m_parses = 0;
};

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QFileSystemWatcher;

// A typed key/value store kept in one JSON file (a "suite"), shared between
// processes. Every value carries its type in the file, so a bool stays a bool,
// a 64-bit integer stays exact and bytes stay bytes:
//
//   {"volume": {"t": "int", "v": 7}, "blob": {"t": "data", "v": "AAE="}}
//
// Type tags: bool, int (qint64), double, string, data (base64), array, dict.
// Arrays and dictionaries hold tagged values themselves. Doubles that JSON
// cannot hold are written as the strings "nan", "inf" and "-inf".
//
// A missing file reads as empty. So does a damaged one; reading never changes
// it, and the first write moves it aside to "<file>.damaged" before starting
// afresh. Entries that cannot be decoded read as absent and are kept as they
// are when other keys are written.
//
// Reads and writes may come from any thread. Writes take "<file>.lock"
// (QLockFile) around read-modify-write and replace the file atomically. A lock
// left by a writer that died, or left empty by one killed while making it, is
// taken over; a live writer's never is. A write waits for the lock only while
// another writer holds it; any other failure (a full disk, a folder it may not
// write to) ends it at once, unwritten.
//
// The suite files are the owner's alone (0600), and so are the folders this
// class makes for them (0700).
class Defaults : public QObject {
    Q_OBJECT
public:
    // <configRoot>/TovrenCar/settings.json
    static Defaults& standard();
    // <dataRoot>/<name>/defaults.json. nullptr when the name is empty, is not a
    // single folder name, or the folder cannot be created. The same pointer for
    // the same name until setLocations() is called.
    static Defaults* suite(const QString& name);
    // <dataRoot>/<group> (no trailing slash), created on demand; empty on failure.
    static QString containerPath(const QString& group);
    // Creates the folder and makes it the owner's alone (0700); an existing one is
    // made so too. Missing parents are created 0700 as well; existing ones keep
    // their mode. False when it cannot be made.
    static bool makePrivateFolder(const QString& path);
    // Moves both roots (tests). An empty root means the default:
    // QStandardPaths GenericConfigLocation / GenericDataLocation. Deletes the
    // instances handed out so far; call it from the main thread while no other
    // thread uses them.
    static void setLocations(const QString& configRoot, const QString& dataRoot);

    ~Defaults() override; // instances belong to the class; do not delete them

    QString filePath() const { return m_path; }

    // Invalid when absent. Bool -> bool, int -> qint64, double -> double,
    // string -> QString, data -> QByteArray, array -> QVariantList,
    // dict -> QVariantMap.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const; // int or double
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;

    // The type follows the QVariant: Bool; Int, UInt, LongLong, ULongLong (up to
    // INT64_MAX) and the smaller integers; Double, Float; QString; QByteArray;
    // QVariantList, QStringList; QVariantMap, QVariantHash. An invalid or null
    // QVariant removes the key. Values of other types are not stored.
    //
    // Each write answers whether the file now holds what was asked for (true also
    // when it already did); false when it could not be written (the file keeps
    // what it held) or the value's type cannot be stored.
    bool setValue(const QString& key, const QVariant& value);
    bool remove(const QString& key);
    // Read-modify-write of one key, atomic against other threads and processes.
    // fn gets the current value (invalid when absent) and returns the new one
    // (invalid removes the key). fn runs under the file lock: it must not write
    // to this suite itself.
    bool update(const QString& key, const std::function<QVariant(const QVariant&)>& fn);

signals:
    // After this object wrote `key`, from the writing thread. With an empty key
    // when the file was changed by someone else.
    void changed(const QString& key);

private:
    explicit Defaults(const QString& filePath);

    struct Stamp {
        bool exists = false;
        quint64 device = 0, inode = 0;
        qint64 size = 0, mtimeNs = 0, ctimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const QString& path);

    QJsonValue entry(const QString& key) const;
    bool write(const QString& key, const std::function<QVariant(const QVariant&)>& fn);
    void watchFile();
    void onWatchEvent();

    friend struct DefaultsRegistry;

    const QString m_path;
    QFileSystemWatcher* m_watcher = nullptr;
    mutable QMutex m_mutex; // guards the fields below
    mutable Stamp m_cacheStamp;
    mutable QJsonObject m_cache;
    Stamp m_watchStamp; // the file as this object last saw it change
    bool m_watching = false;
    QMutex m_writeMutex; // one writer per object at a time
};

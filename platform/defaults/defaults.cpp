#include "defaults/defaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <limits>

namespace {

// A lock file is stale when the process that made it has gone, or when it names no
// process (a writer killed between making the file and writing its id into it) and
// is older than kStaleLockMs. A live writer keeps its lock however long it takes,
// whatever the file's age: QLockFile holds an flock() on it, and a stale lock is only
// removed under that flock (waiting writers give up after kLockWaitMs). The grace
// covers a lock another writer has just made and not yet locked or written.
constexpr int kStaleLockMs = 2000;
constexpr int kLockWaitMs = 10000;

// ---- value encoding ---------------------------------------------------------

QJsonValue tagged(const char* type, const QJsonValue& v)
{
    return QJsonObject{{QStringLiteral("t"), QLatin1String(type)}, {QStringLiteral("v"), v}};
}

std::optional<QJsonValue> encode(const QVariant& value);

std::optional<QJsonValue> encodeList(const QVariantList& list)
{
    QJsonArray out;
    for (const QVariant& item : list) {
        const auto e = encode(item);
        if (!e)
            return std::nullopt;
        out.append(*e);
    }
    return tagged("array", out);
}

template <typename Map>
std::optional<QJsonValue> encodeMap(const Map& map)
{
    QJsonObject out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const auto e = encode(it.value());
        if (!e)
            return std::nullopt;
        out.insert(it.key(), *e);
    }
    return tagged("dict", out);
}

std::optional<QJsonValue> encode(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return tagged("bool", value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return tagged("int", qint64(value.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return tagged("int", qint64(u));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (std::isnan(d))
            return tagged("double", QStringLiteral("nan"));
        if (std::isinf(d))
            return tagged("double", d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
        return tagged("double", d);
    }
    case QMetaType::QString:
        return tagged("string", value.toString());
    case QMetaType::QByteArray:
        return tagged("data", QString::fromLatin1(value.toByteArray().toBase64()));
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return encodeList(value.toList());
    case QMetaType::QVariantMap:
        return encodeMap(value.toMap());
    case QMetaType::QVariantHash:
        return encodeMap(value.toHash());
    default:
        return std::nullopt;
    }
}

// Invalid QVariant when the entry is not a well-formed tagged value.
QVariant decode(const QJsonValue& entry)
{
    if (!entry.isObject())
        return {};
    const QJsonObject o = entry.toObject();
    const QString t = o.value(QLatin1String("t")).toString();
    const QJsonValue v = o.value(QLatin1String("v"));

    if (t == QLatin1String("bool"))
        return v.isBool() ? QVariant(v.toBool()) : QVariant();
    if (t == QLatin1String("int")) {
        // Qt keeps JSON integers exact as qint64; anything else is not an int.
        const QVariant n = v.toVariant();
        return n.typeId() == QMetaType::LongLong ? QVariant(qint64(n.toLongLong())) : QVariant();
    }
    if (t == QLatin1String("double")) {
        if (v.isDouble())
            return QVariant(v.toDouble());
        const QString s = v.toString();
        if (s == QLatin1String("nan"))
            return QVariant(std::numeric_limits<double>::quiet_NaN());
        if (s == QLatin1String("inf"))
            return QVariant(std::numeric_limits<double>::infinity());
        if (s == QLatin1String("-inf"))
            return QVariant(-std::numeric_limits<double>::infinity());
        return {};
    }
    if (t == QLatin1String("string"))
        return v.isString() ? QVariant(v.toString()) : QVariant();
    if (t == QLatin1String("data")) {
        if (!v.isString())
            return {};
        auto r = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return r ? QVariant(*r) : QVariant();
    }
    if (t == QLatin1String("array")) {
        if (!v.isArray())
            return {};
        QVariantList out;
        for (const QJsonValue& item : v.toArray()) {
            QVariant d = decode(item);
            if (!d.isValid())
                return {};
            out.append(d);
        }
        return out;
    }
    if (t == QLatin1String("dict")) {
        if (!v.isObject())
            return {};
        QVariantMap out;
        const QJsonObject m = v.toObject();
        for (auto it = m.begin(); it != m.end(); ++it) {
            QVariant d = decode(it.value());
            if (!d.isValid())
                return {};
            out.insert(it.key(), d);
        }
        return out;
    }
    return {};
}

// ---- the file ---------------------------------------------------------------

struct FileContents {
    enum State { Missing, Ok, Damaged, Unreadable } state = Missing;
    QJsonObject object;
};

FileContents readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QFile::exists(path) ? FileContents::Unreadable : FileContents::Missing, {}};
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return {FileContents::Unreadable, {}};
    if (bytes.trimmed().isEmpty())
        return {FileContents::Ok, {}};
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return {FileContents::Damaged, {}};
    return {FileContents::Ok, doc.object()};
}

// The temporary files of saves beside path that never finished (a writer killed
// midway): QSaveFile names them path + "." + six characters. Called under the file
// lock, which every save of ours holds from start to end, so none is in use.
void removeStaleSaveFiles(const QString& path)
{
    const QFileInfo info(path);
    QDir folder = info.dir();
    const QStringList left = folder.entryList({info.fileName() + QLatin1String(".??????")}, QDir::Files | QDir::Hidden);
    for (const QString& name : left)
        folder.remove(name);
}

bool acquire(QLockFile& lock)
{
    // QLockFile's own waiting doubles its sleep from 100 ms; writers here hold
    // the lock for about a millisecond, so poll briefly instead. Only a lock held
    // by another writer is worth waiting for: a lock file that cannot be made or
    // written (no permission, a full disk) will not become possible by waiting.
    const QDeadlineTimer deadline(kLockWaitMs);
    for (;;) {
        if (lock.tryLock(0))
            return true;
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
}

constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerOnlyFolder = ownerOnlyFile | QFileDevice::ExeOwner;

bool isFolderName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

// ---- instances --------------------------------------------------------------

struct DefaultsRegistry {
    QMutex mutex;
    QString configRoot, dataRoot; // empty: the QStandardPaths default
    Defaults* standard = nullptr;
    QHash<QString, Defaults*> suites;

    ~DefaultsRegistry() { qDeleteAll(takeAll()); }

    // Caller holds the mutex.
    QList<Defaults*> takeAll()
    {
        QList<Defaults*> all = suites.values();
        if (standard)
            all.append(standard);
        standard = nullptr;
        suites.clear();
        return all;
    }

    QString dataRootLocked() const
    {
        return dataRoot.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) : dataRoot;
    }

    // <dataRoot>/<group>, created; empty on failure. Caller holds the mutex.
    QString containerLocked(const QString& group) const
    {
        const QString root = dataRootLocked();
        if (!isFolderName(group) || root.isEmpty())
            return {};
        const QString path = QDir::cleanPath(root + QLatin1Char('/') + group);
        return Defaults::makePrivateFolder(path) ? path : QString();
    }
};

namespace {

DefaultsRegistry& registry()
{
    static DefaultsRegistry r;
    return r;
}

// Instances own a QFileSystemWatcher, which must go while the application's
// event dispatcher still exists.
void deleteInstances()
{
    DefaultsRegistry& r = registry();
    QList<Defaults*> all;
    {
        QMutexLocker lock(&r.mutex);
        all = r.takeAll();
    }
    qDeleteAll(all);
}

void ensureCleanup()
{
    static const bool added = [] {
        qAddPostRoutine(deleteInstances);
        return true;
    }();
    Q_UNUSED(added);
}

} // namespace

Defaults& Defaults::standard()
{
    DefaultsRegistry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (!r.standard) {
        ensureCleanup();
        const QString root = r.configRoot.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            : r.configRoot;
        const QString dir = QDir::cleanPath(root + QLatin1String("/TovrenCar"));
        makePrivateFolder(dir);
        r.standard = new Defaults(dir + QLatin1String("/settings.json"));
    }
    return *r.standard;
}

Defaults* Defaults::suite(const QString& name)
{
    DefaultsRegistry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (Defaults* d = r.suites.value(name))
        return d;
    const QString dir = r.containerLocked(name);
    if (dir.isEmpty())
        return nullptr;
    ensureCleanup();
    Defaults* d = new Defaults(dir + QLatin1String("/defaults.json"));
    r.suites.insert(name, d);
    return d;
}

QString Defaults::containerPath(const QString& group)
{
    DefaultsRegistry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.containerLocked(group);
}

bool Defaults::makePrivateFolder(const QString& path)
{
    // The missing folders on the way are made the owner's alone as well (as the XDG
    // base directories ask of one that is missing); existing ones keep their mode.
    QStringList missing;
    for (QString at = QDir::cleanPath(QDir(path).absolutePath()); !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString& folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(path).isDir() && QFile::setPermissions(path, ownerOnlyFolder);
}

void Defaults::setLocations(const QString& configRoot, const QString& dataRoot)
{
    DefaultsRegistry& r = registry();
    QList<Defaults*> old;
    {
        QMutexLocker lock(&r.mutex);
        r.configRoot = configRoot;
        r.dataRoot = dataRoot;
        old = r.takeAll();
    }
    qDeleteAll(old);
}

Defaults::Defaults(const QString& filePath) : m_path(filePath)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return; // no event loop to deliver file-change notices
    if (thread() != app->thread()) {
        // Created from a worker: live in the main thread, where the watcher's
        // notifications are handled, and set the watcher up there.
        moveToThread(app->thread());
        QMetaObject::invokeMethod(this, &Defaults::watchFile, Qt::QueuedConnection);
    } else {
        watchFile();
    }
}

Defaults::~Defaults() = default;

Defaults::Stamp Defaults::stampOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    Stamp s;
    s.exists = true;
    s.device = quint64(st.st_dev);
    s.inode = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

void Defaults::watchFile()
{
    m_watcher = new QFileSystemWatcher(this);
    // The folder shows the file being replaced (every write renames a new file
    // into place); the file itself shows edits made in place.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &Defaults::onWatchEvent);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &Defaults::onWatchEvent);
    m_watcher->addPath(QFileInfo(m_path).absolutePath());
    if (QFile::exists(m_path))
        m_watcher->addPath(m_path);
    QMutexLocker lock(&m_mutex);
    m_watchStamp = stampOf(m_path);
    m_watching = true;
}

void Defaults::onWatchEvent()
{
    if (QFile::exists(m_path) && !m_watcher->files().contains(m_path))
        m_watcher->addPath(m_path);
    bool differs;
    {
        QMutexLocker lock(&m_mutex);
        const Stamp now = stampOf(m_path);
        differs = !(now == m_watchStamp);
        m_watchStamp = now;
    }
    // Lock files, temporary files and other files in the folder leave the
    // stamp alone; so do this object's own writes.
    if (differs)
        emit changed(QString());
}

QJsonValue Defaults::entry(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    // Stamp first, then read: a replacement in between only costs a re-read.
    const Stamp now = stampOf(m_path);
    if (!(now == m_cacheStamp)) {
        m_cache = readFile(m_path).object;
        m_cacheStamp = now;
    }
    return m_cache.value(key);
}

QVariant Defaults::value(const QString& key) const
{
    return decode(entry(key));
}

bool Defaults::contains(const QString& key) const
{
    return value(key).isValid();
}

namespace {

// The value when it is stored with one of the given types.
template <typename T>
std::optional<T> typedValue(const QVariant& v, std::initializer_list<int> types)
{
    for (int type : types) {
        if (v.typeId() == type)
            return v.value<T>();
    }
    return std::nullopt;
}

} // namespace

std::optional<bool> Defaults::boolValue(const QString& key) const
{
    return typedValue<bool>(value(key), {QMetaType::Bool});
}

std::optional<qint64> Defaults::integerValue(const QString& key) const
{
    return typedValue<qint64>(value(key), {QMetaType::LongLong});
}

std::optional<double> Defaults::doubleValue(const QString& key) const
{
    return typedValue<double>(value(key), {QMetaType::LongLong, QMetaType::Double});
}

std::optional<QString> Defaults::stringValue(const QString& key) const
{
    return typedValue<QString>(value(key), {QMetaType::QString});
}

std::optional<QByteArray> Defaults::dataValue(const QString& key) const
{
    return typedValue<QByteArray>(value(key), {QMetaType::QByteArray});
}

bool Defaults::setValue(const QString& key, const QVariant& value)
{
    return write(key, [&value](const QVariant&) { return value; });
}

bool Defaults::remove(const QString& key)
{
    return write(key, [](const QVariant&) { return QVariant(); });
}

bool Defaults::update(const QString& key, const std::function<QVariant(const QVariant&)>& fn)
{
    return write(key, fn);
}

bool Defaults::write(const QString& key, const std::function<QVariant(const QVariant&)>& fn)
{
    QMutexLocker writeLock(&m_writeMutex);
    QLockFile lock(m_path + QLatin1String(".lock"));
    lock.setStaleLockTime(kStaleLockMs);
    if (!acquire(lock))
        return false;

    const Stamp found = stampOf(m_path);
    FileContents file = readFile(m_path);
    if (file.state == FileContents::Unreadable)
        return false; // replacing it could destroy data we merely failed to read

    const QJsonValue before = file.object.value(key);
    const QVariant next = fn(decode(before));
    QJsonValue after(QJsonValue::Undefined);
    if (next.isValid() && !next.isNull()) {
        const auto encoded = encode(next);
        if (!encoded)
            return false;
        after = *encoded;
    }
    if (after == before)
        return true;
    if (after.isUndefined())
        file.object.remove(key);
    else
        file.object.insert(key, after);

    if (file.state == FileContents::Damaged) {
        const QString aside = m_path + QLatin1String(".damaged");
        QFile::remove(aside);
        QFile::rename(m_path, aside);
    }

    removeStaleSaveFiles(m_path);
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(ownerOnlyFile))
        return false;
    // Flushed here: QSaveFile::commit() does not notice a failure to write out what
    // it still buffers (a full disk), and would put a cut file in place.
    const QByteArray bytes = QJsonDocument(file.object).toJson(QJsonDocument::Indented);
    if (out.write(bytes) != bytes.size() || !out.flush())
        return false;
    bool unreported = false;
    {
        // Holding the mutex across the replace keeps the watcher from taking
        // this write for someone else's.
        QMutexLocker stateLock(&m_mutex);
        if (!out.commit())
            return false;
        // A change by someone else that the watcher has not reported yet would
        // be hidden by this write: report it here.
        unreported = m_watching && !(found == m_watchStamp);
        m_cache = file.object;
        m_cacheStamp = m_watchStamp = stampOf(m_path);
    }
    lock.unlock();
    writeLock.unlock();
    emit changed(key);
    if (unreported)
        emit changed(QString());
    return true;
}

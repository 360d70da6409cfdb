/*
 * Checks a persistent key-value store through its public calls and through the files it leaves on
 * disk. The executable plays several roles: main() normally runs the test class, but tests also
 * start the same program again as a child that writes, holds a lock or runs out of disk space, and
 * read the outcome from its exit code. Each test row gets a fresh temporary folder, and child and
 * parent meet only in files below it. The usual pattern is to write, drop the cached instances
 * with reopen(), then read back, so that answers come from the file and not from memory.
 */
#include "defaults/defaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QElapsedTimer>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

// Serves both as the suite's name and as its folder name under the data root. It is also handed to
// writer children, so both processes arrive at the same file.
const QString kSuite = QStringLiteral("group.5b2fa91c07d3e6a4.5");

// Strict equality: the same type at every level, numbers never converted.
bool sameTyped(const QVariant& a, const QVariant& b)
{
    // Comparing types first is what makes the check strict: qint64(1) against 1.0 fails here,
    // before a comparison could convert either one. Two invalid variants pass and end in the
    // default branch, where they are equal, which is how rows expecting "not stored" succeed.
    if (a.typeId() != b.typeId() || a.isValid() != b.isValid())
        return false;
    switch (a.typeId()) {
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameTyped(x[i], y[i]))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        // QVariantMap keeps its keys sorted, so equal key lists mean the same set of keys. The
        // lookup in y below therefore finds an entry for each key of x.
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!sameTyped(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    case QMetaType::Double:
        // NaN never equals itself, so the plain comparison below would reject a NaN that was
        // stored correctly. b is known to be a double here because the types already matched.
        if (std::isnan(a.toDouble()))
            return std::isnan(b.toDouble());
        return a.toDouble() == b.toDouble();
    default:
        return a == b;
    }
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as a file with no bytes. Callers that
    // care about the difference check for existence separately.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content. The folder must exist already, as opening a file creates no folders.
// A failed check marks the running test as failed but returns only from this helper.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Child mode: `--writer <dataRoot> <suite> <id> <count>` increments the shared
// key "counter" and its own key "count-<id>" `count` times with update().
int runWriter(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Six counts the program name and the flag as well as the four values. The exit codes 2 and 3
    // let the parent tell a wrong call from a suite that could not be opened.
    if (argc != 6)
        return 2;
    // Only the suite matters to this child, so the config root is a placeholder path and the data
    // root is the one shared with the parent.
    Defaults::setLocations(QDir::tempPath() + QLatin1String("/unused-config"), QString::fromLocal8Bit(argv[2]));
    Defaults* d = Defaults::suite(QString::fromLocal8Bit(argv[3]));
    if (!d)
        return 3;
    const QString own = QLatin1String("count-") + QString::fromLocal8Bit(argv[4]);
    const int count = QByteArray(argv[5]).toInt();
    // An absent key arrives as an invalid QVariant, whose toLongLong() is 0, so the first
    // increment stores 1 without any setup.
    const auto increment = [](const QVariant& v) { return QVariant(v.toLongLong() + 1); };
    for (int i = 0; i < count; ++i) {
        // The new value is computed inside update() from the value passed in. A separate read
        // followed by setValue() would let another process write in between, and its increment
        // would be lost.
        d->update(QStringLiteral("counter"), increment);
        d->update(own, increment);
    }
    return 0;
}

// Child mode: `--hold-lock <lock file>` takes the lock as a writer does, says "held"
// and keeps it until its input closes. Exit code 0 when the lock file still names
// it then, 1 when someone took it over meanwhile.
int runLockHolder(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString path = QFile::decodeName(argv[2]);
    QLockFile lock(path);
    // A timeout of 0 means no waiting: if the lock is taken already, the child exits with 3 and
    // startLockHolder() returns null instead of hanging.
    if (!lock.tryLock(0))
        return 3;
    std::fputs("held\n", stdout);
    // Output to a pipe is buffered, so without the flush the parent would wait for "held" while
    // this child waits for its input to close, and neither would move.
    std::fflush(stdout);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 4;
    // Blocks until end of input, which comes when the parent calls closeWriteChannel(). The bytes
    // themselves are ignored.
    in.readAll();
    QFile file(path);
    // QLockFile writes the owner's process number on the first line. If another process had
    // removed the file or replaced it with its own lock, that line would be missing or differ. The
    // check has to run before return, where the QLockFile destructor releases the lock.
    const bool kept = file.open(QIODevice::ReadOnly)
        && file.readLine().trimmed() == QByteArray::number(QCoreApplication::applicationPid());
    return kept ? 0 : 1;
}

// Dates the file an hour back, past any grace given to a lock just made.
void makeOld(const QString& path)
{
    QFile f(path);
    // ReadWrite without Truncate keeps the content, so a lock file still names its holder after
    // its date has changed. setFileTime() needs the file to be open.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
}

// The permission bits of a file or folder.
int modeOf(const QString& path)
{
    // Returns -1 when stat() fails, which cannot match an expected mode. The mask keeps the
    // setuid, setgid and sticky bits too, so an unexpected one of those would also show up.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// How the child of fullDisk() runs out of room.
enum class NoRoom {
    LockFile, // not even the lock file can be written
    SettingsFile, // the lock file fits, the new settings file does not
};
constexpr int kSkipped = 77; // the child could not set the fault up

// Writes a file of 4 KiB; false once the file system is full.
bool writeFiller(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const QByteArray page(4096, 'f');
    // A short write counts as failure, as does a failed fsync(). When the write fails, the file
    // just created stays behind without a full page, and the caller's loop ends there.
    const bool written = ::write(fd, page.constData(), size_t(page.size())) == page.size() && ::fsync(fd) == 0;
    ::close(fd);
    return written;
}

// A private mount namespace with a small tmpfs at dir; false when the system does
// not allow one. Must run before any thread exists.
bool mountTinyFilesystem(const QByteArray& dir)
{
    // A privileged process gets its mount namespace directly. Otherwise a user namespace is made
    // along with it, in which the process may mount although it has no rights outside.
    if (::unshare(CLONE_NEWNS) != 0) {
        // Both ids are read before unshare(), because in a new user namespace without mappings
        // getuid() and getgid() no longer return the real ones.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        const auto put = [](const char* file, const QByteArray& text) {
            const int fd = ::open(file, O_WRONLY);
            const bool ok = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        // The order matters: an unprivileged process may write gid_map only after setgroups has
        // been denied. A map line reads inside id, outside id, length, so "0 1000 1" makes user
        // 1000 appear as root within the namespace.
        if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
            || !put("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return false;
    }
    // Turning the whole mount tree private first keeps the new tmpfs from propagating back to the
    // rest of the system. With 64 KiB it holds sixteen pages of 4096 bytes, so a few fillers are
    // enough to exhaust it.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("tmpfs", dir.constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
}

// Child mode: `--full-disk <tmpfs|fsize> <lock|settings> <dir>`. Stores a first value,
// runs out of room, then writes a second one: the write must fail at once and the
// first value stay. Exit code 0 when so, kSkipped when the fault cannot be made.
int runFullDisk(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const bool tmpfs = qstrcmp(argv[2], "tmpfs") == 0;
    const NoRoom noRoom = qstrcmp(argv[3], "lock") == 0 ? NoRoom::LockFile : NoRoom::SettingsFile;
    const QByteArray dir = argv[4];
    // The mount comes before QCoreApplication because a new user namespace can be made only by a
    // process with a single thread. It also has to precede the first file access below dir, since
    // the mount hides whatever was there.
    if (tmpfs && !mountTinyFilesystem(dir))
        return kSkipped;
    // A file past the size limit fails its write (EFBIG) rather than ending the process.
    std::signal(SIGXFSZ, SIG_IGN);

    QCoreApplication app(argc, argv);
    const QString root = QFile::decodeName(dir);
    Defaults::setLocations(root + QStringLiteral("/config"), root + QStringLiteral("/data"));
    Defaults& settings = Defaults::standard();
    const QString key = QStringLiteral("key");
    // This write happens while there is still room, so the folders and the settings file exist
    // before the fault. What fails later is then the second write and not the setup.
    if (!settings.setValue(key, QStringLiteral("first")))
        return 3;
    // Attached after the first write, so any signal it records belongs to the write that should
    // fail.
    QSignalSpy changed(&settings, &Defaults::changed);

    if (tmpfs) {
        int fillers = 0;
        // Fills the file system page by page until one filler no longer fits. For the lock case it
        // is left like that.
        while (writeFiller(dir + "/filler-" + QByteArray::number(fillers)))
            ++fillers;
        // One page left: room for the lock file, none for the new settings file.
        if (noRoom == NoRoom::SettingsFile && ::unlink(dir + "/filler-0") != 0)
            return 4;
    } else {
        // The lock file holds well under 200 bytes; the new settings file is larger.
        const rlimit limit{rlim_t(noRoom == NoRoom::LockFile ? 0 : 200), RLIM_INFINITY};
        // Only the soft limit changes. With 0 no file can grow at all, so even the lock file
        // fails; with 200 the lock file fits, but a value of 1000 characters does not.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return kSkipped;
    }

    QElapsedTimer timer;
    timer.start();
    const bool written = settings.setValue(key, QString(1000, u's'));
    const qint64 elapsed = timer.elapsed();
    int failures = 0;
    if (written) {
        std::fprintf(stderr, "the write reported success\n");
        ++failures;
    }
    // A second is generous for an immediate failure, yet short enough to expose a writer that
    // keeps retrying for a lock file it can never create.
    if (elapsed > 1000) {
        std::fprintf(stderr, "the write took %lld ms\n", static_cast<long long>(elapsed));
        ++failures;
    }
    if (!changed.isEmpty()) {
        std::fprintf(stderr, "a change was reported\n");
        ++failures;
    }
    // Setting the same locations again drops the cached instances, so the value below is read from
    // the file. For the same reason it is fetched through standard() and not through the earlier
    // reference.
    Defaults::setLocations(root + QStringLiteral("/config"), root + QStringLiteral("/data"));
    if (Defaults::standard().stringValue(key) != QStringLiteral("first")) {
        std::fprintf(stderr, "the first value is gone\n");
        ++failures;
    }
    // Failed checks give 11 to 14, clear of the setup codes 2, 3 and 4 and of kSkipped, so the
    // exit code alone tells how far the child came.
    return failures == 0 ? 0 : 10 + failures;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each of its data rows, so rows
// share no files. Functions ending in _data only fill the table for the test of the same name.
// Helpers look the suite up again on each call, which matters after reopen(): a pointer fetched
// before it should not be used afterwards.
class TestDefaults : public QObject {
    Q_OBJECT

private:
    // Owns the folder that holds both roots. Replacing or resetting it deletes the files of the
    // row that has ended.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString configRoot() const { return m_dir->filePath(QStringLiteral("config")); }
    QString dataRoot() const { return m_dir->filePath(QStringLiteral("data")); }
    Defaults* suite() const { return Defaults::suite(kSuite); }
    QString suiteFile() const { return dataRoot() + QLatin1Char('/') + kSuite + QLatin1String("/defaults.json"); }
    // Drops the cached instances, so the next read comes from the file.
    void reopen() { Defaults::setLocations(configRoot(), dataRoot()); }

    // Returns without waiting, so several writers can overlap; the caller checks the exit code.
    // The child gets this test's data root and therefore works on the same suite file.
    std::unique_ptr<QProcess> startWriter(const QString& id, int count)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--writer"), dataRoot(), kSuite, id, QString::number(count)});
        return p;
    }

    // A child holding the suite's lock (runLockHolder), once it says it holds it.
    std::unique_ptr<QProcess> startLockHolder()
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->setReadChannel(QProcess::StandardOutput);
        p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-lock"), lockFile()});
        // Waits in steps of one second and also stops when the child has ended, so a child that
        // failed to get the lock leads to a null result and not to an endless loop.
        while (!p->canReadLine() && p->state() != QProcess::NotRunning)
            p->waitForReadyRead(1000);
        // Returning null destroys the QProcess, which also ends a child still running. Callers
        // must check the pointer before use.
        if (p->readLine() != "held\n")
            return {};
        return p;
    }
    QString lockFile() const { return suiteFile() + QLatin1String(".lock"); }

private slots:
    // Clearing the cache through reopen() is as important as the new folder: instances left from
    // an earlier row would still point at the old paths.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        reopen();
    }

    void cleanup()
    {
        // The locations move away before the folder is deleted, so no cached instance is left
        // working on files that are about to vanish.
        Defaults::setLocations(QString(), QString());
        m_dir.reset();
    }

    void roundTrip_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("expected"); // invalid: not stored at all

        const qint64 big = 9007199254740993LL; // 2^53 + 1: not a double
        // The length is given explicitly because the bytes contain zeros; without it the array
        // would end before its first byte.
        const QByteArray binary("\0\x01\xff\0z", 5);
        QTest::newRow("bool true") << QVariant(true) << QVariant(true);
        QTest::newRow("bool false") << QVariant(false) << QVariant(false);
        // Integers come back as qint64 whatever width they were stored with. sameTyped() would
        // reject a plain int here, so the expected column spells the type out.
        QTest::newRow("int") << QVariant(42) << QVariant(qint64(42));
        QTest::newRow("int64 2^53+1") << QVariant(big) << QVariant(big);
        QTest::newRow("int64 max") << QVariant(std::numeric_limits<qint64>::max())
                                   << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("int64 min") << QVariant(std::numeric_limits<qint64>::min())
                                   << QVariant(std::numeric_limits<qint64>::min());
        QTest::newRow("uint max") << QVariant(std::numeric_limits<uint>::max())
                                  << QVariant(qint64(std::numeric_limits<uint>::max()));
        // This value does not fit into qint64. It has to be refused, not wrapped to -1 or rounded
        // to a double, hence the invalid expectation.
        QTest::newRow("uint64 beyond int64") << QVariant(std::numeric_limits<quint64>::max()) << QVariant();
        QTest::newRow("double") << QVariant(0.1) << QVariant(0.1);
        // A bare JSON number could not tell 3.0 from 3, so this row fails if the type is not
        // stored next to the value.
        QTest::newRow("whole double stays double") << QVariant(3.0) << QVariant(3.0);
        QTest::newRow("float") << QVariant(1.5f) << QVariant(1.5);
        QTest::newRow("infinity") << QVariant(-std::numeric_limits<double>::infinity())
                                  << QVariant(-std::numeric_limits<double>::infinity());
        QTest::newRow("nan") << QVariant(std::nan("")) << QVariant(std::nan(""));
        QTest::newRow("string") << QVariant(QStringLiteral("Grüße 你好 🚗")) << QVariant(QStringLiteral("Grüße 你好 🚗"));
        QTest::newRow("numeric string") << QVariant(QStringLiteral("42")) << QVariant(QStringLiteral("42"));
        // An empty string is still a value: the key must exist afterwards, which the contains()
        // check in roundTrip() tells apart from a key never stored.
        QTest::newRow("empty string") << QVariant(QString()) << QVariant(QString());
        QTest::newRow("data with zeros") << QVariant(binary) << QVariant(binary);
        QTest::newRow("empty data") << QVariant(QByteArray()) << QVariant(QByteArray());
        QTest::newRow("empty array") << QVariant(QVariantList()) << QVariant(QVariantList());
        // A string list has no type of its own in the store and returns as a general list of
        // strings. In the same way the hash further down returns as a map.
        QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")})
                                     << QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")});
        const QVariantMap nested{
            {QStringLiteral("list"), QVariantList{true, qint64(1), 1.0, QStringLiteral("s"), binary}},
            {QStringLiteral("map"),
             QVariantMap{{QStringLiteral("big"), big}, {QStringLiteral("deeper"), QVariantMap{}}}},
        };
        QTest::newRow("nested") << QVariant(nested) << QVariant(nested);
        QTest::newRow("list with int") << QVariant(QVariantList{7, false}) << QVariant(QVariantList{qint64(7), false});
        QTest::newRow("hash") << QVariant(QVariantHash{{QStringLiteral("k"), 1}})
                              << QVariant(QVariantMap{{QStringLiteral("k"), qint64(1)}});
        QTest::newRow("unsupported type") << QVariant(QDateTime::currentDateTimeUtc()) << QVariant();
        // One element that cannot be stored refuses the whole list. Storing the remaining 1 alone
        // would silently change the data.
        QTest::newRow("unsupported inside list")
            << QVariant(QVariantList{1, QVariant::fromValue(QDateTime::currentDateTimeUtc())}) << QVariant();
    }

    void roundTrip()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, expected);
        // The result is not checked here because some rows expect a refusal; the read after
        // reopen() decides for both kinds.
        suite()->setValue(QStringLiteral("k"), stored);
        reopen();
        const QVariant back = suite()->value(QStringLiteral("k"));
        // On failure the message shows the raw file, which tells whether writing or reading went
        // wrong.
        QVERIFY2(sameTyped(back, expected), qPrintable(QString::fromUtf8(readAll(suiteFile()))));
        QCOMPARE(suite()->contains(QStringLiteral("k")), expected.isValid());
    }

    // Each typed getter answers only for its own type (doubleValue also for ints).
    void typedGetters_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("asBool");
        QTest::addColumn<QVariant>("asInteger");
        QTest::addColumn<QVariant>("asDouble");
        QTest::addColumn<QVariant>("asString");
        QTest::addColumn<QVariant>("asData");
        const QVariant none;
        QTest::newRow("bool") << QVariant(true) << QVariant(true) << none << none << none << none;
        // The integer 1 must not pass for true, though QVariant itself would convert it. Only
        // doubleValue() widens, giving 1.0.
        QTest::newRow("int one") << QVariant(1) << none << QVariant(qint64(1)) << QVariant(1.0) << none << none;
        // The reverse does not hold: 2.0 is whole, yet integerValue() has to stay empty.
        QTest::newRow("double") << QVariant(2.0) << none << none << QVariant(2.0) << none << none;
        QTest::newRow("string") << QVariant(QStringLiteral("1")) << none << none << none
                                << QVariant(QStringLiteral("1")) << none;
        QTest::newRow("data") << QVariant(QByteArray("1")) << none << none << none << none << QVariant(QByteArray("1"));
        QTest::newRow("array") << QVariant(QVariantList{true}) << none << none << none << none << none;
        QTest::newRow("absent") << QVariant() << none << none << none << none << none;
    }

    void typedGetters()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, asBool);
        QFETCH(QVariant, asInteger);
        QFETCH(QVariant, asDouble);
        QFETCH(QVariant, asString);
        QFETCH(QVariant, asData);
        // Turns an empty optional into an invalid QVariant, so "no answer" can stand in the same
        // table as real values. Being generic, it serves the return types of all five getters.
        const auto toVariant = [](const auto& opt) { return opt ? QVariant::fromValue(*opt) : QVariant(); };
        suite()->setValue(QStringLiteral("k"), stored);
        reopen();
        Defaults* d = suite();
        const QString k = QStringLiteral("k");
        QVERIFY(sameTyped(toVariant(d->boolValue(k)), asBool));
        QVERIFY(sameTyped(toVariant(d->integerValue(k)), asInteger));
        QVERIFY(sameTyped(toVariant(d->doubleValue(k)), asDouble));
        QVERIFY(sameTyped(toVariant(d->stringValue(k)), asString));
        QVERIFY(sameTyped(toVariant(d->dataValue(k)), asData));
    }

    void removeKeepsOtherKeys()
    {
        Defaults* d = suite();
        d->setValue(QStringLiteral("a"), 1);
        d->setValue(QStringLiteral("b"), 2);
        d->setValue(QStringLiteral("c"), 3);
        d->remove(QStringLiteral("a"));
        d->setValue(QStringLiteral("b"), QVariant()); // invalid QVariant removes too
        // An update that returns its input must leave the value as it is, neither removing the key
        // nor changing its type.
        d->update(QStringLiteral("c"), [](const QVariant& v) { return v; });
        reopen();
        QVERIFY(!suite()->contains(QStringLiteral("a")));
        QVERIFY(!suite()->value(QStringLiteral("b")).isValid());
        QCOMPARE(suite()->integerValue(QStringLiteral("c")), qint64(3));
    }

    void missingFileReadsEmptyAndWriteCreatesIt()
    {
        QVERIFY(!QFile::exists(suiteFile()));
        QVERIFY(!suite()->contains(QStringLiteral("k")));
        QVERIFY(!QFile::exists(suiteFile())); // reading creates nothing
        suite()->setValue(QStringLiteral("k"), QStringLiteral("v"));
        QVERIFY(QJsonDocument::fromJson(readAll(suiteFile())).isObject());
        QCOMPARE(suite()->stringValue(QStringLiteral("k")), QStringLiteral("v"));
    }

    // A save cut short by a killed writer leaves its temporary file; the next write
    // removes it, and only such files.
    void staleSaveFilesGo()
    {
        suite()->setValue(QStringLiteral("k"), 1);
        // Both names are the settings file's name plus a dot and six letters or digits, the form
        // of a temporary file made while saving.
        const QStringList stale{suiteFile() + QLatin1String(".aB3xYz"), suiteFile() + QLatin1String(".Q12345")};
        // Near misses that must survive: a suffix of seven letters, one of three, and a proper
        // six-character suffix on another file's name. Too wide a pattern would delete the copy
        // set aside from a damaged file.
        const QStringList kept{suiteFile() + QLatin1String(".damaged"), suiteFile() + QLatin1String(".abc"),
                               QFileInfo(suiteFile()).path() + QLatin1String("/other.json.aB3xYz")};
        for (const QString& path : stale + kept)
            writeAll(path, "left behind");
        // The value has to differ from the 1 stored before, because setting an equal value writes
        // nothing and would clear nothing away.
        QVERIFY(suite()->setValue(QStringLiteral("k"), 2));
        for (const QString& path : stale)
            QVERIFY2(!QFile::exists(path), qPrintable(path));
        for (const QString& path : kept)
            QVERIFY2(QFile::exists(path), qPrintable(path));
        reopen();
        QCOMPARE(suite()->integerValue(QStringLiteral("k")), std::optional<qint64>(2));
    }

    void damagedFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The three rows fail at different depths: bytes that are no JSON, JSON that stops before
        // its closing braces, and valid JSON whose top level is not an object.
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10);
        QTest::newRow("truncated") << QByteArray(R"({"k": {"t": "int", "v": 1)");
        QTest::newRow("top-level array") << QByteArray(R"([{"t": "int", "v": 1}])");
    }

    void damagedFile()
    {
        QFETCH(QByteArray, content);
        // Nothing has asked for the suite yet, so its folder may be missing, and writeAll() does
        // not create it.
        QVERIFY(QDir().mkpath(QFileInfo(suiteFile()).path()));
        writeAll(suiteFile(), content);
        QVERIFY(!suite()->contains(QStringLiteral("k")));
        QVERIFY(!suite()->value(QStringLiteral("other")).isValid());
        QCOMPARE(readAll(suiteFile()), content); // reads leave it alone

        suite()->setValue(QStringLiteral("new"), true);
        reopen();
        QCOMPARE(suite()->boolValue(QStringLiteral("new")), true);
        // Compared byte for byte: the first write after the damage must move the old content aside
        // unaltered, not a repaired form of it.
        QCOMPARE(readAll(suiteFile() + QLatin1String(".damaged")), content); // kept aside
    }

    void undecodableEntriesSurviveWrites()
    {
        QVERIFY(QDir().mkpath(QFileInfo(suiteFile()).path()));
        // On disk an entry is an object with its type under "t" and its value under "v". This one
        // claims int but holds text, the next has a type the store does not know, and "plain" has
        // no wrapper at all.
        const QJsonObject bad{{QStringLiteral("t"), QStringLiteral("int")}, {QStringLiteral("v"), QStringLiteral("x")}};
        const QJsonObject unknown{{QStringLiteral("t"), QStringLiteral("date")}, {QStringLiteral("v"), 5}};
        writeAll(
            suiteFile(),
            QJsonDocument(QJsonObject{
                              {QStringLiteral("bad"), bad},
                              {QStringLiteral("unknown"), unknown},
                              {QStringLiteral("plain"), 5},
                              {QStringLiteral("good"),
                               QJsonObject{{QStringLiteral("t"), QStringLiteral("int")}, {QStringLiteral("v"), 7}}},
                          })
                .toJson());
        Defaults* d = suite();
        QVERIFY(!d->contains(QStringLiteral("bad")));
        QVERIFY(!d->contains(QStringLiteral("unknown")));
        QVERIFY(!d->contains(QStringLiteral("plain")));
        QCOMPARE(d->integerValue(QStringLiteral("good")), qint64(7));

        // A write to one key rewrites the file, so entries that cannot be decoded must be carried
        // along as they stand. Rebuilding the file from decoded values alone would drop all three.
        d->setValue(QStringLiteral("good"), 8);
        const QJsonObject after = QJsonDocument::fromJson(readAll(suiteFile())).object();
        QCOMPARE(after.value(QStringLiteral("bad")).toObject(), bad);
        QCOMPARE(after.value(QStringLiteral("unknown")).toObject(), unknown);
        QCOMPARE(after.value(QStringLiteral("plain")).toInt(), 5);
    }

    // Two other processes and two threads of this one hammer one suite with
    // read-modify-write updates; no increment may get lost.
    void concurrentUpdatesLoseNothing()
    {
        const int perWriter = 60;
        Defaults* d = suite();
        QVERIFY(!d->contains(QStringLiteral("counter"))); // primes the read cache

        const auto increment = [](const QVariant& v) { return QVariant(v.toLongLong() + 1); };
        // The processes start before the threads so that their work can overlap, which puts
        // locking between processes and locking within this one to the test together.
        auto first = startWriter(QStringLiteral("p1"), perWriter);
        auto second = startWriter(QStringLiteral("p2"), perWriter);
        std::unique_ptr<QThread> threads[2];
        for (int t = 0; t < 2; ++t) {
            const QString own = QStringLiteral("count-t%1").arg(t);
            // Captures the pointer and the key by value, since own ends with the loop pass while
            // the thread runs on.
            threads[t].reset(QThread::create([d, own, increment] {
                for (int i = 0; i < perWriter; ++i) {
                    d->update(QStringLiteral("counter"), increment);
                    d->update(own, increment);
                }
            }));
            threads[t]->start();
        }
        // The main thread blocks here without running its event loop, so update() from another
        // thread must finish without help from the main thread.
        for (auto& t : threads)
            QVERIFY(t->wait(60000));
        for (QProcess* p : {first.get(), second.get()}) {
            QVERIFY(p->waitForFinished(60000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }

        // Four writers of 60 increments each make 240. A smaller number means two writers read the
        // same old value, or that this getter answered from the cache primed above.
        QCOMPARE(d->integerValue(QStringLiteral("counter")), qint64(4 * perWriter));
        for (const char* id : {"p1", "p2", "t0", "t1"})
            QCOMPARE(d->integerValue(QLatin1String("count-") + QLatin1String(id)), qint64(perWriter));
        QVERIFY(!QFile::exists(suiteFile() + QLatin1String(".lock")));
    }

    // A lock its writer left behind is taken over: one left empty (a writer killed
    // while making it, found old or just made), one naming no process, and one whose
    // holder has died.
    void leftLockIsTakenOver_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<bool>("old");
        QTest::newRow("empty") << QStringLiteral("empty") << true;
        QTest::newRow("empty, just made") << QStringLiteral("empty") << false;
        QTest::newRow("no process named") << QStringLiteral("garbage") << true;
        // Not made old on purpose: a holder that no longer runs is reason enough to take over its
        // lock, without waiting for it to age.
        QTest::newRow("holder died") << QStringLiteral("dead") << false;
    }

    void leftLockIsTakenOver()
    {
        QFETCH(QString, left);
        QFETCH(bool, old);
        QVERIFY(suite()->setValue(QStringLiteral("key"), QStringLiteral("first")));
        if (left == u"dead") {
            auto holder = startLockHolder();
            QVERIFY(holder);
            // Killing gives the child no chance to run the QLockFile destructor, so the lock file
            // stays behind and names a dead process.
            holder->kill();
            // Waiting also reaps the child. Until then its process number still exists, and the
            // lock could look as if its holder were alive.
            QVERIFY(holder->waitForFinished(60000));
        } else {
            writeAll(lockFile(), left == u"empty" ? QByteArray() : QByteArray("\xff\xfe\nnot a process\n"));
        }
        if (old)
            makeOld(lockFile());
        // Guards the setup: without a lock file in place the write below would succeed and prove
        // nothing.
        QVERIFY(QFile::exists(lockFile()));

        QVERIFY(suite()->setValue(QStringLiteral("key"), QStringLiteral("second")));
        QVERIFY(!QFile::exists(lockFile()));
        reopen();
        QCOMPARE(suite()->stringValue(QStringLiteral("key")), QStringLiteral("second"));
    }

    // A live writer keeps its lock however old the lock file is: the write waits
    // for it, gives up, and leaves the holder's lock and the stored value alone.
    void liveHolderKeepsItsLock()
    {
        QVERIFY(suite()->setValue(QStringLiteral("key"), QStringLiteral("first")));
        auto holder = startLockHolder();
        QVERIFY(holder);
        makeOld(lockFile());

        // Runs while the child still sleeps on its input, so the failure comes from a holder that
        // is alive although its lock file looks an hour old.
        QVERIFY(!suite()->setValue(QStringLiteral("key"), QStringLiteral("second")));
        holder->closeWriteChannel();
        QVERIFY(holder->waitForFinished(60000));
        QCOMPARE(holder->exitStatus(), QProcess::NormalExit);
        // The child exits with 0 only if the lock file still carries its own process number, so
        // this covers the whole time of the refused write.
        QCOMPARE(holder->exitCode(), 0);
        reopen();
        QCOMPARE(suite()->stringValue(QStringLiteral("key")), QStringLiteral("first"));
    }

    void changedSignal()
    {
        Defaults* d = suite();
        // Written before the spy is attached, so this signal is not counted.
        d->setValue(QStringLiteral("seed"), 0); // the file exists and is watched from here on
        QSignalSpy spy(d, &Defaults::changed);

        d->setValue(QStringLiteral("k"), 1);
        d->setValue(QStringLiteral("k"), 1); // unchanged: no write
        d->remove(QStringLiteral("absent")); // nothing to remove
        d->setValue(QStringLiteral("k"), QStringLiteral("1")); // same text, other type
        QTest::qWait(300); // let the watcher see our own writes
        // Of the four calls only the first and the last change anything. A third signal would mean
        // the watcher took this process's own write for a foreign one.
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("k"));
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("k"));

        spy.clear();
        auto writer = startWriter(QStringLiteral("other"), 1);
        QVERIFY(writer->waitForFinished(30000));
        QTRY_VERIFY(!spy.isEmpty());
        // A change found through the file carries an empty key, unlike the local changes above,
        // which name theirs. Several signals are allowed, as the child writes two keys.
        for (const auto& args : spy)
            QCOMPARE(args.at(0).toString(), QString());
        QCOMPARE(d->integerValue(QStringLiteral("count-other")), qint64(1));
    }

    void changedFromAnotherThreadWhileSuiteLivesInMain()
    {
        Defaults* d = nullptr;
        // init() has cleared the cache, so this worker is the first to ask for the suite and the
        // instance is created there. The thread has ended before the checks begin.
        std::unique_ptr<QThread> t(QThread::create([&d] { d = Defaults::suite(kSuite); }));
        t->start();
        QVERIFY(t->wait(10000));
        QVERIFY(d);
        // An object belonging to the finished worker would have no event loop to deliver its file
        // notifications, so the instance has to live in the main thread whoever asks first.
        QCOMPARE(d->thread(), QCoreApplication::instance()->thread());
        QCOMPARE(Defaults::suite(kSuite), d);

        QSignalSpy spy(d, &Defaults::changed);
        QTest::qWait(50); // the watcher is set up from the event loop
        // No settings file exists at this point, so the notification must also work when another
        // process creates the file.
        auto writer = startWriter(QStringLiteral("other"), 1);
        QVERIFY(writer->waitForFinished(30000));
        QTRY_VERIFY(!spy.isEmpty());
    }

    void locations()
    {
        QCOMPARE(Defaults::standard().filePath(), configRoot() + QLatin1String("/TovrenCar/settings.json"));
        QCOMPARE(suite()->filePath(), suiteFile());
        QCOMPARE(Defaults::suite(kSuite), suite());
        QVERIFY(Defaults::suite(QStringLiteral("group.other")) != suite());

        Defaults::standard().setValue(QStringLiteral("k"), 1);
        QVERIFY(QFile::exists(configRoot() + QLatin1String("/TovrenCar/settings.json")));

        QTemporaryDir elsewhere;
        Defaults::setLocations(elsewhere.filePath(QStringLiteral("c")), elsewhere.filePath(QStringLiteral("d")));
        // The new roots are empty; finding the key here would mean an instance for the old
        // location was still in use.
        QVERIFY(!Defaults::standard().contains(QStringLiteral("k")));
        QVERIFY(Defaults::standard().filePath().startsWith(elsewhere.path()));
        QVERIFY(Defaults::suite(kSuite)->filePath().startsWith(elsewhere.path()));

        reopen();
        // Changing locations only switches where the store looks: the value written under the
        // first roots is still on disk.
        QCOMPARE(Defaults::standard().integerValue(QStringLiteral("k")), qint64(1));
    }

    void suiteAndContainerNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("group") << kSuite << true;
        // A name becomes a single folder below the data root. The refused ones would mean the root
        // itself, its parent, a deeper path or a place outside it.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("path") << QStringLiteral("a/b") << false;
        QTest::newRow("escape") << QStringLiteral("../x") << false;
    }

    void suiteAndContainerNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(Defaults::suite(name) != nullptr, valid);
        const QString container = Defaults::containerPath(name);
        if (valid) {
            QCOMPARE(container, dataRoot() + QLatin1Char('/') + name);
            // The path alone is not enough: callers get a folder that exists already.
            QVERIFY(QFileInfo(container).isDir());
        } else {
            QVERIFY(container.isEmpty());
        }
    }

    void fullDisk_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("noRoom");
        // The two columns become the second and third argument of runFullDisk() and must match the
        // words it compares with.
        QTest::newRow("file size limit, lock file") << QStringLiteral("fsize") << QStringLiteral("lock");
        QTest::newRow("file size limit, settings file") << QStringLiteral("fsize") << QStringLiteral("settings");
        QTest::newRow("full tmpfs, lock file") << QStringLiteral("tmpfs") << QStringLiteral("lock");
        QTest::newRow("full tmpfs, settings file") << QStringLiteral("tmpfs") << QStringLiteral("settings");
    }

    // A write that cannot be made fails at once, visibly, and keeps what was there.
    void fullDisk()
    {
        QFETCH(QString, fault);
        QFETCH(QString, noRoom);
        const QString dir = m_dir->filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(dir));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // The fault needs a child because the size limit, the ignored signal and the mount apply
        // to a whole process and would disturb later tests.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--full-disk"), fault, noRoom, dir});
        QVERIFY(child.waitForFinished(30000));
        // Checked before the exit code, which has no meaning when the child crashed.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        if (child.exitCode() == kSkipped)
            QSKIP("this system allows no private mount of a tmpfs");
        QCOMPARE(child.exitCode(), 0);
    }

    void fileModes_data()
    {
        QTest::addColumn<bool>("existedOpen"); // the folders and files were there, readable by all
        QTest::newRow("created") << false;
        QTest::newRow("existing, open to all") << true;
    }

    // The settings, the app-group suite and the container are the owner's alone.
    void fileModes()
    {
        QFETCH(bool, existedOpen);
        const QString settingsFolder = configRoot() + QStringLiteral("/TovrenCar");
        const QString settingsFile = settingsFolder + QStringLiteral("/settings.json");
        const QString container = dataRoot() + QLatin1Char('/') + kSuite;
        const mode_t umaskBefore = ::umask(022); // would let a folder be made 0755
        // The umask belongs to the process, and a failing check returns early, so only a scope
        // guard restores it on each way out.
        const auto restore = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
        if (existedOpen) {
            QVERIFY(QDir().mkpath(settingsFolder) && QDir().mkpath(container));
            // An empty object is valid content, so the write has a file to update and not a
            // damaged one to set aside.
            writeAll(settingsFile, "{}");
            writeAll(suiteFile(), "{}");
            // Set explicitly so the starting point is exactly 0755 and 0644, however the folders
            // and files were created.
            for (const QString& folder : {settingsFolder, container})
                QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
            for (const QString& file : {settingsFile, suiteFile()})
                QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
            reopen();
        }
        QVERIFY(Defaults::standard().setValue(QStringLiteral("appearance"), QStringLiteral("dark")));
        QVERIFY(suite()->setValue(QStringLiteral("widget.snapshot.v1"), QByteArray("{\"plate\":\"沪A·S8001\"}")));
        QCOMPARE(Defaults::containerPath(kSuite), container);
        for (const QString& folder : {settingsFolder, container})
            QCOMPARE(QString::number(modeOf(folder), 8), QStringLiteral("700"));
        for (const QString& file : {settingsFile, suiteFile()})
            QCOMPARE(QString::number(modeOf(file), 8), QStringLiteral("600"));
        // Roots that were missing were made on the way, and as private; roots that
        // existed keep their mode.
        for (const QString& root : {configRoot(), dataRoot()})
            QCOMPARE(QString::number(modeOf(root), 8), existedOpen ? QStringLiteral("755") : QStringLiteral("700"));
        QCOMPARE(Defaults::standard().stringValue(QStringLiteral("appearance")), QStringLiteral("dark"));
    }

    void folderCannotBeCreated()
    {
        // A regular file stands where the data root should be, so no folder can be made below it.
        // Unlike withdrawn permissions, this also stops a privileged user.
        writeAll(m_dir->filePath(QStringLiteral("file")), "x");
        Defaults::setLocations(configRoot(), m_dir->filePath(QStringLiteral("file")));
        QCOMPARE(Defaults::suite(kSuite), nullptr);
        QVERIFY(Defaults::containerPath(kSuite).isEmpty());
    }
};

// Child modes are picked out before Qt Test sees the arguments, which it would reject as unknown.
// No application object exists yet either: each mode creates its own, and the disk test must mount
// before it does.
int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--writer") == 0)
        return runWriter(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--hold-lock") == 0)
        return runLockHolder(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--full-disk") == 0)
        return runFullDisk(argc, argv);
    QCoreApplication app(argc, argv);
    TestDefaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_defaults.moc"

#include "cloudsim/modelroutes.h"
#include "cloudsim/simfixture.h"
#include "scene3d/modelcache/modelfilecache.h"
#include "scene3d/modelstore/bytecount.h"
#include "scene3d/modelstore/modelstore.h"

#include "async/waitfortask.h"
#include "support/processmemory.h"

#include "defaults/defaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>

#include <httplib.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <memory>
#include <thread>

Q_DECLARE_METATYPE(SimAnswer)

namespace {

QByteArray model()
{
    return modelAnswer().body;
}

// Holds the one worker thread that is left to the global pool until released or for
// at most 5 s, so that work handed to a worker waits for the release.
class WorkerHold {
public:
    WorkerHold() : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this] {
            m_timedOut = !m_release.tryAcquire(1, 5000);
            m_done.release();
        });
    }
    ~WorkerHold()
    {
        release();
        m_done.acquire();
        QThreadPool::globalInstance()->setMaxThreadCount(m_threads);
    }
    void release()
    {
        if (!m_released.exchange(true))
            m_release.release();
    }
    bool timedOut() const { return m_timedOut; }

private:
    int m_threads;
    QSemaphore m_release;
    QSemaphore m_done;
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_timedOut{false};
};

// A model answer sent in small pieces with pauses.
SimAnswer slowModel(int pieces, int pieceDelayMs)
{
    SimAnswer answer = modelAnswer();
    answer.pieceSize = int(answer.body.size() / pieces) + 1;
    answer.pieceDelayMs = pieceDelayMs;
    return answer;
}

// The model with one byte of its last (binary) chunk changed: the right size, still
// a model, but not the published file.
QByteArray alteredModel()
{
    QByteArray bytes = model();
    bytes[bytes.size() - 64] = char(bytes[bytes.size() - 64] ^ 0x01);
    return bytes;
}

int modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Another host: an HTTP server of the test's own on 127.0.0.2 that serves the model
// and counts the requests it gets.
class OtherHost {
public:
    OtherHost()
    {
        m_server.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
            ++m_requests;
            const QByteArray body = model();
            res.set_content(body.constData(), size_t(body.size()), "model/gltf-binary");
        });
        m_port = m_server.bind_to_any_port("127.0.0.2");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (m_port > 0 && !m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~OtherHost()
    {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    int port() const { return m_port; }
    int requests() const { return m_requests; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = -1;
    std::atomic<int> m_requests{0};
};

} // namespace

class TestModelStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void downloadPublishesEachWholePercentOnce();
    void downloadInstallsTheModel();
    void answerWithoutLengthGivesNoProgress();
    void failedDownload_data();
    void failedDownload();
    void deleteDuringDownloadEndsMissing();
    void startWhileRunningAndEnsureWithValidFileDoNothing();
    void storedFileOfWrongSizeIsDeleted_data();
    void storedFileOfWrongSizeIsDeleted();
    void corruptFileOfRightSizeEndsFailed();
    void fileAsceneCannotShowStaysFailedUntilRetried();
    void byteCounts_data();
    void byteCounts();
    void ensureReadsTheFileOnceInAWorkerForEveryScene();
    void downloadHandsItsParseToTheScenes();
    void redirects_data();
    void redirects();
    void bodyPastTheSizeIsCutOff_data();
    void bodyPastTheSizeIsCutOff();
    void fileThatCannotBeWrittenStaysFailed();
    void deadline_data();
    void deadline();
    void stalledDownloadEndsAfterItsIdleInterval();

private:
    QString modelPath() const { return ModelStore::directory() + QStringLiteral("/solvane8.glb"); }
    QString partPath() const { return modelPath() + QStringLiteral(".part"); }
    void writeModelFile(const QByteArray& bytes);
    QByteArray readModelFile() const;
    // Starts a download and waits until it has ended.
    void download(ModelStore& store);

    QTemporaryDir m_dir;
    std::unique_ptr<SimFixture> m_fixture;
};

void TestModelStore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_fixture = std::make_unique<SimFixture>();
    addModelRoutes(m_fixture->sim());
    Defaults::setLocations(m_dir.filePath(QStringLiteral("config")), m_dir.filePath(QStringLiteral("data")));
    QCOMPARE(ModelStore::directory(), m_dir.filePath(QStringLiteral("data/TovrenCar/models")));
    QCOMPARE(m_fixture->profile().plain.value(QStringLiteral("modelByteCount")), QString::number(model().size()));
}

void TestModelStore::init()
{
    m_fixture->sim().clearScripts();
    m_fixture->sim().clearRecorded();
    QFile::remove(modelPath());
    QFile::remove(partPath());
    // A file the next test writes at once may look like the one removed here.
    ModelFileCache::shared().remove(modelPath());
}

void TestModelStore::cleanupTestCase()
{
    m_fixture.reset();
}

void TestModelStore::writeModelFile(const QByteArray& bytes)
{
    QFile file(modelPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray TestModelStore::readModelFile() const
{
    QFile file(modelPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestModelStore::download(ModelStore& store)
{
    const int revision = store.cacheRevision();
    store.start();
    QTRY_COMPARE_WITH_TIMEOUT(store.cacheRevision(), revision + 1, 60000);
}

void TestModelStore::downloadPublishesEachWholePercentOnce()
{
    ModelStore store;
    QCOMPARE(store.phase(), ModelStore::Phase::Missing);
    QList<double> published;
    connect(&store, &ModelStore::changed, this, [&] {
        if (store.phase() == ModelStore::Phase::Downloading)
            published.append(store.progress());
    });
    // Qt reports progress at most every 100 ms; at this pace about half a percent
    // arrives in that time, so most reports fall within a percent already shown.
    m_fixture->sim().script(QStringLiteral("model"), slowModel(2000, 10), 1);
    store.start();
    QTRY_VERIFY_WITH_TIMEOUT(store.progress() >= 0.05, 15000);
    store.deleteModel();

    QVERIFY2(published.size() >= 4, qPrintable(QString::number(published.size())));
    QCOMPARE(published.first(), 0.0);
    for (qsizetype i = 1; i < published.size(); ++i)
        QVERIFY2(int(published[i] * 100) > int(published[i - 1] * 100),
                 qPrintable(QStringLiteral("%1 after %2").arg(published[i]).arg(published[i - 1])));
}

void TestModelStore::downloadInstallsTheModel()
{
    ModelStore store;
    m_fixture->sim().script(QStringLiteral("model"), slowModel(20, 5), 1);
    download(store);
    QCOMPARE(store.phase(), ModelStore::Phase::Ready);
    QCOMPARE(store.progress(), 0.0);
    QCOMPARE(store.currentLocalURL(), QUrl::fromLocalFile(modelPath()));
    QCOMPARE(ModelStore::localURL(), QUrl::fromLocalFile(modelPath()));
    QCOMPARE(readModelFile(), model());
    QVERIFY(!QFile::exists(partPath()));
    // The owner's alone.
    QCOMPARE(QString::number(modeOf(modelPath()), 8), QStringLiteral("600"));
    QCOMPARE(QString::number(modeOf(ModelStore::directory()), 8), QStringLiteral("700"));
    QCOMPARE(QString::number(modeOf(m_dir.filePath(QStringLiteral("data/TovrenCar"))), 8), QStringLiteral("700"));
    const QList<SimRequest> requests = m_fixture->sim().recorded(QStringLiteral("model"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().path, QStringLiteral("/models/solvane8.glb"));
}

void TestModelStore::answerWithoutLengthGivesNoProgress()
{
    ModelStore store;
    QList<double> published;
    connect(&store, &ModelStore::changed, this, [&] {
        if (store.phase() == ModelStore::Phase::Downloading)
            published.append(store.progress());
    });
    SimAnswer answer = slowModel(50, 2);
    answer.noLength = true;
    m_fixture->sim().script(QStringLiteral("model"), answer, 1);

    download(store);
    QCOMPARE(store.phase(), ModelStore::Phase::Ready);
    QCOMPARE(readModelFile(), model());
    QCOMPARE(published, QList<double>{0.0});
}

void TestModelStore::failedDownload_data()
{
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<QStringList>("messages"); // any of these

    const QByteArray bytes = model();
    SimAnswer truncated = modelAnswer();
    truncated.cutAfter = bytes.size() / 2;

    QTest::newRow("404 with a body") << SimAnswer::raw(404, "no such model") << QStringList{"服务器返回 404"};
    // Qt mostly reports the dropped connection, but may end the reply with what came.
    QTest::newRow("truncated") << truncated << QStringList{"网络连接失败", "下载不完整，请重试"};
    QTest::newRow("one byte short") << SimAnswer::raw(200, bytes.chopped(1)) << QStringList{"下载不完整，请重试"};
    QTest::newRow("one byte long") << SimAnswer::raw(200, bytes + 'x') << QStringList{"下载不完整，请重试"};
    // The hash is checked before anything reads the file.
    QTest::newRow("right size, no model")
        << SimAnswer::raw(200, QByteArray(bytes.size(), 'x')) << QStringList{"模型文件已损坏，请重新下载"};
    QTest::newRow("right size, a model, not the published one")
        << SimAnswer::raw(200, alteredModel()) << QStringList{"模型文件已损坏，请重新下载"};
}

// Without a file the phase ends failed; over a good file the file stays as it was.
void TestModelStore::failedDownload()
{
    QFETCH(SimAnswer, answer);
    QFETCH(QStringList, messages);
    m_fixture->sim().script(QStringLiteral("model"), answer);

    ModelStore store;
    download(store);
    // Qt itself may send a request again when the connection drops before the answer.
    const qsizetype firstRequests = m_fixture->sim().recorded(QStringLiteral("model")).size();
    QVERIFY(firstRequests >= 1);
    QCOMPARE(store.phase(), ModelStore::Phase::Failed);
    QVERIFY2(messages.contains(store.message()), qPrintable(store.message()));
    QVERIFY(!QFile::exists(modelPath()));
    QVERIFY(!QFile::exists(partPath()));

    writeModelFile(model());
    download(store);
    QCOMPARE(store.phase(), ModelStore::Phase::Ready);
    QCOMPARE(store.message(), QString());
    QCOMPARE(readModelFile(), model());
    QVERIFY(!QFile::exists(partPath()));
    QVERIFY(m_fixture->sim().recorded(QStringLiteral("model")).size() > firstRequests);
}

void TestModelStore::deleteDuringDownloadEndsMissing()
{
    m_fixture->sim().script(QStringLiteral("model"), slowModel(100, 20), 1);
    ModelStore store;
    store.start();
    QTRY_VERIFY_WITH_TIMEOUT(store.progress() > 0.0, 10000);
    QCOMPARE(store.phase(), ModelStore::Phase::Downloading);

    const int revision = store.cacheRevision();
    store.deleteModel();
    QCOMPARE(store.phase(), ModelStore::Phase::Missing);
    QCOMPARE(store.message(), QString());
    QCOMPARE(store.cacheRevision(), revision + 1);

    // The cancelled download reports nothing later.
    QSignalSpy changed(&store, &ModelStore::changed);
    QTest::qWait(300);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(store.phase(), ModelStore::Phase::Missing);
    QVERIFY(!QFile::exists(modelPath()));
    QVERIFY(!QFile::exists(partPath()));

    // The good file goes too.
    download(store);
    QCOMPARE(store.phase(), ModelStore::Phase::Ready);
    store.deleteModel();
    QCOMPARE(store.phase(), ModelStore::Phase::Missing);
    QVERIFY(!QFile::exists(modelPath()));
}

void TestModelStore::startWhileRunningAndEnsureWithValidFileDoNothing()
{
    m_fixture->sim().script(QStringLiteral("model"), slowModel(20, 10), 1);
    ModelStore store;
    const int revision = store.cacheRevision();
    store.ensure();
    QCOMPARE(store.phase(), ModelStore::Phase::Downloading);
    store.start();
    store.ensure();
    QTRY_COMPARE_WITH_TIMEOUT(store.cacheRevision(), revision + 1, 60000);
    QCOMPARE(store.phase(), ModelStore::Phase::Ready);

    store.ensure();
    QTest::qWait(100);
    QCOMPARE(store.phase(), ModelStore::Phase::Ready);
    QCOMPARE(store.cacheRevision(), revision + 1);
    QCOMPARE(m_fixture->sim().recorded(QStringLiteral("model")).size(), 1);
}

void TestModelStore::storedFileOfWrongSizeIsDeleted_data()
{
    QTest::addColumn<int>("sizeChange");
    QTest::newRow("one byte short") << -1;
    QTest::newRow("one byte long") << 1;
}

void TestModelStore::storedFileOfWrongSizeIsDeleted()
{
    QFETCH(int, sizeChange);
    writeModelFile(sizeChange < 0 ? model().chopped(1) : model() + 'x');
    ModelStore store;
    QCOMPARE(store.phase(), ModelStore::Phase::Missing);
    QVERIFY(!QFile::exists(modelPath()));
    QCOMPARE(ModelStore::localURL(), QUrl());
}

void TestModelStore::corruptFileOfRightSizeEndsFailed()
{
    writeModelFile(QByteArray(model().size(), 'x'));
    ModelStore store;
    QCOMPARE(store.phase(), ModelStore::Phase::Ready); // the size alone says nothing more

    const int revision = store.cacheRevision();
    store.ensure(); // the file is read in a worker
    QTRY_COMPARE(store.phase(), ModelStore::Phase::Failed);
    QCOMPARE(store.message(), QStringLiteral("模型文件已损坏，请重新下载"));
    QCOMPARE(store.cacheRevision(), revision + 1);
    QVERIFY(!QFile::exists(modelPath()));
    QCOMPARE(m_fixture->sim().recorded(QStringLiteral("model")).size(), 0);

    // The owner's next look downloads it again.
    store.ensure();
    QCOMPARE(store.phase(), ModelStore::Phase::Downloading);
    QTRY_COMPARE_WITH_TIMEOUT(store.phase(), ModelStore::Phase::Ready, 60000);
    QCOMPARE(readModelFile(), model());
}

// A scene that cannot show the ready file reports it: the file goes and the failure
// shows with its retry; coming on screen again does not fetch the same file again,
// only the owner's retry does.
void TestModelStore::fileAsceneCannotShowStaysFailedUntilRetried()
{
    writeModelFile(model());
    ModelStore store;
    QCOMPARE(store.phase(), ModelStore::Phase::Ready);
    QSignalSpy changed(&store, &ModelStore::changed);
    const int revision = store.cacheRevision();
    store.reportUnreadable();
    QCOMPARE(store.phase(), ModelStore::Phase::Failed);
    QCOMPARE(store.message(), QStringLiteral("模型文件已损坏，请重新下载"));
    QCOMPARE(store.cacheRevision(), revision + 1);
    QCOMPARE(changed.size(), 1);
    QVERIFY(!QFile::exists(modelPath()));

    for (int i = 0; i < 3; ++i)
        store.ensure();
    QTest::qWait(50);
    QCOMPARE(store.phase(), ModelStore::Phase::Failed);
    QCOMPARE(m_fixture->sim().recorded(QStringLiteral("model")).size(), 0);

    store.start(); // "重试"
    QCOMPARE(store.phase(), ModelStore::Phase::Downloading);
    QTRY_COMPARE_WITH_TIMEOUT(store.phase(), ModelStore::Phase::Ready, 60000);
    QCOMPARE(m_fixture->sim().recorded(QStringLiteral("model")).size(), 1);

    // Cleared, the kind behaves as any missing file again: coming on screen downloads.
    store.reportUnreadable();
    store.deleteModel();
    QCOMPARE(store.phase(), ModelStore::Phase::Missing);
    store.ensure();
    QCOMPARE(store.phase(), ModelStore::Phase::Downloading);
    QTRY_COMPARE_WITH_TIMEOUT(store.phase(), ModelStore::Phase::Ready, 60000);
}

void TestModelStore::byteCounts_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("the model") << qint64(10991055) << QStringLiteral("11 MB");
    QTest::newRow("one decimal of a megabyte") << qint64(10912345) << QStringLiteral("10.9 MB");
    QTest::newRow("kilobytes, whole") << qint64(523600) << QStringLiteral("524 KB");
    QTest::newRow("just below a megabyte") << qint64(999999) << QStringLiteral("1 MB");
    QTest::newRow("bytes") << qint64(512) << QStringLiteral("512 字节");
    QTest::newRow("nothing") << qint64(0) << QStringLiteral("0 字节");
    QTest::newRow("gigabytes, two decimals") << qint64(1250000000) << QStringLiteral("1.25 GB");
    QTest::newRow("negative counts as nothing") << qint64(-5) << QStringLiteral("0 字节");
}

void TestModelStore::byteCounts()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(byteCountText(bytes), text);
}

// A view's ensure() hands the file to a worker and returns; the model parsed there is
// the one every scene then takes, and a checked file is not read again.
void TestModelStore::ensureReadsTheFileOnceInAWorkerForEveryScene()
{
    writeModelFile(model());
    ModelFileCache& cache = ModelFileCache::shared();
    const int parses = cache.parseCount();
    ModelStore store;
    QSignalSpy changed(&store, &ModelStore::changed);

    {
        WorkerHold hold;
        store.ensure();
        store.ensure(); // while the first check runs
        QVERIFY(!hold.timedOut()); // ensure() did not wait for the worker
        QCOMPARE(cache.parseCount(), parses + 1);
        QCOMPARE(cache.cached(modelPath()), nullptr);
        QCOMPARE(store.phase(), ModelStore::Phase::Ready);
    }
    QTRY_VERIFY(cache.cached(modelPath()));

    store.ensure();
    const GltfLoad scene = waitForTask(cache.load(modelPath()));
    const GltfLoad otherScene = waitForTask(cache.load(modelPath()));
    QCOMPARE(std::get<SharedGltf>(scene), cache.cached(modelPath()));
    QCOMPARE(std::get<SharedGltf>(otherScene), cache.cached(modelPath()));
    QCOMPARE(cache.parseCount(), parses + 1);
    QCOMPARE(store.phase(), ModelStore::Phase::Ready);
    QCOMPARE(changed.size(), 0);
}

void TestModelStore::downloadHandsItsParseToTheScenes()
{
    ModelFileCache& cache = ModelFileCache::shared();
    const int parses = cache.parseCount();
    ModelStore store;
    download(store);
    QCOMPARE(store.phase(), ModelStore::Phase::Ready);
    QCOMPARE(cache.parseCount(), parses + 1);
    const SharedGltf parsed = cache.cached(modelPath());
    QVERIFY(parsed);

    store.ensure();
    QCOMPARE(std::get<SharedGltf>(waitForTask(cache.load(modelPath()))), parsed);
    QCOMPARE(cache.parseCount(), parses + 1);

    store.deleteModel();
    QCOMPARE(cache.cached(modelPath()), nullptr);
}

void TestModelStore::redirects_data()
{
    QTest::addColumn<bool>("sameHost");
    QTest::newRow("to another host") << false;
    QTest::newRow("within the host") << true;
}

// A redirect is followed only within the model server's host.
void TestModelStore::redirects()
{
    QFETCH(bool, sameHost);
    OtherHost other;
    QVERIFY(other.port() > 0);
    const QString target = sameHost ? QStringLiteral("/models/moved/solvane8.glb")
                                    : QStringLiteral("http://127.0.0.2:%1/models/solvane8.glb").arg(other.port());
    SimAnswer redirect = SimAnswer::raw(302, "moved");
    redirect.headers.append({QStringLiteral("Location"), target});
    m_fixture->sim().script(QStringLiteral("model"), redirect, 1);
    m_fixture->sim().script(QStringLiteral("/models/moved/solvane8.glb"), modelAnswer(), 1);

    ModelStore store;
    download(store);
    QCOMPARE(other.requests(), 0);
    if (sameHost) {
        QCOMPARE(store.phase(), ModelStore::Phase::Ready);
        QCOMPARE(readModelFile(), model());
        QCOMPARE(m_fixture->sim().recorded().size(), 2);
    } else {
        QCOMPARE(store.phase(), ModelStore::Phase::Failed);
        QCOMPARE(store.message(), QStringLiteral("服务器返回 302"));
        QVERIFY(!QFile::exists(modelPath()));
        QVERIFY(!QFile::exists(partPath()));
    }
}

void TestModelStore::bodyPastTheSizeIsCutOff_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<int>("pieceDelayMs");
    // About 13 MB/s, so that a store that never stops fills no disk within the wait.
    QTest::newRow("paced") << false << 64 * 1024 << 5;
    QTest::newRow("as fast as the connection goes") << false << 1024 * 1024 << 0;
    QTest::newRow("chunked, as fast as the connection goes") << true << 1024 * 1024 << 0;
}

// A body that goes on past the model's size is cut off as soon as it does, not
// written until the disk is full nor held in memory meanwhile.
void TestModelStore::bodyPastTheSizeIsCutOff()
{
    QFETCH(bool, chunked);
    QFETCH(int, pieceSize);
    QFETCH(int, pieceDelayMs);
    SimAnswer endless = modelAnswer();
    endless.noLength = true;
    endless.endless = true;
    endless.chunked = chunked;
    endless.pieceSize = pieceSize;
    endless.pieceDelayMs = pieceDelayMs;
    m_fixture->sim().script(QStringLiteral("model"), endless, 1);
    ModelStore store;
    const int revision = store.cacheRevision();
    const qint64 before = ProcessMemory::resident();
    QVERIFY(before > 0);
    QVERIFY(ProcessMemory::resetPeak());
    store.start();
    QTRY_COMPARE_WITH_TIMEOUT(store.cacheRevision(), revision + 1, 5000);
    const qint64 grown = ProcessMemory::peak() - before;
    if (ProcessMemory::meaningful)
        QVERIFY2(grown < model().size() + (24 << 20), qPrintable(QStringLiteral("%1 MiB more held").arg(grown >> 20)));
    QCOMPARE(store.phase(), ModelStore::Phase::Failed);
    QCOMPARE(store.message(), QStringLiteral("下载不完整，请重试"));
    QVERIFY(!QFile::exists(modelPath()));
    QVERIFY(!QFile::exists(partPath()));
}

// A download whose file cannot be written ends failed, and stays so: the reports of
// progress that were under way bring back no 下载中.
void TestModelStore::fileThatCannotBeWrittenStaysFailed()
{
    // Files may grow no further than half the model: the disk is "full" midway.
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = rlim_t(model().size() / 2);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousSignal);
    });

    // Pieces further apart than Qt's reports of progress, so that a report follows
    // each piece, the one that cannot be written included.
    m_fixture->sim().script(QStringLiteral("model"), slowModel(6, 150), 1);
    ModelStore store;
    QList<ModelStore::Phase> phases;
    connect(&store, &ModelStore::changed, this, [&] { phases.append(store.phase()); });
    store.start();
    QTRY_VERIFY_WITH_TIMEOUT(phases.contains(ModelStore::Phase::Failed), 10000);
    QTest::qWait(500);
    QCOMPARE(phases.last(), ModelStore::Phase::Failed);
    QCOMPARE(phases.count(ModelStore::Phase::Failed), 1);
    QVERIFY2(phases.mid(phases.indexOf(ModelStore::Phase::Failed)).count(ModelStore::Phase::Downloading) == 0,
             "下载中 came back after the failure");
    QCOMPARE(store.phase(), ModelStore::Phase::Failed);
    QCOMPARE(store.message(), QStringLiteral("无法保存模型文件"));
    QVERIFY(!QFile::exists(partPath()));
}

void TestModelStore::deadline_data()
{
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("pieceDelayMs");
    QTest::addColumn<bool>("inTime");
    // With the limits below the model has about 1.5 s: a fixed 100 ms and 1.4 s for its size.
    QTest::newRow("a trickle") << model().size() << 50 << false;
    QTest::newRow("slow, within the time its size is given") << 20 << 30 << true;
}

// A download that trickles on is ended by its deadline; one that keeps pace with its
// size is not, though it runs past the fixed part.
void TestModelStore::deadline()
{
    QFETCH(int, pieces);
    QFETCH(int, pieceDelayMs);
    QFETCH(bool, inTime);
    m_fixture->sim().script(QStringLiteral("model"), slowModel(pieces, pieceDelayMs), 1);
    ModelStore store;
    store.setDownloadLimits({std::chrono::milliseconds(100), qint64(model().size()) * 1000 / 1400});
    QElapsedTimer timer;
    timer.start();
    download(store);
    if (inTime) {
        QCOMPARE(store.phase(), ModelStore::Phase::Ready);
        QVERIFY(timer.elapsed() > 300);
        return;
    }
    QCOMPARE(store.phase(), ModelStore::Phase::Failed);
    QCOMPARE(store.message(), QStringLiteral("请求超时"));
    QVERIFY2(timer.elapsed() >= 1400 && timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!QFile::exists(partPath()));
}

// A server that sends the head and then nothing ends the download after the idle
// interval, long before its deadline; its percentage does not stay frozen.
void TestModelStore::stalledDownloadEndsAfterItsIdleInterval()
{
    SimAnswer stalled = modelAnswer();
    stalled.pieceSize = 1000;
    stalled.pieceDelayMs = 30000;
    m_fixture->sim().script(QStringLiteral("model"), stalled, 1);
    ModelStore store;
    ModelStore::DownloadLimits limits;
    limits.idle = std::chrono::milliseconds(300);
    store.setDownloadLimits(limits);
    QElapsedTimer timer;
    timer.start();
    store.start();
    QTRY_COMPARE_WITH_TIMEOUT(store.phase(), ModelStore::Phase::Failed, 10000);
    QCOMPARE(store.message(), QStringLiteral("请求超时"));
    QVERIFY2(timer.elapsed() >= 290, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!QFile::exists(partPath()));
}

QTEST_GUILESS_MAIN(TestModelStore)
#include "test_modelstore.moc"

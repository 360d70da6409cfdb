/*
 * Checks a cache that turns model files into shared documents, by pointer identity and by a count
 * of parses. Each test writes its own file into one temporary directory, runs the cache's
 * coroutine tasks to their end with waitForTask, and then asks whether a second load gave the same
 * pointer or a new one. The bytes of the car model are built once in initTestCase, which Qt Test
 * runs before the data functions that put them into rows.
 */
#include "async/waitfortask.h"
#include "modelgen/carmodel.h"
#include "modelgen/glbbuilder.h"
#include "scene3d/modelcache/modelfilecache.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // The file closes as it leaves scope, so the bytes are flushed before a test loads the path. A
    // short write counts as a failure.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

SharedGltf documentOf(const GltfLoad& load)
{
    // get_if gives null when the load holds a message, so a failed load turns into a null document
    // and a plain QVERIFY catches it.
    const SharedGltf* document = std::get_if<SharedGltf>(&load);
    return document ? *document : nullptr;
}

QString messageOf(const GltfLoad& load)
{
    const QString* message = std::get_if<QString>(&load);
    return message ? *message : QString();
}

// A model of many small boxes, some megabytes in size.
QByteArray largeModel(int boxes)
{
    MeshData mesh;
    for (int i = 0; i < boxes; ++i) {
        // A grid with a step of 1, 100 by 100 boxes to a layer. Box 10203 starts at (3, 2, 1):
        // 10203 % 100, 102 % 100 and 10203 / 10000. The boxes are half a unit wide, so none touch.
        const QVector3D corner(float(i % 100), float(i / 100 % 100), float(i / 10000));
        mesh.addBox(corner, corner + QVector3D(0.5f, 0.5f, 0.5f));
    }
    GlbBuilder glb;
    const int material = glb.addMaterial("grey", {0.5f, 0.5f, 0.5f}, 1, 0, 0.5f);
    glb.addNode("boxes", -1, {}, glb.addMesh("boxes", mesh, material, true));
    return glb.build();
}

} // namespace

class TestModelFileCache : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void loadGivesDocumentOrMessage_data();
    void loadGivesDocumentOrMessage();
    void oneParsePerVersion();
    void callersOfOneVersionShareOneParse();
    void changedFileIsParsedAgain_data();
    void changedFileIsParsedAgain();
    void failuresAreNotKept();
    void insertedDocumentServesTheFile();
    void eventLoopTurnsWhileALargeFileIsParsed();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QByteArray m_car;
};

void TestModelFileCache::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_car = buildCarGlb(CarVariant::Complete);
}

void TestModelFileCache::loadGivesDocumentOrMessage_data()
{
    QTest::addColumn<QByteArray>("bytes"); // null: no file
    QTest::addColumn<QString>("message"); // empty: a document; else the start of the message

    QTest::newRow("model") << m_car << QString();
    QTest::newRow("no file") << QByteArray() << QStringLiteral("模型文件无法读取");
    QTest::newRow("no model") << QByteArray(4096, 'x') << QStringLiteral("模型文件无法解析");
    // The first half of a good model still begins like one, unlike the row of x bytes, yet must
    // end in the same message.
    QTest::newRow("cut short") << m_car.left(m_car.size() / 2) << QStringLiteral("模型文件无法解析");
}

void TestModelFileCache::loadGivesDocumentOrMessage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString file = path(QStringLiteral("load-%1.glb").arg(QTest::currentDataTag()));
    // Null and empty differ for QByteArray: the null row writes nothing, so its path names no
    // file.
    if (!bytes.isNull())
        QVERIFY(writeFile(file, bytes));

    ModelFileCache cache;
    const GltfLoad load = waitForTask(cache.load(file));
    if (message.isEmpty()) {
        const SharedGltf document = documentOf(load);
        QVERIFY(document);
        QVERIFY(!document->nodes.empty());
        // Compares pointers, so a second document with equal content would not pass.
        QCOMPARE(cache.cached(file), document);
    } else {
        QVERIFY2(messageOf(load).startsWith(message), qPrintable(messageOf(load)));
        // After a failure the cache must not hold anything for the path.
        QCOMPARE(cache.cached(file), nullptr);
    }
}

void TestModelFileCache::oneParsePerVersion()
{
    const QString file = path(QStringLiteral("once.glb"));
    QVERIFY(writeFile(file, m_car));
    ModelFileCache cache;
    const SharedGltf first = documentOf(waitForTask(cache.load(file)));
    const SharedGltf second = documentOf(waitForTask(cache.load(file)));
    QVERIFY(first);
    QCOMPARE(second, first);
    // The count rules out a second parse whose result was then dropped in favour of the first.
    QCOMPARE(cache.parseCount(), 1);
}

void TestModelFileCache::callersOfOneVersionShareOneParse()
{
    const QString file = path(QStringLiteral("together.glb"));
    QVERIFY(writeFile(file, m_car));
    ModelFileCache cache;
    // Both ask before either parse could have ended.
    QCoro::Task<GltfLoad> first = cache.load(file);
    QCoro::Task<GltfLoad> second = cache.load(file);
    // One parse is counted before either task is waited for: both calls have already run far
    // enough to start it or to join it.
    QCOMPARE(cache.parseCount(), 1);
    // Tasks can be moved but not copied, so each is handed over to the wait.
    const SharedGltf a = documentOf(waitForTask(std::move(first)));
    const SharedGltf b = documentOf(waitForTask(std::move(second)));
    QVERIFY(a);
    QCOMPARE(b, a);
    QCOMPARE(cache.parseCount(), 1);
}

void TestModelFileCache::changedFileIsParsedAgain_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("rewritten in place") << 0;
    QTest::newRow("replaced by another file") << 1;
    QTest::newRow("forgotten") << 2;
}

void TestModelFileCache::changedFileIsParsedAgain()
{
    QFETCH(int, change);
    const QString file = path(QStringLiteral("changed-%1.glb").arg(change));
    QVERIFY(writeFile(file, m_car));
    ModelFileCache cache;
    const SharedGltf before = documentOf(waitForTask(cache.load(file)));
    QVERIFY(before);

    QTest::qWait(25); // a modification time of its own
    if (change == 0) {
        // The same bytes go in again, so neither size nor content tells the two versions apart;
        // the wait above gives the file a later time.
        QVERIFY(writeFile(file, m_car));
    } else if (change == 1) {
        const QString other = file + QStringLiteral(".new");
        QVERIFY(writeFile(other, m_car));
        // QFile::rename does not overwrite, so the old file has to go first.
        QVERIFY(QFile::remove(file) && QFile::rename(other, file));
    } else {
        cache.remove(file);
    }
    // The stale entry must be refused on a mere lookup, before a load has parsed the file again.
    QCOMPARE(cache.cached(file), nullptr);
    const SharedGltf after = documentOf(waitForTask(cache.load(file)));
    QVERIFY(after);
    // `before` is still held here, so its address cannot be reused and a different pointer does
    // mean a different document.
    QVERIFY(after != before);
    QCOMPARE(cache.parseCount(), 2);
}

void TestModelFileCache::failuresAreNotKept()
{
    const QString file = path(QStringLiteral("broken.glb"));
    QVERIFY(writeFile(file, QByteArray(4096, 'x')));
    ModelFileCache cache;
    QVERIFY(!messageOf(waitForTask(cache.load(file))).isEmpty());
    QVERIFY(!messageOf(waitForTask(cache.load(file))).isEmpty());
    // Failed parses count too: the second load tried the file again and did not repeat a stored
    // message.
    QCOMPARE(cache.parseCount(), 2);
}

// A file parsed under one name and then moved to another is served from the parse.
void TestModelFileCache::insertedDocumentServesTheFile()
{
    const QString part = path(QStringLiteral("moved.glb.part"));
    const QString file = path(QStringLiteral("moved.glb"));
    QVERIFY(writeFile(part, m_car));
    ModelFileCache cache;
    const SharedGltf parsed = documentOf(waitForTask(cache.parseFile(part)));
    QVERIFY(parsed);
    // parseFile hands its document to the caller alone; nothing is kept under the path it read.
    QCOMPARE(cache.cached(part), nullptr);
    QVERIFY(QFile::rename(part, file));

    cache.insert(file, parsed);
    QCOMPARE(documentOf(waitForTask(cache.load(file))), parsed);
    // Still the one parse made by parseFile, so the load was served from what insert stored.
    QCOMPARE(cache.parseCount(), 1);
}

void TestModelFileCache::eventLoopTurnsWhileALargeFileIsParsed()
{
    const QString file = path(QStringLiteral("large.glb"));
    const QByteArray bytes = largeModel(12000);
    // Guards the test itself: with a small file the parse could end before the loop has had time
    // to turn.
    QVERIFY2(bytes.size() > 8 * 1024 * 1024, qPrintable(QString::number(bytes.size())));
    QVERIFY(writeFile(file, bytes));

    int turns = 0;
    QTimer ticker;
    // A timer of interval zero fires whenever the event loop has worked off its events, so `turns`
    // counts the passes of the loop.
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, this, [&] { ++turns; });
    ticker.start();
    ModelFileCache cache;
    QElapsedTimer clock;
    clock.start();
    const SharedGltf document = documentOf(waitForTask(cache.load(file)));
    const qint64 elapsedMs = clock.elapsed();
    QVERIFY(document);
    // A box has four vertices for each of its six faces, 24 in all, so 288000 positions show that
    // the whole mesh arrived.
    QCOMPARE(document->meshes.front().primitives.front().positions.size(), size_t(12000 * 24));
    // Blocked, the loop would have turned at most once, after the parse.
    QVERIFY2(turns > 10, qPrintable(QStringLiteral("%1 turns in %2 ms").arg(turns).arg(elapsedMs)));
}

QTEST_GUILESS_MAIN(TestModelFileCache)
#include "test_modelfilecache.moc"

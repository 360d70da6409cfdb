/*
 * Checks the cloud profile from raw JSON to finished constants: which names it must or may hold,
 * how a damaged one is refused, that scrambling can be reversed, and that a constant is built once
 * however many threads ask. The tests make profiles from plainValues() and two fixed tables, then
 * parse them directly or through files in one temporary directory. initTestCase() names a good
 * file in TOVREN_CLOUD_PROFILE before a constant is read, because the process shares one profile.
 * An unusable profile ends the program, so that case starts this executable again as a child,
 * which main() recognises by its argument.
 */
#include "cloudcore/cloudprofile.h"
#include "cloudcore/constants.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <latch>
#include <thread>
#include <vector>

namespace {

// Eight bytes each. The vinKey text takes 13 bytes in UTF-8, so its round trip also covers text
// longer than a table.
const QByteArray kTableA = QByteArray::fromHex("0123456789abcdef");
const QByteArray kTableB = QByteArray::fromHex("fedcba9876543210");

// Holds the required names and no optional one, so a test can add or drop a single entry. Apart
// from vinKey, a value carries its own name, as in "v-odometerKey", so a mix-up between entries
// shows.
QHash<QString, QString> plainValues()
{
    QHash<QString, QString> plain;
    for (const QString& name : CloudProfile::requiredNames())
        plain.insert(name, QStringLiteral("v-") + name);
    // Replaces the value the loop gave vinKey with text that is partly non-ASCII, so the tests
    // also cover the conversion to and from UTF-8.
    plain.insert(QStringLiteral("vinKey"), QStringLiteral("车架号/vin"));
    return plain;
}

} // namespace

// Qt Test runs the slots in the order declared here. builtOnceAcrossThreads() expects
// constants::vinKey to be unread when it starts, so no earlier slot may call that constant in this
// process.
class ConstantsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void requiredNames();
    void optionalNames();
    void optionalEntries();
    void optionalEntriesInTheReadme();
    void broken_data();
    void broken();
    void scrambleRoundTrip();
    void scramblePlainChecksNames();
    void builtOnceAcrossThreads();
    void unusableProfileStopsTheProgram_data();
    void unusableProfileStopsTheProgram();

private:
    QString write(const QString& name, const QByteArray& bytes);
    // Deleted with the test object, which lives in main() until the run ends, so the profile file
    // stays available to every test.
    QTemporaryDir m_dir;
};

QString ConstantsTest::write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // The check macros of Qt Test return without a value and cannot be used in a method that
    // returns a string, so a failure here ends the run.
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    // The file is flushed and closed when the method returns, so the path can be read at once.
    // Opening for writing truncates, so a reused name such as broken.json keeps nothing of the row
    // before.
    file.write(bytes);
    return path;
}

void ConstantsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The process-wide profile, read on the first use of a constant.
    qputenv(
        "TOVREN_CLOUD_PROFILE",
        write(QStringLiteral("good.json"), CloudProfile::scrambledJson(kTableA, kTableB, plainValues())).toLocal8Bit());
}

void ConstantsTest::requiredNames()
{
    const QStringList names = CloudProfile::requiredNames();
    // 192 constants of the cloud protocols, then the settings of this deployment.
    QCOMPARE(names.size(), 192 + 5);
    // A set drops duplicates, so an equal size proves that no name is listed twice.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 192 + 5);
    QVERIFY(names.contains(QStringLiteral("ascSigningKey")));
    QVERIFY(names.contains(QStringLiteral("checkinKeyBase64")));
    // Order counts here: the five deployment settings must stay last, and a new protocol constant
    // belongs before them, with 192 raised to match.
    QCOMPARE(names.mid(192),
             (QStringList{QStringLiteral("skyvaneRequestTokenKey"), QStringLiteral("modelDownloadBaseURL"),
                          QStringLiteral("modelFileName"), QStringLiteral("modelByteCount"),
                          QStringLiteral("modelSha256")}));
}

// An optional entry may be missing: the profile still loads, and the constant reads
// empty; given, it reads like any other.
void ConstantsTest::optionalNames()
{
    const QStringList optional = CloudProfile::optionalNames();
    QCOMPARE(optional,
             (QStringList{QStringLiteral("fuelPriceBaseURL"), QStringLiteral("mapTileTemplate"),
                          QStringLiteral("amapWebBaseURL"), QStringLiteral("navigationWebHost"),
                          QStringLiteral("modelCreditSummary"), QStringLiteral("modelCreditIntro"),
                          QStringLiteral("modelCreditTitle"), QStringLiteral("modelCreditAuthor"),
                          QStringLiteral("modelCreditSourceText"), QStringLiteral("modelCreditSourceURL"),
                          QStringLiteral("modelCreditLicenseName"), QStringLiteral("modelCreditLicenseURL"),
                          QStringLiteral("modelCreditChanges"), QStringLiteral("amapKeyConsoleURL")}));
    for (const QString& name : optional)
        QVERIFY(!CloudProfile::requiredNames().contains(name));

    // The process's profile lacks it.
    QVERIFY(!plainValues().contains(QStringLiteral("fuelPriceBaseURL")));
    // QCOMPARE treats a null and an empty QString as equal, so this accepts either.
    QCOMPARE(constants::fuelPriceBaseURL(), QString());

    QHash<QString, QString> plain = plainValues();
    plain.insert(QStringLiteral("fuelPriceBaseURL"), QStringLiteral("http://prices.test/"));
    // Parsed from memory into a separate object; the process-wide profile is not touched and still
    // lacks the entry.
    const auto loaded = CloudProfile::parse(CloudProfile::scrambledJson(kTableA, kTableB, plain), QStringLiteral("x"));
    QVERIFY(std::holds_alternative<CloudProfile>(loaded));
    const CloudProfile& profile = std::get<CloudProfile>(loaded);
    QCOMPARE(profile.descramble(*profile.scrambled(QStringLiteral("fuelPriceBaseURL"))),
             QStringLiteral("http://prices.test/"));
}

void ConstantsTest::optionalEntries()
{
    // The process-wide profile holds none of them: it loads, and each reads as empty.
    const QStringList optional = CloudProfile::optionalNames();
    for (const QString& name : optional)
        QVERIFY(!CloudProfile::requiredNames().contains(name));
    QCOMPARE(constants::mapTileTemplate(), QString());
    QCOMPARE(constants::amapWebBaseURL(), QString());

    // One that a profile holds comes back as written.
    QHash<QString, QString> plain = plainValues();
    plain.insert(QStringLiteral("mapTileTemplate"), QStringLiteral("https://tiles.example/{z}/{x}/{y}.png"));
    const auto loaded = CloudProfile::parse(CloudProfile::scrambledJson(kTableA, kTableB, plain), QStringLiteral("t"));
    QVERIFY(std::holds_alternative<CloudProfile>(loaded));
    const CloudProfile& profile = std::get<CloudProfile>(loaded);
    QCOMPARE(profile.descramble(profile.scrambled(QStringLiteral("mapTileTemplate")).value()),
             QStringLiteral("https://tiles.example/{z}/{x}/{y}.png"));
    // A valid name that the profile lacks gives no value, which callers can tell apart from stored
    // bytes.
    QVERIFY(!profile.scrambled(QStringLiteral("navigationWebHost")));
}

// The README's Configuration section names every entry a profile may leave out.
void ConstantsTest::optionalEntriesInTheReadme()
{
    QFile readme(QStringLiteral(TOVREN_README));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    // The search needs a line break on both sides of the heading, so it matches the whole heading
    // line and not a mention in running text.
    const qsizetype start = text.indexOf(QLatin1String("\n## Configuration\n"));
    QVERIFY(start >= 0);
    // Starting one character later skips the heading just found; otherwise it would match itself
    // and leave an empty section. With no later heading, the length -1 takes the rest of the text.
    const qsizetype end = text.indexOf(QLatin1String("\n## "), start + 1);
    const QString section = text.mid(start, end < 0 ? -1 : end - start);
    // The backticks make the match exact: a longer name that merely contains this one does not
    // count.
    for (const QString& name : CloudProfile::optionalNames())
        QVERIFY2(section.contains(u'`' + name + u'`'), qPrintable(name));
}

// Each row breaks one thing in a good profile and gives the word the error message must contain.
void ConstantsTest::broken_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("named");

    QJsonObject good = QJsonDocument::fromJson(CloudProfile::scrambledJson(kTableA, kTableB, plainValues())).object();
    // toObject() returns a copy, so the shortened object has to be put back into the root. The
    // root is a copy too, which leaves the good profile intact for the next row.
    auto without = [&](const QString& name) {
        QJsonObject root = good;
        QJsonObject constants = root.value(u"constants").toObject();
        constants.remove(name);
        root.insert(u"constants", constants);
        return QJsonDocument(root).toJson();
    };
    auto with = [&](const QString& member, const QJsonValue& value) {
        QJsonObject root = good;
        root.insert(member, value);
        return QJsonDocument(root).toJson();
    };
    QJsonObject badConstant = good.value(u"constants").toObject();
    badConstant.insert(u"vinKey", QStringLiteral("not base64!"));

    QTest::newRow("not json") << QByteArray("{\"tableA\":") << QStringLiteral("JSON");
    // Valid JSON, but a list where an object is needed; it is reported like a syntax error.
    QTest::newRow("list") << QByteArray("[]") << QStringLiteral("JSON");
    QTest::newRow("missing constant") << without(QStringLiteral("odometerKey")) << QStringLiteral("odometerKey");
    // Four hex digits make two bytes, too few for a table.
    QTest::newRow("short table") << with(QStringLiteral("tableA"), QStringLiteral("0123")) << QStringLiteral("tableA");
    // Sixteen characters, as in a good table, so only the two that are not hex digits can be the
    // reason for refusal.
    QTest::newRow("table not hex") << with(QStringLiteral("tableB"), QStringLiteral("zz23456789abcdef"))
                                   << QStringLiteral("tableB");
    QTest::newRow("bad base64") << with(QStringLiteral("constants"), badConstant) << QStringLiteral("vinKey");
}

// A refused profile comes back as a message in place of the CloudProfile. The message must name
// both the cause and the file, so that whoever runs the program knows what to mend.
void ConstantsTest::broken()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, named);
    const QString path = write(QStringLiteral("broken.json"), content);
    const auto result = CloudProfile::load(path);
    QVERIFY(std::holds_alternative<QString>(result));
    const QString message = std::get<QString>(result);
    QVERIFY2(message.contains(named), qPrintable(message));
    QVERIFY(message.contains(path));

    const auto missing = CloudProfile::load(m_dir.filePath(QStringLiteral("absent.json")));
    QVERIFY(std::get<QString>(missing).contains(QStringLiteral("absent.json")));
}

// The last check builds a bad byte by hand. "a" fills position 0, so the added byte is at position
// 1, where the tables hold 0x23 and 0xdc. The stored byte is 0xff ^ 0x23 ^ 0xdc = 0x00, and
// descrambling turns it back into 0xff, which UTF-8 never contains.
void ConstantsTest::scrambleRoundTrip()
{
    const auto loaded = CloudProfile::load(QString::fromLocal8Bit(qgetenv("TOVREN_CLOUD_PROFILE")));
    QVERIFY(std::holds_alternative<CloudProfile>(loaded));
    const CloudProfile& profile = std::get<CloudProfile>(loaded);
    const QByteArray stored = *profile.scrambled(QStringLiteral("vinKey"));
    QVERIFY(stored != QStringLiteral("车架号/vin").toUtf8());
    QCOMPARE(profile.descramble(stored), QStringLiteral("车架号/vin"));
    // Invalid UTF-8 after descrambling becomes the replacement character.
    QCOMPARE(profile.descramble(profile.scramble(QStringLiteral("a")) + QByteArray(1, char(0xff ^ 0x23 ^ 0xdc))),
             QStringLiteral("a") + QChar(0xFFFD));
}

// scramblePlain() takes the tables as hex and the readable values under "plain", and returns a
// profile that load() accepts. It checks the names itself, so a forgotten one is reported before a
// profile is written.
void ConstantsTest::scramblePlainChecksNames()
{
    QJsonObject plain;
    plain.insert(u"tableA", QString::fromLatin1(kTableA.toHex()));
    plain.insert(u"tableB", QString::fromLatin1(kTableB.toHex()));
    QJsonObject values;
    const auto plainHash = plainValues();
    for (auto it = plainHash.begin(); it != plainHash.end(); ++it)
        values.insert(it.key(), it.value());
    plain.insert(u"plain", values);
    const auto good = CloudProfile::scramblePlain(QJsonDocument(plain).toJson());
    QVERIFY(std::holds_alternative<QByteArray>(good));
    const QString path = write(QStringLiteral("fromplain.json"), std::get<QByteArray>(good));
    const auto loaded = CloudProfile::load(path);
    QVERIFY(std::holds_alternative<CloudProfile>(loaded));
    const CloudProfile& profile = std::get<CloudProfile>(loaded);
    QCOMPARE(profile.descramble(*profile.scrambled(QStringLiteral("ascSigningKey"))),
             QStringLiteral("v-ascSigningKey"));

    values.remove(QStringLiteral("rangeKey"));
    // The document holds its own copy of the values, so the removal takes effect only once they
    // are inserted again.
    plain.insert(u"plain", values);
    const auto bad = CloudProfile::scramblePlain(QJsonDocument(plain).toJson());
    QVERIFY(std::get<QString>(bad).contains(QStringLiteral("rangeKey")));
}

void ConstantsTest::builtOnceAcrossThreads()
{
    const ProtectedConstant& constant = constants::vinKey;
    // Loading the profile for other constants in earlier tests must not have built this one.
    QCOMPARE(constant.builds(), 0);
    constexpr int threads = 16;
    // Holds the threads back until all 16 have arrived, so that their first reads collide as
    // closely as possible.
    std::latch start(threads);
    std::vector<const QString*> seen(threads);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // its own element, so the vector needs no lock.
        pool.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = &constant();
        });
    }
    // Joining comes before any check: a failed check returns from the test, and destroying a
    // running std::thread would terminate the program.
    for (auto& t : pool)
        t.join();
    QCOMPARE(constant.builds(), 1);
    for (const QString* text : seen) {
        // Equal addresses show that the threads were given the same string object, not equal
        // copies.
        QCOMPARE(text, seen.front());
        QCOMPARE(*text, QStringLiteral("车架号/vin"));
    }
    QCOMPARE(constants::odometerKey(), QStringLiteral("v-odometerKey"));
    // The count belongs to one constant; reading odometerKey leaves it at 1.
    QCOMPARE(constant.builds(), 1);
}

void ConstantsTest::unusableProfileStopsTheProgram_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("named");
    QJsonObject root = QJsonDocument::fromJson(CloudProfile::scrambledJson(kTableA, kTableB, plainValues())).object();
    QJsonObject constants = root.value(u"constants").toObject();
    constants.remove(QStringLiteral("plateKey"));
    root.insert(u"constants", constants);
    const QString missing = write(QStringLiteral("noplate.json"), QJsonDocument(root).toJson());
    const QString absent = m_dir.filePath(QStringLiteral("nowhere.json"));
    QTest::newRow("missing file") << absent << absent;
    QTest::newRow("missing constant") << missing << QStringLiteral("plateKey");
    QTest::newRow("bad json") << write(QStringLiteral("bad.json"), "{") << QStringLiteral("JSON");
}

// The first use of any constant loads the profile; a profile that cannot serve stops
// the program with a message instead of letting it talk to nowhere.
void ConstantsTest::unusableProfileStopsTheProgram()
{
    QFETCH(QString, profile);
    QFETCH(QString, named);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Changes the child's environment only; this process keeps its good profile.
    environment.insert(QStringLiteral("TOVREN_CLOUD_PROFILE"), profile);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--read-constant")});
    QVERIFY(child.waitForFinished(10000));
    // The child must end by exiting with a failure code; a crash would not count as a proper stop.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY(child.exitCode() != 0);
    const QString message = QString::fromUtf8(child.readAllStandardError());
    QVERIFY2(message.contains(named), qPrintable(message));
    QVERIFY(child.readAllStandardOutput().isEmpty());
}

// With --read-constant the program acts as the child of unusableProfileStopsTheProgram(): it reads
// one constant and returns 0 if that succeeds, which the test takes as a failure.
int main(int argc, char* argv[])
{
    if (argc == 2 && qstrcmp(argv[1], "--read-constant") == 0) {
        std::printf("%s\n", qPrintable(constants::vinKey()));
        return 0;
    }
    QCoreApplication app(argc, argv);
    ConstantsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_constants.moc"

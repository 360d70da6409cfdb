/*
 * Checks that the widget settings read, write and signal values that live in two copies, one in
 * the shared suite and one in the keychain. Most tests store one or both copies, then compare what
 * WidgetSettings returns and which property signals fired. Two tests start this same executable
 * again as a child process; main picks the child mode from the arguments, and parent and child
 * reach the same suite because the parent passes its config and data roots along. Every test
 * function relies on init having emptied both copies of the shared keys first.
 */
#include "widgetconfig/widgetconfig.h"
#include "widgetconfig/widgetsettings.h"

#include "cloudcore/sharedstore.h"

#include "cloudsim/testprofile.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "support/propertyspies.h"
#include "support/secretservicefixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaProperty>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Looked up on each call rather than kept, so it follows a later Defaults::setLocations. It is
// null while the data location cannot hold a suite, which failedWrite brings about.
Defaults* suite()
{
    return Defaults::suite(QString::fromLatin1(kAppGroup));
}

// The keys that init clears before each test function. A test that stores under another shared key
// must add it here, or its value stays for the tests after it.
const QStringList sharedKeys{QString::fromLatin1(kWidgetButtonsKey), QString::fromLatin1(kWidgetDataKey),
                             QString::fromLatin1(kNotifyEnabledKey), QString::fromLatin1(kBusyMapKey),
                             QString::fromLatin1(kLastActionKey)};

// Both copies of one value: invalid / null removes the copy.
void storeBoth(const char* key, const QVariant& suiteValue, const QByteArray& keychain)
{
    const QString name = QString::fromLatin1(key);
    // Uses the suite without a null check, which holds because init stops a test whose suite is
    // missing.
    if (suiteValue.isValid())
        suite()->setValue(name, suiteValue);
    else
        suite()->remove(name);
    // Null and empty differ here: QByteArray() deletes the copy, while an empty but non-null array
    // would be stored.
    if (keychain.isNull())
        sharedKeychainDelete(name, Keychain::Prompt::never);
    else
        sharedKeychainSet(keychain, name);
}

// Child mode `--write <config root> <data root> <key> <seconds>`: another process that
// stores a last-action time in the same suite.
int writeAsAnotherProcess(int argc, char** argv)
{
    // Arguments 0 and 1 are the program and the mode, so the values start at 2. main has checked
    // the count, which keeps every at() below in range.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Comes before the suite is looked up, so that this process opens the parent's suite and not
    // the one at its default location.
    Defaults::setLocations(args.at(2), args.at(3));
    Defaults* other = Defaults::suite(QString::fromLatin1(kAppGroup));
    // The text becomes a double first, the type a last-action time has in the suite. The exit code
    // is 0 only if the suite opened and took the value.
    return other && other->setValue(args.at(4), args.at(5).toDouble()) ? 0 : 1;
}

// Child mode `--mark <config root> <data root> <id>`: another process that marks id
// busy and records the last action, as a widget command does.
int markAsAnotherProcess(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    Defaults::setLocations(args.at(2), args.at(3));
    const QString id = args.at(4);
    // The closing true is what records the last action too; eachValueSignalsAlone passes false and
    // sees only busyMarks signal.
    WidgetSettings::changeBusyMap([&id](BusyMap& map, double now) { map.insert(id, now); }, true);
    // The exit code says only that the child ran to its end. Whether the mark was kept is for the
    // parent to check in the busy map.
    return 0;
}

} // namespace

class WidgetSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void notifySwitch_data();
    void notifySwitch();
    void notifySwitchWritesBothCopies();
    void lastActionTime_data();
    void lastActionTime();
    void eachValueSignalsAlone();
    void anotherProcessWrites();
    void failedWrite();
    void writersWithAStoppedKeychain();

private:
    // Both roots are handed to the child processes as arguments, so a change here reaches parent
    // and children alike.
    QString dataRoot() const { return m_root.filePath(QStringLiteral("data")); }
    QString configRoot() const { return m_root.filePath(QStringLiteral("config")); }

    QTemporaryDir m_root;
    QTemporaryDir m_profileDir;
};

void WidgetSettingsTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    const TestProfile profile = TestProfile::generate(1);
    QVERIFY(profile.writeTo(m_profileDir.path()));
    qputenv("TOVREN_CLOUD_PROFILE",
            m_profileDir.filePath(QString::fromLatin1(TestProfile::profileFileName)).toLocal8Bit());
    Defaults::setLocations(configRoot(), dataRoot());
    // The process id in the scope keeps two runs at the same time from sharing keychain entries.
    Keychain::setScope(QStringLiteral("test-widgetsettings-%1").arg(QCoreApplication::applicationPid()));
}

void WidgetSettingsTest::init()
{
    QVERIFY(suite());
    // The keychain copies first: the suite's change is what the settings notice.
    for (const QString& key : sharedKeys) {
        sharedKeychainDelete(key, Keychain::Prompt::never);
        suite()->remove(key);
    }
    // Handles what the clearing left pending, so that a spy created by the next test does not
    // count it.
    QCoreApplication::processEvents();
}

void WidgetSettingsTest::cleanupTestCase()
{
    // Only the keychain needs clearing by hand: the suite is stored below m_root, a temporary
    // directory that is removed with the test object.
    for (const QString& key : sharedKeys)
        sharedKeychainDelete(key, Keychain::Prompt::never);
}

void WidgetSettingsTest::notifySwitch_data()
{
    QTest::addColumn<QVariant>("suiteValue"); // invalid: none
    QTest::addColumn<QByteArray>("keychain"); // null: none
    // The two expected columns part for the keychain text "true": the page reads it as off, the
    // command code as on.
    QTest::addColumn<bool>("pageShowsOn");
    QTest::addColumn<bool>("clientPosts");
    QTest::newRow("nothing stored") << QVariant() << QByteArray() << true << true;
    // When both copies exist and disagree, the suite decides; the next row shows the same the
    // other way round.
    QTest::newRow("suite false, keychain 1") << QVariant(false) << QByteArray("1") << false << false;
    QTest::newRow("suite true, keychain 0") << QVariant(true) << QByteArray("0") << true << true;
    QTest::newRow("keychain 1") << QVariant() << QByteArray("1") << true << true;
    QTest::newRow("keychain 0") << QVariant() << QByteArray("0") << false << false;
    // The two readings differ only here.
    QTest::newRow("keychain other text") << QVariant() << QByteArray("true") << false << true;
    // A text in the suite does not count as a stored switch, so the keychain's "0" decides. Were
    // "1" taken as true, both readings would be on.
    QTest::newRow("suite text is no Boolean") << QVariant(QStringLiteral("1")) << QByteArray("0") << false << false;
}

// The settings page's reading and the widget command code's reading of one switch.
void WidgetSettingsTest::notifySwitch()
{
    QFETCH(QVariant, suiteValue);
    QFETCH(QByteArray, keychain);
    QFETCH(bool, pageShowsOn);
    QFETCH(bool, clientPosts);
    storeBoth(kNotifyEnabledKey, suiteValue, keychain);
    // Read straight after storing, with no event loop between, so the getter has to give the
    // stored value without waiting for a change notice.
    QCOMPARE(WidgetSettings::instance().notifyEnabled(), pageShowsOn);
    QCOMPARE(WidgetSettings::notificationsWanted(), clientPosts);
}

void WidgetSettingsTest::notifySwitchWritesBothCopies()
{
    WidgetSettings& settings = WidgetSettings::instance();
    const QString key = QString::fromLatin1(kNotifyEnabledKey);
    QVERIFY(settings.setNotifyEnabled(false));
    QCOMPARE(suite()->value(key), QVariant(false));
    QCOMPARE(sharedKeychainString(key, Keychain::Prompt::never), std::optional<QString>(QStringLiteral("0")));
    // The second write shows that existing copies are replaced in both places, not just created
    // when absent.
    QVERIFY(settings.setNotifyEnabled(true));
    QCOMPARE(suite()->value(key), QVariant(true));
    QCOMPARE(sharedKeychainString(key, Keychain::Prompt::never), std::optional<QString>(QStringLiteral("1")));
}

void WidgetSettingsTest::lastActionTime_data()
{
    QTest::addColumn<QVariant>("suiteValue"); // invalid: none
    QTest::addColumn<QByteArray>("keychain"); // null: none
    QTest::addColumn<double>("time");
    QTest::newRow("suite time") << QVariant(1772611200.25) << QByteArray("5") << 1772611200.25;
    QTest::newRow("suite whole number") << QVariant(qint64(1772611200)) << QByteArray() << 1772611200.0;
    // A suite time of 0 counts as none, so the reading goes on to the keychain and gives
    // 1772611200.5.
    QTest::newRow("suite 0, keychain fraction") << QVariant(0.0) << QByteArray("1772611200.5") << 1772611200.5;
    QTest::newRow("suite negative counts as none") << QVariant(-3.0) << QByteArray() << 0.0;
    // The whole keychain text has to be a number. A lenient parser would make 12.5 of this row and
    // the next; both must give 0.
    QTest::newRow("keychain leading blank") << QVariant() << QByteArray(" 12.5") << 0.0;
    QTest::newRow("keychain trailing letter") << QVariant() << QByteArray("12.5s") << 0.0;
    QTest::newRow("nothing stored") << QVariant() << QByteArray() << 0.0;
}

void WidgetSettingsTest::lastActionTime()
{
    QFETCH(QVariant, suiteValue);
    QFETCH(QByteArray, keychain);
    QFETCH(double, time);
    storeBoth(kLastActionKey, suiteValue, keychain);
    // QCOMPARE allows doubles to differ by about one part in 10^12, here some 0.002 s, so losing
    // the .25 of the first row would still fail.
    QCOMPARE(WidgetSettings::instance().lastActionTime(), time);
}

// A change of one value fires its own signal once, and no other; a write that
// changes nothing fires none.
void WidgetSettingsTest::eachValueSignalsAlone()
{
    WidgetSettings& settings = WidgetSettings::instance();
    const struct {
        QByteArray property;
        std::function<void()> change;
    } steps[] = {
        {"buttonIDs", [&] { QVERIFY(settings.setButtonIDs({QStringLiteral("trunk")})); }},
        {"dataIDs", [&] { QVERIFY(settings.setDataIDs({QStringLiteral("door")})); }},
        {"notifyEnabled", [&] { QVERIFY(settings.setNotifyEnabled(false)); }},
        {"busyMarks",
         [] { WidgetSettings::changeBusyMap([](BusyMap& map, double now) { map.insert("lock", now); }, false); }},
        {"lastActionTime", [] { suite()->setValue(QString::fromLatin1(kLastActionKey), 1772611200.5); }},
    };
    // init does not run between steps, so each value stays stored for the later steps and for the
    // repeated writes below.
    for (const auto& step : steps) {
        // New spies for each step start the counts at zero. Comparing the whole map catches both a
        // second signal and one from another property.
        PropertySpies spies(&WidgetSettings::instance());
        step.change();
        QCOMPARE(spies.fired(), (QMap<QByteArray, int>{{step.property, 1}}));
    }
    // "trunk" and false are already stored by the steps above, so these writes succeed without
    // changing anything.
    PropertySpies spies(&WidgetSettings::instance());
    QVERIFY(settings.setButtonIDs({QStringLiteral("trunk")}));
    QVERIFY(settings.setNotifyEnabled(false));
    QCOMPARE(spies.fired(), (QMap<QByteArray, int>{}));
    QCOMPARE(settings.buttonIDs(), QStringList{QStringLiteral("trunk")});
    QCOMPARE(settings.busyMarks().keys(), QStringList{QStringLiteral("lock")});
}

// A value another process stores reaches this one's property and signal.
void WidgetSettingsTest::anotherProcessWrites()
{
    // The spies have to exist before the child starts, or its write could come too early to be
    // counted.
    PropertySpies spies(&WidgetSettings::instance());
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--write"), configRoot(), dataRoot(), QString::fromLatin1(kLastActionKey),
                 QStringLiteral("1772611300.75")});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitCode(), 0);
    // Waiting for the child does not run this process's event loop; QTRY_COMPARE does, which lets
    // the change notice arrive.
    QTRY_COMPARE(spies.fired(), (QMap<QByteArray, int>{{"lastActionTime", 1}}));
    QCOMPARE(WidgetSettings::instance().lastActionTime(), 1772611300.75);
}

// Without a suite that can be written the writes report it; the keychain copy is
// written all the same and the value reads from it.
void WidgetSettingsTest::failedWrite()
{
    // A plain file stands where the data directory should be. Nothing can be created below a file,
    // so this fails even for a user whom permissions would not stop.
    const QString blocker = m_root.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    Defaults::setLocations(configRoot(), blocker);
    // Runs on every way out, including the early return of a failed check; otherwise the following
    // tests would find no suite.
    const auto restore = qScopeGuard([this] {
        Defaults::setLocations(configRoot(), dataRoot());
        QCoreApplication::processEvents();
    });
    QVERIFY(!suite());

    WidgetSettings& settings = WidgetSettings::instance();
    // The result is false because the suite copy failed, although the keychain copy was stored.
    QVERIFY(!settings.setNotifyEnabled(false));
    QCOMPARE(settings.notifyEnabled(), false); // from the keychain copy
    QVERIFY(!settings.setButtonIDs({QStringLiteral("find")}));
    QCOMPARE(settings.buttonIDs(), QStringList{QStringLiteral("find")});
}

// Three processes mark busy at once while the Secret Service is stopped: every
// keychain call takes its whole bound, and still no mark is lost from the suite.
void WidgetSettingsTest::writersWithAStoppedKeychain()
{
    // Declared before the writers, so it is destroyed after them and the stopped service outlasts
    // every child.
    const SecretServiceFixture service(SecretServiceFixture::State::frozen);
    QVERIFY2(service.ready(), qPrintable(service.error()));
    std::vector<std::unique_ptr<QProcess>> writers;
    const QStringList ids{QStringLiteral("lock"), QStringLiteral("unlock"), QStringLiteral("findCar")};
    // All the children are started before any is waited for, so that their changes overlap.
    for (const QString& id : ids) {
        auto writer = std::make_unique<QProcess>();
        // Only the children get the fixture's environment; this process keeps its own.
        writer->setProcessEnvironment(service.environment());
        writer->setProcessChannelMode(QProcess::ForwardedChannels);
        writer->start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--mark"), configRoot(), dataRoot(), id});
        writers.push_back(std::move(writer));
    }
    for (const auto& writer : writers) {
        QVERIFY(writer->waitForFinished(60000));
        QCOMPARE(writer->exitCode(), 0);
    }
    // Each writer reads the map, adds its id and stores it. If two read the same empty map and
    // each stored its own, just one id would remain.
    const BusyMap marks = WidgetSettings::busyMap();
    for (const QString& id : ids)
        QVERIFY2(marks.contains(id), qPrintable(id + QStringLiteral(" lost")));
}

int main(int argc, char** argv)
{
    // The child modes return before the application below is made, since each creates its own and
    // a process may have only one. Other arguments go on to Qt Test.
    if (argc == 6 && qstrcmp(argv[1], "--write") == 0)
        return writeAsAnotherProcess(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--mark") == 0)
        return markAsAnotherProcess(argc, argv);
    QCoreApplication app(argc, argv);
    WidgetSettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_widgetsettings.moc"

/*
 * Checks the snapshot record that an AppStore leaves for the widgets, kept as JSON in two places,
 * the app group's settings suite and the shared keychain. A test prepares the simulated car or the
 * custom name, starts a signed-in store against the cloud simulator, writes the snapshot and reads
 * both copies back. Reload signals arrive over the session bus in a listener whose count init()
 * sets to zero, so expected counts are totals for the running test or data row. Time comes from a
 * virtual clock, which makes the stamps exact. The simulator, clock and listener live as long as
 * the test object, and init() clears what an earlier test stored.
 */
#include "store/appstore.h"
#include "store/widgetsnapshot.h"

#include "cloud/session.h"

#include "async/clock.h"
#include "async/detached.h"
#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "preferences/settings.h"
#include "support/reloadlistener.h"
#include "support/storedsettings.h"
#include "widgetreload/widgetreload.h"

#include "store/storetestsupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

namespace {

// The members that have to be JSON strings even when the car sends numbers. These eleven, with
// windowsClosed, online and updatedAt, make up the fourteen that members() counts, so a new text
// member needs changes in both places.
const QStringList kTextMembers{"carName",          "plate",       "oilSurplus", "mileageSurplus", "odometer",
                               "airState",         "averageFuel", "doorLock",   "engineState",    "sunroofOperateState",
                               "dSeatHeatingState"};

Defaults& suite()
{
    return *Defaults::suite(QString::fromLatin1(kAppGroup));
}

// No value means that nothing is stored under the key. Bytes that are no JSON object come back as
// an empty object instead, so `!suiteCopy()` shows that nothing was written, not merely that
// nothing could be read.
std::optional<QJsonObject> suiteCopy()
{
    const auto data = suite().dataValue(QString::fromLatin1(kSnapshotKey));
    if (!data)
        return std::nullopt;
    return QJsonDocument::fromJson(*data).object();
}

std::optional<QJsonObject> keychainCopy()
{
    const auto data = sharedKeychainData(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    if (!data)
        return std::nullopt;
    return QJsonDocument::fromJson(*data).object();
}

// Works on its own copy, so the caller's object keeps the stamp for a later comparison.
QJsonObject withoutStamp(QJsonObject object)
{
    object.remove(QStringLiteral("updatedAt"));
    return object;
}

} // namespace

// Qt Test runs initTestCase() once, then init() before each test and each data row, and
// cleanupTestCase() at the end. The members below are therefore shared by the tests, and whatever
// one of them changes in the simulator or the settings has to be undone in init().
class WidgetSnapshotTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void members_data();
    void members();
    void changeTest_data();
    void changeTest();
    void noStatus_data();
    void noStatus();
    void cancelledWrite();
    void privateFiles();

private:
    CloudSim& sim() { return m_fixture->sim(); }
    std::unique_ptr<AppStore> signedInStore();
    // Waits until the listener has seen `count` reloads, then a little longer to
    // catch any extra one.
    void expectReloads(int count);
    // Writes the store's snapshot with the plain writer, or the awaited one when the
    // test's "awaited" column says so.
    void write(const AppStore& store);
    void addWriterColumn();

    QTemporaryDir m_root;
    std::unique_ptr<SimFixture> m_fixture;
    SimAccount m_account;
    SimCar m_car;
    ReloadListener m_listener;
    // Starts a quarter of a second past the full second, so a stamp cut to whole seconds would not
    // match. init() does not set it back: the second row of changeTest() starts 5.5 seconds later
    // than the first.
    VirtualClock m_clock{QDateTime(QDate(2026, 3, 4), QTime(10, 0, 0, 250), Qt::UTC)};
};

// The routes, the local settings and the clock have to be in place before a test starts a store.
// If a check fails here, Qt Test runs none of the tests.
void WidgetSnapshotTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_fixture = std::make_unique<SimFixture>();
    addAccountRoutes(sim(), m_account);
    addSkyvaneRoutes(sim(), m_account, m_car);
    storetest::useLocalSettings(m_root, QStringLiteral("test-snapshot"));
    Clock::setCurrent(&m_clock);
    QVERIFY(m_listener.listen());
}

void WidgetSnapshotTest::cleanupTestCase()
{
    clearStoredSession(Keychain::Prompt::never);
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    // The current clock points at a member of this object, so it is unset before the object goes
    // away.
    Clock::setCurrent(nullptr);
    m_fixture.reset();
}

void WidgetSnapshotTest::init()
{
    sim().clearScripts();
    storetest::settleKeychain(); // a logout's removals end first
    clearStoredSession(Keychain::Prompt::never);
    // With both copies gone, the first write of a test counts as a change and sends a reload.
    suite().remove(QString::fromLatin1(kSnapshotKey));
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    storedsettings::store("customCarName", QVariant());
    m_car.reset();
    // Reloads of the previous test that are still queued are delivered now, before the count goes
    // to zero. Otherwise they would count for the next test.
    QCoreApplication::processEvents();
    m_listener.count = 0;
}

// Starts a store from a session that the simulator accepts, since the tokens and the car's vin are
// copied from its own account. The car name and plate are fixed here, so a test can tell them from
// a custom name.
std::unique_ptr<AppStore> WidgetSnapshotTest::signedInStore()
{
    Session s;
    {
        // Held only while the account is copied: the block ends before the store starts and sends
        // requests to the simulator.
        QMutexLocker lock(&m_account.mutex);
        const SimVehicle& car = m_account.vehicles.first();
        s.phone = m_account.phone;
        s.accessToken = m_account.accessToken;
        s.sdkToken = m_account.sdkToken;
        s.sdkExpire = m_account.sdkExpire;
        s.asdId = m_account.asdId;
        s.dtspId = m_account.dtspId;
        s.vin = car.vin;
        s.carName = QStringLiteral("小蓝");
        s.plate = QStringLiteral("沪A12345");
        s.channel = ControlChannel::skyvane;
    }
    return storetest::startedStore<AppStore>(s);
}

void WidgetSnapshotTest::expectReloads(int count)
{
    // Waiting for "at least" lets a surplus reload through to the exact comparison after the
    // pause. A failed check leaves only this helper, and the calling test goes on.
    QVERIFY(QTest::qWaitFor([&] { return m_listener.count >= count; }, 3000));
    QTest::qWait(150);
    QCOMPARE(m_listener.count, count);
}

void WidgetSnapshotTest::write(const AppStore& store)
{
    // Tests without data rows have no tag and use the plain writer. A test with rows of its own
    // but no "awaited" column, such as members(), must call the writer directly, because QFETCH
    // aborts on a column that does not exist.
    if (QTest::currentTestFunction() && QTest::currentDataTag() && *QTest::currentDataTag()) {
        QFETCH(bool, awaited);
        if (awaited) {
            waitForTask(writeWidgetSnapshotAsync(store));
            return;
        }
    }
    writeWidgetSnapshot(store);
}

// A test that uses these rows runs twice, once for each writer, with the same expectations.
void WidgetSnapshotTest::addWriterColumn()
{
    QTest::addColumn<bool>("awaited");
    QTest::newRow("plain") << false;
    QTest::newRow("awaited") << true;
}

// --- Members ---

void WidgetSnapshotTest::members_data()
{
    using namespace constants;
    QTest::addColumn<QJsonObject>("status"); // members set on the car's status (null removes)
    QTest::addColumn<QJsonObject>("expected"); // members of the snapshot

    const auto windows = [](const QJsonValue& v) {
        return QJsonObject{
            {windowFrontLeftKey(), v}, {windowFrontRightKey(), v}, {windowRearLeftKey(), v}, {windowRearRightKey(), v}};
    };
    // Members of the second object replace those of the first: windows("2") merged with a rear
    // right "3" leaves three windows at "2" and one at "3".
    const auto merged = [](QJsonObject a, const QJsonObject& b) {
        for (auto it = b.begin(); it != b.end(); ++it)
            a.insert(it.key(), it.value());
        return a;
    };

    QTest::newRow("closed and online") << merged(windows("2"), {{onlineKey(), "1"}})
                                       << QJsonObject{{"windowsClosed", true}, {"online", true}};
    // The status may carry numbers instead of strings. The flags have to come out the same, and
    // 420 and 7.5 have to become the texts "420" and "7.5".
    QTest::newRow("numbers") << merged(windows(2), {{onlineKey(), 1}, {rangeKey(), 420}, {averageFuelKey(), 7.5}})
                             << QJsonObject{{"windowsClosed", true},
                                            {"online", true},
                                            {"mileageSurplus", "420"},
                                            {"averageFuel", "7.5"}};
    QTest::newRow("one window open") << merged(windows("2"), {{windowRearRightKey(), "3"}, {onlineKey(), "0"}})
                                     << QJsonObject{{"windowsClosed", false}, {"online", false}};
    // One unknown window is enough for windowsClosed to be false, though the other three are at
    // "2". A missing fuel level and an empty door lock both become "-".
    QTest::newRow("fields missing") << merged(
        windows("2"),
        {{windowFrontLeftKey(), QJsonValue::Null},
         {onlineKey(), QJsonValue::Null},
         {fuelLevelKey(), QJsonValue::Null},
         {doorLockKey(),
          ""}}) << QJsonObject{{"windowsClosed", false}, {"online", false}, {"oilSurplus", "-"}, {"doorLock", "-"}};
    QTest::newRow("online dash") << QJsonObject{{onlineKey(), "-"}} << QJsonObject{{"online", false}};
}

// Fourteen members of fixed types; both copies hold the same record.
void WidgetSnapshotTest::members()
{
    QFETCH(QJsonObject, status);
    QFETCH(QJsonObject, expected);
    {
        // The status is edited before the store starts, so the first fetch already brings the
        // row's values.
        QMutexLocker lock(&m_car.mutex);
        for (auto it = status.begin(); it != status.end(); ++it) {
            if (it.value().isNull())
                m_car.status.remove(it.key());
            else
                m_car.status.insert(it.key(), it.value());
        }
    }
    // The surrounding spaces have to be gone in the snapshot, and this name has to win over the
    // session's 小蓝.
    Settings::instance().setCustomCarName(QStringLiteral("  小白 "));
    auto store = signedInStore();
    writeWidgetSnapshot(*store);

    const auto stored = suiteCopy();
    QVERIFY(stored);
    // The suite copy is known to exist here, so equality also proves that the keychain copy was
    // written.
    QCOMPARE(keychainCopy(), stored);
    QCOMPARE(stored->size(), 14);
    for (const QString& member : kTextMembers)
        QVERIFY2(stored->value(member).isString(), qPrintable(member));
    QVERIFY(stored->value("windowsClosed").isBool());
    QVERIFY(stored->value("online").isBool());
    // The stamp is in seconds with a fraction: a clock at 10:00:00.250 gives a number ending in
    // .25.
    QCOMPARE(stored->value("updatedAt").toDouble(), m_clock.now().toMSecsSinceEpoch() / 1000.0);
    QCOMPARE(stored->value("carName").toString(), QStringLiteral("小白"));
    QCOMPARE(stored->value("plate").toString(), QStringLiteral("沪A12345"));
    QCOMPARE(stored->value("doorLock").isString(), true);
    // Only the members that the row names are compared; the others have had their types checked
    // above.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(stored->value(it.key()), it.value());
}

// --- Change test and reload ---

// A first write reloads once. A write that differs only in its time stamp rewrites
// the keychain copy alone and reloads nothing; a custom name alone is a change; a
// suite copy that is no JSON object is overwritten.
void WidgetSnapshotTest::changeTest_data()
{
    addWriterColumn();
}

void WidgetSnapshotTest::changeTest()
{
    auto store = signedInStore();
    write(*store);
    expectReloads(1);
    const QJsonObject first = *suiteCopy();

    m_clock.advance(std::chrono::milliseconds(5500));
    write(*store);
    QCOMPARE(suiteCopy(), std::optional<QJsonObject>(first)); // keeps the earlier stamp
    const QJsonObject keychain = *keychainCopy();
    QCOMPARE(withoutStamp(keychain), withoutStamp(first));
    // On the first row the suite keeps 10:00:00.25 while the keychain copy moves on to
    // 10:00:05.75.
    QCOMPARE(keychain.value("updatedAt").toDouble(), first.value("updatedAt").toDouble() + 5.5);

    // Reloads arrive in order: had the unchanged write sent one, this would be the third.
    Settings::instance().setCustomCarName(QStringLiteral("小红"));
    write(*store);
    expectReloads(2);
    QCOMPARE(suiteCopy()->value("carName").toString(), QStringLiteral("小红"));
    QCOMPARE(keychainCopy(), suiteCopy());

    // An array parses as JSON but is no object. The name is the same as in the write before, so
    // the third reload can only come from the suite copy being unusable.
    suite().setValue(QString::fromLatin1(kSnapshotKey), QByteArray("[1,2]"));
    write(*store);
    expectReloads(3);
    QCOMPARE(suiteCopy()->value("carName").toString(), QStringLiteral("小红"));
}

void WidgetSnapshotTest::noStatus_data()
{
    addWriterColumn();
}

// Without a status nothing is written or reloaded, even with a session.
void WidgetSnapshotTest::noStatus()
{
    // The failing answer has to be scripted before the store starts, or its first fetch would
    // bring a status. The check on hasData() confirms that the test really begins without one.
    sim().script(QStringLiteral("skyvane.status"), SimAnswer::raw(500, "down"));
    auto store = signedInStore();
    QVERIFY(!store->status().hasData());
    write(*store);
    QVERIFY(!suiteCopy());
    QVERIFY(!keychainCopy());

    // Order on the bus: a reload from the empty write would arrive before this one.
    sim().clearScripts();
    // Each poll starts another refresh without awaiting it, so the status usually shows in a later
    // poll. The script is cleared first, since these refreshes would otherwise get the 500 as
    // well.
    QVERIFY(QTest::qWaitFor(
        [&] {
            startDetached(store->refresh(true), "test refresh");
            return store->status().hasData();
        },
        3000));
    write(*store);
    expectReloads(1);
}

// An awaited write cancelled before its turn writes nothing and reloads nothing.
void WidgetSnapshotTest::cancelledWrite()
{
    auto store = signedInStore();
    CancellationToken cancel;
    // Cancelled before the task is even created, so the write has no moment in which it could run.
    cancel.cancel();
    waitForTask(writeWidgetSnapshotAsync(*store, cancel));
    QVERIFY(!suiteCopy());
    QVERIFY(!keychainCopy());
    // Order on the bus: a reload from the cancelled write would arrive before this one.
    writeWidgetSnapshot(*store);
    expectReloads(1);
}

// After a login and a snapshot, every file the program wrote is the owner's alone,
// and so is every folder it made for them (the process's umask would allow more).
void WidgetSnapshotTest::privateFiles()
{
    // Keychain work left over from init() ends before the locations change below.
    storetest::settleKeychain();
    QTemporaryDir root;
    QVERIFY(root.isValid());
    Defaults::setLocations(root.filePath(QStringLiteral("config")), root.filePath(QStringLiteral("data")));
    // Under this umask a file made without an explicit mode would end up as 0644 and a folder as
    // 0755, so the strict modes below cannot come from the environment.
    const mode_t umaskBefore = ::umask(022);
    // Runs on a failed check too. Being declared between the folder and the store, it acts after
    // the store is gone and before the temporary folder is deleted.
    const auto restore = qScopeGuard([&] {
        ::umask(umaskBefore);
        storetest::settleKeychain();
        storetest::useLocalSettings(m_root, QStringLiteral("test-snapshot"));
    });

    AppStore store;
    storetest::waitForRestore(store);
    QCOMPARE(waitForTask(store.requestSmsCode(m_account.phone)), QStringLiteral("验证码已发送"));
    waitForTask(store.login(m_account.phone, m_account.smsCode));
    QVERIFY(store.hasSession());
    QTRY_VERIFY(!store.checkin()->running()); // its outcome is in the settings
    waitForTask(writeWidgetSnapshotAsync(store));
    expectReloads(1);
    storetest::settleKeychain();

    QStringList files;
    // Hidden and System bring in dot files and broken links, which a plain listing would leave
    // out.
    QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        // lstat judges a link itself instead of the file it points to.
        QVERIFY(::lstat(QFile::encodeName(path).constData(), &st) == 0);
        const QString relative = QDir(root.path()).relativeFilePath(path);
        const mode_t expected = S_ISDIR(st.st_mode) ? 0700 : 0600;
        // The mask also covers the setuid, setgid and sticky bits. A folder left at 0755 would be
        // reported in octal, as "config is 755".
        QVERIFY2((st.st_mode & 07777) == expected,
                 qPrintable(QStringLiteral("%1 is %2").arg(relative).arg(st.st_mode & 07777, 0, 8)));
        if (!S_ISDIR(st.st_mode))
            files << relative;
    }
    files.sort();
    // The exact list also catches leftovers, such as a temporary file that was never renamed or
    // removed.
    QCOMPARE(files,
             (QStringList{QStringLiteral("config/TovrenCar/settings.json"),
                          QStringLiteral("data/group.5b2fa91c07d3e6a4.5/defaults.json")}));
}

// A QCoreApplication is enough for the event loop and D-Bus, so the test needs no display.
QTEST_GUILESS_MAIN(WidgetSnapshotTest)

#include "test_widgetsnapshot.moc"

/*
 * Checks how the widget's button and tile selections are catalogued, normalised, loaded and saved.
 * A selection lives in two places under the same key, the app-group suite and the shared keychain;
 * loading tries the suite, then the keychain, then the defaults. The data-driven tests run one
 * body for both selections, picked by a bool that the small helpers turn into a key or a class.
 * Stores are cleared and the reload counter zeroed before each test row, so rows do not depend on
 * each other. The test profile has to be in place before the catalogues are used, because the
 * odometer tile's id comes from it.
 */
#include "widgetconfig/widgetconfig.h"

#include "cloudcore/sharedstore.h"

#include "cloudsim/testprofile.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Raised by the reloader that initTestCase() installs and zeroed by init(), so a test reads just
// its own reloads: 0 after loading, 1 after one save.
int reloads = 0;

// The same key names the selection in the suite and in the keychain.
QString key(bool buttons)
{
    return QString::fromLatin1(buttons ? kWidgetButtonsKey : kWidgetDataKey);
}

// The test class has slots named load and save, which hide these helpers inside its methods; the
// calls there need the leading ::.
QStringList load(bool buttons)
{
    return buttons ? WidgetButtonsConfig::load() : WidgetDataConfig::load();
}

void save(bool buttons, const QStringList& ids)
{
    if (buttons)
        WidgetButtonsConfig::save(ids);
    else
        WidgetDataConfig::save(ids);
}

// Takes one field of the items in catalogue order, so comparing the result checks the order and
// the length as well as the values.
QStringList column(const QList<WidgetCatalogueItem>& items, QString WidgetCatalogueItem::*field)
{
    QStringList out;
    for (const WidgetCatalogueItem& item : items)
        out.append(item.*field);
    return out;
}

// Looked up anew on each call because a test moves the locations. The result is null when the
// suite cannot be opened, which saveWithoutSuite() relies on.
Defaults* suite()
{
    return Defaults::suite(QString::fromLatin1(kAppGroup));
}

} // namespace

class WidgetConfigTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs this before each data row, not just once per test function.
    void init();
    void cleanupTestCase();
    void catalogues();
    void normalize_data();
    void normalize();
    void load_data();
    void load();
    void damagedSuiteFile();
    void save_data();
    void save();
    void saveWithoutSuite();

private:
    // Holds the config and data folders and the blocking file of saveWithoutSuite(); the directory
    // is removed with the test object.
    QTemporaryDir m_root;
    QTemporaryDir m_profileDir;
    QString m_odometer; // the odometer's status key in the test profile
};

void WidgetConfigTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    const TestProfile profile = TestProfile::generate(1);
    QVERIFY(profile.writeTo(m_profileDir.path()));
    // Taken from the generated profile rather than written out here, so the expected lists follow
    // whatever id the profile holds.
    m_odometer = profile.plain.value(QStringLiteral("odometerKey"));
    QVERIFY(!m_odometer.isEmpty());
    qputenv("TOVREN_CLOUD_PROFILE",
            m_profileDir.filePath(QString::fromLatin1(TestProfile::profileFileName)).toLocal8Bit());
    Defaults::setLocations(m_root.filePath(QStringLiteral("config")), m_root.filePath(QStringLiteral("data")));
    // The process id keeps the keychain items of test runs going on at the same time apart.
    Keychain::setScope(QStringLiteral("test-widgetconfig-%1").arg(QCoreApplication::applicationPid()));
    // Replaces the timeline reload with a counter, so the tests can tell whether a reload was
    // asked for.
    setWidgetTimelineReloader([] { ++reloads; });
}

void WidgetConfigTest::init()
{
    // Both selections are cleared in both stores, since load() also checks the selection its row
    // does not set.
    for (const bool buttons : {true, false}) {
        QVERIFY(suite());
        suite()->remove(key(buttons));
        sharedKeychainDelete(key(buttons), Keychain::Prompt::never);
    }
    reloads = 0;
}

void WidgetConfigTest::cleanupTestCase()
{
    // Keychain items are not under the temporary directories and would outlive the run, unlike the
    // suite's files.
    sharedKeychainDelete(key(true), Keychain::Prompt::never);
    sharedKeychainDelete(key(false), Keychain::Prompt::never);
}

void WidgetConfigTest::catalogues()
{
    const auto& buttons = WidgetButtonsConfig::all();
    QCOMPARE(column(buttons, &WidgetCatalogueItem::id),
             QStringList({"lock", "air", "engine", "find", "windows", "windowVentilate", "sunroof", "sunroofTilt",
                          "trunk", "seatHeat"}));
    QCOMPARE(column(buttons, &WidgetCatalogueItem::name),
             QStringList({"锁车开关", "空调开关", "发动机开关", "寻车", "车窗开关", "车窗通风", "天窗开关", "天窗翘起",
                          "解锁后备箱", "主驾座椅加热开关"}));
    QCOMPARE(column(buttons, &WidgetCatalogueItem::icon),
             QStringList({"lock.fill", "snowflake", "power", "megaphone.fill", "arrow.up.arrow.down", "wind", "sun.max",
                          "sun.haze", "car.rear.fill", "flame.fill"}));
    QCOMPARE(WidgetButtonsConfig::defaultIDs(), QStringList({"lock", "engine", "find", "air"}));
    // Eight old ids lead to four current ones: the separate on and off, or open and close, actions
    // became one toggle. For example, start and engineStop both map to engine.
    const QHash<QString, QString> legacy{{"start", "engine"},        {"engineStop", "engine"},
                                         {"windowOpen", "windows"},  {"windowClose", "windows"},
                                         {"sunroofOpen", "sunroof"}, {"sunroofClose", "sunroof"},
                                         {"seatHeatOn", "seatHeat"}, {"seatHeatOff", "seatHeat"}};
    QCOMPARE(WidgetButtonsConfig::legacyMap(), legacy);

    const auto& tiles = WidgetDataConfig::all();
    QCOMPARE(column(tiles, &WidgetCatalogueItem::id),
             QStringList({"oil", "range", "fuel", m_odometer, "door", "window", "air"}));
    QCOMPARE(column(tiles, &WidgetCatalogueItem::name),
             QStringList({"油量", "续航里程", "平均油耗", "总里程", "车门状态", "车窗状态", "空调状态"}));
    QCOMPARE(column(tiles, &WidgetCatalogueItem::icon),
             QStringList({"fuelpump", "road.lanes", "gauge", "speedometer", "door.left.hand.closed", "macwindow",
                          "snowflake"}));
    QCOMPARE(WidgetDataConfig::defaultIDs(), QStringList({"oil", "range", "fuel", m_odometer}));

    // item() looks in its own catalogue only and maps no old ids; "air" is in both.
    for (const auto& entry : buttons)
        QCOMPARE(WidgetButtonsConfig::item(entry.id), entry);
    for (const auto& entry : tiles)
        QCOMPARE(WidgetDataConfig::item(entry.id), entry);
    QCOMPARE(WidgetButtonsConfig::item("air")->name, QStringLiteral("空调开关"));
    QCOMPARE(WidgetDataConfig::item("air")->name, QStringLiteral("空调状态"));
    QVERIFY(!WidgetButtonsConfig::item("oil"));
    QVERIFY(!WidgetButtonsConfig::item("start"));
    QVERIFY(!WidgetButtonsConfig::item(""));
    QVERIFY(!WidgetDataConfig::item("lock"));
    // This is the name of the profile entry that holds the odometer's id, not the id itself.
    QVERIFY(!WidgetDataConfig::item("odometerKey"));
}

void WidgetConfigTest::normalize_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty") << QStringList() << QStringList();
    QTest::newRow("whole catalogue unchanged") << column(WidgetButtonsConfig::all(), &WidgetCatalogueItem::id)
                                               << column(WidgetButtonsConfig::all(), &WidgetCatalogueItem::id);
    QTest::newRow("order kept") << QStringList{"trunk", "air", "lock"} << QStringList{"trunk", "air", "lock"};
    QTest::newRow("old seat heat ids merge")
        << QStringList{"seatHeatOn", "seatHeatOff", "lock"} << QStringList{"seatHeat", "lock"};
    // start becomes engine first, and the engine that follows is then a repeat, so the result is
    // lock, engine.
    QTest::newRow("old id before present id")
        << QStringList{"lock", "start", "engine"} << QStringList{"lock", "engine"};
    // The order is that of first appearance after mapping: the first four ids give sunroof,
    // windows, engine and seatHeat, and the last four map to the same ids and are dropped.
    QTest::newRow("every old id") << QStringList{"sunroofClose", "windowClose", "engineStop", "seatHeatOff",
                                                 "sunroofOpen",  "windowOpen",  "start",      "seatHeatOn"}
                                  << QStringList{"sunroof", "windows", "engine", "seatHeat"};
    QTest::newRow("repeats dropped") << QStringList{"find", "lock", "find", "lock"} << QStringList{"find", "lock"};
    // Matching is by exact case, so Lock is unknown, and so are the tile ids oil and door.
    QTest::newRow("unknown dropped") << QStringList{"honk", "lock", "", "Lock", "oil", "door"} << QStringList{"lock"};
    // Nothing is left, and normalize() returns the empty list instead of the defaults.
    QTest::newRow("only unknown") << QStringList{"x", "y"} << QStringList();
}

void WidgetConfigTest::normalize()
{
    QFETCH(QStringList, ids);
    QFETCH(QStringList, expected);
    QCOMPARE(WidgetButtonsConfig::normalize(ids), expected);
}

// A row gives the raw value put in each store and the list that loading must return. The rows
// separate a stored empty selection, which is kept, from a missing or malformed one, which passes
// the search on to the next place.
void WidgetConfigTest::load_data()
{
    QTest::addColumn<bool>("buttons");
    QTest::addColumn<QVariant>("suiteValue"); // invalid: absent
    QTest::addColumn<QByteArray>("keychain"); // null: absent
    QTest::addColumn<QStringList>("expected");

    const QVariant none;
    const QByteArray absent;
    const QStringList buttonDefaults{"lock", "engine", "find", "air"};
    const QStringList tileDefaults{"oil", "range", "fuel", m_odometer};
    auto list = [](const QStringList& ids) { return QVariant(ids); };

    QTest::newRow("buttons: nothing stored") << true << none << absent << buttonDefaults;
    // An empty list is a choice the user can make: it wins over the keychain's trunk and does not
    // bring the defaults back.
    QTest::newRow("buttons: empty suite list") << true << list({}) << QByteArray(R"(["trunk"])") << QStringList();
    QTest::newRow("buttons: suite before keychain, normalised")
        << true << list({"seatHeatOn", "seatHeatOff", "lock"}) << QByteArray(R"(["trunk"])")
        << QStringList{"seatHeat", "lock"};
    QTest::newRow("buttons: suite with unknown and old ids")
        << true << list({"lock", "honk", "start", "engine"}) << absent << QStringList{"lock", "engine"};
    // One element that is not a string rejects the whole suite value, so lock is not rescued from
    // it. The keychain list is used instead and normalised too: start becomes engine.
    QTest::newRow("buttons: suite array holding a number")
        << true << QVariant(QVariantList{QStringLiteral("lock"), 5}) << QByteArray(R"(["trunk","start"])")
        << QStringList{"trunk", "engine"};
    QTest::newRow("buttons: suite text, not array")
        << true << QVariant(QStringLiteral("lock")) << QByteArray(R"(["trunk"])") << QStringList{"trunk"};
    // JSON text held as bytes does not count as a list in the suite, though the same text is the
    // right form in the keychain.
    QTest::newRow("buttons: suite data, not array")
        << true << QVariant(QByteArray(R"(["lock"])")) << QByteArray(R"(["trunk"])") << QStringList{"trunk"};
    QTest::newRow("buttons: suite nested array") << true << QVariant(QVariantList{QVariant(QStringList{"lock"})})
                                                 << QByteArray(R"(["trunk"])") << QStringList{"trunk"};
    QTest::newRow("buttons: keychain only")
        << true << none << QByteArray(R"(["windowOpen","windowClose","sunroofTilt","x"])")
        << QStringList{"windows", "sunroofTilt"};
    QTest::newRow("buttons: keychain empty array") << true << none << QByteArray("[]") << QStringList();
    QTest::newRow("buttons: keychain not JSON") << true << none << QByteArray("lock") << buttonDefaults;
    // An empty but non-null array, so load() does store it. Empty text is not a JSON array and
    // leads to the defaults, unlike the "[]" above.
    QTest::newRow("buttons: keychain empty text") << true << none << QByteArray("") << buttonDefaults;
    QTest::newRow("buttons: keychain array holding a number")
        << true << none << QByteArray(R"(["trunk",1])") << buttonDefaults;
    QTest::newRow("buttons: keychain object") << true << none << QByteArray(R"({"ids":["trunk"]})") << buttonDefaults;
    QTest::newRow("buttons: both damaged")
        << true << QVariant(QVariantList{true}) << QByteArray(R"(["trunk",)") << buttonDefaults;

    QTest::newRow("tiles: nothing stored") << false << none << absent << tileDefaults;
    QTest::newRow("tiles: empty suite list") << false << list({}) << QByteArray(R"(["door"])") << QStringList();
    // Tiles are filtered but not deduplicated, where the buttons' normalize() would drop the
    // second oil.
    QTest::newRow("tiles: repeats stay") << false << list({"oil", "oil", "door"}) << absent
                                         << QStringList{"oil", "oil", "door"};
    // lock is a button, start an old button id, odometerKey a profile entry name and x unknown,
    // which leaves window and the real odometer id.
    QTest::newRow("tiles: unknown, button and old ids dropped")
        << false << list({"window", "lock", "start", "odometerKey", "x", m_odometer}) << absent
        << QStringList{"window", m_odometer};
    QTest::newRow("tiles: suite array holding a number") << false << QVariant(QVariantList{QStringLiteral("oil"), 1.5})
                                                         << QByteArray(R"(["air","oil"])") << QStringList{"air", "oil"};
    QTest::newRow("tiles: keychain only")
        << false << none << QByteArray(R"(["door","x","door"])") << QStringList{"door", "door"};
    // The null element rejects the whole array, door included, and with no suite value the
    // defaults remain.
    QTest::newRow("tiles: keychain not an array of strings")
        << false << none << QByteArray(R"(["door",null])") << tileDefaults;
}

void WidgetConfigTest::load()
{
    QFETCH(bool, buttons);
    QFETCH(QVariant, suiteValue);
    QFETCH(QByteArray, keychain);
    QFETCH(QStringList, expected);

    if (suiteValue.isValid()) {
        suite()->setValue(key(buttons), suiteValue);
        // Shows that the value really is stored, so a row that falls back to the keychain does so
        // because of the value's form and not because the suite is empty.
        QVERIFY(suite()->contains(key(buttons)));
    }
    // Tests for null rather than empty, so that the row with empty text still writes an item.
    if (!keychain.isNull())
        sharedKeychainSet(keychain, key(buttons));

    QCOMPARE(::load(buttons), expected);
    // The other selection is stored under its own key.
    QCOMPARE(::load(!buttons),
             buttons ? QStringList({"oil", "range", "fuel", m_odometer})
                     : QStringList({"lock", "engine", "find", "air"}));
    // Loading must not ask for a reload, even when it had to fall back or drop ids.
    QCOMPARE(reloads, 0);
}

// Both selections share one suite file, so damage to it loses both. The buttons have a keychain
// copy and recover trunk from it; the tiles have none and get their defaults.
void WidgetConfigTest::damagedSuiteFile()
{
    suite()->setValue(key(true), QStringList{"lock"});
    suite()->setValue(key(false), QStringList{"oil"});
    sharedKeychainSet(R"(["trunk"])", key(true));
    QFile file(suite()->filePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text stops after the key, which makes the file invalid JSON. It is written past
    // Defaults, so the loads below have to notice that the file changed.
    file.write("{\"widgetButtons.v1\": ");
    file.close();

    QCOMPARE(WidgetButtonsConfig::load(), QStringList{"trunk"});
    QCOMPARE(WidgetDataConfig::load(), QStringList({"oil", "range", "fuel", m_odometer}));
}

// Saving writes the ids untouched, with unknown, repeated and old ones included; cleaning happens
// on loading. So lock, honk, lock, start is stored in full and loads as lock, engine.
void WidgetConfigTest::save_data()
{
    QTest::addColumn<bool>("buttons");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QByteArray>("keychainText");
    QTest::addColumn<QStringList>("loaded");

    QTest::newRow("buttons stored as given")
        << true << QStringList{"lock", "honk", "lock", "start"} << QByteArray(R"(["lock","honk","lock","start"])")
        << QStringList{"lock", "engine"};
    QTest::newRow("buttons empty") << true << QStringList() << QByteArray("[]") << QStringList();
    QTest::newRow("tiles stored as given")
        << false << QStringList{"door", "x", "door", "世界"} << QByteArray(R"(["door","x","door","世界"])")
        << QStringList{"door", "door"};
    QTest::newRow("tiles empty") << false << QStringList() << QByteArray("[]") << QStringList();
}

void WidgetConfigTest::save()
{
    QFETCH(bool, buttons);
    QFETCH(QStringList, ids);
    QFETCH(QByteArray, keychainText);
    QFETCH(QStringList, loaded);

    // Older values in both places are replaced.
    suite()->setValue(key(buttons), QStringList{"air"});
    sharedKeychainSet(R"(["air"])", key(buttons));

    ::save(buttons, ids);

    // One save writes two stores but asks for a single reload.
    QCOMPARE(reloads, 1);
    const QVariant stored = suite()->value(key(buttons));
    // The suite hands the value back as a general list, not as a QStringList, so it is converted
    // before the comparison.
    QCOMPARE(stored.typeId(), QMetaType::QVariantList);
    QCOMPARE(stored.toStringList(), ids);
    QCOMPARE(sharedKeychainData(key(buttons), Keychain::Prompt::never), std::optional<QByteArray>(keychainText));
    // Saving one selection must leave the other's key absent in both stores.
    QVERIFY(!suite()->contains(key(!buttons)));
    QVERIFY(!sharedKeychainData(key(!buttons), Keychain::Prompt::never));
    QCOMPARE(::load(buttons), loaded);

    // The keychain copy alone gives the same selection.
    suite()->remove(key(buttons));
    QCOMPARE(::load(buttons), loaded);
}

void WidgetConfigTest::saveWithoutSuite()
{
    // A data root that cannot hold folders: the app-group suite does not open.
    const QString blocker = m_root.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The data root is now a regular file, so no folder can be created below it.
    Defaults::setLocations(m_root.filePath(QStringLiteral("config")), blocker);
    // A failed QVERIFY or QCOMPARE returns from the method early; the guard puts the usual
    // locations back in that case too.
    const auto restore = qScopeGuard([this] {
        Defaults::setLocations(m_root.filePath(QStringLiteral("config")), m_root.filePath(QStringLiteral("data")));
    });
    // Confirms the setup: if the suite opened after all, the checks below would prove nothing
    // about the keychain alone.
    QVERIFY(!suite());

    WidgetButtonsConfig::save({"trunk", "seatHeatOn"});
    WidgetDataConfig::save({"door"});

    // Both saves still ask for a reload although the suite could not be written.
    QCOMPARE(reloads, 2);
    QCOMPARE(sharedKeychainString(key(true), Keychain::Prompt::never),
             std::optional<QString>(R"(["trunk","seatHeatOn"])"));
    // The keychain holds seatHeatOn as it was given, and loading turns it into seatHeat.
    QCOMPARE(WidgetButtonsConfig::load(), QStringList({"trunk", "seatHeat"}));
    QCOMPARE(WidgetDataConfig::load(), QStringList{"door"});
}

QTEST_GUILESS_MAIN(WidgetConfigTest)
#include "test_widgetconfig.moc"

/*
 * Tests how a WidgetSnapshot is built from a vehicle status, turned into JSON and back, and kept
 * as two stored copies, one in a Defaults suite and one in the shared keychain. initTestCase
 * points the profile, the Defaults folders and the keychain scope at places of the test's own
 * before anything is stored, and init clears both copies before each test and each data row. The
 * helpers read and write the copies as raw bytes, past WidgetSnapshot, so that damaged data can be
 * planted and the written result compared member by member. Car names tell the copies apart.
 */
#include "widgetsnapshot/widgetsnapshot.h"

#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "cloudsim/testprofile.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kNone; // a null column value: no stored copy

// The fraction shows that the time is not cut to whole seconds on its way through JSON.
const double kWritten = 1767601815.25;

// Dereferences the suite without a check, so it may be called only after initTestCase has verified
// that the suite opens.
Defaults& suite()
{
    return *Defaults::suite(QString::fromLatin1(kAppGroup));
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Gives nullopt when nothing is stored. Bytes that are not a JSON object give an empty object
// instead, which still differs from a complete record in a comparison.
std::optional<QJsonObject> suiteCopy()
{
    const auto data = suite().dataValue(QString::fromLatin1(kSnapshotKey));
    return data ? std::optional<QJsonObject>(QJsonDocument::fromJson(*data).object()) : std::nullopt;
}

// Same result type as suiteCopy, so the two copies can be compared directly.
std::optional<QJsonObject> keychainCopy()
{
    const auto data = sharedKeychainData(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    return data ? std::optional<QJsonObject>(QJsonDocument::fromJson(*data).object()) : std::nullopt;
}

// Stores the two copies as given; a null one is removed.
void storeCopies(const QByteArray& suiteBytes, const QByteArray& keychainBytes)
{
    // Both are removed first, so a null argument leaves no copy and nothing of an earlier state
    // survives.
    suite().remove(QString::fromLatin1(kSnapshotKey));
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    // Tests for null and not for empty: only a null array such as kNone means that there is no
    // copy.
    if (!suiteBytes.isNull())
        suite().setValue(QString::fromLatin1(kSnapshotKey), suiteBytes);
    if (!keychainBytes.isNull())
        sharedKeychainSet(keychainBytes, QString::fromLatin1(kSnapshotKeychainKey));
}

// A complete stored snapshot with the given car name.
QJsonObject storedJson(const QString& carName)
{
    // Fourteen members. The car's values are text, even the numbers; the two flags are booleans
    // and updatedAt is a number. The refused rows of fromJson_data each break one of these types
    // or drop a required member.
    return {{"carName", carName},       {"plate", "沪A12345"},
            {"oilSurplus", "45"},       {"mileageSurplus", "420"},
            {"odometer", "12345"},      {"airState", "1"},
            {"averageFuel", "7.5"},     {"doorLock", "0"},
            {"engineState", "0"},       {"sunroofOperateState", "2"},
            {"dSeatHeatingState", "0"}, {"windowsClosed", true},
            {"online", true},           {"updatedAt", 1767600000.5}};
}

// Takes the object by value and returns the changed copy, so calls can be nested and the base
// object serves many rows.
QJsonObject without(QJsonObject object, const QString& key)
{
    object.remove(key);
    return object;
}

// Adds the member or replaces the one already there, again on a copy.
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<QJsonObject>)

class SnapshotRecordTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void fromStatus_data();
    void fromStatus();
    void layouts();
    void fromJson_data();
    void fromJson();
    void storedCopies_data();
    void storedCopies();
    void writeIfChanged();
    void writeWithoutSuite();

private:
    // A parked car's whole status.
    QJsonObject parkedStatus() const;

    // Holds the suite's config and data folders. Both temporary folders live as long as the test
    // object, so their paths stay valid through all the tests, and they are deleted with it.
    QTemporaryDir m_root;
    QTemporaryDir m_profileDir;
};

void SnapshotRecordTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(TestProfile::generate(1).writeTo(m_profileDir.path()));
    // The profile is generated for this run, and its path is handed over through the environment.
    qputenv("TOVREN_CLOUD_PROFILE",
            m_profileDir.filePath(QString::fromLatin1(TestProfile::profileFileName)).toLocal8Bit());
    // Comes before the first Defaults::suite call below, so the suite is opened in the temporary
    // folder.
    Defaults::setLocations(m_root.filePath(QStringLiteral("config")), m_root.filePath(QStringLiteral("data")));
    // The process id keeps the keychain items of two runs at the same time apart.
    Keychain::setScope(QStringLiteral("test-snapshotrecord-%1").arg(QCoreApplication::applicationPid()));
    QVERIFY(Defaults::suite(QString::fromLatin1(kAppGroup)));
}

void SnapshotRecordTest::cleanupTestCase()
{
    // The keychain item lies outside the temporary folders, so it has to be deleted by hand; the
    // suite's files go with m_root.
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
}

void SnapshotRecordTest::init()
{
    // QTest calls this before each data row as well, so a row never sees the copies of the row
    // before it.
    storeCopies(kNone, kNone);
}

QJsonObject SnapshotRecordTest::parkedStatus() const
{
    using namespace constants;
    // Mixes text and numbers on purpose: the range is 420 and the rear left window 2 as numbers,
    // while the fuel level and the other windows are text. The record has to read both forms
    // alike.
    return {{fuelLevelKey(), "45"},       {rangeKey(), 420},
            {odometerKey(), "12345"},     {airStateKey(), "1"},
            {averageFuelKey(), 7.5},      {doorLockKey(), "0"},
            {engineStateKey(), "0"},      {sunroofStateKey(), "2"},
            {driverSeatHeatKey(), 3},     {windowFrontLeftKey(), "2"},
            {windowFrontRightKey(), "2"}, {windowRearLeftKey(), 2},
            {windowRearRightKey(), "2"},  {onlineKey(), 1}};
}

// --- The record ---

void SnapshotRecordTest::fromStatus_data()
{
    using namespace constants;
    QTest::addColumn<QJsonObject>("status");
    QTest::addColumn<QJsonObject>("expected"); // members of the record's JSON

    const QJsonObject parked = parkedStatus();
    // The number 420 becomes "420", 7.5 becomes "7.5" and the seat's 3 becomes "3". The four
    // windows count as closed at 2, whether it comes as text or as a number, and online 1 becomes
    // true.
    QTest::newRow("parked, numbers as text") << parked << QJsonObject{{"oilSurplus", "45"},
                                                                      {"mileageSurplus", "420"},
                                                                      {"odometer", "12345"},
                                                                      {"airState", "1"},
                                                                      {"averageFuel", "7.5"},
                                                                      {"doorLock", "0"},
                                                                      {"engineState", "0"},
                                                                      {"sunroofOperateState", "2"},
                                                                      {"dSeatHeatingState", "3"},
                                                                      {"windowsClosed", true},
                                                                      {"online", true}};
    // One window of four at "3" is enough to make windowsClosed false, and the text "0" means
    // offline.
    QTest::newRow("one window open, offline") << with(with(parked, windowRearLeftKey(), "3"), onlineKey(), "0")
                                              << QJsonObject{{"windowsClosed", false}, {"online", false}};
    // A missing value and an empty one both become "-". A window that reports nothing does not
    // count as closed.
    QTest::newRow("values missing or empty")
        << with(without(without(parked, fuelLevelKey()), windowFrontLeftKey()), engineStateKey(), "")
        << QJsonObject{{"oilSurplus", "-"}, {"engineState", "-"}, {"windowsClosed", false}};
    // Even an empty status gives a whole record, with "-" for the values and offline.
    QTest::newRow("no status") << QJsonObject()
                               << QJsonObject{{"doorLock", "-"}, {"averageFuel", "-"}, {"online", false}};
}

// status -> record -> JSON -> record: the record reads back unchanged, through the
// stored bytes as well.
void SnapshotRecordTest::fromStatus()
{
    QFETCH(QJsonObject, status);
    QFETCH(QJsonObject, expected);
    const WidgetSnapshot record = WidgetSnapshot::fromStatus(VehicleStatus::fromJson(status), QStringLiteral("小蓝"),
                                                             QStringLiteral("沪A12345"), kWritten);
    const QJsonObject object = record.toJson();
    // Holds for the empty status too: a value the car did not report is written as "-", not left
    // out.
    QCOMPARE(object.size(), 14);
    QCOMPARE(object.value("carName"), QJsonValue("小蓝"));
    QCOMPARE(object.value("plate"), QJsonValue("沪A12345"));
    QCOMPARE(object.value("updatedAt"), QJsonValue(kWritten));
    // Compares the members the row names and no others, so a row needs to list just what it is
    // about.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(object.value(it.key()), it.value());

    // Comparing optionals turns a failed decode into an ordinary mismatch, with no dereference of
    // an empty value.
    QCOMPARE(WidgetSnapshot::fromJson(object), std::optional<WidgetSnapshot>(record));
    QCOMPARE(WidgetSnapshot::fromJson(json(object)), std::optional<WidgetSnapshot>(record));
}

// The two writers' layouts of one record differ only where the car reported nothing.
void SnapshotRecordTest::layouts()
{
    using namespace constants;
    QJsonObject status = parkedStatus();
    // The two ways of reporting nothing: one key is missing, the other is present with null. Both
    // must end up as the layout's placeholder.
    status.remove(driverSeatHeatKey());
    status.insert(airStateKey(), QJsonValue::Null);
    // A car named "-" keeps its name: only status values are rewritten.
    const WidgetSnapshot record =
        WidgetSnapshot::fromStatus(VehicleStatus::fromJson(status), QStringLiteral("-"), QString(), kWritten);

    const QJsonObject app = record.toJson(WidgetSnapshot::NoValue::Dash);
    const QJsonObject widget = record.toJson(WidgetSnapshot::NoValue::Empty);
    QCOMPARE(app.value("dSeatHeatingState"), QJsonValue("-"));
    QCOMPARE(app.value("airState"), QJsonValue("-"));
    QCOMPARE(widget.value("dSeatHeatingState"), QJsonValue(""));
    QCOMPARE(widget.value("airState"), QJsonValue(""));
    QCOMPARE(widget.value("carName"), QJsonValue("-"));
    // An empty plate is "" in the widget layout, and the comparison below shows that the app
    // layout does not turn it into "-".
    QCOMPARE(widget.value("plate"), QJsonValue(""));
    // With the two unreported members taken out, all the others must be equal, the car name "-"
    // and the time among them.
    QCOMPARE(without(without(widget, "dSeatHeatingState"), "airState"),
             without(without(app, "dSeatHeatingState"), "airState"));
    QCOMPARE(widget.size(), 14);
}

void SnapshotRecordTest::fromJson_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QStringList>("absent"); // optional members read as absent

    // The object rows start from this complete record, so whether a row decodes depends on the
    // members changed in it.
    const QJsonObject full = storedJson(QStringLiteral("小蓝"));
    QTest::newRow("all fourteen") << json(full) << true << QStringList();
    QTest::newRow("extra members ignored") << json(with(full, "tyres", 4)) << true << QStringList();
    QTest::newRow("optional ones missing")
        << json(without(without(without(without(full, "averageFuel"), "engineState"), "sunroofOperateState"),
                        "dSeatHeatingState"))
        << true << QStringList{"averageFuel", "engineState", "sunroofOperateState", "dSeatHeatingState"};
    // For an optional member null reads the same as missing. A value of another type does not: the
    // first refused row puts a number in engineState, and the whole record is refused.
    QTest::newRow("optional one null") << json(with(full, "averageFuel", QJsonValue::Null)) << true
                                       << QStringList{"averageFuel"};
    // The list of absent members stays empty in these rows, as fromJson returns before it looks at
    // them.
    const auto refused = [](const char* name, const QByteArray& bytes) {
        QTest::newRow(name) << bytes << false << QStringList();
    };
    refused("optional one a number", json(with(full, "engineState", 1)));
    refused("online missing", json(without(full, "online")));
    refused("plate missing", json(without(full, "plate")));
    refused("windowsClosed as text", json(with(full, "windowsClosed", "true")));
    refused("online as a number", json(with(full, "online", 1)));
    refused("updatedAt as text", json(with(full, "updatedAt", "1767600000")));
    // Null passes for an optional member but not for a required one.
    refused("required text null", json(with(full, "doorLock", QJsonValue::Null)));
    refused("odometer a number", json(with(full, "odometer", 12345)));
    // The list is valid JSON but no object; the next row does not parse at all.
    refused("a JSON list", "[1,2]");
    refused("not JSON", "snapshot");
}

// How the widget reads a stored copy: a member that does not fit spoils the record.
void SnapshotRecordTest::fromJson()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, decodes);
    QFETCH(QStringList, absent);
    const std::optional<WidgetSnapshot> record = WidgetSnapshot::fromJson(bytes);
    QCOMPARE(record.has_value(), decodes);
    // Refused rows end here, as the checks below dereference the record.
    if (!record)
        return;
    QCOMPARE(record->carName, QStringLiteral("小蓝"));
    QCOMPARE(record->updatedAt, 1767600000.5);
    QVERIFY(record->windowsClosed);
    // Each optional member must be absent exactly when the row lists it, so one that gets lost by
    // mistake fails as well.
    QCOMPARE(record->averageFuel.has_value(), !absent.contains("averageFuel"));
    QCOMPARE(record->engineState.has_value(), !absent.contains("engineState"));
    QCOMPARE(record->sunroofOperateState.has_value(), !absent.contains("sunroofOperateState"));
    QCOMPARE(record->dSeatHeatingState.has_value(), !absent.contains("dSeatHeatingState"));
    // Written again, an absent member stays out.
    const QJsonObject written = record->toJson();
    // With four optional members absent, 14 - 4 = 10 are written. The row with the extra member
    // gives 14, so that member is not carried along.
    QCOMPARE(written.size(), 14 - absent.size());
    for (const QString& member : absent)
        QVERIFY(!written.contains(member));
}

// --- Stored copies ---

void SnapshotRecordTest::storedCopies_data()
{
    QTest::addColumn<QByteArray>("suiteBytes"); // null: none
    QTest::addColumn<QByteArray>("keychainBytes"); // null: none
    QTest::addColumn<bool>("withSuite");
    QTest::addColumn<QString>("record"); // carName of stored(); empty: nothing
    QTest::addColumn<QString>("object"); // carName of storedObject(); empty: nothing

    // Each copy has its own car name, so the name that comes back tells which copy was read.
    const QByteArray suiteCopy = json(storedJson(QStringLiteral("套件")));
    const QByteArray keychainCopy = json(storedJson(QStringLiteral("钥匙串")));
    // A valid object with a name but without the required members: storedObject can return it,
    // stored cannot.
    const QByteArray partial = json(QJsonObject{{"carName", "残缺"}});

    QTest::newRow("suite first") << suiteCopy << keychainCopy << true << "套件"
                                 << "套件";
    // Bytes that do not parse make both functions fall back to the keychain copy; the next row
    // shows the same for JSON that is not an object.
    QTest::newRow("suite copy not JSON") << QByteArray("{broken") << keychainCopy << true << "钥匙串"
                                         << "钥匙串";
    QTest::newRow("suite copy a list") << QByteArray("[1,2]") << keychainCopy << true << "钥匙串"
                                       << "钥匙串";
    // A suite object that does not decode is still the plain object of single members.
    QTest::newRow("suite copy lacks members") << partial << keychainCopy << true << "钥匙串"
                                              << "残缺";
    QTest::newRow("keychain copy only") << kNone << keychainCopy << true << "钥匙串"
                                        << "钥匙串";
    // The suite copy is stored in this row too, but the test passes a null suite, so the keychain
    // copy is the one found.
    QTest::newRow("no suite") << suiteCopy << keychainCopy << false << "钥匙串"
                              << "钥匙串";
    // A bare JSON string is not an object and "{" does not parse, so neither function finds
    // anything.
    QTest::newRow("both damaged") << QByteArray("\"x\"") << QByteArray("{") << true << QString() << QString();
    // The two functions part here: the suite's object is not a whole record and the keychain copy
    // is a list, so stored gives nothing while storedObject still returns the suite's object.
    QTest::newRow("keychain copy damaged too") << partial << QByteArray("[]") << true << QString() << "残缺";
    QTest::newRow("nothing stored") << kNone << kNone << true << QString() << QString();
}

void SnapshotRecordTest::storedCopies()
{
    QFETCH(QByteArray, suiteBytes);
    QFETCH(QByteArray, keychainBytes);
    QFETCH(bool, withSuite);
    QFETCH(QString, record);
    QFETCH(QString, object);
    storeCopies(suiteBytes, keychainBytes);
    // A null pointer stands for a suite that could not be opened.
    Defaults* from = withSuite ? &suite() : nullptr;

    const std::optional<WidgetSnapshot> stored = WidgetSnapshot::stored(from);
    // In both name columns an empty text means that no value is expected.
    QCOMPARE(stored.has_value(), !record.isEmpty());
    if (stored)
        QCOMPARE(stored->carName, record);
    const std::optional<QJsonObject> plain = WidgetSnapshot::storedObject(from);
    QCOMPARE(plain.has_value(), !object.isEmpty());
    if (plain)
        QCOMPARE(plain->value("carName").toString(), object);
}

// Written when anything but updatedAt changed: then both copies. An unchanged record
// with a new time rewrites the keychain copy alone; a suite copy that is no object
// is overwritten.
void SnapshotRecordTest::writeIfChanged()
{
    const WidgetSnapshot first = WidgetSnapshot::fromStatus(VehicleStatus::fromJson(parkedStatus()),
                                                            QStringLiteral("小蓝"), QString(), kWritten);
    // Nothing is stored yet, which counts as a change, so both copies are written.
    QVERIFY(first.writeIfChanged(&suite(), WidgetSnapshot::NoValue::Dash));
    QCOMPARE(suiteCopy(), std::optional<QJsonObject>(first.toJson()));
    QCOMPARE(keychainCopy(), std::optional<QJsonObject>(first.toJson()));

    WidgetSnapshot later = first;
    later.updatedAt += 5.5;
    // The time moves from 1767601815.25 to 1767601820.75 and nothing else changes, so the call
    // returns false although it does write the keychain copy.
    QVERIFY(!later.writeIfChanged(&suite(), WidgetSnapshot::NoValue::Dash));
    QCOMPARE(suiteCopy(), std::optional<QJsonObject>(first.toJson())); // keeps the earlier time
    QCOMPARE(keychainCopy(), std::optional<QJsonObject>(later.toJson()));

    // The same record in the other layout differs where the car reported nothing.
    WidgetSnapshot unreported = later;
    unreported.engineState = QStringLiteral("-");
    // The suite still holds engineState "0", so this is a change. The same call again finds its
    // own "" and returns false.
    QVERIFY(unreported.writeIfChanged(&suite(), WidgetSnapshot::NoValue::Empty));
    QVERIFY(!unreported.writeIfChanged(&suite(), WidgetSnapshot::NoValue::Empty));
    QCOMPARE(suiteCopy()->value("engineState"), QJsonValue(""));
    // The record is the same as before, but "-" against the stored "" counts as a change, so
    // writers with different layouts overwrite each other's suite copy.
    QVERIFY(unreported.writeIfChanged(&suite(), WidgetSnapshot::NoValue::Dash));
    QCOMPARE(suiteCopy()->value("engineState"), QJsonValue("-"));

    WidgetSnapshot renamed = later;
    renamed.carName = QStringLiteral("小红");
    QVERIFY(renamed.writeIfChanged(&suite(), WidgetSnapshot::NoValue::Dash));
    QCOMPARE(suiteCopy()->value("carName"), QJsonValue("小红"));
    // After a real change both copies hold the same record again, time included.
    QCOMPARE(keychainCopy(), suiteCopy());

    suite().setValue(QString::fromLatin1(kSnapshotKey), QByteArray("[1,2]"));
    // The keychain copy already holds this very record, so it is the suite copy alone that decides
    // whether there is a change.
    QVERIFY(renamed.writeIfChanged(&suite(), WidgetSnapshot::NoValue::Dash));
    QCOMPARE(suiteCopy(), std::optional<QJsonObject>(renamed.toJson()));

    // The plain write keeps no earlier time.
    later.write(&suite(), WidgetSnapshot::NoValue::Dash);
    WidgetSnapshot latest = later;
    // A change of time alone, which writeIfChanged would not pass on to the suite copy; write puts
    // the new time into both.
    latest.updatedAt += 1;
    latest.write(&suite(), WidgetSnapshot::NoValue::Dash);
    QCOMPARE(suiteCopy(), std::optional<QJsonObject>(latest.toJson()));
    QCOMPARE(keychainCopy(), suiteCopy());
}

// Without a suite there is nothing to compare with: every call writes the keychain
// copy and counts as a change; the suite's copy is left alone.
void SnapshotRecordTest::writeWithoutSuite()
{
    // A complete snapshot with another car name, so that any write to the suite would show in the
    // last check.
    storeCopies(json(storedJson(QStringLiteral("旧"))), kNone);
    const WidgetSnapshot record = WidgetSnapshot::fromStatus(VehicleStatus::fromJson(parkedStatus()),
                                                             QStringLiteral("小蓝"), QString(), kWritten);
    QVERIFY(record.writeIfChanged(nullptr, WidgetSnapshot::NoValue::Dash));
    // The same record a second time still returns true, though the keychain copy already equals
    // it.
    QVERIFY(record.writeIfChanged(nullptr, WidgetSnapshot::NoValue::Dash));
    QCOMPARE(keychainCopy(), std::optional<QJsonObject>(record.toJson()));
    QCOMPARE(suiteCopy()->value("carName"), QJsonValue("旧"));
}

QTEST_GUILESS_MAIN(SnapshotRecordTest)

#include "test_snapshotrecord.moc"

/*
 * Checks the widget's snapshot record and its storage readers against values written straight into
 * the app group's suite, the keychain and the container's picture file. The record cases take one
 * full snapshot, change or drop members, decode it and check what is derived from it, down to the
 * tile texts. The reader cases store copies in one place, in both or in neither and check which of
 * them wins. Stored copies outlive a test function, so init() wipes them and sets the virtual
 * clock back to kNow, from which the ages of busy marks are measured.
 */
#include "widgetdata/widgetdata.h"

#include "async/clock.h"
#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "widgetconfig/widgetconfig.h"
#include "widgetconfig/widgetsettings.h"

#include "widgetclient/widgetclienttestsupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace WidgetData;

namespace {

// Seconds since 1970 with half a second on top, which a double holds exactly: times 1000 it is
// 1772611200500 ms, so the clock and the ages computed from kNow agree.
const double kNow = 1772611200.5;

Defaults& suite()
{
    return *Defaults::suite(QString::fromLatin1(kAppGroup));
}

// Both copies have to go: the readers fall back to the keychain, so an item left there would
// answer for an empty suite.
void clearShared(const char* key)
{
    suite().remove(QString::fromLatin1(key));
    sharedKeychainDelete(QString::fromLatin1(key), Keychain::Prompt::never);
}

QString carImageFile()
{
    return QDir(Defaults::containerPath(QString::fromLatin1(kAppGroup))).filePath(QString::fromLatin1(kWidgetCarImageFile));
}

// Ten of these members are required for decoding; averageFuel, engineState, sunroofOperateState
// and dSeatHeatingState may be absent. The car's readings are strings, windowsClosed and online
// are booleans, and updatedAt is a number, 200 s before kNow.
QJsonObject fullSnapshot()
{
    return {{"carName", "小蓝"},       {"plate", "沪A12345"},  {"oilSurplus", "45"},       {"mileageSurplus", "420"},
            {"odometer", "12345"},     {"airState", "1"},      {"averageFuel", "7.9"},     {"doorLock", "0"},
            {"engineState", "0"},      {"sunroofOperateState", "2"}, {"dSeatHeatingState", "0"},
            {"windowsClosed", true},   {"online", true},       {"updatedAt", 1772611000.5}};
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Takes the object by value, so the caller's copy stays as it was and one base object can serve a
// whole table of rows.
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

QJsonObject without(QJsonObject object, const QString& key)
{
    object.remove(key);
    return object;
}

// For objects that must decode: value() throws on an empty result. Input that is to be rejected
// goes through decoding() instead.
Snapshot decoded(const QJsonObject& object)
{
    return WidgetSnapshot::fromJson(object).value();
}

// The full snapshot with one member set, or left out when value is undefined.
Snapshot snapshotWith(const char* name, const QJsonValue& value)
{
    return decoded(value.isUndefined() ? without(fullSnapshot(), name) : with(fullSnapshot(), name, value));
}

// One flat colour, so that the pixel carPicture() samples shows which source was read, even after
// lossy JPEG compression.
QByteArray pictureBytes(const char* format, QColor colour)
{
    QImage image(8, 5, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// Slots ending in _data fill the table for the slot of the same name, which Qt Test runs once per
// row, with init() before each row.
class WidgetDataTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void decoding_data();
    void decoding();
    void engineRunning_data();
    void engineRunning();
    void seatHeatOn_data();
    void seatHeatOn();
    void tileTexts_data();
    void tileTexts();

    void snapshotFallbacks_data();
    void snapshotFallbacks();
    void lastActionTime_data();
    void lastActionTime();
    void busyActions_data();
    void busyActions();
    void busyHolders_data();
    void busyHolders();
    void carPicture_data();
    void carPicture();
    void selections();
    void placeholder();

private:
    QTemporaryDir m_root;
    // Installed as the current clock by address, so cleanupTestCase() takes it out again before
    // this member is destroyed.
    VirtualClock m_clock{QDateTime::fromMSecsSinceEpoch(qint64(kNow * 1000), Qt::UTC)};
};

void WidgetDataTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Comes before the first use of suite() or the keychain, so that they start out on the
    // temporary settings. The process id in the name keeps two runs at the same time apart.
    widgetclienttest::useLocalSettings(m_root.path(),
                                       QStringLiteral("test-widgetdata-%1").arg(QCoreApplication::applicationPid()));
    Clock::setCurrent(&m_clock);
}

void WidgetDataTest::cleanupTestCase()
{
    // init() cleans up before a case, not after it, so the items of the last case are removed
    // here.
    for (const char* key : {kSnapshotKeychainKey, kBusyMapKey, kLastActionKey, kWidgetButtonsKey, kWidgetDataKey,
                            kWidgetCarImageKeychainKey})
        sharedKeychainDelete(QString::fromLatin1(key), Keychain::Prompt::never);
    Clock::setCurrent(nullptr);
}

void WidgetDataTest::init()
{
    m_clock.setNow(QDateTime::fromMSecsSinceEpoch(qint64(kNow * 1000), Qt::UTC));
    for (const char* key : {kBusyMapKey, kLastActionKey, kWidgetButtonsKey, kWidgetDataKey, kWidgetCarImageKeychainKey})
        clearShared(key);
    // The snapshot has one key in the suite and another in the keychain, so clearShared(), which
    // uses the same key for both, would miss a copy.
    suite().remove(QString::fromLatin1(kSnapshotKey));
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    // A picture left by an earlier row of carPicture() would win over the next row's keychain
    // copy.
    QFile::remove(carImageFile());
}

// --- The record ---

void WidgetDataTest::decoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("decodes");
    const QJsonObject full = fullSnapshot();
    QTest::newRow("all fourteen") << json(full) << true;
    // Each required member, missing and of another JSON type.
    const QList<std::pair<const char*, QJsonValue>> required{
        {"carName", 1},       {"plate", true},         {"oilSurplus", 45},    {"mileageSurplus", 420},
        {"odometer", 12345},  {"airState", 0},         {"doorLock", false},   {"windowsClosed", "true"},
        {"online", 1},        {"updatedAt", "1772611000.5"},
    };
    // A required member may be neither missing, nor null, nor of another type, even one that would
    // convert easily, such as oilSurplus 45 for "45" or online 1 for true.
    for (const auto& [name, mistyped] : required) {
        QTest::addRow("%s missing", name) << json(without(full, name)) << false;
        QTest::addRow("%s mistyped", name) << json(with(full, name, mistyped)) << false;
        QTest::addRow("%s null", name) << json(with(full, name, QJsonValue::Null)) << false;
    }
    // For these four, null counts as missing and the record still decodes. A wrong type rejects
    // the whole record instead of dropping the member: engineState 2 fails where "2" would pass.
    for (const char* name : {"averageFuel", "engineState", "sunroofOperateState", "dSeatHeatingState"}) {
        QTest::addRow("%s missing", name) << json(without(full, name)) << true;
        QTest::addRow("%s null", name) << json(with(full, name, QJsonValue::Null)) << true;
        QTest::addRow("%s a number", name) << json(with(full, name, 2)) << false;
    }
    QTest::newRow("members not named are ignored") << json(with(full, "tyres", QJsonArray{1, 2})) << true;
    QTest::newRow("an integer time") << json(with(full, "updatedAt", 1772611000)) << true;
    // Valid JSON whose top level is no object, and below it text that does not parse at all.
    QTest::newRow("a list") << QByteArray("[]") << false;
    QTest::newRow("not JSON") << QByteArray("snapshot") << false;
}

void WidgetDataTest::decoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, decodes);
    const std::optional<Snapshot> snapshot = WidgetSnapshot::fromJson(bytes);
    QCOMPARE(snapshot.has_value(), decodes);
    if (!snapshot)
        return;
    // The same bytes are read again with Qt's parser, so the expected values follow the row: for
    // "an integer time" updatedAt is 1772611000.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    QCOMPARE(snapshot->carName, QStringLiteral("小蓝"));
    QCOMPARE(snapshot->updatedAt, object.value("updatedAt").toDouble());
    // Pairs each JSON name with a member pointer to check four fields in one loop. A row without
    // averageFuel expects nullopt there and the full snapshot's strings in the other three, so one
    // absent member must not disturb its neighbours.
    for (const auto& [name, field] :
         {std::pair{"averageFuel", &Snapshot::averageFuel}, std::pair{"engineState", &Snapshot::engineState},
          std::pair{"sunroofOperateState", &Snapshot::sunroofOperateState},
          std::pair{"dSeatHeatingState", &Snapshot::dSeatHeatingState}}) {
        const QJsonValue value = object.value(QLatin1String(name));
        QCOMPARE((*snapshot).*field, value.isString() ? std::optional(value.toString()) : std::nullopt);
    }
}

// Missing, null, empty, "-" and "0" mean not running. "2" shows that the check is not for "1"
// alone.
void WidgetDataTest::engineRunning_data()
{
    QTest::addColumn<QJsonValue>("engineState"); // undefined: missing
    QTest::addColumn<bool>("running");
    QTest::newRow("\"-\"") << QJsonValue("-") << false;
    QTest::newRow("\"0\"") << QJsonValue("0") << false;
    QTest::newRow("empty") << QJsonValue("") << false;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
    QTest::newRow("\"1\"") << QJsonValue("1") << true;
    QTest::newRow("\"2\"") << QJsonValue("2") << true;
}

void WidgetDataTest::engineRunning()
{
    QFETCH(QJsonValue, engineState);
    QFETCH(bool, running);
    QCOMPARE(snapshotWith("engineState", engineState).isEngineRunning(), running);
}

// The level has to be a whole signed 64-bit integer above 0. "+1" passes; "1.5" and " 2" are not
// accepted as integers; "-2" is one but too low; 9223372036854775808 is one more than the largest
// value and counts as off instead of being capped to a positive level.
void WidgetDataTest::seatHeatOn_data()
{
    QTest::addColumn<QJsonValue>("level"); // undefined: missing
    QTest::addColumn<bool>("on");
    QTest::newRow("3") << QJsonValue("3") << true;
    QTest::newRow("+1") << QJsonValue("+1") << true;
    QTest::newRow("0") << QJsonValue("0") << false;
    QTest::newRow("-2") << QJsonValue("-2") << false;
    QTest::newRow("1.5") << QJsonValue("1.5") << false;
    QTest::newRow("leading blank") << QJsonValue(" 2") << false;
    QTest::newRow("beyond 64 bits") << QJsonValue("9223372036854775808") << false;
    QTest::newRow("\"-\"") << QJsonValue("-") << false;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
}

void WidgetDataTest::seatHeatOn()
{
    QFETCH(QJsonValue, level);
    QFETCH(bool, on);
    QCOMPARE(snapshotWith("dSeatHeatingState", level).isSeatHeatOn(), on);
}

void WidgetDataTest::tileTexts_data()
{
    QTest::addColumn<QJsonObject>("members"); // laid over the full snapshot; null values remove
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit"); // null: no unit
    const QString none = QStringLiteral("—");
    // The litres are the percentage of a 55-litre tank: 18 % of 55 is 9.9.
    QTest::newRow("oil 18") << QJsonObject{{"oilSurplus", "18"}} << "oil" << "18" << "% · 9.9L";
    // Out of range: the litres of a full tank, as the home page writes them.
    QTest::newRow("oil 150") << QJsonObject{{"oilSurplus", "150"}} << "oil" << "150" << "% · 55.0L";
    // Text that is no number is shown as it is and loses the litres, leaving a bare "%". For oil
    // that includes "-", which the fuel, door and air tiles replace by the dash.
    QTest::newRow("oil text") << QJsonObject{{"oilSurplus", "未知"}} << "oil" << "未知" << "%";
    QTest::newRow("oil -") << QJsonObject{{"oilSurplus", "-"}} << "oil" << "-" << "%";
    QTest::newRow("range") << QJsonObject{{"mileageSurplus", "420"}} << "range" << "420" << "km";
    QTest::newRow("fuel") << QJsonObject{{"averageFuel", "7.9"}} << "fuel" << "7.9" << "L/100km";
    // The dash replaces the value alone: the unit stays, whether averageFuel is "-", empty or
    // gone.
    QTest::newRow("fuel -") << QJsonObject{{"averageFuel", "-"}} << "fuel" << none << "L/100km";
    QTest::newRow("fuel empty") << QJsonObject{{"averageFuel", ""}} << "fuel" << none << "L/100km";
    QTest::newRow("fuel absent") << QJsonObject{{"averageFuel", QJsonValue::Null}} << "fuel" << none << "L/100km";
    // This tile's id is the status key itself, so the row asks the constant instead of spelling
    // out a short id like "oil".
    QTest::newRow("odometer by its key") << QJsonObject{{"odometer", "12345"}} << constants::odometerKey() << "12345"
                                         << "km";
    // "0" is the locked state and "1" the unlocked one. airState is likewise "0" for on and "1"
    // for off, so neither can be read as a plain truth value.
    QTest::newRow("door locked") << QJsonObject{{"doorLock", "0"}} << "door" << "已锁" << QString();
    QTest::newRow("door unlocked") << QJsonObject{{"doorLock", "1"}} << "door" << "未锁" << QString();
    QTest::newRow("door -") << QJsonObject{{"doorLock", "-"}} << "door" << none << QString();
    QTest::newRow("windows closed") << QJsonObject{{"windowsClosed", true}} << "window" << "已关闭" << QString();
    QTest::newRow("windows open") << QJsonObject{{"windowsClosed", false}} << "window" << "未关闭" << QString();
    QTest::newRow("air on") << QJsonObject{{"airState", "0"}} << "air" << "已开启" << QString();
    QTest::newRow("air off") << QJsonObject{{"airState", "1"}} << "air" << "已关闭" << QString();
    QTest::newRow("air -") << QJsonObject{{"airState", "-"}} << "air" << none << QString();
    QTest::newRow("unknown id") << QJsonObject() << "tyres" << none << QString();
}

void WidgetDataTest::tileTexts()
{
    QFETCH(QJsonObject, members);
    QFETCH(QString, id);
    QFETCH(QString, value);
    QFETCH(QString, unit);
    QJsonObject object = fullSnapshot();
    // Null has to mean removal in the table, because a QJsonObject does not keep a member set to
    // undefined.
    for (auto it = members.begin(); it != members.end(); ++it)
        object = it->isNull() ? without(object, it.key()) : with(object, it.key(), *it);
    const DataValue text = dataValue(decoded(object), id);
    QCOMPARE(text.value, value);
    // Compared as an optional, so that no unit at all stays distinct from an empty unit.
    QCOMPARE(text.unit, unit.isNull() ? std::nullopt : std::optional(unit));
}

// --- The readers ---

void WidgetDataTest::snapshotFallbacks_data()
{
    QTest::addColumn<QByteArray>("suiteCopy"); // null: none
    QTest::addColumn<QByteArray>("keychainCopy"); // null: none
    QTest::addColumn<QString>("carName"); // null: no snapshot
    // The two copies differ in carName alone, so the name in the result tells which one was read.
    QJsonObject suiteSnapshot = with(fullSnapshot(), "carName", "套件");
    QJsonObject keychainSnapshot = with(fullSnapshot(), "carName", "钥匙串");
    QTest::newRow("suite copy first") << json(suiteSnapshot) << json(keychainSnapshot) << "套件";
    // One bad member disqualifies the suite copy as a whole: its carName is fine, yet the
    // keychain's is returned.
    QTest::newRow("suite copy without online")
        << json(without(suiteSnapshot, "online")) << json(keychainSnapshot) << "钥匙串";
    QTest::newRow("suite copy with windowsClosed as text")
        << json(with(suiteSnapshot, "windowsClosed", "true")) << json(keychainSnapshot) << "钥匙串";
    QTest::newRow("suite copy not JSON") << QByteArray("{") << json(keychainSnapshot) << "钥匙串";
    QTest::newRow("keychain copy alone") << QByteArray() << json(keychainSnapshot) << "钥匙串";
    QTest::newRow("neither decodes") << json(without(suiteSnapshot, "online"))
                                     << json(without(keychainSnapshot, "plate")) << QString();
    QTest::newRow("nothing stored") << QByteArray() << QByteArray() << QString();
}

void WidgetDataTest::snapshotFallbacks()
{
    QFETCH(QByteArray, suiteCopy);
    QFETCH(QByteArray, keychainCopy);
    QFETCH(QString, carName);
    if (!suiteCopy.isNull())
        suite().setValue(QString::fromLatin1(kSnapshotKey), suiteCopy);
    if (!keychainCopy.isNull())
        sharedKeychainSet(keychainCopy, QString::fromLatin1(kSnapshotKeychainKey));
    const std::optional<Snapshot> snapshot = loadSnapshot();
    QCOMPARE(snapshot.has_value(), !carName.isNull());
    if (snapshot)
        QCOMPARE(snapshot->carName, carName);
}

// The suite counts if it holds a number above 0; otherwise the keychain's text is parsed, and 0
// means that no action is known. The text must be a number from end to end: " 1772611000" and
// "1772611000s" give 0, while "1.7726110005e9" gives 1772611000.5. "nan" has to end as 0 as well,
// since ordered comparisons with NaN are false and an age computed from it would be useless.
void WidgetDataTest::lastActionTime_data()
{
    QTest::addColumn<QVariant>("suiteValue"); // invalid: none
    QTest::addColumn<QByteArray>("keychainText"); // null: none
    QTest::addColumn<double>("time");
    QTest::newRow("suite number") << QVariant(1772611100.25) << QByteArray("1772611000") << 1772611100.25;
    QTest::newRow("suite 0, keychain with a fraction") << QVariant(0.0) << QByteArray("1772611000.75") << 1772611000.75;
    QTest::newRow("suite below 0") << QVariant(-5.0) << QByteArray("1772611000") << 1772611000.0;
    QTest::newRow("suite holds text") << QVariant("1772611100") << QByteArray("1772611000") << 1772611000.0;
    QTest::newRow("leading blank") << QVariant() << QByteArray(" 1772611000") << 0.0;
    QTest::newRow("trailing letter") << QVariant() << QByteArray("1772611000s") << 0.0;
    QTest::newRow("exponent") << QVariant() << QByteArray("1.7726110005e9") << 1772611000.5;
    QTest::newRow("not a number") << QVariant() << QByteArray("nan") << 0.0;
    QTest::newRow("nothing stored") << QVariant() << QByteArray() << 0.0;
}

void WidgetDataTest::lastActionTime()
{
    QFETCH(QVariant, suiteValue);
    QFETCH(QByteArray, keychainText);
    QFETCH(double, time);
    if (suiteValue.isValid())
        suite().setValue(QString::fromLatin1(kLastActionKey), suiteValue);
    if (!keychainText.isNull())
        sharedKeychainSet(keychainText, QString::fromLatin1(kLastActionKey));
    // QCOMPARE allows doubles a relative error of about 1e-12, here under 2 ms, so the fractions
    // .25, .5 and .75 are still told apart from a whole second.
    QCOMPARE(loadLastActionTime(), time);
}

// A mark counts up to and including an age of 60 s. One ahead of the clock has a negative age and
// counts too: -120 is stored as kNow + 120.
void WidgetDataTest::busyActions_data()
{
    QTest::addColumn<QVariantMap>("ages"); // id -> seconds before the clock's now (negative: ahead)
    QTest::addColumn<QStringList>("busy");
    QTest::newRow("60 s old") << QVariantMap{{"lock", 60.0}} << QStringList{"lock"};
    QTest::newRow("61 s old") << QVariantMap{{"lock", 61.0}} << QStringList();
    QTest::newRow("ahead of now") << QVariantMap{{"lock", -120.0}} << QStringList{"lock"};
    QTest::newRow("one of two") << QVariantMap{{"air", 5.0}, {"winVent", 600.0}} << QStringList{"air"};
    QTest::newRow("nothing stored") << QVariantMap() << QStringList();
}

void WidgetDataTest::busyActions()
{
    QFETCH(QVariantMap, ages);
    QFETCH(QStringList, busy);
    BusyMap map;
    for (auto it = ages.cbegin(); it != ages.cend(); ++it)
        map.insert(it.key(), kNow - it.value().toDouble());
    // An empty row saves nothing, so it tests a missing map rather than a stored empty one.
    if (!ages.isEmpty())
        WidgetSettings::saveBusyMap(map);
    // Only the keychain copy: the reader falls back to it.
    suite().remove(QString::fromLatin1(kBusyMapKey));
    // The ids come in no fixed order, hence the sort before the comparison with a list.
    QStringList found = loadBusyActions().values();
    found.sort();
    QCOMPARE(found, busy);
}

// A mark whose command's process has ended (killed midway, so that it never cleared
// the mark) does not count, fresh as it is; one whose holder runs, or that names no
// holder, counts while fresh.
void WidgetDataTest::busyHolders_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<bool>("busy");
    QTest::newRow("holder ended") << QStringLiteral("ended") << false;
    QTest::newRow("holder runs") << QStringLiteral("runs") << true;
    QTest::newRow("no holder named") << QString() << true;
}

void WidgetDataTest::busyHolders()
{
    QFETCH(QString, holder);
    QFETCH(bool, busy);
    const QString key = QString::fromLatin1(kBusyHoldersKey);
    // init() does not clear this key, so the case does it at both ends. The scope guard also runs
    // when a QVERIFY returns early.
    suite().remove(key);
    const auto forget = qScopeGuard([key] { suite().remove(key); });
    qint64 pid = 0;
    if (holder == u"runs") {
        pid = QCoreApplication::applicationPid();
    } else if (holder == u"ended") {
        QProcess ended;
        ended.start(QStringLiteral("true"), {});
        QVERIFY(ended.waitForStarted(10000));
        // The id must be read before the wait below: after the process has finished, processId()
        // returns 0, and the row would turn into the one without a holder.
        pid = ended.processId();
        // An ended child that nobody has waited for keeps its process id as a zombie and could
        // still look alive.
        QVERIFY(ended.waitForFinished(10000)); // and reaped
    }
    // With pid 0 no holder is recorded. "air" has none when the marks are read and is expected in
    // each row, so an ended holder must cost just its own mark.
    if (pid)
        WidgetSettings::setBusyHolder(QStringLiteral("lock"), pid);
    WidgetSettings::saveBusyMap({{QStringLiteral("lock"), kNow - 5}, {QStringLiteral("air"), kNow - 5}});
    QStringList expected{QStringLiteral("air")};
    if (busy)
        expected << QStringLiteral("lock");
    QStringList found = loadBusyActions().values();
    found.sort();
    QCOMPARE(found, expected);
    if (holder == u"ended") { // the next change of the marks drops its mark, then the holder goes
        // The callback changes nothing: a pass over the marks is enough to drop the one whose
        // holder has ended.
        WidgetSettings::changeBusyMap([](BusyMap&, double) { }, false);
        QVERIFY(!WidgetSettings::busyMap().contains(QStringLiteral("lock")));
        // Naming a holder for "air" also drops the entry for "lock", which no longer has a mark.
        // The mark has to go before its holder: a mark without a holder counts as busy while it is
        // fresh.
        WidgetSettings::setBusyHolder(QStringLiteral("air"), QCoreApplication::applicationPid());
        QVERIFY(!suite().value(key).toMap().contains(QStringLiteral("lock")));
    }
}

void WidgetDataTest::carPicture_data()
{
    QTest::addColumn<QByteArray>("file"); // null: none
    QTest::addColumn<QByteArray>("keychain"); // null: none
    QTest::addColumn<QColor>("colour"); // invalid: no picture
    QTest::addColumn<bool>("missing");
    const QByteArray png = pictureBytes("PNG", Qt::red);
    const QByteArray jpeg = pictureBytes("JPEG", Qt::blue);
    QTest::newRow("file first") << png << jpeg << QColor(Qt::red) << false;
    QTest::newRow("keychain copy alone") << QByteArray() << jpeg << QColor(Qt::blue) << false;
    QTest::newRow("file no picture, keychain copy") << QByteArray("png?") << jpeg << QColor(Qt::blue) << false;
    // Bytes that do not decode give no picture but still count as stored, so missing is true just
    // where neither place holds anything.
    QTest::newRow("file no picture, no copy") << QByteArray("png?") << QByteArray() << QColor() << false;
    QTest::newRow("copy no picture") << QByteArray() << QByteArray("jpeg?") << QColor() << false;
    QTest::newRow("neither") << QByteArray() << QByteArray() << QColor() << true;
}

void WidgetDataTest::carPicture()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, keychain);
    QFETCH(QColor, colour);
    QFETCH(bool, missing);
    if (!file.isNull()) {
        // The file is closed at the end of this block, which puts the bytes on disk before
        // loadCarImage() reads them.
        QFile out(carImageFile());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    if (!keychain.isNull())
        sharedKeychainSet(keychain, QString::fromLatin1(kWidgetCarImageKeychainKey));
    const QImage picture = loadCarImage();
    QCOMPARE(picture.isNull(), !colour.isValid());
    if (colour.isValid()) {
        // Pixel (4, 2) lies in the middle of the 8 by 5 image. JPEG does not keep colours exactly,
        // so a difference of up to 7 passes; red and blue differ by 255 in both channels checked.
        const QColor centre = picture.pixelColor(4, 2);
        QVERIFY2(qAbs(centre.red() - colour.red()) < 8 && qAbs(centre.blue() - colour.blue()) < 8,
                 qPrintable(centre.name()));
    }
    QCOMPARE(isCarImageMissing(), missing);
    // The flag must agree with isCarImageMissing(), not with picture.isNull(): for "png?" without
    // a keychain copy the picture is null, yet imageless is false.
    QCOMPARE(entryFromStorage(m_clock.now()).imageless, missing);
}

// The entry's selections are the catalogues' own loads (tested with them); here only
// that the entry takes them, the odometer tile by its status key.
void WidgetDataTest::selections()
{
    // init() left nothing stored, so these two are the defaults.
    QCOMPARE(loadButtonIDs(), (QStringList{"lock", "engine", "find", "air"}));
    QCOMPARE(loadDataIDs(), (QStringList{"oil", "range", "fuel", constants::odometerKey()}));
    // "engine" and one "lock" remain, in stored order; "start", "tyres" and the duplicate drop
    // out.
    suite().setValue(QString::fromLatin1(kWidgetButtonsKey), QStringList{"start", "engine", "tyres", "lock", "lock"});
    sharedKeychainSet(R"(["fuel","door"])", QString::fromLatin1(kWidgetDataKey));
    // The 3 is no string and spoils the whole suite list although "fuel" is valid; "door" in the
    // result shows that the keychain's list was taken.
    suite().setValue(QString::fromLatin1(kWidgetDataKey), QVariantList{"fuel", 3});
    const Entry entry = entryFromStorage(m_clock.now());
    QCOMPARE(entry.buttons, (QStringList{"engine", "lock"}));
    QCOMPARE(entry.dataIDs, (QStringList{"fuel", "door"}));
    // A stored empty list is a choice of its own: it gives no buttons, not the defaults.
    suite().setValue(QString::fromLatin1(kWidgetButtonsKey), QStringList());
    QCOMPARE(loadButtonIDs(), QStringList());
}

void WidgetDataTest::placeholder()
{
    // Stored so that there is something to ignore: the placeholder's snap has to stay empty all
    // the same.
    suite().setValue(QString::fromLatin1(kSnapshotKey), json(fullSnapshot()));
    const Entry entry = placeholderEntry(m_clock.now());
    QCOMPARE(entry.date, m_clock.now());
    QVERIFY(!entry.snap);
    QVERIFY(entry.car.isNull());
    QVERIFY(entry.busy.isEmpty());
    QCOMPARE(entry.buttons, WidgetButtonsConfig::defaultIDs());
    QCOMPARE(entry.dataIDs, WidgetDataConfig::defaultIDs());
    // init() removed both copies of the picture, so an entry read from storage would be imageless
    // here; the placeholder is not.
    QVERIFY(!entry.imageless);
}

// A QCoreApplication is enough, since QImage works without a GUI application; no display is
// needed.
QTEST_GUILESS_MAIN(WidgetDataTest)
#include "test_widgetdata.moc"

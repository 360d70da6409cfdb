/*
 * Checks the stored settings from both ends: values put straight into the store must show in the
 * properties and their signals, and values written through the properties must land in the store
 * in their stored form. Most tests are table driven and reach a property by name through the
 * meta-object, so one body serves several kinds of value. They share one Settings instance and one
 * temporary folder, which initTestCase() sets up once and init() empties before each test function
 * and each table row. The program can also start itself again with --write, to play a second
 * process that changes the same settings.
 */
#include "preferences/settings.h"

#include "defaults/defaults.h"
#include "support/propertyspies.h"
#include "support/storedsettings.h"

#include <QCoreApplication>
#include <QMetaProperty>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// What a property reads, as a test compares it: a choice as its case name.
QVariant shown(const QMetaProperty& property, const QVariant& value)
{
    // The variant of an enum property converts to its number, and the meta-enum turns that into
    // the name, so the tables can say "silver" and need no enum type. A number without a case
    // gives an empty text.
    if (property.isEnumType())
        return QString::fromLatin1(property.enumerator().valueToKey(value.toInt()));
    return value;
}

// Looks the property up by name at run time, so a misspelt name compiles. qFatal() ends the whole
// run at once, because an invalid property would only give misleading comparisons later.
QMetaProperty propertyNamed(const QByteArray& name)
{
    // The index found here counts inherited properties too, which is why keysAndDefaults()
    // subtracts propertyOffset() before it compares positions.
    const QMetaObject& meta = Settings::staticMetaObject;
    const int index = meta.indexOfProperty(name.constData());
    if (index < 0)
        qFatal("no property %s", name.constData());
    return meta.property(index);
}

QVariant readShown(const QByteArray& name)
{
    const QMetaProperty property = propertyNamed(name);
    return shown(property, property.read(&Settings::instance()));
}

// Child mode `--write <config root> <property> <kind> <text>`: another process that
// writes one stored value into the same settings file.
int writeAsAnotherProcess(int argc, char** argv)
{
    // The arguments are read through the application object, so it has to exist first. Their
    // places are 0 program, 1 --write, 2 config root, 3 property, 4 kind, 5 text.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Has to come before the store below, and the first folder has to be the parent's config root,
    // or the two processes would not meet in one file. The second folder is the child's own: for
    // "config" it is "config-data", while the parent uses "data".
    Defaults::setLocations(args.at(2), args.at(2) + QStringLiteral("-data"));
    const QString kind = args.at(4);
    const QString text = args.at(5);
    // The text itself is the value unless the kind says otherwise, so "text" needs no branch. For
    // "bool" just the exact word "true" gives true.
    QVariant value = text;
    if (kind == u"bool")
        value = text == u"true";
    else if (kind == u"double")
        value = text.toDouble();
    storedsettings::store(args.at(3).toLatin1(), value);
    return 0;
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void keysAndDefaults_data();
    void keysAndDefaults();
    void storedValues_data();
    void storedValues();
    void typedWrites_data();
    void typedWrites();
    void refusedWrites();
    void anotherProcessWrites();
    void failedWriteLeavesValue();

private:
    // Gives a path only and creates nothing. It has to stay the same for the whole run, since the
    // child process and the restoring step in failedWriteLeavesValue() ask for it again.
    QString configRoot() const { return m_root.filePath(QStringLiteral("config")); }

    // Owns the folder on disk and removes it with the test object, at the end of main().
    QTemporaryDir m_root;
};

void SettingsTest::initTestCase()
{
    // A failed check in initTestCase() makes Qt Test skip the test functions, so none of them runs
    // without its temporary folder.
    QVERIFY(m_root.isValid());
    // Comes before the first use of Settings::instance() in this process, so the instance starts
    // out on the temporary folder.
    Defaults::setLocations(configRoot(), m_root.filePath(QStringLiteral("data")));
}

void SettingsTest::init()
{
    storedsettings::clear();
    // Delivers notices still queued from the clearing or from the test before, which the next
    // test's spies would otherwise count as their own.
    QCoreApplication::processEvents();
}

void SettingsTest::keysAndDefaults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("fallback");
    // The keys are written out because they do not all follow from the property name: poseYaw,
    // posePitch and oilCache have keys of another form. Choices give their default as a case name,
    // the form readShown() returns.
    const struct {
        const char* property;
        const char* key;
        QVariant fallback;
    } rows[] = {
        {"bgChoice", "app.bgChoice", QStringLiteral("graphite")},
        {"bgCustomHex", "app.bgCustomHex", QStringLiteral("#8FB8DD")},
        {"paintChoice", "app.paintChoice", QStringLiteral("silver")},
        {"plateNumber", "app.plateNumber", QString()},
        {"modelScale", "app.modelScale", 1.25},
        {"interiorTint", "app.interiorTint", QStringLiteral("original")},
        {"ambientColor", "app.ambientColor", QStringLiteral("off")},
        {"rimColor", "app.rimColor", QStringLiteral("silver")},
        {"caliperColor", "app.caliperColor", QStringLiteral("original")},
        {"lightCount", "app.lightCount", 3},
        {"amapKey", "app.amapKey", QString()},
        {"customCarName", "app.customCarName", QString()},
        {"controlConfirm", "app.controlConfirm", false},
        {"poseYaw", "app.widgetPoseYaw", 0.0},
        {"posePitch", "app.widgetPosePitch", 0.0},
        {"controlTileOrder", "app.controlTileOrder", QStringList()},
        {"demoFollowReal", "app.demoFollowReal", false},
        {"oilProvince", "app.oilProvince", QStringLiteral("江苏")},
        {"oilCache", "app.oilCache.v1", QString()},
        {"driverName", "app.driverName", QString()},
        {"notificationsAsked", "app.notificationsAsked", false},
    };
    // The property name becomes the row's tag, and keysAndDefaults() takes it back from there, so
    // a tag here must be an exact property name.
    for (const auto& row : rows)
        QTest::newRow(row.property) << QString::fromLatin1(row.key) << row.fallback;
}

// Every property has its key and, with nothing stored, its default; reading writes
// nothing.
void SettingsTest::keysAndDefaults()
{
    QFETCH(QString, key);
    QFETCH(QVariant, fallback);
    const QByteArray property = QTest::currentDataTag();
    QCOMPARE(Settings::storedKey(property), key);
    QVERIFY(Settings::storedKeys().contains(key));
    QCOMPARE(readShown(property), fallback);
    // Has to follow the read above, since it shows that reading a default did not store it.
    QVERIFY(!Defaults::standard().contains(key));
    // Every property is listed here, and in the order of the keys.
    const QMetaObject& meta = Settings::staticMetaObject;
    // propertyCount() includes inherited properties and propertyOffset() is the index of the first
    // own one, so the difference counts those Settings declares. A property without a key, or a
    // key without a property, breaks the equality.
    QCOMPARE(meta.propertyCount() - meta.propertyOffset(), Settings::storedKeys().size());
    QCOMPARE(Settings::storedKeys().indexOf(key), propertyNamed(property).propertyIndex() - meta.propertyOffset());
}

void SettingsTest::storedValues_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("read");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // Booleans: only a stored Boolean counts.
    QTest::newRow("bool true") << QByteArray("controlConfirm") << QVariant(true) << QVariant(true);
    // A 1 is not taken for true: the kind of the stored value decides, not what it could be
    // converted to.
    QTest::newRow("bool as number") << QByteArray("controlConfirm") << QVariant(1) << QVariant(false);
    QTest::newRow("bool as text") << QByteArray("demoFollowReal") << QVariant("true") << QVariant(false);

    // Whole numbers as stored, unclamped; other kinds and sizes give the default.
    QTest::newRow("int kept unclamped") << QByteArray("lightCount") << QVariant(7) << QVariant(7);
    // Zero is a stored value like others and must not be mistaken for nothing stored, which would
    // read 3.
    QTest::newRow("int zero") << QByteArray("lightCount") << QVariant(0) << QVariant(0);
    QTest::newRow("int as double") << QByteArray("lightCount") << QVariant(2.0) << QVariant(3);
    QTest::newRow("int as text") << QByteArray("lightCount") << QVariant("4") << QVariant(3);
    // 2^40 is 1099511627776, beyond the 2147483647 a 32-bit int can hold. Cut down to 32 bits it
    // would read 0, so the expected 3 shows that the size is checked.
    QTest::newRow("int too large") << QByteArray("lightCount") << QVariant(qint64(1) << 40) << QVariant(3);

    // Doubles: a stored whole number counts too; not finite gives the default.
    QTest::newRow("double") << QByteArray("modelScale") << QVariant(0.85) << QVariant(0.85);
    // The reverse of "int as double" above: a whole number is accepted for a double, so 1 reads as
    // 1.0 and not as the default 1.25.
    QTest::newRow("double from int") << QByteArray("modelScale") << QVariant(1) << QVariant(1.0);
    QTest::newRow("double as text") << QByteArray("modelScale") << QVariant("1.0") << QVariant(1.25);
    QTest::newRow("double nan") << QByteArray("poseYaw") << QVariant(nan) << QVariant(0.0);
    QTest::newRow("double inf") << QByteArray("posePitch") << QVariant(-inf) << QVariant(0.0);
    QTest::newRow("double small") << QByteArray("posePitch") << QVariant(0.0001) << QVariant(0.0001);

    // Texts as stored, spaces kept.
    QTest::newRow("text spaces") << QByteArray("plateNumber") << QVariant("  ") << QVariant("  ");
    QTest::newRow("text as number") << QByteArray("customCarName") << QVariant(5) << QVariant(QString());
    QTest::newRow("text default kept") << QByteArray("oilProvince") << QVariant(true) << QVariant("江苏");
    // An empty text counts as stored, so the province reads empty and does not fall back to its
    // default.
    QTest::newRow("text empty stored") << QByteArray("oilProvince") << QVariant("") << QVariant("");
    QTest::newRow("hex as stored") << QByteArray("bgCustomHex") << QVariant("not a colour") << QVariant("not a colour");

    // Choices: exactly a case name; anything else is the default case.
    QTest::newRow("choice") << QByteArray("paintChoice") << QVariant("pearlWhite") << QVariant("pearlWhite");
    QTest::newRow("choice no case") << QByteArray("paintChoice") << QVariant("gold") << QVariant("silver");
    QTest::newRow("choice letter case") << QByteArray("rimColor") << QVariant("Gunmetal") << QVariant("silver");
    QTest::newRow("choice of another kind") << QByteArray("ambientColor") << QVariant("silver") << QVariant("off");
    QTest::newRow("choice as number") << QByteArray("interiorTint") << QVariant(2) << QVariant("original");
    QTest::newRow("custom background") << QByteArray("bgChoice") << QVariant("custom") << QVariant("custom");
    QTest::newRow("last caliper") << QByteArray("caliperColor") << QVariant("blue") << QVariant("blue");

    // Lists: stored as one text, ids between ","; empty pieces dropped.
    QTest::newRow("list") << QByteArray("controlTileOrder") << QVariant("ac,,find, x")
                          << QVariant(QStringList{"ac", "find", " x"});
    // Both pieces are dropped, which leaves the empty list. That equals the default, so
    // storedValues() expects no signal for this row.
    QTest::newRow("list empty") << QByteArray("controlTileOrder") << QVariant(",,") << QVariant(QStringList());
    QTest::newRow("list as array") << QByteArray("controlTileOrder") << QVariant(QStringList{"ac"})
                                   << QVariant(QStringList());
}

// A value stored by hand reads as its kind allows; only its own property's signal
// fires, and only when what it reads changed.
void SettingsTest::storedValues()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, read);
    // init() has just emptied the store, so this reads the default, against which the signals are
    // judged.
    const QVariant fallback = readShown(property);
    PropertySpies spies(&Settings::instance());

    storedsettings::store(property, stored);
    QCOMPARE(readShown(property), read);
    const bool changed = read != fallback;
    // For lightCount, a stored 7 differs from the default 3 and fires once; a stored "4" reads as
    // 3 again and must leave the map empty.
    QCOMPARE(spies.fired(), (changed ? QMap<QByteArray, int>{{property, 1}} : QMap<QByteArray, int>{}));

    // Stored again: nothing changes, nothing fires. Removed: back to the default.
    spies.clear();
    storedsettings::store(property, stored);
    QCOMPARE(spies.fired(), (QMap<QByteArray, int>{}));
    // An invalid variant removes the stored value. The signal fires again just for rows whose
    // value had differed from the default.
    storedsettings::store(property, QVariant());
    QCOMPARE(readShown(property), fallback);
    QCOMPARE(spies.fired(), (changed ? QMap<QByteArray, int>{{property, 1}} : QMap<QByteArray, int>{}));
}

void SettingsTest::typedWrites_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("choice as its text") << QByteArray("paintChoice") << QVariant::fromValue(PaintChoice::agateRed)
                                        << QVariant("agateRed");
    QTest::newRow("background") << QByteArray("bgChoice") << QVariant::fromValue(BgChoice::custom)
                                << QVariant("custom");
    QTest::newRow("list joined") << QByteArray("controlTileOrder") << QVariant(QStringList{"seatVent", "ac"})
                                 << QVariant("seatVent,ac");
    QTest::newRow("whole number") << QByteArray("lightCount") << QVariant(5) << QVariant(qint64(5));
    QTest::newRow("double") << QByteArray("modelScale") << QVariant(1.0) << QVariant(1.0);
    QTest::newRow("bool") << QByteArray("controlConfirm") << QVariant(true) << QVariant(true);
    QTest::newRow("text") << QByteArray("amapKey") << QVariant("k-123") << QVariant("k-123");
}

// Writes store the value's stored form and fire the property's signal once.
void SettingsTest::typedWrites()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QVariant, stored);
    PropertySpies spies(&Settings::instance());
    // The result tells whether the property could take the variant, not what the setter returned,
    // so the checks below look at the store and the signal as well.
    QVERIFY(propertyNamed(property).write(&Settings::instance(), value));
    QCOMPARE(storedsettings::stored(property), stored);
    QCOMPARE(spies.fired(), (QMap<QByteArray, int>{{property, 1}}));
    // Both sides pass through shown(), so PaintChoice::agateRed is compared as "agateRed" on each.
    QCOMPARE(readShown(property), shown(propertyNamed(property), value));
}

// Values the settings could not read back are refused, without a write.
void SettingsTest::refusedWrites()
{
    Settings& settings = Settings::instance();
    // Separates a refusal from a failure: a refused value makes the setter return false but sends
    // no writeFailed, while failedWriteLeavesValue() expects the signal.
    QSignalSpy failed(&settings, &Settings::writeFailed);
    QVERIFY(!settings.setModelScale(std::numeric_limits<double>::quiet_NaN()));
    QVERIFY(!settings.setPoseYaw(std::numeric_limits<double>::infinity()));
    // Joined with "," this single id would read back as the two ids "ac" and "find".
    QVERIFY(!settings.setControlTileOrder({QStringLiteral("ac,find")}));
    // The empty id would be dropped on reading, so a list of two would come back as a list of one.
    QVERIFY(!settings.setControlTileOrder({QStringLiteral("ac"), QString()}));
    for (const QByteArray property : {"modelScale", "poseYaw", "controlTileOrder"})
        QVERIFY(!storedsettings::stored(property).isValid());
    QCOMPARE(failed.count(), 0);
}

// A value another process writes reaches this one's property and signal.
void SettingsTest::anotherProcessWrites()
{
    Settings& settings = Settings::instance();
    QCOMPARE(settings.customCarName(), QString());
    PropertySpies spies(&Settings::instance());
    // Starts this same program with five arguments, which with the program name make the six that
    // main() looks for. It returns after the child has ended, so the value is in the store by
    // then.
    const auto writeElsewhere = [this](const char* property, const char* kind, const QString& text) {
        QProcess child;
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--write"), configRoot(), QString::fromLatin1(property), QString::fromLatin1(kind), text});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
    };
    writeElsewhere("customCarName", "text", QStringLiteral("小白"));
    // The change comes from outside, so the check is repeated while events are processed; a plain
    // comparison could run before the notice arrives.
    QTRY_COMPARE(spies.fired(), (QMap<QByteArray, int>{{"customCarName", 1}}));
    QCOMPARE(settings.customCarName(), QStringLiteral("小白"));

    // A change the property does not read as one fires nothing.
    spies.clear();
    // The absence of a signal cannot be waited for, so a second write that does fire follows. When
    // controlConfirm is seen, "gold" has long been stored, and the map must still hold one entry.
    writeElsewhere("paintChoice", "text", QStringLiteral("gold"));
    writeElsewhere("controlConfirm", "bool", QStringLiteral("true"));
    QTRY_COMPARE(spies.fired(), (QMap<QByteArray, int>{{"controlConfirm", 1}}));
    QCOMPARE(settings.paintChoice(), PaintChoice::silver);
}

// A write that cannot take (the folder cannot be made) leaves the property as it was,
// reports, and fires no change.
void SettingsTest::failedWriteLeavesValue()
{
    Settings& settings = Settings::instance();
    // Stored in the usual place first, so that the empty plate number after the move proves the
    // settings now read from the other location.
    QVERIFY(settings.setPlateNumber(QStringLiteral("京A·1")));

    // A plain file stands where the config folder should be, and no folder can be made at or below
    // a file's path.
    const QString blocker = m_root.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    Defaults::setLocations(blocker, m_root.filePath(QStringLiteral("data")));
    // Runs on each way out, including the early return of a failed check, so the tests that follow
    // do not inherit the blocked location.
    const auto restore = qScopeGuard([this] {
        Defaults::setLocations(configRoot(), m_root.filePath(QStringLiteral("data")));
        QCoreApplication::processEvents();
    });
    QCoreApplication::processEvents(); // the settings follow the moved defaults
    QCOMPARE(settings.plateNumber(), QString());

    // Made only after the move has been followed, because the plate number's change back to empty
    // would otherwise be counted.
    PropertySpies spies(&Settings::instance());
    QSignalSpy failed(&settings, &Settings::writeFailed);
    QVERIFY(!settings.setControlConfirm(true));
    QCOMPARE(settings.controlConfirm(), false);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), Settings::writeFailedText());
    QCOMPARE(spies.fired(), (QMap<QByteArray, int>{}));
}

int main(int argc, char** argv)
{
    // Decided before an application object exists, since writeAsAnotherProcess() makes its own and
    // a process may have only one at a time.
    if (argc == 6 && qstrcmp(argv[1], "--write") == 0)
        return writeAsAnotherProcess(argc, argv);
    QCoreApplication app(argc, argv);
    SettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_settings.moc"

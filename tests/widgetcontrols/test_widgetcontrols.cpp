/*
 * Tests the control model and its tray menu against a fake cloud, a settings suite in a temporary
 * directory and a local notification server. A test usually stores a snapshot, builds a
 * WidgetControls that reads it, triggers a row, and then compares the routes the cloud received,
 * the client's last result, the snapshot written back and the notices. The cloud, clock, settings
 * and notice list are shared by the whole run, so init() puts them back to a known state before
 * each test. Storing a snapshot does not alter a living model: it has to be refreshed, told to
 * reload a kind, or built afterwards.
 */
#include "controls/widgetcontrols.h"
#include "controls/widgettray.h"

#include "async/clock.h"
#include "async/detached.h"
#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "widgetclient/widgetcarclient.h"
#include "widgetreload/widgetreload.h"

#include "support/busround.h"
#include "support/testclock.h"
#include "widgetclient/widgetclienttestsupport.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QJsonDocument>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace widgetclienttest;
using namespace constants;

namespace {

// A snapshot in which every toggle is off.
QJsonObject offSnapshot()
{
    // "Off" is not one value: doorLock "1" is unlocked and airState "1" is off, while engineState
    // and dSeatHeatingState use "0", sunroofOperateState uses "2" and windowsClosed uses true.
    // Tests lay single members over this base, so a changed value here shifts what they compare
    // against.
    return {
        {"carName", "小蓝"},        {"plate", "沪A12345"},
        {"oilSurplus", "50"},       {"mileageSurplus", "400"},
        {"odometer", "1200"},       {"airState", "1"},
        {"averageFuel", "7.5"},     {"doorLock", "1"},
        {"engineState", "0"},       {"sunroofOperateState", "2"},
        {"dSeatHeatingState", "0"}, {"windowsClosed", true},
        {"online", true},           {"updatedAt", 1700000000.5},
    };
}

// A member value that stands for a member left out (a QJsonObject keeps no undefined value).
const QString kMissing = QStringLiteral("(missing)");

// Takes the snapshot by value, so the caller's object stays as it was and the changed copy is
// returned.
QJsonObject with(QJsonObject snapshot, const QJsonObject& members)
{
    for (auto it = members.begin(); it != members.end(); ++it) {
        // Removing a member and setting it to null are different cases: a null value goes through
        // insert() and stays in the object, which the engine rows of values_data() rely on.
        if (it.value() == QJsonValue(kMissing))
            snapshot.remove(it.key());
        else
            snapshot.insert(it.key(), it.value());
    }
    return snapshot;
}

Defaults& suite()
{
    return *Defaults::suite(QString::fromLatin1(kAppGroup));
}

// Stores the suite copy of a snapshot; an empty object stores none. The keychain copy
// is always removed.
void storeSnapshot(const QJsonObject& snapshot)
{
    // init() passes an empty object to get the "nothing stored" state that noSnapshot() starts
    // from.
    if (snapshot.isEmpty())
        suite().remove(QString::fromLatin1(kSnapshotKey));
    else
        QVERIFY(suite().setValue(QString::fromLatin1(kSnapshotKey), QJsonDocument(snapshot).toJson()));
    // Done for both branches, so that no keychain copy from an earlier command stands beside the
    // suite copy a test has just set up.
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
}

// Reads back what a command wrote. With nothing stored, or with data that does not parse as a JSON
// object, the result is an empty object, so a comparison of any expected member then fails rather
// than crashes.
QJsonObject storedSnapshot()
{
    const auto data = suite().dataValue(QString::fromLatin1(kSnapshotKey));
    return data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
}

// Turns an id into its place in WidgetControls::all(). The same number serves as the model row,
// the index into widgetreload::controlKinds() and the argument of WidgetTray::controlAction(). An
// unknown id gives -1, which runControl() rejects before it triggers anything.
int rowOf(const QString& id)
{
    const QList<WidgetControl>& all = WidgetControls::all();
    for (int row = 0; row < all.size(); ++row) {
        if (all.at(row).id() == id)
            return row;
    }
    return -1;
}

// Gives all four windows the same value; windows("3") is the car status from which the closing
// command starts.
QJsonObject windows(const QJsonValue& value)
{
    return {{windowFrontLeftKey(), value},
            {windowFrontRightKey(), value},
            {windowRearLeftKey(), value},
            {windowRearRightKey(), value}};
}

} // namespace

Q_DECLARE_METATYPE(SimAnswer)

class WidgetControlsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() and cleanupTestCase() once, and init() and cleanup() around
    // each test function and each data row. A slot ending in _data fills the table for the slot of
    // the same name.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void table();
    void noSnapshot();
    void values_data();
    void values();
    void buttonsLookTheSame();
    void modelIsSound();

    void intents_data();
    void intents();
    void failingCommandNotifiesOnce();
    void rapidTapsRunOneCommand();
    void reloadOfTheExactKind();

    void trayMenu();
    void trayMenuReadsWhenItOpens();
    void trayEntryRunsItsControl();

private:
    CloudSim& sim() { return m_cloud->sim(); }
    // The stored account record decides which channel the commands take: intents() sees routes
    // under "skyvane." or "widgetAsc." according to it.
    void useChannel(const QString& channel) { storeRecord(demoRecord(m_cloud->account, channel)); }
    // Changes the car's status in the fake cloud, not the stored snapshot. The two are set apart
    // so that a test can make the controls show something other than the car's real state.
    void patchStatus(const QJsonObject& members) { m_cloud->patchStatus(members); }
    QStringList commandRoutes() const { return m_cloud->commandRoutes(); }
    // Runs the control's command through the model and waits for its end.
    void runControl(WidgetControls& controls, const QString& id);

    QTemporaryDir m_root;
    // Created in initTestCase() and dropped last in cleanupTestCase(), so the helpers above may be
    // called only between the two.
    std::unique_ptr<Cloud> m_cloud;
    NotificationServer m_notes;
    TestClock m_clock{QDateTime::currentDateTimeUtc()};
    // Names of the detached tasks from which an exception escaped since init(); cleanup() requires
    // it to be empty.
    QStringList m_escapes;
};

void WidgetControlsTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_cloud = std::make_unique<Cloud>();
    // The process id in the name keeps two runs of this test at the same time from sharing
    // settings.
    useLocalSettings(m_root.path(), QStringLiteral("test-widgetcontrols-%1").arg(QCoreApplication::applicationPid()));
    Clock::setCurrent(&m_clock);
    QVERIFY(m_notes.start());
    // The handler captures this, so it must be taken away again before the test object is
    // destroyed.
    setDetachedEscapeHandler([this](const char* what, std::exception_ptr) { m_escapes << QString::fromLatin1(what); });
}

void WidgetControlsTest::cleanupTestCase()
{
    // Replaced first, so that nothing reports into m_escapes while the rest is being torn down.
    setDetachedEscapeHandler({});
    m_notes.stop();
    storeRecord({});
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    // The global clock points at the member m_clock, so the pointer is withdrawn before that
    // member goes away.
    Clock::setCurrent(nullptr);
    m_cloud.reset();
}

// The order matters: first the cloud, clock, snapshot and account are reset, then one bus round
// lets late messages arrive, and only then are the collected lists emptied.
void WidgetControlsTest::init()
{
    m_cloud->reset();
    // The fake cloud accepts time stamps only near its own clock.
    m_clock.setNow(QDateTime::currentDateTimeUtc());
    storeSnapshot({});
    WidgetCarClient::clearLastResult();
    // The default channel; tests that expect "skyvane." routes depend on it, and intents()
    // overrides it per row.
    useChannel(QStringLiteral("skyvane"));
    // Reloads and notices of the test before may still be on their way.
    QVERIFY(completeBusRound());
    // Cleared after the bus round, because a notice of the previous test delivered during that
    // round would otherwise be counted in this one.
    m_notes.received.clear();
    m_escapes.clear();
}

void WidgetControlsTest::cleanup()
{
    // Runs after every test, so a command whose exception gets past the model fails the test that
    // caused it, with the task names in the message.
    QVERIFY2(m_escapes.isEmpty(), qPrintable(m_escapes.join(u',')));
}

void WidgetControlsTest::runControl(WidgetControls& controls, const QString& id)
{
    const int row = rowOf(id);
    QVERIFY(row >= 0);
    controls.trigger(row);
    // Checked straight after trigger(), before the event loop runs again: the row has to be marked
    // as running at once, since that mark is what holds back a second tap.
    QVERIFY(controls.isRunning(row));
    // Spins the event loop until the command ends, for at most 30 seconds. A failed check here
    // returns from this helper only, so the calling test still runs on, though it is already
    // recorded as failed.
    QTRY_VERIFY_WITH_TIMEOUT(!controls.isRunning(row), 30000);
}

// --- The table and the values ---

void WidgetControlsTest::table()
{
    const QList<WidgetControl>& all = WidgetControls::all();
    QCOMPARE(all.size(), 10);
    QStringList ids;
    QStringList kinds;
    QStringList toggles;
    for (const WidgetControl& control : all) {
        ids << control.id();
        kinds << control.kind();
        if (control.isToggle())
            toggles << control.id();
        QVERIFY(control.command);
        // A toggle must have a function that reads its value from the snapshot and a button must
        // have none, so the two properties have to agree for each control.
        QCOMPARE(control.face().valueOf != nullptr, control.isToggle());
    }
    // Fixes the order as well as the ids, because rows, reload kinds and tray entries are matched
    // by position.
    QCOMPARE(ids,
             (QStringList{"lock", "air", "engine", "find", "windows", "windowVentilate", "sunroof", "sunroofTilt",
                          "trunk", "seatHeat"}));
    // The kinds the client reloads are these controls' kinds, in their order.
    QCOMPARE(kinds, widgetreload::controlKinds());
    QCOMPARE(toggles, (QStringList{"lock", "air", "engine", "windows", "sunroof", "seatHeat"}));
    QCOMPARE(all.at(rowOf("sunroof")).face().displayName, QStringLiteral("天窗"));
    QCOMPARE(all.at(rowOf("seatHeat")).face().description, QStringLiteral("主驾座椅加热开 / 关，不打开 App"));
}

// Nothing stored: every toggle is off; only the lock previews as on.
void WidgetControlsTest::noSnapshot()
{
    WidgetControls controls;
    QStringList labels;
    QStringList previews;
    for (int row = 0; row < controls.rowCount(); ++row) {
        const QModelIndex at = controls.index(row);
        QCOMPARE(at.data(WidgetControls::ValueRole).toBool(), false);
        labels << at.data(WidgetControls::LabelRole).toString();
        // The preview value is separate from the current value: with nothing stored the lock reads
        // false here but still previews as true.
        if (at.data(WidgetControls::PreviewValueRole).toBool())
            previews << at.data(WidgetControls::IdRole).toString();
    }
    QCOMPARE(labels,
             (QStringList{"未锁车", "空调关", "发动机已熄火", "寻车", "车窗已关闭", "车窗通风", "天窗已关闭",
                          "天窗翘起", "解锁后备箱", "座椅加热关"}));
    QCOMPARE(previews, QStringList{"lock"});
}

void WidgetControlsTest::values_data()
{
    QTest::addColumn<QJsonObject>("members"); // over the all-off snapshot; kMissing removes
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("symbol");

    const QJsonValue missing(kMissing);
    // Labels are decoded as UTF-8 because they hold Chinese text; ids and symbol names are plain
    // ASCII.
    const auto row = [](const char* name, const QJsonObject& members, const char* id, bool value, const char* label,
                        const char* symbol) {
        QTest::newRow(name) << members << QString::fromLatin1(id) << value << QString::fromUtf8(label)
                            << QString::fromLatin1(symbol);
    };
    // Only "0" counts as locked. "1", an unexpected "2" and an empty string all show as unlocked,
    // so a doubtful state is never shown as locked.
    row("door 0 locked", {{"doorLock", "0"}}, "lock", true, "已锁车", "lock.fill");
    row("door 1 unlocked", {{"doorLock", "1"}}, "lock", false, "未锁车", "lock.open.fill");
    row("door other unlocked", {{"doorLock", "2"}}, "lock", false, "未锁车", "lock.open.fill");
    row("door empty unlocked", {{"doorLock", ""}}, "lock", false, "未锁车", "lock.open.fill");
    // The air state runs against the engine's: "0" means on for the air and off for the engine.
    row("air 0 on", {{"airState", "0"}}, "air", true, "空调开", "snowflake");
    row("air 1 off", {{"airState", "1"}}, "air", false, "空调关", "snowflake");
    // The engine is off for "-", "0", an empty string, a missing member and null; another value
    // such as "2" counts as running.
    row("engine - off", {{"engineState", "-"}}, "engine", false, "发动机已熄火", "power");
    row("engine 0 off", {{"engineState", "0"}}, "engine", false, "发动机已熄火", "power");
    row("engine empty off", {{"engineState", ""}}, "engine", false, "发动机已熄火", "power");
    row("engine missing off", {{"engineState", missing}}, "engine", false, "发动机已熄火", "power");
    row("engine null off", {{"engineState", QJsonValue::Null}}, "engine", false, "发动机已熄火", "power");
    row("engine 2 runs", {{"engineState", "2"}}, "engine", true, "发动机运行中", "power");
    // The control's value is the reverse of the member: windowsClosed true gives off, and false
    // gives on, meaning open.
    row("windows closed", {{"windowsClosed", true}}, "windows", false, "车窗已关闭", "arrow.up.to.line");
    row("windows not all closed", {{"windowsClosed", false}}, "windows", true, "车窗已打开", "arrow.down.to.line");
    // Tilted counts as open, as the app and the widget's toggle label read it.
    row("sunroof 1 tilted is open", {{"sunroofOperateState", "1"}}, "sunroof", true, "天窗已打开", "sun.max.fill");
    row("sunroof 8 tilted is open", {{"sunroofOperateState", "8"}}, "sunroof", true, "天窗已打开", "sun.max.fill");
    row("sunroof 7 open", {{"sunroofOperateState", "7"}}, "sunroof", true, "天窗已打开", "sun.max.fill");
    row("sunroof 6 open", {{"sunroofOperateState", "6"}}, "sunroof", true, "天窗已打开", "sun.max.fill");
    // "2", "-" and a missing member all read as closed, whereas 1, 6, 7 and 8 above read as open.
    row("sunroof 2 closed", {{"sunroofOperateState", "2"}}, "sunroof", false, "天窗已关闭", "sun.max");
    row("sunroof - off", {{"sunroofOperateState", "-"}}, "sunroof", false, "天窗已关闭", "sun.max");
    row("sunroof missing off", {{"sunroofOperateState", missing}}, "sunroof", false, "天窗已关闭", "sun.max");
    // The text is read as a number and the seat heating is on only above zero: "+2" is on, while
    // "-2", "-" and the word "高" are off.
    row("seat 0 off", {{"dSeatHeatingState", "0"}}, "seatHeat", false, "座椅加热关", "flame");
    row("seat - off", {{"dSeatHeatingState", "-"}}, "seatHeat", false, "座椅加热关", "flame");
    row("seat text off", {{"dSeatHeatingState", "高"}}, "seatHeat", false, "座椅加热关", "flame");
    row("seat -2 off", {{"dSeatHeatingState", "-2"}}, "seatHeat", false, "座椅加热关", "flame");
    row("seat missing off", {{"dSeatHeatingState", missing}}, "seatHeat", false, "座椅加热关", "flame");
    row("seat 1 on", {{"dSeatHeatingState", "1"}}, "seatHeat", true, "座椅加热开", "flame.fill");
    row("seat 3 on", {{"dSeatHeatingState", "3"}}, "seatHeat", true, "座椅加热开", "flame.fill");
    row("seat +2 on", {{"dSeatHeatingState", "+2"}}, "seatHeat", true, "座椅加热开", "flame.fill");
    // Optional members left out still decode; a snapshot that does not decode counts as none.
    row("optionals left out",
        {{"doorLock", "0"},
         {"engineState", missing},
         {"sunroofOperateState", missing},
         {"dSeatHeatingState", missing},
         {"averageFuel", missing}},
        "lock", true, "已锁车", "lock.fill");
    // The door is "0" here, which alone would show as locked. With "online" left out the whole
    // snapshot is rejected, so the control falls back to the off value it has when nothing is
    // stored.
    row("undecodable snapshot", {{"doorLock", "0"}, {"online", missing}}, "lock", false, "未锁车", "lock.open.fill");
}

void WidgetControlsTest::values()
{
    QFETCH(QJsonObject, members);
    QFETCH(QString, id);
    QFETCH(bool, value);
    QFETCH(QString, label);
    QFETCH(QString, symbol);
    // Stored before the model is built, since the constructor does the first read.
    storeSnapshot(with(offSnapshot(), members));
    WidgetControls controls;
    const QModelIndex at = controls.index(rowOf(id));
    QCOMPARE(at.data(WidgetControls::ValueRole).toBool(), value);
    QCOMPARE(at.data(WidgetControls::LabelRole).toString(), label);
    QCOMPARE(at.data(WidgetControls::SymbolRole).toString(), symbol);

    // refresh() reads the same from storage again.
    storeSnapshot(offSnapshot());
    // Brings the model back to all off, so that the next refresh starts from a known state
    // whatever the row tested.
    controls.refresh();
    storeSnapshot(with(offSnapshot(), members));
    // Attached only after the model is back at all off; otherwise the change from on to off would
    // be counted too.
    QSignalSpy changed(&controls, &QAbstractItemModel::dataChanged);
    controls.refresh();
    QCOMPARE(controls.value(rowOf(id)), value);
    // A refresh announces real changes only. A row expected on goes from off to on and gives one
    // signal; a row expected off stays the same and gives none.
    QCOMPARE(changed.size(), value ? 1 : 0);
}

void WidgetControlsTest::buttonsLookTheSame()
{
    // Builds a new model at each call, so the second call reads the snapshot stored in between.
    // Each button becomes one text of label, symbol and value, for example "车窗通风/wind/false".
    const auto buttons = [] {
        WidgetControls controls;
        QStringList out;
        for (int row = 0; row < controls.rowCount(); ++row) {
            const QModelIndex at = controls.index(row);
            if (!at.data(WidgetControls::IsToggleRole).toBool())
                out << at.data(WidgetControls::LabelRole).toString() + u'/'
                        + at.data(WidgetControls::SymbolRole).toString() + u'/'
                        + at.data(WidgetControls::ValueRole).toString();
        }
        return out;
    };
    const QStringList expected{"寻车/megaphone.fill/false", "车窗通风/wind/false", "天窗翘起/sun.haze/false",
                               "解锁后备箱/car.rear.fill/false"};
    QCOMPARE(buttons(), expected);
    // Switches all six toggles on, to show that the four buttons take nothing from the snapshot.
    storeSnapshot(with(offSnapshot(),
                       {{"doorLock", "0"},
                        {"airState", "0"},
                        {"engineState", "1"},
                        {"windowsClosed", false},
                        {"sunroofOperateState", "7"},
                        {"dSeatHeatingState", "3"}}));
    QCOMPARE(buttons(), expected);
}

void WidgetControlsTest::modelIsSound()
{
    WidgetControls controls;
    // The tester listens to the model's signals, so the refresh below, which turns the lock on, is
    // checked for consistency while it happens.
    QAbstractItemModelTester tester(&controls, QAbstractItemModelTester::FailureReportingMode::QtTest);
    storeSnapshot(with(offSnapshot(), {{"doorLock", "0"}}));
    controls.refresh();
    const QHash<int, QByteArray> roles = controls.roleNames();
    // These names are what a view binds to, so renaming one breaks its users without a compile
    // error.
    for (const char* name : {"controlId", "kind", "displayName", "description", "isToggle", "value", "label", "symbol",
                             "running", "previewValue"})
        QVERIFY2(roles.values().contains(name), name);
    // Rows out of range change nothing.
    controls.trigger(-1);
    // The ten controls take rows 0 to 9, so 10 is the first row past the end.
    controls.trigger(10);
    QVERIFY(commandRoutes().isEmpty());
}

// --- The intents against the fake cloud ---

void WidgetControlsTest::intents_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QJsonObject>("shown"); // members of the stored snapshot the control shows
    QTest::addColumn<QJsonObject>("car"); // the car's status members before
    QTest::addColumn<QString>("op"); // the one command's route after the channel's prefix; empty: none
    QTest::addColumn<QJsonObject>("parameters"); // members the command carries
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("message"); // the last result
    QTest::addColumn<QJsonObject>("after"); // members of the stored snapshot afterwards

    const QJsonObject none;
    // One case describes both channels: they share the stored state, the car and the result, but
    // carry their own expected parameters.
    struct Case {
        const char* name;
        const char* id;
        QJsonObject shown;
        QJsonObject car;
        const char* op;
        QJsonObject skyvane;
        QJsonObject asc;
        bool succeeds;
        const char* message;
        QJsonObject after;
    };
    // Command values and status values are numbered differently. Turning the air on sends "1" but
    // stores airState "0"; opening the sunroof sends "1" and stores "7", while tilting it sends
    // "2" and stores "1". For toggles the request is the opposite of what "shown" displays, so
    // doorLock "1" asks for a lock and sends "0".
    const QList<Case> cases{
        {"lock asked on locks",
         "lock",
         {{"doorLock", "1"}},
         {{doorLockKey(), "1"}},
         "lock",
         {{lockValueKey(), "0"}},
         {{ascLockKey(), "0"}},
         true,
         "已锁车",
         {{"doorLock", "0"}}},
        {"lock asked off unlocks",
         "lock",
         {{"doorLock", "0"}},
         none,
         "lock",
         {{lockValueKey(), "1"}},
         {{ascLockKey(), "1"}},
         true,
         "已解锁",
         {{"doorLock", "1"}}},
        {"air on",
         "air",
         {{"airState", "1"}},
         {{airStateKey(), "1"}},
         "climate",
         {{airStateKey(), "1"}},
         {{airSwitchKey(), "1"}},
         true,
         "空调已开",
         {{"airState", "0"}}},
        {"engine off",
         "engine",
         {{"engineState", "1"}},
         {{engineStateKey(), "1"}},
         "engine",
         {{engineStateKey(), "0"}},
         {{ascSwitchKey(), "0"}},
         true,
         "已熄火",
         {{"engineState", "0"}}},
        {"windows on opens",
         "windows",
         {{"windowsClosed", true}},
         none,
         "windows",
         {{windowCodeKey(), "3"}},
         {{ascSwitchKey(), "1"}},
         true,
         "车窗已打开",
         {{"windowsClosed", false}}},
        {"windows off closes",
         "windows",
         {{"windowsClosed", false}},
         windows("3"),
         "windows",
         {{windowCodeKey(), "0"}},
         {{ascSwitchKey(), "0"}},
         true,
         "车窗已关闭",
         {{"windowsClosed", true}}},
        {"ventilate",
         "windowVentilate",
         none,
         none,
         "windows",
         {{windowCodeKey(), "1"}},
         {{ascSwitchKey(), "2"}},
         true,
         "车窗已通风",
         {{"windowsClosed", false}}},
        {"sunroof on opens fully",
         "sunroof",
         {{"sunroofOperateState", "2"}},
         {{sunroofStateKey(), "2"}},
         "sunroof",
         {{sunroofStateKey(), "1"}},
         {{ascSwitchKey(), "1"}},
         true,
         "天窗已打开",
         {{"sunroofOperateState", "7"}}},
        // A stale snapshot shows closed while the car is tilted: the full-open command
        // runs, and its check refuses before anything is sent.
        {"sunroof on while tilted runs the full open",
         "sunroof",
         {{"sunroofOperateState", "2"}},
         {{sunroofStateKey(), "1"}},
         "",
         none,
         none,
         false,
         "请先关闭天窗",
         none},
        // Tilted shows as open, so a tap closes.
        {"sunroof shown tilted closes",
         "sunroof",
         {{"sunroofOperateState", "1"}},
         {{sunroofStateKey(), "1"}},
         "sunroof",
         {{sunroofStateKey(), "0"}},
         {{ascSwitchKey(), "0"}},
         true,
         "天窗已关闭",
         {{"sunroofOperateState", "2"}}},
        {"tilt",
         "sunroofTilt",
         none,
         none,
         "sunroof",
         {{sunroofStateKey(), "2"}},
         {{ascSwitchKey(), "2"}},
         true,
         "天窗已翘起",
         {{"sunroofOperateState", "1"}}},
        {"trunk", "trunk", none, none, "trunk", none, {{ascSwitchKey(), "1"}}, true, "后备箱已解锁", none},
        {"seat heat on",
         "seatHeat",
         {{"dSeatHeatingState", "0"}},
         none,
         "",
         {{driverSeatHeatKey(), "2"}},
         {{ascDriverSeatHeatKey(), "2"}},
         true,
         "主驾座椅加热已开",
         {{"dSeatHeatingState", "3"}}},
        // Find car lays nothing over the status: the car's own door value is stored.
        {"find lays nothing",
         "find",
         {{"doorLock", "0"}},
         {{doorLockKey(), "1"}},
         "findCar",
         none,
         {{ascSwitchKey(), 1}},
         true,
         "寻车成功",
         {{"doorLock", "1"}}},
    };
    // Each case gives one row per channel, named for example "asc trunk".
    for (const QString& channel : {QStringLiteral("skyvane"), QStringLiteral("asc")}) {
        for (const Case& c : cases) {
            // The empty route of the seat heating case is filled in just below, so of these cases
            // only the refused sunroof opening reaches intents() with an empty one, meaning that
            // nothing may be sent.
            QString op = QString::fromLatin1(c.op);
            // The seat order goes by its own route on each channel.
            if (QByteArray(c.id) == "seatHeat")
                op = channel == u"asc" ? QStringLiteral("seat") : QStringLiteral("climate");
            QTest::addRow("%s %s", qPrintable(channel), c.name)
                << channel << QString::fromLatin1(c.id) << c.shown << c.car << op
                << (channel == u"asc" ? c.asc : c.skyvane) << c.succeeds << QString::fromUtf8(c.message) << c.after;
        }
    }
}

void WidgetControlsTest::intents()
{
    QFETCH(QString, channel);
    QFETCH(QString, id);
    QFETCH(QJsonObject, shown);
    QFETCH(QJsonObject, car);
    QFETCH(QString, op);
    QFETCH(QJsonObject, parameters);
    QFETCH(bool, succeeds);
    QFETCH(QString, message);
    QFETCH(QJsonObject, after);
    // Channel, car status and snapshot must all be in place before the model is built and the
    // command starts.
    useChannel(channel);
    patchStatus(car);
    storeSnapshot(with(offSnapshot(), shown));

    WidgetControls controls;
    runControl(controls, id);

    const QString prefix = channel == u"asc" ? QStringLiteral("widgetAsc.") : QStringLiteral("skyvane.");
    if (op.isEmpty()) {
        QCOMPARE(commandRoutes(), QStringList());
    } else {
        // Compares the whole list, so a second command or one on the other channel fails the row.
        QCOMPARE(commandRoutes(), QStringList{prefix + op});
        const QJsonObject sent = m_cloud->lastParameters(prefix + op);
        // Checks only the members named in the row; others the command carries are allowed. The
        // skyvane trunk row names none and so checks the route alone.
        for (auto it = parameters.begin(); it != parameters.end(); ++it)
            QVERIFY2(sent.value(it.key()) == it.value(),
                     qPrintable(it.key() + QStringLiteral(" in ") + QJsonDocument(sent).toJson()));
    }
    QCOMPARE(WidgetCarClient::lastResult(), (WidgetCarClient::LastResult{succeeds, message}));
    const QJsonObject written = storedSnapshot();
    // Only the members listed in "after" are compared. For a refused command or the trunk the list
    // is empty and nothing in the snapshot is checked.
    for (auto it = after.begin(); it != after.end(); ++it)
        QCOMPARE(written.value(it.key()), it.value());
    // The intent itself adds no notification to the flow's one.
    QTRY_COMPARE(m_notes.received.size(), 1);
    // The notice must carry the same text as the last result, for refusals as well as successes.
    QCOMPARE(m_notes.received.first().body, message);
}

void WidgetControlsTest::failingCommandNotifiesOnce()
{
    // Makes the fake cloud answer the lock command with result code 500 and a message, which has
    // to show up in the notice's text.
    sim().script(QStringLiteral("skyvane.lock"),
                 SimAnswer::json({{resultCodeKey(), 500}, {skyvaneMessageKey(), QStringLiteral("车辆拒绝")}}));
    storeSnapshot(offSnapshot());
    WidgetControls controls;
    runControl(controls, QStringLiteral("lock"));
    QCOMPARE(WidgetCarClient::lastResult().succeeded, false);
    QTRY_COMPARE(m_notes.received.size(), 1);
    // QTRY_COMPARE stops at the first notice, so this wait gives an unwanted second one time to
    // arrive.
    QTest::qWait(200);
    QCOMPARE(m_notes.received.size(), 1);
    QVERIFY2(m_notes.received.first().body.contains(QStringLiteral("车辆拒绝")),
             qPrintable(m_notes.received.first().body));
    // The snapshot was off before, and a failed command must not leave the lock showing as on.
    QCOMPARE(controls.value(rowOf("lock")), false);
    // The failure ends in the model: nothing escapes (checked in cleanup()).
}

void WidgetControlsTest::rapidTapsRunOneCommand()
{
    WidgetControls controls;
    const int trunk = rowOf("trunk");
    QSignalSpy changed(&controls, &QAbstractItemModel::dataChanged);
    controls.trigger(trunk);
    QVERIFY(controls.isRunning(trunk));
    QCOMPARE(controls.index(trunk).data(WidgetControls::RunningRole).toBool(), true);
    // Starting a command sends a single change signal, and its third argument names the running
    // role alone: value and label stay as they are until there is a result.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{WidgetControls::RunningRole});
    // Both taps fall while the first command is still running and must be dropped, not queued.
    controls.trigger(trunk);
    controls.trigger(trunk);
    // Another control is not held up.
    const int find = rowOf("find");
    // The running mark belongs to a row, so the trunk command does not block this one.
    controls.trigger(find);
    QVERIFY(controls.isRunning(find));
    QTRY_VERIFY_WITH_TIMEOUT(!controls.isRunning(trunk) && !controls.isRunning(find), 30000);
    QStringList routes = commandRoutes();
    // The two commands run side by side and may reach the cloud in either order, so the routes are
    // sorted before comparing.
    routes.sort();
    QCOMPARE(routes, (QStringList{"skyvane.findCar", "skyvane.trunk"}));

    // Once it has ended, a tap runs it again.
    runControl(controls, QStringLiteral("trunk"));
    // One route from the first three taps and one from this last tap make two.
    QCOMPARE(commandRoutes().count(QStringLiteral("skyvane.trunk")), 2);
}

void WidgetControlsTest::reloadOfTheExactKind()
{
    storeSnapshot(offSnapshot());
    WidgetControls controls;
    // A reload sent before the model listens would be lost, so this has to hold before any is
    // sent.
    QVERIFY(controls.isListening());
    // Reloads that commands of the tests before sent are through before the snapshot changes.
    QVERIFY(completeBusRound());
    const int lock = rowOf("lock");
    QCOMPARE(controls.value(lock), false);
    // Two controls change in storage, but the model keeps its old values until a reload names
    // their kind. The air serves to show that a reload of the lock reads nothing else.
    storeSnapshot(with(offSnapshot(), {{"doorLock", "0"}, {"airState", "0"}}));

    const QString kind = widgetreload::controlKinds().at(lock);
    QString oneOff = kind;
    // Changes only the case of the last letter, so a match that ignores case would be caught.
    oneOff[oneOff.size() - 1] = u'K'; // "...controls.locK"
    reloadControlsOfKind(oneOff);
    reloadControlsOfKind(kind.toUpper());
    reloadControlsOfKind(kind + u' ');
    // The three wrong names must have had time to arrive; without the round, the unchanged value
    // below would prove nothing.
    QVERIFY(completeBusRound());
    QCOMPARE(controls.value(lock), false);

    reloadControlsOfKind(kind);
    QTRY_COMPARE(controls.value(lock), true);
    QCOMPARE(controls.index(lock).data(WidgetControls::LabelRole).toString(), QStringLiteral("已锁车"));
    // Only the kind named is read again.
    QCOMPARE(controls.value(rowOf("air")), false);
    reloadControlsOfKind(widgetreload::controlKinds().at(rowOf("air")));
    QTRY_COMPARE(controls.value(rowOf("air")), true);
}

// --- The tray menu ---

void WidgetControlsTest::trayMenu()
{
    // The sunroof state "1" is tilted, which the menu shows as open and checked.
    storeSnapshot(with(offSnapshot(), {{"doorLock", "0"}, {"sunroofOperateState", "1"}}));
    WidgetControls controls;
    WidgetTray tray(&controls);
    QVERIFY(!tray.icon().isNull());
    QCOMPARE(tray.contextMenu(), tray.menu());

    QStringList entries;
    QStringList checked;
    QStringList checkable;
    for (QAction* action : tray.menu()->actions()) {
        entries << (action->isSeparator() ? QStringLiteral("|") : action->text());
        if (action->isCheckable())
            checkable << action->text();
        if (action->isChecked())
            checked << action->text();
        QVERIFY(action->isEnabled());
    }
    // The ten controls come first in table order, then a separator and the three fixed entries.
    QCOMPARE(entries,
             (QStringList{"已锁车", "空调关", "发动机已熄火", "寻车", "车窗已关闭", "车窗通风", "天窗已打开",
                          "天窗翘起", "解锁后备箱", "座椅加热关", "|", "车控面板", "打开澄途驭控", "退出小组件"}));
    QCOMPARE(checkable, (QStringList{"已锁车", "空调关", "发动机已熄火", "车窗已关闭", "天窗已打开", "座椅加热关"}));
    QCOMPARE(checked, (QStringList{"已锁车", "天窗已打开"}));

    QSignalSpy window(&tray, &WidgetTray::controlsWindowRequested);
    QSignalSpy app(&tray, &WidgetTray::openAppRequested);
    QSignalSpy quit(&tray, &WidgetTray::quitRequested);
    tray.entryAction(WidgetTray::Entry::ControlsWindow)->trigger();
    // The counts add up over the three steps, from {1, 0, 0} to {1, 1, 1}, so each entry must send
    // its own signal once and no other.
    QCOMPARE((QList<int>{int(window.size()), int(app.size()), int(quit.size())}), (QList<int>{1, 0, 0}));
    tray.entryAction(WidgetTray::Entry::OpenApp)->trigger();
    QCOMPARE((QList<int>{int(window.size()), int(app.size()), int(quit.size())}), (QList<int>{1, 1, 0}));
    tray.entryAction(WidgetTray::Entry::Quit)->trigger();
    QCOMPARE((QList<int>{int(window.size()), int(app.size()), int(quit.size())}), (QList<int>{1, 1, 1}));
    QVERIFY(commandRoutes().isEmpty());
}

// The menu shows what is stored when it opens, and follows the reloads in between.
void WidgetControlsTest::trayMenuReadsWhenItOpens()
{
    storeSnapshot(offSnapshot());
    WidgetControls controls;
    WidgetTray tray(&controls);
    QAction* air = tray.controlAction(rowOf("air"));
    QCOMPARE(air->text(), QStringLiteral("空调关"));
    QVERIFY(!air->isChecked());

    storeSnapshot(with(offSnapshot(), {{"airState", "0"}, {"engineState", "1"}}));
    // Storing alone sends no message, so the entry still shows the old text.
    QCOMPARE(air->text(), QStringLiteral("空调关"));
    // Emits the signal a menu sends just before it opens, so the test needs no visible menu.
    emit tray.menu()->aboutToShow();
    QCOMPARE(air->text(), QStringLiteral("空调开"));
    QVERIFY(air->isChecked());
    QAction* engine = tray.controlAction(rowOf("engine"));
    QCOMPARE(engine->text(), QStringLiteral("发动机运行中"));

    // This snapshot is built on the all-off base, so it puts the air back to "1" as well. The air
    // entry still reading "on" at the end shows that only the engine was read again.
    storeSnapshot(with(offSnapshot(), {{"engineState", "0"}}));
    reloadControlsOfKind(widgetreload::controlKinds().at(rowOf("engine")));
    QTRY_COMPARE(engine->text(), QStringLiteral("发动机已熄火"));
    QVERIFY(!engine->isChecked());
    QCOMPARE(air->text(), QStringLiteral("空调开")); // its kind was not reloaded
}

// Choosing a toggle's entry runs its control; the entry keeps the model's state and is
// disabled until the command has ended, then shows the new value.
void WidgetControlsTest::trayEntryRunsItsControl()
{
    storeSnapshot(with(offSnapshot(), {{"doorLock", "1"}}));
    // The car's own status agrees with the snapshot, so the lock command starts from an unlocked
    // car.
    patchStatus({{doorLockKey(), "1"}});
    WidgetControls controls;
    WidgetTray tray(&controls);
    QAction* lock = tray.controlAction(rowOf("lock"));
    QVERIFY(!lock->isChecked());
    // Triggering a checkable QAction flips its check mark by itself, so the tray has to set it
    // back to the model's value, which the unchecked test below confirms.
    lock->trigger();
    QVERIFY(!lock->isEnabled());
    QVERIFY(!lock->isChecked());
    lock->trigger(); // disabled: ignored
    QTRY_VERIFY_WITH_TIMEOUT(lock->isEnabled(), 30000);
    QCOMPARE(commandRoutes(), QStringList{"skyvane.lock"});
    // "0" is the value that locks, so the tap asked for the opposite of the unlocked state shown.
    QCOMPARE(m_cloud->lastParameters(QStringLiteral("skyvane.lock")).value(lockValueKey()), QJsonValue("0"));
    // Waited for rather than checked at once, so the new value may arrive a little after the entry
    // is enabled again.
    QTRY_VERIFY(lock->isChecked());
    QCOMPARE(lock->text(), QStringLiteral("已锁车"));
}

// Supplies main() and the application object that the menu and tray need. The moc file is included
// below because the class with Q_OBJECT is declared in a source file, not a header.
QTEST_MAIN(WidgetControlsTest)
#include "test_widgetcontrols.moc"

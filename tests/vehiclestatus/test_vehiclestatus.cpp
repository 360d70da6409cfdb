/*
 * Checks how VehicleStatus turns a JSON status into display texts, yes/no readings, positions and
 * a one-line summary. Most tests are tables: a slot ending in _data fills the rows, and the slot
 * with the same base name runs once for each row, builds a status with fromJson and compares its
 * readings. The JSON keys come from functions that depend on the profile, so they are called only
 * inside functions that run after initTestCase has built the fixture. That fixture is the only
 * state the tests share; each builds its own status.
 */
#include "vehiclestatus/vehiclestatus.h"

#include "cloudcore/constants.h"
#include "cloudsim/simfixture.h"

#include <QJsonArray>
#include <QTest>

#include <memory>

using namespace constants;

using Sunroof = VehicleStatus::Sunroof;
using Window = VehicleStatus::Window;
using Coordinate = std::optional<VehicleStatus::Coordinate>;
// QTest::addColumn takes only types known to Qt's meta-type system, and an optional of a custom
// struct is not known without this. An empty optional stands for "no position expected".
Q_DECLARE_METATYPE(Coordinate)

namespace {

// Reads as Window::Closed, as the row "2" of windows_data pins down.
const QString two = QStringLiteral("2");

// All four windows closed: the ground most rows start from.
QJsonObject closedWindows()
{
    return {{windowFrontLeftKey(), two},
            {windowFrontRightKey(), two},
            {windowRearLeftKey(), two},
            {windowRearRightKey(), two}};
}

// Takes the object by value, so the caller's copy stays as it was. insert replaces a key that is
// already there, which lets a row start from closedWindows() and change one window: rear left
// becomes "5" while the other three keep "2".
QJsonObject with(QJsonObject status, std::initializer_list<QPair<QString, QJsonValue>> members)
{
    for (const auto& [key, value] : members)
        status.insert(key, value);
    return status;
}

} // namespace

class VehicleStatusTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void valueText_data();
    void valueText();
    void noStatus();
    void predicates_data();
    void predicates();
    void sunroof_data();
    void sunroof();
    void windows_data();
    void windows();
    void doorLockAndPower_data();
    void doorLockAndPower();
    void wheelValuesInOrder();
    void vehicleStatusLine_data();
    void vehicleStatusLine();

private:
    std::unique_ptr<SimFixture> m_fixture; // the profile the status keys come from
};

// Qt Test calls this once before the first _data slot, so the key functions find their profile
// when the tables are built.
void VehicleStatusTest::initTestCase()
{
    m_fixture = std::make_unique<SimFixture>();
}

// The rule the rows pin down: text that is not empty passes through unchanged, numbers become
// plain decimals, booleans become 1 or 0, and whatever has no single value (empty text, null,
// list, object, absent) becomes "-".
void VehicleStatusTest::valueText_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("text") << QJsonValue(QStringLiteral("2")) << QStringLiteral("2");
    QTest::newRow("empty text") << QJsonValue(QString()) << QStringLiteral("-");
    QTest::newRow("zero") << QJsonValue(0) << QStringLiteral("0");
    QTest::newRow("negative integer") << QJsonValue(qint64(-40)) << QStringLiteral("-40");
    // This is 2^53 + 1, which a double cannot hold: a conversion by way of double would end in 992
    // instead of 993. The row keeps integers on an integer path.
    QTest::newRow("large integer") << QJsonValue(qint64(9007199254740993)) << QStringLiteral("9007199254740993");
    QTest::newRow("fraction") << QJsonValue(21.5) << QStringLiteral("21.5");
    QTest::newRow("whole double") << QJsonValue(1.0) << QStringLiteral("1");
    QTest::newRow("true") << QJsonValue(true) << QStringLiteral("1");
    QTest::newRow("false") << QJsonValue(false) << QStringLiteral("0");
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QStringLiteral("-");
    QTest::newRow("list") << QJsonValue(QJsonArray{1}) << QStringLiteral("-");
    QTest::newRow("object") << QJsonValue(QJsonObject{{QStringLiteral("a"), 1}}) << QStringLiteral("-");
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("-");
}

// Every value reads by one rule; the fuel level stands for them all.
void VehicleStatusTest::valueText()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, text);
    QCOMPARE(statusValueText(value), text);
    // The unrelated member keeps the object from being empty, so the absent row tests a missing
    // key among others, not an empty status.
    QJsonObject status{{QStringLiteral("other"), QStringLiteral("x")}};
    // An undefined value is tested as a key that was never put in; fuelLevel() must then give the
    // same "-" as statusValueText.
    if (!value.isUndefined())
        status.insert(fuelLevelKey(), value);
    QCOMPARE(VehicleStatus::fromJson(status).fuelLevel(), text);
}

// A default-constructed status must answer each reading without data: texts give "-", the
// temperature falls back to 20.0 and the predicates are false. hasData() is what tells it from a
// status read from an empty object.
void VehicleStatusTest::noStatus()
{
    const VehicleStatus none;
    QVERIFY(!none.hasData());
    QVERIFY(VehicleStatus::fromJson({}).hasData());
    QCOMPARE(none.doorLockValue(), QStringLiteral("-"));
    QCOMPARE(none.dataTime(), QStringLiteral("-"));
    QCOMPARE(none.tyrePressureValues()[3], QStringLiteral("-"));
    QCOMPARE(none.temperatureText(), QStringLiteral("20.0"));
    QCOMPARE(none.sunroofText(), QStringLiteral("-"));
    QVERIFY(!none.isAnyWindowOpen());
    // Unknown is not closed: with no data both this and isAnyWindowOpen() are false, so neither
    // may be used as the negation of the other. The same holds for locked() and unlocked() below.
    QVERIFY(!none.windowsClosed());
    QVERIFY(!none.engineRunning());
    QVERIFY(!none.airConditionerOn());
    QVERIFY(!none.locked() && !none.unlocked());
    QVERIFY(!none.online());
    QVERIFY(!none.hasCoordinate());
    // An empty answer and no answer read alike, but are different statuses.
    QVERIFY(none != VehicleStatus::fromJson({}));
}

// Each row gives a status and all the readings expected from it at once, so one row can cover
// several unrelated fields. The lists are compared by position, in the order named beside their
// columns.
void VehicleStatusTest::predicates_data()
{
    QTest::addColumn<QJsonObject>("status");
    QTest::addColumn<QList<bool>>("windows"); // open, vented, fully open, all closed
    QTest::addColumn<QList<bool>>("seats"); // driver vent, driver heat, passenger heat
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<Coordinate>("coordinate");

    const auto at = [](double lat, double lon) { return Coordinate(VehicleStatus::Coordinate{lat, lon}); };
    QTest::newRow("empty status") << QJsonObject() << QList<bool>{false, false, false, false}
                                  << QList<bool>{false, false, false} << QStringLiteral("20.0") << Coordinate();
    QTest::newRow("all closed") << closedWindows() << QList<bool>{false, false, false, true}
                                << QList<bool>{false, false, false} << QStringLiteral("20.0") << Coordinate();
    // "5" is Closing, which counts as open but as neither vented nor fully open, and one such
    // window is enough to make "all closed" false. A latitude of 0 is a real position as long as
    // the longitude is not 0 as well.
    QTest::newRow("one closing") << with(closedWindows(),
                                         {{windowRearLeftKey(), QStringLiteral("5")},
                                          {setTemperatureKey(), QStringLiteral("22")},
                                          {latitudeKey(), QStringLiteral("0")},
                                          {longitudeKey(), QStringLiteral("120.5")}})
                                 << QList<bool>{true, false, false, false} << QList<bool>{false, false, false}
                                 << QStringLiteral("22.0") << at(0, 120.5);
    // "1" sets vented and "3" sets fully open, so three window readings are true together. Seat
    // levels accept a plus sign ("+2") and a JSON number (3), but not a leading blank (" 2"). Text
    // that is no number gives the default 20.0, and the pair 0, 0 counts as no position.
    QTest::newRow("vented and open") << with(closedWindows(),
                                             {{windowFrontRightKey(), QStringLiteral("1")},
                                              {windowRearRightKey(), QStringLiteral("3")},
                                              {driverSeatVentKey(), QStringLiteral("+2")},
                                              {driverSeatHeatKey(), QStringLiteral(" 2")},
                                              {passengerSeatHeatKey(), 3},
                                              {setTemperatureKey(), QStringLiteral("abc")},
                                              {latitudeKey(), QStringLiteral("0")},
                                              {longitudeKey(), QStringLiteral("0")}})
                                     << QList<bool>{true, true, true, false} << QList<bool>{true, false, true}
                                     << QStringLiteral("20.0") << Coordinate();
    // "2.0" is not a whole-number text, so the seat heat reads off. 21.55 is shown with one
    // decimal as 21.6. Latitude 90.5 lies beyond 90, which discards the whole position although
    // the longitude is fine.
    QTest::newRow("out of range") << with(closedWindows(),
                                          {{driverSeatHeatKey(), QStringLiteral("2.0")},
                                           {driverSeatVentKey(), QStringLiteral("0")},
                                           {setTemperatureKey(), 21.55},
                                           {latitudeKey(), QStringLiteral("90.5")},
                                           {longitudeKey(), QStringLiteral("121.4")}})
                                  << QList<bool>{false, false, false, true} << QList<bool>{false, false, false}
                                  << QStringLiteral("21.6") << Coordinate();
    // Number parsing is strict at both ends: a blank before 31.2 loses the position, and the x
    // after 25.5 gives the default 20.0, not 25.5.
    QTest::newRow("leading blank") << with(closedWindows(),
                                           {{latitudeKey(), QStringLiteral(" 31.2")},
                                            {longitudeKey(), QStringLiteral("121.4")},
                                            {setTemperatureKey(), QStringLiteral("25.5x")}})
                                   << QList<bool>{false, false, false, true} << QList<bool>{false, false, false}
                                   << QStringLiteral("20.0") << Coordinate();
    // Exponent form is accepted: "-121.5e0" is -121.5.
    QTest::newRow("located") << with(
        closedWindows(), {{latitudeKey(), QStringLiteral("31.230416")}, {longitudeKey(), QStringLiteral("-121.5e0")}})
                             << QList<bool>{false, false, false, true} << QList<bool>{false, false, false}
                             << QStringLiteral("20.0") << at(31.230416, -121.5);
    // Not numbers: no page shows "nan", no order sends a non-finite temperature.
    QTest::newRow("nan and inf") << with(closedWindows(),
                                         {{setTemperatureKey(), QStringLiteral("nan")},
                                          {latitudeKey(), QStringLiteral("inf")},
                                          {longitudeKey(), QStringLiteral("121.4")}})
                                 << QList<bool>{false, false, false, true} << QList<bool>{false, false, false}
                                 << QStringLiteral("20.0") << Coordinate();
    // Starts from an empty object, not from closed windows, so "all closed" is false here.
    QTest::newRow("infinite temperature") << with(QJsonObject(), {{setTemperatureKey(), QStringLiteral("-inf")}})
                                          << QList<bool>{false, false, false, false} << QList<bool>{false, false, false}
                                          << QStringLiteral("20.0") << Coordinate();
}

void VehicleStatusTest::predicates()
{
    QFETCH(QJsonObject, status);
    QFETCH(QList<bool>, windows);
    QFETCH(QList<bool>, seats);
    QFETCH(QString, temperature);
    QFETCH(Coordinate, coordinate);

    const VehicleStatus s = VehicleStatus::fromJson(status);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE((QList<bool>{s.isAnyWindowOpen(), s.isAnyWindowVented(), s.isAnyWindowFullyOpen(), s.windowsClosed()}),
             windows);
    QCOMPARE((QList<bool>{s.isDriverSeatVentOn(), s.isDriverSeatHeatOn(), s.isPassengerSeatHeatOn()}), seats);
    QCOMPARE(s.temperatureText(), temperature);
    QCOMPARE(s.coordinate(), coordinate);
}

// The state field decides first: 1 and 8 are tilted, 2 is closed, 6 and 7 are slid open. With
// another state or none, the position is Other and the text comes from the aux field. The texts
// mean tilted (翘起), closed (关闭) and open (打开).
void VehicleStatusTest::sunroof_data()
{
    QTest::addColumn<QString>("state"); // "" leaves the field out
    QTest::addColumn<QString>("aux");
    QTest::addColumn<Sunroof>("position");
    QTest::addColumn<QString>("text");

    QTest::newRow("state 1") << "1"
                             << "0" << Sunroof::Tilted << "翘起";
    QTest::newRow("state 8") << "8"
                             << "" << Sunroof::Tilted << "翘起";
    // Aux "12" alone would read as tilted, so this row fails if aux ever overrides a known state.
    QTest::newRow("state 2 whatever aux") << "2"
                                          << "12" << Sunroof::Closed << "关闭";
    QTest::newRow("state 6 over aux") << "6"
                                      << "0" << Sunroof::SlidOpen << "打开";
    QTest::newRow("state 7 over aux") << "7"
                                      << "12" << Sunroof::SlidOpen << "打开";
    QTest::newRow("aux 0") << ""
                           << "0" << Sunroof::Other << "关闭";
    QTest::newRow("aux 1") << "3"
                           << "1" << Sunroof::Other << "关闭";
    QTest::newRow("aux 255") << ""
                             << "255" << Sunroof::Other << "关闭";
    QTest::newRow("aux 0xFF") << ""
                              << "0xFF" << Sunroof::Other << "关闭";
    // Aux values are compared as text and case matters: "0xFF" is a known closed value, while
    // "0xff" is unknown and falls through to open.
    QTest::newRow("aux 0xff is not 0xFF") << ""
                                          << "0xff" << Sunroof::Other << "打开";
    QTest::newRow("aux 12") << "3"
                            << "12" << Sunroof::Other << "翘起";
    QTest::newRow("both missing") << ""
                                  << "" << Sunroof::Other << "-";
    // An aux value that is present but unknown reads as open; only a missing one gives "-".
    QTest::newRow("unknown both") << "3"
                                  << "7" << Sunroof::Other << "打开";
}

void VehicleStatusTest::sunroof()
{
    QFETCH(QString, state);
    QFETCH(QString, aux);
    QFETCH(Sunroof, position);
    QFETCH(QString, text);
    QJsonObject status;
    // Empty columns must become missing keys, so the row "both missing" builds an empty object.
    if (!state.isEmpty())
        status.insert(sunroofStateKey(), state);
    if (!aux.isEmpty())
        status.insert(sunroofAuxStateKey(), aux);
    const VehicleStatus s = VehicleStatus::fromJson(status);
    QCOMPARE(s.sunroof(), position);
    QCOMPARE(s.sunroofText(), text);
}

// "4" and the "-" that stands for an absent field both give Other, so an unknown value is never
// taken for closed.
void VehicleStatusTest::windows_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<Window>("window");
    QTest::newRow("1") << "1" << Window::Vented;
    QTest::newRow("2") << "2" << Window::Closed;
    QTest::newRow("3") << "3" << Window::Open;
    QTest::newRow("4") << "4" << Window::Other;
    QTest::newRow("5") << "5" << Window::Closing;
    QTest::newRow("6") << "6" << Window::Opening;
    QTest::newRow("missing") << "-" << Window::Other;
}

// Calls windowOf directly on the text; wheelValuesInOrder covers the way from a status to a window
// by index.
void VehicleStatusTest::windows()
{
    QFETCH(QString, value);
    QFETCH(Window, window);
    QCOMPARE(VehicleStatus::windowOf(value), window);
}

void VehicleStatusTest::doorLockAndPower_data()
{
    QTest::addColumn<QJsonObject>("status");
    QTest::addColumn<QList<bool>>("readings"); // locked, unlocked, lights, mirrors folded, engine, A/C, online

    // No row sets lights or mirrors: both are derived from the fields given, here to lights off
    // and mirrors folded. The air state runs against intuition: "1" is off, and 0 in the next row
    // is on.
    QTest::newRow("locked and parked") << QJsonObject{{doorLockKey(), "0"},
                                                      {engineStateKey(), "0"},
                                                      {airStateKey(), "1"},
                                                      {onlineKey(), "1"}}
                                       << QList<bool>{true, false, false, true, false, false, true};
    // Mixes JSON numbers with texts on purpose of coverage: 1 and 0 must read the same as "1" and
    // "0".
    QTest::newRow("unlocked, running, A/C on")
        << QJsonObject{{doorLockKey(), 1}, {engineStateKey(), "3"}, {airStateKey(), 0}, {onlineKey(), "0"}}
        << QList<bool>{false, true, true, false, true, true, false};
    // Lock "2" is neither locked nor unlocked, air "2" is not on, and only "1" among the tested
    // values counts as online. The engine key is left out and reads as not running.
    QTest::newRow("odd values") << QJsonObject{{doorLockKey(), "2"}, {airStateKey(), "2"}, {onlineKey(), "yes"}}
                                << QList<bool>{false, false, false, false, false, false, false};
}

void VehicleStatusTest::doorLockAndPower()
{
    QFETCH(QJsonObject, status);
    QFETCH(QList<bool>, readings);
    const VehicleStatus s = VehicleStatus::fromJson(status);
    QCOMPARE((QList<bool>{s.locked(), s.unlocked(), s.lightsOn(), s.mirrorsFolded(), s.engineRunning(),
                          s.airConditionerOn(), s.online()}),
             readings);
}

// Doors, windows and tyres each follow the wheel order: left front, right front,
// left rear, right rear.
void VehicleStatusTest::wheelValuesInOrder()
{
    // The values differ from wheel to wheel, so a swapped index shows up as a wrong value. Fields
    // left out check that a gap stays at its own index instead of shifting the others.
    const VehicleStatus s = VehicleStatus::fromJson({
        {doorFrontLeftOpenKey(), "1"},
        {doorRearRightOpenKey(), "1"},
        {windowFrontRightKey(), "3"},
        {tyrePressureFrontLeftKey(), "2.5"},
        {tyrePressureFrontRightKey(), "2.6"},
        {tyrePressureRearLeftKey(), "2.7"},
        {tyrePressureRearRightKey(), 280},
        {tyreTemperatureRearLeftKey(), "31"},
        {trunkStateKey(), "1"},
        {hoodStateKey(), "1"},
    });
    // Front left and rear right were set, which are indexes 0 and 3.
    QCOMPARE((QList<bool>{s.doorOpen(0), s.doorOpen(1), s.doorOpen(2), s.doorOpen(3)}),
             (QList<bool>{true, false, false, true}));
    QCOMPARE(s.window(1), Window::Open);
    QCOMPARE(s.window(0), Window::Other);
    QCOMPARE(s.tyrePressureValues(), (std::array<QString, 4>{"2.5", "2.6", "2.7", "280"}));
    // Only rear left was given, so "31" must land at index 2 with "-" around it.
    QCOMPARE(s.tyreTemperatureValues(), (std::array<QString, 4>{"-", "-", "31", "-"}));
    QVERIFY(s.trunkOpen());
    QVERIFY(s.hoodOpen());
}

// The order of decisions: no status gives "connecting" (连接中), a running engine wins over the lock
// (发动机运行中), then lock "0" gives "parked" (已驻车) and anything else tested gives "unlocked" (已解锁).
void VehicleStatusTest::vehicleStatusLine_data()
{
    using namespace constants;
    QTest::addColumn<bool>("hasStatus");
    QTest::addColumn<QJsonObject>("values");
    QTest::addColumn<QString>("line");

    QTest::newRow("no status yet") << false << QJsonObject() << "连接中";
    QTest::newRow("engine running, locked")
        << true << QJsonObject{{engineStateKey(), "2"}, {doorLockKey(), "0"}} << "发动机运行中";
    QTest::newRow("parked") << true << QJsonObject{{engineStateKey(), "0"}, {doorLockKey(), "0"}} << "已驻车";
    // A missing lock value is shown as unlocked, so the line never claims a parked car without a
    // lock reading of "0".
    QTest::newRow("lock missing") << true << QJsonObject{{engineStateKey(), "0"}, {doorLockKey(), "-"}} << "已解锁";
    QTest::newRow("engine missing, unlocked")
        << true << QJsonObject{{engineStateKey(), "-"}, {doorLockKey(), "1"}} << "已解锁";
    // A null engine state counts as missing, just like "-" above, and leaves the lock to decide.
    QTest::newRow("engine missing, locked")
        << true << QJsonObject{{engineStateKey(), QJsonValue()}, {doorLockKey(), "0"}} << "已驻车";
}

void VehicleStatusTest::vehicleStatusLine()
{
    QFETCH(bool, hasStatus);
    QFETCH(QJsonObject, values);
    QFETCH(QString, line);
    // The flag is needed because an empty object still counts as a status; only the
    // default-constructed one gives the connecting line.
    QCOMPARE((hasStatus ? VehicleStatus::fromJson(values) : VehicleStatus()).statusLine(), line);
}

// Runs on QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(VehicleStatusTest)
#include "test_vehiclestatus.moc"

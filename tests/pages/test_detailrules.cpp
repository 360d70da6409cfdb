/*
 * Turns car statuses and price pages into expected text and compares them with what the detail
 * page and the fuel-price card produce. The pure rules are called directly with a status or page
 * text built in the test; the rest goes through a started store or card whose requests are
 * answered by a fake cloud. A store test writes the car's answer into m_car and starts or
 * refreshes the store, while a card test scripts the next answer, starts the card and waits for
 * loadEnded. Stored settings, which hold the price cache and the province, outlive a card, so
 * init() clears them along with the scripts and the recorded requests before each test.
 */
#include "pages/detail/detailpage.h"
#include "pages/detail/fuelpricecard.h"
#include "pages/fuelprice/fuelprice.h"

#include "appearance/theme.h"
#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/fuelpriceroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "preferences/settings.h"
#include "support/storedsettings.h"

#include "store/storetestsupport.h"

#include <QAbstractItemModelTester>
#include <QDate>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// A status answer: the parked car with the given values over it (a null value removes
// the key).
QJsonObject carWith(const QJsonObject& values)
{
    QJsonObject status = parkedCarStatus();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().isNull())
            status.remove(it.key());
        else
            status.insert(it.key(), it.value());
    }
    return status;
}

// Only the given values.
VehicleStatus statusOf(const QJsonObject& values)
{
    return VehicleStatus::fromJson(values);
}

// Pairs four values with four keys by position, where "-" leaves the key out, so a row can tell a
// missing value from a reported one. four("1", "0", "-", "1", doorKeys()) gives three entries and
// nothing for the rear left door.
QJsonObject four(const QString& a, const QString& b, const QString& c, const QString& d, std::array<QString, 4> keys)
{
    QJsonObject values;
    const QString v[] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        if (v[i] != u"-")
            values.insert(keys[i], v[i]);
    return values;
}

// The order is front left, front right, rear left, rear right, and the three lists below keep it
// too. The rows rely on it: swapping two keys would move a value to another wheel or door and make
// the expected text wrong.
std::array<QString, 4> doorKeys()
{
    using namespace constants;
    return {doorFrontLeftOpenKey(), doorFrontRightOpenKey(), doorRearLeftOpenKey(), doorRearRightOpenKey()};
}

std::array<QString, 4> windowKeys()
{
    using namespace constants;
    return {windowFrontLeftKey(), windowFrontRightKey(), windowRearLeftKey(), windowRearRightKey()};
}

std::array<QString, 4> pressureKeys()
{
    using namespace constants;
    return {tyrePressureFrontLeftKey(), tyrePressureFrontRightKey(), tyrePressureRearLeftKey(),
            tyrePressureRearRightKey()};
}

std::array<QString, 4> temperatureKeys()
{
    using namespace constants;
    return {tyreTemperatureFrontLeftKey(), tyreTemperatureFrontRightKey(), tyreTemperatureRearLeftKey(),
            tyreTemperatureRearRightKey()};
}

// "id=value!" per module, "!" marking an alert, joined by " ".
QString describe(const QList<DetailModule>& modules)
{
    // No modules give an empty string, so a row that expects "" asserts that no tile is built, not
    // that a tile is blank.
    QStringList out;
    for (const DetailModule& module : modules)
        out << module.id + u'=' + module.value + (module.alert ? QStringLiteral("!") : QString());
    return out.join(u' ');
}

// Builds the price part of a page as <dt>/<dd> pairs, with a line break and a blank between the
// two so that the reader has to accept whitespace there. A null price drops its whole pair. The
// head goes before the prices and the tail after them, which lets a row place the date or padding
// on either side.
QString page(const QString& province, const char* p92, const char* p95, const char* p98, const char* p0,
             const QString& head = QString(), const QString& tail = QString())
{
    QString text = head;
    const std::pair<const char*, const char*> rows[] = {
        {"92号汽油", p92}, {"95号汽油", p95}, {"98号汽油", p98}, {"0号柴油", p0}};
    for (const auto& [label, price] : rows)
        if (price)
            text += QStringLiteral("<dt>%1%2</dt>\n <dd>%3</dd>\n")
                        .arg(province, QString::fromUtf8(label), QString::fromUtf8(price));
    return text + tail;
}

} // namespace

// The detail page's figures, modules and tyres, and the fuel-price card: its record,
// provinces, page reading and loader, against the fake cloud.
class DetailRulesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void metrics_data();
    void metrics();
    void bodyModules_data();
    void bodyModules();
    void powerModules_data();
    void powerModules();
    void tyres_data();
    void tyres();
    void pageFromTheStore();
    void modulesResetOnlyOnChange();

    void priceRecordJson_data();
    void priceRecordJson();
    void provinces();
    void parsePage_data();
    void parsePage();
    void loadsFromTheSite();
    void pricesOfAnyDigits();
    void loadFailures_data();
    void loadFailures();
    void cacheOfAnotherProvince();
    void undecodableCacheIsKept();
    void oversizedCacheIsNotRead();
    void provinceNotInTheTable();
    void switchDuringSlowLoad();
    void withoutBaseSendsNothing();

private:
    // Valid only between initTestCase() and cleanupTestCase(), while the fixture exists.
    CloudSim& sim() { return m_fixture->sim(); }
    // Gives a started store for the demo account whose car answers with exactly this status.
    std::unique_ptr<AppStore> store(const QJsonObject& status);
    // The card started, once its load has ended.
    std::unique_ptr<FuelPriceCard> loadedCard();
    // The price-page requests since the last init(), which empties the record, so a test can
    // compare the count with a fixed number.
    QList<SimRequest> pageRequests() { return sim().recorded(QStringLiteral("fuelPrices")); }

    QTemporaryDir m_root;
    std::unique_ptr<SimFixture> m_fixture;
    SimAccount m_account;
    // The car's answer, changed by tests while the fake cloud runs, so its status is written under
    // its mutex.
    SimCar m_car;
};

void DetailRulesTest::initTestCase()
{
    // The settings are placed in this directory below, so nothing else is worth running without
    // it; a failure here makes Qt Test skip the test functions.
    QVERIFY(m_root.isValid());
    m_fixture = std::make_unique<SimFixture>();
    addAccountRoutes(sim(), m_account);
    addSkyvaneRoutes(sim(), m_account, m_car);
    addFuelPriceRoutes(sim());
    storetest::useLocalSettings(m_root, QStringLiteral("test-detailrules"));
}

void DetailRulesTest::cleanupTestCase()
{
    clearStoredSession(Keychain::Prompt::never);
    // The fixture goes first, explicitly. Left to the destructor it would outlive m_car and
    // m_account, which are declared after it and therefore destroyed before it, although its
    // routes were set up with them.
    m_fixture.reset();
}

// Qt Test calls this before each data row as well as before each plain test, so a cache, province
// or scripted answer left by one row can't reach the next.
void DetailRulesTest::init()
{
    clearStoredSession(Keychain::Prompt::never);
    storedsettings::clear();
    sim().clearScripts();
    sim().clearRecorded();
}

std::unique_ptr<AppStore> DetailRulesTest::store(const QJsonObject& status)
{
    m_car.reset();
    {
        // The inner block gives the mutex back before the store starts. Held longer, it could
        // block the very status answer that the start needs.
        QMutexLocker lock(&m_car.mutex);
        m_car.status = status;
    }
    return storetest::startedStore<AppStore>(storetest::demoSession(m_account, ControlChannel::skyvane));
}

std::unique_ptr<FuelPriceCard> DetailRulesTest::loadedCard()
{
    auto card = std::make_unique<FuelPriceCard>();
    // The spy has to exist before start(), because a load that sends nothing may end inside that
    // call.
    QSignalSpy ended(card.get(), &FuelPriceCard::loadEnded);
    card->start();
    // wait() only counts signals that arrive after it is called, so a load that has already ended
    // must skip it or the wait would run to its limit. QVERIFY returns without a value on failure,
    // which this function can't do; the lambda takes that return, the failure is recorded, and the
    // card is still handed back.
    if (ended.isEmpty())
        [&] { QVERIFY(ended.wait(5000)); }();
    return card;
}

// --- The detail page ---

void DetailRulesTest::metrics_data()
{
    using namespace constants;
    QTest::addColumn<QJsonObject>("values");
    QTest::addColumn<QStringList>("shown"); // "label value unit"

    const auto all = [](const char* fuel) {
        return QJsonObject{
            {fuelLevelKey(), fuel}, {rangeKey(), "480"}, {odometerKey(), "12034"}, {averageFuelKey(), "7.6"}};
    };
    // The litres are the level's share of 55: 40 % gives 22.0, and 10 % in the next row gives 5.5.
    // The row also fixes the order of the four figures.
    QTest::newRow("40") << all(
        "40") << QStringList{"油量 40 % · 22.0L", "续航里程 480 km", "总里程 12034 km", "平均油耗 7.6 L/100km"};
    QTest::newRow("10") << QJsonObject{{fuelLevelKey(), "10"}} << QStringList{"油量 10 % · 5.5L"};
    // Litres of the level clamped to 0…100, as on the home page.
    QTest::newRow("120") << QJsonObject{{fuelLevelKey(), "120"}} << QStringList{"油量 120 % · 55.0L"};
    // The percentage is shown as the car sent it, while the litres stop at the lower bound: -5
    // counts as 0 and gives 0.0.
    QTest::newRow("-5") << QJsonObject{{fuelLevelKey(), "-5"}} << QStringList{"油量 -5 % · 0.0L"};
    // A level that is no number keeps its text and the percent sign but gets no litres.
    QTest::newRow("not a number") << QJsonObject{{fuelLevelKey(), "abc"}} << QStringList{"油量 abc %"};
    // A leading blank is enough for the level not to count as a number, so the litres are dropped.
    // The blank stays in the value, which is why the expected text has two blanks before 40.
    QTest::newRow("blank around") << QJsonObject{{fuelLevelKey(), " 40"}} << QStringList{"油量  40 %"};
    // A figure without a value is left out, with no placeholder, and the others keep their order.
    QTest::newRow("fuel missing") << QJsonObject{{rangeKey(), "480"}, {averageFuelKey(), "7.6"}}
                                  << QStringList{"续航里程 480 km", "平均油耗 7.6 L/100km"};
    QTest::newRow("nothing") << QJsonObject{} << QStringList{};
}

void DetailRulesTest::metrics()
{
    QFETCH(QJsonObject, values);
    QFETCH(QStringList, shown);
    // Comparing whole lists checks the number and order of the figures along with their text.
    QStringList built;
    for (const DetailMetric& metric : DetailPage::metrics(statusOf(values)))
        built << metric.label + u' ' + metric.value + u' ' + metric.unit;
    QCOMPARE(built, shown);
}

void DetailRulesTest::bodyModules_data()
{
    using namespace constants;
    QTest::addColumn<QJsonObject>("values");
    QTest::addColumn<QString>("modules");

    // Only doors reported open are named, in key order; the closed door and the missing one are
    // both passed over, and a single open door sets the alert.
    QTest::newRow("doors open") << four("1", "0", "-", "1", doorKeys()) << "doors=左前门开启、右后门开启!";
    // One reported door is enough for "all closed"; the missing three do not hold the tile back.
    QTest::newRow("doors closed") << four("0", "-", "-", "-", doorKeys()) << "doors=全部关闭";
    // With no door reported there is no tile, so an unknown state is not shown as closed.
    QTest::newRow("doors missing") << four("-", "-", "-", "-", doorKeys()) << "";
    // Windows are named with their state: 5 is closing and 1 is ventilating, while 2 is closed and
    // goes unnamed. Any window named raises the alert, even one on its way to closed.
    QTest::newRow("windows moving") << four("2", "-", "5", "1", windowKeys()) << "windows=左后窗关闭中、右后窗通风!";
    // 4 counts as closed just like 2, so the mix still reads as all closed.
    QTest::newRow("windows closed") << four("2", "2", "4", "2", windowKeys()) << "windows=全部关闭";
    // 3 is open and 6 is opening; both are listed with their own word.
    QTest::newRow("windows open") << four("3", "6", "2", "2", windowKeys()) << "windows=左前窗打开、右前窗打开中!";
    QTest::newRow("sunroof closed") << QJsonObject{{sunroofStateKey(), "2"}} << "sunroof=关闭";
    QTest::newRow("sunroof tilted") << QJsonObject{{sunroofStateKey(), "1"}} << "sunroof=翘起!";
    QTest::newRow("sunroof open") << QJsonObject{{sunroofStateKey(), "7"}} << "sunroof=打开!";
    // A trunk value outside 0 and 1 is shown raw and as an alert, so an unknown code is visible
    // and does not pass for closed.
    QTest::newRow("trunk 7") << QJsonObject{{trunkStateKey(), "7"}} << "trunk=7!";
    QTest::newRow("trunk closed") << QJsonObject{{trunkStateKey(), "0"}} << "trunk=关闭";
    QTest::newRow("trunk open") << QJsonObject{{trunkStateKey(), "1"}} << "trunk=打开!";
    // The lock value alone yields two tiles: the lights tile follows it and reads lit when
    // unlocked and off when locked. Only the unlocked lock is an alert; the lit lights are not.
    QTest::newRow("unlocked") << QJsonObject{{doorLockKey(), "1"}} << "lock=未锁! lights=已点亮";
    QTest::newRow("locked") << QJsonObject{{doorLockKey(), "0"}} << "lock=已锁 lights=已熄灭";
    // An unknown lock value drops both tiles, unlike the trunk, which shows its raw value.
    QTest::newRow("lock 2") << QJsonObject{{doorLockKey(), "2"}} << "";
}

void DetailRulesTest::bodyModules()
{
    QFETCH(QJsonObject, values);
    QFETCH(QString, modules);
    QCOMPARE(describe(DetailPage::bodyModules(statusOf(values))), modules);
}

void DetailRulesTest::powerModules_data()
{
    using namespace constants;
    QTest::addColumn<QJsonObject>("values");
    QTest::addColumn<QString>("modules");

    QTest::newRow("hood closed") << QJsonObject{{hoodStateKey(), "0"}} << "hood=关闭";
    // The hood treats an unknown code as the trunk does: raw text with an alert.
    QTest::newRow("hood other") << QJsonObject{{hoodStateKey(), "9"}} << "hood=9!";
    QTest::newRow("engine 3") << QJsonObject{{engineStateKey(), "3"}} << "engine=运行中!";
    QTest::newRow("engine off") << QJsonObject{{engineStateKey(), "0"}} << "engine=熄火";
    // The air conditioning counts the other way round from the other states: "0" is on and "1" is
    // off. Reading it like the engine's value would swap the two texts.
    QTest::newRow("A/C on") << QJsonObject{{airStateKey(), "0"}} << "air=已开启!";
    QTest::newRow("A/C off") << QJsonObject{{airStateKey(), "1"}} << "air=已关闭";
    // Any guess here could show the wrong state, so a value other than 0 and 1 gives no tile.
    QTest::newRow("A/C 2") << QJsonObject{{airStateKey(), "2"}} << "";
    // The order is hood, engine, air, and each tile carries its own alert: only the open hood is
    // marked here.
    QTest::newRow("all") << QJsonObject{{hoodStateKey(), "1"}, {engineStateKey(), "0"}, {airStateKey(), "1"}}
                         << "hood=打开! engine=熄火 air=已关闭";
}

void DetailRulesTest::powerModules()
{
    QFETCH(QJsonObject, values);
    QFETCH(QString, modules);
    QCOMPARE(describe(DetailPage::powerModules(statusOf(values))), modules);
}

void DetailRulesTest::tyres_data()
{
    QTest::addColumn<QJsonObject>("values");
    QTest::addColumn<bool>("card");
    QTest::addColumn<QStringList>("cells"); // "position pressure unit temperature"

    // Temperatures on their own don't bring up the tyre card; it takes at least one pressure.
    QJsonObject temperatures = four("24", "25", "26", "27", temperatureKeys());
    QTest::newRow("no pressures, temperatures") << temperatures << false << QStringList{};
    // The unit follows from the size of the number: 2.4 is read as bar and 250 as kPa, even on the
    // same car. The rear left wheel has no pressure, so its expected text has two blanks where the
    // empty unit sits between the dash and the temperature.
    QJsonObject oneMissing = four("2.4", "250", "-", "2.5", pressureKeys());
    for (auto it = temperatures.begin(); it != temperatures.end(); ++it)
        oneMissing.insert(it.key(), it.value());
    QTest::newRow("one pressure missing")
        << oneMissing << true << QStringList{"左前 2.4 bar 24°", "右前 250 kPa 25°", "左后 —  26°", "右后 2.5 bar 27°"};
    // The trailing blank in each cell is the join before an empty temperature.
    QTest::newRow("temperatures missing")
        << four("2.4", "2.4", "2.4", "2.4", pressureKeys()) << true
        << QStringList{"左前 2.4 bar ", "右前 2.4 bar ", "左后 2.4 bar ", "右后 2.4 bar "};
}

// The tyre card shows when any pressure is there; a missing pressure reads "—"
// without a unit, a missing temperature drops only its text.
void DetailRulesTest::tyres()
{
    QFETCH(QJsonObject, values);
    QFETCH(bool, card);
    QFETCH(QStringList, cells);

    // The page is declared after the store and so destroyed before it; it must not outlive the
    // store it was given.
    auto s = store(values);
    DetailPage detail;
    detail.setStore(s.get());
    QCOMPARE(detail.hasTyres(), card);
    // Without the card there are no cells to compare; hasTyres() was the whole check.
    if (!card)
        return;
    QStringList built;
    for (const QVariant& wheel : detail.tyres()) {
        const QVariantMap w = wheel.toMap();
        built << QStringList{w.value("position").toString(), w.value("pressure").toString(), w.value("unit").toString(),
                             w.value("temperature").toString()}
                     .join(u' ');
    }
    QCOMPARE(built, cells);
}

// The header and the page's sections from the store: name, plate, online; a status
// with nothing but the data time shows the data time and the empty note.
void DetailRulesTest::pageFromTheStore()
{
    using namespace constants;
    // A page that was never given a store has to answer its getters too, with the values it shows
    // before any status arrives.
    DetailPage nothing;
    QVERIFY(nothing.isEmpty());
    QCOMPARE(nothing.plate(), QString());
    QCOMPARE(nothing.carName(), carDisplayName(QString(), QString()));
    QVERIFY(!nothing.online());
    QCOMPARE(nothing.dataTime(), QStringLiteral("-"));

    // The time and the online flag feed the header only. Neither makes a figure or a tile, so the
    // page still counts as empty with both present.
    auto s = store(QJsonObject{{statusTimeKey(), "2026-12-15 08:30:00"}, {onlineKey(), "1"}});
    DetailPage detail;
    QSignalSpy header(&detail, &DetailPage::headerChanged);
    detail.setStore(s.get());
    QVERIFY(detail.isEmpty());
    QVERIFY(!detail.hasModules());
    QVERIFY(detail.metricsList().isEmpty());
    QCOMPARE(detail.dataTime(), QStringLiteral("2026-12-15 08:30:00"));
    QVERIFY(detail.online());
    QCOMPARE(detail.plate(), m_account.vehicles.first().plate);
    // The first argument is the custom name, which init() has cleared, so the name from the
    // account is used.
    QCOMPARE(detail.carName(), carDisplayName(QString(), m_account.vehicles.first().carName));
    // The blanks around the name check that it is trimmed before it is shown, and the running page
    // has to pick the change up without a new status.
    Settings::instance().setCustomCarName(QStringLiteral("  小白 "));
    QVERIFY(!header.isEmpty());
    QCOMPARE(detail.carName(), QStringLiteral("小白"));

    // The fuel tile carries its gauge and colour.
    m_car.reset();
    {
        QMutexLocker lock(&m_car.mutex);
        m_car.status = QJsonObject{{fuelLevelKey(), "15"}, {rangeKey(), "200"}};
    }
    // m_car only changes what the fake cloud will answer next; the page sees it once the store has
    // fetched again.
    waitForTask(s->refresh(true));
    QVERIFY(!detail.isEmpty());
    const QVariantList metrics = detail.metricsList();
    // Two values in the status give two figures, fuel first and range second, which the indexes
    // below depend on.
    QCOMPARE(metrics.size(), 2);
    // The gauge is the level as a fraction, 15 / 100 = 0.15, and at 15 % the tile is already
    // marked low.
    QCOMPARE(metrics[0].toMap().value("gauge").toDouble(), 0.15);
    QVERIFY(metrics[0].toMap().value("low").toBool());
    // -1 stands for a figure without a gauge; 0 would read as an empty one.
    QCOMPARE(metrics[1].toMap().value("gauge").toDouble(), -1.0);
}

// The grid's model is replaced only when one of the fifteen values behind it changes,
// not on every status.
void DetailRulesTest::modulesResetOnlyOnChange()
{
    using namespace constants;
    auto s = store(parkedCarStatus());
    DetailPage detail;
    detail.setStore(s.get());
    DetailModulesModel* modules = detail.modules();
    // Watches the model's signals and row counts from here on and turns an inconsistency, such as
    // rows changing outside a reset, into a test failure.
    QAbstractItemModelTester tester(modules, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Attached after setStore(), so the first filling of the model is not in the count.
    QSignalSpy resets(modules, &QAbstractItemModel::modelReset);
    QVERIFY(modules->rowCount() > 0);
    const QString signature = DetailPage::statusSignature(s->status());
    // Fifteen values joined by "|" have fourteen separators. A value added to or dropped from the
    // signature shows up here first.
    QCOMPARE(signature.count(u'|'), 14);

    // Each report starts again from the parked car, not from the previous report. A value that is
    // to stay changed must therefore be repeated, as the open door is below; leaving it out would
    // close the door and cause a reset of its own.
    const auto carReports = [&](const QJsonObject& values) {
        m_car.reset();
        {
            QMutexLocker lock(&m_car.mutex);
            m_car.status = carWith(values);
        }
        waitForTask(s->refresh(true));
    };
    // Fuel, range and the status time are all different from the parked car's, yet none of them is
    // behind the tiles, so the grid must stay as it is.
    carReports({{fuelLevelKey(), "12"}, {rangeKey(), "90"}, {statusTimeKey(), "2026-12-15 09:00:00"}});
    QCOMPARE(resets.size(), 0);
    carReports({{fuelLevelKey(), "12"}, {doorFrontLeftOpenKey(), "1"}});
    // The opened door is one of the fifteen values, so exactly one reset follows.
    QCOMPARE(resets.size(), 1);
    // The doors tile is the first row of the grid.
    QCOMPARE(modules->index(0, 0).data(DetailModulesModel::ValueRole).toString(), QStringLiteral("左前门开启"));
    QVERIFY(modules->index(0, 0).data(DetailModulesModel::AlertRole).toBool());
    carReports({{fuelLevelKey(), "11"}, {doorFrontLeftOpenKey(), "1"}});
    // Only the fuel level went from 12 to 11 while the door stayed open, so the signature is the
    // same and the count stays at 1.
    QCOMPARE(resets.size(), 1);
    // The second sunroof value is part of the signature too.
    carReports({{fuelLevelKey(), "11"}, {doorFrontLeftOpenKey(), "1"}, {sunroofAuxStateKey(), "12"}});
    QCOMPARE(resets.size(), 2);
}

// --- Fuel prices ---

void DetailRulesTest::priceRecordJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("reads");

    QTest::newRow("all six") << QByteArray(
        R"({"province":"江苏","p92":"7.5","p95":"8","p98":"9.1","p0":"7.2","date":"2026-3-1"})")
                             << true;
    // Unknown keys are ignored, and the date is free text: "d" passes, since only its length is
    // limited.
    QTest::newRow("extra key") << QByteArray(
        R"({"province":"江苏","p92":"7.5","p95":"8","p98":"9.1","p0":"7.2","date":"d","x":1})")
                               << true;
    // All six keys are required; here the date is missing.
    QTest::newRow("one missing") << QByteArray(R"({"province":"江苏","p92":"7.5","p95":"8","p98":"9.1","p0":"7.2"})")
                                 << false;
    // Prices must be JSON strings. A bare number is refused and not converted.
    QTest::newRow("a number") << QByteArray(
        R"({"province":"江苏","p92":7.5,"p95":"8","p98":"9.1","p0":"7.2","date":"d"})")
                              << false;
    QTest::newRow("a list") << QByteArray("[]") << false;
    QTest::newRow("not JSON") << QByteArray("{province") << false;
    // Refused for its length, although the text is a valid number.
    QTest::newRow("a price of 900,000 digits") << R"({"province":"江苏","p92":")" + QByteArray(900000, '7')
            + R"(","p95":"8","p98":"9.1","p0":"7.2","date":"d"})"
                                               << false;
    QTest::newRow("a price of four digits")
        << QByteArray(R"({"province":"江苏","p92":"7.5","p95":"8","p98":"9.1","p0":"1000","date":"d"})") << true;
    QTest::newRow("a price of four decimals")
        << QByteArray(R"({"province":"江苏","p92":"7.8512","p95":"8","p98":"9.1","p0":"7.2","date":"d"})") << true;
    // One character more than a field may hold, the smallest length that has to fail.
    QTest::newRow("a price past its length") << R"({"province":"江苏","p92":")"
            + QByteArray(OilPriceData::maxTextLength + 1, '7') + R"(","p95":"8","p98":"9.1","p0":"7.2","date":"d"})"
                                             << false;
    // A price is digits with at most one point, so a second point makes the whole record
    // unreadable.
    QTest::newRow("a price that is no number")
        << QByteArray(R"({"province":"江苏","p92":"7.5.1","p95":"8","p98":"9.1","p0":"7.2","date":"d"})") << false;
    // The length limit holds for the date as well as for the prices.
    QTest::newRow("a long date") << R"({"province":"江苏","p92":"7.5","p95":"8","p98":"9.1","p0":"7.2","date":")"
            + QByteArray(OilPriceData::maxTextLength + 1, '1')
            + R"("})" << false;
    // The six known fields are fine here; the padding under an unknown key alone fills
    // maxJsonBytes, so the text as a whole goes past the limit and is refused.
    QTest::newRow("longer than a record")
        << R"({"province":"江苏","p92":"7.5","p95":"8","p98":"9.1","p0":"7.2","date":"d","x":")"
            + QByteArray(OilPriceData::maxJsonBytes, ' ') + R"("})"
        << false;
}

void DetailRulesTest::priceRecordJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, reads);
    const auto record = OilPriceData::fromJson(json);
    QCOMPARE(record.has_value(), reads);
    if (reads) {
        QCOMPARE(record->province, QStringLiteral("江苏"));
        QCOMPARE(record->p95, QStringLiteral("8"));
        // What toJson() writes must read back as an equal record, since the cache is stored by one
        // and read by the other.
        QCOMPARE(OilPriceData::fromJson(record->toJson()), record);
    }
}

void DetailRulesTest::provinces()
{
    const QList<FuelPriceProvince>& all = fuelPriceProvinces();
    QCOMPARE(all.size(), 31);
    QCOMPARE(all.first().name, QStringLiteral("北京"));
    QCOMPARE(all.last().slug, QStringLiteral("xinjiang"));
    // Two provinces share the same romanised name, so the slug of the second carries a suffix.
    // Mixing them up would load the other province's prices without any error.
    QCOMPARE(fuelPriceSlug(QStringLiteral("山西")).value_or(QString()), QStringLiteral("shanxi"));
    QCOMPARE(fuelPriceSlug(QStringLiteral("陕西")).value_or(QString()), QStringLiteral("shanxi-3"));
    QCOMPARE(fuelPriceSlug(QStringLiteral("江苏")).value_or(QString()), QStringLiteral("jiangsu"));
    // A name outside the table gives no slug at all, not an empty one; the card then has no page
    // to ask for.
    QVERIFY(!fuelPriceSlug(QStringLiteral("台湾")));
    QSet<QString> slugs;
    for (const FuelPriceProvince& province : all)
        slugs.insert(province.slug);
    // A set drops duplicates, so 31 entries mean that no two provinces lead to the same page.
    QCOMPARE(slugs.size(), 31);
    QCOMPARE(FuelPriceCard::provinces().size(), 31);
}

void DetailRulesTest::parsePage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("province");
    QTest::addColumn<QString>("expected"); // "p92 p95 p98 p0 date"; empty: nothing

    const QString js = QStringLiteral("江苏");
    // The class name in this tag is the marker: the page's date is looked for only after it.
    const QString title = QStringLiteral("<div class=\"daota01_title\">更新 2026-3-18</div>\n");
    QTest::newRow("all four") << page(js, "7.85", "8", "9.12", "7.5", title) << js << "7.85 8 9.12 7.5 2026-3-18";
    // All four prices must be found; one missing pair makes the whole page unreadable, so a card
    // never shows a partial set from it.
    QTest::newRow("98 missing") << page(js, "7.85", "8", nullptr, "7.5", title) << js << "";
    QTest::newRow("diesel missing") << page(js, "7.85", "8", "9", nullptr, title) << js << "";
    // A point with no digits after it is dropped from the price.
    QTest::newRow("7. reads 7") << page(js, "7.", "8", "9", "7", title) << js << "7 8 9 7 2026-3-18";
    // The label has to start with the province that was asked for, so another province's page
    // yields nothing.
    QTest::newRow("another province") << page(QStringLiteral("浙江"), "7", "8", "9", "7", title) << js << "";
    // Without the marker the date in the text is not trusted, and the fallback date passed by the
    // test is used.
    QTest::newRow("no marker") << page(js, "7", "8", "9", "7", QStringLiteral("2026-3-18")) << js << "7 8 9 7 TODAY";
    // The date stands in front of the marker and nothing follows inside it, so the fallback
    // applies again.
    QTest::newRow("date only before the marker")
        << page(js, "7", "8", "9", "7", QStringLiteral("2026-3-18 <div class=\"daota01_title\"></div>")) << js
        << "7 8 9 7 TODAY";
    // The opening tag is 27 characters and the two after it are the word before the date, so
    // left(29) keeps the marker and cuts the date off. The search then runs on past the prices to
    // the date in the tail.
    QTest::newRow("date after the prices")
        << page(js, "7", "8", "9", "7", title.left(29), QStringLiteral("2025-12-1")) << js << "7 8 9 7 2025-12-1";
    // The space between the pairs may be any Unicode space, as the page's engine reads \s.
    QTest::newRow("wide space") << QStringLiteral(
        "<dt>江苏92号汽油</dt>\u3000<dd>7.1</dd><dt>江苏95号汽油</dt><dd>8</dd>"
        "<dt>江苏98号汽油</dt><dd>9</dd><dt>江苏0号柴油</dt><dd>7</dd>")
                                << js << "7.1 8 9 7 TODAY";
    // The province goes into the expression as it is.
    QTest::newRow("province breaks the expression")
        << page(QStringLiteral("江("), "7", "8", "9", "7", title) << QStringLiteral("江(") << "";
    // The dot matches the second character of the real name, so the prices are found. The record
    // still carries the province as it was passed in.
    QTest::newRow("province as a pattern")
        << page(js, "7", "8", "9", "7", title) << QStringLiteral("江.") << "7 8 9 7 2026-3-18";
    // A price is any number of digits, with a point and more digits or not; only its
    // length is bounded.
    const QByteArray digits(900000, '7');
    // The digits match as a price, but the result is longer than a record can hold, so nothing is
    // returned.
    QTest::newRow("900,000 digits") << page(js, digits.constData(), "8", "9", "7", title) << js << "";
    QTest::newRow("four digits") << page(js, "7", "1000", "9", "7", title) << js << "7 1000 9 7 2026-3-18";
    QTest::newRow("three digits") << page(js, "7", "8", "999.9", "7", title) << js << "7 8 999.9 7 2026-3-18";
    QTest::newRow("four decimals") << page(js, "7", "8", "9", "7.1234", title) << js << "7 8 9 7.1234 2026-3-18";
    QTest::newRow("7.8512 and 1234") << page(js, "7.8512", "1234", "9", "7", title) << js
                                     << "7.8512 1234 9 7 2026-3-18";
    // Two places are left for ".5", so the text is exactly maxTextLength characters long and must
    // still pass.
    const QByteArray longest = QByteArray(OilPriceData::maxTextLength - 2, '1') + ".5";
    QTest::newRow("a price as long as a record holds")
        << page(js, "7", "8", longest.constData(), "7", title) << js << "7 8 " + QString::fromLatin1(longest) + " 7 2026-3-18";
    // One digit more than above makes maxTextLength + 1 characters, the first length to be
    // refused.
    const QByteArray tooLong = QByteArray(OilPriceData::maxTextLength - 1, '1') + ".5";
    QTest::newRow("a price past that length") << page(js, "7", "8", tooLong.constData(), "7", title) << js << "";
    QTest::newRow("a point without decimals")
        << page(js, "7", "1234.", "9", "7", title) << js << "7 1234 9 7 2026-3-18";
    // The prices are complete and valid; the blanks in the tail alone fill the limit, so the page
    // as a whole is over it.
    QTest::newRow("a page past its length")
        << page(js, "7", "8", "9", "7", title, QString(maxFuelPricePageBytes, u' ')) << js << "";
}

void DetailRulesTest::parsePage()
{
    QFETCH(QString, text);
    QFETCH(QString, province);
    QFETCH(QString, expected);
    // A fixed word in place of the current date makes the fallback visible in the result and the
    // rows independent of the day they run on.
    const auto parsed = parseFuelPricePage(text, province, QStringLiteral("TODAY"));
    if (expected.isEmpty()) {
        QVERIFY(!parsed);
        return;
    }
    QVERIFY(parsed);
    QCOMPARE(parsed->province, province);
    QCOMPARE(QStringList({parsed->p92, parsed->p95, parsed->p98, parsed->p0, parsed->date}).join(u' '), expected);
    // Today's date, Gregorian with ASCII digits.
    const auto today = parseFuelPricePage(page(province, "7", "8", "9", "7"), province);
    // Called without the third argument, and on a page with neither marker nor date, the reader
    // has to supply the current date itself.
    QVERIFY(today);
    QCOMPARE(today->date, QDate::currentDate().toString(Qt::ISODate));
}

// A load asks for the province's page with the User-Agent, shows the prices and keeps
// them; the next card shows them at once, marked, until its own load ends.
void DetailRulesTest::loadsFromTheSite()
{
    // Chosen because its slug differs from the plain romanised name, so the path below also proves
    // the table lookup.
    Settings::instance().setOilProvince(QStringLiteral("陕西"));
    auto card = std::make_unique<FuelPriceCard>();
    QCOMPARE(card->emptyText(), QStringLiteral("油价加载中…"));
    QSignalSpy ended(card.get(), &FuelPriceCard::loadEnded);
    card->start();
    // The settings hold no cache and the answer can only arrive once the event loop runs, so there
    // is nothing to show yet.
    QVERIFY(!card->hasData());
    QVERIFY(ended.wait(5000));

    const QList<SimRequest> requests = pageRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QStringLiteral("GET"));
    QCOMPARE(requests[0].path, QUrl(constants::fuelPriceBaseURL()).path() + QStringLiteral("shanxi-3.shtml"));
    QCOMPARE(requests[0].header(QStringLiteral("User-Agent")),
             QStringLiteral("Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15"));
    QVERIFY(requests[0].body.isEmpty());

    const SimFuelPrices prices = simFuelPrices(QStringLiteral("陕西"));
    QVERIFY(card->hasData());
    QVERIFY(!card->stale());
    QVERIFY(card->loaded());
    QCOMPARE(card->data()->p92, prices.p92);
    QCOMPARE(card->data()->p0, prices.p0);
    const QVariantList cells = card->prices();
    QCOMPARE(cells.size(), 4);
    // The cells run diesel, 92, 95, 98, which is not the order of the fields in the record.
    QCOMPARE(cells[0].toMap().value("label").toString(), QStringLiteral("0# 柴油"));
    QCOMPARE(cells[0].toMap().value("price").toString(), prices.p0);
    QCOMPARE(cells[3].toMap().value("label").toString(), QStringLiteral("98#"));
    QCOMPARE(card->dateLine(), QStringLiteral("数据日期 ") + prices.date + QStringLiteral(" · 汽油价格网"));
    const auto cached = OilPriceData::fromJson(Settings::instance().oilCache().toUtf8());
    // Both sides are optionals, so this also fails if the cache did not decode.
    QCOMPARE(cached, card->data());

    // Next visit, the site down: the cached prices at once, marked, and they stay.
    sim().script(QStringLiteral("fuelPrices"), SimAnswer::raw(503, "down"));
    auto next = std::make_unique<FuelPriceCard>();
    QSignalSpy nextEnded(next.get(), &FuelPriceCard::loadEnded);
    next->start();
    // Checked before the event loop runs again, so the prices can only come from the cache.
    QVERIFY(next->hasData());
    QVERIFY(next->stale());
    QVERIFY(next->dateLine().endsWith(QStringLiteral(" · 汽油价格网 · 离线缓存")));
    QVERIFY(nextEnded.wait(5000));
    // The failed load has ended by now, and the prices must still be there and still be marked as
    // old.
    QVERIFY(next->stale());
    QCOMPARE(next->data(), cached);
}

// Prices with more digits than usual show as the page gives them, and are kept for
// the next visit.
void DetailRulesTest::pricesOfAnyDigits()
{
    // Only the two odd prices are replaced; the other two stay as the fake cloud would give them.
    SimFuelPrices prices = simFuelPrices(QStringLiteral("江苏"));
    prices.p92 = QStringLiteral("7.8512");
    prices.p0 = QStringLiteral("1234");
    sim().script(QStringLiteral("fuelPrices"),
                 SimAnswer::raw(200, fuelPricePage(QStringLiteral("江苏"), prices), QStringLiteral("text/html")));
    auto card = std::make_unique<FuelPriceCard>();
    QSignalSpy ended(card.get(), &FuelPriceCard::loadEnded);
    card->start();
    QVERIFY(ended.wait(5000));
    QVERIFY(card->hasData());
    QVERIFY(!card->stale());
    const QVariantList cells = card->prices();
    QCOMPARE(cells.size(), 4);
    // Diesel is the first cell and 92 the second, so these are the replaced p0 and p92.
    QCOMPARE(cells[0].toMap().value("price").toString(), QStringLiteral("1234"));
    QCOMPARE(cells[1].toMap().value("price").toString(), QStringLiteral("7.8512"));

    sim().script(QStringLiteral("fuelPrices"), SimAnswer::raw(503, "down"));
    auto next = std::make_unique<FuelPriceCard>();
    next->start();
    QVERIFY(next->hasData());
    QVERIFY(next->stale());
    // No wait is needed: the cached record is there as soon as start() returns, and it must equal
    // the one the first card loaded, long digits included.
    QCOMPARE(next->data(), card->data());
}

void DetailRulesTest::loadFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("timeoutMs"); // 0: the card's own limit

    // A page that would load correctly, so each row built on it fails for the one thing it
    // changes.
    const QByteArray good = fuelPricePage(QStringLiteral("江苏"), simFuelPrices(QStringLiteral("江苏")));
    // The bytes 0xFF and 0xFE never occur in UTF-8. The prices around them are intact, so the load
    // fails only if the body is decoded strictly.
    QTest::newRow("not UTF-8") << 200 << QByteArray(good).replace("<dl>", "<dl>\xff\xfe") << 0 << 0;
    // 0xE6 opens a three-byte character and the third byte is missing, so the body ends in the
    // middle of it.
    QTest::newRow("cut inside a character") << 200 << good + QByteArray("\xe6\xb1") << 0 << 0;
    // The limit is short of the card's own, but still long enough for the request to
    // reach the fake cloud on a loaded machine (the count below asks for it); the
    // answer is held far beyond it.
    QTest::newRow("time-out") << 200 << good << 30000 << 2000;
    QTest::newRow("prices missing") << 200 << QByteArray("<html>江苏</html>") << 0 << 0;
    // The load fails because the body has no prices, not because of the 404; a later test loads
    // prices from an answer with status 500.
    QTest::newRow("error page without prices") << 404 << QByteArray("not found") << 0 << 0;
    SimFuelPrices absurd = simFuelPrices(QStringLiteral("江苏"));
    absurd.p95 = QString(900000, u'9');
    QTest::newRow("a price of 900,000 digits") << 200 << fuelPricePage(QStringLiteral("江苏"), absurd) << 0 << 0;
    QTest::newRow("a page past its length") << 200 << good + QByteArray(maxFuelPricePageBytes, ' ') << 0 << 0;
}

// Every failure ends in the failure text, with the cache untouched.
void DetailRulesTest::loadFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, delayMs);
    QFETCH(int, timeoutMs);
    // The cache belongs to another province than the card's, so it must not be shown in place of
    // the failed load, and it must survive the failure unchanged.
    const QString otherCache = OilPriceData{QStringLiteral("浙江"), "1", "2", "3", "4", "2026-1-1"}.toJson();
    Settings::instance().setOilCache(otherCache);
    SimAnswer answer = SimAnswer::raw(status, body, QStringLiteral("text/html"));
    answer.delayMs = delayMs;
    sim().script(QStringLiteral("fuelPrices"), answer);

    auto card = std::make_unique<FuelPriceCard>();
    if (timeoutMs > 0)
        card->setTimeout(std::chrono::milliseconds(timeoutMs));
    QSignalSpy ended(card.get(), &FuelPriceCard::loadEnded);
    card->start();
    // 5000 ms lies above the 2000 ms limit of the time-out row and far below its 30000 ms delay,
    // so in that row the end can only come from the limit.
    QVERIFY(ended.wait(5000));
    QVERIFY(!card->hasData());
    // "Loaded" means that a load has ended, not that it succeeded; it is what switches the empty
    // text from loading to failure.
    QVERIFY(card->loaded());
    QCOMPARE(card->emptyText(), QStringLiteral("油价暂时拉不到，联网后重进本页再试"));
    QCOMPARE(Settings::instance().oilCache(), otherCache);
    // One request and no more: a failure is not tried again on its own.
    QCOMPARE(pageRequests().size(), 1);
}

// A page with an error status is read like any other.
void DetailRulesTest::cacheOfAnotherProvince()
{
    Settings::instance().setOilCache(OilPriceData{QStringLiteral("浙江"), "1", "2", "3", "4", "2026-1-1"}.toJson());
    sim().script(QStringLiteral("fuelPrices"),
                 SimAnswer::raw(500, fuelPricePage(QStringLiteral("江苏"), simFuelPrices(QStringLiteral("江苏"))),
                                QStringLiteral("text/html")));
    auto card = std::make_unique<FuelPriceCard>();
    QSignalSpy ended(card.get(), &FuelPriceCard::loadEnded);
    card->start();
    // The cached record is valid but for another province, so the card stays empty until its own
    // prices arrive.
    QVERIFY(!card->hasData());
    QCOMPARE(card->province(), QStringLiteral("江苏"));
    QVERIFY(ended.wait(5000));
    QVERIFY(card->hasData());
    QVERIFY(!card->stale());
    QCOMPARE(card->data()->province, QStringLiteral("江苏"));
    // There is one cache for all provinces, so the new record takes the place of the old one.
    QCOMPARE(OilPriceData::fromJson(Settings::instance().oilCache().toUtf8())->province, QStringLiteral("江苏"));
}

// A cache that does not decode is ignored and left as it is until a good parse.
void DetailRulesTest::undecodableCacheIsKept()
{
    Settings::instance().setOilCache(QStringLiteral("{not json"));
    sim().script(QStringLiteral("fuelPrices"), SimAnswer::raw(200, "no prices"));
    auto card = loadedCard();
    QVERIFY(!card->hasData());
    QCOMPARE(Settings::instance().oilCache(), QStringLiteral("{not json"));
    // Without a script the route gives its ordinary page again, so the second card can load.
    sim().clearScripts();
    auto again = loadedCard();
    QVERIFY(again->hasData());
    QVERIFY(OilPriceData::fromJson(Settings::instance().oilCache().toUtf8()));
}

// A cache of absurd size, as one that was kept before prices had a size, is not read
// (not even parsed), and a good load replaces it.
void DetailRulesTest::oversizedCacheIsNotRead()
{
    // The record is built field by field, which checks no length; only reading it back applies the
    // limits.
    const OilPriceData huge{QStringLiteral("江苏"), QString(900000, u'8'), "8", "9", "7", "2026-1-1"};
    const QString hugeCache = QString::fromUtf8(huge.toJson());
    Settings::instance().setOilCache(hugeCache);
    // The last argument limits the script to one answer, so the second load further down gets the
    // ordinary page without clearing anything.
    sim().script(QStringLiteral("fuelPrices"), SimAnswer::raw(503, "down"), 1);
    auto card = std::make_unique<FuelPriceCard>();
    QSignalSpy ended(card.get(), &FuelPriceCard::loadEnded);
    card->start();
    QVERIFY(!card->hasData());
    QVERIFY(ended.wait(5000));
    QVERIFY(!card->hasData());
    QCOMPARE(card->emptyText(), QStringLiteral("油价暂时拉不到，联网后重进本页再试"));
    // The failed load leaves even an unreadable cache in place; only good prices replace it.
    QCOMPARE(Settings::instance().oilCache(), hugeCache);

    auto again = loadedCard();
    QVERIFY(again->hasData());
    QVERIFY(!again->stale());
    QVERIFY(Settings::instance().oilCache().size() <= OilPriceData::maxJsonBytes);
}

// A stored province the table lacks sends nothing and ends in the failure text.
void DetailRulesTest::provinceNotInTheTable()
{
    Settings::instance().setOilProvince(QStringLiteral("台湾"));
    // The load ends although nothing is sent, so the card does not stay on its loading text.
    auto card = loadedCard();
    QVERIFY(card->loaded());
    QVERIFY(!card->hasData());
    QCOMPARE(card->emptyText(), QStringLiteral("油价暂时拉不到，联网后重进本页再试"));
    // Gives a request sent by mistake time to reach the fake cloud; checked at once, the empty
    // record would prove little.
    QTest::qWait(100);
    QVERIFY(pageRequests().isEmpty());
}

// A change of province during a slow load: the old load is cancelled and changes
// nothing, the old province's prices never show under the new name.
void DetailRulesTest::switchDuringSlowLoad()
{
    SimAnswer slow = SimAnswer::raw(200, fuelPricePage(QStringLiteral("江苏"), simFuelPrices(QStringLiteral("江苏"))),
                                    QStringLiteral("text/html"));
    slow.delayMs = 800;
    // Only the first request gets the slow answer; the load for the next province is served at the
    // normal speed.
    sim().script(QStringLiteral("fuelPrices"), slow, 1);
    auto card = std::make_unique<FuelPriceCard>();
    QSignalSpy ended(card.get(), &FuelPriceCard::loadEnded);
    QSignalSpy changed(card.get(), &FuelPriceCard::changed);
    card->start();
    // The change must come while the request is under way, so the test waits until the fake cloud
    // has received it.
    QTRY_COMPARE(pageRequests().size(), 1);

    // The new province's cache shows at once.
    Settings::instance().setOilCache(OilPriceData{QStringLiteral("浙江"), "1", "2", "3", "4", "2026-1-1"}.toJson());
    // Does three things that are checked in turn: drops the running load, shows the cached record
    // of the new province, and starts a load for it.
    card->choose(QStringLiteral("浙江"));
    QCOMPARE(card->province(), QStringLiteral("浙江"));
    QVERIFY(card->stale());
    QCOMPARE(card->data()->p92, QStringLiteral("1"));
    QVERIFY(ended.wait(5000));
    // The cancelled load must not report an end, so the only signal is the new province's.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(card->data()->province, QStringLiteral("浙江"));
    // The cached "1" has given way to the loaded price.
    QCOMPARE(card->data()->p92, simFuelPrices(QStringLiteral("浙江")).p92);
    // The slow answer of the old province arrives and changes nothing.
    QTest::qWait(1000);
    // The answer was held for 800 ms and the test has waited 1000 ms more since the new load
    // ended, so the old answer is due by now and has left no trace.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(card->data()->province, QStringLiteral("浙江"));
    QCOMPARE(OilPriceData::fromJson(Settings::instance().oilCache().toUtf8())->province, QStringLiteral("浙江"));

    // Back to a province without cache: nothing shows until its own prices arrive.
    changed.clear();
    // The single cache now holds the previous province's record, so this one has nothing to show
    // in the meantime.
    card->choose(QStringLiteral("北京"));
    QVERIFY(!card->hasData());
    // The flag is taken back for the new load; otherwise the failure text would show while the
    // prices are still on their way.
    QVERIFY(!card->loaded());
    QCOMPARE(card->emptyText(), QStringLiteral("油价加载中…"));
    // Waits for a further signal; the one already in the spy does not count.
    QVERIFY(ended.wait(5000));
    QCOMPARE(card->data()->province, QStringLiteral("北京"));
}

// Without the site's base address nothing is sent.
void DetailRulesTest::withoutBaseSendsNothing()
{
    auto card = std::make_unique<FuelPriceCard>();
    // Set before start(), since the address is needed when the load begins.
    card->setBaseURL(QString());
    QSignalSpy ended(card.get(), &FuelPriceCard::loadEnded);
    card->start();
    // The end may be reported inside start() or later from the event loop, and both are accepted.
    QVERIFY(!ended.isEmpty() || ended.wait(2000));
    QVERIFY(!card->hasData());
    QCOMPARE(card->emptyText(), QStringLiteral("油价暂时拉不到，联网后重进本页再试"));
    QTest::qWait(100);
    QVERIFY(pageRequests().isEmpty());
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it;
// without that its slots could not be found and run.
QTEST_MAIN(DetailRulesTest)
#include "test_detailrules.moc"

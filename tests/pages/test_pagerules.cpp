/*
 * Checks the models behind the home page, the deck, the tiles and the A/C pages, mostly with
 * tables of inputs and expected texts. Pure rules are called as static functions on plain values
 * or on a status built from JSON. Rules that follow the car get a signed-in store, whose simulated
 * car is prepared before the store's first refresh. A command that passes the store's gate ends in
 * a recorder, which notes it and leaves the outcome to the test. Settings and session are cleared
 * before each row, and tests of timing install a clock of their own and take it out again.
 */
#include "pages/ac/accard.h"
#include "pages/ac/acpage.h"
#include "pages/common/vehicleformat.h"
#include "pages/deck/controldeck.h"
#include "pages/home/demomode.h"
#include "pages/home/homelayer.h"
#include "pages/home/statuscards.h"
#include "pages/tiles/controltiles.h"

#include "core/shellpage.h"
#include "shell/components/symbols.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloud/controlpin.h"
#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/ascroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "defaults/defaults.h"
#include "preferences/settings.h"
#include "scene3d/modelstore/modelstore.h"
#include "support/storedsettings.h"

#include "store/storetestsupport.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

using Run = AppStore::ActionRun;
using Id = CarActionId;
using Phase = AppStore::DoorPhase;

// The commands part with its run replaced: it records every command that passed the
// gate, and reports an outcome only when the test says so.
class RecordingCommands : public StoreCommands {
public:
    explicit RecordingCommands(AppStore& store) : StoreCommands(store) { }

    // Commands in the order they passed the gate. A command held back for confirmation is not in
    // here yet, which is how the tests tell a waiting request from one that was sent.
    QList<Run> ran;

    // As a run of the store would report it.
    void finish(const Run& run, bool succeeded) { emit commandFinished(run, succeeded); }

protected:
    // Takes the run by value, so the coroutine owns its copy. It ends without emitting
    // commandFinished, so a model that waits for the outcome keeps its old state until the test
    // calls finish().
    QCoro::Task<> runAction(Run run) override
    {
        ran << run;
        co_return;
    }
};

using RecordingStore = storetest::StoreWith<RecordingCommands>;

// A status answer: the parked car with the given values over it.
VehicleStatus statusWith(const QJsonObject& values)
{
    // insert() replaces a key that the parked car already has, so a row names only what differs
    // from it. A QJsonValue() is a JSON null and stays in the object as such; the rows use it for
    // a reading that is missing.
    QJsonObject status = parkedCarStatus();
    for (auto it = values.begin(); it != values.end(); ++it)
        status.insert(it.key(), it.value());
    return VehicleStatus::fromJson(status);
}

// The simulated car back at its start, reporting values over its starting status.
template <class Car>
void restartWith(Car& car, const QJsonObject& values)
{
    // The reset comes first: done after the merge it would wipe the new values, and left out it
    // would keep those of an earlier row or call.
    car.reset();
    // Held over the whole merge, so code that takes the same mutex sees either the plain starting
    // status or all the new values, not a mix of both.
    QMutexLocker lock(&car.mutex);
    for (auto it = values.begin(); it != values.end(); ++it)
        car.status.insert(it.key(), it.value());
}

// A set of values with just the sunroof in it, fit for statusWith(), store() and setCar().
QJsonObject sunroof(const char* value)
{
    return {{constants::sunroofStateKey(), QString::fromLatin1(value)}};
}

QJsonObject allWindows(const char* value)
{
    using namespace constants;
    // All four windows get the same value. Rows that need one window to differ start from this
    // object and overwrite a single key.
    const QString v = QString::fromLatin1(value);
    return {{windowFrontLeftKey(), v}, {windowFrontRightKey(), v}, {windowRearLeftKey(), v}, {windowRearRightKey(), v}};
}

// All nine tile ids in the order used when nothing is stored. Ids that a stored order leaves out
// are appended in this order as well, so the expected lists of tileOrder_data() depend on it.
const QStringList kDefaultOrder{QStringLiteral("ac"),          QStringLiteral("find"),     QStringLiteral("trunk"),
                                QStringLiteral("vent"),        QStringLiteral("window"),   QStringLiteral("sunroof"),
                                QStringLiteral("sunroofTilt"), QStringLiteral("seatHeat"), QStringLiteral("seatVent")};

QStringList modelIds(const QAbstractItemModel& model)
{
    // Reads the ids through rowCount() and data(), as a view would, so the order checked is the
    // one the model shows and not just the one in the setting.
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.index(row, 0).data(ControlTilesModel::TileIdRole).toString();
    return ids;
}

} // namespace

// Qt Test keeps table columns as meta types, and QFETCH reads them back by type, so both have to
// be known to that system. The macro must stand at global scope, outside the unnamed namespace
// above.
Q_DECLARE_METATYPE(Run)
Q_DECLARE_METATYPE(std::optional<double>)

// The rules, texts and tables of the home page, its deck and tiles, and the A/C card
// and page, without QML; the commands they send are seen where they pass the store's
// gate, the car's status comes from the fake cloud.
class PageRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the private slots by name. initTestCase() and cleanupTestCase() run once
    // around everything, init() runs before every row, and a slot ending in _data fills the table
    // for the slot named without that ending. The tests run in the order declared here.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void fuelReadings_data();
    void fuelReadings();
    void tyreReadings_data();
    void tyreReadings();
    void statusCards();

    void layerPostures_data();
    void layerPostures();
    void acCardOpensOnlyWhileRaised_data();
    void acCardOpensOnlyWhileRaised();

    void demoSeeding_data();
    void demoSeeding();
    void demoCarState_data();
    void demoCarState();
    void demoEntering();
    void demoWithoutModel();

    void deckFaces_data();
    void deckFaces();
    void deckCommands_data();
    void deckCommands();
    void ringAngle_data();
    void ringAngle();

    void tileOrder_data();
    void tileOrder();
    void tileSwap_data();
    void tileSwap();
    void tileFaces_data();
    void tileFaces();
    void tileTaps_data();
    void tileTaps();
    void tiltedSunroofHint();
    void tileModel();
    void acTile();

    void temperatureSteps_data();
    void temperatureSteps();
    void acCardReadings_data();
    void acCardReadings();
    void acCardSteps_data();
    void acCardSteps();
    void fanFollowsChanges();
    void defrostAndPurifier();
    void placeholderHint();
    void acPage_data();
    void acPage();

    void symbolsDrawn();

private:
    CloudSim& sim() { return m_cloud.sim(); }
    // A signed-in store on the channel, after its first refresh, with a control token,
    // showing the car's status: values over the demo car's starting status.
    std::unique_ptr<RecordingStore> store(const QJsonObject& values = {},
                                          ControlChannel channel = ControlChannel::skyvane);
    // The car reports the starting status with values over it; the store reads it.
    void setCar(AppStore& store, const QJsonObject& values);

    // Holds the local settings of the run and is deleted with its contents when the object goes.
    // Being declared before the cloud, it outlives it.
    QTemporaryDir m_root;
    // Shared by all tests, with one simulated car per channel. A test must therefore not count on
    // the state of a car that it has not restarted itself; store() and setCar() do that.
    storetest::BothCarsCloud m_cloud;
};

void PageRulesTest::initTestCase()
{
    // A failure here ends the slot, and Qt Test then skips the tests, so none of them runs without
    // a directory for its settings.
    QVERIFY(m_root.isValid());
    m_cloud.start();
    storetest::useLocalSettings(m_root, QStringLiteral("test-pagerules"));
}

void PageRulesTest::cleanupTestCase()
{
    // Prompting is switched off, so that clearing the session does not wait for an answer in a run
    // that nobody watches.
    clearStoredSession(Keychain::Prompt::never);
    // The clocks that tests install live on those tests' stacks, so none may stay the current one
    // beyond this point.
    Clock::setCurrent(nullptr);
    m_cloud.fixture.reset();
}

void PageRulesTest::init()
{
    // Rows write the confirmation switch, the tile order, the ambient colour and the follow
    // setting. Clearing them here lets each row start from the defaults, and lets a row leave a
    // setting out to mean "nothing stored".
    clearStoredSession(Keychain::Prompt::never);
    storedsettings::clear();
    // Requests recorded for an earlier row are dropped, so that they cannot be taken for those of
    // the row about to start.
    sim().clearRecorded();
}

std::unique_ptr<RecordingStore> PageRulesTest::store(const QJsonObject& values, ControlChannel channel)
{
    // Both cars get the values, so they hold whichever channel the session uses. This has to come
    // before the store starts, because its first refresh reads the status that the models are
    // checked against.
    restartWith(m_cloud.car, values);
    restartWith(m_cloud.ascCar, values);
    auto s = storetest::startedStore<RecordingStore>(storetest::demoSession(m_cloud.account, channel));
    // Commands need the control token that this check of the PIN brings. Without it a tap would
    // not get through the gate and the recorder would stay empty.
    waitForTask(s->cmd().verifyPin(m_cloud.account.controlPin, false));
    // The function returns a value, so QVERIFY, which leaves with a bare return, cannot be used
    // here. Stopping the whole run is better than letting every later command check fail for an
    // unrelated reason.
    if (!s->cmd().pinVerified())
        qFatal("the PIN was not accepted");
    return s;
}

void PageRulesTest::setCar(AppStore& store, const QJsonObject& values)
{
    // The car restarts each time, so values from an earlier call do not carry over and a caller
    // repeats what should stay. Just the car of the default channel is changed, which fits the
    // callers, as their stores are made without naming a channel.
    restartWith(m_cloud.car, values);
    // Waits for the refresh to end, so the caller can check its models right after this call.
    waitForTask(store.refresh(true));
}

// --- Status cards ---

void PageRulesTest::fuelReadings_data()
{
    // The level is text, as the car reports it. The fill is optional because "no reading" differs
    // from an empty tank: the first has no fill and is not low, the second has a fill of 0 and is
    // low.
    QTest::addColumn<QString>("level");
    QTest::addColumn<std::optional<double>>("fill");
    QTest::addColumn<bool>("low");
    QTest::addColumn<QString>("litres");

    const std::optional<double> none;
    // The litres are the fraction of a 55 litre tank with one decimal: 0.5 × 55 = 27.5.
    QTest::newRow("half") << "50" << std::optional(0.5) << false << "27.5L";
    QTest::newRow("full") << "100" << std::optional(1.0) << false << "55.0L";
    // 0.15 × 55 = 8.25, and the half is rounded up to 8.3.
    QTest::newRow("low") << "15" << std::optional(0.15) << true << "8.3L";
    // With the row above this brackets the limit: 15 is low, 20 itself no longer is.
    QTest::newRow("twenty is not low") << "20" << std::optional(0.2) << false << "11.0L";
    // 0.375 × 55 = 20.625, shown as 20.6, so the level is not cut to whole percents before the
    // litres are worked out.
    QTest::newRow("decimal") << "37.5" << std::optional(0.375) << false << "20.6L";
    QTest::newRow("empty tank") << "0" << std::optional(0.0) << true << "0.0L";
    // Out of range: the gauge and the litres both take the level clamped to 0…100.
    QTest::newRow("over full") << "130" << std::optional(1.0) << false << "55.0L";
    // The level becomes 0 and is treated like the empty tank, including the low mark.
    QTest::newRow("below empty") << "-3" << std::optional(0.0) << true << "0.0L";
    // Exponent notation is accepted as a number: 1e2 is 100, hence a full tank.
    QTest::newRow("exponent") << "1e2" << std::optional(1.0) << false << "55.0L";
    // Not a number: no fill, no litres.
    QTest::newRow("missing") << "-" << none << false << "";
    // "nan" and "inf" are words that number parsers commonly accept. Here they count as no
    // reading, so neither can reach the gauge or the litres.
    QTest::newRow("nan") << "nan" << none << false << "";
    QTest::newRow("inf") << "inf" << none << false << "";
    // The whole text has to be a number. A blank in front or a sign behind makes the reading
    // invalid instead of being cut off to save the digits.
    QTest::newRow("leading blank") << " 50" << none << false << "";
    QTest::newRow("trailing text") << "50%" << none << false << "";
    QTest::newRow("empty") << "" << none << false << "";
}

void PageRulesTest::fuelReadings()
{
    QFETCH(QString, level);
    QFETCH(std::optional<double>, fill);
    QFETCH(bool, low);
    QFETCH(QString, litres);

    const auto gauge = VehicleFormat::fuelGaugeFraction(level);
    // Presence is compared first, so the values below are read just when both sides have one. A
    // missing fill on one side fails here.
    QCOMPARE(gauge.has_value(), fill.has_value());
    if (fill)
        QCOMPARE(*gauge, *fill);
    QCOMPARE(VehicleFormat::isFuelLow(level), low);
    QCOMPARE(VehicleFormat::litres(level), litres);
}

void PageRulesTest::tyreReadings_data()
{
    // The unit is guessed from the size of the number: below 10 it is taken as bar, from 10 on as
    // kPa. The number itself is shown as reported and is not converted.
    QTest::addColumn<QString>("pressure");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<QString>("temperatureShown");

    QTest::newRow("bar") << "2.4"
                         << "2.4"
                         << "bar"
                         << "28"
                         << "28°";
    // The largest value tried on the bar side; together with the next row it pins the limit to 10.
    // A negative temperature is a valid reading.
    QTest::newRow("just below ten") << "9.99"
                                    << "9.99"
                                    << "bar"
                                    << "-5"
                                    << "-5°";
    // Exactly 10 already counts as kPa. The missing temperature gives an empty text, without a
    // lone degree sign.
    QTest::newRow("kPa from ten") << "10"
                                  << "10"
                                  << "kPa"
                                  << "-"
                                  << "";
    QTest::newRow("kPa") << "240"
                         << "240"
                         << "kPa"
                         << "31.5"
                         << "31.5°";
    // A pressure without a number shows a dash and no unit, while a temperature without one shows
    // nothing at all.
    QTest::newRow("missing") << "-"
                             << "—"
                             << ""
                             << "-"
                             << "";
    // Pressure and temperature are judged separately: an unreadable pressure does not hide a good
    // temperature.
    QTest::newRow("not a number") << "n/a"
                                  << "—"
                                  << ""
                                  << "28"
                                  << "28°";
    QTest::newRow("nan") << "nan"
                         << "—"
                         << ""
                         << "28"
                         << "28°";
}

void PageRulesTest::tyreReadings()
{
    QFETCH(QString, pressure);
    QFETCH(QString, shown);
    QFETCH(QString, unit);
    QFETCH(QString, temperature);
    QFETCH(QString, temperatureShown);

    QCOMPARE(VehicleFormat::tyrePressure(pressure), (VehicleFormat::TyrePressure{shown, unit}));
    QCOMPARE(VehicleFormat::tyreTemperature(temperature), temperatureShown);
}

// The cards read the store's status and follow its changes; readings show as reported.
void PageRulesTest::statusCards()
{
    using namespace constants;
    // One car with a bar reading, a kPa reading and a null, to show that the unit is chosen per
    // wheel and that a missing wheel does not disturb the others.
    auto s = store({{fuelLevelKey(), "15"},
                    {rangeKey(), "520"},
                    {averageFuelKey(), "7.8"},
                    {tyrePressureFrontLeftKey(), "2.4"},
                    {tyrePressureFrontRightKey(), "250"},
                    {tyrePressureRearLeftKey(), QJsonValue()},
                    {tyreTemperatureFrontLeftKey(), "28"},
                    {tyreTemperatureRearLeftKey(), QJsonValue()}});
    StatusCardsModel cards;
    QSignalSpy changed(&cards, &StatusCardsModel::statusChanged);
    cards.setStore(s.get());

    // The level keeps its reported text, while fill, low mark and litres are derived from it: 15
    // gives 0.15, low and 8.3L.
    QCOMPARE(cards.fuelText(), QStringLiteral("15"));
    QVERIFY(cards.hasFuelFill());
    QCOMPARE(cards.fuelFill(), 0.15);
    QVERIFY(cards.fuelLow());
    QCOMPARE(cards.litresText(), QStringLiteral("8.3L"));
    QCOMPARE(cards.rangeText(), QStringLiteral("520"));
    QCOMPARE(cards.consumptionText(), QStringLiteral("7.8"));
    QVERIFY(cards.online());
    QCOMPARE(cards.statusLine(), QStringLiteral("已驻车"));
    const QVariantList tyres = cards.tyres();
    QCOMPARE(tyres.size(), 4);
    // Works on the one list fetched above, so all wheel checks look at the same state. The index
    // is the place in the list: front left, front right, rear left, rear right.
    const auto wheel = [&tyres](int i, const char* key) {
        return tyres[i].toMap().value(QLatin1String(key)).toString();
    };
    QCOMPARE(wheel(0, "position"), QStringLiteral("左前"));
    QCOMPARE(wheel(0, "pressure"), QStringLiteral("2.4"));
    QCOMPARE(wheel(0, "unit"), QStringLiteral("bar"));
    QCOMPARE(wheel(0, "temperature"), QStringLiteral("28°"));
    // The 250 of the front right wheel. The front left wheel of the same car is in bar.
    QCOMPARE(wheel(1, "unit"), QStringLiteral("kPa"));
    QCOMPARE(wheel(2, "position"), QStringLiteral("左后"));
    QCOMPARE(wheel(2, "pressure"), QStringLiteral("—"));
    QCOMPARE(wheel(2, "unit"), QString());
    QCOMPARE(wheel(2, "temperature"), QString());
    QCOMPARE(wheel(3, "position"), QStringLiteral("右后"));

    // Drops what setStore() may have emitted, so the check below proves that the refresh itself
    // announced a change.
    changed.clear();
    setCar(*s, {{fuelLevelKey(), QJsonValue()}, {rangeKey(), QJsonValue()}, {engineStateKey(), "1"}});
    QVERIFY(!changed.isEmpty());
    // A null level arrives at the card as "-", which is no number, so the fill and the litres go
    // with it.
    QCOMPARE(cards.fuelText(), QStringLiteral("-"));
    QVERIFY(!cards.hasFuelFill());
    QCOMPARE(cards.litresText(), QString());
    QCOMPARE(cards.rangeText(), QStringLiteral("-"));
    QCOMPARE(cards.statusLine(), QStringLiteral("发动机运行中"));

    // Without a store: what the page shows before anything arrives.
    StatusCardsModel empty;
    // The tyre list has its four entries even without a store, so whatever lays out the wheels
    // need not handle a shorter list.
    QCOMPARE(empty.statusLine(), QStringLiteral("连接中"));
    QCOMPARE(empty.fuelText(), QStringLiteral("-"));
    QCOMPARE(empty.tyres().size(), 4);
}

// --- Postures ---

void PageRulesTest::layerPostures_data()
{
    // Progress runs from 0, lowered, to 1, raised. The columns after it say which parts take
    // touches at that point and, last, where a toggle would send the layer.
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("raised");
    QTest::addColumn<bool>("metrics");
    QTest::addColumn<bool>("tyres");
    QTest::addColumn<bool>("shortcuts");
    QTest::addColumn<bool>("grid");
    QTest::addColumn<double>("toggled");

    QTest::newRow("lowered") << 0.0 << false << true << false << true << false << 1.0;
    QTest::newRow("just below half") << 0.49 << false << true << false << true << false << 1.0;
    // Half is where the top cards change over: the metrics card stops and the tyre card starts
    // taking touches. The layer is not yet raised here, so a toggle still goes up to 1.
    QTest::newRow("half") << 0.5 << false << false << true << false << false << 1.0;
    // Raised, but the control grid does not take touches yet, and the shortcuts no longer do.
    // Between the two there is a stretch where neither reacts.
    QTest::newRow("0.9") << 0.9 << true << false << true << false << false << 0.0;
    // Here the grid reacts, so its limit lies above 0.9 and at most at 0.95.
    QTest::newRow("0.95") << 0.95 << true << false << true << false << true << 0.0;
    QTest::newRow("raised") << 1.0 << true << false << true << false << true << 0.0;
}

void PageRulesTest::layerPostures()
{
    QFETCH(double, progress);
    QFETCH(bool, raised);
    QFETCH(bool, metrics);
    QFETCH(bool, tyres);
    QFETCH(bool, shortcuts);
    QFETCH(bool, grid);
    QFETCH(double, toggled);

    QCOMPARE(HomeLayer::isRaised(progress), raised);
    QCOMPARE(HomeLayer::metricsCardTouchable(progress), metrics);
    QCOMPARE(HomeLayer::tyreCardTouchable(progress), tyres);
    QCOMPARE(HomeLayer::shortcutsTouchable(progress), shortcuts);
    QCOMPARE(HomeLayer::controlGridTouchable(progress), grid);
    QCOMPARE(HomeLayer::toggled(progress), toggled);
}

void PageRulesTest::acCardOpensOnlyWhileRaised_data()
{
    // Steps, in order: "tap" (on the car), "tile" (the A/C tile), "close" (a tap on the
    // car or the deck card while the card is open), "lower" and "raise" (the posture
    // written), "demo" and "undemo".
    QTest::addColumn<QStringList>("steps");
    // The expected state after the last step; the states in between are checked for their
    // announcements alone.
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("open");

    QTest::newRow("at start") << QStringList{} << 0.0 << false;
    QTest::newRow("raised") << QStringList{"tap"} << 1.0 << false;
    QTest::newRow("tile, raised") << QStringList{"tap", "tile"} << 1.0 << true;
    // With the layer down, the tile's request is refused.
    QTest::newRow("tile, lowered") << QStringList{"tile"} << 0.0 << false;
    // The refused request is not kept for later: the raise that follows starts with the card
    // closed.
    QTest::newRow("tile while lowered, then raised") << QStringList{"tile", "tap"} << 1.0 << false;
    QTest::newRow("closed, layer stays raised") << QStringList{"tap", "tile", "close"} << 1.0 << false;
    // Closing a closed card is harmless and leaves the layer where it is.
    QTest::newRow("closed twice") << QStringList{"tap", "tile", "close", "close"} << 1.0 << false;
    QTest::newRow("close without the card") << QStringList{"tap", "close"} << 1.0 << false;
    QTest::newRow("opened again") << QStringList{"tap", "tile", "close", "tile"} << 1.0 << true;
    // The first tap raises to 1, the tile opens the card, and the second tap lowers to 0 and
    // closes it with the layer.
    QTest::newRow("tap lowers and closes") << QStringList{"tap", "tile", "tap"} << 0.0 << false;
    QTest::newRow("written lower closes") << QStringList{"tap", "tile", "lower"} << 0.0 << false;
    // Writing 1 to a layer that already stands at 1 is no new raise, so the card stays open.
    QTest::newRow("written raise keeps it") << QStringList{"tap", "tile", "raise"} << 1.0 << true;
    // The card was open in the first raise. Lowering ended that, so the second raise comes up with
    // the grid.
    QTest::newRow("next raise shows the grid") << QStringList{"tap", "tile", "tap", "tap"} << 1.0 << false;
    // Demo mode hides the card but does not move the layer by itself; the lowering on entry is
    // done by DemoMode::enter(), not by the posture.
    QTest::newRow("demo mode") << QStringList{"tap", "tile", "demo"} << 1.0 << false;
    QTest::newRow("tile in demo mode") << QStringList{"demo", "tap", "tile"} << 1.0 << false;
    // The layer goes down while demo mode already hides the card. The opening must end there too,
    // or the card would come back at the next raise after demo mode.
    QTest::newRow("demo entered lowering")
        << QStringList{"tap", "tile", "demo", "lower", "undemo", "tap"} << 1.0 << false;
}

// The A/C card shows only while it was opened in the present raise and demo mode is
// off; every change of what shows is announced.
void PageRulesTest::acCardOpensOnlyWhileRaised()
{
    QFETCH(QStringList, steps);
    QFETCH(double, progress);
    QFETCH(bool, open);

    HomePosture posture;
    QSignalSpy changed(&posture, &HomePosture::changed);
    for (const QString& step : steps) {
        // State and signal count are taken before the step, so each step is judged on its own and
        // a signal from an earlier one cannot stand in for a missing one.
        const double progressBefore = posture.layerProgress();
        const bool openBefore = posture.acPanel();
        const qsizetype announced = changed.size();
        // A word without a branch of its own ends in setDemoMode(false), as "undemo" does, so a
        // new kind of step needs a new branch.
        if (step == u"tap")
            posture.toggleLayer();
        else if (step == u"tile")
            posture.openACPanel();
        else if (step == u"close")
            posture.closeACPanel();
        else if (step == u"lower" || step == u"raise")
            posture.setLayerProgress(step == u"raise" ? 1 : 0);
        else
            posture.setDemoMode(step == u"demo");
        // Demands a signal where something visible changed. A signal without a change is
        // tolerated, as it costs a redraw at most.
        if (posture.layerProgress() != progressBefore || posture.acPanel() != openBefore)
            QVERIFY2(changed.size() > announced, qPrintable(step));
    }
    QCOMPARE(posture.layerProgress(), progress);
    QCOMPARE(posture.acPanel(), open);
}

// --- Demo mode ---

void PageRulesTest::demoSeeding_data()
{
    using namespace constants;
    // Values go over the parked car, which is locked. Rows about other toggles therefore set the
    // door lock to "1", unlocked, to keep the mirrors out of the expected list.
    QTest::addColumn<QJsonObject>("values");
    QTest::addColumn<QString>("ambient"); // the stored setting; empty: none stored
    QTest::addColumn<QString>("expected"); // the toggles on, in the panel's order

    // "2" is a closed window. The three objects after it change one window each, since a single
    // window decides the toggle.
    const QJsonObject closed = allWindows("2");
    QJsonObject oneOpen = closed;
    oneOpen.insert(windowRearLeftKey(), "3");
    QJsonObject oneVented = closed;
    oneVented.insert(windowFrontRightKey(), "1");
    QJsonObject closing = closed;
    closing.insert(windowFrontLeftKey(), "5");

    // The parked car: locked, so the mirrors fold.
    QTest::newRow("parked") << QJsonObject{} << QString() << "Mirrors";
    QTest::newRow("one window open") << oneOpen << QString() << "Windows Mirrors";
    QTest::newRow("one window vented") << oneVented << QString() << "Windows Mirrors";
    // "5", a window on its way to closed, does not count as open, while "1" and "3" in the rows
    // above do.
    QTest::newRow("a window closing") << closing << QString() << "Mirrors";
    QTest::newRow("sunroof closed") << sunroof("2") << QString() << "Mirrors";
    // These four values cover both the tilted and the slid open sunroof; the showcase has one
    // toggle for the two.
    for (const char* value : {"1", "6", "7", "8"})
        QTest::addRow("sunroof %s", value) << sunroof(value) << QString() << "Mirrors Sunroof";
    QTest::newRow("unlocked") << QJsonObject{{doorLockKey(), "1"}} << QString() << "";
    // Without a lock reading the car is not taken as locked, so the mirrors stay unfolded.
    QTest::newRow("lock missing") << QJsonObject{{doorLockKey(), QJsonValue()}} << QString() << "";
    QTest::newRow("door open") << QJsonObject{{doorLockKey(), "1"}, {doorRearRightOpenKey(), "1"}} << QString()
                               << "Doors";
    QTest::newRow("trunk") << QJsonObject{{doorLockKey(), "1"}, {trunkStateKey(), "1"}} << QString() << "Trunk";
    // Just "1" is an open trunk; another value than "0" is not enough.
    QTest::newRow("trunk other") << QJsonObject{{doorLockKey(), "1"}, {trunkStateKey(), "7"}} << QString() << "";
    QTest::newRow("ambient violet") << QJsonObject{{doorLockKey(), "1"}} << "violet"
                                    << "Ambient";
    QTest::newRow("ambient off") << QJsonObject{{doorLockKey(), "1"}} << "off"
                                 << "";
    // A text that is no known colour leaves the light off, the same as "off" does.
    QTest::newRow("ambient nonsense") << QJsonObject{{doorLockKey(), "1"}} << "nonsense"
                                      << "";
    // Hood and lamps start off whatever the car says.
    QTest::newRow("hood open, lamps on") << QJsonObject{{doorLockKey(), "1"}, {hoodStateKey(), "1"}} << QString() << "";
}

// Entering seeds the toggles from the status and the ambient setting.
void PageRulesTest::demoSeeding()
{
    QFETCH(QJsonObject, values);
    QFETCH(QString, ambient);
    QFETCH(QString, expected);
    // An empty column leaves the setting unset, as init() has cleared it.
    if (!ambient.isEmpty())
        storedsettings::store("ambientColor", ambient);

    // Seeding needs a status and a colour but no store, so the status is built directly and no
    // cloud request is involved.
    const VehicleStatus status = statusWith(values);
    const DemoMode::Toggles toggles = DemoMode::seeded(status, Settings::instance().ambientColor());
    // Turns toggle positions into names for the comparison. The loop below relies on the enum
    // running from 0 without gaps up to toggleCount - 1, since it uses the same number as index
    // and as enum value.
    const QMetaEnum names = QMetaEnum::fromType<DemoMode::Toggle>();
    QStringList on;
    for (int i = 0; i < DemoMode::toggleCount; ++i)
        if (toggles[i])
            on << QString::fromLatin1(names.valueToKey(i));
    // Both lists are sorted, so the order of the names in a table row has no influence on the
    // result.
    on.sort();
    QStringList wanted = expected.split(u' ', Qt::SkipEmptyParts);
    wanted.sort();
    QCOMPARE(on, wanted);
}

void PageRulesTest::demoCarState_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("follow");
    QTest::addColumn<QString>("toggles");

    // Toggles are set in this row and the next, so an empty result proves that the switches decide
    // and not a lack of toggles.
    QTest::newRow("off") << false << false << "Windows Doors";
    QTest::newRow("following") << true << true << "Windows Doors";
    QTest::newRow("all off") << true << false << "";
    QTest::newRow("all on") << true << false << "Windows Doors Mirrors Sunroof Trunk Lights Ambient Hood";
    // This row and the next split the eight toggles between them. A toggle wired to a field of the
    // other half shows up in one of the two.
    QTest::newRow("some") << true << false << "Windows Sunroof Lights";
    QTest::newRow("others") << true << false << "Doors Mirrors Trunk Ambient Hood";
}

// The car the showcase shows: none unless on and not following; else the toggles, the
// ambient light always given.
void PageRulesTest::demoCarState()
{
    QFETCH(bool, on);
    QFETCH(bool, follow);
    QFETCH(QString, toggles);

    // The braces start every toggle at false. Without them the ones that a row does not name would
    // be undefined.
    DemoMode::Toggles values{};
    const QMetaEnum names = QMetaEnum::fromType<DemoMode::Toggle>();
    // The names in the table must match the enum's keys exactly: keyToValue() answers -1 for an
    // unknown one, which is no valid index.
    for (const QString& name : toggles.split(u' ', Qt::SkipEmptyParts))
        values[names.keyToValue(name.toLatin1().constData())] = true;
    const CarDemoState demo = DemoMode::carStateFor(on, follow, values);
    // Has to return before the rest, because demo.state is empty in these cases and is
    // dereferenced below.
    if (!on || follow) {
        QVERIFY(!demo.state);
        QVERIFY(!demo.lights);
        QVERIFY(!demo.active());
        return;
    }
    QVERIFY(demo.active());
    const CarModelState& state = *demo.state;
    const bool windows = values[DemoMode::Windows];
    // One toggle moves all four windows to the same opening, 0.78 of the way and not fully down.
    // The same float constant is expected back, so the exact comparison holds.
    const float opening = windows ? 0.78f : 0.0f;
    QCOMPARE(state.windows, (std::array<float, 4>{opening, opening, opening, opening}));
    const bool doors = values[DemoMode::Doors];
    QCOMPARE(state.doors, (std::array<bool, 4>{doors, doors, doors, doors}));
    // The showcase takes a number for the sunroof: 0 is closed and 2 is what the toggle asks for.
    QCOMPARE(state.sunroof, values[DemoMode::Sunroof] ? 2 : 0);
    QCOMPARE(state.trunkOpen, values[DemoMode::Trunk]);
    QCOMPARE(state.hoodOpen, values[DemoMode::Hood]);
    QCOMPARE(state.lightsOn, values[DemoMode::Lights]);
    QCOMPARE(state.mirrorsFolded, values[DemoMode::Mirrors]);
    // The field is optional, so "off" must arrive as a present false. An empty value would tell
    // the showcase nothing about the light.
    QCOMPARE(state.ambientOn, std::optional<bool>(values[DemoMode::Ambient]));
    // The lamps are given twice, in the car state and beside it, and both must agree with the
    // toggle.
    QCOMPARE(demo.lights, std::optional<bool>(values[DemoMode::Lights]));
}

// Entering lowers the layer, closes the A/C card and seeds; entering while on changes
// nothing; leaving keeps the toggles, and the next entry seeds them again. Following
// the car keeps the toggles from flipping.
void PageRulesTest::demoEntering()
{
    using namespace constants;
    // A model file of the right size counts as present.
    const QString path = QFileInfo(ModelStore::directory() + u'/' + modelFileName()).absoluteFilePath();
    {
        // The inner block closes the file before anything looks for it. Just the size is set; the
        // content is not a model.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(ModelStore::fileByteCount()));
    }
    // Runs on every way out, also when a check fails and returns early. demoWithoutModel() runs
    // later and needs the file to be gone.
    const auto removeModel = qScopeGuard([&] { QFile::remove(path); });
    QVERIFY(!ModelStore::localURL().isEmpty());

    // An open trunk on a car that is otherwise parked and locked, so entering is expected to turn
    // on exactly the trunk and the mirrors among the toggles checked.
    auto s = store({{trunkStateKey(), "1"}});
    HomePosture posture;
    DemoMode demo;
    demo.setStore(s.get());
    demo.setPosture(&posture);
    QSignalSpy changed(&demo, &DemoMode::changed);
    // Raised and with the card open, so that lowering and closing on entry are visible changes.
    posture.toggleLayer();
    posture.openACPanel();
    QVERIFY(posture.acPanel());

    demo.enter();
    QVERIFY(demo.isOn());
    QCOMPARE(posture.layerProgress(), 0.0);
    QVERIFY(!posture.acPanel());
    QVERIFY(demo.values()[DemoMode::Trunk]);
    QVERIFY(demo.values()[DemoMode::Mirrors]);
    QVERIFY(demo.carState().active());
    QVERIFY(demo.carState().state->trunkOpen);
    // toggles() lists its entries by enum value, so the enum serves as index. The mirrors have
    // words of their own for on and off, while trunk and hood use the common pair.
    const QVariantMap mirrors = demo.toggles().at(DemoMode::Mirrors).toMap();
    QCOMPARE(mirrors.value("title").toString(), QStringLiteral("后视镜"));
    QCOMPARE(mirrors.value("word").toString(), QStringLiteral("折叠"));
    QCOMPARE(demo.toggles().at(DemoMode::Trunk).toMap().value("word").toString(), QStringLiteral("开"));
    QCOMPARE(demo.toggles().at(DemoMode::Hood).toMap().value("word").toString(), QStringLiteral("关"));

    // One flip in each direction: the hood was off and turns on, the trunk was seeded on and turns
    // off.
    demo.flip(DemoMode::Hood);
    demo.flip(DemoMode::Trunk);
    QVERIFY(demo.values()[DemoMode::Hood]);
    QVERIFY(!demo.values()[DemoMode::Trunk]);
    // A second entry while on does nothing: the flips stay, the layer stays raised.
    posture.toggleLayer();
    // Had this call run the entry again, the layer would be back at 0 and the hood, which is not
    // seeded, would be off.
    demo.enter();
    QCOMPARE(posture.layerProgress(), 1.0);
    QVERIFY(demo.values()[DemoMode::Hood]);

    // Following the car: the showcase gets nothing, the toggles do not flip.
    demo.toggleFollowReal();
    // The choice is kept in the settings and not just in this object.
    QVERIFY(Settings::instance().demoFollowReal());
    QVERIFY(demo.followReal());
    QVERIFY(!demo.carState().active());
    // The doors were seeded off, so a flip that got through would show as true.
    demo.flip(DemoMode::Doors);
    QVERIFY(!demo.values()[DemoMode::Doors]);
    demo.toggleFollowReal();
    QVERIFY(!Settings::instance().demoFollowReal());
    // The car state comes back with the hood open: following the car hid the toggles and did not
    // reset them.
    QVERIFY(demo.carState().active());
    QVERIFY(demo.carState().state->hoodOpen);

    // Leaving keeps the toggles and the posture.
    changed.clear();
    // Switches the mode off and takes the showcase its state, while the toggles themselves stay
    // readable.
    demo.exit();
    QVERIFY(!demo.isOn());
    QVERIFY(!changed.isEmpty());
    QVERIFY(!demo.carState().active());
    QVERIFY(demo.values()[DemoMode::Hood]);
    QCOMPARE(posture.layerProgress(), 1.0);

    // Re-entry seeds again from the status as it is now.
    setCar(*s, {{doorLockKey(), "1"}, {doorFrontLeftOpenKey(), "1"}});
    // setCar() restarted the car, so the trunk is back at its starting value and the doors are
    // unlocked with one open. Expected are therefore doors on, mirrors off, and the earlier flip
    // of the hood forgotten.
    demo.enter();
    QVERIFY(demo.isOn());
    QCOMPARE(posture.layerProgress(), 0.0);
    QVERIFY(!demo.values()[DemoMode::Hood]);
    QVERIFY(!demo.values()[DemoMode::Trunk]);
    QVERIFY(!demo.values()[DemoMode::Mirrors]);
    QVERIFY(demo.values()[DemoMode::Doors]);
    QCOMPARE(demo.toggles().at(DemoMode::Mirrors).toMap().value("word").toString(), QStringLiteral("展开"));
}

// Without the model file entering only starts its download; demo mode stays off and
// the posture is left alone.
void PageRulesTest::demoWithoutModel()
{
    // The test depends on no model being there; with one, enter() would switch the mode on and the
    // checks below would fail.
    QVERIFY(ModelStore::localURL().isEmpty());
    ModelStore models;
    HomePosture posture;
    // Raised first, because entering normally lowers the layer; with the layer at 0 a wrong
    // lowering would go unseen.
    posture.toggleLayer();
    DemoMode demo;
    demo.setModelStore(&models);
    demo.setPosture(&posture);
    QCOMPARE(models.phase(), ModelStore::Phase::Missing);
    demo.enter();
    QVERIFY(!demo.isOn());
    QCOMPARE(posture.layerProgress(), 1.0);
    // Asks just that the phase has moved on from Missing. How far the download has come by now is
    // not fixed.
    QVERIFY(models.phase() != ModelStore::Phase::Missing);
    models.deleteModel();
}

// --- Deck ---

void PageRulesTest::deckFaces_data()
{
    using namespace constants;
    // Caption, symbol and title name what a tap would do and not the present state: a locked car
    // shows the open lock and the word for unlocking.
    QTest::addColumn<QJsonObject>("values");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("lockSymbol");
    QTest::addColumn<QString>("lockTitle");

    QTest::newRow("parked") << QJsonObject{{engineStateKey(), "0"}, {doorLockKey(), "0"}} << false << "启动车辆"
                            << "lock.open.fill"
                            << "解锁";
    // An engine without a reading counts as stopped, so the button offers to start it.
    QTest::newRow("engine missing, unlocked")
        << QJsonObject{{engineStateKey(), "-"}, {doorLockKey(), "1"}} << false << "启动车辆"
        << "lock.fill"
        << "上锁";
    // "2" is a running engine too, next to the "1" used elsewhere. A lock without a reading counts
    // as unlocked, so the button offers locking.
    QTest::newRow("running, lock missing")
        << QJsonObject{{engineStateKey(), "2"}, {doorLockKey(), QJsonValue()}} << true << "熄火"
        << "lock.fill"
        << "上锁";
}

void PageRulesTest::deckFaces()
{
    QFETCH(QJsonObject, values);
    QFETCH(bool, running);
    QFETCH(QString, caption);
    QFETCH(QString, lockSymbol);
    QFETCH(QString, lockTitle);

    // These faces are read from a store rather than from static functions, so the row also covers
    // the way from the car's answer to the deck.
    auto s = store(values);
    ControlDeckModel deck;
    deck.setStore(s.get());
    QCOMPARE(deck.engineRunning(), running);
    QCOMPARE(deck.engineCaption(), caption);
    QCOMPARE(deck.lockSymbol(), lockSymbol);
    QCOMPARE(deck.lockTitle(), lockTitle);
}

void PageRulesTest::deckCommands_data()
{
    using namespace constants;
    QTest::addColumn<QJsonObject>("values");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<Run>("command");
    QTest::addColumn<QString>("confirmName");

    // The lock reading "-" in the second car makes the lock button offer locking, as "1" would.
    const QJsonObject parked{{engineStateKey(), "0"}, {doorLockKey(), "0"}};
    const QJsonObject running{{engineStateKey(), "1"}, {doorLockKey(), "-"}};
    QTest::newRow("find car") << parked << "find" << false << Run{Id::find} << "";
    // Even finding the car, which changes nothing on it, waits for confirmation when the switch is
    // on.
    QTest::newRow("find car, confirmed") << parked << "find" << true << Run{Id::find} << "寻车";
    QTest::newRow("start") << parked << "engine" << false << Run{Id::start} << "";
    QTest::newRow("stop, confirmed") << running << "engine" << true << Run{Id::stop} << "熄火";
    QTest::newRow("unlock") << parked << "lock" << false << Run{Id::unlock} << "";
    QTest::newRow("lock, confirmed") << running << "lock" << true << Run{Id::lock} << "上锁";
}

// A tap sends the opposite of what the car reports; with confirmation on, the request
// waits for it under the command's name.
void PageRulesTest::deckCommands()
{
    QFETCH(QJsonObject, values);
    QFETCH(QString, button);
    QFETCH(bool, confirm);
    QFETCH(Run, command);
    QFETCH(QString, confirmName);

    // init() has cleared the settings, so each row sets the switch explicitly, whether on or off.
    Settings::instance().setControlConfirm(confirm);
    auto s = store(values);
    ControlDeckModel deck;
    deck.setStore(s.get());
    // Words other than the two named mean the lock button.
    if (button == u"find")
        deck.findCar();
    else if (button == u"engine")
        deck.toggleEngine();
    else
        deck.toggleLock();
    if (confirm) {
        // The request must be waiting under its name and must not have run. If the gate let it
        // through at once, the final comparison alone would not notice.
        QVERIFY(s->cmd().ran.isEmpty());
        QCOMPARE(s->cmd().pendingConfirmName(), confirmName);
        s->cmd().confirmPending();
    }
    // Polls, as the command may reach the recorder after the tap has returned. Comparing the whole
    // list also shows that no second command went along.
    QTRY_COMPARE(s->cmd().ran, QList<Run>{command});
}

void PageRulesTest::ringAngle_data()
{
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<double>("angle");

    // The ring makes one turn in 3.5 s, counted from this moment, so the angle is 360 × (seconds
    // mod 3.5) / 3.5. After 0.875 s that is 90°.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    QTest::newRow("reference") << reference << 0.0;
    QTest::newRow("a quarter") << reference.addMSecs(875) << 90.0;
    QTest::newRow("half") << reference.addMSecs(1750) << 180.0;
    // A full turn gives 0 again and not 360.
    QTest::newRow("a turn") << reference.addMSecs(3500) << 0.0;
    // fmod() keeps the sign of its first argument, so times before the reference need a turn
    // added: -0.875 + 3.5 = 2.625 s, which is 270°.
    QTest::newRow("before the reference") << reference.addMSecs(-875) << 270.0;
    // 86400.875 mod 3.5 is 3.375, so about 347.14°. A day is no whole number of turns, so a count
    // that started afresh each day would give 90° instead.
    QTest::newRow("a day later") << reference.addDays(1).addMSecs(875) << 360.0 * std::fmod(86400.875, 3.5) / 3.5;
    // 794134801.75 mod 3.5 is 2.25, so about 231.43°. A time this far on shows whether the sum
    // keeps its fractions of a second.
    QTest::newRow("2026") << QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC).addMSecs(1750)
                          << 360.0 * std::fmod(794134800.0 + 1.75, 3.5) / 3.5; // 794134800 s after the reference
}

// The ring stands where the clock says, whoever asks and whenever.
void PageRulesTest::ringAngle()
{
    QFETCH(QDateTime, at);
    QFETCH(double, angle);
    VirtualClock clock(at);
    Clock::setCurrent(&clock);
    // The clock is taken out right after the reading and before the checks, so a failing check
    // cannot leave a pointer to this local clock behind.
    const double got = ControlDeckModel::ringAngle();
    Clock::setCurrent(nullptr);
    // An absolute tolerance, since a comparison relative to the value would be of no use around
    // 0°, and large second counts cost some digits.
    QVERIFY2(std::abs(got - angle) < 1e-3, qPrintable(QString::number(got)));
    QVERIFY(got >= 0 && got < 360);
}

// --- Tiles ---

void PageRulesTest::tileOrder_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("order");

    // With nothing usable stored, the default order stands as it is.
    QTest::newRow("empty") << "" << kDefaultOrder;
    QTest::newRow("seatVent then ac") << "seatVent,ac"
                                      << QStringList{"seatVent", "ac",      "find",        "trunk",   "vent",
                                                     "window",   "sunroof", "sunroofTilt", "seatHeat"};
    // Traced through: "ac" stays, the empty piece goes, the second "ac" goes as a repeat, "roof"
    // is unknown and goes, "find" stays. The seven missing ids then follow in default order.
    QTest::newRow("repeats, empty pieces, unknown ids")
        << "ac,,ac,roof,find"
        << QStringList{"ac", "find", "trunk", "vent", "window", "sunroof", "sunroofTilt", "seatHeat", "seatVent"};
    // " ac" with its blank is no known id and is dropped. "ac" therefore counts as missing and is
    // appended first, behind "find".
    QTest::newRow("leading blank") << " ac,find"
                                   << QStringList{"find",    "ac",          "trunk",    "vent",    "window",
                                                  "sunroof", "sunroofTilt", "seatHeat", "seatVent"};
    // Ids are compared with their case, so neither piece is known and the default order remains.
    QTest::newRow("other case") << "AC,seatheat" << kDefaultOrder;
    QTest::newRow("all nine reversed") << "seatVent,seatHeat,sunroofTilt,sunroof,window,vent,trunk,find,ac"
                                       << QStringList{"seatVent", "seatHeat", "sunroofTilt", "sunroof", "window",
                                                      "vent",     "trunk",    "find",        "ac"};
    QTest::newRow("only commas") << ",,," << kDefaultOrder;
}

void PageRulesTest::tileOrder()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, order);
    storedsettings::store("controlTileOrder", stored);
    // The order is read from the setting on a static call, so no model is needed. Each row must
    // come out with all nine ids, whatever was stored.
    QCOMPARE(ControlTilesModel::storedOrder(), order);
}

void PageRulesTest::tileSwap_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("written"); // empty: nothing written

    // The two tiles trade places and the others stay put; this is no insertion that would shift
    // the rest.
    QTest::newRow("ac onto seatVent") << ""
                                      << "ac"
                                      << "seatVent"
                                      << "seatVent,find,trunk,vent,window,sunroof,sunroofTilt,seatHeat,ac";
    QTest::newRow("onto itself") << ""
                                 << "find"
                                 << "find"
                                 << "";
    // Dropping foreign text is accepted as a drop but changes no order.
    QTest::newRow("a text that is no tile") << ""
                                            << "hello"
                                            << "find"
                                            << "";
    // "trunk" alone is filled up to trunk, ac, find, vent and so on. Trading find and trunk gives
    // find, ac, trunk, and the partial setting is replaced by the full list.
    QTest::newRow("neighbours in a partial order") << "trunk"
                                                   << "find"
                                                   << "trunk"
                                                   << "find,ac,trunk,vent,window,sunroof,sunroofTilt,seatHeat,seatVent";
}

// A swap stores all nine ids; one that changes nothing stores nothing.
void PageRulesTest::tileSwap()
{
    QFETCH(QString, stored);
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(QString, written);

    // Left out for an empty order, so that "nothing written" can be told from an order that was
    // stored.
    if (!stored.isEmpty())
        storedsettings::store("controlTileOrder", stored);
    ControlTilesModel tiles;
    // The first text of the drop names the tile and any after it are ignored. The result is true
    // even where the order stays as it was.
    QVERIFY(tiles.dropTile({dragged, QStringLiteral("ignored")}, target));
    const QString now = storedsettings::stored("controlTileOrder").toString();
    // Where no write is expected, the setting must still hold exactly what the row put there, and
    // a partial order must not have been filled up.
    QCOMPARE(now, written.isEmpty() ? stored : written);
    QCOMPARE(modelIds(tiles), ControlTilesModel::storedOrder());
    // Nothing dropped: refused.
    QVERIFY(!tiles.dropTile({}, target));
}

void PageRulesTest::tileFaces_data()
{
    using namespace constants;
    // The title names what a tap does, while the highlight shows a state. The two can disagree, so
    // each row gives both.
    QTest::addColumn<QJsonObject>("values");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("lit");

    // The sunroof reads "1" and "8" as tilted, "6" and "7" as slid open.
    QTest::newRow("sunroof closed") << sunroof("2") << "sunroof"
                                    << "sun.max.fill"
                                    << "开天窗" << false;
    QTest::newRow("sunroof missing") << sunroof("-") << "sunroof"
                                     << "sun.max.fill"
                                     << "开天窗" << false;
    QTest::newRow("sunroof unknown value") << sunroof("0") << "sunroof"
                                           << "sun.max.fill"
                                           << "开天窗" << false;
    // The tile for sliding keeps its closed face while the roof is tilted; the tilt tile beside it
    // lights up instead.
    QTest::newRow("sunroof tilted 1") << sunroof("1") << "sunroof"
                                      << "sun.max.fill"
                                      << "开天窗" << false;
    QTest::newRow("sunroof tilted 8") << sunroof("8") << "sunroof"
                                      << "sun.max.fill"
                                      << "开天窗" << false;
    QTest::newRow("sunroof open 6") << sunroof("6") << "sunroof"
                                    << "sun.max.fill"
                                    << "关天窗" << true;
    QTest::newRow("sunroof open 7") << sunroof("7") << "sunroof"
                                    << "sun.max.fill"
                                    << "关天窗" << true;
    // The same readings seen by the tilt tile, which has a title and an arrow of its own.
    QTest::newRow("tilt closed") << sunroof("2") << "sunroofTilt"
                                 << "chevron.up.square.fill"
                                 << "天窗翘起" << false;
    QTest::newRow("tilt missing") << sunroof("-") << "sunroofTilt"
                                  << "chevron.up.square.fill"
                                  << "天窗翘起" << false;
    QTest::newRow("tilt tilted 1") << sunroof("1") << "sunroofTilt"
                                   << "chevron.down.square.fill"
                                   << "关闭翘起" << true;
    QTest::newRow("tilt tilted 8") << sunroof("8") << "sunroofTilt"
                                   << "chevron.down.square.fill"
                                   << "关闭翘起" << true;
    // With the roof slid open this tile offers closing too but is not lit, since the roof is not
    // tilted.
    QTest::newRow("tilt open 6") << sunroof("6") << "sunroofTilt"
                                 << "chevron.down.square.fill"
                                 << "关闭翘起" << false;
    QTest::newRow("tilt open 7") << sunroof("7") << "sunroofTilt"
                                 << "chevron.down.square.fill"
                                 << "关闭翘起" << false;

    // Lit for fully open windows alone. Vented and closing windows already get the title for
    // closing but stay unlit.
    QTest::newRow("window closed") << allWindows("2") << "window"
                                   << "car.window.right"
                                   << "开车窗" << false;
    QTest::newRow("window vented") << allWindows("1") << "window"
                                   << "car.window.right"
                                   << "关车窗" << false;
    QTest::newRow("window open") << allWindows("3") << "window"
                                 << "car.window.right"
                                 << "关车窗" << true;
    QTest::newRow("window closing") << allWindows("5") << "window"
                                    << "car.window.right"
                                    << "关车窗" << false;
    // Title and symbol of this tile do not change; just the highlight does, and it is for vented
    // windows and not for open ones.
    QTest::newRow("vent vented") << allWindows("1") << "vent"
                                 << "wind"
                                 << "车窗通风" << true;
    QTest::newRow("vent open") << allWindows("3") << "vent"
                               << "wind"
                               << "车窗通风" << false;

    // The seat tiles are switched by the heating or ventilation level: a level above 0 lights the
    // tile and turns the title round.
    QTest::newRow("seat heat off") << QJsonObject() << "seatHeat"
                                   << "flame.fill"
                                   << "开座椅加热" << false;
    // One heated seat is enough, here the passenger's. The symbol changes as well, from the filled
    // flame to the plain one.
    QTest::newRow("seat heat, passenger on") << QJsonObject{{passengerSeatHeatKey(), "2"}} << "seatHeat"
                                             << "flame"
                                             << "关座椅加热" << true;
    // A level that is no integer counts as off.
    QTest::newRow("seat heat not an integer") << QJsonObject{{driverSeatHeatKey(), "on"}} << "seatHeat"
                                              << "flame.fill"
                                              << "开座椅加热" << false;
    QTest::newRow("seat vent on") << QJsonObject{{driverSeatVentKey(), "1"}} << "seatVent"
                                  << "snowflake"
                                  << "关座椅通风" << true;
    QTest::newRow("seat vent off") << QJsonObject() << "seatVent"
                                   << "snowflake"
                                   << "开座椅通风" << false;

    // The reading is inverted against what one might expect: "0" is an A/C that runs and "1" one
    // that is off.
    QTest::newRow("ac on") << QJsonObject{{airStateKey(), "0"}} << "ac"
                           << "fan.fill"
                           << "空调" << true;
    QTest::newRow("ac off") << QJsonObject{{airStateKey(), "1"}} << "ac"
                            << "fan.fill"
                            << "空调" << false;
    // The tile is lit for an open trunk, yet its title stays with opening; there is no closing
    // from here.
    QTest::newRow("trunk open") << QJsonObject{{trunkStateKey(), "1"}} << "trunk"
                                << "car.rear.fill"
                                << "开后备箱" << true;
    QTest::newRow("trunk closed") << QJsonObject() << "trunk"
                                  << "car.rear.fill"
                                  << "开后备箱" << false;
    QTest::newRow("find, never lit") << QJsonObject{{airStateKey(), "0"}, {trunkStateKey(), "1"}} << "find"
                                     << "speaker.wave.3.fill"
                                     << "寻车" << false;
}

void PageRulesTest::tileFaces()
{
    QFETCH(QJsonObject, values);
    QFETCH(QString, id);
    QFETCH(QString, symbol);
    QFETCH(QString, title);
    QFETCH(bool, lit);

    // The faces are functions of id and status, so no store or model is built for these many rows.
    const VehicleStatus status = statusWith(values);
    QCOMPARE(ControlTilesModel::symbol(id, status), symbol);
    QCOMPARE(ControlTilesModel::title(id, status), title);
    QCOMPARE(ControlTilesModel::isHighlighted(id, status), lit);
}

void PageRulesTest::tileTaps_data()
{
    using namespace constants;
    QTest::addColumn<QJsonObject>("values");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("confirmName");
    // The exact commands expected. An empty list does not mean that nothing is sent but that one
    // command with seat orders is, whose contents are not compared here.
    QTest::addColumn<QList<Run>>("sent");

    // Wraps a lone action in the list that the column needs, to keep the sunroof rows short.
    const auto sunroofCommand = [](CarActionId action) { return QList<Run>{Run{action}}; };
    QTest::newRow("trunk") << QJsonObject() << "trunk" << false << "" << QList<Run>{Run{Id::trunk}};
    QTest::newRow("trunk, confirmed") << QJsonObject() << "trunk" << true << "开后备箱" << QList<Run>{Run{Id::trunk}};
    QTest::newRow("find") << QJsonObject() << "find" << false << "" << QList<Run>{Run{Id::find}};
    QTest::newRow("vent closed windows") << allWindows("2") << "vent" << false << "" << QList<Run>{Run{Id::vent}};
    // Vented windows are closed by the vent tile, so a second tap undoes the first. The request is
    // named after the closing, not after the tile's unchanging title.
    QTest::newRow("vent vented windows") << allWindows("1") << "vent" << true << "关闭车窗"
                                         << QList<Run>{Run{Id::closeWindows}};
    QTest::newRow("window closed") << allWindows("2") << "window" << true << "开车窗"
                                   << QList<Run>{Run{Id::openWindows}};
    QTest::newRow("window vented") << allWindows("1") << "window" << false << "" << QList<Run>{Run{Id::closeWindows}};
    QTest::newRow("sunroof closed") << sunroof("2") << "sunroof" << true << "开天窗" << sunroofCommand(Id::sunroofOpen);
    QTest::newRow("sunroof missing") << sunroof("-") << "sunroof" << false << "" << sunroofCommand(Id::sunroofOpen);
    QTest::newRow("sunroof open 6") << sunroof("6") << "sunroof" << true << "关天窗"
                                    << sunroofCommand(Id::sunroofClose);
    QTest::newRow("sunroof open 7") << sunroof("7") << "sunroof" << false << "" << sunroofCommand(Id::sunroofClose);
    QTest::newRow("tilt closed") << sunroof("2") << "sunroofTilt" << true << "天窗翘起"
                                 << sunroofCommand(Id::sunroofTilt);
    QTest::newRow("tilt tilted 1") << sunroof("1") << "sunroofTilt" << false << "" << sunroofCommand(Id::sunroofClose);
    // The request carries the name of the closing command, which differs from the title that the
    // tile shows for a tilted roof.
    QTest::newRow("tilt tilted 8") << sunroof("8") << "sunroofTilt" << true << "关天窗"
                                   << sunroofCommand(Id::sunroofClose);
    // A roof that is slid open is closed by the tilt tile as well. The sunroof tile does the same
    // for it, so both end in one command.
    QTest::newRow("tilt open 6") << sunroof("6") << "sunroofTilt" << false << "" << sunroofCommand(Id::sunroofClose);
    QTest::newRow("tilt open 7") << sunroof("7") << "sunroofTilt" << false << "" << sunroofCommand(Id::sunroofClose);
    QTest::newRow("seat heat on") << QJsonObject() << "seatHeat" << true << "开座椅加热" << QList<Run>{};
    // The tile's title speaks of seat ventilation in general, while the request names the driver's
    // seat.
    QTest::newRow("seat vent on") << QJsonObject() << "seatVent" << true << "开主驾座椅通风" << QList<Run>{};
    QTest::newRow("seat vent off") << QJsonObject{{driverSeatVentKey(), "3"}} << "seatVent" << true << "关主驾座椅通风"
                                   << QList<Run>{};
}

// Each tile's command as it passes the gate, read from the status at the tap; with
// confirmation on it first waits under the tile's name. (The seat orders' contents are
// the store's; here only the request's name.)
void PageRulesTest::tileTaps()
{
    QFETCH(QJsonObject, values);
    QFETCH(QString, id);
    QFETCH(bool, confirm);
    QFETCH(QString, confirmName);
    QFETCH(QList<Run>, sent);

    Settings::instance().setControlConfirm(confirm);
    auto s = store(values);
    ControlTilesModel tiles;
    tiles.setStore(s.get());
    tiles.handleTap(id);
    if (confirm) {
        // Under confirmation the request waits by name and nothing has run; confirming it then
        // releases the same command.
        QCOMPARE(s->cmd().pendingConfirmName(), confirmName);
        QVERIFY(s->cmd().ran.isEmpty());
        s->cmd().confirmPending();
    }
    // For the seat rows one command is awaited, for the others as many as the list holds. Waiting
    // for the count first makes the first() below valid.
    QTRY_COMPARE(s->cmd().ran.size(), sent.isEmpty() ? 1 : int(sent.size()));
    // Rows with a list are compared in full. For the seat rows it is enough that the command
    // carries orders at all.
    if (!sent.isEmpty())
        QCOMPARE(s->cmd().ran, sent);
    else
        QVERIFY(!s->cmd().ran.first().orders.isEmpty());
}

// A tilted sunroof ("1" or "8") must close first: the tile says so for 2.5 s and sends
// nothing; while a command runs it says nothing.
void PageRulesTest::tiltedSunroofHint()
{
    // Time stands still except for advance(), so the end of the hint can be checked to the
    // millisecond without waiting for it.
    SteppedClock clock(QDateTime::currentDateTimeUtc());
    for (const char* value : {"1", "8"}) {
        auto s = store(sunroof(value));
        // Installed after the store has started, so its sign-in and first refresh do not run on a
        // clock that stands still.
        Clock::setCurrent(&clock);
        storetest::PhaseLog log(*s, clock);
        ControlTilesModel tiles;
        tiles.setStore(s.get());
        tiles.handleTap(QStringLiteral("sunroof"));
        // The hint uses the phase of a failed command, though none was sent. It is there as soon
        // as the tap returns.
        QCOMPARE(s->cmd().doorPhase(), Phase::failed(QStringLiteral("请先关闭天窗")));
        QVERIFY(!s->cmd().hasPendingConfirm());
        // One millisecond before the end the hint is still up; the next step makes it 2500 ms.
        clock.advance(2499ms);
        QCOMPARE(s->cmd().doorPhase(), Phase::failed(QStringLiteral("请先关闭天窗")));
        clock.advance(1ms);
        // Polls, since the waiting code may resume from the event loop after the clock has moved.
        QTRY_COMPARE(s->cmd().doorPhase(), Phase::idle());
        QVERIFY(s->cmd().ran.isEmpty());

        // While a command runs, the tap changes nothing.
        s->cmd().setDoorPhase(AppStore::DoorPhaseKind::Running, QStringLiteral("上锁指令已下发，等待车辆执行…"), 60);
        // Drops the entry for the running phase set just above, so anything logged from here on
        // comes from the tap.
        log.entries.clear();
        tiles.handleTap(QStringLiteral("sunroof"));
        QVERIFY(log.entries.isEmpty());
        // The clock is taken out before the store goes, and the next round installs it again after
        // its own store has started.
        Clock::setCurrent(nullptr);
        s.reset();
    }
}

// The list model: nine rows in the stored order, faces following the status, a new
// order when the setting changes (by a swap or by another writer).
void PageRulesTest::tileModel()
{
    using namespace constants;
    storedsettings::store("controlTileOrder", QStringLiteral("seatVent,ac"));
    auto s = store(sunroof("7"));
    ControlTilesModel tiles;
    // Watches the model's signals for the whole test and reports a broken contract, such as rows
    // that change without notice, as a test failure.
    QAbstractItemModelTester tester(&tiles, QAbstractItemModelTester::FailureReportingMode::QtTest);
    tiles.setStore(s.get());
    QCOMPARE(tiles.rowCount(), 9);
    QCOMPARE(modelIds(tiles).mid(0, 3), (QStringList{"seatVent", "ac", "find"}));
    // A plain index is good until the model resets. It is used for the status changes below and no
    // more after the swap.
    const QModelIndex roof = tiles.index(int(modelIds(tiles).indexOf(QStringLiteral("sunroof"))), 0);
    QCOMPARE(roof.data(ControlTilesModel::TitleRole).toString(), QStringLiteral("关天窗"));
    QCOMPARE(roof.data(ControlTilesModel::HighlightedRole).toBool(), true);
    QCOMPARE(roof.data(ControlTilesModel::SymbolRole).toString(), QStringLiteral("sun.max.fill"));

    // Made after setStore(), so what it counts comes from the refresh.
    QSignalSpy data(&tiles, &QAbstractItemModel::dataChanged);
    setCar(*s, sunroof("2"));
    // A new status shows as changed data and not as a reset: the rows keep their places, and the
    // index taken above stays usable.
    QVERIFY(!data.isEmpty());
    QCOMPARE(roof.data(ControlTilesModel::TitleRole).toString(), QStringLiteral("开天窗"));
    QCOMPARE(roof.data(ControlTilesModel::HighlightedRole).toBool(), false);

    QSignalSpy reset(&tiles, &QAbstractItemModel::modelReset);
    tiles.swapTiles(QStringLiteral("seatVent"), QStringLiteral("find"));
    // Exactly one reset, although the swap also writes the setting that the model listens to. Its
    // own write must not make it reset a second time.
    QCOMPARE(reset.size(), 1);
    // From seatVent, ac, find the outer two trade places, and ac between them does not move.
    QCOMPARE(modelIds(tiles).mid(0, 3), (QStringList{"find", "ac", "seatVent"}));
    QCOMPARE(storedsettings::stored("controlTileOrder").toString(),
             QStringLiteral("find,ac,seatVent,trunk,vent,window,sunroof,sunroofTilt,seatHeat"));

    // Another writer of the setting: the model follows.
    storedsettings::store("controlTileOrder", QVariant());
    // Taking the stored order away brings back the default. The model has followed by the time the
    // write returns, with one more reset.
    QCOMPARE(modelIds(tiles), kDefaultOrder);
    QCOMPARE(reset.size(), 2);
}

// The A/C tile opens the card where the page has one, else the A/C page; it sends
// nothing.
void PageRulesTest::acTile()
{
    auto s = store();
    ControlTilesModel tiles;
    tiles.setStore(s.get());
    QSignalSpy panel(&tiles, &ControlTilesModel::acPanelRequested);
    QSignalSpy page(&tiles, &ControlTilesModel::pageRequested);
    tiles.handleTap(QStringLiteral("ac"));
    // Without a card on the page the tile asks for the A/C page, whose number is the signal's
    // first argument.
    QCOMPARE(page.size(), 1);
    QCOMPARE(page.first().first().toInt(), int(ShellPage::Ac));
    QVERIFY(panel.isEmpty());
    tiles.setHasACPanel(true);
    tiles.handleTap(QStringLiteral("ac"));
    // Once the page has a card, the tile asks for that instead. The count of page requests stays
    // at 1, so the two exclude each other.
    QCOMPARE(panel.size(), 1);
    QCOMPARE(page.size(), 1);
    // A command could arrive through the event loop, so a short wait comes before the check that
    // none did.
    QTest::qWait(10);
    QVERIFY(s->cmd().ran.isEmpty());
    QVERIFY(!s->cmd().hasPendingConfirm());
}

// --- A/C card ---

void PageRulesTest::temperatureSteps_data()
{
    // The target is what a step would send, and is empty when it would change nothing. The preview
    // is the text beside the reading and can be empty even though there is a target.
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("delta");
    QTest::addColumn<std::optional<double>>("target");
    QTest::addColumn<QString>("preview");

    const std::optional<double> none;
    QTest::newRow("up") << 22.0 << 0.5 << std::optional(22.5) << "22.5°";
    QTest::newRow("down") << 22.0 << -0.5 << std::optional(21.5) << "21.5°";
    // 30.5 is held at 30, which is the present value, so there is nothing to send.
    QTest::newRow("at the top") << 30.0 << 0.5 << none << "";
    QTest::newRow("below the top") << 30.0 << -0.5 << std::optional(29.5) << "29.5°";
    QTest::newRow("at the bottom") << 16.0 << -0.5 << none << "";
    QTest::newRow("to the bottom") << 16.5 << -0.5 << std::optional(16.0) << "16.0°";
    // 34.5 is held at 30, which differs from 35 and so is sent. The preview stays empty, as the
    // plain step would land outside 16 to 30.
    QTest::newRow("above the range, down") << 35.0 << -0.5 << std::optional(30.0) << "";
    QTest::newRow("above the range, up") << 35.0 << 0.5 << std::optional(30.0) << "";
    // 10.5 is lifted to 16. A car reporting a value outside the range is thus brought to the
    // nearest bound by one step.
    QTest::newRow("below the range, up") << 10.0 << 0.5 << std::optional(16.0) << "";
    // The step is added to the present value as it is, without rounding to halves first.
    QTest::newRow("off the grid") << 22.3 << 0.5 << std::optional(22.8) << "22.8°";
}

void PageRulesTest::temperatureSteps()
{
    QFETCH(double, current);
    QFETCH(double, delta);
    QFETCH(std::optional<double>, target);
    QFETCH(QString, preview);
    QCOMPARE(ACCardModel::steppedTemperature(current, delta), target);
    QCOMPARE(ACCardModel::previewText(current, delta), preview);
}

void PageRulesTest::acCardReadings_data()
{
    using namespace constants;
    QTest::addColumn<QJsonObject>("values");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");

    // As with the tile, "0" means that the A/C runs. The previews stand half a degree to either
    // side.
    QTest::newRow("on at 22") << QJsonObject{{airStateKey(), "0"}, {setTemperatureKey(), "22"}} << true << "22.0°"
                              << "21.5°"
                              << "22.5°";
    // An A/C that is off shows its set temperature and previews just the same.
    QTest::newRow("off") << QJsonObject{{airStateKey(), "1"}, {setTemperatureKey(), "22"}} << false << "22.0°"
                         << "21.5°"
                         << "22.5°";
    // At the upper bound there is no higher step, so that preview is empty.
    QTest::newRow("at 30") << QJsonObject{{airStateKey(), "0"}, {setTemperatureKey(), "30"}} << true << "30.0°"
                           << "29.5°"
                           << "";
    // " 22" is no number because of its blank. The card then falls back to 20 and not to 22.
    QTest::newRow("leading blank") << QJsonObject{{airStateKey(), "0"}, {setTemperatureKey(), " 22"}} << true << "20.0°"
                                   << "19.5°"
                                   << "20.5°";
    QTest::newRow("missing") << QJsonObject{{airStateKey(), "-"}, {setTemperatureKey(), QJsonValue()}} << false
                             << "20.0°"
                             << "19.5°"
                             << "20.5°";
    // The car may send the temperature as a JSON number instead of text; both are read.
    QTest::newRow("a number as number") << QJsonObject{{airStateKey(), "0"}, {setTemperatureKey(), 24.5}} << true
                                        << "24.5°"
                                        << "24.0°"
                                        << "25.0°";
}

void PageRulesTest::acCardReadings()
{
    QFETCH(QJsonObject, values);
    QFETCH(bool, on);
    QFETCH(QString, reading);
    QFETCH(QString, lower);
    QFETCH(QString, upper);

    auto s = store(values);
    ACCardModel card;
    card.setStore(s.get());
    QCOMPARE(card.acOn(), on);
    QCOMPARE(card.temperatureText(), reading);
    QCOMPARE(card.lowerPreview(), lower);
    QCOMPARE(card.upperPreview(), upper);
}

void PageRulesTest::acCardSteps_data()
{
    using namespace constants;
    // A JSON value and not text, matching how it goes into the car's status.
    QTest::addColumn<QJsonValue>("temperature");
    QTest::addColumn<double>("delta");
    QTest::addColumn<QString>("sent"); // empty: nothing

    QTest::newRow("30 up") << QJsonValue("30") << 0.5 << "";
    QTest::newRow("30 down") << QJsonValue("30") << -0.5 << "29.5";
    QTest::newRow("16 down") << QJsonValue("16") << -0.5 << "";
    // Without a reading the step starts from the fallback of 20, the same value the card shows, so
    // 20.5 is sent.
    QTest::newRow("missing up") << QJsonValue("-") << 0.5 << "20.5";
    // 35 - 0.5 = 34.5 lies above the range, so 30.0 goes out.
    QTest::newRow("35 down") << QJsonValue("35") << -0.5 << "30.0";
    QTest::newRow("leading blank up") << QJsonValue(" 22") << 0.5 << "20.5";
}

// A step sends the new temperature at once, without confirmation, or nothing at a
// bound.
void PageRulesTest::acCardSteps()
{
    QFETCH(QJsonValue, temperature);
    QFETCH(double, delta);
    QFETCH(QString, sent);

    // Switched on deliberately: with it off, a temperature step that wrongly asked for
    // confirmation would go unnoticed.
    Settings::instance().setControlConfirm(true);
    auto s = store({{constants::airStateKey(), "0"}, {constants::setTemperatureKey(), temperature}});
    ACCardModel card;
    card.setStore(s.get());
    card.stepTemperature(delta);
    QVERIFY(!s->cmd().hasPendingConfirm());
    if (sent.isEmpty()) {
        // Gives a wrongly sent command the chance to arrive before the list is found empty.
        QTest::qWait(10);
        QVERIFY(s->cmd().ran.isEmpty());
        return;
    }
    QTRY_COMPARE(s->cmd().ran.size(), 1);
    const Run& command = s->cmd().ran.first();
    QCOMPARE(command.action, Id::setTemperature);
    QCOMPARE(command.orders.size(), 1);
    // The order also says "on", so the temperature goes out as part of an order for a running A/C.
    QCOMPARE(command.orders.first().on, true);
    // Sent as text with one decimal, 30.0 and not 30, and the label below repeats it in that form.
    QCOMPARE(command.orders.first().temperature, sent);
    QCOMPARE(StoreCommands::runLabel(command), QStringLiteral("温度调至 %1°").arg(sent));
}

// The fan turns only after the A/C changes to on while the card exists, and stops at
// the change to off.
void PageRulesTest::fanFollowsChanges()
{
    using namespace constants;
    auto s = store({{airStateKey(), "0"}});
    ACCardModel card;
    // Connected before the store is set, so a change made by setStore() would be counted in the
    // total at the end.
    QSignalSpy fan(&card, &ACCardModel::fanSpinningChanged);
    card.setStore(s.get());
    QVERIFY(card.acOn());
    QVERIFY(!card.fanSpinning()); // made while running: still

    // On before and on after, with just the temperature different: no change to on, so the fan
    // stays still.
    setCar(*s, {{airStateKey(), "0"}, {setTemperatureKey(), "23"}});
    QVERIFY(!card.fanSpinning());
    setCar(*s, {{airStateKey(), "1"}});
    QVERIFY(!card.fanSpinning());
    // The change from off to on that starts the fan.
    setCar(*s, {{airStateKey(), "0"}});
    QVERIFY(card.fanSpinning());
    // A refresh that brings another value leaves the turning fan alone.
    setCar(*s, {{airStateKey(), "0"}, {rangeKey(), "300"}});
    QVERIFY(card.fanSpinning());
    setCar(*s, {{airStateKey(), "1"}});
    QVERIFY(!card.fanSpinning());
    // One signal for the start and one for the stop. The refreshes that changed nothing for the
    // fan were not announced.
    QCOMPARE(fan.size(), 2);

    // A new card while the A/C runs starts still again.
    setCar(*s, {{airStateKey(), "0"}});
    ACCardModel second;
    second.setStore(s.get());
    QVERIFY(!second.fanSpinning());
}

// Defrost and purification ask for the opposite of what their tile shows, and the tile
// changes only when such a command succeeds; a new card starts with both off.
void PageRulesTest::defrostAndPurifier()
{
    using namespace constants;
    // Uses the other channel, where the card offers both functions; the check below makes sure of
    // that before anything is tapped.
    auto s = store({{airStateKey(), "0"}}, ControlChannel::asc);
    ACCardModel card;
    card.setStore(s.get());
    QVERIFY(card.supportsFrontDefrost() && card.supportsAirPurifier());
    QVERIFY(!card.defrostOn());
    QVERIFY(!card.purifyOn());

    card.toggleDefrost();
    QTRY_COMPARE(s->cmd().ran.size(), 1);
    // A copy, because the recorder's list grows with later commands and finish() needs this very
    // run.
    const Run defrostOn = s->cmd().ran.last();
    QCOMPARE(defrostOn.action, Id::defrostOn);
    QVERIFY(!card.defrostOn()); // not yet carried out

    // A failed outcome leaves the tile off, which is why the next tap asks for the same action
    // again and not for its opposite.
    s->cmd().finish(defrostOn, false);
    QVERIFY(!card.defrostOn());
    card.toggleDefrost(); // still asks to switch it on
    QTRY_COMPARE(s->cmd().ran.size(), 2);
    QCOMPARE(s->cmd().ran.last().action, Id::defrostOn);
    // Success is what changes the tile, and it changes this one alone: the purifier stays off.
    s->cmd().finish(s->cmd().ran.last(), true);
    QVERIFY(card.defrostOn());
    QVERIFY(!card.purifyOn());

    card.toggleDefrost();
    QTRY_COMPARE(s->cmd().ran.size(), 3);
    // The request to switch off is recorded but its outcome is not reported. That is why the
    // defrost tile still counts as on at the later check.
    QCOMPARE(s->cmd().ran.last().action, Id::defrostOff);

    card.togglePurify();
    QTRY_COMPARE(s->cmd().ran.size(), 4);
    QCOMPARE(s->cmd().ran.last().action, Id::purifierOn);
    // Other commands' outcomes change nothing.
    s->cmd().finish(Run{Id::lock}, true);
    // The finished lock command was a success, so the card must look at the action and not just at
    // the result.
    QVERIFY(!card.purifyOn());
    s->cmd().finish(s->cmd().ran.last(), true);
    QVERIFY(card.purifyOn());
    QVERIFY(card.defrostOn());

    // A second card on the same store starts with both off, although the first shows both on: the
    // state belongs to the card and is not read from the car.
    ACCardModel fresh;
    fresh.setStore(s.get());
    QVERIFY(!fresh.defrostOn());
    QVERIFY(!fresh.purifyOn());

    // With confirmation on, a cancelled request leaves the tile as it was, and the next
    // tap asks the same again.
    Settings::instance().setControlConfirm(true);
    fresh.toggleDefrost();
    QCOMPARE(s->cmd().pendingConfirmName(), QStringLiteral("开前除霜"));
    s->cmd().dismissPendingConfirm();
    // The tile follows outcomes alone, so dropping the request has nothing to undo.
    QVERIFY(!fresh.defrostOn());
    fresh.toggleDefrost();
    QCOMPARE(s->cmd().pendingConfirmName(), QStringLiteral("开前除霜"));
}

// The hint shows 2.5 s from the latest tap.
void PageRulesTest::placeholderHint()
{
    SteppedClock clock(QDateTime::currentDateTimeUtc());
    Clock::setCurrent(&clock);
    const QString hint = QStringLiteral("参数待抓包，暂不可用");
    {
        ACCardModel card;
        QCOMPARE(card.placeholderHint(), QString());
        card.showPlaceholderHint();
        QCOMPARE(card.placeholderHint(), hint);
        // Times from the first tap: at 2000 ms comes the second tap, which moves the end from 2500
        // to 4500 ms.
        clock.advance(2000ms);
        QCOMPARE(card.placeholderHint(), hint);
        card.showPlaceholderHint();
        clock.advance(2000ms);
        // Lets the event loop run, so that a first timer which was still active would end the hint
        // now, at 4000 ms, and be noticed.
        QTest::qWait(1);
        QCOMPARE(card.placeholderHint(), hint);
        // Now at 4499 ms, one short of the new end; the last step reaches it.
        clock.advance(499ms);
        QTest::qWait(1);
        QCOMPARE(card.placeholderHint(), hint);
        clock.advance(1ms);
        QTRY_COMPARE(card.placeholderHint(), QString());

        // A card that goes before its hint ends leaves nothing behind.
        card.showPlaceholderHint();
    }
    // The card is gone while its hint had time left. Moving past that end makes any timer that is
    // still waiting fire while the clock is installed, so one that used the dead card would show
    // here.
    clock.advance(3000ms);
    QTest::qWait(1);
    Clock::setCurrent(nullptr);
}

void PageRulesTest::acPage_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("text");

    QTest::newRow("start") << 0.0 << "车模下载中 0%";
    // 0.4 percent rounds down to 0.
    QTest::newRow("0.004") << 0.004 << "车模下载中 0%";
    QTest::newRow("half") << 0.5 << "车模下载中 50%";
    // 12.5 percent: the half rounds up to 13.
    QTest::newRow("0.125") << 0.125 << "车模下载中 13%";
    // 99.5 percent rounds up, so the text can say 100 before the download is complete.
    QTest::newRow("0.995") << 0.995 << "车模下载中 100%";
    QTest::newRow("done") << 1.0 << "车模下载中 100%";
}

void PageRulesTest::acPage()
{
    QFETCH(double, fraction);
    QFETCH(QString, text);
    QCOMPARE(ACPageModel::progressText(fraction), text);

    // The data time and the airflow from the status.
    auto s = store({{constants::airStateKey(), "0"}});
    ACPageModel page;
    // Without a store the time is a dash, the same text as for a status that lacks it.
    QCOMPARE(page.dataTimeText(), QStringLiteral("数据时间 -"));
    page.setStore(s.get());
    // The time that the simulated car starts with, shown in full behind its label.
    QCOMPARE(page.dataTimeText(), QStringLiteral("数据时间 2026-01-01 08:00:00"));
    QVERIFY(page.airflowOn());
    // With both readings gone the page falls back to the dash and to no airflow, rather than
    // keeping what it showed before.
    setCar(*s, {{constants::statusTimeKey(), QJsonValue()}, {constants::airStateKey(), "-"}});
    QCOMPARE(page.dataTimeText(), QStringLiteral("数据时间 -"));
    QVERIFY(!page.airflowOn());
}

// Every symbol the pages name is in the table and drawn by the icon font.
void PageRulesTest::symbolsDrawn()
{
    // Names used outside the tile table. "flame" is among them because the parked car below has
    // its seat heating off and so gives the other flame.
    QStringList names{"fuelpump.fill",
                      "chevron.down",
                      "gearshape",
                      "location.fill",
                      "map",
                      "power",
                      "lock.fill",
                      "lock.open.fill",
                      "speaker.wave.3.fill",
                      "chevron.left",
                      "chevron.right",
                      "fan.fill",
                      "windshield.front.and.heat.waves",
                      "leaf",
                      "car.side",
                      "flame"};
    const VehicleStatus parked = statusWith({});
    // Takes both the icon of the table and the symbol for a parked car, as a tile can have one of
    // each.
    for (const auto& tile : ControlTilesModel::defaultTiles())
        names << tile.icon << ControlTilesModel::symbol(tile.id, parked);
    // The tilt tile changes its arrow with the roof, and the parked car does not give the arrow
    // for a tilted one.
    names << ControlTilesModel::symbol(QStringLiteral("sunroofTilt"), statusWith(sunroof("1")));
    const QFontMetricsF metrics{QFont(Symbols::fontFamily())};
    for (const QString& name : names) {
        // Checked before the glyph is asked for: front() below needs a text that is not empty.
        QVERIFY2(Symbols::knows(name), qPrintable(name));
        // A name can be in the table while the font lacks its character, which would show as an
        // empty box. This asks the font itself.
        QVERIFY2(metrics.inFont(Symbols::glyph(name).front()), qPrintable(name));
    }
}

// Makes the application object that fonts and the event loop need, then runs the class. The moc
// output is included at the end because a Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(PageRulesTest)
#include "test_pagerules.moc"

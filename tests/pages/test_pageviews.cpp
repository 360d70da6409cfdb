#include "pages/deck/controldeck.h"
#include "pages/home/demomode.h"

#include "async/clock.h"
#include "async/detached.h"
#include "cloud/controlpin.h"
#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/ascroutes.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/modelroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "defaults/defaults.h"
#include "preferences/settings.h"
#include "scene3d/cardemostate.h"
#include "scene3d/interiorscene.h"
#include "scene3d/modelstore/modelstore.h"
#include "scene3d/scenecarcontroller.h"
#include "support/storedsettings.h"

#include "store/storetestsupport.h"
#include "viewtest/viewharness.h"

#include <QElapsedTimer>
#include <QFont>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QVector3D>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// The shell's pages, as ShellPage numbers them.
enum Page { Home = 0, Detail = 1, Ac = 2, Location = 3, Settings = 6, Trips = 7 };

// Where a tap lands on the car and on nothing of the control layer, in both postures.
const QPointF kSceneTap(195, 300);

QColor pixel(const QImage& shot, QPointF at)
{
    return shot.pixelColor(int(at.x() * shot.width() / 390), int(at.y() * shot.height() / 844));
}

bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The inner parameters of a skyvane request.
QJsonObject skyvaneInner(const SimRequest& request)
{
    const QJsonObject envelope = QJsonDocument::fromJson(request.body).object();
    return QJsonDocument::fromJson(envelope.value(constants::dataKey()).toString().toUtf8()).object();
}

} // namespace

// The home page, its deck, tiles and A/C card, and the A/C page, as the owner sees
// them: the real window under Xvfb, driven by mouse, against the fake cloud. Screenshots
// go to the artefacts folder.
class PageViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void postures();
    void pagesFromHome();
    void deckCommands_data();
    void deckCommands();
    void tileCommands_data();
    void tileCommands();
    void dragToSwap();
    void acCardGrowsAndCloses();
    void defrostStaysOffWhenCancelled();
    void engineRingFollowsTheClock();
    void acPage();
    void acPageCabin();
    void homeCarScene();
    void statusTextFits_data();
    void statusTextFits();
    void wheelZoomsTheCar();
    void pinSheetDraggedAway();
    void demoMode();

private:
    CloudSim& sim() { return m_cloud.sim(); }
    void open(ControlChannel channel = ControlChannel::skyvane);
    void close();
    QQuickItem* item(const QString& name) const;
    QQuickItem* home() const { return item(QStringLiteral("homePage")); }
    // A child of parent by name, at any depth.
    QQuickItem* inside(QQuickItem* parent, const QString& name) const;
    QRectF sceneRect(QQuickItem* target) const;
    void click(QQuickItem* target);
    void click(const QString& name) { click(item(name)); }
    void tapAt(QPointF point);
    // The home page's car scene with its car made; none while the overlay shows.
    QQuickItem* carScene() const;
    // Waits until the home page shows the car, downloading its model file from the
    // fake cloud when it is not there yet: taps reach the page through the scene.
    void waitForCar();
    // Raises or lowers the layer by a tap on the car and waits for the spring.
    void tapScene(double expectedProgress);
    void go(int page);
    // Waits until the current command has ended.
    void waitIdle();
    // Confirms the command the confirmation card shows.
    void acceptConfirmation();
    // The car's status value for key.
    QString carValue(const QString& key) const;
    void setCar(const QString& key, const QString& value);

    storetest::DemoCloud m_cloud;
    SimAscCar m_ascCar;
    ViewHarness m_view;
};

void PageViewsTest::initTestCase()
{
    QVERIFY(m_cloud.root.isValid());
    m_cloud.start(QStringLiteral("test-pageviews"));
    addAscRoutes(sim(), m_cloud.account, m_ascCar);
    addModelRoutes(sim());
    ViewHarness::prepareProcess(QStringLiteral("pages"));
}

void PageViewsTest::cleanupTestCase()
{
    m_cloud.stop();
}

void PageViewsTest::init()
{
    QVERIFY(m_cloud.beginCase(storetest::DemoCloud::Pin::saved));
    // Both cars carry a command out at once: the views wait for no polling.
    m_ascCar.reset();
    {
        QMutexLocker lock(&m_cloud.car.mutex);
        m_cloud.car.pendingQueries = 0;
    }
    {
        QMutexLocker lock(&m_ascCar.mutex);
        m_ascCar.readsBeforeChange = 0;
    }
}

void PageViewsTest::cleanup()
{
    close();
}

void PageViewsTest::open(ControlChannel channel)
{
    saveSession(storetest::demoSession(m_cloud.account, channel), Keychain::Prompt::never);
    m_view.open();
    QTRY_VERIFY(home());
    QTRY_VERIFY(m_view.store()->status().hasData());
    m_view.waitEntrances();
}

void PageViewsTest::close()
{
    m_view.close();
}

QQuickItem* PageViewsTest::item(const QString& name) const
{
    return m_view.window() ? inside(m_view.window()->contentItem(), name) : nullptr;
}

QQuickItem* PageViewsTest::inside(QQuickItem* parent, const QString& name) const
{
    return ViewHarness::itemInside(parent, name);
}

QRectF PageViewsTest::sceneRect(QQuickItem* target) const
{
    return target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
}

void PageViewsTest::tapAt(QPointF point)
{
    m_view.tapAt(point);
}

void PageViewsTest::click(QQuickItem* target)
{
    m_view.click(target);
}

QQuickItem* PageViewsTest::carScene() const
{
    QQuickItem* showcase = item(QStringLiteral("showcase"));
    auto* scene = showcase ? showcase->property("sceneView").value<QQuickItem*>() : nullptr;
    auto* controller = scene ? scene->property("controller").value<SceneCarController*>() : nullptr;
    return controller && controller->status() == SceneCarController::Status::Ready ? scene : nullptr;
}

void PageViewsTest::waitForCar()
{
    QTRY_VERIFY_WITH_TIMEOUT(carScene(), 30000);
}

void PageViewsTest::tapScene(double expectedProgress)
{
    waitForCar();
    tapAt(kSceneTap);
    QTRY_COMPARE(home()->property("layerProgress").toDouble(), expectedProgress);
    QTRY_COMPARE(home()->property("shownProgress").toDouble(), expectedProgress);
}

void PageViewsTest::go(int page)
{
    QQuickItem* shell = item(QStringLiteral("pageLayer"))->parentItem();
    QVERIFY(QMetaObject::invokeMethod(shell, "go", Q_ARG(int, page)));
}

void PageViewsTest::acceptConfirmation()
{
    QTRY_VERIFY(item(QStringLiteral("confirmCard"))->isVisible());
    m_view.waitConfirmOnScreen();
    click(QStringLiteral("confirmButton"));
    QTRY_VERIFY(!item(QStringLiteral("confirmCard"))->isVisible());
}

void PageViewsTest::waitIdle()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_view.store()->commands()->doorPhaseKind() != StoreCommands::DoorPhaseKind::Running
                                 && !m_view.store()->isRefreshing(),
                             15000);
}

QString PageViewsTest::carValue(const QString& key) const
{
    QMutexLocker lock(&m_cloud.car.mutex);
    return statusValueText(m_cloud.car.status.value(key));
}

void PageViewsTest::setCar(const QString& key, const QString& value)
{
    QMutexLocker lock(&m_cloud.car.mutex);
    m_cloud.car.status.insert(key, value);
}

// A tap on the car raises the layer (tyre card, grid) and a second lowers it (metric
// card, pills); each card takes touches only in its own posture.
void PageViewsTest::postures()
{
    open();
    QQuickItem* metrics = item(QStringLiteral("metricsCard"));
    QQuickItem* tyres = item(QStringLiteral("tyreCard"));
    QQuickItem* grid = item(QStringLiteral("controlGrid"));
    QQuickItem* shortcuts = item(QStringLiteral("shortcuts"));
    QCOMPARE(home()->property("layerProgress").toDouble(), 0.0);
    QCOMPARE(metrics->opacity(), 1.0);
    QVERIFY(!tyres->isVisible());
    QCOMPARE(grid->height(), 0.0);
    QCOMPARE(shortcuts->height(), 56.0);
    QVERIFY(!grid->isEnabled());
    QCOMPARE(inside(metrics, QStringLiteral("vehicleStatusLine"))->property("text").toString(),
             QStringLiteral("已驻车"));
    QCOMPARE(inside(metrics, QStringLiteral("litres"))->property("text").toString(), QStringLiteral("24.8L"));
    m_view.screenshots(QStringLiteral("home-lowered"));
    {
        // The metric card's fill, and the fuel gauge filled 45 % in the success colour.
        const QImage shot = m_view.grab();
        const QRectF card = sceneRect(metrics);
        QVERIFY(near(pixel(shot, QPointF(card.left() + 4, card.center().y())), QColor(42, 42, 46)));
        const QRectF gauge = sceneRect(item(QStringLiteral("fuelGauge")));
        QVERIFY(near(pixel(shot, QPointF(gauge.left() + gauge.width() * 0.2, gauge.center().y())),
                     QColor(0x1E, 0x9E, 0x5A), 40));
        QVERIFY(!near(pixel(shot, QPointF(gauge.left() + gauge.width() * 0.8, gauge.center().y())),
                      QColor(0x1E, 0x9E, 0x5A), 40));
    }

    // The metric card keeps taps from the car.
    tapAt(sceneRect(metrics).center());
    QTest::qWait(200);
    QCOMPARE(home()->property("layerProgress").toDouble(), 0.0);

    tapScene(1);
    QCOMPARE(metrics->opacity(), 0.0);
    QVERIFY(tyres->isVisible());
    QCOMPARE(tyres->opacity(), 1.0);
    QCOMPARE(grid->height(), 224.0);
    QVERIFY(grid->isEnabled());
    QVERIFY(!shortcuts->isVisible());
    QQuickItem* frontLeft = inside(tyres, QStringLiteral("tyre0"));
    QCOMPARE(inside(frontLeft, QStringLiteral("pressure"))->property("text").toString(), QStringLiteral("2.5"));
    QCOMPARE(inside(frontLeft, QStringLiteral("unit"))->property("text").toString(), QStringLiteral("bar"));
    QCOMPARE(inside(frontLeft, QStringLiteral("temperature"))->property("text").toString(), QStringLiteral("24°"));
    for (int wheel = 0; wheel < 4; ++wheel) {
        // Each wheel's line keeps clear of the dividers on both sides, by 8 points.
        QQuickItem* cell = inside(tyres, QStringLiteral("tyre%1").arg(wheel));
        const QRectF room = sceneRect(cell).adjusted(wheel > 0 ? 1 : 0, 0, 0, 0);
        const QRectF drawn = sceneRect(inside(cell, QStringLiteral("tyreLine")));
        QVERIFY2(drawn.left() >= room.left() + 7.5 && drawn.right() <= room.right() - 7.5,
                 qPrintable(QStringLiteral("%1: %2..%3 in %4..%5")
                                .arg(wheel)
                                .arg(drawn.left())
                                .arg(drawn.right())
                                .arg(room.left())
                                .arg(room.right())));
    }
    m_view.screenshots(QStringLiteral("home-raised"));
    {
        const QImage shot = m_view.grab();
        const QRectF card = sceneRect(tyres);
        QVERIFY(near(pixel(shot, QPointF(card.left() + 4, card.center().y())), QColor(42, 42, 46)));
        const QRectF deck = sceneRect(item(QStringLiteral("deckCard")));
        QVERIFY(near(pixel(shot, QPointF(deck.left() + 6, deck.center().y())), QColor(42, 42, 46)));
    }
    // Raised, the tyre card keeps taps; where the metric card was seen nothing is left
    // but the tyre card's place.
    tapAt(sceneRect(tyres).center());
    QTest::qWait(200);
    QCOMPARE(home()->property("layerProgress").toDouble(), 1.0);

    tapScene(0);
    QVERIFY(!tyres->isVisible());
    QCOMPARE(grid->height(), 0.0);

    // A refresh that fails and is not silent shows its message above the deck; the
    // next one that starts clears it.
    // (A refresh that starts while another runs does nothing: each waits for the last.)
    const auto refresh = [this] {
        QTRY_VERIFY(!m_view.store()->isRefreshing());
        QMetaObject::invokeMethod(m_view.store(), [this] { startDetached(m_view.store()->refresh(false), "refresh"); });
        QTRY_VERIFY(!m_view.store()->isRefreshing());
    };
    QQuickItem* error = item(QStringLiteral("refreshError"));
    refresh();
    QTRY_VERIFY(!error->isVisible());
    sim().script(QStringLiteral("skyvane.status"), SimAnswer::raw(503, "down"), 1);
    refresh();
    QTRY_VERIFY(error->isVisible());
    QVERIFY(error->property("text").toString().contains(QStringLiteral("503")));
    // Above the deck once the lowering has settled.
    QTRY_VERIFY(sceneRect(error).bottom() <= sceneRect(item(QStringLiteral("controlDeck"))).top() + 0.5);
    m_view.saveShot(QStringLiteral("home-refresh-error-dark.png"));
    refresh();
    QTRY_VERIFY(!error->isVisible());
}

// The name goes to the detail page, the gear to the settings, the pills to the
// location and trips pages; the posture survives the visits.
void PageViewsTest::pagesFromHome()
{
    open();
    QQuickItem* header = item(QStringLiteral("subPageHeader"));
    const auto visit = [&](const QString& button, const QString& title) {
        click(button);
        QTRY_COMPARE(header->property("title").toString(), title);
        QTRY_VERIFY(item(QStringLiteral("pageContainer"))->opacity() == 1.0);
        QVERIFY(!home()->property("isActive").toBool());
        click(QStringLiteral("backButton"));
        QTRY_VERIFY(!item(QStringLiteral("pageContainer"))->isVisible());
        QVERIFY(home()->property("isActive").toBool());
    };
    QCOMPARE(item(QStringLiteral("carName"))->property("text").toString(), m_cloud.account.vehicles.first().carName);
    visit(QStringLiteral("carNameButton"), QStringLiteral("车辆详情"));
    visit(QStringLiteral("locationPill"), QStringLiteral("车辆位置"));
    visit(QStringLiteral("tripsPill"), QStringLiteral("行程记录"));
    tapScene(1);
    visit(QStringLiteral("settingsButton"), QStringLiteral("设置"));
    QCOMPARE(home()->property("layerProgress").toDouble(), 1.0);
    // Raised, the pills are out of reach.
    QVERIFY(!item(QStringLiteral("shortcuts"))->isEnabled());
}

void PageViewsTest::deckCommands_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("without confirmation") << false;
    QTest::newRow("with confirmation") << true;
}

// Each button of the command row reaches the car; the engine and lock buttons send the
// opposite of what the car reports and then name the next action.
void PageViewsTest::deckCommands()
{
    QFETCH(bool, confirm);
    Settings::instance().setControlConfirm(confirm);
    open();
    const auto press = [&](const QString& button, const QString& confirmName) {
        click(button);
        if (confirm) {
            QTRY_VERIFY(item(QStringLiteral("confirmCard"))->isVisible());
            QCOMPARE(m_view.store()->commands()->pendingConfirmName(), confirmName);
            acceptConfirmation();
        }
        waitIdle();
    };

    press(QStringLiteral("findCarButton"), QStringLiteral("寻车"));
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.findCar")).size(), 1);

    QQuickItem* engine = item(QStringLiteral("engineButton"));
    QCOMPARE(inside(engine, QStringLiteral("engineCaption"))->property("text").toString(), QStringLiteral("启动车辆"));
    press(QStringLiteral("engineButton"), QStringLiteral("启动"));
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.engine")).size(), 1);
    QCOMPARE(carValue(constants::engineStateKey()), QStringLiteral("1"));
    QTRY_COMPARE(inside(engine, QStringLiteral("engineCaption"))->property("text").toString(), QStringLiteral("熄火"));
    if (!confirm)
        m_view.screenshots(QStringLiteral("home-engine-running"));

    QQuickItem* lock = item(QStringLiteral("lockButton"));
    QCOMPARE(inside(lock, QStringLiteral("discTitle"))->property("text").toString(), QStringLiteral("解锁"));
    press(QStringLiteral("lockButton"), QStringLiteral("解锁"));
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.lock")).size(), 1);
    QCOMPARE(carValue(constants::doorLockKey()), QStringLiteral("1"));
    QTRY_COMPARE(inside(lock, QStringLiteral("discTitle"))->property("text").toString(), QStringLiteral("上锁"));
}

void PageViewsTest::tileCommands_data()
{
    deckCommands_data();
}

// Every tile's command reaches the car with what the tile names, read from the status
// at the tap; a tilted sunroof answers "请先关闭天窗" and sends nothing.
void PageViewsTest::tileCommands()
{
    using namespace constants;
    QFETCH(bool, confirm);
    Settings::instance().setControlConfirm(confirm);
    setCar(driverSeatVentKey(), QStringLiteral("2"));
    open();
    tapScene(1);
    const auto tap = [&](const char* id) {
        click(item(QStringLiteral("tile-") + QLatin1String(id)));
        if (confirm)
            acceptConfirmation();
        waitIdle();
    };
    const auto title = [&](const char* id) {
        return inside(item(QStringLiteral("tile-") + QLatin1String(id)), QStringLiteral("tileTitle"))
            ->property("text")
            .toString();
    };
    const auto sent = [&](const QString& route) {
        const QList<SimRequest> requests = sim().recorded(route);
        return requests.isEmpty() ? QJsonObject() : skyvaneInner(requests.last());
    };

    tap("trunk");
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.trunk")).size(), 1);
    tap("find");
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.findCar")).size(), 1);

    tap("vent");
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.windows")).size(), 1);
    QTRY_COMPARE(carValue(windowFrontLeftKey()), QStringLiteral("1"));
    QTRY_COMPARE(title("window"), QStringLiteral("关车窗"));
    tap("window"); // vented: closes
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.windows")).size(), 2);
    QTRY_COMPARE(carValue(windowFrontLeftKey()), QStringLiteral("2"));
    QTRY_COMPARE(title("window"), QStringLiteral("开车窗"));

    QCOMPARE(title("sunroof"), QStringLiteral("开天窗"));
    tap("sunroof");
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.sunroof")).size(), 1);
    QTRY_COMPARE(title("sunroof"), QStringLiteral("关天窗"));
    // Slid open: the tilt tile closes it.
    QCOMPARE(title("sunroofTilt"), QStringLiteral("关闭翘起"));
    tap("sunroofTilt");
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.sunroof")).size(), 2);
    QTRY_COMPARE(title("sunroofTilt"), QStringLiteral("天窗翘起"));
    tap("sunroofTilt");
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.sunroof")).size(), 3);
    QTRY_COMPARE(title("sunroofTilt"), QStringLiteral("关闭翘起"));
    QVERIFY(item(QStringLiteral("tile-sunroofTilt"))->property("highlighted").toBool());
    // Tilted: the sunroof tile only asks for it to be closed first, without confirmation.
    click(item(QStringLiteral("tile-sunroof")));
    QVERIFY(!item(QStringLiteral("confirmCard"))->isVisible());
    QTRY_COMPARE(item(QStringLiteral("feedbackLine"))->property("text").toString(), QStringLiteral("请先关闭天窗"));
    if (!confirm)
        m_view.saveShot(QStringLiteral("home-sunroof-hint-dark.png"));
    QTest::qWait(300);
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.sunroof")).size(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(m_view.store()->commands()->doorPhaseKind() == StoreCommands::DoorPhaseKind::Idle, 5000);

    tap("seatHeat");
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.climate")).size(), 2); // both front seats
    QCOMPARE(sent(QStringLiteral("skyvane.climate")).value(passengerSeatHeatKey()).toString(), QStringLiteral("2"));
    QCOMPARE(title("seatVent"), QStringLiteral("关座椅通风"));
    tap("seatVent");
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.climate")).size(), 3);
    QCOMPARE(sent(QStringLiteral("skyvane.climate")).value(driverSeatVentKey()).toString(), QStringLiteral("0"));

    // The sunroof was opened, closed, then tilted.
    QStringList ops;
    for (const SimRequest& request : sim().recorded(QStringLiteral("skyvane.sunroof")))
        ops << skyvaneInner(request).value(sunroofStateKey()).toString();
    QCOMPARE(ops, (QStringList{"1", "0", "2"}));
}

// Dragging the A/C tile onto the seat-ventilation tile swaps them and stores the order.
void PageViewsTest::dragToSwap()
{
    open();
    tapScene(1);
    QQuickItem* ac = item(QStringLiteral("tile-ac"));
    QQuickItem* vent = item(QStringLiteral("tile-seatVent"));
    m_view.waitStill([&] { return sceneRect(vent); }); // the raised layer laid out
    const QPoint from = sceneRect(ac).center().toPoint();
    const QPoint to = sceneRect(vent).center().toPoint();
    QTest::mousePress(m_view.window(), Qt::LeftButton, Qt::NoModifier, from);
    // A finger's pace: the drop follows the tile between the moves, while the car is drawn.
    for (int step = 1; step <= 20; ++step) {
        QTest::mouseMove(m_view.window(), from + (to - from) * step / 20, 15);
        QTest::qWait(15);
    }
    QTest::qWait(100);
    QTest::mouseRelease(m_view.window(), Qt::LeftButton, Qt::NoModifier, to, 15);
    QTRY_COMPARE(storedsettings::stored("controlTileOrder").toString(),
                 QStringLiteral("seatVent,find,trunk,vent,window,sunroof,sunroofTilt,seatHeat,ac"));
    // The grid shows the new order; the drag neither opened the A/C card nor sent anything.
    QTRY_VERIFY(sceneRect(item(QStringLiteral("tile-seatVent"))).center().x() < 100);
    QTRY_VERIFY(sceneRect(item(QStringLiteral("tile-ac"))).center().x() > 290);
    QVERIFY(!home()->property("acPanel").toBool());
    QCOMPARE(sim().recorded(QStringLiteral("skyvane.climate")).size(), 0);
    m_view.saveShot(QStringLiteral("home-tiles-swapped-dark.png"));
}

// The A/C tile grows the A/C card out of its own rectangle, lifted 154 points higher
// on the page while it shows; taps on the card and its margin keep it; a tap on the car closes it and leaves the layer
// raised; lowering the layer closes it too.
void PageViewsTest::acCardGrowsAndCloses()
{
    open();
    tapScene(1);
    QQuickItem* tile = item(QStringLiteral("tile-ac"));
    const QRectF tileRect = sceneRect(tile);
    click(tile);
    QTRY_VERIFY(home()->property("acPanel").toBool());
    QQuickItem* growing = item(QStringLiteral("acGrow"));
    QVERIFY(growing);
    // Early in its spring the card still sits near the tile, far smaller than it will be.
    const QRectF early = sceneRect(growing);
    QVERIFY2(early.width() < 250 && std::abs(early.center().x() - tileRect.center().x()) < 60,
             qPrintable(QStringLiteral("%1 %2").arg(early.width()).arg(early.center().x())));
    // Grown (its spring runs by frames, which a busy machine draws late).
    QQuickItem* deck = item(QStringLiteral("deckCard"));
    QTRY_COMPARE(sceneRect(growing).width(), sceneRect(deck).width() - 32);
    QTRY_COMPARE(sceneRect(deck).height(), item(QStringLiteral("acControlCard"))->height() + 32);
    const QRectF grown = sceneRect(growing);
    QVERIFY(std::abs(grown.left() - sceneRect(deck).left() - 16) < 0.5);
    // Lifted by the 154 points of padding under it, above the page's 20-point margin.
    QTRY_COMPARE(sceneRect(deck).bottom(), 844.0 - 20 - 154);
    QQuickItem* card = item(QStringLiteral("acControlCard"));
    QVERIFY(card->isVisible());
    QCOMPARE(inside(card, QStringLiteral("temperature"))->property("text").toString(), QStringLiteral("22.0°"));
    // The command panel is gone.
    QVERIFY(!item(QStringLiteral("commandPanel"))->isVisible());
    m_view.screenshots(QStringLiteral("home-ac-card"));
    {
        const QImage shot = m_view.grab();
        // The card's face differs from the deck card's fill around it.
        const QRectF deckRect = sceneRect(deck);
        QVERIFY(near(pixel(shot, QPointF(deckRect.left() + 5, deckRect.center().y())), QColor(42, 42, 46)));
    }

    // Taps on the card's margin and on the card itself leave it open.
    tapAt(QPointF(sceneRect(deck).left() + 8, sceneRect(deck).center().y()));
    tapAt(sceneRect(inside(card, QStringLiteral("temperature"))).center());
    QTest::qWait(300);
    QVERIFY(home()->property("acPanel").toBool());

    // A tap on the car closes it and leaves the layer raised.
    waitForCar();
    tapAt(kSceneTap);
    QTRY_VERIFY(!home()->property("acPanel").toBool());
    QCOMPARE(home()->property("layerProgress").toDouble(), 1.0);
    QTRY_VERIFY(!growing->isVisible());
    QTRY_VERIFY(item(QStringLiteral("commandPanel"))->isVisible());
    // Closed, the padding has gone: the card stands on the margin again.
    QTRY_COMPARE(sceneRect(deck).bottom(), 844.0 - 20);

    // Open again, then lower the layer: both go.
    click(item(QStringLiteral("tile-ac")));
    QTRY_VERIFY(home()->property("acPanel").toBool());
    QTest::qWait(600);
    QMetaObject::invokeMethod(home(), "toggleControlLayer");
    QTRY_VERIFY(!home()->property("acPanel").toBool());
    QTRY_COMPARE(home()->property("shownProgress").toDouble(), 0.0);
    // A tap on the deck card with the A/C card closed changes nothing.
    tapAt(QPointF(sceneRect(deck).left() + 8, sceneRect(deck).center().y()));
    QTest::qWait(200);
    QCOMPARE(home()->property("layerProgress").toDouble(), 0.0);
    QVERIFY(sim().recorded(QStringLiteral("skyvane.climate")).isEmpty());
}

// On an asc account with confirmation on, a defrost tap that the owner cancels leaves
// the tile off; confirmed, it turns on once the car has done it. A step sends the
// temperature without asking.
void PageViewsTest::defrostStaysOffWhenCancelled()
{
    Settings::instance().setControlConfirm(true);
    {
        QMutexLocker lock(&m_ascCar.mutex);
        m_ascCar.status.insert(constants::airStateKey(), QStringLiteral("0"));
    }
    open(ControlChannel::asc);
    tapScene(1);
    click(item(QStringLiteral("tile-ac")));
    QTRY_VERIFY(home()->property("acPanel").toBool());
    QTest::qWait(700);
    QQuickItem* defrost = item(QStringLiteral("defrostTile"));
    QVERIFY(!defrost->property("placeholder").toBool());
    QVERIFY(!defrost->property("on").toBool());

    click(defrost);
    QTRY_VERIFY(item(QStringLiteral("confirmCard"))->isVisible());
    QCOMPARE(m_view.store()->commands()->pendingConfirmName(), QStringLiteral("开前除霜"));
    click(QStringLiteral("cancelButton"));
    QTRY_VERIFY(!m_view.store()->commands()->hasPendingConfirm());
    QTRY_VERIFY(!item(QStringLiteral("confirmCard"))->isVisible());
    QVERIFY(!defrost->property("on").toBool());
    QVERIFY(sim().recorded(QStringLiteral("asc.climate")).isEmpty());

    click(defrost);
    QTRY_VERIFY(item(QStringLiteral("confirmCard"))->isVisible());
    QCOMPARE(m_view.store()->commands()->pendingConfirmName(), QStringLiteral("开前除霜"));
    acceptConfirmation();
    QTRY_COMPARE(sim().recorded(QStringLiteral("asc.climate")).size(), 1);
    QTRY_VERIFY(defrost->property("on").toBool());
    waitIdle();
    m_view.screenshots(QStringLiteral("home-ac-card-asc"));

    click(item(QStringLiteral("stepUp")));
    QTRY_COMPARE(sim().recorded(QStringLiteral("asc.climate")).size(), 2);
    QVERIFY(!m_view.store()->commands()->hasPendingConfirm());
    const QJsonObject body =
        QJsonDocument::fromJson(sim().recorded(QStringLiteral("asc.climate")).last().body).object();
    QCOMPARE(body.value(constants::ascTemperatureKey()).toString(), QStringLiteral("22.5"));
}

// The ring turns with the clock while the home page shows, stands while another page
// does, and stands where the clock says when the page returns.
void PageViewsTest::engineRingFollowsTheClock()
{
    open();
    QQuickItem* turning = item(QStringLiteral("engineRingTurning"));
    QVERIFY(turning);
    const auto matchesClock = [&] {
        const double expected = ControlDeckModel::ringAngle();
        const double got = turning->rotation();
        const double diff = std::abs(std::fmod(got - expected + 540.0, 360.0) - 180.0);
        return diff < 20; // a frame or two behind the clock
    };
    QTRY_VERIFY(matchesClock());
    const double before = turning->rotation();
    QTRY_VERIFY(turning->rotation() != before);

    go(Detail);
    QTRY_VERIFY(!home()->property("isActive").toBool());
    QTest::qWait(100);
    const double stood = turning->rotation();
    QTest::qWait(600);
    QCOMPARE(turning->rotation(), stood);

    go(Home);
    QTRY_VERIFY(matchesClock());
}

// The A/C page: the model's state over 45 % of the height with its fade, the card, the
// feedback and the data time; a failed download offers "重试", which starts again.
void PageViewsTest::acPage()
{
    ModelStore::shared().deleteModel();
    SimAnswer slow = modelAnswer();
    slow.pieceSize = 1024 * 1024;
    slow.pieceDelayMs = 1500;
    // One failure for the home page's overlay, which asks first, and one for this page.
    sim().script(QStringLiteral("model"), SimAnswer::raw(503, "busy"), 2);
    sim().script(QStringLiteral("model"), slow);
    open();
    QTRY_VERIFY(ModelStore::shared().phase() == ModelStore::Phase::Failed);
    go(Ac);
    QQuickItem* header = item(QStringLiteral("subPageHeader"));
    QTRY_COMPARE(header->property("title").toString(), QStringLiteral("空调"));
    QQuickItem* area = item(QStringLiteral("sceneArea"));
    QVERIFY(area);
    QCOMPARE(area->height(), std::round((844 - header->height()) * 0.45 * 100) / 100);
    QVERIFY(std::abs(area->height() - (844 - header->height()) * 0.45) < 0.01);
    QCOMPARE(item(QStringLiteral("bottomFade"))->height(), 42.0);
    QCOMPARE(item(QStringLiteral("dataTime"))->property("text").toString(),
             QStringLiteral("数据时间 2026-01-01 08:00:00"));
    QVERIFY(sceneRect(item(QStringLiteral("dataTime"))).bottom() <= 844 - 10 + 0.5);

    // The first download fails; retry starts the slow one.
    // The home page's overlay under this page has a retry of its own.
    QQuickItem* retry = inside(area, QStringLiteral("retryButton"));
    QTRY_VERIFY_WITH_TIMEOUT(retry->isVisible(), 10000);
    QVERIFY(!item(QStringLiteral("modelFailure"))->property("text").toString().isEmpty());
    m_view.screenshots(QStringLiteral("ac-page-failed"));
    click(retry);
    QTRY_VERIFY(item(QStringLiteral("modelProgress"))->isVisible());
    QTRY_VERIFY(item(QStringLiteral("modelProgressText"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("车模下载中 ")));
    QTRY_COMPARE(sim().recorded(QStringLiteral("model")).size(), 3);

    // Placeholders on a skyvane account: the hint under the card.
    click(item(QStringLiteral("purifyTile")));
    QTRY_COMPARE(item(QStringLiteral("placeholderHint"))->property("text").toString(),
                 QStringLiteral("参数待抓包，暂不可用"));
    QVERIFY(item(QStringLiteral("purifyTile"))->property("placeholder").toBool());
    m_view.screenshots(QStringLiteral("ac-page"));
    {
        const QImage shot = m_view.grab();
        // The fade ends in the background colour.
        const QRectF fade = sceneRect(item(QStringLiteral("bottomFade")));
        QVERIFY(near(pixel(shot, QPointF(20, fade.bottom() - 1)), QColor(0x35, 0x35, 0x3A), 8));
    }

    // The power tile asks for the A/C; its command shows on the page's feedback line.
    click(item(QStringLiteral("powerTile")));
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.climate")).size(), 1);
    QTRY_VERIFY(item(QStringLiteral("acControlCard"))
                    ->findChild<QObject*>(QStringLiteral("climate"))
                    ->property("acOn")
                    .toBool());
    waitIdle();
}

// With the model ready the A/C page shows the cabin with the car inside; its streaks
// shine only while the A/C is on; on a white page the cabin stays dark.
void PageViewsTest::acPageCabin()
{
    setCar(constants::airStateKey(), QStringLiteral("1"));
    open();
    waitForCar(); // the model file, from the fake cloud when it is not here yet
    go(Ac);
    QQuickItem* area = item(QStringLiteral("sceneArea"));
    QTRY_VERIFY(area);
    QTRY_VERIFY(item(QStringLiteral("cabin")));
    QQuickItem* cabin = nullptr;
    QTRY_VERIFY((cabin = item(QStringLiteral("cabin"))->property("item").value<QQuickItem*>()));
    QVERIFY(!item(QStringLiteral("modelState")));
    auto* scene = cabin->property("scene").value<InteriorScene*>();
    QVERIFY(scene);
    QTRY_VERIFY_WITH_TIMEOUT(scene->hasCar(), 30000);
    QTRY_COMPARE(scene->streaks().size(), 48);
    QVERIFY(!scene->airflowOn());
    QCOMPARE(scene->motion().level(), 0.0f);
    for (int i = 0; i < 48; ++i)
        QCOMPARE(scene->streakLevel(i), 0.0f);
    QTRY_COMPARE(item(QStringLiteral("pageContainer"))->opacity(), 1.0);
    m_view.waitEntrances();
    m_view.screenshots(QStringLiteral("ac-page-cabin"));
    {
        // On the white page the cabin keeps its own dark background: the scene area is
        // dark above its fade, the page white below the card.
        const QImage light(QStringLiteral(TOVREN_ARTIFACT_DIR "/ac-page-cabin-light.png"));
        const QRectF drawn = sceneRect(area).adjusted(0, 0, 0, -42);
        int whiteish = 0;
        int probed = 0;
        for (double y = drawn.top() + 2; y < drawn.bottom(); y += 6)
            for (double x = drawn.left() + 2; x < drawn.right(); x += 6, ++probed)
                whiteish += near(pixel(light, QPointF(x, y)), Qt::white, 24);
        QVERIFY2(whiteish * 20 < probed, qPrintable(QStringLiteral("%1 of %2").arg(whiteish).arg(probed)));
        const QRectF below = sceneRect(item(QStringLiteral("dataTime")));
        QVERIFY(near(pixel(light, QPointF(4, below.top() - 4)), Qt::white));
    }
    Settings::instance().setBgChoice(BgChoice::white);
    QTRY_COMPARE(scene->bg(), QColor(Qt::white));
    QCOMPARE(scene->backgroundColor().name(), QColor::fromRgbF(0.208f, 0.208f, 0.227f).name());
    storedsettings::store("bgChoice", QVariant());

    // The A/C comes on with the next status: the streaks fade in.
    setCar(constants::airStateKey(), QStringLiteral("0"));
    QTRY_VERIFY_WITH_TIMEOUT(scene->airflowOn(), 15000);
    QTRY_COMPARE(scene->motion().level(), 1.0f);
    float brightest = 0;
    for (int i = 0; i < 48; ++i)
        brightest = std::max(brightest, scene->streakLevel(i));
    QVERIFY(brightest > 0.2f);
    m_view.screenshots(QStringLiteral("ac-page-cabin-airflow"));

    // And off again: they fade out.
    setCar(constants::airStateKey(), QStringLiteral("1"));
    QTRY_VERIFY_WITH_TIMEOUT(!scene->airflowOn(), 15000);
    QTRY_COMPARE(scene->motion().level(), 0.0f);
    for (int i = 0; i < 48; ++i)
        QCOMPARE(scene->streakLevel(i), 0.0f);
}

// Without the model file the home page shows the download overlay under its control
// layer; once the file has come from the fake cloud, the car, turning, and a tap on it
// raises the layer.
void PageViewsTest::homeCarScene()
{
    ModelStore::shared().deleteModel();
    SimAnswer slow = modelAnswer();
    slow.pieceSize = int(slow.body.size() / 100) + 1;
    slow.pieceDelayMs = 20;
    sim().script(QStringLiteral("model"), slow, 1);
    open();
    QQuickItem* overlay = inside(item(QStringLiteral("showcase")), QStringLiteral("modelDownloadOverlay"));
    QVERIFY(overlay);
    QTRY_VERIFY(ModelStore::shared().phase() == ModelStore::Phase::Downloading && overlay->isVisible());
    QVERIFY(!carScene());
    QVERIFY(item(QStringLiteral("metricsCard"))->isVisible());
    QQuickItem* bar = inside(overlay, QStringLiteral("overlayProgress"));
    QTRY_VERIFY(bar->isVisible());
    QTest::qWait(300);
    m_view.saveShot(QStringLiteral("home-3d-overlay-dark.png"));
    {
        // The page's colour around the overlay's green progress bar, drawn under the layer
        // once the download is under way.
        QImage shot;
        QColor filled;
        const auto drawnFilled = [&] {
            shot = m_view.grab();
            filled = pixel(shot, sceneRect(bar).topLeft() + QPointF(2, bar->height() / 2));
            return filled.green() > filled.red() + 40;
        };
        QTRY_VERIFY2(drawnFilled(), qPrintable(filled.name()));
        QVERIFY(near(pixel(shot, QPointF(5, 5)), QColor(0x35, 0x35, 0x3A)));
    }

    QTRY_VERIFY_WITH_TIMEOUT(ModelStore::shared().phase() == ModelStore::Phase::Ready, 30000);
    waitForCar();
    QVERIFY(!overlay->isVisible());
    QCOMPARE(sim().recorded(QStringLiteral("model")).size(), 1);
    const CarMotion& motion = carScene()->property("controller").value<SceneCarController*>()->coordinator()->motion();
    QTRY_VERIFY(motion.isIntroCompleted()); // driven in
    m_view.screenshots(QStringLiteral("home-3d-car"));
    const float yaw = motion.carYaw();
    const QImage first = m_view.grab();
    // The car stands across the middle of the page, on the page's colour, whichever way it
    // has turned: in most columns of the middle some point of its height is drawn (a
    // single row may run along its dark glass).
    const QColor page = pixel(first, QPointF(5, 5));
    QVERIFY(near(page, QColor(0x35, 0x35, 0x3A)));
    const auto columns = [](const std::function<bool(QPointF)>& drawn) {
        int count = 0;
        for (int x = 100; x < 290; x += 5) {
            bool any = false;
            for (double y = kSceneTap.y() - 20; y <= kSceneTap.y() + 100 && !any; y += 10)
                any = drawn(QPointF(x, y));
            count += any;
        }
        return count;
    };
    const int onCar = columns([&](QPointF at) { return !near(pixel(first, at), page, 12); });
    QVERIFY2(onCar > 20, "the car is drawn across the middle");
    // It turns: the same rows are drawn differently a moment later, once it has turned as
    // far as in 1.5 s.
    QTRY_VERIFY(std::abs(std::remainder(motion.carYaw() - yaw, 2 * M_PI)) > 0.29);
    const QImage later = m_view.grab();
    const int changed = columns([&](QPointF at) { return !near(pixel(first, at), pixel(later, at), 12); });
    QVERIFY2(changed > 3, "the car turns");

    tapScene(1);
    tapScene(0);

    // In a wide window the car stands in the pages' column, the page colour beside it.
    m_view.window()->resize(1280, 800);
    QTRY_COMPARE(sceneRect(home()), QRectF(360, 0, 560, 800));
    m_view.waitStill([this] { return sceneRect(item(QStringLiteral("controlDeck"))); });
    m_view.screenshots(QStringLiteral("home-3d-car-wide"));
    const QImage wide = m_view.grab();
    int carColumns = 0;
    for (int x = 380; x < 900; x += 10) {
        bool any = false;
        for (int y = 200; y <= 560 && !any; y += 10)
            any = !near(wide.pixelColor(x, y), page, 12);
        carColumns += any;
    }
    // As in the narrow window, more than 100 px across in any pose of its turn (seen from
    // the front it is at its narrowest).
    QVERIFY2(carColumns > 10, qPrintable(QString::number(carColumns)));
    for (const int x : {20, 340, 940, 1260})
        for (int y = 20; y < 800; y += 60)
            QVERIFY2(near(wide.pixelColor(x, y), page),
                     qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(wide.pixelColor(x, y).name())));
}

void PageViewsTest::statusTextFits_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("lock");
    // No status has come yet: the first reads fail.
    QTest::addColumn<bool>("noStatus");
    QTest::addColumn<QString>("text");
    QTest::newRow("engine running") << "1"
                                    << "0" << false << "发动机运行中";
    QTest::newRow("connecting") << "0"
                                << "0" << true << "连接中";
    QTest::newRow("parked") << "0"
                            << "0" << false << "已驻车";
    QTest::newRow("unlocked") << "0"
                              << "1" << false << "已解锁";
}

// Each status text stands on one line inside its block of the metric card at a phone's
// width: after the divider, short of the card's edge, at no less than 0.8 of its size.
void PageViewsTest::statusTextFits()
{
    QFETCH(QString, engine);
    QFETCH(QString, lock);
    QFETCH(bool, noStatus);
    QFETCH(QString, text);
    setCar(constants::engineStateKey(), engine);
    setCar(constants::doorLockKey(), lock);
    if (noStatus) {
        sim().script(QStringLiteral("skyvane.status"), SimAnswer::raw(503, "down"), 1000);
        saveSession(storetest::demoSession(m_cloud.account, ControlChannel::skyvane), Keychain::Prompt::never);
        m_view.open();
        QTRY_VERIFY(home());
        QTest::qWait(400);
    } else {
        open();
    }
    QQuickItem* card = item(QStringLiteral("metricsCard"));
    QQuickItem* line = inside(card, QStringLiteral("vehicleStatusLine"));
    QTRY_COMPARE(line->property("text").toString(), text);
    QTest::qWait(300);

    const QRectF cardRect = sceneRect(card);
    const QRectF divider = sceneRect(inside(card, QStringLiteral("statusDivider")));
    const QRectF dot = sceneRect(inside(card, QStringLiteral("statusDot")));
    const QRectF lineRect = sceneRect(line);
    const qreal painted = line->property("contentWidth").toReal();
    QFontMetricsF metrics(line->property("font").value<QFont>());
    QVERIFY2(painted <= line->width() + 0.5, qPrintable(QString::number(painted)));
    QVERIFY(painted >= metrics.horizontalAdvance(text) * 0.8);
    QCOMPARE(line->property("lineCount").toInt(), 1);
    QVERIFY2(dot.left() >= divider.right(), qPrintable(QStringLiteral("%1 %2").arg(dot.left()).arg(divider.right())));
    QVERIFY(lineRect.left() >= dot.right());
    // The card's 8-point inner margin stays clear.
    QVERIFY2(lineRect.left() + painted <= cardRect.right() - 8 + 0.5,
             qPrintable(QStringLiteral("%1 %2").arg(lineRect.left() + painted).arg(cardRect.right())));
    if (text == QStringLiteral("发动机运行中"))
        m_view.screenshots(QStringLiteral("home-status-running"));
}

// Over the car the mouse wheel zooms as a pinch does: a notch forward brings the camera
// closer, and it eases back to its rest after the last notch.
void PageViewsTest::wheelZoomsTheCar()
{
    open();
    waitForCar();
    auto* controller = carScene()->property("controller").value<SceneCarController*>();
    const auto camera = [controller] {
        return controller->property("camera").value<QObject*>()->property("position").value<QVector3D>();
    };
    const QVector3D rest = camera();
    const QVector3D target(0, -0.8f, 0); // the lowered layer's rest aim
    const auto notch = [this] {
        const QPointF at = kSceneTap;
        QWheelEvent wheel(at, m_view.window()->mapToGlobal(at), {}, {0, 240}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_view.window(), &wheel);
    };
    // As soon as the car shows, and again once it has settled.
    for (int round = 0; round < 2; ++round) {
        notch();
        const float closer = (camera() - target).length();
        QVERIFY2(closer < (rest - target).length() * 0.8f, qPrintable(QString::number(closer)));
        QTRY_VERIFY((camera() - rest).length() < 1e-3f);
    }
}

// The PIN sheet over the home page takes every touch over it: a drag or a wheel notch
// over its dimming turns or moves nothing of the car, and a drag that closes it moves
// the sheet alone. Closed that way, it comes back whole at the next command, and the
// deck answers as before.
void PageViewsTest::pinSheetDraggedAway()
{
    storetest::settleKeychain();
    QVERIFY(deleteControlPin(Keychain::Prompt::never));
    QCOMPARE(loadControlPin(Keychain::Prompt::never), std::nullopt);
    open();
    waitForCar();
    auto* controller = carScene()->property("controller").value<SceneCarController*>();
    const CarMotion& motion = controller->coordinator()->motion();
    QTRY_VERIFY(motion.isIntroCompleted());
    const auto camera = [controller] {
        return controller->property("camera").value<QObject*>()->property("position").value<QVector3D>();
    };
    StoreCommands* commands = m_view.store()->commands();
    QQuickItem* sheet = item(QStringLiteral("pinSheet"));
    QQuickItem* panel = inside(sheet, QStringLiteral("sheetPanel"));
    const qreal rest = sheet->height() - 352;
    const auto openFromTheDeck = [&] {
        // A sheet on its way down still covers what it passes.
        QTRY_VERIFY(!sheet->isVisible());
        click(QStringLiteral("lockButton"));
        QTRY_VERIFY(commands->pinSheetPresented());
        QTRY_VERIFY(sheet->isVisible());
        m_view.waitStill([panel] { return panel->y(); });
        QCOMPARE(panel->y(), rest);
    };
    // A drag in steps: the car turns only as fast as it spins by itself, and no gesture
    // of its own starts; `follow` asks that the panel moves down with the finger.
    const auto dragOver = [&](QPoint from, QPoint to, bool follow) {
        QElapsedTimer clock;
        clock.start();
        const float yaw = motion.carYaw();
        QTest::mousePress(m_view.window(), Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 10; ++step) {
            QTest::mouseMove(m_view.window(), from + (to - from) * step / 10, 10);
            QVERIFY(!motion.isCameraGestureActive());
            if (follow && step == 5)
                QVERIFY2(panel->y() > rest + 60, qPrintable(QString::number(panel->y())));
        }
        QTest::mouseRelease(m_view.window(), Qt::LeftButton, Qt::NoModifier, to, 10);
        // The turntable's own turn in the time taken, a full turn in 32 s.
        const double spun = 2 * M_PI * (double(clock.elapsed()) / 1000 + 0.1) / 32;
        const double turned = std::abs(std::remainder(motion.carYaw() - yaw, 2 * M_PI));
        QVERIFY2(turned <= spun, qPrintable(QStringLiteral("%1 %2").arg(turned).arg(spun)));
    };

    openFromTheDeck();
    if (QTest::currentTestFailed())
        return;
    // Across the car, over the dimming.
    dragOver(kSceneTap.toPoint() + QPoint(-60, 60), kSceneTap.toPoint() + QPoint(60, 80), false);
    if (!commands->pinSheetPresented()) // taken for a tap on the dimming
        openFromTheDeck();
    if (QTest::currentTestFailed())
        return;

    // Down from its top edge, with the finger's slant.
    dragOver(QPoint(150, int(rest) + 14), QPoint(250, 830), true);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(!commands->pinSheetPresented());
    QTRY_VERIFY(!sheet->isVisible());
    QVERIFY(!commands->pendingRun());

    // 解锁 asks again, and the sheet stands whole over the dimmed page.
    openFromTheDeck();
    if (QTest::currentTestFailed())
        return;
    m_view.screenshots(QStringLiteral("home-pin-sheet-after-drag"));
    const QImage shot = m_view.grab();
    QVERIFY(near(pixel(shot, QPointF(5, 5)), QColor(0x25, 0x25, 0x29), 8)); // the page at 0.7
    // A wheel notch over the dimming moves no camera.
    const QVector3D before = camera();
    QWheelEvent wheel(kSceneTap, m_view.window()->mapToGlobal(kSceneTap), {}, {0, 240}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(m_view.window(), &wheel);
    QVERIFY((camera() - before).length() < 1e-4f);
    click(QStringLiteral("pinCancel"));
    QTRY_VERIFY(!sheet->isVisible());

    // 闪灯鸣笛 asks too; 车辆位置 shows its page.
    click(QStringLiteral("findCarButton"));
    QTRY_VERIFY(commands->pinSheetPresented());
    click(QStringLiteral("pinCancel"));
    QTRY_VERIFY(!sheet->isVisible());
    click(QStringLiteral("locationPill"));
    QTRY_COMPARE(item(QStringLiteral("pageContainer"))->opacity(), 1.0);
    QCOMPARE(item(QStringLiteral("subPageHeader"))->property("title").toString(), QStringLiteral("车辆位置"));
}

QTEST_MAIN(PageViewsTest)
#include "test_pageviews.moc"

// Ctrl + double click on the car enters demo mode: the layer lowers, the A/C card
// closes and the panel takes the deck's place; the toggles move only the 3D car, and
// nothing reaches the vehicle while status refreshes go on.
void PageViewsTest::demoMode()
{
    setCar(constants::windowRearLeftKey(), QStringLiteral("3"));
    open();
    tapScene(1);
    click(QStringLiteral("tile-ac"));
    QTRY_VERIFY(home()->property("acPanel").toBool());
    sim().clearRecorded();

    QQuickItem* showcase = item(QStringLiteral("showcase"));
    const auto demoState = [showcase] { return showcase->property("demo").value<CarDemoState>(); };
    QVERIFY(!demoState().active());
    QTest::mouseDClick(m_view.window(), Qt::LeftButton, Qt::ControlModifier, kSceneTap.toPoint());
    QTRY_VERIFY(home()->property("demoMode").toBool());
    QTRY_COMPARE(home()->property("layerProgress").toDouble(), 0.0);
    QVERIFY(!home()->property("acPanel").toBool());
    QTRY_COMPARE(home()->property("demoShown").toDouble(), 1.0);
    QTRY_COMPARE(home()->property("shownProgress").toDouble(), 0.0);
    QVERIFY(!item(QStringLiteral("controlDeck"))->isVisible());
    QQuickItem* panel = item(QStringLiteral("demoPanel"));
    QVERIFY(panel && panel->isVisible());
    // Seeded: a window open, the parked car's mirrors folded.
    QVERIFY(demoState().active());
    QCOMPARE(demoState().state->windows[0], 0.78f);
    QVERIFY(demoState().state->mirrorsFolded);
    QVERIFY(!demoState().state->trunkOpen);

    const auto tile = [&](int toggle) { return inside(panel, QStringLiteral("demoToggle%1").arg(toggle)); };
    const auto word = [&](int toggle) {
        return inside(tile(toggle), QStringLiteral("demoTileWord"))->property("text").toString();
    };
    QCOMPARE(word(DemoMode::Windows), QStringLiteral("开"));
    QCOMPARE(word(DemoMode::Mirrors), QStringLiteral("折叠"));
    QCOMPARE(word(DemoMode::Trunk), QStringLiteral("关"));
    m_view.screenshots(QStringLiteral("home-demo"));
    {
        // The panel's card fill beside the exit button, and the open window's word in
        // the success colour.
        const QImage shot = m_view.grab();
        const QRectF card = sceneRect(panel);
        QVERIFY(near(pixel(shot, QPointF(card.left() + 8, card.center().y())), QColor(42, 42, 46)));
        const QRectF open = sceneRect(inside(tile(DemoMode::Windows), QStringLiteral("demoTileWord")));
        bool green = false;
        for (int x = int(open.left()); x < int(open.right()) && !green; ++x)
            green = near(pixel(shot, QPointF(x, open.center().y())), QColor(0x1E, 0x9E, 0x5A), 40);
        QVERIFY(green);
    }

    // Every toggle flips its word and the car.
    for (int toggle = 0; toggle < DemoMode::toggleCount; ++toggle) {
        const QString before = word(toggle);
        click(tile(toggle));
        QTRY_VERIFY2(word(toggle) != before, qPrintable(QString::number(toggle)));
    }
    QVERIFY(demoState().state->trunkOpen);
    QVERIFY(demoState().state->hoodOpen);
    QCOMPARE(demoState().state->windows[0], 0.0f);
    QCOMPARE(demoState().lights, std::optional<bool>(true));

    // Following the car: the car shows the status, the eight are dimmed and deaf.
    click(inside(panel, QStringLiteral("demoFollowReal")));
    QTRY_VERIFY(Settings::instance().demoFollowReal());
    QTRY_VERIFY(!demoState().active());
    for (int toggle = 0; toggle < DemoMode::toggleCount; ++toggle) {
        QVERIFY(!tile(toggle)->isEnabled());
        QCOMPARE(tile(toggle)->opacity(), 0.45);
    }
    QVERIFY(inside(panel, QStringLiteral("demoFollowReal"))->isEnabled());
    const QString trunk = word(DemoMode::Trunk);
    tapAt(sceneRect(tile(DemoMode::Trunk)).center());
    QTest::qWait(200);
    QCOMPARE(word(DemoMode::Trunk), trunk);
    // The tap stayed on the panel.
    QCOMPARE(home()->property("layerProgress").toDouble(), 0.0);
    m_view.screenshots(QStringLiteral("home-demo-following"));
    click(inside(panel, QStringLiteral("demoFollowReal")));
    QTRY_VERIFY(!Settings::instance().demoFollowReal());
    QTRY_VERIFY(demoState().active());
    QVERIFY(tile(DemoMode::Trunk)->isEnabled());

    // Another entry while on does nothing.
    QTest::mouseDClick(m_view.window(), Qt::LeftButton, Qt::ControlModifier, kSceneTap.toPoint());
    QTest::qWait(300);
    QVERIFY(demoState().state->trunkOpen);

    click(inside(panel, QStringLiteral("demoExit")));
    QTRY_VERIFY(!home()->property("demoMode").toBool());
    QTRY_VERIFY(!demoState().active());
    QTRY_COMPARE(home()->property("demoShown").toDouble(), 0.0);
    QVERIFY(item(QStringLiteral("controlDeck"))->isVisible());
    QVERIFY(!panel->isVisible());

    // The shell's refreshes went on; no command was sent.
    QTRY_VERIFY(!sim().recorded(QStringLiteral("skyvane.status")).isEmpty());
    for (const SimRequest& request : sim().recorded()) {
        const bool command = request.route.startsWith(QStringLiteral("asc.")) || request.route.startsWith(u"asd.")
            || (request.route.startsWith(u"skyvane.") && request.route != u"skyvane.status");
        QVERIFY2(!command, qPrintable(request.route));
    }
}

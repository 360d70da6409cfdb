#include "pages/detail/detailpage.h"
#include "pages/detail/fuelpricecard.h"

#include "appearance/theme.h"
#include "core/shellnavigator.h"

#include "async/detached.h"
#include "cloudcore/constants.h"
#include "cloudsim/fuelpriceroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "preferences/settings.h"
#include "support/storedsettings.h"

#include "store/storetestsupport.h"
#include "viewtest/backways.h"
#include "viewtest/viewharness.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

QColor pixel(const QImage& shot, QPointF at)
{
    return shot.pixelColor(int(at.x() * shot.width() / 390), int(at.y() * shot.height() / 844));
}

bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

const QColor kDarkTile(42, 42, 46);
const QColor kLightTile(233, 233, 236);

} // namespace

// The vehicle detail page with its fuel-price card as the owner reaches it: from the
// car's name on the home page, in the real window under Xvfb, against the fake cloud.
// Screenshots go to the artefacts folder.
class DetailViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void fullPage();
    void emptyPage();
    void followsStatusWhileDotBreathes();
    void pullToRefresh();
    void fuelCardStates();
    void provinceSheet();
    void provinceSheetDetents();
    void provinceSheetClosesFirst_data();
    void provinceSheetClosesFirst();

private:
    CloudSim& sim() { return m_cloud.sim(); }
    // Signs in, opens the window and goes to the detail page by the car's name.
    void openDetail();
    QQuickItem* item(const QString& name) const;
    QRectF sceneRect(QQuickItem* target) const;
    void click(const QString& name) { m_view.click(name); }
    // Scrolls the page to its end, where the fuel card is.
    void scrollToEnd();
    void setCar(const QJsonObject& status);

    storetest::DemoCloud m_cloud;
    ViewHarness m_view;
};

void DetailViewsTest::initTestCase()
{
    QVERIFY(m_cloud.root.isValid());
    m_cloud.start(QStringLiteral("test-detailviews"));
    addFuelPriceRoutes(sim());
    ViewHarness::prepareProcess(QStringLiteral("detail"));
}

void DetailViewsTest::cleanupTestCase()
{
    m_cloud.stop();
}

void DetailViewsTest::init()
{
    QVERIFY(m_cloud.beginCase(storetest::DemoCloud::Pin::none));
}

void DetailViewsTest::cleanup()
{
    m_view.close();
}

void DetailViewsTest::setCar(const QJsonObject& status)
{
    QMutexLocker lock(&m_cloud.car.mutex);
    m_cloud.car.status = status;
}

void DetailViewsTest::openDetail()
{
    saveSession(storetest::demoSession(m_cloud.account, ControlChannel::skyvane), Keychain::Prompt::never);
    m_view.open();
    QTRY_VERIFY(item(QStringLiteral("homePage")));
    click(QStringLiteral("carNameButton"));
    QTRY_COMPARE(item(QStringLiteral("subPageHeader"))->property("title").toString(), QStringLiteral("车辆详情"));
    QTRY_VERIFY(item(QStringLiteral("detailPage")) || item(QStringLiteral("detailScroll")));
    QTRY_COMPARE(item(QStringLiteral("pageContainer"))->opacity(), 1.0);
    m_view.waitEntrances();
}

QQuickItem* DetailViewsTest::item(const QString& name) const
{
    return m_view.item(name);
}

QRectF DetailViewsTest::sceneRect(QQuickItem* target) const
{
    return target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
}

void DetailViewsTest::scrollToEnd()
{
    QQuickItem* scroll = item(QStringLiteral("detailScroll"));
    const double end = std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height());
    scroll->setProperty("contentY", end);
    QTest::qWait(100);
}

// Every section of a car that reports everything, in the wheel order and with the
// fuel prices of the stored province.
void DetailViewsTest::fullPage()
{
    using namespace constants;
    QJsonObject status = parkedCarStatus();
    status.insert(doorRearRightOpenKey(), "1");
    status.insert(windowFrontRightKey(), "1");
    status.insert(fuelLevelKey(), "40");
    status.insert(onlineKey(), "1");
    setCar(status);
    openDetail();

    QCOMPARE(item(QStringLiteral("detailCarName"))->property("text").toString(),
             m_cloud.account.vehicles.first().carName);
    QVERIFY(item(QStringLiteral("plateChip"))->isVisible());
    QCOMPARE(item(QStringLiteral("plateText"))->property("text").toString(), m_cloud.account.vehicles.first().plate);
    QCOMPARE(item(QStringLiteral("onlineText"))->property("text").toString(), QStringLiteral("在线"));
    QVERIFY(item(QStringLiteral("metricsSection"))->isVisible());
    QQuickItem* fuel = item(QStringLiteral("metric0"));
    QCOMPARE(ViewHarness::itemInside(fuel, QStringLiteral("metricUnit"))->property("text").toString(),
             QStringLiteral("% · 22.0L"));
    QCOMPARE(item(QStringLiteral("module-doors"))->property("value").toString(), QStringLiteral("右后门开启"));
    QVERIFY(item(QStringLiteral("module-doors"))->property("alert").toBool());
    QCOMPARE(item(QStringLiteral("module-windows"))->property("value").toString(), QStringLiteral("右前窗通风"));
    QCOMPARE(item(QStringLiteral("module-lock"))->property("value").toString(), QStringLiteral("已锁"));
    QVERIFY(item(QStringLiteral("tyresSection"))->isVisible());
    QVERIFY(item(QStringLiteral("dataTimeSection"))->isVisible());
    QVERIFY(!item(QStringLiteral("emptyNote"))->isVisible());
    QTRY_VERIFY(item(QStringLiteral("priceCells"))->isVisible());
    // One page asked once: no page was made before it was shown.
    QCOMPARE(sim().recorded(QStringLiteral("fuelPrices")).size(), 1);
    const SimFuelPrices prices = simFuelPrices(QStringLiteral("江苏"));
    QCOMPARE(ViewHarness::itemInside(item(QStringLiteral("priceCell1")), QStringLiteral("price"))
                 ->property("text")
                 .toString(),
             prices.p92);

    m_view.screenshots(QStringLiteral("detail-full"));
    {
        // The fuel tile's fill, and its bar 40 % filled in the success colour.
        const QImage shot = m_view.grab();
        const QRectF tile = sceneRect(fuel);
        QVERIFY(near(pixel(shot, QPointF(tile.left() + 4, tile.center().y())), kDarkTile));
        const QRectF bar = sceneRect(ViewHarness::itemInside(fuel, QStringLiteral("fuelBar")));
        QVERIFY(
            near(pixel(shot, QPointF(bar.left() + bar.width() * 0.2, bar.center().y())), QColor(0x1E, 0x9E, 0x5A), 40));
        QVERIFY(!near(pixel(shot, QPointF(bar.left() + bar.width() * 0.8, bar.center().y())), QColor(0x1E, 0x9E, 0x5A),
                      40));
        // The plate chip's blue.
        const QRectF chip = sceneRect(item(QStringLiteral("plateChip")));
        QVERIFY(near(pixel(shot, QPointF(chip.left() + 3, chip.center().y())), QColor(8, 64, 158), 12));
    }
    Settings::instance().setBgChoice(BgChoice::white);
    {
        const QRectF cell = sceneRect(item(QStringLiteral("module-doors")));
        QTRY_VERIFY(near(pixel(m_view.grab(), QPointF(cell.left() + 4, cell.bottom() - 6)), kLightTile));
    }
    storedsettings::store("bgChoice", QVariant());
    scrollToEnd();
    m_view.screenshots(QStringLiteral("detail-full-end"));
}

// Before any value: the header offline, the fuel card and the empty note; the data
// time shows on its own.
void DetailViewsTest::emptyPage()
{
    setCar(QJsonObject{{constants::statusTimeKey(), "2026-12-15 08:30:00"}});
    openDetail();
    QCOMPARE(item(QStringLiteral("onlineText"))->property("text").toString(), QStringLiteral("离线"));
    QVERIFY(!item(QStringLiteral("metricsSection"))->isVisible());
    QVERIFY(!item(QStringLiteral("modulesSection"))->isVisible());
    QVERIFY(!item(QStringLiteral("tyresSection"))->isVisible());
    QVERIFY(item(QStringLiteral("dataTimeSection"))->isVisible());
    QVERIFY(item(QStringLiteral("emptyNote"))->isVisible());
    QVERIFY(item(QStringLiteral("fuelCard"))->isVisible());
    QTRY_VERIFY(item(QStringLiteral("priceCells"))->isVisible());
    m_view.screenshots(QStringLiteral("detail-empty"));
    const QImage shot = m_view.grab();
    const QRectF note = sceneRect(item(QStringLiteral("emptyNote")));
    // Drawn: some pixel of the note's line differs from the background beside it.
    const QColor background = pixel(shot, QPointF(2, note.center().y()));
    bool drawn = false;
    for (int x = int(note.left()); x < int(note.right()) && !drawn; ++x)
        drawn = !near(pixel(shot, QPointF(x, note.center().y())), background, 30);
    QVERIFY(drawn);
}

// What lies under the header is drawn once and kept while only the online dot breathes
// above it: what the window shows still follows the status. With the dot gliding, a
// door that opens turns the doors cell to the accent colour in the drawn window, and
// the dot glides on.
void DetailViewsTest::followsStatusWhileDotBreathes()
{
    using namespace constants;
    QJsonObject status = parkedCarStatus();
    status.insert(onlineKey(), "1");
    setCar(status);
    openDetail();
    QQuickItem* halo = ViewHarness::itemInside(item(QStringLiteral("onlineDot")), QStringLiteral("halo"));
    QVERIFY(halo);
    const auto glides = [halo] {
        const double scale = halo->scale();
        QTRY_VERIFY(halo->scale() != scale);
    };
    glides();
    QQuickItem* doors = item(QStringLiteral("module-doors"));
    QVERIFY(doors);
    QCOMPARE(doors->property("value").toString(), QStringLiteral("全部关闭"));
    const QColor accent = Theme::accent().toQColor();
    QVERIFY(!ViewHarness::anyPixelNear(m_view.grab(), sceneRect(doors), accent));

    status.insert(doorFrontLeftOpenKey(), "1");
    setCar(status);
    // The shell's next refresh brings it.
    QTRY_COMPARE_WITH_TIMEOUT(item(QStringLiteral("module-doors"))->property("value").toString(),
                              QStringLiteral("左前门开启"), 15000);
    doors = item(QStringLiteral("module-doors"));
    QTRY_VERIFY(ViewHarness::anyPixelNear(m_view.grab(), sceneRect(doors), accent));
    glides();
}

// A pull beyond the top refreshes; the spinner stays until the status answers.
void DetailViewsTest::pullToRefresh()
{
    setCar(parkedCarStatus());
    openDetail();
    QTRY_VERIFY(!m_view.store()->isRefreshing());
    QQuickItem* spinner = item(QStringLiteral("refreshSpinner"));
    QObject* page = m_view.object(QStringLiteral("detailPage"));
    QVERIFY(page);
    sim().script(QStringLiteral("skyvane.status"), [] {
        SimAnswer answer = SimAnswer::json(QJsonObject(), 200);
        answer.delayMs = 1500;
        return answer;
    }());
    const int before = int(sim().recorded(QStringLiteral("skyvane.status")).size());
    m_view.drag(QPoint(195, 200), QPoint(195, 520));
    QTRY_VERIFY(page->property("refreshing").toBool());
    QVERIFY(spinner->isVisible());
    QTRY_VERIFY(int(sim().recorded(QStringLiteral("skyvane.status")).size()) > before);
    QTest::qWait(600);
    QVERIFY(page->property("refreshing").toBool());
    QVERIFY(spinner->isVisible());
    m_view.saveShot(QStringLiteral("detail-refreshing-dark.png"));
    QTRY_VERIFY_WITH_TIMEOUT(!page->property("refreshing").toBool(), 5000);
    QTRY_VERIFY(!spinner->isVisible());
}

// The card's three states: loading, the prices (fresh, then from the cache), and the
// failure text.
void DetailViewsTest::fuelCardStates()
{
    setCar(parkedCarStatus());
    SimAnswer slow = SimAnswer::raw(200, fuelPricePage(QStringLiteral("江苏"), simFuelPrices(QStringLiteral("江苏"))),
                                    QStringLiteral("text/html"));
    slow.delayMs = 2500;
    sim().script(QStringLiteral("fuelPrices"), slow, 1);
    openDetail();
    scrollToEnd();
    QQuickItem* empty = item(QStringLiteral("fuelEmptyText"));
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->property("text").toString(), QStringLiteral("油价加载中…"));
    m_view.screenshots(QStringLiteral("detail-fuel-loading"));

    QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("priceCells"))->isVisible(), 6000);
    scrollToEnd();
    QQuickItem* date = item(QStringLiteral("fuelDateLine"));
    QCOMPARE(date->property("text").toString(), QStringLiteral("数据日期 2026-03-18 · 汽油价格网"));
    m_view.screenshots(QStringLiteral("detail-fuel-prices"));
    {
        const QImage shot = m_view.grab();
        const QRectF cell = sceneRect(item(QStringLiteral("priceCell0")));
        QVERIFY(near(pixel(shot, QPointF(cell.left() + 4, cell.center().y())), kDarkTile));
    }

    // Again with the site down: the cached prices, marked.
    sim().script(QStringLiteral("fuelPrices"), SimAnswer::raw(503, "down"));
    click(QStringLiteral("backButton"));
    QTRY_VERIFY(!item(QStringLiteral("pageContainer"))->isVisible());
    click(QStringLiteral("carNameButton"));
    QTRY_COMPARE(item(QStringLiteral("pageContainer"))->opacity(), 1.0);
    QTRY_VERIFY(item(QStringLiteral("priceCells")) && item(QStringLiteral("priceCells"))->isVisible());
    QTRY_VERIFY(item(QStringLiteral("fuelDateLine"))->property("text").toString().endsWith(QStringLiteral("离线缓存")));
    QTest::qWait(500);
    scrollToEnd();
    m_view.saveShot(QStringLiteral("detail-fuel-cached-dark.png"));

    // No cache and no site: the failure text.
    storedsettings::store("oilCache", QVariant());
    click(QStringLiteral("backButton"));
    QTRY_VERIFY(!item(QStringLiteral("pageContainer"))->isVisible());
    click(QStringLiteral("carNameButton"));
    QTRY_COMPARE(item(QStringLiteral("pageContainer"))->opacity(), 1.0);
    QTRY_COMPARE(item(QStringLiteral("fuelEmptyText"))->property("text").toString(),
                 QStringLiteral("油价暂时拉不到，联网后重进本页再试"));
    QTest::qWait(500);
    scrollToEnd();
    m_view.screenshots(QStringLiteral("detail-fuel-failed"));
}

// The province button opens the sheet with the stored province checked; a row stores
// its province, closes the sheet and loads its prices; "取消" only closes.
void DetailViewsTest::provinceSheet()
{
    setCar(parkedCarStatus());
    openDetail();
    scrollToEnd();
    QTRY_VERIFY(item(QStringLiteral("priceCells"))->isVisible());
    QQuickItem* sheet = item(QStringLiteral("provinceSheet"));
    QVERIFY(!sheet->property("open").toBool());
    click(QStringLiteral("provinceButton"));
    QTRY_VERIFY(sheet->property("open").toBool());
    QTest::qWait(400);
    // 江苏, the eleventh, scrolled into view.
    item(QStringLiteral("provinceList"))->setProperty("contentY", 300);
    QTest::qWait(100);
    QVERIFY(
        ViewHarness::itemInside(item(QStringLiteral("province-江苏")), QStringLiteral("provinceCheck"))->isVisible());
    QVERIFY(
        !ViewHarness::itemInside(item(QStringLiteral("province-北京")), QStringLiteral("provinceCheck"))->isVisible());
    m_view.screenshots(QStringLiteral("detail-provinces"));
    {
        const QImage shot = m_view.grab();
        const QRectF check =
            sceneRect(ViewHarness::itemInside(item(QStringLiteral("province-江苏")), QStringLiteral("provinceCheck")));
        bool green = false;
        for (int x = int(check.left()); x <= int(check.right()) && !green; ++x)
            for (int y = int(check.top()); y <= int(check.bottom()) && !green; ++y)
                green = near(pixel(shot, QPointF(x, y)), QColor(0x1E, 0x9E, 0x5A), 50);
        QVERIFY(green);
    }

    click(QStringLiteral("provinceCancel"));
    QTRY_VERIFY(!sheet->property("open").toBool());
    QTRY_VERIFY(!sheet->isVisible());
    QCOMPARE(Settings::instance().oilProvince(), QStringLiteral("江苏"));

    sim().clearRecorded();
    click(QStringLiteral("provinceButton"));
    QTRY_VERIFY(sheet->property("open").toBool());
    item(QStringLiteral("provinceList"))->setProperty("contentY", 0);
    QTest::qWait(400);
    click(QStringLiteral("province-北京"));
    QTRY_VERIFY(!sheet->property("open").toBool());
    QCOMPARE(Settings::instance().oilProvince(), QStringLiteral("北京"));
    QCOMPARE(item(QStringLiteral("provinceName"))->property("text").toString(), QStringLiteral("北京"));
    QTRY_COMPARE(sim().recorded(QStringLiteral("fuelPrices")).size(), 1);
    QVERIFY(sim().recorded(QStringLiteral("fuelPrices")).first().path.endsWith(QStringLiteral("/beijing.shtml")));
    QTRY_VERIFY(item(QStringLiteral("priceCells"))->isVisible());
    QCOMPARE(ViewHarness::itemInside(item(QStringLiteral("priceCell0")), QStringLiteral("price"))
                 ->property("text")
                 .toString(),
             simFuelPrices(QStringLiteral("北京")).p0);
}

// The province sheet opens at the medium height; a drag up on it brings the large one,
// with more of the list, and a drag down from there the medium one again.
void DetailViewsTest::provinceSheetDetents()
{
    setCar(parkedCarStatus());
    openDetail();
    scrollToEnd();
    QQuickItem* sheet = item(QStringLiteral("provinceSheet"));
    QQuickItem* panel = ViewHarness::itemInside(sheet, QStringLiteral("sheetPanel"));
    QQuickItem* list = item(QStringLiteral("provinceList"));
    const auto settled = [&] { m_view.waitStill([panel] { return panel->y(); }); };
    const QPointF top = sheet->mapToScene(QPointF(0, 0));
    click(QStringLiteral("provinceButton"));
    QTRY_VERIFY(sheet->isVisible());
    settled();
    QCOMPARE(panel->y(), sheet->height() - std::round(sheet->height() / 2));
    const qreal mediumList = list->height();

    const int grabber = int(top.y() + panel->y() + 8);
    m_view.drag(QPoint(195, grabber), QPoint(195, grabber - 300));
    QTRY_VERIFY(sheet->property("large").toBool());
    settled();
    QCOMPARE(panel->y(), 54.0);
    QVERIFY2(list->height() > mediumList + 300, qPrintable(QString::number(list->height())));
    m_view.screenshots(QStringLiteral("detail-provinces-large"));

    const int raised = int(top.y() + panel->y() + 8);
    m_view.drag(QPoint(195, raised), QPoint(195, raised + 200));
    QTRY_VERIFY(!sheet->property("large").toBool());
    settled();
    QVERIFY(sheet->property("open").toBool());
    QCOMPARE(panel->y(), sheet->height() - std::round(sheet->height() / 2));
}

void DetailViewsTest::provinceSheetClosesFirst_data()
{
    // The swipes start over the dimming and over the sheet.
    backways::addRows({300, 650});
}

// The province sheet is an entry over the page: Escape, Alt+Left, the edge swipe and a
// link close it first, and the province stays; then back leaves the page.
void DetailViewsTest::provinceSheetClosesFirst()
{
    QFETCH(QString, way);
    setCar(parkedCarStatus());
    openDetail();
    scrollToEnd();
    auto* navigator = qobject_cast<ShellNavigator*>(m_view.object(QStringLiteral("navigator")));
    QVERIFY(navigator);
    backways::activate(m_view);
    QQuickItem* sheet = item(QStringLiteral("provinceSheet"));
    QQuickItem* panel = ViewHarness::itemInside(sheet, QStringLiteral("sheetPanel"));
    click(QStringLiteral("provinceButton"));
    QTRY_VERIFY(sheet->property("open").toBool());
    m_view.waitStill([panel] { return panel->y(); });
    QCOMPARE(navigator->depth(), 3);
    QCOMPARE(navigator->argument(), QVariant(QStringLiteral("province")));

    if (way == u"link") {
        const QPointer<QQuickItem> shown = sheet;
        emit m_view.instance()->linkReceived(QStringLiteral("tovrencar://location"));
        QTRY_VERIFY(!shown); // the page goes with its sheet
        QCOMPARE(navigator->page(), ShellPage::Location);
        QCOMPARE(navigator->depth(), 2);
        return;
    }
    backways::goBack(m_view, way);
    QTRY_VERIFY(!sheet->isVisible());
    QVERIFY(!sheet->property("open").toBool());
    QCOMPARE(navigator->page(), ShellPage::Detail);
    QCOMPARE(navigator->depth(), 2);
    QCOMPARE(Settings::instance().oilProvince(), QStringLiteral("江苏"));

    // Then the page.
    backways::goBack(m_view, way);
    QTRY_COMPARE(navigator->page(), ShellPage::Home);
    QTRY_VERIFY(!item(QStringLiteral("pageContainer"))->isVisible());
}

QTEST_MAIN(DetailViewsTest)
#include "test_detailviews.moc"

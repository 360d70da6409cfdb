#include "core/shellnavigator.h"
#include "core/shellpage.h"
#include "shell/components/textwrap.h"
#include "shell/components/themeobject.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "defaults/defaults.h"
#include "openurl/openurl.h"
#include "preferences/settings.h"
#include "support/storedsettings.h"

#include "store/storetestsupport.h"
#include "viewtest/backways.h"
#include "viewtest/viewharness.h"

#include <QColor>
#include <QFont>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kLastCheckKey = QStringLiteral("update.lastCheckAt");
const QString kLastAttemptKey = QStringLiteral("checkin.lastAttempt");

// An update document of the given build, notes and address.
SimAnswer updateDocument(qint64 build, const QString& notes, const QString& url)
{
    using namespace constants;
    return SimAnswer::json({{updateBuildKey(), build}, {updateNotesKey(), notes}, {updateURLKey(), url}});
}

// The build the running app has: the document's "same" build.
qint64 runningBuild()
{
    return QStringLiteral(TOVREN_EXPECTED_BUILD).toLongLong();
}

bool near(QRgb pixel, QColor expected, int tolerance = 6)
{
    return ViewHarness::pixelNear(pixel, expected, tolerance);
}

bool anyPixelNear(const QImage& shot, const QRectF& area, QColor expected)
{
    return ViewHarness::anyPixelNear(shot, area, expected);
}

// The trailing part of a status row, where its value is drawn.
QRectF valueArea(const QQuickItem* row)
{
    return QRectF(row->mapToScene(QPointF(row->width() - 60, 0)), QSizeF(60, row->height()));
}

QRectF sceneRect(const QQuickItem* item)
{
    return ViewHarness::sceneRect(item);
}

} // namespace

// The profile and security pages as the owner sees them in the window, against the fake
// cloud: the account facts, the driver's name, the check-in capsule, the update row with
// its toast and sheet, the logout, and the security rows.
class AccountViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void accountFacts_data();
    void accountFacts();
    void demoCarHasOneName();
    void modelCreditOfTheProfile();
    void driverName();
    void checkinCapsule();
    void statusAskedAtEachAppearance();
    void updateToast();
    void updateSheet();
    void updateSheetStandsAtHalf_data();
    void updateSheetStandsAtHalf();
    void updateSheetClosesFirst_data();
    void updateSheetClosesFirst();
    void automaticCheckShowsOnlyTheBadge();
    void logout();
    void securityRows_data();
    void securityRows();
    void pinRowFollowsTheVerification();

private:
    CloudSim& sim() { return m_cloud.sim(); }
    // Opens the window signed in with `session` and shows a sub-page.
    void openOn(ShellPage::Page page, const Session& session);
    void openOn(ShellPage::Page page)
    {
        openOn(page, storetest::demoSession(m_cloud.account, ControlChannel::skyvane));
    }
    QString text(const QString& name) const { return m_view.item(name)->property("text").toString(); }
    QString rowValue(const QString& name) const { return m_view.item(name)->property("value").toString(); }
    QColor rowColor(const QString& name) const { return m_view.item(name)->property("valueColor").value<QColor>(); }
    QObject* profile() const { return m_view.object(QStringLiteral("profilePage")); }
    void setStatus(const QJsonObject& values);

    storetest::DemoCloud m_cloud;
    ViewHarness m_view;
    std::unique_ptr<ThemeObject> m_theme;
    QList<QUrl> m_opened;
    std::unique_ptr<SteppedClock> m_clock;
};

void AccountViewsTest::initTestCase()
{
    QVERIFY(m_cloud.root.isValid());
    m_cloud.start(QStringLiteral("test-accountviews"));
    m_theme = std::make_unique<ThemeObject>();
    ViewHarness::prepareProcess(QStringLiteral("account"));
    setUrlOpener([this](const QUrl& url) {
        m_opened << url;
        return true;
    });
}

void AccountViewsTest::cleanupTestCase()
{
    m_view.close();
    setUrlOpener({});
    clearStoredSession(Keychain::Prompt::never);
    m_cloud.fixture.reset();
}

void AccountViewsTest::init()
{
    sim().clearScripts();
    sim().clearRecorded();
    clearStoredSession(Keychain::Prompt::never);
    m_opened.clear();
    {
        QMutexLocker lock(&m_cloud.checkin.mutex);
        m_cloud.checkin.points = 120;
        m_cloud.checkin.streak = 3;
        m_cloud.checkin.signedToday = false;
    }
    m_cloud.car.reset();
    Defaults& settings = Defaults::standard();
    storedsettings::store("driverName", QVariant());
    for (const char* key : {"checkin.successDay", "checkin.points", "checkin.streak"})
        settings.remove(QString::fromLatin1(key));
    // No automatic check-in (one failed moments ago) and no automatic update check (the
    // last one lies ahead): the pages start from what each test sets.
    settings.setValue(kLastAttemptKey, QDateTime::currentMSecsSinceEpoch() / 1000.0);
    settings.setValue(kLastCheckKey, 1e11);
}

void AccountViewsTest::cleanup()
{
    m_view.close();
    Clock::setCurrent(nullptr);
    m_clock.reset();
}

void AccountViewsTest::openOn(ShellPage::Page page, const Session& session)
{
    saveSession(session, Keychain::Prompt::never);
    m_view.open();
    QQuickItem* shell = m_view.item(QStringLiteral("pageLayer"))->parentItem();
    QVERIFY(QMetaObject::invokeMethod(shell, "go", Q_ARG(int, page)));
    QTRY_COMPARE(m_view.item(QStringLiteral("pageContainer"))->property("opacity").toDouble(), 1.0);
}

void AccountViewsTest::setStatus(const QJsonObject& values)
{
    QMutexLocker lock(&m_cloud.car.mutex);
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().isNull()) // null: the car sends no such value
            m_cloud.car.status.remove(it.key());
        else
            m_cloud.car.status.insert(it.key(), it.value());
    }
}

void AccountViewsTest::accountFacts_data()
{
    const QString bullets(8, QChar(0x2022));
    QTest::addColumn<QString>("vin");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("carName");
    QTest::addColumn<QString>("plate");
    QTest::addColumn<QString>("shownVin");
    QTest::addColumn<QString>("shownPhone");
    QTest::addColumn<QString>("carLine");
    QTest::newRow("17-character VIN") << "LTV8A2C39RS012345"
                                      << "13800138000"
                                      << "我的瑟梵"
                                      << "沪A·12345"
                                      << "LTV" + bullets + "2345"
                                      << "138****8000"
                                      << "我的瑟梵";
    QTest::newRow("9-character VIN") << "ABCDEFGHI"
                                     << "1380013800"
                                     << ""
                                     << ""
                                     << "ABC" + bullets + "FGHI"
                                     << "1380013800"
                                     << "瑟梵8";
    QTest::newRow("8-character VIN") << "ABCDEFGH"
                                     << "138001380000"
                                     << "瑟梵"
                                     << "京B0"
                                     << "ABCDEFGH"
                                     << "138001380000"
                                     << "瑟梵";
}

// What the cards say of the account: the VIN and the phone masked, name and plate as
// the session has them, the car line under the name.
void AccountViewsTest::accountFacts()
{
    QFETCH(QString, vin);
    QFETCH(QString, phone);
    QFETCH(QString, carName);
    QFETCH(QString, plate);
    QFETCH(QString, shownVin);
    QFETCH(QString, shownPhone);
    QFETCH(QString, carLine);
    Session session = storetest::demoSession(m_cloud.account, ControlChannel::skyvane);
    session.vin = vin;
    session.phone = phone;
    session.carName = carName;
    session.plate = plate;
    openOn(ShellPage::Profile, session);
    QCOMPARE(m_view.item(QStringLiteral("subPageHeader"))->property("title").toString(), QStringLiteral("我的"));
    QCOMPARE(rowValue(QStringLiteral("vinRow")), shownVin);
    QCOMPARE(rowValue(QStringLiteral("phoneRow")), shownPhone);
    QCOMPARE(rowValue(QStringLiteral("carNameRow")), carName);
    QCOMPARE(rowValue(QStringLiteral("plateRow")), plate);
    QCOMPARE(text(QStringLiteral("carLine")), carLine);
    QCOMPARE(rowValue(QStringLiteral("versionRow")), QStringLiteral(TOVREN_EXPECTED_VERSION));
    if (QByteArray(QTest::currentDataTag()).startsWith("17")) {
        m_view.screenshots(QStringLiteral("profile"));
        // The cards are filled with their own colour on either background.
        const QQuickItem* row = m_view.item(QStringLiteral("vinRow"));
        const QPointF inCard = row->mapToScene(QPointF(-8, row->height() / 2));
        const QImage dark(QStringLiteral(TOVREN_ARTIFACT_DIR "/profile-dark.png"));
        const QImage light(QStringLiteral(TOVREN_ARTIFACT_DIR "/profile-light.png"));
        const double scale = dark.width() / 390.0;
        QVERIFY(near(dark.pixel((inCard * scale).toPoint()), QColor(42, 42, 46)));
        QVERIFY(near(light.pixel((inCard * scale).toPoint()), QColor(233, 233, 236)));
    }
}

// The fake cloud's demo car goes by one name: the model's, as the profile's 车型 row
// writes it, in the home page's title, the car line under the driver's name and the
// 车名 row.
void AccountViewsTest::demoCarHasOneName()
{
    openOn(ShellPage::Profile);
    const QString name = text(QStringLiteral("carName")); // the home page's title
    QCOMPARE(name, QStringLiteral("瑟梵 8 高能版 2.0T").remove(u' '));
    QCOMPARE(text(QStringLiteral("carLine")), name);
    QCOMPARE(rowValue(QStringLiteral("carNameRow")), name);
}

// The line under 关于 names the model's credit as the licence sheet does: under the fake
// cloud's profile, the generated stand-in's author and no outside licence.
void AccountViewsTest::modelCreditOfTheProfile()
{
    openOn(ShellPage::Profile);
    QQuickItem* row = m_view.item(QStringLiteral("modelCreditRow"));
    QVERIFY(row);
    QCOMPARE(row->property("label").toString(), QStringLiteral("瑟梵8 车模"));
    QCOMPARE(row->property("value").toString(),
             m_cloud.fixture->profile().plain.value(QStringLiteral("modelCreditAuthor")));
    QCOMPARE(row->property("value").toString(), QStringLiteral("本项目"));
}

// The field writes the driver-name setting at every edit; the header follows at once and says
// "主人" while the name is empty.
void AccountViewsTest::driverName()
{
    openOn(ShellPage::Profile);
    QCOMPARE(text(QStringLiteral("driverNameTitle")), QStringLiteral("主人"));
    QCOMPARE(text(QStringLiteral("driverNameField")), QString());
    m_view.typeInto(QStringLiteral("driverNameField"), QStringLiteral("Lin"));
    QTRY_COMPARE(text(QStringLiteral("driverNameTitle")), QStringLiteral("Lin"));
    QCOMPARE(storedsettings::stored("driverName"), QVariant(QStringLiteral("Lin")));
    QTest::keyClick(m_view.window(), Qt::Key_Backspace);
    QCOMPARE(storedsettings::stored("driverName"), QVariant(QStringLiteral("Li")));
    QCOMPARE(text(QStringLiteral("driverNameTitle")), QStringLiteral("Li"));

    // Shown again, the page reads the stored name.
    m_view.close();
    openOn(ShellPage::Profile);
    QCOMPARE(text(QStringLiteral("driverNameTitle")), QStringLiteral("Li"));
    QCOMPARE(text(QStringLiteral("driverNameField")), QStringLiteral("Li"));
}

// The page asks for the status when it appears; the capsule checks in, and after a
// refusal shows the failure with the service's message under the header.
void AccountViewsTest::checkinCapsule()
{
    openOn(ShellPage::Profile);
    // The label reads the same before the status has come: wait for the summary.
    QTRY_COMPARE(text(QStringLiteral("checkinSummary")), QStringLiteral("积分 120 · 连续签到 3 天"));
    QCOMPARE(text(QStringLiteral("checkinLabel")), QStringLiteral("签到"));
    QVERIFY(sim().recorded(QStringLiteral("checkin.submit")).isEmpty());

    m_view.click(QStringLiteral("checkinButton"));
    QTRY_COMPARE(text(QStringLiteral("checkinLabel")), QStringLiteral("已签到"));
    QTRY_COMPARE(text(QStringLiteral("checkinSummary")), QStringLiteral("积分 125 · 连续签到 4 天"));
    QCOMPARE(m_view.item(QStringLiteral("checkinLabel"))->property("color").value<QColor>(), m_theme->success());
    QCOMPARE(sim().recorded(QStringLiteral("checkin.submit")).size(), 1);

    // Signed, a tap only asks for the status again.
    const qsizetype reads = sim().recorded(QStringLiteral("checkin.points")).size();
    m_view.click(QStringLiteral("checkinButton"));
    QTRY_COMPARE(sim().recorded(QStringLiteral("checkin.points")).size(), reads + 1);
    QCOMPARE(sim().recorded(QStringLiteral("checkin.submit")).size(), 1);
    m_view.screenshots(QStringLiteral("profile-signed"));

    // A refused check-in, from a fresh page.
    m_view.close();
    {
        QMutexLocker lock(&m_cloud.checkin.mutex);
        m_cloud.checkin.signedToday = false;
    }
    Defaults::standard().remove(QStringLiteral("checkin.successDay"));
    sim().script(QStringLiteral("checkin.submit"),
                 SimAnswer::json({{constants::accountCodeKey(), 500}, {constants::messageKey(), "活动太火爆了"}}));
    openOn(ShellPage::Profile);
    QTRY_COMPARE(text(QStringLiteral("checkinLabel")), QStringLiteral("签到"));
    m_view.click(QStringLiteral("checkinButton"));
    QTRY_COMPARE(text(QStringLiteral("checkinLabel")), QStringLiteral("签到失败"));
    QCOMPARE(text(QStringLiteral("checkinSummary")), QStringLiteral("活动太火爆了"));
    QCOMPARE(m_view.item(QStringLiteral("checkinSummary"))->property("color").value<QColor>(), m_theme->danger());
    m_view.screenshots(QStringLiteral("profile-checkin-failed"));
    // Failed, the capsule tries again at once.
    sim().clearScripts();
    m_view.click(QStringLiteral("checkinButton"));
    QTRY_COMPARE(text(QStringLiteral("checkinLabel")), QStringLiteral("已签到"));
}

// Each time the page appears it asks for the check-in status once, and no more.
void AccountViewsTest::statusAskedAtEachAppearance()
{
    const auto reads = [this] { return sim().recorded(QStringLiteral("checkin.points")).size(); };
    saveSession(storetest::demoSession(m_cloud.account, ControlChannel::skyvane), Keychain::Prompt::never);
    m_view.open();
    QQuickItem* shell = m_view.item(QStringLiteral("pageLayer"))->parentItem();
    QTest::qWait(100);
    const qsizetype before = reads();
    for (int shown = 1; shown <= 2; ++shown) {
        QVERIFY(QMetaObject::invokeMethod(shell, "go", Q_ARG(int, ShellPage::Profile)));
        QTRY_COMPARE(reads(), before + shown);
        QVERIFY(QMetaObject::invokeMethod(shell, "go", Q_ARG(int, ShellPage::Home)));
        QTest::qWait(100);
        QCOMPARE(reads(), before + shown);
    }
}

// Each outcome of the row's check shows as a toast for 2.2 s from its own start; a
// second toast keeps its full time.
void AccountViewsTest::updateToast()
{
    openOn(ShellPage::Profile);
    m_clock = std::make_unique<SteppedClock>(QDateTime::currentDateTimeUtc());
    Clock::setCurrent(m_clock.get());
    QQuickItem* toast = m_view.item(QStringLiteral("updateToast"));
    QVERIFY(!toast->property("showing").toBool());
    QCOMPARE(text(QStringLiteral("updateVersion")), QStringLiteral(TOVREN_EXPECTED_VERSION));

    sim().script(QStringLiteral("update.info"), updateDocument(runningBuild(), QString(), QString()), 1);
    m_view.click(QStringLiteral("updateRow"));
    QTRY_VERIFY(toast->property("showing").toBool());
    QCOMPARE(text(QStringLiteral("toastText")), QStringLiteral("已是最新版本"));
    m_view.saveShot(QStringLiteral("profile-toast-dark.png"));
    // White text on the dark capsule, over the page's bottom.
    const QQuickItem* label = m_view.item(QStringLiteral("toastText"));
    const QPointF beside = label->mapToScene(QPointF(-6, label->height() / 2));
    const QImage shot = m_view.grab();
    QVERIFY(qGray(shot.pixel((beside * (shot.width() / 390.0)).toPoint())) < 40);
    m_clock->advance(2000ms);

    SimAnswer slow = SimAnswer::raw(500, "down");
    slow.delayMs = 200;
    sim().script(QStringLiteral("update.info"), slow, 1);
    m_view.click(QStringLiteral("updateRow"));
    QTRY_VERIFY(m_view.item(QStringLiteral("updateSpinner"))->isVisible());
    QVERIFY(!m_view.item(QStringLiteral("updateRow"))->isEnabled());
    QTRY_COMPARE(text(QStringLiteral("toastText")), QStringLiteral("检查失败，请稍后再试"));
    QVERIFY(m_view.item(QStringLiteral("updateRow"))->isEnabled());
    m_clock->advance(200ms); // the first toast's time is up
    QTest::qWait(50);
    QVERIFY(toast->property("showing").toBool());
    QCOMPARE(text(QStringLiteral("toastText")), QStringLiteral("检查失败，请稍后再试"));
    m_clock->advance(1999ms);
    QTest::qWait(50);
    QVERIFY(toast->property("showing").toBool());
    m_clock->advance(1ms);
    QTRY_VERIFY(!toast->property("showing").toBool());
    QTRY_VERIFY(!m_view.item(QStringLiteral("toastText"))->isVisible());
}

// A newer build opens the sheet: "去更新" opens the published address outside the app
// and closes the sheet; "暂不更新" only closes it; an address that is not http or https
// with a host hides "去更新".
void AccountViewsTest::updateSheet()
{
    openOn(ShellPage::Profile);
    QQuickItem* sheet = m_view.item(QStringLiteral("updateSheet"));
    const QString address = QStringLiteral("https://example.invalid/tovren/get");
    sim().script(QStringLiteral("update.info"),
                 updateDocument(runningBuild() + 1, QStringLiteral("1. 新增车辆状态卡片\n2. 修复已知问题"), address),
                 1);
    m_view.click(QStringLiteral("updateRow"));
    QTRY_VERIFY(sheet->property("open").toBool());
    QCOMPARE(text(QStringLiteral("updateNotes")), QStringLiteral("1. 新增车辆状态卡片\n2. 修复已知问题"));
    QVERIFY(!m_view.item(QStringLiteral("toastText"))->isVisible());
    {
        // The sheet stands at half the window, "暂不更新" 18 points above its foot.
        QQuickItem* panel = sheet->findChild<QQuickItem*>(QStringLiteral("sheetPanel"));
        QTRY_COMPARE(sceneRect(panel).top(), 844.0 / 2);
        const QRectF later = sceneRect(m_view.item(QStringLiteral("updateLater")));
        QVERIFY2(std::abs(844 - 18 - later.bottom()) < 1, qPrintable(QString::number(later.bottom())));
    }
    m_view.screenshots(QStringLiteral("profile-update-sheet"));
    // The button's green, whatever the background.
    const QQuickItem* open = m_view.item(QStringLiteral("updateOpen"));
    const QPointF inButton = open->mapToScene(QPointF(12, 8));
    const QImage shot = m_view.grab();
    QVERIFY(near(shot.pixel((inButton * (shot.width() / 390.0)).toPoint()), QColor(37, 180, 101), 10));

    m_view.click(QStringLiteral("updateOpen"));
    QTRY_VERIFY(!sheet->property("open").toBool());
    QTRY_VERIFY(!sheet->isVisible()); // gone down
    QCOMPARE(m_opened, QList<QUrl>{QUrl(address)});
    // The row now shows the badge.
    QTRY_VERIFY(m_view.item(QStringLiteral("updateBadge"))->isVisible());
    QVERIFY(!m_view.item(QStringLiteral("updateVersion"))->isVisible());

    sim().script(QStringLiteral("update.info"), updateDocument(runningBuild() + 1, QString(), address), 1);
    m_view.click(QStringLiteral("updateRow"));
    QTRY_VERIFY(sheet->property("open").toBool());
    QVERIFY(!m_view.item(QStringLiteral("updateNotes"))->isVisible());
    m_view.click(QStringLiteral("updateLater"));
    QTRY_VERIFY(!sheet->property("open").toBool());
    QTRY_VERIFY(!sheet->isVisible()); // gone down
    QCOMPARE(m_opened.size(), 1);

    sim().script(QStringLiteral("update.info"),
                 updateDocument(runningBuild() + 1, QStringLiteral("说明"), QStringLiteral("tovrencar://unlock")), 1);
    m_view.click(QStringLiteral("updateRow"));
    QTRY_VERIFY(sheet->property("open").toBool());
    QVERIFY(!m_view.item(QStringLiteral("updateOpen"))->isVisible());
    QVERIFY(m_view.item(QStringLiteral("updateLater"))->isVisible());
    m_view.click(QStringLiteral("updateLater"));
    QTRY_VERIFY(!sheet->property("open").toBool());
    QTRY_VERIFY(!sheet->isVisible()); // gone down
    QCOMPARE(m_opened.size(), 1);

    // Swiped down, the sheet closes and opens nothing.
    sim().script(QStringLiteral("update.info"), updateDocument(runningBuild() + 1, QStringLiteral("说明"), address), 1);
    m_view.click(QStringLiteral("updateRow"));
    QTRY_VERIFY(sheet->property("open").toBool());
    QQuickItem* panel = sheet->findChild<QQuickItem*>(QStringLiteral("sheetPanel"));
    QVERIFY(panel);
    // Risen to half the window.
    QTRY_COMPARE(sceneRect(panel).top(), 844.0 / 2);
    const int top = int(panel->mapToScene(QPointF(0, 0)).y());
    m_view.drag(QPoint(195, top + 40), QPoint(195, top + 300));
    QTRY_VERIFY(!sheet->property("open").toBool());
    QTRY_VERIFY(!sheet->isVisible()); // gone down
    QCOMPARE(m_opened.size(), 1);

    // Back to an up-to-date build: the badge gives way to the version.
    sim().script(QStringLiteral("update.info"), updateDocument(runningBuild(), QString(), QString()), 1);
    m_view.click(QStringLiteral("updateRow"));
    QTRY_VERIFY(m_view.item(QStringLiteral("updateVersion"))->isVisible());
    QVERIFY(!m_view.item(QStringLiteral("updateBadge"))->isVisible());
}

void AccountViewsTest::updateSheetStandsAtHalf_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shots"); // pictures on both page colours, when named
    QStringList many;
    for (int line = 1; line <= 40; ++line)
        many << QStringLiteral("%1. 修复已知问题，提升稳定性").arg(line);
    QTest::newRow("notes and an address") << QStringLiteral("1. 新增车辆状态卡片\n2. 修复已知问题")
                                          << QStringLiteral("https://example.invalid/tovren/get")
                                          << QStringLiteral("profile-update-sheet-half");
    QTest::newRow("the title alone") << QString() << QString() << QStringLiteral("profile-update-sheet-bare");
    QTest::newRow("notes longer than the sheet")
        << many.join(u'\n') << QStringLiteral("https://example.invalid/tovren/get") << QString();
}

// The update sheet stands at the medium height, half the window, whatever it holds, and
// a drag up does not raise it. Its stack fills the sheet from the top leading corner:
// the title 22 points below the sheet's top and 24 from its side, the notes 16 below
// the title, and the buttons at the sheet's foot, "暂不更新" 18 points above it. Notes
// longer than the room give way to the buttons.
void AccountViewsTest::updateSheetStandsAtHalf()
{
    QFETCH(QString, notes);
    QFETCH(QString, url);
    QFETCH(QString, shots);
    openOn(ShellPage::Profile);
    QQuickItem* sheet = m_view.item(QStringLiteral("updateSheet"));
    sim().script(QStringLiteral("update.info"), updateDocument(runningBuild() + 1, notes, url), 1);
    m_view.click(QStringLiteral("updateRow"));
    QTRY_VERIFY(sheet->property("open").toBool());
    QQuickItem* panel = sheet->findChild<QQuickItem*>(QStringLiteral("sheetPanel"));
    QVERIFY(panel);
    QTRY_COMPARE(sceneRect(panel).top(), 844.0 / 2);
    m_view.waitStill([this] { return sceneRect(m_view.item(QStringLiteral("updateLater"))); });
    const QRectF sheetRect = sceneRect(panel);
    const auto close = [](double a, double b) { return std::abs(a - b) < 1; };

    const QRectF title = sceneRect(m_view.item(QStringLiteral("updateTitle")));
    QVERIFY2(close(title.top(), sheetRect.top() + 22), qPrintable(QString::number(title.top() - sheetRect.top())));
    QVERIFY2(close(title.left(), sheetRect.left() + 24), qPrintable(QString::number(title.left())));
    const QQuickItem* notesItem = m_view.item(QStringLiteral("updateNotes"));
    const QQuickItem* openItem = m_view.item(QStringLiteral("updateOpen"));
    const QRectF later = sceneRect(m_view.item(QStringLiteral("updateLater")));
    QVERIFY2(close(later.bottom(), 844 - 18), qPrintable(QString::number(later.bottom())));
    QCOMPARE(notesItem->isVisible(), !notes.isEmpty());
    QCOMPARE(openItem->isVisible(), !url.isEmpty());
    if (notesItem->isVisible()) {
        const QRectF notesRect = sceneRect(notesItem);
        QVERIFY2(close(notesRect.top(), title.bottom() + 16),
                 qPrintable(QString::number(notesRect.top() - title.bottom())));
        QVERIFY(close(notesRect.left(), sheetRect.left() + 24));
        QVERIFY2(notesRect.bottom() <= sceneRect(openItem).top() - 16 + 1, qPrintable(QString::number(notesRect.bottom())));
    }
    if (openItem->isVisible()) {
        const QRectF openRect = sceneRect(openItem);
        QVERIFY2(close(later.top() - openRect.bottom(), 16), qPrintable(QString::number(later.top() - openRect.bottom())));
        QCOMPARE(openRect.height(), 50.0);
    }
    if (!shots.isEmpty())
        m_view.screenshots(shots);

    // Dragged up, it stays at half the window.
    const int top = int(sheetRect.top());
    m_view.drag(QPoint(195, top + 40), QPoint(195, top - 200));
    m_view.waitStill([panel] { return sceneRect(panel); });
    QVERIFY(sheet->property("open").toBool());
    QCOMPARE(sceneRect(panel).top(), 844.0 / 2);

    m_view.click(QStringLiteral("updateLater"));
    QTRY_VERIFY(!sheet->property("open").toBool());
}

void AccountViewsTest::updateSheetClosesFirst_data()
{
    // The swipes start over the dimming and over the sheet.
    backways::addRows({300, 650});
}

// The update sheet is an entry over the page: Escape, Alt+Left, the edge swipe and a
// link close it first, and it opens nothing; then back (the swipe too, over the page's
// scroll view) leaves the page.
void AccountViewsTest::updateSheetClosesFirst()
{
    QFETCH(QString, way);
    openOn(ShellPage::Profile);
    m_view.waitEntrances();
    auto* navigator = qobject_cast<ShellNavigator*>(m_view.object(QStringLiteral("navigator")));
    QVERIFY(navigator);
    backways::activate(m_view);
    QQuickItem* sheet = m_view.item(QStringLiteral("updateSheet"));
    sim().script(
        QStringLiteral("update.info"),
        updateDocument(runningBuild() + 1, QStringLiteral("说明"), QStringLiteral("https://example.invalid/a")), 1);
    m_view.click(QStringLiteral("updateRow"));
    QTRY_VERIFY(sheet->property("open").toBool());
    QQuickItem* panel = ViewHarness::itemInside(sheet, QStringLiteral("sheetPanel"));
    m_view.waitStill([panel] { return panel->y(); });
    QCOMPARE(navigator->depth(), 3);
    QCOMPARE(navigator->argument(), QVariant(QStringLiteral("update")));

    if (way == u"link") {
        const QPointer<QQuickItem> shown = sheet;
        emit m_view.instance()->linkReceived(QStringLiteral("tovrencar://status"));
        QTRY_VERIFY(!shown); // the page goes with its sheet
        QCOMPARE(navigator->page(), ShellPage::Detail);
        QCOMPARE(navigator->depth(), 2);
        QVERIFY(m_opened.isEmpty());
        return;
    }
    backways::goBack(m_view, way);
    QTRY_VERIFY(!sheet->isVisible());
    QVERIFY(!sheet->property("open").toBool());
    QCOMPARE(navigator->page(), ShellPage::Profile);
    QCOMPARE(navigator->depth(), 2);
    QVERIFY(m_opened.isEmpty());

    // Then the page.
    backways::goBack(m_view, way);
    QTRY_COMPARE(navigator->page(), ShellPage::Home);
    QTRY_VERIFY(!m_view.item(QStringLiteral("pageContainer"))->isVisible());
}

// The check the app runs when it becomes active only sets the badge; the sheet waits
// for the owner's tap.
void AccountViewsTest::automaticCheckShowsOnlyTheBadge()
{
    Defaults::standard().remove(kLastCheckKey);
    sim().script(QStringLiteral("update.info"), updateDocument(runningBuild() + 3, QStringLiteral("说明"), QString()),
                 1);
    openOn(ShellPage::Profile);
    QTRY_VERIFY(m_view.item(QStringLiteral("updateBadge"))->isVisible());
    QTest::qWait(300);
    QVERIFY(!m_view.item(QStringLiteral("updateSheet"))->property("open").toBool());
    m_view.screenshots(QStringLiteral("profile-update-badge"));
}

// The logout asks first: cancel keeps the account, the action signs out and the login
// page takes the window.
void AccountViewsTest::logout()
{
    openOn(ShellPage::Profile);
    QQuickItem* dialog = m_view.item(QStringLiteral("logoutDialog"));
    QVERIFY(!dialog->isVisible());
    // The button lies below the fold: the page scrolls to it.
    m_view.drag(QPoint(195, 700), QPoint(195, 250));
    m_view.click(QStringLiteral("logoutButton"));
    QTRY_VERIFY(dialog->property("open").toBool());
    QCOMPARE(text(QStringLiteral("dialogTitle")), QStringLiteral("退出登录？"));
    QCOMPARE(text(QStringLiteral("dialogMessage")),
             QStringLiteral("退出后需要重新短信登录。设置页预存的车控密码会一并清除。"));
    {
        // The message breaks into even lines: nothing is left alone on the last.
        QQuickItem* message = m_view.item(QStringLiteral("dialogMessage"));
        const QStringList lines = TextWrap::lines(message->property("text").toString(),
                                                  message->property("font").value<QFont>(), message->width());
        QCOMPARE(message->property("lineCount").toInt(), lines.size());
        QVERIFY2(lines.size() == 2 && lines.last().size() * 3 >= lines.first().size() * 2,
                 qPrintable(lines.join(u'|')));
    }
    // Between its two groups the dialog shows its own panel, not the page under it (whose
    // red 退出登录 lies right there), on either page colour.
    // Once the dialog has come in and taken the page's colours: the first pixel that is not
    // the panel's, empty when none.
    const auto probeGap = [this](QColor panel) {
        const auto otherPixel = [this, panel] {
            const QImage shot = m_view.grab();
            const qreal scale = shot.width() / 390.0;
            const QRectF top = sceneRect(m_view.item(QStringLiteral("dialogTop")));
            const QRectF cancel = sceneRect(m_view.item(QStringLiteral("dialogCancel")));
            if (cancel.top() - top.bottom() < 4)
                return QStringLiteral("a gap of %1").arg(cancel.top() - top.bottom());
            const qreal y = (top.bottom() + cancel.top()) / 2;
            for (qreal x = 20; x <= 370; x += 10) {
                const QRgb pixel = shot.pixel(int(x * scale), int(y * scale));
                if (!near(pixel, panel))
                    return QStringLiteral("%1: %2").arg(x).arg(QColor(pixel).name());
            }
            return QString();
        };
        QTRY_COMPARE(otherPixel(), QString());
    };
    probeGap(QColor(0x1C, 0x1C, 0x1F));
    m_view.screenshots(QStringLiteral("profile-logout"));
    Settings::instance().setBgChoice(BgChoice::white);
    probeGap(QColor(0xF2, 0xF2, 0xF4));
    storedsettings::store("bgChoice", QVariant());
    m_view.click(QStringLiteral("dialogCancel"));
    QTRY_VERIFY(!dialog->isVisible());
    QVERIFY(m_view.store()->hasSession());

    m_view.click(QStringLiteral("logoutButton"));
    QTRY_VERIFY(dialog->property("open").toBool());
    m_view.click(QStringLiteral("dialogAction"));
    QTRY_VERIFY(!m_view.store()->hasSession());
    QTRY_VERIFY(m_view.item(QStringLiteral("phoneField")));
    QVERIFY(!readStoredSession(Keychain::Prompt::never).value);
}

void AccountViewsTest::securityRows_data()
{
    using namespace constants;
    QTest::addColumn<QJsonObject>("status");
    QTest::addColumn<QString>("doorLock");
    QTest::addColumn<QString>("doorLockColor");
    QTest::addColumn<QString>("online");
    QTest::addColumn<QString>("onlineColor");
    QTest::newRow("locked, online") << QJsonObject{{doorLockKey(), "0"}, {onlineKey(), "1"}} << "已锁"
                                    << "tertiary"
                                    << "在线"
                                    << "success";
    QTest::newRow("unlocked, offline") << QJsonObject{{doorLockKey(), "1"}, {onlineKey(), "0"}} << "未锁"
                                       << "accent"
                                       << "离线"
                                       << "tertiary";
    QTest::newRow("other lock value, no online value")
        << QJsonObject{{doorLockKey(), "2"}, {onlineKey(), QJsonValue(QJsonValue::Null)}} << "-"
        << "accent"
        << "离线"
        << "tertiary";
    QTest::newRow("numbers") << QJsonObject{{doorLockKey(), 0}, {onlineKey(), 1}} << "已锁"
                             << "tertiary"
                             << "在线"
                             << "success";
}

// The rows follow the car's status as the store reads it.
void AccountViewsTest::securityRows()
{
    QFETCH(QJsonObject, status);
    QFETCH(QString, doorLock);
    QFETCH(QString, doorLockColor);
    QFETCH(QString, online);
    QFETCH(QString, onlineColor);
    const auto colour = [this](const QString& role) {
        return role == u"success" ? m_theme->success()
            : role == u"accent"   ? m_theme->accent()
                                  : m_theme->textTertiary();
    };
    setStatus(status);
    openOn(ShellPage::Security);
    QCOMPARE(m_view.item(QStringLiteral("subPageHeader"))->property("title").toString(), QStringLiteral("安全性"));
    QTRY_COMPARE(rowValue(QStringLiteral("doorLockRow")), doorLock);
    QCOMPARE(rowColor(QStringLiteral("doorLockRow")), colour(doorLockColor));
    QCOMPARE(rowValue(QStringLiteral("onlineRow")), online);
    QCOMPARE(rowColor(QStringLiteral("onlineRow")), colour(onlineColor));
    QCOMPARE(rowValue(QStringLiteral("pinRow")), QStringLiteral("未验证"));
    QCOMPARE(rowColor(QStringLiteral("pinRow")), m_theme->textTertiary());
    const QByteArray tag = QTest::currentDataTag();
    if (tag != "locked, online" && tag != "unlocked, offline")
        return;
    const QString shots = tag == "locked, online" ? QStringLiteral("security") : QStringLiteral("security-unlocked");
    m_view.screenshots(shots);
    // The values are drawn in their colours on either background: the door lock's
    // accent, the online row's success.
    const QString row = tag == "locked, online" ? QStringLiteral("onlineRow") : QStringLiteral("doorLockRow");
    const auto drawn = [&] { return tag == "locked, online" ? m_theme->success() : m_theme->accent(); };
    const QColor onDark = drawn();
    Settings::instance().setBgChoice(BgChoice::white);
    const QColor onLight = drawn();
    storedsettings::store("bgChoice", QVariant());
    const QRectF area = valueArea(m_view.item(row));
    const QString stem = QStringLiteral(TOVREN_ARTIFACT_DIR "/") + shots;
    QVERIFY(anyPixelNear(QImage(stem + QStringLiteral("-dark.png")), area, onDark));
    QVERIFY(anyPixelNear(QImage(stem + QStringLiteral("-light.png")), area, onLight));
}

// A verification while the page shows turns the PIN row without leaving it.
void AccountViewsTest::pinRowFollowsTheVerification()
{
    openOn(ShellPage::Security);
    QCOMPARE(rowValue(QStringLiteral("pinRow")), QStringLiteral("未验证"));
    waitForTask(m_view.store()->commands()->verifyPin(m_cloud.account.controlPin, false));
    QTRY_COMPARE(rowValue(QStringLiteral("pinRow")), QStringLiteral("已验证（有效期内）"));
    QCOMPARE(rowColor(QStringLiteral("pinRow")), m_theme->success());
    m_view.screenshots(QStringLiteral("security-verified"));
}

QTEST_MAIN(AccountViewsTest)
#include "test_accountviews.moc"

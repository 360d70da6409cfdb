#include "core/coretypes.h"
#include "core/shellnavigator.h"
#include "shell/components/textwrap.h"
#include "shell/instance/appinstance.h"
#include "shell/instanceforeign.h"
#include "shell/nativebackground.h"
#include "shell/shellrules.h"
#include "shell/splash/splashdone.h"
#include "shell/splashsequence.h"

#include "async/waitfortask.h"
#include "cloud/controlpin.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "defaults/defaults.h"
#include "preferences/settings.h"
#include "support/storedsettings.h"

#include "store/storetestsupport.h"
#include "viewtest/backways.h"
#include "viewtest/viewharness.h"

#include <QDeadlineTimer>
#include <QEasingCurve>
#include <QFont>
#include <QGuiApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include <xcb/xcb.h>

namespace {

// Where a key is pressed, for the desktop keys' table.
enum class KeyPlace { Login, PinSheet, ConfirmCard, LogoutDialog, SubPage, Home };

// Watches the swap between the login page and the shell frame by frame, with their
// opacities as each frame's animations have left them: how many frames show both, and
// how far, in any frame, the two opacities stray from adding up to one (a cross-fade
// gives the page that comes what the page that goes gives up).
class SwapProbe {
public:
    SwapProbe(QQuickWindow* window, QQuickItem* login, QQuickItem* shell)
        : m_connection(QObject::connect(window, &QQuickWindow::afterAnimating, window, [this, login, shell] {
              ++m_frames;
              if (login->opacity() > 0 && shell->opacity() > 0) {
                  ++m_both;
                  m_worstSum = std::max(m_worstSum, std::abs(login->opacity() + shell->opacity() - 1));
              }
          }))
    {
    }
    ~SwapProbe() { QObject::disconnect(m_connection); }
    SwapProbe(const SwapProbe&) = delete;
    SwapProbe& operator=(const SwapProbe&) = delete;

    int frames() const { return m_frames; }
    int both() const { return m_both; }
    double worstSum() const { return m_worstSum; }

private:
    int m_frames = 0;
    int m_both = 0;
    double m_worstSum = 0;
    QMetaObject::Connection m_connection;
};

// A store and an instance of the test's own for a window the test makes itself (not the
// harness's), set as the app sets them, and an engine that finds the app's modules.
struct OwnWindowApp {
    AppStore store;
    AppInstance instance;
    // Made once both are set, and gone before they are unset.
    std::unique_ptr<QQmlApplicationEngine> engine;

    OwnWindowApp()
    {
        AppStoreForeign::setInstance(&store);
        AppInstanceForeign::setInstance(&instance);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    ~OwnWindowApp()
    {
        engine.reset();
        AppStoreForeign::setInstance(nullptr);
        AppInstanceForeign::setInstance(nullptr);
    }
    OwnWindowApp(const OwnWindowApp&) = delete;
    OwnWindowApp& operator=(const OwnWindowApp&) = delete;
};

} // namespace

Q_DECLARE_METATYPE(KeyPlace)

// The window as the owner sees it: the real QML under Xvfb, driven by mouse and keys,
// against the fake cloud and the test keyring. Screenshots go to the artefacts folder.
class ShellViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void splashHandsOverOnce();
    void loginFlow();
    void pinSheet();
    void pinSheetClosesFirst_data();
    void pinSheetClosesFirst();
    void linkUnderThePinSheet_data();
    void linkUnderThePinSheet();
    void confirmationCard();
    void linkWhileTheCardShows();
    void tapBeforeTheCardIsOnScreen();
    void edgeSwipeAndLinks();
    void entriesOverAPage();
    void refreshStopsInTheBackground();
    void startLinkWaitsForTheShell();
    void desktopKeys_data();
    void desktopKeys();
    void swapCrossFades_data();
    void swapCrossFades();
    void wideWindow();
    void heroCoversItsArea_data();
    void heroCoversItsArea();
    void baseColourUntilTheContentMounts_data();
    void baseColourUntilTheContentMounts();
    void pagesWaitForTheFirstFrame();

private:
    CloudSim& sim() { return m_cloud.sim(); }
    // Opens the window on a store made now (signed in when a session is stored), with
    // the splash tapped away.
    void open(bool signedIn, const QString& startLink = QString());
    struct PinSheetParts {
        ShellNavigator* navigator = nullptr;
        QQuickItem* container = nullptr;
        StoreCommands* commands = nullptr;
        QQuickItem* sheet = nullptr;
        QQuickItem* panel = nullptr;
    };
    PinSheetParts showPinSheet(bool overPage);

    storetest::DemoCloud m_cloud;
    ViewHarness m_view;
};

void ShellViewsTest::initTestCase()
{
    QVERIFY(m_cloud.root.isValid());
    m_cloud.start(QStringLiteral("test-shellviews"));
    ViewHarness::prepareProcess(QStringLiteral("views"));
}

void ShellViewsTest::cleanupTestCase()
{
    m_cloud.stop();
}

void ShellViewsTest::init()
{
    QVERIFY(m_cloud.beginCase(storetest::DemoCloud::Pin::none));
}

void ShellViewsTest::cleanup()
{
    m_view.close();
}

void ShellViewsTest::open(bool signedIn, const QString& startLink)
{
    if (signedIn)
        saveSession(storetest::demoSession(m_cloud.account, ControlChannel::skyvane), Keychain::Prompt::never);
    m_view.open(startLink);
}

// The splash covers the window at start and hands over once per process; the content
// under it is the login page without a session.
void ShellViewsTest::splashHandsOverOnce()
{
    QSignalSpy done(&SplashDone::instance(), &SplashDone::tovrenSplashDone);
    m_view.load();
    QQuickItem* splash = m_view.item(QStringLiteral("splash"));
    QVERIFY(splash);
    QVERIFY(splash->isVisible());
    m_view.saveShot(QStringLiteral("splash.png"));
    // The artwork's emblem is light against the dark sky.
    const QImage shot = m_view.window()->grabWindow();
    QVERIFY(qGray(shot.pixel(195 * shot.width() / 390, 306 * shot.height() / 844)) > 150);
    QVERIFY(qGray(shot.pixel(20, 40)) < 60);

    QTRY_VERIFY_WITH_TIMEOUT(!splash->isVisible(), 5000); // the timeline ends by itself
    QVERIFY(SplashDone::isDone());
    QVERIFY(done.size() <= 1); // once per process (an earlier window may have sent it)
    QVERIFY(m_view.item(QStringLiteral("loginLoader"))->property("active").toBool());
    QVERIFY(!m_view.item(QStringLiteral("shellLoader"))->property("active").toBool());
}

// The number is checked before a code is asked for; a sent code counts down; the
// login shows the shell.
void ShellViewsTest::loginFlow()
{
    open(false);
    QTRY_VERIFY(m_view.item(QStringLiteral("phoneField")));
    m_view.screenshots(QStringLiteral("login"));
    {
        // The hero shows the car on the page's own colour: the page colour at the hero's
        // corners, the car (neither page colour) in its middle, on either page colour.
        QQuickItem* hero = m_view.item(QStringLiteral("heroCar"));
        QTRY_COMPARE(hero->property("status").toInt(), 1); // Image.Ready
        const QRectF area = ViewHarness::sceneRect(hero);
        const auto probeHero = [&](QColor page) {
            const QImage shot = m_view.grab();
            for (const QPointF corner : {area.topLeft() + QPointF(4, 4), area.topRight() + QPointF(-4, 4)})
                QVERIFY2(ViewHarness::pixelNear(shot.pixel(corner.toPoint()), page, 4),
                         qPrintable(QColor(shot.pixel(corner.toPoint())).name()));
            int car = 0;
            for (int x = int(area.left()) + 40; x < area.right() - 40; x += 4) {
                const QRgb pixel = shot.pixel(x, int(area.top() + area.height() * 0.4));
                car += ViewHarness::pixelNear(pixel, page, 24) ? 0 : 1;
            }
            QVERIFY2(car > (area.width() - 80) / 4 / 2, qPrintable(QString::number(car)));
        };
        probeHero(QColor(0x35, 0x35, 0x3A));
        Settings::instance().setBgChoice(BgChoice::white);
        probeHero(QColor(255, 255, 255));
        storedsettings::store("bgChoice", QVariant());
    }
    {
        // The note breaks at its dot into two even lines, not before a lone 车控凭证.
        QQuickItem* note = m_view.item(QStringLiteral("loginNote"));
        const QStringList lines =
            TextWrap::lines(note->property("text").toString(), note->property("font").value<QFont>(), note->width());
        QCOMPARE(note->property("lineCount").toInt(), lines.size());
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.first().endsWith(QStringLiteral("· ")), qPrintable(lines.join(u'|')));
        QVERIFY(note->width() <= 390 - 88);
    }

    m_view.typeInto(QStringLiteral("phoneField"), QStringLiteral("1380013800"));
    m_view.click(QStringLiteral("codeButton"));
    QTRY_COMPARE(m_view.item(QStringLiteral("smsError"))->property("text").toString(),
                 QStringLiteral("先填正确的手机号"));
    QVERIFY(sim().recorded(QStringLiteral("account.smsCode")).isEmpty());

    m_view.typeInto(QStringLiteral("phoneField"), QStringLiteral("0"));
    m_view.click(QStringLiteral("codeButton"));
    QTRY_COMPARE(m_view.item(QStringLiteral("smsHint"))->property("text").toString(), QStringLiteral("验证码已发送"));
    QVERIFY(!m_view.item(QStringLiteral("smsError"))->isVisible());
    QTRY_VERIFY(m_view.item(QStringLiteral("codeButton"))->property("enabled").toBool() == false);

    // A wrong code shows the store's error under the form.
    m_view.typeInto(QStringLiteral("codeField"), QStringLiteral("000000"));
    m_view.click(QStringLiteral("loginButton"));
    QTRY_VERIFY(m_view.item(QStringLiteral("loginError"))->isVisible());
    m_view.screenshots(QStringLiteral("login-errors"));

    waitForTask(m_view.store()->requestSmsCode(m_cloud.account.phone));
    QQuickItem* code = m_view.item(QStringLiteral("codeField"));
    code->setProperty("text", QString());
    m_view.typeInto(QStringLiteral("codeField"), m_cloud.account.smsCode);
    QQuickItem* login = m_view.item(QStringLiteral("loginLoader"));
    QQuickItem* shell = m_view.item(QStringLiteral("shellLoader"));
    SwapProbe probe(m_view.window(), login, shell);
    m_view.click(QStringLiteral("loginButton"));
    QTRY_VERIFY(m_view.store()->hasSession());
    QTRY_VERIFY(shell->property("active").toBool());
    QTRY_VERIFY(!login->property("active").toBool());
    QTRY_COMPARE(shell->opacity(), 1.0);
    // The login page faded into the shell: both showed while they crossed.
    QVERIFY(probe.both() > 0);
    QVERIFY2(probe.worstSum() < 0.02, qPrintable(QString::number(probe.worstSum())));
    QTRY_VERIFY(m_view.item(QStringLiteral("homePage")));
    QTRY_VERIFY(!m_view.store()->isLoggingIn());
    m_view.screenshots(QStringLiteral("shell-home"));
}

// A command without a token opens the PIN sheet; a bad PIN shows the error and empties
// the field; the right one runs the command and closes the sheet; cancel drops it.
void ShellViewsTest::pinSheet()
{
    open(true);
    m_view.store()->commands()->requestAction(CarActionId::lock);
    QQuickItem* sheet = m_view.item(QStringLiteral("pinSheet"));
    QTRY_VERIFY(sheet->isVisible());
    QQuickItem* field = m_view.item(QStringLiteral("pinField"));
    QTRY_VERIFY(field->hasActiveFocus());
    QVERIFY(!m_view.item(QStringLiteral("pinConfirm"))->isEnabled());
    m_view.screenshots(QStringLiteral("pin-sheet"));
    {
        // Empty, the caret stands just before the centred placeholder, not in it.
        QQuickItem* placeholder = field->findChild<QQuickItem*>(QStringLiteral("placeholder"));
        QQuickItem* input = nullptr;
        for (QQuickItem* child : field->childItems())
            input = child->property("cursorRectangle").isValid() ? child : input;
        QVERIFY(placeholder && input);
        const qreal caret = input->mapToScene(input->property("cursorRectangle").toRectF().topRight()).x();
        const qreal glyphs = placeholder->mapToScene(QPointF(0, 0)).x()
            + (placeholder->width() - placeholder->property("contentWidth").toReal()) / 2;
        QVERIFY2(caret <= glyphs + 0.5 && caret >= glyphs - 6,
                 qPrintable(QStringLiteral("%1 %2").arg(caret).arg(glyphs)));
    }

    m_view.typeText(QStringLiteral("123"));
    QTRY_VERIFY(m_view.item(QStringLiteral("pinConfirm"))->isEnabled());
    m_view.click(QStringLiteral("pinConfirm"));
    QTRY_COMPARE(m_view.item(QStringLiteral("pinError"))->property("text").toString(),
                 QStringLiteral("PIN 为 4–8 位数字"));
    QTRY_COMPARE(field->property("text").toString(), QString());
    m_view.screenshots(QStringLiteral("pin-sheet-error"));

    m_view.typeText(m_cloud.account.controlPin);
    m_view.click(QStringLiteral("pinConfirm"));
    QTRY_VERIFY(!m_view.store()->commands()->pinSheetPresented());
    QTRY_VERIFY(!sheet->isVisible());
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.lock")).size(), 1);

    // With the token gone, the next command asks again; cancel drops it.
    m_view.close();
    open(true);
    m_view.store()->commands()->requestAction(CarActionId::unlock);
    QTRY_VERIFY(m_view.item(QStringLiteral("pinSheet"))->isVisible());
    m_view.click(QStringLiteral("pinCancel"));
    QTRY_VERIFY(!m_view.store()->commands()->pinSheetPresented());
    QVERIFY(!m_view.store()->commands()->pendingRun());

    // A tap on the dimmed screen dismisses the sheet and drops the command too.
    m_view.store()->commands()->requestAction(CarActionId::unlock);
    QTRY_VERIFY(m_view.item(QStringLiteral("pinSheet"))->isVisible());
    QTest::qWait(350);
    m_view.tapAt(QPointF(195, 120));
    QTRY_VERIFY(!m_view.store()->commands()->pinSheetPresented());
    QVERIFY(!m_view.store()->commands()->pendingRun());
}

void ShellViewsTest::pinSheetClosesFirst_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("overPage");
    // The swipes start over the dimming and over the sheet.
    const QStringList ways = backways::ways({300, 650});
    for (const QString& way : ways)
        QTest::addRow("%s over a page", qPrintable(way)) << way << true;
    QTest::newRow("Escape over home") << "Escape" << false;
    QTest::newRow("swipe at 650 over home") << "swipe at 650" << false;
}

// The window with the PIN sheet a lock asks for fully up and typed into, over the detail
// page or over home.
ShellViewsTest::PinSheetParts ShellViewsTest::showPinSheet(bool overPage)
{
    PinSheetParts parts;
    [&] {
        open(true);
        parts.navigator = qobject_cast<ShellNavigator*>(m_view.object(QStringLiteral("navigator")));
        QVERIFY(parts.navigator);
        parts.container = m_view.item(QStringLiteral("pageContainer"));
        if (overPage) {
            parts.navigator->go(ShellPage::Detail);
            QTRY_COMPARE(parts.container->opacity(), 1.0);
        }
        parts.commands = m_view.store()->commands();
        parts.commands->requestAction(CarActionId::lock);
        parts.sheet = m_view.item(QStringLiteral("pinSheet"));
        QTRY_VERIFY(parts.sheet->isVisible());
        QTRY_VERIFY(m_view.item(QStringLiteral("pinField"))->hasActiveFocus());
        parts.panel = ViewHarness::itemInside(parts.sheet, QStringLiteral("sheetPanel"));
        QTRY_COMPARE(parts.panel->y(), parts.sheet->height() - 352);
    }();
    return parts;
}

// The PIN sheet the store asks for lies over the page shown, home included: Escape,
// Alt+Left and the edge swipe close it first, and this dismissal drops the waiting
// command; then back leaves the page.
void ShellViewsTest::pinSheetClosesFirst()
{
    QFETCH(QString, way);
    QFETCH(bool, overPage);
    const auto [navigator, container, commands, sheet, panel] = showPinSheet(overPage);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(navigator->depth(), overPage ? 3 : 2);
    QVERIFY(navigator->pinSheetOpen());

    backways::goBack(m_view, way);
    QTRY_VERIFY(!commands->pinSheetPresented());
    QVERIFY(!commands->pendingRun());
    QTRY_VERIFY(!sheet->isVisible());
    QVERIFY(!navigator->pinSheetOpen());
    QCOMPARE(navigator->page(), overPage ? ShellPage::Detail : ShellPage::Home);
    QCOMPARE(navigator->depth(), overPage ? 2 : 1);
    QVERIFY(container->isVisible() == overPage);
    QTest::qWait(300);
    QVERIFY(sim().recorded(QStringLiteral("skyvane.lock")).isEmpty());
    if (!overPage)
        return;

    // Then the page.
    backways::goBack(m_view, way);
    QTRY_COMPARE(navigator->page(), ShellPage::Home);
    QTRY_VERIFY(!container->isVisible());
    QCOMPARE(navigator->depth(), 1);
}

void ShellViewsTest::linkUnderThePinSheet_data()
{
    QTest::addColumn<bool>("overPage");
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("page"); // the link's page
    QTest::newRow("status over home") << false << "tovrencar://status" << int(ShellPage::Detail);
    QTest::newRow("location over a page") << true << "tovrencar://location" << int(ShellPage::Location);
    QTest::newRow("refresh over a page") << true << "tovrencar://refresh" << int(ShellPage::Home);
}

// The PIN sheet is the store's: a link that arrives while it shows opens its page
// beneath it, the sheet stays with its waiting command, and the PIN typed then runs it.
void ShellViewsTest::linkUnderThePinSheet()
{
    QFETCH(bool, overPage);
    QFETCH(QString, link);
    QFETCH(int, page);
    const auto [navigator, container, commands, sheet, panel] = showPinSheet(overPage);
    if (QTest::currentTestFailed())
        return;

    emit m_view.instance()->linkReceived(link);
    QTRY_COMPARE(int(navigator->page()), page);
    const bool subPage = page != ShellPage::Home;
    QTRY_COMPARE(container->opacity(), subPage ? 1.0 : 0.0);
    if (subPage)
        QCOMPARE(m_view.item(QStringLiteral("subPageHeader"))->property("title").toString(),
                 ShellRules::pageTitle(ShellPage::Page(page)));
    // The sheet has stayed where it was, over the link's page, with its command.
    QVERIFY(commands->pinSheetPresented());
    QVERIFY(commands->pendingRun());
    QVERIFY(navigator->pinSheetOpen());
    QVERIFY(sheet->isVisible());
    QCOMPARE(panel->y(), sheet->height() - 352);
    m_view.screenshots(QStringLiteral("pin-sheet-under-link-")
                       + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));

    QTRY_VERIFY(m_view.item(QStringLiteral("pinField"))->hasActiveFocus());
    m_view.typeText(m_cloud.account.controlPin);
    m_view.click(QStringLiteral("pinConfirm"));
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.lock")).size(), 1);
    QTRY_VERIFY(!commands->pinSheetPresented());
    QTRY_VERIFY(!sheet->isVisible());
    QVERIFY(!navigator->pinSheetOpen());
    QCOMPARE(int(navigator->page()), page);
    QCOMPARE(navigator->depth(), subPage ? 2 : 1);
}

// With confirmation on the card names the command; its dimmed screen swallows taps;
// cancel drops it, confirm runs it.
void ShellViewsTest::confirmationCard()
{
    Settings::instance().setControlConfirm(true);
    open(true);
    m_view.store()->commands()->requestAction(CarActionId::lock);
    QQuickItem* card = m_view.item(QStringLiteral("confirmCard"));
    QTRY_VERIFY(card->isVisible());
    QCOMPARE(m_view.item(QStringLiteral("title"))->property("text").toString(), QStringLiteral("确认上锁"));
    m_view.screenshots(QStringLiteral("confirm-card"));
    // The card's dialog is drawn over the dim layer.
    const QImage shot = m_view.window()->grabWindow();
    QVERIFY(qGray(shot.pixel(shot.width() / 2, shot.height() / 2)) != qGray(shot.pixel(10, 10)));

    m_view.tapAt(QPointF(195, 100));
    QTest::qWait(200);
    QVERIFY(m_view.store()->commands()->hasPendingConfirm());

    m_view.click(QStringLiteral("cancelButton"));
    QTRY_VERIFY(!m_view.store()->commands()->hasPendingConfirm());
    QTRY_VERIFY(!card->isVisible());

    QVERIFY(saveControlPin(m_cloud.account.controlPin, Keychain::Prompt::never));
    m_view.store()->commands()->requestAction(CarActionId::lock);
    QTRY_VERIFY(card->isVisible());
    m_view.waitConfirmOnScreen();
    m_view.click(QStringLiteral("confirmButton"));
    QTRY_VERIFY(!m_view.store()->commands()->hasPendingConfirm());
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.lock")).size(), 1);
}

// A link that arrives while the card shows never puts its command under the owner's
// finger: the tap on the card runs nothing, and the card comes back with the link's
// command.
void ShellViewsTest::linkWhileTheCardShows()
{
    open(true);
    QVERIFY(saveControlPin(m_cloud.account.controlPin, Keychain::Prompt::never));
    emit m_view.instance()->linkReceived(QStringLiteral("tovrencar://unlock"));
    QQuickItem* card = m_view.item(QStringLiteral("confirmCard"));
    QTRY_COMPARE(card->property("opacity").toDouble(), 1.0);
    QCOMPARE(m_view.item(QStringLiteral("title"))->property("text").toString(), QStringLiteral("确认解锁"));

    emit m_view.instance()->linkReceived(QStringLiteral("tovrencar://lock"));
    m_view.click(QStringLiteral("confirmButton"));
    QTest::qWait(300);
    QVERIFY(sim().recorded(QStringLiteral("skyvane.lock")).isEmpty());
    QCOMPARE(m_view.store()->commands()->pendingConfirmName(), QStringLiteral("上锁"));
    QTRY_COMPARE(card->property("opacity").toDouble(), 1.0);
    QCOMPARE(m_view.item(QStringLiteral("title"))->property("text").toString(), QStringLiteral("确认上锁"));

    m_view.waitConfirmOnScreen();
    m_view.click(QStringLiteral("confirmButton"));
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.lock")).size(), 1);
    QVERIFY(!m_view.store()->commands()->hasPendingConfirm());
}

// A link that replaces the request on the card: a tap on 确认 made once the card has
// taken the link's request in the scene, but before any frame has put that card on
// screen, runs nothing. The tap is made as the window starts its next frame, before it
// takes that frame from the scene. The card then comes on screen with the link's
// request, and a tap runs it once.
void ShellViewsTest::tapBeforeTheCardIsOnScreen()
{
    open(true);
    QVERIFY(saveControlPin(m_cloud.account.controlPin, Keychain::Prompt::never));
    StoreCommands* commands = m_view.store()->commands();
    QQuickWindow* window = m_view.window();
    QQuickItem* card = m_view.item(QStringLiteral("confirmCard"));
    QQuickItem* button = m_view.item(QStringLiteral("confirmButton"));
    emit m_view.instance()->linkReceived(QStringLiteral("tovrencar://lock"));
    QTRY_COMPARE(card->opacity(), 1.0);
    m_view.waitStill([card] { return card->opacity(); });

    emit m_view.instance()->linkReceived(QStringLiteral("tovrencar://unlock"));
    const QString unlock = commands->pendingConfirmId();
    const auto showsUnlock = [card, unlock] {
        return card->isVisible() && card->property("shownId").toString() == unlock;
    };
    // Whether a frame taken from the scene with the unlock card in it has been presented.
    // Frames are taken while the GUI thread waits, and swapped on the render thread.
    std::atomic<bool> taken = false;
    std::atomic<bool> presented = false;
    bool tapped = false;
    bool presentedAtTap = false;
    const QList<QMetaObject::Connection> hooks{
        connect(
            window, &QQuickWindow::beforeSynchronizing, window, [&] { taken = taken || showsUnlock(); },
            Qt::DirectConnection),
        connect(
            window, &QQuickWindow::frameSwapped, window, [&] { presented = presented || taken; }, Qt::DirectConnection),
        connect(window, &QQuickWindow::afterAnimating, window,
                [&] {
                    if (tapped || !showsUnlock())
                        return;
                    tapped = true;
                    presentedAtTap = presented;
                    const QPointF at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
                    QMouseEvent press(QEvent::MouseButtonPress, at, window->mapToGlobal(at), Qt::LeftButton,
                                      Qt::LeftButton, Qt::NoModifier);
                    QGuiApplication::sendEvent(window, &press);
                    QMouseEvent release(QEvent::MouseButtonRelease, at, window->mapToGlobal(at), Qt::LeftButton,
                                        Qt::NoButton, Qt::NoModifier);
                    QGuiApplication::sendEvent(window, &release);
                }),
    };
    const auto unhook = qScopeGuard([&hooks] {
        for (const QMetaObject::Connection& hook : hooks)
            QObject::disconnect(hook);
    });
    QTRY_VERIFY(tapped);
    QVERIFY(!presentedAtTap);
    QVERIFY(commands->hasPendingConfirm());
    QCOMPARE(commands->pendingConfirmId(), unlock);

    m_view.waitConfirmOnScreen();
    QVERIFY(presented);
    QCOMPARE(m_view.item(QStringLiteral("title"))->property("text").toString(), QStringLiteral("确认解锁"));
    QVERIFY(sim().recorded(QStringLiteral("skyvane.lock")).isEmpty());
    m_view.click(button);
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.lock")).size(), 1);
    QVERIFY(!commands->hasPendingConfirm());
}

// A link shows its page; a drag from the left edge goes back home, one from further in
// does not. A link that would move the car shows the card even with confirmation off.
void ShellViewsTest::edgeSwipeAndLinks()
{
    open(true);
    QQuickItem* container = m_view.item(QStringLiteral("pageContainer"));
    QVERIFY(!container->isVisible());

    emit m_view.instance()->linkReceived(QStringLiteral("tovrencar://status"));
    QTRY_VERIFY(container->isVisible());
    QTRY_COMPARE(container->property("opacity").toDouble(), 1.0);
    QCOMPARE(m_view.item(QStringLiteral("subPageHeader"))->property("title").toString(), QStringLiteral("车辆详情"));
    m_view.screenshots(QStringLiteral("sub-page"));

    const auto drag = [this](QPoint from, QPoint to) {
        QTest::mousePress(m_view.window(), Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(m_view.window(), from + (to - from) * step / 10, 10);
        QTest::mouseRelease(m_view.window(), Qt::LeftButton, Qt::NoModifier, to, 10);
    };
    drag(QPoint(40, 400), QPoint(160, 410)); // starts too far in
    QTest::qWait(300);
    QVERIFY(container->isVisible());
    drag(QPoint(10, 400), QPoint(130, 420));
    QTRY_VERIFY(!container->isVisible());

    emit m_view.instance()->linkReceived(QStringLiteral("tovrencar://location"));
    QTRY_COMPARE(m_view.item(QStringLiteral("subPageHeader"))->property("title").toString(),
                 QStringLiteral("车辆位置"));
    m_view.click(QStringLiteral("backButton"));
    QTRY_VERIFY(!container->isVisible());

    QVERIFY(saveControlPin(m_cloud.account.controlPin, Keychain::Prompt::never));
    emit m_view.instance()->linkReceived(QStringLiteral("tovrencar://unlock"));
    QTRY_VERIFY(m_view.item(QStringLiteral("confirmCard"))->isVisible());
    QCOMPARE(m_view.store()->commands()->pendingConfirmName(), QStringLiteral("解锁"));
    QTest::qWait(100);
    QVERIFY(sim().recorded(QStringLiteral("skyvane.lock")).isEmpty());
    m_view.click(QStringLiteral("cancelButton"));

    emit m_view.instance()->linkReceived(QStringLiteral("tovrencar://Lock"));
    QTest::qWait(100);
    QVERIFY(!m_view.store()->commands()->hasPendingConfirm());
}

// What a page opens over itself keeps the page as it was; back and the edge swipe
// close it first, and a link closes it and shows the link's page. (The entries name no
// sheet: the settings page opens a sheet that an entry names, over the header.)
void ShellViewsTest::entriesOverAPage()
{
    open(true);
    auto* navigator = qobject_cast<ShellNavigator*>(m_view.object(QStringLiteral("navigator")));
    QVERIFY(navigator);
    QQuickItem* container = m_view.item(QStringLiteral("pageContainer"));
    QObject* loader = m_view.object(QStringLiteral("pageLoader"));
    const auto shownPage = [loader] { return QPointer<QObject>(loader->property("item").value<QObject*>()); };
    const auto title = [this] { return m_view.item(QStringLiteral("subPageHeader"))->property("title").toString(); };

    navigator->go(ShellPage::Settings);
    QTRY_COMPARE(container->property("opacity").toDouble(), 1.0);
    const QPointer<QObject> settings = shownPage();
    QVERIFY(settings);
    navigator->push(ShellPage::Settings, QStringLiteral("entry-a"));
    navigator->push(ShellPage::Settings, QStringLiteral("entry-b"));
    m_view.click(QStringLiteral("backButton"));
    QCOMPARE(navigator->depth(), 3);
    m_view.drag(QPoint(10, 400), QPoint(130, 420));
    QCOMPARE(navigator->depth(), 2);
    QTest::qWait(300);
    QVERIFY(container->isVisible());
    QCOMPARE(title(), QStringLiteral("设置"));
    QCOMPARE(shownPage(), settings); // never made again

    navigator->push(ShellPage::Settings, QStringLiteral("entry-a"));
    emit m_view.instance()->linkReceived(QStringLiteral("tovrencar://status"));
    QCOMPARE(navigator->depth(), 2);
    QTRY_COMPARE(title(), QStringLiteral("车辆详情"));
    QTRY_VERIFY(!settings);
    m_view.click(QStringLiteral("backButton"));
    QTRY_VERIFY(!container->isVisible());
    QCOMPARE(navigator->depth(), 1);
}

// The 3 s loop runs while the window is shown and stops while it is hidden or
// minimised; showing it again refreshes at once.
void ShellViewsTest::refreshStopsInTheBackground()
{
    open(true);
    const auto reads = [this] { return sim().recorded(QStringLiteral("skyvane.status")).size(); };
    QTRY_VERIFY_WITH_TIMEOUT(reads() >= 3, 8000); // the first one and the loop's
    m_view.window()->showMinimized();
    // Stopped once the window is minimised and a read under way has been answered.
    QTRY_COMPARE(m_view.window()->visibility(), QWindow::Minimized);
    QTRY_VERIFY(!m_view.store()->isRefreshing());
    const qsizetype stopped = reads();
    QTest::qWait(3500);
    QCOMPARE(reads(), stopped);
    m_view.window()->showNormal();
    QTRY_COMPARE(reads(), stopped + 1);
}

// A link the app was started with is held until the shell exists, then handled; signed
// out it does nothing.
void ShellViewsTest::startLinkWaitsForTheShell()
{
    open(true, QStringLiteral("tovrencar://status"));
    QTRY_VERIFY(m_view.item(QStringLiteral("pageContainer"))->isVisible());
    QCOMPARE(m_view.item(QStringLiteral("subPageHeader"))->property("title").toString(), QStringLiteral("车辆详情"));
    m_view.close();

    clearStoredSession(Keychain::Prompt::never);
    open(false, QStringLiteral("tovrencar://lock"));
    QTRY_VERIFY(m_view.item(QStringLiteral("phoneField")));
    QCOMPARE(m_view.instance()->takePendingLink(), QString());
}

void ShellViewsTest::desktopKeys_data()
{
    QTest::addColumn<KeyPlace>("place");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // The key does what its place's button or gesture does; false: nothing happens.
    QTest::addColumn<bool>("acts");
    const int none = Qt::NoModifier;
    QTest::newRow("login: Enter logs in") << KeyPlace::Login << int(Qt::Key_Return) << none << true;
    QTest::newRow("login: keypad Enter logs in")
        << KeyPlace::Login << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
    QTest::newRow("login: Escape does nothing") << KeyPlace::Login << int(Qt::Key_Escape) << none << false;
    QTest::newRow("PIN sheet: Enter verifies") << KeyPlace::PinSheet << int(Qt::Key_Return) << none << true;
    QTest::newRow("PIN sheet: Escape dismisses") << KeyPlace::PinSheet << int(Qt::Key_Escape) << none << true;
    QTest::newRow("card: Escape cancels") << KeyPlace::ConfirmCard << int(Qt::Key_Escape) << none << true;
    QTest::newRow("card: Enter does not confirm") << KeyPlace::ConfirmCard << int(Qt::Key_Return) << none << false;
    QTest::newRow("dialog: Escape cancels") << KeyPlace::LogoutDialog << int(Qt::Key_Escape) << none << true;
    QTest::newRow("dialog: Enter does not log out") << KeyPlace::LogoutDialog << int(Qt::Key_Return) << none << false;
    QTest::newRow("sub-page: Escape goes back") << KeyPlace::SubPage << int(Qt::Key_Escape) << none << true;
    QTest::newRow("sub-page: Alt+Left goes back")
        << KeyPlace::SubPage << int(Qt::Key_Left) << int(Qt::AltModifier) << true;
    QTest::newRow("sub-page: Left alone stays") << KeyPlace::SubPage << int(Qt::Key_Left) << none << false;
    QTest::newRow("home: Escape stays") << KeyPlace::Home << int(Qt::Key_Escape) << none << false;
}

// A desktop has no on-screen keyboard's return key: Enter submits the login form and
// the PIN sheet; Escape dismisses the sheet, card or dialog on top (as their cancel
// does, and only that one) and goes back from a sub-page, as Alt+Left does.
void ShellViewsTest::desktopKeys()
{
    QFETCH(KeyPlace, place);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, acts);
    // Keys reach the window the desktop has made active.
    const auto press = [&] {
        m_view.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.window(), 30000));
        QTest::keyClick(m_view.window(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::qWait(300);
    };
    const auto navigator = [this] { return qobject_cast<ShellNavigator*>(m_view.object(QStringLiteral("navigator"))); };
    StoreCommands* commands = nullptr;

    switch (place) {
    case KeyPlace::Login:
        open(false);
        QTRY_VERIFY(m_view.item(QStringLiteral("phoneField")));
        waitForTask(m_view.store()->requestSmsCode(m_cloud.account.phone));
        m_view.typeInto(QStringLiteral("phoneField"), m_cloud.account.phone);
        m_view.typeInto(QStringLiteral("codeField"), m_cloud.account.smsCode);
        press();
        if (acts)
            QTRY_VERIFY(m_view.store()->hasSession());
        QTest::qWait(300);
        QCOMPARE(m_view.store()->hasSession(), acts);
        break;
    case KeyPlace::PinSheet:
        open(true);
        commands = m_view.store()->commands();
        commands->requestAction(CarActionId::lock);
        QTRY_VERIFY(m_view.item(QStringLiteral("pinField"))->hasActiveFocus());
        m_view.typeText(m_cloud.account.controlPin);
        press();
        QTRY_VERIFY(!commands->pinSheetPresented());
        QTRY_VERIFY(!m_view.item(QStringLiteral("pinSheet"))->isVisible());
        // Enter runs the waiting command, Escape drops it.
        if (key == Qt::Key_Escape) {
            QVERIFY(!commands->pendingRun());
            QTest::qWait(300);
            QVERIFY(sim().recorded(QStringLiteral("skyvane.lock")).isEmpty());
        } else {
            QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.lock")).size(), 1);
        }
        break;
    case KeyPlace::ConfirmCard:
        Settings::instance().setControlConfirm(true);
        open(true);
        commands = m_view.store()->commands();
        commands->requestAction(CarActionId::lock);
        QTRY_VERIFY(m_view.item(QStringLiteral("confirmCard"))->isVisible());
        press();
        QCOMPARE(commands->hasPendingConfirm(), !acts);
        QVERIFY(sim().recorded(QStringLiteral("skyvane.lock")).isEmpty());
        QCOMPARE(commands->pinSheetPresented(), false);
        if (acts)
            QTRY_VERIFY(!m_view.item(QStringLiteral("confirmCard"))->isVisible());
        break;
    case KeyPlace::LogoutDialog: {
        open(true);
        navigator()->go(ShellPage::Profile);
        QTRY_COMPARE(m_view.item(QStringLiteral("pageContainer"))->opacity(), 1.0);
        m_view.waitEntrances();
        m_view.drag(QPoint(195, 700), QPoint(195, 250)); // the button lies below the fold
        m_view.click(QStringLiteral("logoutButton"));
        QQuickItem* dialog = m_view.item(QStringLiteral("logoutDialog"));
        QTRY_VERIFY(dialog->property("open").toBool());
        press();
        QCOMPARE(dialog->property("open").toBool(), !acts);
        QVERIFY(m_view.store()->hasSession());
        // The dialog took the key: the page stays, and the next Escape goes back.
        QCOMPARE(navigator()->page(), ShellPage::Profile);
        if (acts) {
            press();
            QCOMPARE(navigator()->page(), ShellPage::Home);
        }
        break;
    }
    case KeyPlace::SubPage:
        open(true);
        navigator()->go(ShellPage::Detail);
        QTRY_VERIFY(m_view.item(QStringLiteral("pageContainer"))->isVisible());
        press();
        QCOMPARE(navigator()->page(), acts ? ShellPage::Home : ShellPage::Detail);
        if (acts)
            QTRY_VERIFY(!m_view.item(QStringLiteral("pageContainer"))->isVisible());
        break;
    case KeyPlace::Home:
        open(true);
        press();
        QCOMPARE(navigator()->page(), ShellPage::Home);
        QCOMPARE(navigator()->depth(), 1);
        QVERIFY(m_view.store()->hasSession());
        break;
    }
}

void ShellViewsTest::swapCrossFades_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("look"); // the page colour, and the picture of the swap
    QTest::newRow("logout: the shell into the login page") << true << QStringLiteral("dark");
    QTest::newRow("logout on white") << true << QStringLiteral("light");
    QTest::newRow("login: the login page into the shell") << false << QStringLiteral("dark");
    QTest::newRow("login on white") << false << QStringLiteral("light");
}

// The swap between the login page and the shell cross-fades: both fades run 0.35 s,
// eased in and out, side by side, so that both pages show during the swap and in each
// frame the page that comes is as opaque as the page that goes is clear.
void ShellViewsTest::swapCrossFades()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, look);
    if (look == u"light")
        Settings::instance().setBgChoice(BgChoice::white);
    const auto restore = qScopeGuard([] { storedsettings::store("bgChoice", QVariant()); });
    open(signedIn);
    QQuickItem* login = m_view.item(QStringLiteral("loginLoader"));
    QQuickItem* shell = m_view.item(QStringLiteral("shellLoader"));
    QQuickItem* going = signedIn ? shell : login;
    QQuickItem* coming = signedIn ? login : shell;
    QTRY_COMPARE(going->opacity(), 1.0);
    QCOMPARE(coming->opacity(), 0.0);
    for (const char* id : {"loginFade", "shellFade"}) {
        QObject* fade = qmlContext(login)->objectForName(QString::fromLatin1(id));
        QVERIFY2(fade, id);
        QCOMPARE(fade->property("duration").toInt(), 350);
        QCOMPARE(fade->property("easing").value<QEasingCurve>().type(), QEasingCurve::InOutQuad);
    }
    if (!signedIn) {
        QTRY_VERIFY(m_view.item(QStringLiteral("phoneField")));
        waitForTask(m_view.store()->requestSmsCode(m_cloud.account.phone));
    }

    SwapProbe probe(m_view.window(), login, shell);
    if (signedIn) {
        m_view.store()->logout();
    } else {
        m_view.typeInto(QStringLiteral("phoneField"), m_cloud.account.phone);
        m_view.typeInto(QStringLiteral("codeField"), m_cloud.account.smsCode);
        m_view.click(QStringLiteral("loginButton"));
    }
    QTRY_COMPARE(coming->opacity(), 1.0);
    QTRY_COMPARE(going->opacity(), 0.0);
    QTRY_VERIFY(!going->property("active").toBool());
    QVERIFY(probe.frames() > 0);
    QVERIFY2(probe.both() > 0, qPrintable(QString::number(probe.frames())));
    QVERIFY2(probe.worstSum() < 0.02, qPrintable(QString::number(probe.worstSum())));

    // A picture of the swap at its middle, to be looked at: the page that went made
    // again and both held at half (a busy machine draws too few frames to catch it).
    going->setProperty("active", true);
    QTRY_COMPARE(going->property("status").toInt(), 1); // Loader.Ready
    going->setOpacity(0.5);
    coming->setOpacity(0.5);
    m_view.waitStill([going] { return going->opacity(); });
    m_view.saveShot(QStringLiteral("swap-%1-%2.png").arg(signedIn ? u"logout" : u"login", look));
}

// In a window wider than a phone the pages and sheets stand in a column of the theme's
// readable width down its middle, the page colour beside them, on either page colour.
void ShellViewsTest::wideWindow()
{
    open(true);
    QQuickWindow* window = m_view.window();
    window->resize(1280, 800);
    QQuickItem* column = m_view.item(QStringLiteral("contentColumn"));
    QVERIFY(column);
    QTRY_COMPARE(ViewHarness::sceneRect(column), QRectF(360, 0, 560, 800));
    const auto inColumn = [](const QRectF& rect) { return rect.left() >= 360 && rect.right() <= 920; };
    const auto nearColour = [](QRgb pixel, QColor expected) { return ViewHarness::pixelNear(pixel, expected, 3); };

    // The deck's buttons: find car and lock at either end of the column, the engine in
    // its middle.
    QQuickItem* findCar = m_view.item(QStringLiteral("findCarButton"));
    QQuickItem* engine = m_view.item(QStringLiteral("engineButton"));
    QQuickItem* lock = m_view.item(QStringLiteral("lockButton"));
    m_view.waitStill([&] { return ViewHarness::sceneRect(lock); });
    const QRectF findRect = ViewHarness::sceneRect(findCar);
    const QRectF engineRect = ViewHarness::sceneRect(engine);
    const QRectF lockRect = ViewHarness::sceneRect(lock);
    QVERIFY(inColumn(findRect) && inColumn(lockRect));
    QCOMPARE(engineRect.center().x(), 640.0);
    QCOMPARE(findRect.center().x() + lockRect.center().x(), 1280.0);
    QVERIFY2(lockRect.right() - findRect.left() < 560,
             qPrintable(QStringLiteral("%1..%2").arg(findRect.left()).arg(lockRect.right())));
    const QRectF deck = ViewHarness::sceneRect(m_view.item(QStringLiteral("deckCard")));
    QVERIFY(inColumn(deck));
    const auto probeHome = [&](const QString& name, QColor page, QColor card) {
        m_view.saveShot(name);
        const QImage shot = m_view.grab();
        const int y = int(deck.center().y());
        // Beside the column the page colour, on either side, at the deck's height.
        for (const int x : {20, 300, 980, 1260})
            QVERIFY2(nearColour(shot.pixel(x, y), page),
                     qPrintable(QStringLiteral("%1: %2").arg(x).arg(QColor(shot.pixel(x, y)).name())));
        // The deck card's fill just inside the column.
        QVERIFY(nearColour(shot.pixel(int(deck.left()) + 6, y), card));
    };
    probeHome(QStringLiteral("wide-home-dark.png"), QColor(0x35, 0x35, 0x3A), QColor(42, 42, 46));
    Settings::instance().setBgChoice(BgChoice::white);
    probeHome(QStringLiteral("wide-home-light.png"), QColor(255, 255, 255), QColor(233, 233, 236));
    storedsettings::store("bgChoice", QVariant());

    // A settings row: its title and value within the column, the row centred.
    m_view.click(QStringLiteral("settingsButton"));
    QQuickItem* row = nullptr;
    QTRY_VERIFY((row = m_view.item(QStringLiteral("plateRow"))));
    m_view.waitStill([&] { return ViewHarness::sceneRect(row); });
    const QRectF rowRect = ViewHarness::sceneRect(row);
    QVERIFY(inColumn(rowRect));
    QCOMPARE(rowRect.center().x(), 640.0);
    const QRectF title = ViewHarness::sceneRect(ViewHarness::itemInside(row, QStringLiteral("rowTitle")));
    const QRectF value = ViewHarness::sceneRect(ViewHarness::itemInside(row, QStringLiteral("rowValue")));
    QVERIFY(inColumn(title) && inColumn(value));
    QVERIFY(title.left() < 640 && value.right() > 640);
    m_view.screenshots(QStringLiteral("wide-settings"));

    // A sheet stands in the column too, and the dimming reaches the window's edges.
    m_view.click(row);
    QQuickItem* sheet = nullptr;
    QTRY_VERIFY((sheet = m_view.item(QStringLiteral("settingsSheet"))) && sheet->property("open").toBool());
    QQuickItem* panel = sheet->findChild<QQuickItem*>(QStringLiteral("sheetPanel"));
    QVERIFY(panel);
    m_view.waitStill([&] { return ViewHarness::sceneRect(panel); });
    QCOMPARE(ViewHarness::sceneRect(panel).left(), 360.0);
    QCOMPARE(ViewHarness::sceneRect(panel).width(), 560.0);
    m_view.screenshots(QStringLiteral("wide-settings-sheet"));
    const QImage shot = m_view.grab();
    const QRgb side = shot.pixel(20, 100);
    QVERIFY2(qGray(side) < qGray(QColor(0x35, 0x35, 0x3A).rgb()) - 8, qPrintable(QColor(side).name()));
    m_view.click(QStringLiteral("sheetDone"));
    QTRY_VERIFY(!sheet->isVisible());

    // A dialog over a sub-page lies over the whole window as well, and stands in the column.
    qobject_cast<ShellNavigator*>(m_view.object(QStringLiteral("navigator")))->go(ShellPage::Profile);
    QTRY_VERIFY(m_view.item(QStringLiteral("logoutButton")));
    m_view.drag(QPoint(640, 700), QPoint(640, 150));
    m_view.click(QStringLiteral("logoutButton"));
    QQuickItem* dialog = m_view.item(QStringLiteral("logoutDialog"));
    QTRY_VERIFY(dialog->property("open").toBool());
    QQuickItem* dialogPanel = ViewHarness::itemInside(dialog, QStringLiteral("dialogPanel"));
    m_view.waitStill([&] { return ViewHarness::sceneRect(dialogPanel); });
    QCOMPARE(ViewHarness::sceneRect(dialogPanel).left(), 360.0);
    QCOMPARE(ViewHarness::sceneRect(dialogPanel).width(), 560.0);
    m_view.screenshots(QStringLiteral("wide-logout-dialog"));
    const QRgb dimmedSide = m_view.grab().pixel(20, 100);
    QVERIFY2(qGray(dimmedSide) < qGray(QColor(0x35, 0x35, 0x3A).rgb()) - 8, qPrintable(QColor(dimmedSide).name()));
    m_view.click(QStringLiteral("dialogCancel"));
    QTRY_VERIFY(!dialog->isVisible());
}

void ShellViewsTest::heroCoversItsArea_data()
{
    QTest::addColumn<int>("windowWidth");
    // Narrower than the picture's shape, the phone's width, and a window wider than the
    // pages' column.
    QTest::newRow("narrow") << 320;
    QTest::newRow("phone") << 390;
    QTest::newRow("wide") << 1280;
}

// Logged out, in a window of any width, the car picture covers the login page's hero
// area: kept in its shape (one scale on both axes), centred, what overflows cut off.
// Where the picture is clear the page colour shows through it, where it is the car the
// car shows, point by point as the picture so placed predicts, on either page colour;
// at the area's left and right edges the car reaches out to them, never a band of page
// colour beside a fitted picture.
void ShellViewsTest::heroCoversItsArea()
{
    QFETCH(int, windowWidth);
    open(false);
    m_view.window()->resize(windowWidth, 844);
    const qreal columnWidth = std::min<qreal>(windowWidth, 560);
    QTRY_COMPARE(ViewHarness::sceneRect(m_view.item(QStringLiteral("contentColumn"))).width(), columnWidth);
    QQuickItem* hero = nullptr;
    QTRY_VERIFY((hero = m_view.item(QStringLiteral("heroCar"))));
    QTRY_COMPARE(hero->property("status").toInt(), 1); // Image.Ready
    m_view.waitStill([hero] { return ViewHarness::sceneRect(hero); });
    const QRectF area = ViewHarness::sceneRect(hero);
    QCOMPARE(area.size(), QSizeF(columnWidth, 290));

    // The picture as drawn: as large as the area in one direction, larger in the other,
    // in the shape of the picture itself.
    const QImage picture =
        QImage(QStringLiteral(":/qt/qml/Tovren/Shell/images/HeroCar.png")).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!picture.isNull());
    const qreal paintedWidth = hero->property("paintedWidth").toReal();
    const qreal paintedHeight = hero->property("paintedHeight").toReal();
    const QString painted = QStringLiteral("%1 x %2").arg(paintedWidth).arg(paintedHeight);
    QVERIFY2(paintedWidth >= area.width() - 0.01 && paintedHeight >= area.height() - 0.01, qPrintable(painted));
    QVERIFY2(std::min(paintedWidth - area.width(), paintedHeight - area.height()) < 0.01, qPrintable(painted));
    QVERIFY2(std::abs(paintedWidth / paintedHeight - qreal(picture.width()) / picture.height()) < 0.01,
             qPrintable(painted));

    // The picture scaled once to cover the area and centred on it, over the area down to
    // where the fade begins to show: where it is clear or the car (with a margin round its
    // outline), and the car's outline there (its left, right and top).
    const qreal scale = std::max(area.width() / picture.width(), area.height() / picture.height());
    const QPointF origin = area.center() - QPointF(picture.width(), picture.height()) * scale / 2;
    const QRect scanned = QRectF(area.topLeft(), QSizeF(area.width(), area.height() * 0.6)).toRect();
    const auto carInPicture = [&](QPointF at, int minimum) {
        const QPoint source = ((at - origin) / scale).toPoint();
        return picture.rect().contains(source) && qAlpha(picture.pixel(source)) >= minimum;
    };
    enum class Ground { clear, car, edge };
    const auto groundAt = [&](QPointF at) {
        int clear = 0;
        int car = 0;
        for (const qreal dx : {-3.0, 0.0, 3.0})
            for (const qreal dy : {-3.0, 0.0, 3.0}) {
                clear += carInPicture(at + QPointF(dx, dy), 1) ? 0 : 1;
                car += carInPicture(at + QPointF(dx, dy), 255) ? 1 : 0;
            }
        return clear == 9 ? Ground::clear : car == 9 ? Ground::car : Ground::edge;
    };
    QRect predictedOutline;
    for (int y = scanned.top(); y <= scanned.bottom(); ++y)
        for (int x = scanned.left(); x <= scanned.right(); ++x)
            if (carInPicture(QPointF(x + 0.5, y + 0.5), 128))
                predictedOutline |= QRect(x, y, 1, 1);

    const auto probe = [&](const QString& shade, QColor page) {
        m_view.saveShot(
            QStringLiteral("login-hero-%1-%2.png").arg(QString::fromLatin1(QTest::currentDataTag()), shade));
        const QImage shot = m_view.grab();
        // Not the page colour: the car, though at the top the page colour lies over it.
        const auto carShownAt = [&](QPoint at) { return !ViewHarness::pixelNear(shot.pixel(at), page, 8); };
        int clearPoints = 0;
        int clearWrong = 0;
        int carPoints = 0;
        int carShown = 0;
        for (int y = scanned.top() + 2; y <= scanned.bottom(); y += 4) {
            for (int x = scanned.left() + 1; x < scanned.right(); x += 3) {
                switch (groundAt(QPointF(x + 0.5, y + 0.5))) {
                case Ground::clear:
                    ++clearPoints;
                    clearWrong += ViewHarness::pixelNear(shot.pixel(x, y), page, 6) ? 0 : 1;
                    break;
                case Ground::car:
                    ++carPoints;
                    carShown += carShownAt(QPoint(x, y)) ? 1 : 0;
                    break;
                case Ground::edge:
                    break;
                }
            }
        }
        QRect shownOutline;
        // The car shown within the outer eighth of the area on either side.
        int carLeft = 0;
        int carRight = 0;
        for (int y = scanned.top(); y <= scanned.bottom(); ++y)
            for (int x = scanned.left(); x <= scanned.right(); ++x)
                if (carShownAt(QPoint(x, y))) {
                    shownOutline |= QRect(x, y, 1, 1);
                    carLeft += x < area.left() + area.width() / 8 ? 1 : 0;
                    carRight += x > area.right() - area.width() / 8 ? 1 : 0;
                }
        const QString counts =
            QStringLiteral(
                "%1: clear %2 of %3 wrong, car %4 of %5 shown, edges %6 %7, car from %8,%9 to %10 (%11,%12 to %13)")
                .arg(shade)
                .arg(clearWrong)
                .arg(clearPoints)
                .arg(carShown)
                .arg(carPoints)
                .arg(carLeft)
                .arg(carRight)
                .arg(shownOutline.left())
                .arg(shownOutline.top())
                .arg(shownOutline.right())
                .arg(predictedOutline.left())
                .arg(predictedOutline.top())
                .arg(predictedOutline.right());
        QVERIFY2(clearPoints > 100 && carPoints > 100, qPrintable(counts));
        QVERIFY2(clearWrong <= clearPoints / 100, qPrintable(counts));
        QVERIFY2(carShown >= carPoints * 85 / 100, qPrintable(counts));
        QVERIFY2(carLeft > 0 && carRight > 0, qPrintable(counts));
        QVERIFY2(std::abs(shownOutline.left() - predictedOutline.left()) <= 3
                     && std::abs(shownOutline.right() - predictedOutline.right()) <= 3
                     && std::abs(shownOutline.top() - predictedOutline.top()) <= 3,
                 qPrintable(counts));
    };
    probe(QStringLiteral("dark"), QColor(0x35, 0x35, 0x3A));
    Settings::instance().setBgChoice(BgChoice::white);
    probe(QStringLiteral("light"), QColor(255, 255, 255));
    storedsettings::store("bgChoice", QVariant());
}

void ShellViewsTest::baseColourUntilTheContentMounts_data()
{
    QTest::addColumn<QString>("page");
    // Page colours no other window of the tests shows.
    QTest::newRow("dark") << QStringLiteral("#2B3140");
    QTest::newRow("light") << QStringLiteral("#D8E4C8");
}

// From the moment the desktop shows the window, before the app has drawn its first
// frame into it, the window is in the base colour (never black, never the page colour);
// its first frames show the splash over the base colour and nothing of the page colour.
// Only once the content is mounted does the window take the page colour, which then
// shows once the splash has gone: no flash of the page colour before the splash.
void ShellViewsTest::baseColourUntilTheContentMounts()
{
    QFETCH(QString, page);
    const QColor base(0x29, 0x27, 0x32);
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        QSKIP("the window is not an X11 one");
    Settings::instance().setBgCustomHex(page);
    Settings::instance().setBgChoice(BgChoice::custom);
    const auto restore = qScopeGuard([] {
        storedsettings::store("bgChoice", QVariant());
        storedsettings::store("bgCustomHex", QVariant());
    });
    // A connection of the test's own, as the desktop's compositor reads the window.
    xcb_connection_t* desktop = xcb_connect(nullptr, nullptr);
    const auto disconnect = qScopeGuard([desktop] { xcb_disconnect(desktop); });
    QVERIFY(!xcb_connection_has_error(desktop));

    // Told from the thread that draws the frames, for as long as the window lives.
    std::atomic<int> syncedWithContent = 0;
    std::atomic<int> frames = 0;

    // The window made and shown, and no event handled since: nothing drawn into it yet.
    OwnWindowApp app;
    QQmlApplicationEngine& engine = *app.engine;
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Shell/Main.qml")));
    QVERIFY(!engine.rootObjects().isEmpty());
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QVERIFY(window && window->isVisible());
    auto* content = window->findChild<QQuickItem*>(QStringLiteral("content"));
    auto* splash = window->findChild<QQuickItem*>(QStringLiteral("splash"));
    auto* native = window->findChild<NativeBackground*>();
    QVERIFY(content && splash && native);
    QVERIFY(!content->isVisible());
    // Frames as they are made (with the content mounted or not, read while the window's
    // items are held still for the frame) and as they are shown.
    connect(
        window, &QQuickWindow::beforeSynchronizing, this,
        [&syncedWithContent, content] { syncedWithContent += content->isVisible() ? 1 : 0; }, Qt::DirectConnection);
    connect(
        window, &QQuickWindow::frameSwapped, this, [&frames] { ++frames; }, Qt::DirectConnection);
    xcb_flush(x11->connection());
    const auto id = xcb_window_t(window->winId());
    const QSize size = window->size() * window->devicePixelRatio();
    // What the desktop shows of the whole window now, read through a connection.
    const auto shown = [&](xcb_connection_t* connection) {
        xcb_get_image_reply_t* image =
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0, uint16_t(size.width()),
                                              uint16_t(size.height()), ~0u),
                                nullptr);
        if (!image)
            return QImage();
        const auto release = qScopeGuard([image] { free(image); });
        if (xcb_get_image_data_length(image) != size.width() * size.height() * 4)
            return QImage();
        return QImage(xcb_get_image_data(image), size.width(), size.height(), QImage::Format_RGB32).copy();
    };
    const QList<QPoint> probes = {QPoint(4, 4), QPoint(size.width() - 4, 4),
                                  QPoint(size.width() / 2, size.height() / 2), QPoint(4, size.height() * 3 / 4),
                                  QPoint(size.width() - 4, size.height() - 4)};

    // Until the server has mapped it.
    QDeadlineTimer deadline(20000);
    for (;;) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(desktop, xcb_get_window_attributes(desktop, id), nullptr);
        QVERIFY(attributes);
        const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (viewable)
            break;
        QVERIFY2(!deadline.hasExpired(), "the window was not mapped");
    }
    const QImage beforeFirstFrame = shown(desktop);
    QVERIFY(!beforeFirstFrame.isNull());
    QCOMPARE(frames.load(), 0);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(beforeFirstFrame.save(QStringLiteral(TOVREN_ARTIFACT_DIR "/before-first-frame-%1.png").arg(tag)));
    for (const QPoint at : probes)
        QVERIFY2(
            ViewHarness::pixelNear(beforeFirstFrame.pixel(at), base, 2),
            qPrintable(
                QStringLiteral("%1,%2: %3").arg(at.x()).arg(at.y()).arg(QColor(beforeFirstFrame.pixel(at)).name())));
    QCOMPARE(window->color(), base);
    QCOMPARE(native->color(), base);

    // The frames shown before the content is mounted: the splash artwork over the base
    // colour, as the artwork drawn at the window's size has it, at every probe.
    QImageReader art(QStringLiteral(":/qt/qml/Tovren/Shell/images/SplashArt.svg"));
    art.setScaledSize(size);
    const QImage splashArt = art.read();
    QVERIFY2(!splashArt.isNull(), qPrintable(art.errorString()));
    QList<QImage> early;
    int read = 0;
    deadline = QDeadlineTimer(20000);
    while (syncedWithContent == 0) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (frames > read) {
            read = frames;
            // Read through the window's own connection, after all it has sent: the frame
            // that was drawn into it, however it was sent.
            const QImage now = shown(x11->connection());
            // Only while every frame made so far is one without the content.
            if (!now.isNull() && syncedWithContent == 0)
                early.append(now);
        }
        QVERIFY2(!deadline.hasExpired(), "the content was not mounted");
    }
    QVERIFY(!early.isEmpty());
    int splashShown = 0;
    for (qsizetype i = 0; i < early.size(); ++i) {
        if (i == 0)
            QVERIFY(early.first().save(QStringLiteral(TOVREN_ARTIFACT_DIR "/first-frame-%1.png").arg(tag)));
        bool allSplash = true;
        for (const QPoint at : probes) {
            const QRgb pixel = early[i].pixel(at);
            QVERIFY2(
                !ViewHarness::pixelNear(pixel, QColor(page), 6),
                qPrintable(
                    QStringLiteral("frame %1 at %2,%3: %4").arg(i).arg(at.x()).arg(at.y()).arg(QColor(pixel).name())));
            const bool isBase = ViewHarness::pixelNear(pixel, base, 2);
            const bool isSplash = ViewHarness::pixelNear(pixel, splashArt.pixel(at), 3);
            QVERIFY2(isBase || isSplash,
                     qPrintable(QStringLiteral("frame %1 at %2,%3: %4, the artwork %5")
                                    .arg(i)
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(QColor(pixel).name(), QColor(splashArt.pixel(at)).name())));
            allSplash = allSplash && isSplash;
        }
        splashShown += allSplash ? 1 : 0;
    }
    QVERIFY2(splashShown > 0, qPrintable(QString::number(early.size())));

    // Mounted, the content brings the page colour: the window's and its X11 background,
    // and, once the splash has gone, the page at the probes.
    QTRY_VERIFY(content->isVisible());
    QTRY_COMPARE(window->color(), QColor(page));
    QCOMPARE(native->color(), QColor(page));
    QTRY_VERIFY_WITH_TIMEOUT(!splash->isVisible(), 10000);
    QTRY_VERIFY(ViewHarness::pixelNear(window->grabWindow().pixel(4, 4), QColor(page), 2));
}

// The splash's timeline marks the content ready soon after it starts, but the pages are
// made only once the window has shown its first frame: a window not yet shown has
// drawn none, and makes none of them.
void ShellViewsTest::pagesWaitForTheFirstFrame()
{
    OwnWindowApp app;
    QQmlApplicationEngine& engine = *app.engine;
    engine.loadData(
        QByteArrayLiteral("import QtQuick\nimport Tovren.Shell\n"
                          "Window { width: 390; height: 844; visible: false; RootView { anchors.fill: parent } }"));
    QVERIFY(!engine.rootObjects().isEmpty());
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QVERIFY(window);
    auto* sequence = window->findChild<SplashSequence*>();
    auto* content = window->findChild<QQuickItem*>(QStringLiteral("content"));
    auto* login = window->findChild<QQuickItem*>(QStringLiteral("loginLoader"));
    auto* shell = window->findChild<QQuickItem*>(QStringLiteral("shellLoader"));
    QVERIFY(sequence && content && login && shell);
    const auto pageMade = [login, shell] {
        return login->property("active").toBool() || shell->property("active").toBool();
    };

    QTRY_VERIFY(sequence->contentReady() && app.store.sessionRestored());
    QVERIFY(!content->isVisible());
    QVERIFY(!pageMade());

    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(content->isVisible(), 20000);
    QTRY_VERIFY(pageMade());
}

QTEST_MAIN(ShellViewsTest)
#include "test_shellviews.moc"

#include "core/notificationpermission.h"
#include "core/shellnavigator.h"
#include "core/shellpage.h"
#include "shell/appidentity.h"
#include "shell/applifecycle.h"
#include "shell/linkrouter.h"
#include "shell/loginform.h"
#include "shell/pinentry.h"
#include "shell/presentedkey.h"
#include "shell/refreshloop.h"
#include "shell/shellrules.h"
#include "shell/splash/splashdone.h"
#include "shell/splashsequence.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloud/controlpin.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "defaults/defaults.h"
#include "support/storedsettings.h"

#include "store/storetestsupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;

// The rules and controllers of the window and the shell, without QML.
class ShellRulesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void backSwipe_data();
    void backSwipe();
    void pageTitles();
    void links_data();
    void links();

    void splashWithoutTap();
    void splashTaps_data();
    void splashTaps();

    void refreshLoop();

    void presentedKey_data();
    void presentedKey();

    void phoneNumber_data();
    void phoneNumber();
    void codeRequest();
    void loginForm();
    void pinEntry();

    void lifecycle();
    void notificationPermission();
    void appIdentity();

private:
    CloudSim& sim() { return m_cloud.sim(); }
    std::unique_ptr<AppStore> signedInStore();
    // The store's status requests so far.
    int statusReads() { return sim().recorded(QStringLiteral("skyvane.status")).size(); }

    storetest::DemoCloud m_cloud;
    std::unique_ptr<SteppedClock> m_clock;
};

void ShellRulesTest::initTestCase()
{
    QVERIFY(m_cloud.root.isValid());
    m_cloud.start(QStringLiteral("test-shellrules"));
}

void ShellRulesTest::cleanupTestCase()
{
    clearStoredSession(Keychain::Prompt::never);
    m_cloud.fixture.reset();
}

void ShellRulesTest::init()
{
    m_clock = std::make_unique<SteppedClock>(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::LocalTime));
    sim().clearScripts();
    sim().clearRecorded();
    clearStoredSession(Keychain::Prompt::never);
    deleteControlPin(Keychain::Prompt::never);
    storedsettings::store("controlConfirm", QVariant());
}

void ShellRulesTest::cleanup()
{
    Clock::setCurrent(nullptr);
    m_clock.reset();
}

std::unique_ptr<AppStore> ShellRulesTest::signedInStore()
{
    auto store = storetest::startedStore<AppStore>(storetest::demoSession(m_cloud.account, ControlChannel::skyvane));
    sim().clearRecorded();
    return store;
}

void ShellRulesTest::backSwipe_data()
{
    QTest::addColumn<double>("startX");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<bool>("back");
    QTest::newRow("from the edge") << 10.0 << 120.0 << 20.0 << true;
    QTest::newRow("start at 28") << 28.0 << 120.0 << 0.0 << false;
    QTest::newRow("just inside") << 27.9 << 70.1 << 59.9 << true;
    QTest::newRow("exactly 70") << 5.0 << 70.0 << 0.0 << false;
    QTest::newRow("drift 60") << 5.0 << 120.0 << 60.0 << false;
    QTest::newRow("drift up 60") << 5.0 << 120.0 << -60.0 << false;
    QTest::newRow("leftwards") << 5.0 << -120.0 << 0.0 << false;
}

void ShellRulesTest::backSwipe()
{
    QFETCH(double, startX);
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(bool, back);
    QCOMPARE(ShellRules::isBackSwipe(startX, dx, dy), back);
}

void ShellRulesTest::pageTitles()
{
    const QStringList titles{QString(), "车辆详情", "空调", "车辆位置", "安全性", "我的", "设置", "行程记录"};
    for (int page = ShellPage::Home; page <= ShellPage::Trips; ++page)
        QCOMPARE(ShellRules::pageTitle(page), titles[page]);
}

void ShellRulesTest::links_data()
{
    QTest::addColumn<QString>("link");
    // The pages open once the link is handled, from the settings page with a sheet.
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<QString>("confirmName");
    QTest::addColumn<int>("statusReads");
    const QList<int> unchanged{ShellPage::Home, ShellPage::Settings, ShellPage::Settings};
    QTest::newRow("unlock") << "tovrencar://unlock" << QList<int>{ShellPage::Home} << "解锁" << 0;
    QTest::newRow("lock") << "tovrencar://lock" << QList<int>{ShellPage::Home} << "上锁" << 0;
    QTest::newRow("status") << "tovrencar://status" << QList<int>{ShellPage::Home, ShellPage::Detail} << "" << 0;
    QTest::newRow("location") << "tovrencar://location" << QList<int>{ShellPage::Home, ShellPage::Location} << "" << 0;
    QTest::newRow("refresh") << "tovrencar://refresh" << QList<int>{ShellPage::Home} << "" << 1;
    QTest::newRow("refresh by path") << "tovrencar:/x/refresh" << QList<int>{ShellPage::Home} << "" << 1;
    QTest::newRow("case differs") << "tovrencar://Lock" << unchanged << "" << 0;
    QTest::newRow("unknown") << "tovrencar://open" << unchanged << "" << 0;
}

// Links that move the car always ask the owner first, even with confirmation off and a
// saved PIN that would otherwise send at once.
void ShellRulesTest::links()
{
    QFETCH(QString, link);
    QFETCH(QList<int>, pages);
    QFETCH(QString, confirmName);
    QFETCH(int, statusReads);

    auto store = signedInStore();
    QVERIFY(saveControlPin(m_cloud.account.controlPin, Keychain::Prompt::never));
    ShellNavigator navigator;
    navigator.go(ShellPage::Settings);
    navigator.push(ShellPage::Settings, QStringLiteral("notify"));
    LinkRouter router;
    router.setStore(store.get());
    router.setNavigator(&navigator);
    router.handle(link);
    QList<int> shown;
    for (const ShellNavigator::Entry& entry : navigator.entries())
        shown << entry.page;
    QCOMPARE(shown, pages);
    QCOMPARE(store->commands()->pendingConfirmName(), confirmName);
    QTRY_COMPARE(this->statusReads(), statusReads);
    QTest::qWait(50);
    QVERIFY(sim().recorded(QStringLiteral("skyvane.lock")).isEmpty());
    QVERIFY(sim().recorded(QStringLiteral("asd.publicKey")).isEmpty());
    if (!confirmName.isEmpty()) {
        store->commands()->confirmPending();
        QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.lock")).size(), 1);
    }
}

void ShellRulesTest::splashWithoutTap()
{
    Clock::setCurrent(m_clock.get());
    QVERIFY(!SplashDone::isDone());
    QSignalSpy done(&SplashDone::instance(), &SplashDone::tovrenSplashDone);
    SplashSequence sequence;
    sequence.start();
    const auto at = [&](int ms) { m_clock->advance(std::chrono::milliseconds(ms)); };
    at(49);
    QVERIFY(!sequence.contentReady());
    at(1);
    QVERIFY(sequence.contentReady());
    at(349);
    QVERIFY(!sequence.contentSettled());
    at(1); // 400
    QVERIFY(sequence.contentSettled());
    at(499);
    QVERIFY(!sequence.exitStarted());
    at(1); // 900: the first check finds the content settled
    QVERIFY(sequence.exitStarted());
    at(99);
    QVERIFY(!SplashDone::isDone());
    at(1); // 1000: the hand-over
    QVERIFY(SplashDone::isDone());
    QCOMPARE(done.size(), 1);
    at(349);
    QVERIFY(!sequence.splashGone());
    at(1); // 1350
    QVERIFY(sequence.splashGone());
    at(5000);
    QCOMPARE(done.size(), 1);
    QCOMPARE(m_clock->pending(), 0);
}

void ShellRulesTest::splashTaps_data()
{
    QTest::addColumn<int>("tapAt");
    QTest::addColumn<bool>("sheen");
    QTest::newRow("in the first 0.05 s") << 20 << false;
    QTest::newRow("during the sheen") << 950 << true;
    QTest::newRow("after the hand-over") << 1200 << true;
}

// A tap mounts the content and removes the splash at once; later timers change nothing.
void ShellRulesTest::splashTaps()
{
    QFETCH(int, tapAt);
    QFETCH(bool, sheen);
    Clock::setCurrent(m_clock.get());
    SplashSequence sequence;
    QSignalSpy changed(&sequence, &SplashSequence::changed);
    sequence.start();
    m_clock->advance(std::chrono::milliseconds(tapAt));
    sequence.finish();
    QVERIFY(sequence.contentReady());
    QVERIFY(sequence.contentSettled());
    QVERIFY(sequence.splashGone());
    QCOMPARE(sequence.exitStarted(), sheen);
    QVERIFY(SplashDone::isDone());
    const int changes = changed.size();
    m_clock->advance(5000ms);
    QCOMPARE(changed.size(), changes);
    QCOMPARE(sequence.exitStarted(), sheen);
}

// While active: a refresh at once, then one 3 s after each ended; inactive: none; a
// return refreshes at once.
void ShellRulesTest::refreshLoop()
{
    auto store = signedInStore();
    Clock::setCurrent(m_clock.get());
    RefreshLoop loop;
    loop.setStore(store.get());
    loop.setActive(true);
    QTRY_COMPARE(statusReads(), 1);
    QTRY_VERIFY(!store->isRefreshing());
    m_clock->advance(2999ms);
    QTest::qWait(50);
    QCOMPARE(statusReads(), 1);
    m_clock->advance(1ms);
    QTRY_COMPARE(statusReads(), 2);
    QTRY_VERIFY(!store->isRefreshing());

    loop.setActive(false);
    m_clock->advance(10000ms);
    QTest::qWait(50);
    QCOMPARE(statusReads(), 2);

    loop.setActive(true);
    QTRY_COMPARE(statusReads(), 3);
    QTRY_VERIFY(!store->isRefreshing());

    // Signed out, the loop ends at once.
    store->logout();
    loop.setActive(false);
    loop.setActive(true);
    m_clock->advance(10000ms);
    QTest::qWait(50);
    QCOMPARE(statusReads(), 3);
}

// A key counts once a presented frame has drawn its item whole: visible, at full
// opacity, its own and its parent's. What the scene holds reaches `presented` only
// with the next frame presented.
void ShellRulesTest::presentedKey_data()
{
    QTest::addColumn<double>("opacity");
    QTest::addColumn<double>("parentOpacity");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("counts");
    QTest::newRow("whole") << 1.0 << 1.0 << true << true;
    QTest::newRow("fading in") << 0.99 << 1.0 << true << false;
    QTest::newRow("under a fading parent") << 1.0 << 0.5 << true << false;
    QTest::newRow("hidden") << 1.0 << 1.0 << false << false;
}

void ShellRulesTest::presentedKey()
{
    QFETCH(double, opacity);
    QFETCH(double, parentOpacity);
    QFETCH(bool, visible);
    QFETCH(bool, counts);
    QQuickWindow window;
    window.resize(100, 100);
    QQuickItem parent;
    parent.setParentItem(window.contentItem());
    parent.setOpacity(parentOpacity);
    QQuickItem item;
    item.setParentItem(&parent);
    item.setSize(QSizeF(50, 50));
    item.setOpacity(opacity);
    item.setVisible(visible);
    PresentedKey key;
    key.setItem(&item);
    key.setKey(QStringLiteral("a"));
    QCOMPARE(key.presented(), QString());

    std::atomic<int> frames = 0;
    connect(
        &window, &QQuickWindow::frameSwapped, &window, [&frames] { ++frames; }, Qt::DirectConnection);
    // Two frames asked for: the first may have been taken from the scene before.
    const auto drawn = [&frames, &window] {
        const int before = frames;
        for (int n = 1; n <= 2; ++n) {
            window.update();
            QTRY_VERIFY(frames >= before + n);
        }
    };
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    drawn();
    QCOMPARE(key.presented(), counts ? QStringLiteral("a") : QString());

    // The scene moves on; the screen has not shown it yet.
    key.setKey(QStringLiteral("b"));
    item.setOpacity(1);
    parent.setOpacity(1);
    item.setVisible(true);
    QCOMPARE(key.presented(), counts ? QStringLiteral("a") : QString());
    QSignalSpy changed(&key, &PresentedKey::presentedChanged);
    drawn();
    QCOMPARE(key.presented(), QStringLiteral("b"));
    QTRY_VERIFY(!changed.isEmpty());
}

void ShellRulesTest::phoneNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("eleven digits from 1") << "13800138000" << true;
    QTest::newRow("ten digits") << "1380013800" << false;
    QTest::newRow("twelve digits") << "138001380000" << false;
    QTest::newRow("starting with 2") << "23800138000" << false;
    QTest::newRow("space before") << " 13800138000" << false;
    QTest::newRow("line feed after") << "13800138000\n" << false;
    QTest::newRow("empty") << "" << false;
}

void ShellRulesTest::phoneNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(LoginForm::isPhoneNumber(text), valid);
}

// The code button: the number check, the request, the 60 s countdown and the labels.
void ShellRulesTest::codeRequest()
{
    Clock::setCurrent(m_clock.get());
    AppStore store;
    LoginForm form;
    form.setStore(&store);
    QCOMPARE(form.codeButtonLabel(), QStringLiteral("获取验证码"));

    form.setPhone(QStringLiteral("1380013800"));
    form.sendCode();
    QCOMPARE(form.smsError(), QStringLiteral("先填正确的手机号"));
    QVERIFY(sim().recorded(QStringLiteral("account.smsCode")).isEmpty());

    form.setPhone(m_cloud.account.phone);
    form.sendCode();
    QVERIFY(form.sending());
    QCOMPARE(form.codeButtonLabel(), QStringLiteral("发送中"));
    QVERIFY(!form.codeButtonEnabled());
    QTRY_COMPARE(form.countdown(), 60);
    QCOMPARE(form.smsHint(), QStringLiteral("验证码已发送"));
    QCOMPARE(form.smsError(), QString());
    QCOMPARE(form.codeButtonLabel(), QStringLiteral("60s"));
    form.sendCode(); // disabled while counting down
    m_clock->advance(1000ms);
    QCOMPARE(form.codeButtonLabel(), QStringLiteral("59s"));
    m_clock->advance(58000ms);
    QCOMPARE(form.codeButtonLabel(), QStringLiteral("1s"));
    m_clock->advance(1000ms);
    QCOMPARE(form.codeButtonLabel(), QStringLiteral("获取验证码"));
    QVERIFY(form.codeButtonEnabled());

    // A failed request keeps the hint and adds its message; the button is free at once.
    sim().script(QStringLiteral("account.smsCode"), SimAnswer::raw(503, "down"), 1);
    form.sendCode();
    QTRY_VERIFY(!form.sending());
    QCOMPARE(form.smsHint(), QStringLiteral("验证码已发送"));
    QVERIFY(!form.smsError().isEmpty());
    QCOMPARE(form.countdown(), 0);
    QVERIFY(form.codeButtonEnabled());

    // A failed number check removes the hint.
    form.setPhone(QStringLiteral("2"));
    form.sendCode();
    QCOMPARE(form.smsHint(), QString());
    QCOMPARE(form.smsError(), QStringLiteral("先填正确的手机号"));
}

void ShellRulesTest::loginForm()
{
    AppStore store;
    LoginForm form;
    form.setStore(&store);
    // Empty fields still go to the store, whose failure shows.
    form.login();
    QTRY_VERIFY(!store.isLoggingIn());
    QVERIFY(!store.loginErrorText().isEmpty());
    QVERIFY(!store.hasSession());

    waitForTask(store.requestSmsCode(m_cloud.account.phone));
    form.setPhone(m_cloud.account.phone);
    form.setCode(m_cloud.account.smsCode);
    form.login();
    QVERIFY(store.isLoggingIn());
    QTRY_VERIFY(store.hasSession());
    QTRY_VERIFY(!store.isLoggingIn());
}

// The field empties after every verification, whatever its outcome; nothing is typed,
// or a verification runs: nothing to confirm.
void ShellRulesTest::pinEntry()
{
    auto store = signedInStore();
    PinEntry entry;
    entry.setStore(store.get());
    QVERIFY(!entry.canConfirm());
    store->commands()->startAction(CarActionId::lock);
    QTRY_VERIFY(store->commands()->pinSheetPresented());

    entry.setPin(QStringLiteral("123"));
    QVERIFY(entry.canConfirm());
    entry.verify();
    QTRY_COMPARE(entry.pin(), QString());
    QCOMPARE(store->commands()->pinErrorText(), QStringLiteral("PIN 为 4–8 位数字"));

    entry.setPin(m_cloud.account.controlPin);
    entry.verify();
    QVERIFY(!entry.canConfirm()); // verifying
    QTRY_COMPARE(entry.pin(), QString());
    QTRY_VERIFY(!store->commands()->pinSheetPresented());
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.lock")).size(), 1);
}

// Shown and not minimised is active, whatever the focus; hidden or minimised is the
// background, which asks for the next wake. Becoming active runs the check-in and the
// update check, which fetches only when the last one is more than six hours old.
void ShellRulesTest::lifecycle()
{
    auto store = signedInStore();
    QList<QList<QStringList>> scheduled;
    AppLifecycle::setBackgroundLauncher([&scheduled](const QList<QStringList>& commands) { scheduled << commands; });
    const QString lastCheckKey = QStringLiteral("update.lastCheckAt");
    Defaults::standard().remove(lastCheckKey);
    const auto updateReads = [this] { return sim().recorded(QStringLiteral("update.info")).size(); };
    const auto checkins = [this] { return sim().recorded(QStringLiteral("checkin.submit")).size(); };
    {
        QMutexLocker lock(&m_cloud.checkin.mutex);
        m_cloud.checkin.signedToday = false;
    }

    QWindow window;
    AppLifecycle lifecycle;
    lifecycle.setStore(store.get());
    lifecycle.setWindow(&window);
    QVERIFY(!lifecycle.active());
    QVERIFY(scheduled.isEmpty()); // the starting phase runs nothing

    window.show();
    QTRY_VERIFY(lifecycle.active());
    // The requests to the fake cloud take what a busy machine gives them.
    constexpr int cloudWait = 30000;
    QTRY_COMPARE_WITH_TIMEOUT(updateReads(), 1, cloudWait);
    // The day's check-in, once: the counts read before it and again after it.
    QTRY_COMPARE_WITH_TIMEOUT(checkins(), 1, cloudWait);
    QTRY_COMPARE_WITH_TIMEOUT(sim().recorded(QStringLiteral("checkin.points")).size(), 2, cloudWait);

    window.showMinimized();
    QTRY_VERIFY(!lifecycle.active());
    QCOMPARE(scheduled.size(), 1);
    QCOMPARE(scheduled.first().last().first(), QStringLiteral("systemd-run"));

    window.showNormal();
    QTRY_VERIFY(lifecycle.active());
    QTest::qWait(50);
    QCOMPARE(updateReads(), 1); // checked moments ago
    QCOMPARE(checkins(), 1); // checked in today

    window.hide();
    QTRY_VERIFY(!lifecycle.active());
    QCOMPARE(scheduled.size(), 2);

    const double sixHoursAgo = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 21600 - 1;
    Defaults::standard().setValue(lastCheckKey, sixHoursAgo);
    window.show();
    QTRY_VERIFY(lifecycle.active());
    QTRY_COMPARE_WITH_TIMEOUT(updateReads(), 2, cloudWait);
    QVERIFY(Defaults::standard().doubleValue(lastCheckKey).value_or(0) > sixHoursAgo);

    AppLifecycle::setBackgroundLauncher({});
}

// Never asked: undetermined. Asked: allowed while the session has a notification
// service, refused without one.
void ShellRulesTest::notificationPermission()
{
    storedsettings::store("notificationsAsked", QVariant());
    QCOMPARE(NotificationPermission::status(), NotificationPermission::NotDetermined);
    NotificationPermission::requestIfUndetermined();
    QCOMPARE(NotificationPermission::status(), NotificationPermission::Denied); // the test bus has none

    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QCOMPARE(NotificationPermission::status(), NotificationPermission::Authorized);
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

// The names the desktop shows, and a window icon: the app's rounded square, drawn.
void ShellRulesTest::appIdentity()
{
    applyAppIdentity();
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("澄途驭控"));
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("tovrencar"));
    QWindow window;
    const QImage icon = window.icon().pixmap(QSize(64, 64)).toImage();
    QCOMPARE(icon.size(), QSize(64, 64));
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(32, 32)), 255);
}

QTEST_MAIN(ShellRulesTest)
#include "test_shellrules.moc"

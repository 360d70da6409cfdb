#include "core/coretypes.h"
#include "shell/instance/appinstance.h"
#include "shell/instanceforeign.h"
#include "shell/splash/splashdone.h"

#include "async/waitfortask.h"
#include "cloud/controlpin.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "defaults/defaults.h"

#include "store/storetestsupport.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(Tovren_CorePlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ShellPlugin)

namespace {

const QString kConfirmKey = QStringLiteral("app.controlConfirm");
const QString kBgKey = QStringLiteral("app.bgChoice");

} // namespace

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
    void confirmationCard();
    void edgeSwipeAndLinks();
    void refreshStopsInTheBackground();
    void startLinkWaitsForTheShell();

private:
    CloudSim& sim() { return m_fixture->sim(); }
    // Opens the window on a store made now (signed in when a session is stored), with
    // the splash tapped away.
    void open(bool signedIn, const QString& startLink = QString());
    void close();
    QQuickItem* item(const QString& name) const;
    void click(const QString& name);
    void tapAt(QPointF point);
    void typeInto(const QString& name, const QString& text);
    void typeText(const QString& text);
    // Saves the window as <name>-dark.png and, on a white background, <name>-light.png.
    void screenshots(const QString& name);
    void saveShot(const QString& file);

    QTemporaryDir m_root;
    std::unique_ptr<SimFixture> m_fixture;
    SimAccount m_account;
    SimCar m_car;
    SimCheckin m_checkin;
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<AppInstance> m_instance;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
};

void ShellViewsTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_fixture = std::make_unique<SimFixture>();
    addAccountRoutes(sim(), m_account);
    addSkyvaneRoutes(sim(), m_account, m_car);
    addCheckinRoutes(sim(), m_account, m_checkin);
    storetest::useLocalSettings(m_root, QStringLiteral("test-shellviews"));
    QDir().mkpath(QStringLiteral(TOVREN_ARTIFACT_DIR));
    qputenv("TOVREN_INSTANCE_NAME",
            QStringLiteral("com.kavo5512.tovrencar.views%1").arg(QCoreApplication::applicationPid()).toLatin1());
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
}

void ShellViewsTest::cleanupTestCase()
{
    clearStoredSession();
    m_fixture.reset();
}

void ShellViewsTest::init()
{
    sim().clearScripts();
    sim().clearRecorded();
    clearStoredSession();
    deleteControlPin();
    Defaults::standard().remove(kConfirmKey);
    Defaults::standard().remove(kBgKey);
}

void ShellViewsTest::cleanup()
{
    close();
}

void ShellViewsTest::open(bool signedIn, const QString& startLink)
{
    if (signedIn)
        saveSession(storetest::demoSession(m_account, ControlChannel::skyvane));
    m_store = std::make_unique<AppStore>();
    m_instance = std::make_unique<AppInstance>();
    if (!startLink.isEmpty())
        QCOMPARE(m_instance->claim(startLink), AppInstance::Role::First);
    AppStoreForeign::setInstance(m_store.get());
    AppInstanceForeign::setInstance(m_instance.get());
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Shell/Main.qml")));
    QVERIFY(!m_engine->rootObjects().isEmpty());
    m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QCOMPARE(m_window->size(), QSize(390, 844));
    // The splash goes at a tap.
    if (item(QStringLiteral("splash"))->isVisible())
        tapAt(QPointF(195, 700));
    QTRY_VERIFY(!item(QStringLiteral("splash"))->isVisible());
    if (signedIn)
        QTRY_VERIFY(!m_store->isRefreshing());
}

void ShellViewsTest::close()
{
    m_engine.reset();
    m_window = nullptr;
    AppStoreForeign::setInstance(nullptr);
    AppInstanceForeign::setInstance(nullptr);
    m_instance.reset();
    m_store.reset();
}

QQuickItem* ShellViewsTest::item(const QString& name) const
{
    return m_window ? m_window->findChild<QQuickItem*>(name) : nullptr;
}

void ShellViewsTest::tapAt(QPointF point)
{
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, point.toPoint());
}

void ShellViewsTest::click(const QString& name)
{
    QQuickItem* target = item(name);
    QVERIFY2(target, qPrintable(name));
    const auto centre = [target] { return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)); };
    // Visible, inside the window and no longer moving in.
    QPointF last;
    QTRY_VERIFY2(target->isVisible() && QRectF(0, 0, 390, 844).contains(centre())
                     && std::exchange(last, centre()) == centre(),
                 qPrintable(name));
    tapAt(centre());
}

void ShellViewsTest::typeInto(const QString& name, const QString& text)
{
    click(name);
    QQuickItem* field = item(name);
    QTRY_VERIFY(field->hasActiveFocus());
    typeText(text);
}

void ShellViewsTest::typeText(const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(m_window, c.toLatin1());
}

void ShellViewsTest::saveShot(const QString& file)
{
    QTest::qWait(400); // let fades and springs settle
    const QImage shot = m_window->grabWindow();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(QStringLiteral(TOVREN_ARTIFACT_DIR "/") + file));
}

void ShellViewsTest::screenshots(const QString& name)
{
    saveShot(name + QStringLiteral("-dark.png"));
    Defaults::standard().setValue(kBgKey, QStringLiteral("white"));
    saveShot(name + QStringLiteral("-light.png"));
    Defaults::standard().remove(kBgKey);
}

// The splash covers the window at start and hands over once per process; the content
// under it is the login page without a session.
void ShellViewsTest::splashHandsOverOnce()
{
    QSignalSpy done(&SplashDone::instance(), &SplashDone::tovrenSplashDone);
    m_store = std::make_unique<AppStore>();
    AppStoreForeign::setInstance(m_store.get());
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Shell/Main.qml")));
    m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QQuickItem* splash = item(QStringLiteral("splash"));
    QVERIFY(splash);
    QVERIFY(splash->isVisible());
    saveShot(QStringLiteral("splash.png"));
    // The artwork's emblem is light against the dark sky.
    const QImage shot = m_window->grabWindow();
    QVERIFY(qGray(shot.pixel(195 * shot.width() / 390, 306 * shot.height() / 844)) > 150);
    QVERIFY(qGray(shot.pixel(20, 40)) < 60);

    QTRY_VERIFY_WITH_TIMEOUT(!splash->isVisible(), 5000); // the timeline ends by itself
    QVERIFY(SplashDone::isDone());
    QVERIFY(done.size() <= 1); // once per process (an earlier window may have sent it)
    QVERIFY(item(QStringLiteral("loginLoader"))->property("active").toBool());
    QVERIFY(!item(QStringLiteral("shellLoader"))->property("active").toBool());
}

// The number is checked before a code is asked for; a sent code counts down; the
// login shows the shell.
void ShellViewsTest::loginFlow()
{
    open(false);
    QTRY_VERIFY(item(QStringLiteral("phoneField")));
    screenshots(QStringLiteral("login"));

    typeInto(QStringLiteral("phoneField"), QStringLiteral("1380013800"));
    click(QStringLiteral("codeButton"));
    QTRY_COMPARE(item(QStringLiteral("smsError"))->property("text").toString(), QStringLiteral("先填正确的手机号"));
    QVERIFY(sim().recorded(QStringLiteral("account.smsCode")).isEmpty());

    typeInto(QStringLiteral("phoneField"), QStringLiteral("0"));
    click(QStringLiteral("codeButton"));
    QTRY_COMPARE(item(QStringLiteral("smsHint"))->property("text").toString(), QStringLiteral("验证码已发送"));
    QVERIFY(!item(QStringLiteral("smsError"))->isVisible());
    QTRY_VERIFY(item(QStringLiteral("codeButton"))->property("enabled").toBool() == false);

    // A wrong code shows the store's error under the form.
    typeInto(QStringLiteral("codeField"), QStringLiteral("000000"));
    click(QStringLiteral("loginButton"));
    QTRY_VERIFY(item(QStringLiteral("loginError"))->isVisible());
    screenshots(QStringLiteral("login-errors"));

    waitForTask(m_store->requestSmsCode(m_account.phone));
    QQuickItem* code = item(QStringLiteral("codeField"));
    code->setProperty("text", QString());
    typeInto(QStringLiteral("codeField"), m_account.smsCode);
    click(QStringLiteral("loginButton"));
    QTRY_VERIFY(m_store->hasSession());
    QTRY_VERIFY(item(QStringLiteral("shellLoader"))->property("active").toBool());
    QTRY_VERIFY(!item(QStringLiteral("loginLoader"))->property("active").toBool());
    QTRY_VERIFY(item(QStringLiteral("homePage")));
    QTRY_VERIFY(!m_store->isLoggingIn());
    screenshots(QStringLiteral("shell-home"));
}

// A command without a token opens the PIN sheet; a bad PIN shows the error and empties
// the field; the right one runs the command and closes the sheet; cancel drops it.
void ShellViewsTest::pinSheet()
{
    open(true);
    m_store->commands()->requestLock(true);
    QQuickItem* sheet = item(QStringLiteral("pinSheet"));
    QTRY_VERIFY(sheet->isVisible());
    QQuickItem* field = item(QStringLiteral("pinField"));
    QTRY_VERIFY(field->hasActiveFocus());
    QVERIFY(!item(QStringLiteral("pinConfirm"))->isEnabled());
    screenshots(QStringLiteral("pin-sheet"));

    typeText(QStringLiteral("123"));
    QTRY_VERIFY(item(QStringLiteral("pinConfirm"))->isEnabled());
    click(QStringLiteral("pinConfirm"));
    QTRY_COMPARE(item(QStringLiteral("pinError"))->property("text").toString(), QStringLiteral("PIN 为 4–8 位数字"));
    QTRY_COMPARE(field->property("text").toString(), QString());
    screenshots(QStringLiteral("pin-sheet-error"));

    typeText(m_account.controlPin);
    click(QStringLiteral("pinConfirm"));
    QTRY_VERIFY(!m_store->commands()->pinSheetPresented());
    QTRY_VERIFY(!sheet->isVisible());
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.lock")).size(), 1);

    // With the token gone, the next command asks again; cancel drops it.
    close();
    open(true);
    m_store->commands()->requestLock(false);
    QTRY_VERIFY(item(QStringLiteral("pinSheet"))->isVisible());
    click(QStringLiteral("pinCancel"));
    QTRY_VERIFY(!m_store->commands()->pinSheetPresented());
    QVERIFY(!m_store->commands()->pendingCommand());

    // A tap on the dimmed screen dismisses the sheet and drops the command too.
    m_store->commands()->requestLock(false);
    QTRY_VERIFY(item(QStringLiteral("pinSheet"))->isVisible());
    QTest::qWait(350);
    tapAt(QPointF(195, 120));
    QTRY_VERIFY(!m_store->commands()->pinSheetPresented());
    QVERIFY(!m_store->commands()->pendingCommand());
}

// With confirmation on the card names the command; its dimmed screen swallows taps;
// cancel drops it, confirm runs it.
void ShellViewsTest::confirmationCard()
{
    Defaults::standard().setValue(kConfirmKey, true);
    open(true);
    m_store->commands()->requestLock(true);
    QQuickItem* card = item(QStringLiteral("confirmCard"));
    QTRY_VERIFY(card->isVisible());
    QCOMPARE(item(QStringLiteral("title"))->property("text").toString(), QStringLiteral("确认上锁"));
    screenshots(QStringLiteral("confirm-card"));
    // The card's dialog is drawn over the dim layer.
    const QImage shot = m_window->grabWindow();
    QVERIFY(qGray(shot.pixel(shot.width() / 2, shot.height() / 2)) != qGray(shot.pixel(10, 10)));

    tapAt(QPointF(195, 100));
    QTest::qWait(200);
    QVERIFY(m_store->commands()->hasPendingConfirm());

    click(QStringLiteral("cancelButton"));
    QTRY_VERIFY(!m_store->commands()->hasPendingConfirm());
    QTRY_VERIFY(!card->isVisible());

    QVERIFY(saveControlPin(m_account.controlPin));
    m_store->commands()->requestLock(true);
    QTRY_VERIFY(card->isVisible());
    click(QStringLiteral("confirmButton"));
    QTRY_VERIFY(!m_store->commands()->hasPendingConfirm());
    QTRY_COMPARE(sim().recorded(QStringLiteral("skyvane.lock")).size(), 1);
}

// A link shows its page; a drag from the left edge goes back home, one from further in
// does not. A link that would move the car shows the card even with confirmation off.
void ShellViewsTest::edgeSwipeAndLinks()
{
    open(true);
    QQuickItem* container = item(QStringLiteral("pageContainer"));
    QVERIFY(!container->isVisible());

    emit m_instance->linkReceived(QStringLiteral("tovrencar://status"));
    QTRY_VERIFY(container->isVisible());
    QTRY_COMPARE(container->property("opacity").toDouble(), 1.0);
    QCOMPARE(item(QStringLiteral("subPageHeader"))->property("title").toString(), QStringLiteral("车辆详情"));
    screenshots(QStringLiteral("sub-page"));

    const auto drag = [this](QPoint from, QPoint to) {
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(m_window, from + (to - from) * step / 10, 10);
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, to, 10);
    };
    drag(QPoint(40, 400), QPoint(160, 410)); // starts too far in
    QTest::qWait(300);
    QVERIFY(container->isVisible());
    drag(QPoint(10, 400), QPoint(130, 420));
    QTRY_VERIFY(!container->isVisible());

    emit m_instance->linkReceived(QStringLiteral("tovrencar://location"));
    QTRY_COMPARE(item(QStringLiteral("subPageHeader"))->property("title").toString(), QStringLiteral("车辆位置"));
    click(QStringLiteral("backButton"));
    QTRY_VERIFY(!container->isVisible());

    QVERIFY(saveControlPin(m_account.controlPin));
    emit m_instance->linkReceived(QStringLiteral("tovrencar://unlock"));
    QTRY_VERIFY(item(QStringLiteral("confirmCard"))->isVisible());
    QCOMPARE(m_store->commands()->pendingConfirmName(), QStringLiteral("解锁"));
    QTest::qWait(100);
    QVERIFY(sim().recorded(QStringLiteral("skyvane.lock")).isEmpty());
    click(QStringLiteral("cancelButton"));

    emit m_instance->linkReceived(QStringLiteral("tovrencar://Lock"));
    QTest::qWait(100);
    QVERIFY(!m_store->commands()->hasPendingConfirm());
}

// The 3 s loop runs while the window is shown and stops while it is hidden or
// minimised; showing it again refreshes at once.
void ShellViewsTest::refreshStopsInTheBackground()
{
    open(true);
    const auto reads = [this] { return sim().recorded(QStringLiteral("skyvane.status")).size(); };
    QTRY_VERIFY_WITH_TIMEOUT(reads() >= 3, 8000); // the first one and the loop's
    m_window->showMinimized();
    QTest::qWait(300);
    const qsizetype stopped = reads();
    QTest::qWait(3500);
    QCOMPARE(reads(), stopped);
    m_window->showNormal();
    QTRY_COMPARE(reads(), stopped + 1);
}

// A link the app was started with is held until the shell exists, then handled; signed
// out it does nothing.
void ShellViewsTest::startLinkWaitsForTheShell()
{
    open(true, QStringLiteral("tovrencar://status"));
    QTRY_VERIFY(item(QStringLiteral("pageContainer"))->isVisible());
    QCOMPARE(item(QStringLiteral("subPageHeader"))->property("title").toString(), QStringLiteral("车辆详情"));
    close();

    clearStoredSession();
    open(false, QStringLiteral("tovrencar://lock"));
    QTRY_VERIFY(item(QStringLiteral("phoneField")));
    QCOMPARE(m_instance->takePendingLink(), QString());
}

QTEST_MAIN(ShellViewsTest)
#include "test_shellviews.moc"

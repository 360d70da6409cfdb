// The window over a keychain that cannot be read at once: a keyring locked after a
// session was stored, with nobody to unlock it; and a Secret Service whose unlock prompt
// the owner answers late, or leaves alone, or whose service ends while it is up.
#include "appearance/theme.h"
#include "preferences/settings.h"

#include "async/waitfortask.h"
#include "keychain/keychain.h"
#include "store/storetestsupport.h"
#include "support/secretservicefixture.h"
#include "support/storedsettings.h"
#include "viewtest/keychainwindow.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The owner's time when the prompt is left alone. A call that waits for minutes is one
// that nothing ended: far past kEndsMs, at any load.
constexpr auto kOwnersTime = 1500ms;
constexpr qint64 kEndsMs = 60000;

const QString kUnreadable = QString::fromUtf8(Keychain::kUnreadableText);

bool prompted()
{
    return SecretServiceFixture::standInCallsFromHere().contains(QStringLiteral("Prompt"));
}

} // namespace

// The window in a child program, on the fixture's bus, whose keyring holds a session
// and was locked by the Secret Service's Lock.
class LockedKeychainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Nobody is there to unlock the keyring.
        Keychain::setPromptTimeout(kOwnersTime);
        m_window.start(QStringLiteral("loginkeychain"));
    }
    void cleanupTestCase() { m_window.end(); }

    // The login page says at once that the keychain could not be read, in the danger
    // colour, in whole lines within the form, between the code field and the login
    // button, on a dark and on a light page colour.
    void loginPageTellsIt()
    {
        m_view.open();
        QTRY_VERIFY(m_view.item(QStringLiteral("phoneField")));
        QVERIFY(!m_view.store()->hasSession());
        QQuickItem* message = m_view.item(QStringLiteral("keychainError"));
        QVERIFY(message);
        QTRY_VERIFY(message->isVisible());
        QCOMPARE(message->property("text").toString(),
                 QStringLiteral("无法读取系统钥匙串，请确认钥匙串服务已启动并已解锁"));

        const auto checkPlace = [&] {
            m_view.waitStill([&] { return ViewHarness::sceneRect(message); });
            const QRectF area = ViewHarness::sceneRect(message);
            const QRectF code = ViewHarness::sceneRect(m_view.item(QStringLiteral("codeField")));
            const QRectF button = ViewHarness::sceneRect(m_view.item(QStringLiteral("loginButton")));
            QVERIFY(message->property("contentWidth").toReal() <= area.width());
            QVERIFY(message->property("contentHeight").toReal() <= area.height());
            QVERIFY2(area.left() >= 24 && area.right() <= 390 - 24, qPrintable(QString::number(area.right())));
            QVERIFY(area.top() >= code.bottom());
            QVERIFY2(area.bottom() <= button.top(),
                     qPrintable(QStringLiteral("%1 > %2").arg(area.bottom()).arg(button.top())));
            // Drawn once the page has faded in and taken the page colour.
            QTRY_VERIFY(ViewHarness::anyPixelNear(m_view.grab(), area, Theme::danger().toQColor()));
        };
        checkPlace();
        Settings::instance().setBgChoice(BgChoice::white);
        checkPlace();
        storedsettings::store("bgChoice", QVariant());
        m_view.screenshots(QStringLiteral("login-keychain-unreadable"));
    }

private:
    KeychainWindow m_window;
    ViewHarness& m_view = m_window.view;
};

// The window in a child program on the fixture's bus; argv[2] is what becomes of the
// prompt: "accept" (the owner unlocks, a while after it showed), "alone" (nobody answers:
// the owner's time runs out) or "exit" (the service ends while it is up).
class StalledKeychainWindow : public QObject {
    Q_OBJECT

public:
    explicit StalledKeychainWindow(QString prompt) : m_prompt(std::move(prompt)) { }

private slots:
    void initTestCase()
    {
        Keychain::setPromptTimeout(m_prompt == u"alone" ? kOwnersTime : 10min);
        m_window.start(QStringLiteral("keychainstall"));
    }

    void cleanupTestCase() { m_window.end(); }

    // Signed in with a PIN saved, then the keyring is locked under the window. 闪灯鸣笛
    // confirmed: the card goes, the saved PIN is asked for, and the window draws and
    // answers while the prompt is up. Unlocked, the saved PIN is verified and the car
    // found; otherwise the PIN that could not be read is none, and the PIN sheet asks
    // for it, for the command that waited: typed, the car is found.
    void confirmedCommand()
    {
        Settings::instance().setControlConfirm(true);
        m_window.openSignedIn();
        AppStore* store = m_view.store();
        QVERIFY(waitForTask(store->savedPin()->save(m_cloud.account.controlPin)));
        QVERIFY(SecretServiceFixture::lockStandInFromHere(m_prompt == u"exit" ? QStringLiteral("exit")
                                                                              : QStringLiteral("hang")));

        QTRY_VERIFY(m_view.item(QStringLiteral("findCarButton")));
        m_view.click(QStringLiteral("findCarButton"));
        QTRY_VERIFY(m_view.item(QStringLiteral("confirmCard"))->isVisible());
        m_view.waitConfirmOnScreen();
        QElapsedTimer timer;
        timer.start();
        m_view.click(QStringLiteral("confirmButton"));
        QTRY_VERIFY(!m_view.item(QStringLiteral("confirmCard"))->isVisible());

        if (m_prompt == u"accept") {
            QTRY_VERIFY_WITH_TIMEOUT(prompted(), 30000);
            // The window draws meanwhile.
            QSignalSpy drawn(m_view.window(), &QQuickWindow::frameSwapped);
            m_view.window()->update();
            QTRY_VERIFY(!drawn.isEmpty());
            QVERIFY(!store->commands()->pinSheetPresented());
            QVERIFY(SecretServiceFixture::answerStandInPromptsFromHere(QStringLiteral("accept")));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(store->commands()->pinSheetPresented(), kEndsMs);
            QVERIFY2(timer.elapsed() < kEndsMs, qPrintable(QString::number(timer.elapsed())));
            QTRY_VERIFY(m_view.item(QStringLiteral("pinField")));
            QTRY_VERIFY(m_view.item(QStringLiteral("pinField"))->isVisible());
            m_view.waitStill([&] { return ViewHarness::sceneRect(m_view.item(QStringLiteral("pinField"))); });
            m_view.screenshots(QStringLiteral("home-keychain-pin-unreadable"));
            m_view.typeInto(QStringLiteral("pinField"), m_cloud.account.controlPin);
            m_view.click(QStringLiteral("pinConfirm"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_cloud.sim().recorded(QStringLiteral("skyvane.findCar")).isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(store->commands()->doorPhaseKind(), StoreCommands::DoorPhaseKind::Success, 30000);
    }

    // Started with a session stored and the keyring locked: the start asks for it to be
    // unlocked, and meanwhile the splash stays, past its usual time. Unlocked, the home
    // page shows; otherwise the login page says that the keychain could not be read.
    void start()
    {
        QVERIFY(SecretServiceFixture::lockStandInFromHere(m_prompt == u"exit" ? QStringLiteral("exit")
                                                                              : QStringLiteral("hang")));
        QElapsedTimer timer;
        timer.start();
        m_view.load();
        QQuickItem* splash = m_view.item(QStringLiteral("splash"));
        if (m_prompt == u"accept") {
            QTRY_VERIFY_WITH_TIMEOUT(prompted(), 30000);
            // Past the 1.8 s at which the splash leaves at the latest, and a tap on it.
            QTRY_VERIFY_WITH_TIMEOUT(timer.elapsed() > 2500, 10000);
            m_view.tapAt(QPointF(195, 700));
            QSignalSpy drawn(m_view.window(), &QQuickWindow::frameSwapped);
            m_view.window()->update();
            QTRY_VERIFY(!drawn.isEmpty());
            QVERIFY(splash->isVisible());
            QVERIFY(!m_view.store()->sessionRestored());
            m_view.screenshots(QStringLiteral("splash-keychain-prompt"));
            QVERIFY(SecretServiceFixture::answerStandInPromptsFromHere(QStringLiteral("accept")));
            QTRY_VERIFY_WITH_TIMEOUT(m_view.store()->hasSession(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!splash->isVisible(), 30000);
            QTRY_VERIFY(m_view.item(QStringLiteral("findCarButton")));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_view.item(QStringLiteral("keychainError"))
                                     && m_view.item(QStringLiteral("keychainError"))->isVisible(),
                                 kEndsMs);
        QVERIFY2(timer.elapsed() < kEndsMs, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(m_view.item(QStringLiteral("keychainError"))->property("text").toString(), kUnreadable);
        QVERIFY(!m_view.store()->hasSession());
        // The splash leaves once the session was read.
        QTRY_VERIFY_WITH_TIMEOUT(!splash->isVisible(), 30000);
    }

private:
    QString m_prompt;
    KeychainWindow m_window;
    storetest::DemoCloud& m_cloud = m_window.cloud;
    ViewHarness& m_view = m_window.view;
};

// The window over a keyring locked after a session was stored, in a child program on a
// bus of the test's own: the shared test keyring is never locked.
class KeychainViewsTest : public QObject {
    Q_OBJECT

private slots:
    void lockedKeyringIsToldOnTheLoginPage()
    {
        SecretServiceFixture service(SecretServiceFixture::State::working);
        QVERIFY2(service.ready(), qPrintable(service.error()));
        storeSession(service);
        QVERIFY(service.lockCollections());
        QCOMPARE(runThisProgram({QStringLiteral("--window")}, service.environment(), 240000), 0);
    }

    // Each window on a stand-in Secret Service of the test's own, for each way a prompt
    // goes. No prompt is ever withdrawn (Dismiss), and a start whose prompt was not
    // answered writes nothing.
    void prompts_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("window");
        for (const char* window : {"confirmedCommand", "start"}) {
            for (const char* prompt : {"accept", "alone", "exit"})
                QTest::addRow("%s: %s", window, prompt) << QString::fromLatin1(prompt) << QString::fromLatin1(window);
        }
    }

    void prompts()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, window);
        SecretServiceFixture service(SecretServiceFixture::State::standIn);
        QVERIFY2(service.ready(), qPrintable(service.error()));
        if (window == u"start")
            storeSession(service);
        const QList<SecretServiceFixture::StoredItem> before = service.storedItems();
        QCOMPARE(runThisProgram({QStringLiteral("--stalled-window"), prompt, window}, service.environment(), 240000),
                 0);
        if (prompt != u"exit")
            QVERIFY2(!service.calls().contains(QStringLiteral("Dismiss")), qPrintable(service.calls().join(u' ')));
        if (window == u"start" && prompt != u"accept")
            QVERIFY(service.storedItems() == before);
    }

private:
    // A session stored while the keyring can be read, by a child program on its bus.
    static void storeSession(const SecretServiceFixture& service)
    {
        Session stored;
        stored.phone = QStringLiteral("13900139000");
        stored.sdkToken = QStringLiteral("stored-sdk-token");
        stored.vin = QStringLiteral("LSTORED0000000001");
        QCOMPARE(runThisProgram({QStringLiteral("--store-session"), QString::fromUtf8(stored.toJson())},
                                service.environment()),
                 0);
    }
};

int main(int argc, char** argv)
{
    if (const std::optional<int> stored = storetest::storeSessionChildMode(argc, argv)) {
        QCoreApplication app(argc, argv);
        return *stored;
    }
    if (argc > 1 && qstrcmp(argv[1], "--window") == 0) {
        QGuiApplication app(argc, argv);
        LockedKeychainWindow window;
        return QTest::qExec(&window, {app.arguments().first()});
    }
    if (argc > 3 && qstrcmp(argv[1], "--stalled-window") == 0) {
        QGuiApplication app(argc, argv);
        StalledKeychainWindow window(QString::fromLatin1(argv[2]));
        return QTest::qExec(&window, {app.arguments().first(), QString::fromLatin1(argv[3])});
    }
    QCoreApplication app(argc, argv);
    KeychainViewsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keychainviews.moc"

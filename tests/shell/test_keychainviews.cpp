// The window over a keychain that cannot be read: a keyring locked after a session was
// stored, and a Secret Service whose unlock prompt never completes, or whose service
// ends while the prompt is up.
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
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The bound the windows' calls have here, and what a busy machine may add to it: far
// below the half minute, or the lifetime, that a stuck call used to take.
constexpr auto kBound = 1500ms;
constexpr qint64 kMarginMs = 6000;

const QString kUnreadable = QString::fromUtf8(Keychain::kUnreadableText);

} // namespace

// The window in a child program, on the fixture's bus, whose keyring holds a session
// and was locked by the Secret Service's Lock.
class LockedKeychainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_window.start(QStringLiteral("loginkeychain")); }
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

// The window in a child program on the fixture's bus; argv[2] is how the prompt goes.
class StalledKeychainWindow : public QObject {
    Q_OBJECT

public:
    explicit StalledKeychainWindow(QString prompt) : m_prompt(std::move(prompt)) { }

private slots:
    void initTestCase()
    {
        Keychain::setCallTimeout(kBound);
        m_window.start(QStringLiteral("keychainstall"));
    }

    void cleanupTestCase() { m_window.end(); }

    // Signed in with a PIN saved, then the keyring is locked under the window with a
    // prompt that does not come back. 闪灯鸣笛 confirmed: the card goes, and the line
    // under the car says that the keychain could not be read, once the saved PIN's read
    // has given up; nothing is sent.
    void confirmedCommandTellsTheKeychainFailed()
    {
        Settings::instance().setControlConfirm(true);
        m_window.openSignedIn();
        AppStore* store = m_view.store();
        QVERIFY(waitForTask(store->savedPin()->save(m_cloud.account.controlPin)));
        QVERIFY(SecretServiceFixture::lockStandInFromHere(m_prompt));

        QTRY_VERIFY(m_view.item(QStringLiteral("findCarButton")));
        m_view.click(QStringLiteral("findCarButton"));
        QTRY_VERIFY(m_view.item(QStringLiteral("confirmCard"))->isVisible());
        m_view.waitConfirmOnScreen();
        QElapsedTimer timer;
        timer.start();
        m_view.click(QStringLiteral("confirmButton"));
        QTRY_VERIFY(!m_view.item(QStringLiteral("confirmCard"))->isVisible());

        QQuickItem* line = m_view.item(QStringLiteral("feedbackLine"));
        QVERIFY(line);
        QTRY_VERIFY_WITH_TIMEOUT(line->isVisible() && line->property("text").toString() == kUnreadable, 60000);
        const qint64 took = timer.elapsed();
        QVERIFY2(took < kBound.count() + kMarginMs, qPrintable(QString::number(took)));
        QCOMPARE(store->commands()->doorPhaseKind(), StoreCommands::DoorPhaseKind::Failed);
        QVERIFY(!store->commands()->pinSheetPresented());
        QVERIFY(m_cloud.sim().recorded(QStringLiteral("skyvane.findCar")).isEmpty());
        m_view.waitStill([&] { return line->property("opacity"); });
        m_view.screenshots(QStringLiteral("home-keychain-stalled"));
    }

    // Started while the keyring's prompt does not come back: the login page says that
    // the keychain could not be read, once the stored session's read has given up.
    void startTellsTheKeychainFailed()
    {
        QVERIFY(SecretServiceFixture::lockStandInFromHere(m_prompt));
        QElapsedTimer timer;
        timer.start();
        m_view.open();
        QTRY_VERIFY_WITH_TIMEOUT(m_view.item(QStringLiteral("keychainError"))
                                     && m_view.item(QStringLiteral("keychainError"))->isVisible(),
                                 60000);
        const qint64 took = timer.elapsed();
        QVERIFY2(took < kBound.count() + kMarginMs, qPrintable(QString::number(took)));
        QCOMPARE(m_view.item(QStringLiteral("keychainError"))->property("text").toString(), kUnreadable);
        QVERIFY(!m_view.store()->hasSession());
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
    // fails to come back.
    void prompts_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("window");
        for (const char* window : {"confirmedCommandTellsTheKeychainFailed", "startTellsTheKeychainFailed"}) {
            QTest::addRow("prompt never completes: %s", window)
                << QStringLiteral("hang") << QString::fromLatin1(window);
            QTest::addRow("service ends while prompting: %s", window)
                << QStringLiteral("exit") << QString::fromLatin1(window);
        }
    }

    void prompts()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, window);
        SecretServiceFixture service(SecretServiceFixture::State::standIn);
        QVERIFY2(service.ready(), qPrintable(service.error()));
        if (window == u"startTellsTheKeychainFailed")
            storeSession(service);
        const QList<SecretServiceFixture::StoredItem> before = service.storedItems();
        QCOMPARE(runThisProgram({QStringLiteral("--stalled-window"), prompt, window}, service.environment(), 240000),
                 0);
        if (window == u"startTellsTheKeychainFailed")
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

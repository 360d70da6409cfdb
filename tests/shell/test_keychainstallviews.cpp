// The window over a Secret Service whose unlock prompt never completes, or whose service
// ends while the prompt is up: a confirmed command says that the keychain could not be
// read, on the line under the car, once the call has given up; a window started in
// that state shows the login page with the same message.
#include "appearance/theme.h"
#include "preferences/settings.h"

#include "async/waitfortask.h"
#include "cloud/controlpin.h"
#include "keychain/keychain.h"
#include "store/storetestsupport.h"
#include "support/secretservicefixture.h"
#include "support/storedsettings.h"
#include "viewtest/viewharness.h"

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

// The window in a child program on the fixture's bus; argv[2] is how the prompt goes.
class StalledKeychainWindow : public QObject {
    Q_OBJECT

public:
    explicit StalledKeychainWindow(QString prompt) : m_prompt(std::move(prompt)) { }

private slots:
    void initTestCase()
    {
        Keychain::setCallTimeout(kBound);
        QVERIFY(m_cloud.root.isValid());
        m_cloud.start(QStringLiteral("test-keychainstall"));
        // The scope the session was stored in, by the parent's other child.
        Keychain::setScope(QStringLiteral("user"));
        ViewHarness::prepareProcess(QStringLiteral("keychainstall"));
    }

    void cleanupTestCase()
    {
        m_view.close();
        m_cloud.fixture.reset();
    }

    // Signed in with a PIN saved, then the keyring is locked under the window with a
    // prompt that does not come back. 闪灯鸣笛 confirmed: the card goes, and the line
    // under the car says that the keychain could not be read, once the saved PIN's read
    // has given up; nothing is sent.
    void confirmedCommandTellsTheKeychainFailed()
    {
        Settings::instance().setControlConfirm(true);
        m_view.open();
        AppStore* store = m_view.store();
        QCOMPARE(waitForTask(store->requestSmsCode(m_cloud.account.phone)), QStringLiteral("验证码已发送"));
        waitForTask(store->login(m_cloud.account.phone, m_cloud.account.smsCode));
        QVERIFY(store->hasSession());
        store->clearNotice();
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
    storetest::DemoCloud m_cloud;
    ViewHarness m_view;
};

// Each window in a child program on a stand-in Secret Service of the test's own, for
// each way a prompt fails to come back.
class KeychainStallViewsTest : public QObject {
    Q_OBJECT

private slots:
    void prompts_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("window");
        for (const char* window : {"confirmedCommandTellsTheKeychainFailed", "startTellsTheKeychainFailed"}) {
            QTest::addRow("prompt never completes: %s", window) << QStringLiteral("hang") << QString::fromLatin1(window);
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
        if (window == u"startTellsTheKeychainFailed") {
            Session stored;
            stored.phone = QStringLiteral("13900139000");
            stored.sdkToken = QStringLiteral("stored-sdk-token");
            stored.vin = QStringLiteral("LSTORED0000000001");
            QCOMPARE(runThisProgram({QStringLiteral("--store-session"), QString::fromUtf8(stored.toJson())},
                                    service.environment()),
                     0);
        }
        const QList<SecretServiceFixture::StoredItem> before = service.storedItems();
        QCOMPARE(runThisProgram({QStringLiteral("--window"), prompt, window}, service.environment(), 240000), 0);
        if (window == u"startTellsTheKeychainFailed")
            QVERIFY(service.storedItems() == before);
    }
};

int main(int argc, char** argv)
{
    if (const std::optional<int> stored = storetest::storeSessionChildMode(argc, argv)) {
        QCoreApplication app(argc, argv);
        return *stored;
    }
    if (argc > 3 && qstrcmp(argv[1], "--window") == 0) {
        QGuiApplication app(argc, argv);
        StalledKeychainWindow window(QString::fromLatin1(argv[2]));
        return QTest::qExec(&window, {app.arguments().first(), QString::fromLatin1(argv[3])});
    }
    QCoreApplication app(argc, argv);
    KeychainStallViewsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keychainstallviews.moc"

#include "appearance/theme.h"
#include "preferences/settings.h"

#include "keychain/keychain.h"
#include "store/storetestsupport.h"
#include "support/secretservicefixture.h"
#include "support/storedsettings.h"
#include "viewtest/viewharness.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

// The window in a child program, on the fixture's bus, whose keyring holds a session
// and was locked by the Secret Service's Lock.
class LockedKeychainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_cloud.root.isValid());
        m_cloud.start(QStringLiteral("test-loginkeychain"));
        // The scope the session was stored in, by the parent's other child.
        Keychain::setScope(QStringLiteral("user"));
        ViewHarness::prepareProcess(QStringLiteral("loginkeychain"));
    }

    void cleanupTestCase()
    {
        m_view.close();
        m_cloud.fixture.reset();
    }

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
    storetest::DemoCloud m_cloud;
    ViewHarness m_view;
};

// The window over a keyring locked after a session was stored, in a child program on a
// bus of the test's own: the shared test keyring is never locked.
class LoginKeychainViewsTest : public QObject {
    Q_OBJECT

private slots:
    void lockedKeyringIsToldOnTheLoginPage()
    {
        SecretServiceFixture service(SecretServiceFixture::State::working);
        QVERIFY2(service.ready(), qPrintable(service.error()));
        Session stored;
        stored.phone = QStringLiteral("13900139000");
        stored.sdkToken = QStringLiteral("stored-sdk-token");
        stored.vin = QStringLiteral("LSTORED0000000001");
        QCOMPARE(runThisProgram({QStringLiteral("--store-session"), QString::fromUtf8(stored.toJson())},
                                service.environment()),
                 0);
        QVERIFY(service.lockCollections());
        QCOMPARE(runThisProgram({QStringLiteral("--window")}, service.environment(), 240000), 0);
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
    QCoreApplication app(argc, argv);
    LoginKeychainViewsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_loginkeychainviews.moc"

#include "settingsdriver.h"

#include "appearance/theme.h"
#include "async/waitfortask.h"
#include "cloud/controlpin.h"
#include "core/shellnavigator.h"
#include "keychain/keychain.h"
#include "preferences/settings.h"
#include "settings/credentialsheets.h"
#include "store/storetestsupport.h"
#include "support/secretservicefixture.h"
#include "support/storedsettings.h"
#include "viewtest/framecount.h"
#include "viewtest/keychainwindow.h"

#include <QGuiApplication>
#include <QTest>

#include <chrono>
#include <csignal>

using namespace std::chrono_literals;

namespace {

// The child is told the keyring's process here, to stop it when it chooses.
constexpr char kServicePidVariable[] = "TOVREN_TEST_SECRET_SERVICE_PID";

} // namespace

// The window in a child program, on the fixture's bus: signed in for this run by a
// login (a locked keyring stores no session), then the PIN and map-key sheets.
class KeychainFaultsWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void lockedKeyring();
    void serviceStops();

private:
    void signInAndOpenSettings();
    // Types into the map-key sheet: the key is stored at once, whatever the keychain does.
    void mapKeyStores();
    // Opens the PIN sheet from its row, types the PIN and taps 保存.
    void typePinAndSave(const QString& pin);
    QString pinNote() const
    {
        return settingsdriver::inSheet(m_view, QStringLiteral("pinNote"))->property("text").toString();
    }

    KeychainWindow m_window;
    ViewHarness& m_view = m_window.view;
};

void KeychainFaultsWindow::initTestCase()
{
    // A call the stopped service does not answer waits: the test ends the wait by ending
    // the service. Nobody can answer a prompt here.
    Keychain::setCallTimeout(10min);
    Keychain::setPromptTimeout(1500ms);
    m_window.start(QStringLiteral("settingsfaults"));
}

void KeychainFaultsWindow::cleanupTestCase()
{
    m_window.end();
}

void KeychainFaultsWindow::signInAndOpenSettings()
{
    m_window.openSignedIn();
    QTRY_VERIFY(m_view.item(QStringLiteral("settingsButton")));
    settingsdriver::openFromTheGear(m_view);
}

void KeychainFaultsWindow::typePinAndSave(const QString& pin)
{
    settingsdriver::clickRow(m_view, QStringLiteral("pinRow"));
    settingsdriver::waitSheetStill(m_view);
    settingsdriver::tapInSheet(m_view, QStringLiteral("pinField"));
    QTRY_VERIFY(settingsdriver::inSheet(m_view, QStringLiteral("pinField"))->hasActiveFocus());
    m_view.typeText(pin);
    settingsdriver::tapInSheet(m_view, QStringLiteral("pinSave"));
}

void KeychainFaultsWindow::mapKeyStores()
{
    settingsdriver::clickRow(m_view, QStringLiteral("amapRow"));
    settingsdriver::waitSheetStill(m_view);
    settingsdriver::tapInSheet(m_view, QStringLiteral("settingField"));
    QTRY_VERIFY(settingsdriver::inSheet(m_view, QStringLiteral("settingField"))->hasActiveFocus());
    m_view.typeText(QStringLiteral("k3y"));
    QCOMPARE(Settings::instance().amapKey(), QStringLiteral("k3y"));
    QCOMPARE(settingsdriver::rowValue(m_view, QStringLiteral("amapRow")), QStringLiteral("已填写"));
    m_view.click(QStringLiteral("sheetDone"));
    QTRY_VERIFY(!settingsdriver::sheet(m_view)->isVisible());
}

// A keyring that stays locked refuses the PIN: the sheet says so, keeps the field with
// what was typed, and the row still reads 未保存. The map key, a plain setting, is
// stored as typed.
void KeychainFaultsWindow::lockedKeyring()
{
    signInAndOpenSettings();
    QCOMPARE(settingsdriver::rowValue(m_view, QStringLiteral("pinRow")), QStringLiteral("未保存"));
    typePinAndSave(QStringLiteral("1234"));
    QTRY_COMPARE_WITH_TIMEOUT(pinNote(), QStringLiteral("保存失败：无法写入系统钥匙串"), 20000);
    QObject* page = settingsdriver::sheets(m_view, "credentials");
    QVERIFY(!page->property("pinSaved").toBool());
    QVERIFY(!page->property("pinBusy").toBool());
    QCOMPARE(page->property("pinInput").toString(), QStringLiteral("1234"));
    QVERIFY(settingsdriver::inSheet(m_view, QStringLiteral("pinField"))->isVisible());
    QVERIFY(!settingsdriver::inSheet(m_view, QStringLiteral("pinBadge"))->isVisible());
    QCOMPARE(settingsdriver::rowValue(m_view, QStringLiteral("pinRow")), QStringLiteral("未保存"));
    m_view.screenshots(QStringLiteral("settings-sheet-pin-locked"));
    m_view.click(QStringLiteral("sheetDone"));
    QTRY_VERIFY(!settingsdriver::sheet(m_view)->isVisible());

    mapKeyStores();
}

// The PIN is saved while the service answers; then the service stops. 清除 waits for it
// on a keychain lane: meanwhile the window draws (the sheet slides away at a tap on
// 完成); then the service ends, the waiting calls fail at once, and the sheet says the
// PIN was not cleared and still shows it saved. The map key is stored as typed.
void KeychainFaultsWindow::serviceStops()
{
    const qint64 service = qEnvironmentVariableIntValue(kServicePidVariable);
    QVERIFY(service > 0);
    signInAndOpenSettings();
    typePinAndSave(QStringLiteral("5678"));
    QTRY_VERIFY(settingsdriver::inSheet(m_view, QStringLiteral("pinBadge"))->isVisible());
    QCOMPARE(loadControlPin(Keychain::Prompt::never), std::optional(QStringLiteral("5678")));

    QCOMPARE(::kill(pid_t(service), SIGSTOP), 0);
    QObject* page = settingsdriver::sheets(m_view, "credentials");
    settingsdriver::tapInSheet(m_view, QStringLiteral("pinClear"));
    QTRY_VERIFY(page->property("pinBusy").toBool());
    FrameCount frames(m_view.window());
    m_view.click(QStringLiteral("sheetDone"));
    QTRY_VERIFY(!settingsdriver::sheet(m_view)->isVisible());
    QVERIFY2(frames.count() >= 3, qPrintable(QString::number(frames.count())));
    QVERIFY2(page->property("pinBusy").toBool(), "the keychain answered before the sheet had gone");

    QCOMPARE(::kill(pid_t(service), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!page->property("pinBusy").toBool(), 30000);
    QVERIFY(page->property("pinSaved").toBool());
    QCOMPARE(settingsdriver::rowValue(m_view, QStringLiteral("pinRow")), QStringLiteral("已保存"));
    settingsdriver::clickRow(m_view, QStringLiteral("pinRow"));
    settingsdriver::waitSheetStill(m_view);
    QCOMPARE(pinNote(), QStringLiteral("清除失败：无法写入系统钥匙串"));
    QVERIFY(settingsdriver::inSheet(m_view, QStringLiteral("pinBadge"))->isVisible());
    m_view.screenshots(QStringLiteral("settings-sheet-pin-frozen"));
    m_view.click(QStringLiteral("sheetDone"));
    QTRY_VERIFY(!settingsdriver::sheet(m_view)->isVisible());

    mapKeyStores();

    // Shown anew without the service, the page draws its entrance; a PIN the keychain did
    // not hand over reads as none: the row says 未保存, and the sheet offers the field
    // and 保存 under its standing note, on a dark and on a light page colour.
    auto* navigator = qobject_cast<ShellNavigator*>(m_view.object(QStringLiteral("navigator")));
    navigator->go(ShellPage::Home);
    QTRY_COMPARE(m_view.item(QStringLiteral("pageContainer"))->property("opacity").toDouble(), 0.0);
    frames.take();
    navigator->go(ShellPage::Settings);
    QTRY_VERIFY(frames.count() >= 3);
    page = settingsdriver::page(m_view);
    QTRY_VERIFY_WITH_TIMEOUT(page->property("loaded").toBool(), 60000);
    QCOMPARE(settingsdriver::rowValue(m_view, QStringLiteral("pinRow")), QStringLiteral("未保存"));
    settingsdriver::clickRow(m_view, QStringLiteral("pinRow"));
    settingsdriver::waitSheetStill(m_view);
    QCOMPARE(pinNote(), CredentialSheets::pinStandingNote());
    for (const char* offer : {"pinField", "pinSave"})
        QVERIFY2(settingsdriver::inSheet(m_view, QLatin1String(offer))->isVisible(), offer);
    for (const char* offer : {"pinBadge", "pinClear"})
        QVERIFY2(!settingsdriver::inSheet(m_view, QLatin1String(offer))->isVisible(), offer);
    m_view.screenshots(QStringLiteral("settings-sheet-pin-unreadable"));
}

using State = SecretServiceFixture::State;

// Each case in a child program on a bus whose Secret Service refuses or stops.
class SettingsKeychainFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void lockedKeyring()
    {
        const SecretServiceFixture service(State::locked);
        QVERIFY2(service.ready(), qPrintable(service.error()));
        QCOMPARE(runThisProgram({QStringLiteral("--window"), QStringLiteral("lockedKeyring")}, service.environment(),
                                240000),
                 0);
    }

    void serviceStops()
    {
        const SecretServiceFixture service(State::working);
        QVERIFY2(service.ready(), qPrintable(service.error()));
        QProcessEnvironment environment = service.environment();
        environment.insert(QString::fromLatin1(kServicePidVariable), QString::number(service.servicePid()));
        QCOMPARE(runThisProgram({QStringLiteral("--window"), QStringLiteral("serviceStops")}, environment, 240000), 0);
    }
};

int main(int argc, char** argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--window") == 0) {
        QGuiApplication app(argc, argv);
        KeychainFaultsWindow window;
        return QTest::qExec(&window, {app.arguments().first(), QString::fromLocal8Bit(argv[2])});
    }
    QCoreApplication app(argc, argv);
    SettingsKeychainFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_settingskeychainfaults.moc"

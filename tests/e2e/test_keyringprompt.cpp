// The real programs over Debian's keyring daemon (gnome-keyring) whose login keyring is
// locked, with its real prompter (gcr's) on the test's display, answered by typing into
// it as the owner does. An owner's act that needs the keychain asks to unlock it and
// waits for the owner's answer as long as a person takes: the password typed late
// unlocks it and the act is done; a prompt left alone ends the act at the owner's time;
// a daemon that ends under the prompt ends the act at once; a window closed while the
// prompt is up ends the program at once. The prompt is never withdrawn, which would bring
// that daemon down: it keeps running throughout, and a prompt a program left answers as
// the owner expects.
#include "cloud/controlpin.h"
#include "cloud/session.h"
#include "store/storetestsupport.h"
#include "support/secretservicefixture.h"
#include "support/windowclose.h"

#include "cloudsim/accountroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "keychain/keychain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <memory>

namespace {

// The owner's time given to a program whose prompt is left alone here: well past the bound
// of one call to the service (3 s), which must not end the wait. A program that waits for
// the owner's default time (minutes) takes far longer than kEndsMs, at any load.
constexpr int kOwnersTimeMs = 8000;
constexpr qint64 kEndsMs = 60000;
// How long the owner takes before typing: past the bound of any one call to the service.
constexpr qint64 kOwnerTypesAfterMs = 5000;

} // namespace

class KeyringPromptTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void intent_data();
    void intent();
    void closedWindow();

private:
    CloudSim& sim() { return m_fixture->sim(); }
    // A keyring holding the demo session and the control PIN, then locked, and its
    // prompter ready; nothing when it could not be made so.
    std::unique_ptr<SecretServiceFixture> lockedKeyring();
    QProcessEnvironment environment(const SecretServiceFixture& keyring) const;

    std::unique_ptr<SimFixture> m_fixture;
    SimAccount m_account;
    SimCar m_car;
};

void KeyringPromptTest::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "the prompter needs the test's display");
    m_fixture = std::make_unique<SimFixture>();
    addAccountRoutes(sim(), m_account);
    addSkyvaneRoutes(sim(), m_account, m_car);
}

void KeyringPromptTest::cleanupTestCase()
{
    m_fixture.reset();
}

std::unique_ptr<SecretServiceFixture> KeyringPromptTest::lockedKeyring()
{
    auto keyring = std::make_unique<SecretServiceFixture>(SecretServiceFixture::State::prompting);
    if (!keyring->ready()) {
        qWarning("%s", qPrintable(keyring->error()));
        return nullptr;
    }
    const QByteArray session = storetest::demoSession(m_account, ControlChannel::skyvane).toJson();
    if (runThisProgram({QStringLiteral("--store-session"), QString::fromUtf8(session)}, keyring->environment()) != 0
        || runThisProgram({QStringLiteral("--store-pin"), m_account.controlPin}, keyring->environment()) != 0
        || !keyring->lockCollections() || !keyring->startPrompter())
        return nullptr;
    return keyring;
}

QProcessEnvironment KeyringPromptTest::environment(const SecretServiceFixture& keyring) const
{
    QProcessEnvironment environment = keyring.environment();
    environment.insert(QStringLiteral("TOVREN_INSTANCE_NAME"),
                       QStringLiteral("com.kavo5512.tovrencar.prompt%1").arg(QCoreApplication::applicationPid()));
    return environment;
}

void KeyringPromptTest::intent_data()
{
    QTest::addColumn<QString>("owner");
    QTest::newRow("password typed after the bound") << QStringLiteral("types");
    QTest::newRow("prompt left alone") << QStringLiteral("leaves it");
    QTest::newRow("prompt cancelled") << QStringLiteral("cancels");
    QTest::newRow("daemon ends under the prompt") << QStringLiteral("kills the daemon");
}

// 寻车 run as a shortcut, on the locked keyring: the prompt shows, and what the owner does
// with it decides. Typed, the car is found; otherwise the intent says that the keychain
// could not be read, having sent nothing.
void KeyringPromptTest::intent()
{
    QFETCH(QString, owner);
    const bool types = owner == u"types";
    const bool kills = owner == u"kills the daemon";
    sim().clearRecorded();
    const std::unique_ptr<SecretServiceFixture> keyring = lockedKeyring();
    QVERIFY(keyring);

    QProcess program;
    QProcessEnvironment env = environment(*keyring);
    if (owner == u"leaves it")
        env.insert(QStringLiteral("TOVREN_KEYCHAIN_PROMPT_LIMIT_MS"), QString::number(kOwnersTimeMs));
    program.setProcessEnvironment(env);
    QElapsedTimer started;
    started.start();
    program.start(QStringLiteral(TOVREN_CAR_PATH), {QStringLiteral("intent"), QStringLiteral("find")});
    const auto end = killedAtEnd(program);
    QTRY_VERIFY_WITH_TIMEOUT(keyring->promptShown(), 30000);
    QElapsedTimer shown;
    shown.start();
    if (types) {
        QTRY_VERIFY_WITH_TIMEOUT(shown.elapsed() >= kOwnerTypesAfterMs, kOwnerTypesAfterMs + 5000);
        QVERIFY(program.state() != QProcess::NotRunning);
        QVERIFY(keyring->typeIntoPrompt(QString::fromLatin1(SecretServiceFixture::kPassword)));
    } else if (kills) {
        keyring->kill();
    } else if (owner == u"cancels") {
        QVERIFY(keyring->cancelPrompt());
    }
    QVERIFY2(program.waitForFinished(int(kEndsMs)), "the intent did not end");
    // Counted from the start: on a busy machine the prompt is seen on the display well
    // after the program began to wait for it.
    const qint64 took = started.elapsed();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    if (types) {
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(sim().recorded(QStringLiteral("skyvane.findCar")).size(), 1);
    } else {
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
                 QString::fromUtf8(Keychain::kUnreadableText) + QLatin1Char('\n'));
        QVERIFY(sim().recorded().isEmpty());
        // Left alone, ended by the owner's time; cancelled or with the daemon gone, at once
        // (well within kEndsMs, where the default owner's time would have taken minutes).
        QVERIFY2(owner != u"leaves it" || took >= kOwnersTimeMs, qPrintable(QString::number(took)));
    }
    if (!kills)
        QVERIFY2(keyring->serviceAlive(), "the keyring daemon ended");
}

// The window started on the locked keyring asks for it to be unlocked for its stored
// session; closed while the prompt is up, the program ends at once. The daemon runs on
// with the prompt up, and the password typed into it then unlocks the keyring.
void KeyringPromptTest::closedWindow()
{
    const std::unique_ptr<SecretServiceFixture> keyring = lockedKeyring();
    QVERIFY(keyring);
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setProcessEnvironment(environment(*keyring));
    program.start(QStringLiteral(TOVREN_CAR_PATH), QStringList());
    QVERIFY(program.waitForStarted());
    const auto end = killedAtEnd(program);
    QTRY_VERIFY_WITH_TIMEOUT(keyring->promptShown(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(closeWindowsOf(program.processId()) > 0, 30000);
    QElapsedTimer closed;
    closed.start();
    QVERIFY2(program.waitForFinished(int(kEndsMs)), "the program did not end");
    QVERIFY2(closed.elapsed() < kEndsMs, qPrintable(QString::number(closed.elapsed())));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);

    QVERIFY2(keyring->serviceAlive(), "the keyring daemon ended");
    QVERIFY(keyring->promptShown());
    QVERIFY(keyring->typeIntoPrompt(QString::fromLatin1(SecretServiceFixture::kPassword)));
    QTRY_VERIFY_WITH_TIMEOUT(!keyring->promptShown(), 30000);
    QVERIFY(keyring->serviceAlive());
    QCOMPARE(runThisProgram({QStringLiteral("--read-pin")}, keyring->environment()), 0);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (const std::optional<int> stored = storetest::storeChildMode(argc, argv))
        return *stored;
    // The saved PIN, read without asking: the keyring is unlocked.
    if (argc > 1 && qstrcmp(argv[1], "--read-pin") == 0)
        return readControlPin(Keychain::Prompt::never).isFound() ? 0 : 1;
    KeyringPromptTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keyringprompt.moc"

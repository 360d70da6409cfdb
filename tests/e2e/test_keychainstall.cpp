// The real programs over a locked keyring whose unlock prompt nobody answers, or whose
// service ends while the prompt is up (the stand-in): the intent says that the keychain
// could not be read once the owner's time has run out (at once when the service ended),
// the background run never asks and ends, and the window closed while its start waits
// for the owner ends the program at once; no prompt is withdrawn, nothing stored changes.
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

// The owner's time given to the intent here. A program that waits for the owner's default
// time, or for ever, takes minutes: far past kEndsMs, at any load.
constexpr char kOwnersTimeMs[] = "1500";
constexpr qint64 kEndsMs = 30000;

bool asked(const QStringList& calls)
{
    return calls.contains(QStringLiteral("Unlock")) || calls.contains(QStringLiteral("Prompt"));
}

} // namespace

class KeychainStallTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void commandAndBackgroundRun_data();
    void commandAndBackgroundRun();
    void closedWindowEndsTheProgram_data();
    void closedWindowEndsTheProgram();

private:
    CloudSim& sim() { return m_fixture->sim(); }
    // A stand-in holding the demo session and the control PIN, stored while unlocked,
    // then locked with prompts that do `prompt`.
    std::unique_ptr<SecretServiceFixture> lockedService(const QString& prompt);

    std::unique_ptr<SimFixture> m_fixture;
    SimAccount m_account;
    SimCar m_car;
};

void KeychainStallTest::initTestCase()
{
    m_fixture = std::make_unique<SimFixture>();
    addAccountRoutes(sim(), m_account);
    addSkyvaneRoutes(sim(), m_account, m_car);
}

void KeychainStallTest::cleanupTestCase()
{
    m_fixture.reset();
}

std::unique_ptr<SecretServiceFixture> KeychainStallTest::lockedService(const QString& prompt)
{
    auto service = std::make_unique<SecretServiceFixture>(SecretServiceFixture::State::standIn);
    if (!service->ready())
        return service;
    const QByteArray session = storetest::demoSession(m_account, ControlChannel::skyvane).toJson();
    if (runThisProgram({QStringLiteral("--store-session"), QString::fromUtf8(session)}, service->environment()) != 0
        || runThisProgram({QStringLiteral("--store-pin"), m_account.controlPin}, service->environment()) != 0
        || !service->setPromptAnswer(prompt) || !service->setLocked(true))
        return nullptr;
    return service;
}

void KeychainStallTest::commandAndBackgroundRun_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("printed");
    const QString told = QString::fromUtf8(Keychain::kUnreadableText) + QLatin1Char('\n');
    for (const char* prompt : {"hang", "exit"}) {
        const QString answer = QLatin1String(prompt);
        QTest::addRow("intent, prompt %s", prompt) << QStringList{"intent", "find"} << answer << told;
        QTest::addRow("background run, prompt %s", prompt)
            << QStringList{"--background-refresh"} << answer << QString();
    }
}

// The intent asks to unlock, and prints the keychain's message and ends with 1 once the
// owner's time has run out; the background run never asks, and ends; nothing is sent,
// nothing stored changes, no prompt is withdrawn.
void KeychainStallTest::commandAndBackgroundRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, prompt);
    QFETCH(QString, printed);
    sim().clearRecorded();
    const std::unique_ptr<SecretServiceFixture> service = lockedService(prompt);
    QVERIFY(service && service->ready());
    const QList<SecretServiceFixture::StoredItem> before = service->storedItems();
    QVERIFY(service->clearCalls());

    QProcess program;
    QProcessEnvironment environment = service->environment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("TOVREN_KEYCHAIN_PROMPT_LIMIT_MS"), QString::fromLatin1(kOwnersTimeMs));
    program.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    program.start(QStringLiteral(TOVREN_CAR_PATH), arguments);
    const bool ended = program.waitForFinished(60000);
    const qint64 took = timer.elapsed();
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    QVERIFY2(ended, "the program did not end");
    QVERIFY2(took < kEndsMs, qPrintable(QString::number(took)));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    const bool intent = !printed.isEmpty();
    if (intent) {
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), printed);
        QCOMPARE(program.exitCode(), 1);
    }
    QVERIFY(sim().recorded().isEmpty());
    QVERIFY(service->storedItems() == before);
    if (prompt == u"hang") {
        const QStringList calls = service->calls();
        QVERIFY2(asked(calls) == intent, qPrintable(calls.join(u' ')));
        QVERIFY2(!calls.contains(QStringLiteral("Dismiss")), qPrintable(calls.join(u' ')));
    }
}

void KeychainStallTest::closedWindowEndsTheProgram_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::newRow("prompt never completes") << QStringLiteral("hang");
    QTest::newRow("service ends while prompting") << QStringLiteral("exit");
}

// The window is closed while the read of the stored session waits for the owner's answer
// to the prompt: the program ends at once (not at the owner's time, minutes), without
// withdrawing the prompt, and nothing stored changes.
void KeychainStallTest::closedWindowEndsTheProgram()
{
    QFETCH(QString, prompt);
    const std::unique_ptr<SecretServiceFixture> service = lockedService(prompt);
    QVERIFY(service && service->ready());
    const QList<SecretServiceFixture::StoredItem> before = service->storedItems();
    QVERIFY(service->clearCalls());

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = service->environment();
    environment.insert(QStringLiteral("TOVREN_INSTANCE_NAME"),
                       QStringLiteral("com.kavo5512.tovrencar.stall%1").arg(QCoreApplication::applicationPid()));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TOVREN_CAR_PATH), QStringList());
    QVERIFY(program.waitForStarted());
    const auto end = killedAtEnd(program);
    // The prompt is up (or the service it ended is gone), and the window is shown.
    QTRY_VERIFY_WITH_TIMEOUT(service->servicePid() == 0 || service->calls().contains(QStringLiteral("Prompt")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(closeWindowsOf(program.processId()) > 0, 30000);
    QElapsedTimer timer;
    timer.start();
    const bool ended = program.waitForFinished(60000);
    const qint64 took = timer.elapsed();
    QVERIFY2(ended, "the program did not end");
    QVERIFY2(took < kEndsMs, qPrintable(QString::number(took)));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY(service->storedItems() == before);
    QVERIFY(!service->calls().contains(QStringLiteral("Dismiss")));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (const std::optional<int> stored = storetest::storeChildMode(argc, argv))
        return *stored;
    KeychainStallTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keychainstall.moc"

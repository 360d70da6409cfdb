// The widget's commands over a locked keyring whose unlock prompt nobody answers, or
// whose service ends while the prompt is up (the stand-in): a command asks for the
// keyring to be unlocked, off the thread that started it, which goes on meanwhile; one
// whose credentials cannot be read fails with the keychain's message once the owner's
// time has run out (at once when the service ended), records it and shows it in its
// notification; nothing is sent, and no prompt is withdrawn.
#include "widgetclient/widgetclienttestsupport.h"

#include "async/waitfortask.h"
#include "keychain/keychain.h"
#include "support/secretservicefixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <functional>

using namespace std::chrono_literals;
using namespace WidgetCarClient;

namespace {

constexpr char kScope[] = "test-widgetstall";
// The owner's time here. A command that waits for minutes is one that nothing ended.
constexpr auto kOwnersTime = 1500ms;
constexpr qint64 kEndsMs = 30000;

// Child mode: `--store-record`: the demo account's shared record, as the app stores it.
int runStoreRecord(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    widgetclienttest::useLocalSettings(root.path(), QString::fromLatin1(kScope));
    // The fake cloud's profile names the record's members.
    widgetclienttest::Cloud cloud;
    widgetclienttest::storeRecord(widgetclienttest::demoRecord(cloud.account, QStringLiteral("skyvane")));
    return Keychain::read(QString::fromLatin1(Keychain::kSharedService), QStringLiteral("shared.creds.v1"),
                          Keychain::Prompt::never)
               .value
        ? 0
        : 1;
}

// Child mode: `--commands`: a command flow and a toggle, each over credentials that
// cannot be read.
int runCommands(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    widgetclienttest::useLocalSettings(root.path(), QString::fromLatin1(kScope));
    Keychain::setPromptTimeout(kOwnersTime);
    widgetclienttest::Cloud cloud;
    widgetclienttest::NotificationServer notifications;
    int failures = 0;
    const char* current = "";
    const auto expect = [&failures, &current](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "%s: %s\n", current, what);
            ++failures;
        }
    };
    expect(notifications.start(), "no notification service");
    const QString told = QString::fromUtf8(Keychain::kUnreadableText);
    const std::pair<const char*, std::function<QCoro::Task<>()>> commands[]{
        {"lock", [] { return lock(); }},
        {"engine toggle", [] { return toggle(QStringLiteral("engine")); }},
    };
    for (const auto& [name, command] : commands) {
        current = name;
        QElapsedTimer timer;
        timer.start();
        QString failure;
        QCoro::Task<> running = command();
        // Started, the command waits for the keyring off this thread.
        expect(!running.isReady(), "the credentials were read on the thread that started the command");
        try {
            waitForTask(std::move(running));
        } catch (const Failure& e) {
            failure = e.message();
        }
        const qint64 took = timer.elapsed();
        expect(failure == told, "the command did not fail with the keychain's message");
        expect(took < kEndsMs, "the command outlived the owner's time");
        expect(lastResult() == LastResult{false, told}, "another last result");
        expect(QTest::qWaitFor([&] { return !notifications.received.isEmpty(); }, 10000)
                   && notifications.received.takeLast().body == told,
               "no notification of the keychain's message");
    }
    expect(cloud.commandRoutes().isEmpty(), "a command was sent");
    return failures;
}

} // namespace

class WidgetKeychainStallTest : public QObject {
    Q_OBJECT

private slots:
    void commandsTellTheKeychainFailed_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::newRow("prompt never completes") << QStringLiteral("hang");
        QTest::newRow("service ends while prompting") << QStringLiteral("exit");
    }

    void commandsTellTheKeychainFailed()
    {
        QFETCH(QString, prompt);
        SecretServiceFixture service(SecretServiceFixture::State::standIn);
        QVERIFY2(service.ready(), qPrintable(service.error()));
        QCOMPARE(runThisProgram({QStringLiteral("--store-record")}, service.environment()), 0);
        const QList<SecretServiceFixture::StoredItem> before = service.storedItems();
        QVERIFY(service.setPromptAnswer(prompt));
        QVERIFY(service.setLocked(true));
        QVERIFY(service.clearCalls());
        QCOMPARE(runThisProgram({QStringLiteral("--commands")}, service.environment(), 120000), 0);
        QVERIFY(service.storedItems() == before);
        if (prompt == u"hang") {
            const QStringList calls = service.calls();
            QVERIFY2(calls.contains(QStringLiteral("Prompt")), qPrintable(calls.join(u' ')));
            QVERIFY2(!calls.contains(QStringLiteral("Dismiss")), qPrintable(calls.join(u' ')));
        }
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--store-record") == 0)
        return runStoreRecord(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--commands") == 0)
        return runCommands(argc, argv);
    QCoreApplication app(argc, argv);
    WidgetKeychainStallTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_widgetkeychainstall.moc"

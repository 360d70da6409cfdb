// The widget's commands over a Secret Service whose unlock prompt never completes, or
// whose service ends while the prompt is up (the stand-in): a command whose credentials
// cannot be read fails with the keychain's message once the read has given up, records
// it and shows it in its notification; nothing is sent.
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
constexpr auto kBound = 1500ms;
constexpr qint64 kMarginMs = 6000;

// Child mode: `--store-record`: the demo account's shared record, as the app stores it.
int runStoreRecord(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    widgetclienttest::useLocalSettings(root.path(), QString::fromLatin1(kScope));
    // The fake cloud's profile names the record's members.
    widgetclienttest::Cloud cloud;
    widgetclienttest::storeRecord(widgetclienttest::demoRecord(cloud.account, QStringLiteral("skyvane")));
    return Keychain::read(QString::fromLatin1(Keychain::kSharedService), QStringLiteral("shared.creds.v1")).value ? 0
                                                                                                                  : 1;
}

// Child mode: `--commands`: a command flow and a toggle, each over credentials that
// cannot be read.
int runCommands(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    widgetclienttest::useLocalSettings(root.path(), QString::fromLatin1(kScope));
    Keychain::setCallTimeout(kBound);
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
        try {
            waitForTask(command());
        } catch (const Failure& e) {
            failure = e.message();
        }
        const qint64 took = timer.elapsed();
        expect(failure == told, "the command did not fail with the keychain's message");
        expect(took < kBound.count() + kMarginMs, "the command outlived its keychain call's bound");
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
        QCOMPARE(runThisProgram({QStringLiteral("--commands")}, service.environment(), 120000), 0);
        QVERIFY(service.storedItems() == before);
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

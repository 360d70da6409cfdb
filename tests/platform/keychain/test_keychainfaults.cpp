// The keychain over a Secret Service that fails as a desktop's can (the stand-in): a call
// ends by its bound whatever the service and libsecret do, the calls after it reach the
// service anew, the end of the program is not held up by a call that never came back,
// and work the owner did not start never asks to unlock the keyring.
#include "keychain/keychain.h"

#include "support/secretservicefixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using Keychain::Prompt;
using Keychain::Status;
using StoredItem = SecretServiceFixture::StoredItem;

namespace {

const QString kService = QString::fromLatin1(Keychain::kSharedService);
const QString kAccount = QStringLiteral("widget.snapshot.v1");

// The bound the cases set, and what a busy machine may add to it: well below the
// minutes a call waited when libsecret did not come back.
constexpr auto kBound = 1000ms;
constexpr qint64 kMarginMs = 4000;

// Members of the Secret Service that ask the owner to unlock.
const QStringList kAsking{QStringLiteral("Unlock"), QStringLiteral("Prompt")};

bool asked(const QStringList& calls)
{
    return std::any_of(kAsking.cbegin(), kAsking.cend(), [&](const QString& m) { return calls.contains(m); });
}

// Child mode: `--stuck-at-end`. A job on the keychain's worker waits for the service
// with a bound of a minute; a line on the standard input ends the program.
int runStuckAtEnd(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Keychain::setScope(QString::fromLocal8Bit(argv[2]));
    Keychain::setCallTimeout(60s);
    const QFuture<Status> stuck = Keychain::runInOrder([] { return Keychain::save(kService, kAccount, "late"); });
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    app.exec();
    return 0;
}

} // namespace

class TestKeychainFaults : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SecretServiceFixture> m_service;

private Q_SLOTS:
    void initTestCase()
    {
        m_service = SecretServiceFixture::forThisProcess(SecretServiceFixture::State::standIn);
        QVERIFY2(m_service->ready(), qPrintable(m_service->error()));
    }

    // Each case over an item of its own: "kept".
    void init()
    {
        Keychain::setScope(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('/')
                           + QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(Keychain::save(kService, kAccount, "kept"), Status::Ok);
        QVERIFY(m_service->clearCalls());
    }

    void cleanup()
    {
        Keychain::setCallTimeout(Keychain::defaultCallTimeout);
        restoreService();
    }

    void givenUpAtItsBound_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("prompt"); // while locked: how a prompt goes
        QTest::addColumn<QString>("operation");
        const auto row = [](const char* name, const char* member, const char* action, const char* prompt,
                            const char* operation) {
            QTest::newRow(name) << QString::fromLatin1(member) << QString::fromLatin1(action)
                                << QString::fromLatin1(prompt) << QString::fromLatin1(operation);
        };
        // libsecret waits for a prompt past any cancellation: for the service's answer to
        // Dismiss, or for ever once the service has gone.
        row("prompt never completes: save", "", "", "hang", "save");
        row("prompt never completes: read", "", "", "hang", "read");
        row("service ends while prompting: save", "", "", "exit", "save");
        row("service ends while prompting: read", "", "", "exit", "read");
        row("read never answered", "GetSecrets", "hang", "", "read");
        row("write never answered", "CreateItem", "hang", "", "save");
        row("removal never answered", "Delete", "hang", "", "remove");
        row("service ends during a read", "GetSecrets", "exit", "", "read");
        row("service ends during a write", "CreateItem", "exit", "", "save");
    }

    // Each call fails by its bound and a little, whatever the service does; once the
    // service is back (started anew where it ended) the next call is answered, and the
    // item is as it was.
    void givenUpAtItsBound()
    {
        QFETCH(QString, member);
        QFETCH(QString, action);
        QFETCH(QString, prompt);
        QFETCH(QString, operation);
        const QList<StoredItem> before = m_service->storedItems(Keychain::scope());
        if (!member.isEmpty())
            QVERIFY(m_service->setFault(member, action));
        if (!prompt.isEmpty()) {
            QVERIFY(m_service->setPromptAnswer(prompt));
            QVERIFY(m_service->setLocked(true));
        }
        Keychain::setCallTimeout(kBound);

        QElapsedTimer timer;
        timer.start();
        bool failed = false;
        if (operation == u"save")
            failed = Keychain::save(kService, kAccount, "new") == Status::Failed;
        else if (operation == u"read")
            failed = Keychain::read(kService, kAccount).failed;
        else
            failed = Keychain::remove(kService, kAccount) == Status::Failed;
        const qint64 took = timer.elapsed();
        QVERIFY(failed);
        QVERIFY2(took < kBound.count() + kMarginMs, qPrintable(QString::number(took)));
        if (action == u"exit" || prompt == u"exit")
            QTRY_COMPARE_WITH_TIMEOUT(m_service->servicePid(), qint64(0), 30000);
        else
            QVERIFY(m_service->calls().contains(member.isEmpty() ? QStringLiteral("Prompt") : member));

        restoreService();
        QCOMPARE(Keychain::load(kService, kAccount), QByteArray("kept"));
        QCOMPARE(m_service->storedItems(Keychain::scope()), before);
    }

    // A program whose keychain worker waits for a prompt that never completes ends at
    // once when it is told to, and the item stays as it was.
    void programEndsWhileACallIsStuck_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::newRow("prompt never completes") << QStringLiteral("hang");
        QTest::newRow("service ends while prompting") << QStringLiteral("exit");
    }

    void programEndsWhileACallIsStuck()
    {
        QFETCH(QString, prompt);
        const QList<StoredItem> before = m_service->storedItems(Keychain::scope());
        QVERIFY(m_service->setPromptAnswer(prompt));
        QVERIFY(m_service->setLocked(true));

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.setProcessEnvironment(m_service->environment());
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--stuck-at-end"), Keychain::scope()});
        QVERIFY(child.waitForStarted());
        // The prompt is up (or the service it ended is gone).
        QTRY_VERIFY_WITH_TIMEOUT(m_service->servicePid() == 0 || m_service->calls().contains(QStringLiteral("Prompt")),
                                 30000);
        QElapsedTimer timer;
        timer.start();
        child.write("\n");
        const bool ended = child.waitForFinished(30000);
        const qint64 took = timer.elapsed();
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        QVERIFY2(ended, "the program did not end");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // A second for what was queued, then the call is given up.
        QVERIFY2(took < 1000 + kMarginMs, qPrintable(QString::number(took)));

        if (prompt == u"exit")
            QTRY_COMPARE_WITH_TIMEOUT(m_service->servicePid(), qint64(0), 30000);
        restoreService();
        QCOMPARE(m_service->storedItems(Keychain::scope()), before);
    }

    // Writes and reads that must not ask leave a locked collection alone: no unlocking
    // asked for, nothing written; after it was unlocked, the next write brings the item
    // up to date. A write that may ask does ask.
    void unaskedCallsNeverPrompt()
    {
        const QList<StoredItem> before = m_service->storedItems(Keychain::scope());
        QVERIFY(m_service->setPromptAnswer(QStringLiteral("accept")));
        QVERIFY(m_service->setLocked(true));
        QVERIFY(m_service->clearCalls());

        QCOMPARE(Keychain::save(kService, kAccount, "new", Prompt::never), Status::Failed);
        QVERIFY(Keychain::read(kService, kAccount, Prompt::never).failed);
        const QStringList calls = m_service->calls();
        QVERIFY2(!asked(calls), qPrintable(calls.join(u' ')));
        QVERIFY2(!calls.contains(QStringLiteral("CreateItem")), qPrintable(calls.join(u' ')));
        QCOMPARE(m_service->storedItems(Keychain::scope()), before);

        QVERIFY(m_service->setLocked(false));
        QCOMPARE(Keychain::save(kService, kAccount, "new", Prompt::never), Status::Ok);
        QCOMPARE(Keychain::load(kService, kAccount, Prompt::never), QByteArray("new"));

        QVERIFY(m_service->setLocked(true));
        QVERIFY(m_service->clearCalls());
        QCOMPARE(Keychain::save(kService, kAccount, "owner's", Prompt::allowed), Status::Ok);
        QVERIFY(asked(m_service->calls()));
        QCOMPARE(Keychain::load(kService, kAccount), QByteArray("owner's"));
    }

    // An unasked write leaves an item whose value cannot be read as it is, and writes
    // nothing where the item holds its value already.
    void unaskedWriteKeepsWhatItCannotRead()
    {
        const QList<StoredItem> before = m_service->storedItems(Keychain::scope());
        QVERIFY(m_service->setFault(QStringLiteral("GetSecrets"), QStringLiteral("error")));
        QCOMPARE(Keychain::save(kService, kAccount, "new", Prompt::never), Status::Failed);
        QCOMPARE(m_service->storedItems(Keychain::scope()), before);
        QVERIFY(m_service->setFault(QStringLiteral("GetSecrets"), QString()));

        QVERIFY(m_service->clearCalls());
        QCOMPARE(Keychain::save(kService, kAccount, "kept", Prompt::never), Status::Ok);
        QVERIFY(!m_service->calls().contains(QStringLiteral("CreateItem")));
        QCOMPARE(m_service->storedItems(Keychain::scope()), before);
    }

private:
    // The stand-in as the next case expects it: running, unlocked, without faults.
    void restoreService()
    {
        if (m_service->servicePid() == 0)
            QVERIFY2(m_service->start(), qPrintable(m_service->error()));
        for (const char* member : {"GetSecrets", "CreateItem", "Delete"})
            QVERIFY(m_service->setFault(QLatin1String(member), QString()));
        QVERIFY(m_service->setLocked(false));
        QVERIFY(m_service->setPromptAnswer(QStringLiteral("dismiss")));
    }
};

int main(int argc, char** argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--stuck-at-end") == 0)
        return runStuckAtEnd(argc, argv);
    QCoreApplication app(argc, argv);
    TestKeychainFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keychainfaults.moc"

// The keychain over a Secret Service that fails as a desktop's can (the stand-in): a call
// ends by its bound whatever the service does, at once when the service goes away, and
// after the owner's time when it waits for a prompt nobody answers; no prompt is ever
// withdrawn; the calls after it reach the service again; the end of the program is not
// held up by a call that waits; work the owner did not start never asks to unlock the
// keyring; a write of what the keychain holds already costs no call.
#include "keychain/keychain.h"

#include "support/secretservicefixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using Keychain::Outcome;
using Keychain::Prompt;
using StoredItem = SecretServiceFixture::StoredItem;

namespace {

const QString kService = QString::fromLatin1(Keychain::kSharedService);
const QString kAccount = QStringLiteral("widget.snapshot.v1");

// A call that does not end waits for minutes (a prompt nobody answers, a service that
// never answers): far past this, at any load.
constexpr qint64 kEndsMs = 20000;

// Members of the Secret Service that ask the owner to unlock, and the one that
// withdraws a prompt (which brings Debian's keyring daemon down).
const QStringList kAsking{QStringLiteral("Unlock"), QStringLiteral("Prompt")};
const QString kDismiss = QStringLiteral("Dismiss");

bool asked(const QStringList& calls)
{
    return std::any_of(kAsking.cbegin(), kAsking.cend(), [&](const QString& m) { return calls.contains(m); });
}

std::optional<QByteArray> load(const QString& service, const QString& account)
{
    return Keychain::read(service, account, Prompt::never).value;
}

// Child mode: `--waiting-at-end SCOPE`. A job on the owner's lane waits for a prompt that
// nobody answers, with the owner's time and the call's bound long; a line on the standard
// input ends the program.
int runWaitingAtEnd(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Keychain::setScope(QString::fromLocal8Bit(argv[2]));
    Keychain::setCallTimeout(10min);
    Keychain::setPromptTimeout(10min);
    const QFuture<Outcome> waiting = Keychain::runInOrder(
        Prompt::allowed, [] { return Keychain::save(kService, kAccount, "late", Prompt::allowed); });
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    app.exec();
    return 0;
}

// Child mode: `--cancelled-jobs SCOPE ROUNDS`. Jobs whose calls are live, each cancelled from
// this thread a moment (0-3 ms) after it started; the program then ends normally. Run
// under glibc's malloc checks, which abort the program when a thread touches memory that
// a call has freed.
int runCancelledJobs(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Keychain::setScope(QString::fromLocal8Bit(argv[2]));
    const int rounds = QByteArray(argv[3]).toInt();
    for (int i = 0; i < rounds; ++i) {
        CancellationToken cancel;
        auto started = std::make_shared<std::atomic<bool>>(false);
        QFuture<void> job = Keychain::runInOrder(
            Prompt::never,
            [started] {
                started->store(true);
                for (int call = 0; call < 2; ++call) {
                    Keychain::save(kService, kAccount, QByteArray::number(call), Prompt::never);
                    Keychain::read(kService, kAccount, Prompt::never);
                }
            },
            cancel);
        while (!started->load())
            QThread::yieldCurrentThread();
        QThread::usleep(unsigned(QRandomGenerator::global()->bounded(3000)));
        cancel.cancel();
        job.waitForFinished();
    }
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
        QCOMPARE(Keychain::save(kService, kAccount, "kept", Prompt::allowed), Outcome::found);
        QVERIFY(m_service->clearCalls());
    }

    void cleanup()
    {
        Keychain::setCallTimeout(Keychain::defaultCallTimeout);
        Keychain::setPromptTimeout(Keychain::defaultPromptTimeout);
        restoreService();
    }

    void endsWhateverTheServiceDoes_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("prompt"); // while locked: how a prompt goes
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("endedBy"); // "bound", "owner's time" or "service gone"
        const auto row = [](const char* name, const char* member, const char* action, const char* prompt,
                            const char* operation, const char* endedBy) {
            QTest::newRow(name) << QString::fromLatin1(member) << QString::fromLatin1(action)
                                << QString::fromLatin1(prompt) << QString::fromLatin1(operation)
                                << QString::fromLatin1(endedBy);
        };
        row("prompt never answered: save", "", "", "hang", "save", "owner's time");
        row("prompt never answered: read", "", "", "hang", "read", "owner's time");
        row("prompt never answered: remove", "", "", "hang", "remove", "owner's time");
        row("service ends while prompting: save", "", "", "exit", "save", "service gone");
        row("service ends while prompting: read", "", "", "exit", "read", "service gone");
        row("read never answered", "GetSecrets", "hang", "", "read", "bound");
        row("write never answered", "CreateItem", "hang", "", "save", "bound");
        row("removal never answered", "Delete", "hang", "", "remove", "bound");
        row("service ends during a read", "GetSecrets", "exit", "", "read", "service gone");
        row("service ends during a write", "CreateItem", "exit", "", "save", "service gone");
    }

    // Each call fails and ends, by what ends it: its bound when the service does not
    // answer, the owner's time when a prompt is not answered (the bound does not end that
    // wait), at once when the service goes away (no bound or owner's time is waited
    // for). No prompt is withdrawn. Once the service is back (started anew where it
    // ended) the next call is answered, and the item is as it was.
    void endsWhateverTheServiceDoes()
    {
        QFETCH(QString, member);
        QFETCH(QString, action);
        QFETCH(QString, prompt);
        QFETCH(QString, operation);
        QFETCH(QString, endedBy);
        const QList<StoredItem> before = m_service->storedItems(Keychain::scope());
        if (!member.isEmpty())
            QVERIFY(m_service->setFault(member, action));
        if (!prompt.isEmpty()) {
            QVERIFY(m_service->setPromptAnswer(prompt));
            QVERIFY(m_service->setLocked(true));
        }
        // Only what ends the call is short: a call ended by anything else takes minutes.
        Keychain::setCallTimeout(endedBy == u"bound" ? 1s : 10min);
        Keychain::setPromptTimeout(endedBy == u"owner's time" ? 1s : 10min);

        QElapsedTimer timer;
        timer.start();
        bool failed = false;
        if (operation == u"save")
            failed = Keychain::save(kService, kAccount, "new", Prompt::allowed) == Outcome::failed;
        else if (operation == u"read")
            failed = Keychain::read(kService, kAccount, Prompt::allowed).isFailed();
        else
            failed = Keychain::remove(kService, kAccount, Prompt::allowed) == Outcome::failed;
        const qint64 took = timer.elapsed();
        QVERIFY(failed);
        QVERIFY2(took < kEndsMs, qPrintable(QString::number(took)));
        if (endedBy == u"service gone") {
            QTRY_COMPARE_WITH_TIMEOUT(m_service->servicePid(), qint64(0), 30000);
        } else {
            const QStringList calls = m_service->calls();
            QVERIFY2(calls.contains(member.isEmpty() ? QStringLiteral("Prompt") : member),
                     qPrintable(calls.join(u' ')));
            QVERIFY2(!calls.contains(kDismiss), qPrintable(calls.join(u' ')));
        }

        restoreService();
        QCOMPARE(load(kService, kAccount), QByteArray("kept"));
        QCOMPARE(m_service->storedItems(Keychain::scope()), before);
    }

    // The owner's answer counts whenever it comes within the owner's time, however long
    // after the call's bound: the call then goes on and is done.
    void ownerAnswersAfterTheBound()
    {
        QVERIFY(m_service->setPromptAnswer(QStringLiteral("hang")));
        QVERIFY(m_service->setLocked(true));
        Keychain::setCallTimeout(200ms);
        QFuture<Outcome> saving = Keychain::runInOrder(
            Prompt::allowed, [] { return Keychain::save(kService, kAccount, "owner's", Prompt::allowed); });
        QTRY_VERIFY_WITH_TIMEOUT(m_service->calls().contains(QStringLiteral("Prompt")), 30000);
        // Well past the bound, as a person takes.
        QTest::qWait(1000);
        QVERIFY(!saving.isFinished());
        QVERIFY(m_service->answerPrompts(QStringLiteral("accept")));
        QTRY_VERIFY_WITH_TIMEOUT(saving.isFinished(), 30000);
        QCOMPARE(saving.result(), Outcome::found);
        QCOMPARE(load(kService, kAccount), QByteArray("owner's"));
        QVERIFY(!m_service->calls().contains(kDismiss));
    }

    // A program whose keychain lane waits for a prompt that nobody answers ends at once
    // when it is told to, without withdrawing the prompt, and the item stays as it was.
    void programEndsWhileACallWaits_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::newRow("prompt never answered") << QStringLiteral("hang");
        QTest::newRow("service ends while prompting") << QStringLiteral("exit");
    }

    void programEndsWhileACallWaits()
    {
        QFETCH(QString, prompt);
        const QList<StoredItem> before = m_service->storedItems(Keychain::scope());
        QVERIFY(m_service->setPromptAnswer(prompt));
        QVERIFY(m_service->setLocked(true));

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.setProcessEnvironment(m_service->environment());
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--waiting-at-end"), Keychain::scope()});
        QVERIFY(child.waitForStarted());
        // The prompt is up (or the service it ended is gone).
        QTRY_VERIFY_WITH_TIMEOUT(m_service->servicePid() == 0 || m_service->calls().contains(QStringLiteral("Prompt")),
                                 30000);
        QElapsedTimer timer;
        timer.start();
        child.write("\n");
        const bool ended = child.waitForFinished(60000);
        const qint64 took = timer.elapsed();
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        QVERIFY2(ended, "the program did not end");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // The call's bound and the owner's time are ten minutes.
        QVERIFY2(took < kEndsMs, qPrintable(QString::number(took)));

        if (prompt == u"exit")
            QTRY_COMPARE_WITH_TIMEOUT(m_service->servicePid(), qint64(0), 30000);
        else
            QVERIFY(!m_service->calls().contains(kDismiss));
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

        QCOMPARE(Keychain::save(kService, kAccount, "new", Prompt::never), Outcome::failed);
        QVERIFY(Keychain::read(kService, kAccount, Prompt::never).isFailed());
        QCOMPARE(waitForBackground(Keychain::saveInBackground(kService, kAccount, "newer")), Outcome::failed);
        const QStringList calls = m_service->calls();
        QVERIFY2(!asked(calls), qPrintable(calls.join(u' ')));
        QCOMPARE(m_service->storedItems(Keychain::scope()), before);

        QVERIFY(m_service->setLocked(false));
        QCOMPARE(Keychain::save(kService, kAccount, "new", Prompt::never), Outcome::found);
        QCOMPARE(load(kService, kAccount), QByteArray("new"));

        QVERIFY(m_service->setLocked(true));
        QVERIFY(m_service->clearCalls());
        QCOMPARE(Keychain::save(kService, kAccount, "owner's", Prompt::allowed), Outcome::found);
        QVERIFY(asked(m_service->calls()));
        QCOMPARE(load(kService, kAccount), QByteArray("owner's"));
    }

    // A keyring where nothing was stored yet has no default collection: a write that never
    // asks is left out; the owner's has one made, through the prompt where the owner
    // chooses its password, and is stored in it.
    void ownerMakesTheDefaultCollection()
    {
        // Started again, the service is learnt anew.
        m_service->stop();
        QVERIFY2(m_service->start(), qPrintable(m_service->error()));
        QVERIFY(m_service->setNoDefault(true));
        QVERIFY(m_service->setPromptAnswer(QStringLiteral("accept")));
        QVERIFY(m_service->clearCalls());
        const QString account = QStringLiteral("first.item");
        QCOMPARE(Keychain::save(kService, account, "first", Prompt::never), Outcome::failed);
        QVERIFY2(!asked(m_service->calls()), qPrintable(m_service->calls().join(u' ')));
        QCOMPARE(Keychain::save(kService, account, "first", Prompt::allowed), Outcome::found);
        QVERIFY2(m_service->calls().contains(QStringLiteral("CreateCollection")),
                 qPrintable(m_service->calls().join(u' ')));
        QCOMPARE(load(kService, account), QByteArray("first"));
    }

    // A write that never asks makes no call when the item holds its value already, as
    // this program last wrote or read it, until another program changes the item.
    void unaskedWriteOfTheKnownValueCostsNothing()
    {
        QVERIFY(m_service->clearCalls());
        QCOMPARE(Keychain::save(kService, kAccount, "kept", Prompt::never), Outcome::found);
        QCOMPARE(waitForBackground(Keychain::saveInBackground(kService, kAccount, "kept")), Outcome::found);
        QCOMPARE(m_service->calls(), QStringList());

        QCOMPARE(Keychain::save(kService, kAccount, "changed", Prompt::never), Outcome::found);
        QCOMPARE(m_service->calls().count(QStringLiteral("CreateItem")), 1);

        // Another program writes the item: the next write of this program's value is made.
        QVERIFY(m_service->storeItem({QStringLiteral("xdg:schema"), QStringLiteral("com.kavo5512.tovrencar.Password"),
                                      QStringLiteral("service"), kService, QStringLiteral("account"), kAccount,
                                      QStringLiteral("scope"), Keychain::scope()},
                                     "theirs"));
        QVERIFY(m_service->clearCalls());
        QTRY_VERIFY_WITH_TIMEOUT((Keychain::save(kService, kAccount, "changed", Prompt::never) == Outcome::found
                                  && m_service->calls().contains(QStringLiteral("CreateItem"))),
                                 30000);
        QCOMPARE(load(kService, kAccount), QByteArray("changed"));
    }

    // An item that another program deletes between the search and the read reads as
    // none, not as a failure, and the calls after it go on as before.
    void itemGoneBeforeItsReadIsNone()
    {
        QVERIFY(m_service->setFault(QStringLiteral("GetSecrets"), QStringLiteral("vanish")));
        QVERIFY(Keychain::read(kService, kAccount, Prompt::never).isNone());
        QVERIFY(m_service->setFault(QStringLiteral("GetSecrets"), QString()));
        QVERIFY(m_service->clearCalls());
        QCOMPARE(Keychain::save(kService, kAccount, "again", Prompt::never), Outcome::found);
        QCOMPARE(load(kService, kAccount), QByteArray("again"));
        // The same connection and session: none opened anew.
        QVERIFY2(!m_service->calls().contains(QStringLiteral("OpenSession")),
                 qPrintable(m_service->calls().join(u' ')));
    }

    // Jobs cancelled from another thread while their calls are live end cleanly: no thread
    // touches what a call has freed. glibc's malloc checks abort the program when one
    // does; under the address sanitizer they are left out (it replaces malloc).
    void jobsCancelledFromAnotherThread()
    {
        // A keyring of its own: the cancellations must land while real calls are under way.
        const SecretServiceFixture keyring(SecretServiceFixture::State::working);
        QVERIFY2(keyring.ready(), qPrintable(keyring.error()));
        QProcessEnvironment env = keyring.environment();
        // Enough rounds that a fault shows at once (one freed memory's use in a few
        // thousand cancellations); under the address sanitizer, which cannot see inside GLib,
        // enough to check this program's own part.
#if !defined(__SANITIZE_ADDRESS__) && !(defined(__has_feature) && __has_feature(address_sanitizer))
        const QString rounds = QStringLiteral("10000");
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral("libc_malloc_debug.so.0"));
        env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.check=3"));
#else
        const QString rounds = QStringLiteral("1000");
#endif
        QCOMPARE(runThisProgram({QStringLiteral("--cancelled-jobs"), Keychain::scope(), rounds}, env, 600000), 0);
    }

private:
    static Outcome waitForBackground(QFuture<Outcome> write)
    {
        write.waitForFinished();
        return write.result();
    }

    // The stand-in as the next case expects it: running, unlocked, without faults.
    void restoreService()
    {
        if (m_service->servicePid() == 0)
            QVERIFY2(m_service->start(), qPrintable(m_service->error()));
        for (const char* member : {"GetSecrets", "CreateItem", "Delete"})
            QVERIFY(m_service->setFault(QLatin1String(member), QString()));
        QVERIFY(m_service->answerPrompts(QStringLiteral("dismiss")));
        QVERIFY(m_service->setLocked(false));
        QVERIFY(m_service->setPromptAnswer(QStringLiteral("dismiss")));
    }
};

int main(int argc, char** argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--waiting-at-end") == 0)
        return runWaitingAtEnd(argc, argv);
    if (argc > 3 && qstrcmp(argv[1], "--cancelled-jobs") == 0)
        return runCancelledJobs(argc, argv);
    QCoreApplication app(argc, argv);
    TestKeychainFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keychainfaults.moc"

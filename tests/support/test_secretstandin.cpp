// The stand-in Secret Service, driven through the app's keychain: libsecret stores,
// reads, replaces and removes items in it as in gnome-keyring, and each of its faults
// does what the fixture says it does.
#include "keychain/keychain.h"

#include "support/secretservicefixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

using Keychain::Outcome;
using StoredItem = SecretServiceFixture::StoredItem;

namespace Keychain {
// Readable QCOMPARE failures.
char* toString(Outcome o)
{
    return qstrdup(o == Outcome::found ? "found" : o == Outcome::none ? "none" : "failed");
}
} // namespace Keychain

char* toString(const StoredItem& item)
{
    QStringList attributes;
    for (auto it = item.attributes.begin(); it != item.attributes.end(); ++it)
        attributes << it.key() + QLatin1Char('=') + it.value();
    return qstrdup(qPrintable(QStringLiteral("{%1} \"%2\" %3")
                                  .arg(attributes.join(u','), item.label, QString::fromLatin1(item.secret.toHex()))));
}

namespace {

const QString kService = QString::fromLatin1(Keychain::kAppService);
const QString kSchemaName = QStringLiteral("com.kavo5512.tovrencar.Password");

// The item the keychain stores for `account` in the current scope.
StoredItem keychainItem(const QString& account, const QByteArray& secret)
{
    return {{{QStringLiteral("service"), kService},
             {QStringLiteral("account"), account},
             {QStringLiteral("scope"), Keychain::scope()},
             {QStringLiteral("xdg:schema"), kSchemaName}},
            kService + QLatin1Char(' ') + account,
            secret};
}

// Whether `calls` holds `members` in this order, with any others between them.
bool callsInOrder(const QStringList& calls, const QStringList& members)
{
    qsizetype next = 0;
    for (const QString& call : calls) {
        if (next < members.size() && call == members.at(next))
            ++next;
    }
    return next == members.size();
}

// The rows of a case run with each answer a prompt can give that ends it: "accepted"
// tells whether the owner unlocked.
void addPromptAnswerRows()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("prompt dismissed") << QStringLiteral("dismiss") << false;
    QTest::newRow("prompt accepted") << QStringLiteral("accept") << true;
}

// The item of the locked stand-in, as this program stores it.
const QStringList kLockedProbe{QStringLiteral("xdg:schema"), kSchemaName,
                               QStringLiteral("service"),    kService,
                               QStringLiteral("account"),    QStringLiteral("probe"),
                               QStringLiteral("scope"),      QStringLiteral("user")};

// Child mode: `--locked-probe <value|failed>`. The stand-in started locked holds the
// probe "x"; its prompt decides whether it reads back and a save goes through.
int runLockedProbe(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const bool unlocks = qstrcmp(argv[2], "value") == 0;
    int failures = 0;
    const Keychain::Read<QByteArray> probe =
        Keychain::read(kService, QStringLiteral("probe"), Keychain::Prompt::allowed);
    if (unlocks ? probe.value != QByteArray("x") : !probe.isFailed() || probe.value) {
        std::fprintf(stderr, "the locked probe read as %s\n",
                     probe.isFailed()  ? "a failure"
                         : probe.value ? "a value"
                                       : "nothing stored");
        ++failures;
    }
    const Outcome saved = Keychain::save(kService, QStringLiteral("probe"), "y", Keychain::Prompt::allowed);
    if (saved != (unlocks ? Outcome::found : Outcome::failed)) {
        std::fprintf(stderr, "saving over the locked probe answered %s\n", Keychain::toString(saved));
        ++failures;
    }
    return failures;
}

} // namespace

class TestSecretStandIn : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SecretServiceFixture> m_service;
    int m_case = 0;
    QStringList m_faulted;

    // A fault that cleanup() takes back.
    bool setFault(const QString& method, const QString& action)
    {
        m_faulted << method;
        return m_service->setFault(method, action);
    }

    // The item `account` stored with "old", then the collection locked, prompts given
    // `answer`, and the calls recorded from here on.
    void lockOverItem(const QString& account, const QString& answer)
    {
        QCOMPARE(Keychain::save(kService, account, "old", Keychain::Prompt::never), Outcome::found);
        QVERIFY(m_service->setLocked(true));
        QVERIFY(m_service->setPromptAnswer(answer));
        QVERIFY(m_service->clearCalls());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_service = SecretServiceFixture::forThisProcess(SecretServiceFixture::State::standIn);
        QVERIFY2(m_service->ready(), qPrintable(m_service->error()));
    }

    void init()
    {
        // Each case's items apart from those of the cases before it.
        Keychain::setScope(QStringLiteral("case-%1").arg(++m_case));
        QVERIFY(m_service->clearCalls());
    }

    // The stand-in as the next case expects it: running, unlocked, without faults.
    void cleanup()
    {
        Keychain::setCallTimeout(Keychain::defaultCallTimeout);
        if (m_service->servicePid() == 0)
            QVERIFY2(m_service->start(), qPrintable(m_service->error()));
        for (const QString& method : std::as_const(m_faulted))
            QVERIFY(m_service->setFault(method, QString()));
        m_faulted.clear();
        QVERIFY(m_service->setLocked(false));
        QVERIFY(m_service->setPromptAnswer(QStringLiteral("dismiss")));
    }

    void valueRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("data");
        QByteArray everyByte;
        for (int i = 0; i < 4096; ++i)
            everyByte.append(char(i * 7 + i / 256));
        QTest::newRow("text") << QByteArray("1234");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("zeros") << QByteArray(5, '\0');
        QTest::newRow("inner and trailing zero") << QByteArray("a\0b\0", 4);
        QTest::newRow("invalid utf-8") << QByteArray("\xc3\x28\xa0\xa1\xfe\xff", 6);
        QTest::newRow("4 KiB of every byte") << everyByte;
    }

    // Each value reads back byte for byte, and the stand-in keeps those bytes.
    void valueRoundTrip()
    {
        QFETCH(QByteArray, data);
        const QString account = QStringLiteral("driver");
        // Over an existing value, so that an empty one must not read as missing.
        QCOMPARE(Keychain::save(kService, account, "previous", Keychain::Prompt::never), Outcome::found);
        QCOMPARE(Keychain::save(kService, account, data, Keychain::Prompt::never), Outcome::found);
        const Keychain::Read<QByteArray> back = Keychain::read(kService, account, Keychain::Prompt::never);
        QVERIFY(back.isFound());
        QVERIFY(back.value.has_value());
        QCOMPARE(back.value->size(), data.size());
        QCOMPARE(*back.value, data);
        QCOMPARE(m_service->storedItems(Keychain::scope()), QList<StoredItem>{keychainItem(account, data)});
    }

    void replaceKeepsOneItem()
    {
        QCOMPARE(Keychain::save(kService, QStringLiteral("a"), "first", Keychain::Prompt::never), Outcome::found);
        QCOMPARE(Keychain::save(kService, QStringLiteral("b"), "other", Keychain::Prompt::never), Outcome::found);
        QCOMPARE(Keychain::save(kService, QStringLiteral("a"), "second", Keychain::Prompt::never), Outcome::found);
        QCOMPARE(Keychain::read(kService, QStringLiteral("a"), Keychain::Prompt::never).value, QByteArray("second"));
        QCOMPARE(m_service->storedItems(Keychain::scope()),
                 (QList<StoredItem>{keychainItem(QStringLiteral("a"), "second"),
                                    keychainItem(QStringLiteral("b"), "other")}));
    }

    void removeThenNotFound()
    {
        const QString account = QStringLiteral("driver");
        QCOMPARE(Keychain::remove(kService, account, Keychain::Prompt::never), Outcome::none);
        QCOMPARE(Keychain::save(kService, account, "pin", Keychain::Prompt::never), Outcome::found);
        QCOMPARE(m_service->storedItems(Keychain::scope()).size(), 1);
        QCOMPARE(Keychain::remove(kService, account, Keychain::Prompt::never), Outcome::found);
        QVERIFY(m_service->storedItems(Keychain::scope()).isEmpty());
        const Keychain::Read<QByteArray> gone = Keychain::read(kService, account, Keychain::Prompt::never);
        QVERIFY(gone.isNone());
        QCOMPARE(gone.value, std::nullopt);
        QCOMPARE(Keychain::remove(kService, account, Keychain::Prompt::never), Outcome::none);
    }

    // Members are recorded as they arrive, and the record starts again when cleared.
    void callsAreRecorded()
    {
        QCOMPARE(Keychain::save(kService, QStringLiteral("driver"), "x", Keychain::Prompt::never), Outcome::found);
        QVERIFY(m_service->calls().contains(QStringLiteral("CreateItem")));
        QVERIFY(m_service->clearCalls());
        QCOMPARE(m_service->calls(), QStringList());
        QCOMPARE(Keychain::read(kService, QStringLiteral("driver"), Keychain::Prompt::never).value, QByteArray("x"));
        const QStringList calls = m_service->calls();
        QVERIFY2(callsInOrder(calls, {QStringLiteral("SearchItems"), QStringLiteral("GetSecrets")}),
                 qPrintable(calls.join(u' ')));
        QVERIFY2(!calls.contains(QStringLiteral("CreateItem")), qPrintable(calls.join(u' ')));
    }

    // A service that ended, as a crash would, comes back with every item as it was,
    // and the keychain finds it again.
    void restartKeepsItems()
    {
        QCOMPARE(Keychain::save(kService, QStringLiteral("a"), QByteArray("\0\xff", 2), Keychain::Prompt::never),
                 Outcome::found);
        QCOMPARE(Keychain::save(kService, QStringLiteral("b"), QByteArray(), Keychain::Prompt::never), Outcome::found);
        const QList<StoredItem> before = m_service->storedItems();
        QCOMPARE(m_service->storedItems(Keychain::scope()).size(), 2);

        m_service->stop();
        QCOMPARE(m_service->servicePid(), qint64(0));
        QVERIFY(Keychain::read(kService, QStringLiteral("a"), Keychain::Prompt::never).isFailed());
        QVERIFY2(m_service->start(), qPrintable(m_service->error()));
        QCOMPARE(m_service->storedItems(), before);
        QCOMPARE(Keychain::read(kService, QStringLiteral("a"), Keychain::Prompt::never).value, QByteArray("\0\xff", 2));
        QCOMPARE(Keychain::read(kService, QStringLiteral("b"), Keychain::Prompt::never).value, QByteArray());
    }

    void lockedCollection_data() { addPromptAnswerRows(); }

    // A locked item is read, and a save made, only through the owner's prompt: when it
    // is dismissed the read fails rather than finding nothing and the save fails, and
    // nothing changes; when it is accepted both go through.
    void lockedCollection()
    {
        QFETCH(QString, answer);
        QFETCH(bool, accepted);
        const QString account = QStringLiteral("driver");
        lockOverItem(account, answer);
        if (QTest::currentTestFailed())
            return;

        const Keychain::Read<QByteArray> read = Keychain::read(kService, account, Keychain::Prompt::allowed);
        QCOMPARE(read.isFailed(), !accepted);
        QCOMPARE(read.value, accepted ? std::optional<QByteArray>("old") : std::nullopt);
        QVERIFY2(callsInOrder(m_service->calls(),
                              {QStringLiteral("SearchItems"), QStringLiteral("Unlock"), QStringLiteral("Prompt")}),
                 qPrintable(m_service->calls().join(u',')));

        QVERIFY(m_service->setLocked(true));
        QVERIFY(m_service->clearCalls());
        QCOMPARE(Keychain::save(kService, account, "new", Keychain::Prompt::allowed),
                 accepted ? Outcome::found : Outcome::failed);
        QStringList asked{QStringLiteral("CreateItem"), QStringLiteral("Unlock"), QStringLiteral("Prompt")};
        if (accepted)
            asked << QStringLiteral("CreateItem");
        QVERIFY2(callsInOrder(m_service->calls(), asked), qPrintable(m_service->calls().join(u',')));
        QVERIFY(!m_service->calls().contains(QStringLiteral("Dismiss")));
        QCOMPARE(m_service->storedItems(Keychain::scope()),
                 QList<StoredItem>{keychainItem(account, accepted ? "new" : "old")});
    }

    // Removing from a locked collection without asking raises no prompt: it fails, and the
    // item stays.
    void lockedRemoveRaisesNoPrompt()
    {
        const QString account = QStringLiteral("driver");
        lockOverItem(account, QStringLiteral("accept"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(Keychain::remove(kService, account, Keychain::Prompt::never), Outcome::failed);
        const QStringList calls = m_service->calls();
        QVERIFY2(!calls.contains(QStringLiteral("Unlock")) && !calls.contains(QStringLiteral("Prompt")),
                 qPrintable(calls.join(u',')));
        QCOMPARE(m_service->storedItems(Keychain::scope()), QList<StoredItem>{keychainItem(account, "old")});
    }

    // With the fault "prompt", CreateItem on the locked collection waits for a prompt of
    // its own, with no Unlock, and stores the item only when the prompt is accepted: a
    // save that may ask is done then, and failed when the prompt is dismissed.
    void createItemPrompt_data() { addPromptAnswerRows(); }

    void createItemPrompt()
    {
        QFETCH(QString, answer);
        QFETCH(bool, accepted);
        const QString account = QStringLiteral("driver");
        QVERIFY(setFault(QStringLiteral("CreateItem"), QStringLiteral("prompt")));
        lockOverItem(account, answer);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(Keychain::save(kService, account, "new", Keychain::Prompt::allowed),
                 accepted ? Outcome::found : Outcome::failed);
        QCOMPARE(m_service->calls(), (QStringList{QStringLiteral("CreateItem"), QStringLiteral("Prompt")}));
        QCOMPARE(m_service->storedItems(Keychain::scope()),
                 QList<StoredItem>{keychainItem(account, accepted ? "new" : "old")});
    }

    void readErrorsWhileWritesWork_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("GetSecrets") << QStringLiteral("GetSecrets");
        QTest::newRow("SearchItems") << QStringLiteral("SearchItems");
    }

    // A service that answers reads with an error and takes writes: every read fails
    // (not "nothing stored"), and every save is stored.
    void readErrorsWhileWritesWork()
    {
        QFETCH(QString, method);
        const QString account = QStringLiteral("driver");
        QCOMPARE(Keychain::save(kService, account, "old", Keychain::Prompt::never), Outcome::found);
        QVERIFY(setFault(method, QStringLiteral("error")));
        QVERIFY(m_service->clearCalls());
        const Keychain::Read<QByteArray> read = Keychain::read(kService, account, Keychain::Prompt::never);
        QVERIFY(read.isFailed());
        QCOMPARE(read.value, std::nullopt);
        QVERIFY(m_service->calls().contains(method));
        QCOMPARE(Keychain::save(kService, account, "new", Keychain::Prompt::never), Outcome::found);
        QCOMPARE(m_service->storedItems(Keychain::scope()), QList<StoredItem>{keychainItem(account, "new")});
        QVERIFY(Keychain::read(kService, account, Keychain::Prompt::never).isFailed());
    }

    // "exit" ends the service as the call arrives, unanswered; it comes back with its
    // items.
    void exitEndsTheService()
    {
        const QString account = QStringLiteral("driver");
        QCOMPARE(Keychain::save(kService, account, "kept", Keychain::Prompt::never), Outcome::found);
        QVERIFY(setFault(QStringLiteral("GetSecrets"), QStringLiteral("exit")));
        QVERIFY(Keychain::read(kService, account, Keychain::Prompt::never).isFailed());
        QTRY_COMPARE_WITH_TIMEOUT(m_service->servicePid(), qint64(0), 30000);
        QVERIFY2(m_service->start(), qPrintable(m_service->error()));
        QCOMPARE(m_service->calls(), QStringList());
        QCOMPARE(Keychain::read(kService, account, Keychain::Prompt::never).value, QByteArray("kept"));
        QCOMPARE(m_service->storedItems(Keychain::scope()), QList<StoredItem>{keychainItem(account, "kept")});
    }

    // "hang" takes the call and never answers: the keychain gives up at its bound.
    void hangLastsTheWholeBound()
    {
        using namespace std::chrono_literals;
        const QString account = QStringLiteral("driver");
        QCOMPARE(Keychain::save(kService, account, "kept", Keychain::Prompt::never), Outcome::found);
        QVERIFY(setFault(QStringLiteral("SearchItems"), QStringLiteral("hang")));
        Keychain::setCallTimeout(500ms);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(Keychain::read(kService, account, Keychain::Prompt::never).isFailed());
        QVERIFY2(timer.elapsed() >= 450, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(m_service->calls().contains(QStringLiteral("SearchItems")));
        // The service is not stuck: other calls are answered meanwhile.
        QVERIFY(m_service->setFault(QStringLiteral("SearchItems"), QString()));
        QCOMPARE(Keychain::read(kService, account, Keychain::Prompt::never).value, QByteArray("kept"));
    }

    void lockedAtStart_data() { addPromptAnswerRows(); }

    // A stand-in started locked holds the item it was given, and unlocks it only
    // through a prompt (on a bus of its own, so in a program of its own).
    void lockedAtStart()
    {
        QFETCH(QString, answer);
        QFETCH(bool, accepted);
        SecretServiceFixture locked(SecretServiceFixture::State::standInLocked, kLockedProbe);
        QVERIFY2(locked.ready(), qPrintable(locked.error()));
        const StoredItem probe{{{QStringLiteral("xdg:schema"), kSchemaName},
                                {QStringLiteral("service"), kService},
                                {QStringLiteral("account"), QStringLiteral("probe")},
                                {QStringLiteral("scope"), QStringLiteral("user")}},
                               QStringLiteral("probe"),
                               "x"};
        QCOMPARE(locked.storedItems(), QList<StoredItem>{probe});
        QVERIFY(locked.setPromptAnswer(answer));
        QCOMPARE(runThisProgram({QStringLiteral("--locked-probe"), QLatin1String(accepted ? "value" : "failed")},
                                locked.environment()),
                 0);
        QVERIFY2(callsInOrder(locked.calls(), {QStringLiteral("Unlock"), QStringLiteral("Prompt")}),
                 qPrintable(locked.calls().join(u',')));
        QCOMPARE(locked.storedItems().size(), 1);
        QCOMPARE(locked.storedItems().constFirst().secret, QByteArray(accepted ? "y" : "x"));
    }

    // The controls take only the values they know, and only the stand-in has them.
    void controlsRefuseWhatTheyDoNotKnow()
    {
        QVERIFY(!m_service->setFault(QStringLiteral("GetSecrets"), QStringLiteral("sometimes")));
        QVERIFY(!m_service->setPromptAnswer(QStringLiteral("later")));
        QCOMPARE(Keychain::save(kService, QStringLiteral("driver"), "x", Keychain::Prompt::never), Outcome::found);
        QCOMPARE(Keychain::read(kService, QStringLiteral("driver"), Keychain::Prompt::never).value, QByteArray("x"));

        SecretServiceFixture none(SecretServiceFixture::State::none);
        QVERIFY2(none.ready(), qPrintable(none.error()));
        QVERIFY(!none.setFault(QStringLiteral("GetSecrets"), QStringLiteral("error")));
        QVERIFY(!none.setPromptAnswer(QStringLiteral("accept")));
        QVERIFY(!none.setLocked(true));
        QVERIFY(!none.clearCalls());
        QCOMPARE(none.calls(), QStringList());
        QCOMPARE(none.storedItems(), QList<StoredItem>());
    }

    void refusesToStart_data()
    {
        QTest::addColumn<QString>("bus");
        QTest::addColumn<QStringList>("arguments");
        const QString shared = m_service->busAddress();
        QTest::newRow("name taken") << shared << QStringList();
        QTest::newRow("no bus") << QStringLiteral("unix:path=/nonexistent/bus") << QStringList();
        QTest::newRow("unknown fault") << shared
                                       << QStringList{QStringLiteral("--fault"), QStringLiteral("Unlock=soon")};
        QTest::newRow("unknown prompt answer")
            << shared << QStringList{QStringLiteral("--prompt"), QStringLiteral("later")};
    }

    // A stand-in that cannot serve says so by its exit code, and leaves the one
    // running alone.
    void refusesToStart()
    {
        QFETCH(QString, bus);
        QFETCH(QStringList, arguments);
        const QTemporaryDir dir;
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        second.setProcessEnvironment(env);
        second.setStandardErrorFile(QProcess::nullDevice());
        second.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{QStringLiteral(TOVREN_SECRET_STANDIN), QStringLiteral("--state"),
                                 dir.filePath(QStringLiteral("items.json"))}
                         + arguments);
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY(second.exitCode() != 0);
        QVERIFY(m_service->servicePid() != 0);
        QCOMPARE(Keychain::save(kService, QStringLiteral("driver"), "x", Keychain::Prompt::never), Outcome::found);
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--locked-probe") == 0)
        return runLockedProbe(argc, argv);
    QCoreApplication app(argc, argv);
    TestSecretStandIn test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_secretstandin.moc"

#include "store/appstore.h"
#include "store/storesavedpin.h"

#include "async/waitfortask.h"
#include "cloud/controlpin.h"
#include "keychain/keychain.h"
#include "store/storetestsupport.h"
#include "support/secretservicefixture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <cstdio>

namespace {

// The child is told the keyring's process here, to stop it when it chooses.
constexpr char kServicePidVariable[] = "TOVREN_TEST_SECRET_SERVICE_PID";

// Runs one operation ("load", "refresh", "save 2468", "remove") and answers what it
// gave: the PIN read ("" for none, "unreadable" for a keychain that could not tell),
// "true" or "false", or "" for a refresh.
QString run(StoreSavedPin& savedPin, const QString& operation)
{
    if (operation == u"load") {
        const Keychain::Read<QString> read = waitForTask(savedPin.load());
        return read.isFailed() ? QStringLiteral("unreadable") : read.value.value_or(QString());
    }
    if (operation == u"refresh") {
        waitForTask(savedPin.refresh());
        return {};
    }
    if (operation.startsWith(QLatin1String("save ")))
        return waitForTask(savedPin.save(operation.mid(5))) ? QStringLiteral("true") : QStringLiteral("false");
    if (operation == u"remove")
        return waitForTask(savedPin.remove()) ? QStringLiteral("true") : QStringLiteral("false");
    qFatal("no operation %s", qPrintable(operation));
}

// Child mode: `--faults <locked|stops>`, on a bus whose Secret Service refuses every
// call, or answers until this program stops it. What `saved` tells then.
int runFaults(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool stops = qstrcmp(argv[2], "stops") == 0;
    QTemporaryDir root;
    storetest::useLocalSettings(root, QStringLiteral("test-savedpin-faults"));
    // Nobody is there to answer a prompt.
    Keychain::setPromptTimeout(std::chrono::milliseconds(400));
    int failures = 0;
    const auto expect = [&failures](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "%s\n", what);
            ++failures;
        }
    };

    AppStore store;
    StoreSavedPin& savedPin = *store.savedPin();
    if (!stops) {
        // Locked: nothing is saved, and nothing claims to be.
        expect(run(savedPin, QStringLiteral("save 1234")) == u"false", "a locked keyring took the PIN");
        expect(!savedPin.isSaved(), "saved after a refused save");
        // It holds no PIN item, which its search tells while locked.
        expect(run(savedPin, QStringLiteral("load")).isEmpty(), "a PIN read from a locked keyring");
        expect(!savedPin.isSaved(), "a keyring without the PIN not read as none");
        return failures;
    }
    expect(run(savedPin, QStringLiteral("save 1234")) == u"true", "the PIN was not saved");
    expect(savedPin.isSaved(), "not saved after the save");
    const qint64 service = qEnvironmentVariableIntValue(kServicePidVariable);
    // From now on each call to the stopped service waits this long.
    Keychain::setCallTimeout(std::chrono::milliseconds(400));
    expect(service > 0 && ::kill(pid_t(service), SIGSTOP) == 0, "the Secret Service could not be stopped");
    // A removal the keychain did not answer leaves the PIN saved, as far as anyone knows.
    expect(run(savedPin, QStringLiteral("remove")) == u"false", "a removal answered without a keychain");
    expect(savedPin.isSaved(), "the PIN counted as gone after a failed removal");
    // A PIN it did not hand over is none to the pages (the owner types it), but the read
    // tells that it failed.
    expect(run(savedPin, QStringLiteral("refresh")).isEmpty() && !savedPin.isSaved(),
           "still saved after a read that failed");
    expect(run(savedPin, QStringLiteral("load")) == u"unreadable", "a stopped keychain read as no PIN");
    return failures;
}

} // namespace

// The saved control PIN's one owner: what each read, save and removal does to the
// keychain and what `saved` publishes after it, against the test keyring and against a
// Secret Service that refuses or stops answering.
class StoreSavedPinTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void operations_data();
    void operations();
    void lockedKeyring();
    void keychainStops();

private:
    QTemporaryDir m_root;
};

void StoreSavedPinTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    storetest::useLocalSettings(m_root, QStringLiteral("test-savedpin"));
}

void StoreSavedPinTest::cleanupTestCase()
{
    storetest::settleKeychain();
    deleteControlPin(Keychain::Prompt::never);
}

void StoreSavedPinTest::init()
{
    storetest::settleKeychain();
    deleteControlPin(Keychain::Prompt::never);
}

void StoreSavedPinTest::operations_data()
{
    QTest::addColumn<QString>("stored"); // before the case; "" for none
    QTest::addColumn<QString>("elsewhere"); // saved ("-": removed) behind the owner's back
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("after"); // the keychain's PIN afterwards
    QTest::addColumn<int>("changes"); // of `saved`, by the operation

    QTest::newRow("read: none") << ""
                                << ""
                                << "load"
                                << "" << false << "" << 0;
    QTest::newRow("read: one saved") << "2468"
                                     << ""
                                     << "load"
                                     << "2468" << true << "2468" << 0;
    QTest::newRow("read: saved elsewhere") << ""
                                           << "1357"
                                           << "load"
                                           << "1357" << true << "1357" << 1;
    QTest::newRow("refresh: saved elsewhere") << ""
                                              << "1357"
                                              << "refresh"
                                              << "" << true << "1357" << 1;
    QTest::newRow("refresh: removed elsewhere") << "2468"
                                                << "-"
                                                << "refresh"
                                                << "" << false << "" << 1;
    QTest::newRow("save") << ""
                          << ""
                          << "save 2468"
                          << "true" << true << "2468" << 1;
    QTest::newRow("save over another") << "1111"
                                       << ""
                                       << "save 2468"
                                       << "true" << true << "2468" << 0;
    QTest::newRow("remove") << "2468"
                            << ""
                            << "remove"
                            << "true" << false << "" << 1;
    QTest::newRow("remove: none") << ""
                                  << ""
                                  << "remove"
                                  << "true" << false << "" << 0;
    QTest::newRow("remove: removed elsewhere") << "2468"
                                               << "-"
                                               << "remove"
                                               << "true" << false << "" << 1;
}

void StoreSavedPinTest::operations()
{
    QFETCH(QString, stored);
    QFETCH(QString, elsewhere);
    QFETCH(QString, operation);
    QFETCH(QString, result);
    QFETCH(bool, saved);
    QFETCH(QString, after);
    QFETCH(int, changes);

    if (!stored.isEmpty())
        QVERIFY(saveControlPin(stored, Keychain::Prompt::never));
    AppStore store;
    StoreSavedPin& savedPin = *store.savedPin();
    QVERIFY(!savedPin.isSaved()); // until read
    run(savedPin, QStringLiteral("refresh"));
    QCOMPARE(savedPin.isSaved(), !stored.isEmpty());
    if (elsewhere == u"-")
        QVERIFY(deleteControlPin(Keychain::Prompt::never));
    else if (!elsewhere.isEmpty())
        QVERIFY(saveControlPin(elsewhere, Keychain::Prompt::never));

    QSignalSpy changed(&savedPin, &StoreSavedPin::savedChanged);
    QCOMPARE(run(savedPin, operation), result);
    QCOMPARE(savedPin.isSaved(), saved);
    QCOMPARE(changed.size(), changes);
    QCOMPARE(loadControlPin(Keychain::Prompt::never).value_or(QString()), after);
}

void StoreSavedPinTest::lockedKeyring()
{
    const SecretServiceFixture service(SecretServiceFixture::State::locked);
    QVERIFY2(service.ready(), qPrintable(service.error()));
    QCOMPARE(runThisProgram({QStringLiteral("--faults"), QStringLiteral("locked")}, service.environment()), 0);
}

void StoreSavedPinTest::keychainStops()
{
    const SecretServiceFixture service(SecretServiceFixture::State::working);
    QVERIFY2(service.ready(), qPrintable(service.error()));
    QProcessEnvironment environment = service.environment();
    environment.insert(QString::fromLatin1(kServicePidVariable), QString::number(service.servicePid()));
    QCOMPARE(runThisProgram({QStringLiteral("--faults"), QStringLiteral("stops")}, environment), 0);
}

int main(int argc, char** argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--faults") == 0)
        return runFaults(argc, argv);
    QCoreApplication app(argc, argv);
    StoreSavedPinTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_storesavedpin.moc"

#include "keychain/keychain.h"

#include "async/waitfortask.h"
#include "support/secretservicefixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <libsecret/secret.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <utility>

using Keychain::Outcome;
using Keychain::Prompt;

namespace Keychain {
// Readable QCOMPARE failures.
char* toString(Outcome o)
{
    return qstrdup(o == Outcome::found ? "found" : o == Outcome::none ? "none" : "failed");
}
} // namespace Keychain

Q_DECLARE_METATYPE(SecretServiceFixture::State)
Q_DECLARE_METATYPE(Keychain::Prompt)

namespace {

// Matches items by attribute alone, whatever schema name they were stored under.
const SecretSchema* anySchema()
{
    static const SecretSchema s = [] {
        SecretSchema x{};
        x.name = "test.any";
        x.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        x.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[2] = {"scope", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return x;
    }();
    return &s;
}

// Labels of all items in the keyring with these attributes (current scope).
QStringList items(const QString& service, const QString& account)
{
    GError* error = nullptr;
    const QByteArray s = service.toUtf8(), a = account.toUtf8(), sc = Keychain::scope().toUtf8();
    GList* found =
        secret_password_search_sync(anySchema(), SECRET_SEARCH_ALL, nullptr, &error, "service", s.constData(),
                                    "account", a.constData(), "scope", sc.constData(), nullptr);
    QStringList out;
    for (GList* l = found; l; l = l->next) {
        gchar* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(l->data));
        out.append(QString::fromUtf8(label));
        g_free(label);
    }
    g_list_free_full(found, g_object_unref);
    if (error) {
        g_error_free(error);
        out.append(QStringLiteral("<search failed>"));
    }
    return out;
}

void clearScope(const QString& scope)
{
    const QByteArray sc = scope.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(anySchema(), nullptr, &error, "scope", sc.constData(), nullptr);
    g_clear_error(&error);
}

// The value read, or nothing.
std::optional<QByteArray> load(const QString& service, const QString& account)
{
    return Keychain::read(service, account, Prompt::never).value;
}

// Child mode: with no Secret Service reachable every call must fail cleanly.
int runWithoutService()
{
    if (Keychain::save(QStringLiteral("s"), QStringLiteral("a"), "x", Prompt::allowed) != Outcome::failed)
        return 10;
    if (!Keychain::read(QStringLiteral("s"), QStringLiteral("a"), Prompt::allowed).isFailed())
        return 11;
    if (Keychain::remove(QStringLiteral("s"), QStringLiteral("a"), Prompt::allowed) != Outcome::failed)
        return 12;
    return 0;
}

// Child mode: every call fails, and ends: by its bound when the service is frozen, by
// the service's refusal otherwise (a prompt that nobody shows is not waited for past the
// owner's time, which is short here); jobs of them leave the event loop running.
int runBoundedCalls(int argc, char** argv, bool frozen)
{
    using namespace std::chrono_literals;
    QCoreApplication app(argc, argv);
    const std::chrono::milliseconds bound = 400ms;
    Keychain::setCallTimeout(bound);
    Keychain::setPromptTimeout(bound);
    const QString service = QString::fromLatin1(Keychain::kAppService);
    const QString account = QStringLiteral("probe");
    int failures = 0;
    auto check = [&](const char* call, bool failed, qint64 elapsedMs) {
        // A call that hangs waits for minutes: far past this limit, whatever the load.
        const bool timely = elapsedMs < 30000 && (!frozen || elapsedMs >= bound.count() - 50);
        if (!failed || !timely) {
            std::fprintf(stderr, "%s: %s after %lld ms\n", call, failed ? "failed" : "succeeded",
                         static_cast<long long>(elapsedMs));
            ++failures;
        }
    };
    QElapsedTimer timer;
    const auto timed = [&](const char* call, const auto& run) {
        timer.restart();
        const bool failed = run();
        check(call, failed, timer.elapsed());
    };
    for (const Prompt prompt : {Prompt::allowed, Prompt::never}) {
        timed("save", [&] { return Keychain::save(service, account, "x", prompt) == Outcome::failed; });
        timed("read", [&] { return Keychain::read(service, account, prompt).isFailed(); });
        timed("remove", [&] { return Keychain::remove(service, account, prompt) == Outcome::failed; });
    }

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    // The yardstick: the ticks of a free event loop over 400 ms just now (about 20), which
    // a busy machine lowers alike.
    QTest::qWait(400);
    const int free = std::exchange(ticks, 0);
    for (const Prompt prompt : {Prompt::allowed, Prompt::never}) {
        timed("save job", [&] {
            return waitForFuture(
                       Keychain::runInOrder(prompt, [&] { return Keychain::save(service, account, "x", prompt); }))
                == Outcome::failed;
        });
    }
    timed("read job", [&] {
        return waitForFuture(Keychain::runInOrder(
            Prompt::never, [&] { return Keychain::read(service, account, Prompt::never).isFailed(); }));
    });
    // Three bounded waits of 400 ms: a free event loop ticks about 60 times.
    if (frozen && ticks < 3 * free / 2) {
        std::fprintf(stderr, "the event loop ticked %d times while the awaited calls waited\n", ticks);
        ++failures;
    }
    return failures;
}

// Child mode: a job cancelled while its call waits for a stopped Secret Service ends
// then, not at the call's bound, and its later calls fail at once.
int runCancelledJob(int argc, char** argv)
{
    using namespace std::chrono_literals;
    QCoreApplication app(argc, argv);
    Keychain::setCallTimeout(5s);
    const QString service = QString::fromLatin1(Keychain::kAppService);
    CancellationToken cancel;
    QTimer::singleShot(300ms, [cancel]() mutable { cancel.cancel(); });
    qint64 laterCallMs = -1;
    QElapsedTimer timer;
    timer.start();
    const bool succeeded = waitForFuture(Keychain::runInOrder(
        Prompt::never,
        [&] {
            const bool first = Keychain::read(service, QStringLiteral("probe"), Prompt::never).isFound();
            QElapsedTimer later;
            later.start();
            const bool second = Keychain::save(service, QStringLiteral("probe"), "x", Prompt::never) == Outcome::found;
            laterCallMs = later.elapsed();
            return first || second;
        },
        cancel));
    const qint64 elapsed = timer.elapsed();
    // The call's bound is 5 s: a cancellation that did not end it shows as 5 s at least.
    if (succeeded || elapsed < 250 || elapsed > 4500 || laterCallMs < 0 || laterCallMs > 2000) {
        std::fprintf(stderr, "the cancelled job %s after %lld ms, its later call took %lld ms\n",
                     succeeded ? "succeeded" : "failed", static_cast<long long>(elapsed),
                     static_cast<long long>(laterCallMs));
        return 1;
    }
    return 0;
}

// Child mode: `--restarted-service <at-once|after-a-failure>`. A Secret Service of its
// own ends under the running program and comes back, at once or after a call failed
// while it was away; saves, reads and removals work again, plain and in jobs.
int runRestartedService(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    SecretServiceFixture service(SecretServiceFixture::State::working);
    if (!service.ready()) {
        std::fprintf(stderr, "%s\n", qPrintable(service.error()));
        return 3;
    }
    // Before the first call: the bus is chosen then, and kept.
    qputenv("DBUS_SESSION_BUS_ADDRESS", service.busAddress().toUtf8());
    const QString keychainService = QString::fromLatin1(Keychain::kAppService);
    const QString account = QStringLiteral("probe");
    if (Keychain::save(keychainService, account, "before", Prompt::allowed) != Outcome::found)
        return 4;

    service.stop();
    if (qstrcmp(argv[2], "after-a-failure") == 0
        && Keychain::save(keychainService, account, "away", Prompt::allowed) != Outcome::failed)
        return 5;
    if (!service.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(service.error()));
        return 3;
    }

    int failures = 0;
    const auto expect = [&failures](const char* what, bool ok) {
        if (!ok) {
            std::fprintf(stderr, "%s failed after the restart\n", what);
            ++failures;
        }
    };
    expect("save", Keychain::save(keychainService, account, "after", Prompt::allowed) == Outcome::found);
    expect("read", load(keychainService, account) == QByteArray("after"));
    expect("save job",
           waitForFuture(Keychain::runInOrder(Prompt::never, [&] {
               return Keychain::save(keychainService, account, "again", Prompt::never);
           })) == Outcome::found);
    expect("read job",
           waitForFuture(Keychain::runInOrder(Prompt::never, [&] { return load(keychainService, account); }))
               == QByteArray("again"));
    expect("remove", Keychain::remove(keychainService, account, Prompt::allowed) == Outcome::found);
    return failures == 0 ? 0 : 10 + failures;
}

// Child mode: `--read-probe <locked|unlocked>`. The keyring holds the item "probe",
// whose secret is "x". Unlocked, it reads back. Locked, with no prompter to unlock it,
// reading it fails: the item is there but cannot be read, which is not "nothing
// stored". Either way, an item the keyring does not hold reads as nothing stored.
int runReadProbe(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const bool locked = qstrcmp(argv[2], "locked") == 0;
    const QString service = QString::fromLatin1(Keychain::kAppService);
    int failures = 0;
    const Keychain::Read<QByteArray> probe = Keychain::read(service, QStringLiteral("probe"), Prompt::never);
    const bool expected = locked ? probe.isFailed() && !probe.value : probe.isFound() && probe.value == QByteArray("x");
    if (!expected) {
        std::fprintf(stderr, "the %s item read as %s\n", argv[2],
                     probe.isFailed()  ? "a failure"
                         : probe.value ? "a value"
                                       : "nothing stored");
        ++failures;
    }
    const Keychain::Read<QByteArray> absent = Keychain::read(service, QStringLiteral("absent"), Prompt::never);
    if (!absent.isNone() || absent.value) {
        std::fprintf(stderr, "an absent item read as %s\n", absent.isFailed() ? "a failure" : "a value");
        ++failures;
    }
    return failures;
}

} // namespace

class TestKeychain : public QObject {
    Q_OBJECT

private:
    const QString kService = QString::fromLatin1(Keychain::kAppService);
    const QString kAccount = QStringLiteral("driver@example.test");

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(Keychain::scope(), QStringLiteral("user"));
        Keychain::setScope(QStringLiteral("test-%1").arg(QCoreApplication::applicationPid()));
        // The session must offer a Secret Service, or every test below is void.
        QCOMPARE(Keychain::save(kService, QStringLiteral("probe"), "x", Prompt::allowed), Outcome::found);
        QCOMPARE(Keychain::remove(kService, QStringLiteral("probe"), Prompt::allowed), Outcome::found);
    }

    void cleanup()
    {
        clearScope(Keychain::scope()); // leave nothing behind
    }

    void saveReplacesInPlace()
    {
        QCOMPARE(Keychain::save(kService, kAccount, "first", Prompt::allowed), Outcome::found);
        QCOMPARE(load(kService, kAccount), QByteArray("first"));
        QCOMPARE(Keychain::save(kService, kAccount, "second", Prompt::allowed), Outcome::found);
        QCOMPARE(load(kService, kAccount), QByteArray("second"));

        QCOMPARE(items(kService, kAccount), QStringList{kService + QLatin1Char(' ') + kAccount});
    }

    void binaryRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("data");
        QByteArray everyByte;
        for (int i = 0; i < 64 * 1024; ++i)
            everyByte.append(char(i * 7 + i / 256));
        QTest::newRow("text") << QByteArray("1234");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("zeros") << QByteArray(5, '\0');
        QTest::newRow("inner and trailing zero") << QByteArray("a\0b\0", 4);
        QTest::newRow("0xff") << QByteArray(3, '\xff');
        QTest::newRow("invalid utf-8") << QByteArray("\xc3\x28\xa0\xa1\xfe", 5);
        QTest::newRow("64 KiB of every byte") << everyByte;
    }

    void binaryRoundTrip()
    {
        QFETCH(QByteArray, data);
        // Over an existing value, so an empty save must not read as "missing".
        QCOMPARE(Keychain::save(kService, kAccount, "previous", Prompt::allowed), Outcome::found);
        QCOMPARE(Keychain::save(kService, kAccount, data, Prompt::allowed), Outcome::found);
        const std::optional<QByteArray> back = load(kService, kAccount);
        QVERIFY(back.has_value());
        QCOMPARE(back->size(), data.size());
        QCOMPARE(*back, data);
    }

    void removeThenNotFound()
    {
        QCOMPARE(Keychain::remove(kService, kAccount, Prompt::allowed), Outcome::none);
        QCOMPARE(Keychain::save(kService, kAccount, "pin", Prompt::allowed), Outcome::found);
        QCOMPARE(Keychain::remove(kService, kAccount, Prompt::allowed), Outcome::found);
        QCOMPARE(load(kService, kAccount), std::nullopt);
        QCOMPARE(Keychain::remove(kService, kAccount, Prompt::allowed), Outcome::none);
        QVERIFY(items(kService, kAccount).isEmpty());
    }

    // An item is visible only under its own service, account and scope.
    void itemsAreSeparate_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("scope");
        const QString own = QStringLiteral("test-%1").arg(QCoreApplication::applicationPid());
        QTest::newRow("other service") << QString::fromLatin1(Keychain::kPinService) << kAccount << own;
        QTest::newRow("shared service") << QString::fromLatin1(Keychain::kSharedService) << kAccount << own;
        QTest::newRow("other account") << kService << QStringLiteral("someone@example.test") << own;
        QTest::newRow("account prefix") << kService << QStringLiteral("driver") << own;
        QTest::newRow("other scope") << kService << kAccount << own + QLatin1String("-other");
    }

    void itemsAreSeparate()
    {
        QFETCH(QString, service);
        QFETCH(QString, account);
        QFETCH(QString, scope);
        const QString own = Keychain::scope();
        QCOMPARE(Keychain::save(kService, kAccount, "mine", Prompt::allowed), Outcome::found);

        Keychain::setScope(scope);
        const auto restore = qScopeGuard([&] {
            clearScope(scope);
            Keychain::setScope(own);
        });
        QCOMPARE(load(service, account), std::nullopt);
        QCOMPARE(Keychain::remove(service, account, Prompt::allowed), Outcome::none);
        QCOMPARE(Keychain::save(service, account, "theirs", Prompt::allowed), Outcome::found);
        QCOMPARE(load(service, account), QByteArray("theirs"));

        Keychain::setScope(own);
        QCOMPARE(load(kService, kAccount), QByteArray("mine"));
        QCOMPARE(items(kService, kAccount).size(), 1);
    }

    void failsCleanlyWithoutSecretService()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        child.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--no-service")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(timer.elapsed() < 30000);
    }

    void faultsFailWithinTheBound_data()
    {
        QTest::addColumn<SecretServiceFixture::State>("state");
        QTest::newRow("no Secret Service on the bus") << SecretServiceFixture::State::none;
        QTest::newRow("locked keyring without a prompter") << SecretServiceFixture::State::locked;
        QTest::newRow("Secret Service stopped") << SecretServiceFixture::State::frozen;
    }

    // Each call fails instead of passing for success, and none waits longer than the
    // bound, whatever the Secret Service does.
    void faultsFailWithinTheBound()
    {
        QFETCH(SecretServiceFixture::State, state);
        // The locked keyring holds the item the child then tries to remove.
        const SecretServiceFixture service(state,
                                           {QStringLiteral("service"), QString::fromLatin1(Keychain::kAppService),
                                            QStringLiteral("account"), QStringLiteral("probe"), QStringLiteral("scope"),
                                            QStringLiteral("user")});
        QVERIFY2(service.ready(), qPrintable(service.error()));
        const bool frozen = state == SecretServiceFixture::State::frozen;
        QCOMPARE(runThisProgram({frozen ? QStringLiteral("--bounded-frozen") : QStringLiteral("--bounded")},
                                service.environment()),
                 0);
    }

    void lockedItemIsNotNothing_data()
    {
        QTest::addColumn<bool>("lockedByCall");
        QTest::newRow("keyring not unlocked at its start") << false;
        QTest::newRow("collections locked by Lock") << true;
    }

    void lockedItemIsNotNothing()
    {
        QFETCH(bool, lockedByCall);
        // As this program stores it.
        const QStringList probe{QStringLiteral("xdg:schema"), QStringLiteral("com.kavo5512.tovrencar.Password"),
                                QStringLiteral("service"),    QString::fromLatin1(Keychain::kAppService),
                                QStringLiteral("account"),    QStringLiteral("probe"),
                                QStringLiteral("scope"),      QStringLiteral("user")};
        SecretServiceFixture service(lockedByCall ? SecretServiceFixture::State::working
                                                  : SecretServiceFixture::State::locked,
                                     probe);
        QVERIFY2(service.ready(), qPrintable(service.error()));
        if (lockedByCall) {
            QVERIFY(service.storeItem(probe, "x"));
            QCOMPARE(runThisProgram({QStringLiteral("--read-probe"), QStringLiteral("unlocked")}, service.environment()),
                     0);
            QVERIFY(service.lockCollections());
        }
        QCOMPARE(runThisProgram({QStringLiteral("--read-probe"), QStringLiteral("locked")}, service.environment()), 0);
    }

    void restartedServiceIsFoundAgain_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("back at once") << QStringLiteral("at-once");
        QTest::newRow("back after a failed call") << QStringLiteral("after-a-failure");
    }

    void restartedServiceIsFoundAgain()
    {
        QFETCH(QString, when);
        QCOMPARE(
            runThisProgram({QStringLiteral("--restarted-service"), when}, QProcessEnvironment::systemEnvironment()), 0);
    }

    void cancelledJobEndsAtOnce()
    {
        const SecretServiceFixture service(SecretServiceFixture::State::frozen);
        QVERIFY2(service.ready(), qPrintable(service.error()));
        QCOMPARE(runThisProgram({QStringLiteral("--cancelled-job")}, service.environment()), 0);
    }

    void callTimeoutIsSettable()
    {
        QCOMPARE(Keychain::callTimeout(), Keychain::defaultCallTimeout);
        QVERIFY(Keychain::defaultCallTimeout >= std::chrono::seconds(1)
                && Keychain::defaultCallTimeout <= std::chrono::seconds(5));
        Keychain::setCallTimeout(std::chrono::milliseconds(250));
        const auto restore = qScopeGuard([] { Keychain::setCallTimeout(Keychain::defaultCallTimeout); });
        QCOMPARE(Keychain::callTimeout(), std::chrono::milliseconds(250));
    }

    // Writes in the background reach the same items, in the scope current when they are
    // handed over; of several handed over while one is under way, only the newest is
    // made, and every future ends with the outcome of the write that carried its value
    // or a newer one.
    void backgroundWrites()
    {
        QCOMPARE(waitForFuture(Keychain::saveInBackground(kService, kAccount, QByteArray("a\0b", 3))), Outcome::found);
        QCOMPARE(load(kService, kAccount), QByteArray("a\0b", 3));

        const QString own = Keychain::scope();
        QList<QFuture<Outcome>> writes;
        for (int i = 0; i < 20; ++i)
            writes << Keychain::saveInBackground(kService, kAccount, QByteArray::number(i));
        Keychain::setScope(own + QLatin1String("-other"));
        const auto restore = qScopeGuard([&] {
            clearScope(Keychain::scope());
            Keychain::setScope(own);
        });
        for (QFuture<Outcome>& write : writes)
            QCOMPARE(waitForFuture(write), Outcome::found);
        QCOMPARE(load(kService, kAccount), std::nullopt);
        Keychain::setScope(own);
        QCOMPARE(load(kService, kAccount), QByteArray("19"));
    }

    // Each lane takes its jobs in the order they were handed over: a slow first job is
    // not overtaken, and a later job reads what the earlier ones stored. The other lane
    // goes on meanwhile.
    void jobsRunInOrder_data()
    {
        QTest::addColumn<Prompt>("lane");
        QTest::newRow("the owner's") << Prompt::allowed;
        QTest::newRow("the background's") << Prompt::never;
    }

    void jobsRunInOrder()
    {
        QFETCH(Prompt, lane);
        const Prompt other = lane == Prompt::allowed ? Prompt::never : Prompt::allowed;
        QStringList log;
        QMutex logMutex;
        const auto note = [&](const QString& entry) {
            QMutexLocker lock(&logMutex);
            log << entry;
        };
        std::atomic<bool> release{false};
        const QFuture<void> first = Keychain::runInOrder(lane, [&] {
            while (!release)
                QThread::msleep(5);
            Keychain::save(kService, kAccount, "first", lane);
            note(QStringLiteral("first"));
        });
        const QFuture<Outcome> second =
            Keychain::runInOrder(lane, [&] { return Keychain::save(kService, kAccount, "second", lane); });
        const QFuture<std::optional<QByteArray>> third = Keychain::runInOrder(lane, [&] {
            note(QStringLiteral("third"));
            return load(kService, kAccount);
        });
        // The other lane is not held up by the first job.
        QCOMPARE(waitForFuture(Keychain::runInOrder(other, [] { return 8; })), 8);
        QVERIFY(!first.isFinished());
        release = true;
        QCOMPARE(waitForFuture(third), QByteArray("second"));
        QVERIFY(first.isFinished());
        QVERIFY(second.isFinished());
        QCOMPARE(log, (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
        QCOMPARE(load(kService, kAccount), QByteArray("second"));
    }

    // A job's calls use the scope of the moment it was handed over, and the scope of
    // other threads is not changed by it.
    void jobKeepsItsScope()
    {
        const QString own = Keychain::scope();
        const QString other = own + QLatin1String("-other");
        const QFuture<void> hold = Keychain::runInOrder(Prompt::never, [] { QThread::msleep(100); });
        Keychain::setScope(other);
        const QFuture<QString> job = Keychain::runInOrder(Prompt::never, [&] {
            Keychain::save(kService, kAccount, "theirs", Prompt::never);
            return Keychain::scope();
        });
        Keychain::setScope(own);
        const auto restore = qScopeGuard([&] { clearScope(other); });
        QCOMPARE(waitForFuture(job), other);
        QCOMPARE(Keychain::scope(), own);
        QCOMPARE(load(kService, kAccount), std::nullopt);
        Keychain::setScope(other);
        QCOMPARE(load(kService, kAccount), QByteArray("theirs"));
        Keychain::setScope(own);
    }

    // A job cancelled before its turn never runs and answers a default value.
    void cancelledJobDoesNotRun()
    {
        std::atomic<bool> ran{false};
        CancellationToken cancel;
        const QFuture<void> hold = Keychain::runInOrder(Prompt::allowed, [] { QThread::msleep(100); });
        const QFuture<int> job = Keychain::runInOrder(
            Prompt::allowed,
            [&] {
                ran = true;
                return 7;
            },
            cancel);
        cancel.cancel();
        QCOMPARE(waitForFuture(job), 0);
        QVERIFY(!ran);
        // The lane goes on with the next one.
        QCOMPARE(waitForFuture(Keychain::runInOrder(Prompt::allowed, [] { return 8; })), 8);
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--no-service") == 0)
        return runWithoutService();
    if (argc > 1 && qstrcmp(argv[1], "--bounded") == 0)
        return runBoundedCalls(argc, argv, false);
    if (argc > 1 && qstrcmp(argv[1], "--bounded-frozen") == 0)
        return runBoundedCalls(argc, argv, true);
    if (argc > 1 && qstrcmp(argv[1], "--restarted-service") == 0)
        return runRestartedService(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--read-probe") == 0)
        return runReadProbe(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--cancelled-job") == 0)
        return runCancelledJob(argc, argv);
    QCoreApplication app(argc, argv);
    TestKeychain test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keychain.moc"

#include "keychain/keychain.h"

#include "async/waitfortask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <libsecret/secret.h>

#include <csignal>
#include <cstdio>

using Keychain::Status;

namespace Keychain {
// Readable QCOMPARE failures.
char* toString(Status s)
{
    return qstrdup(s == Status::Ok ? "Ok" : s == Status::NotFound ? "NotFound" : "Failed");
}
} // namespace Keychain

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

// Child mode: with no Secret Service reachable every call must fail cleanly.
int runWithoutService()
{
    if (Keychain::save(QStringLiteral("s"), QStringLiteral("a"), "x") != Status::Failed)
        return 10;
    if (Keychain::load(QStringLiteral("s"), QStringLiteral("a")))
        return 11;
    if (Keychain::remove(QStringLiteral("s"), QStringLiteral("a")) != Status::Failed)
        return 12;
    return 0;
}

// Child mode: every call fails, and within its bound. When the service is frozen the
// calls take the whole bound, and the awaited ones leave the event loop running.
int runBoundedCalls(int argc, char** argv, bool frozen)
{
    using namespace std::chrono_literals;
    QCoreApplication app(argc, argv);
    const std::chrono::milliseconds bound = 400ms;
    Keychain::setCallTimeout(bound);
    const QString service = QString::fromLatin1(Keychain::kAppService);
    const QString account = QStringLiteral("probe");
    int failures = 0;
    auto check = [&](const char* call, bool failed, qint64 elapsedMs) {
        // Ended by the bound when frozen, by the service's refusal otherwise.
        const bool timely =
            frozen ? elapsedMs >= bound.count() - 50 && elapsedMs < bound.count() + 1500 : elapsedMs < bound.count();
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
    timed("save", [&] { return Keychain::save(service, account, "x") == Status::Failed; });
    timed("load", [&] { return !Keychain::load(service, account); });
    timed("remove", [&] { return Keychain::remove(service, account) == Status::Failed; });

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    timed("saveAsync", [&] { return waitForTask(Keychain::saveAsync(service, account, "x")) == Status::Failed; });
    timed("loadAsync", [&] { return !waitForTask(Keychain::loadAsync(service, account)); });
    timed("removeAsync", [&] { return waitForTask(Keychain::removeAsync(service, account)) == Status::Failed; });
    // Three bounded waits of 400 ms: a free event loop ticks about 60 times.
    if (frozen && ticks < 30) {
        std::fprintf(stderr, "the event loop ticked %d times while the awaited calls waited\n", ticks);
        ++failures;
    }
    return failures;
}

// Child mode: stores one item (the keyring is unlocked).
int storeProbe()
{
    return Keychain::save(QString::fromLatin1(Keychain::kAppService), QStringLiteral("probe"), "x") == Status::Ok ? 0
                                                                                                                  : 1;
}

// A session bus of the test's own, without service files, so that nothing is
// started on demand.
class PrivateBus {
public:
    PrivateBus()
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir="
                   + m_dir.path().toUtf8()
                   + "</listen>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (m_daemon.waitForReadyRead(5000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    QString address() const { return m_address; }

    // Waits until a name is owned on the bus.
    bool waitForName(const QString& name) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            QProcess query;
            query.start(QStringLiteral("dbus-send"),
                        {QStringLiteral("--bus=") + m_address, QStringLiteral("--print-reply"),
                         QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                         QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name});
            query.waitForFinished(5000);
            const QByteArray out = query.readAllStandardOutput();
            if (out.contains("boolean true"))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// A Secret Service (gnome-keyring) on a private bus, keeping its keyrings in home.
// Unlocked with the password when there is one; without one, an existing login
// keyring stays locked and no prompt can be shown.
class KeyringDaemon {
public:
    KeyringDaemon(const PrivateBus& bus, const QString& home, const QByteArray& password)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        QDir().mkpath(home + QStringLiteral("/run"));
        QFile::setPermissions(home + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_daemon.setProcessEnvironment(env);
        m_daemon.setStandardOutputFile(QProcess::nullDevice());
        m_daemon.setStandardErrorFile(QProcess::nullDevice());
        QStringList args{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
        if (!password.isEmpty())
            args << QStringLiteral("--unlock");
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"), args);
        m_daemon.waitForStarted(5000);
        // The password ends with the end of its input.
        m_daemon.write(password);
        m_daemon.waitForBytesWritten(5000);
        m_daemon.closeWriteChannel();
        m_running = bus.waitForName(QStringLiteral("org.freedesktop.secrets"));
    }
    ~KeyringDaemon()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_daemon.processId()), SIGCONT);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    bool running() const { return m_running; }
    void freeze() { ::kill(pid_t(m_daemon.processId()), SIGSTOP); }

private:
    QProcess m_daemon;
    bool m_running = false;
};

int runChild(const PrivateBus& bus, const QString& mode)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {mode});
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit)
        return -1;
    return child.exitCode();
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
        QCOMPARE(Keychain::save(kService, QStringLiteral("probe"), "x"), Status::Ok);
        QCOMPARE(Keychain::remove(kService, QStringLiteral("probe")), Status::Ok);
    }

    void cleanup()
    {
        clearScope(Keychain::scope()); // leave nothing behind
    }

    void saveReplacesInPlace()
    {
        QCOMPARE(Keychain::save(kService, kAccount, "first"), Status::Ok);
        QCOMPARE(Keychain::load(kService, kAccount), QByteArray("first"));
        QCOMPARE(Keychain::save(kService, kAccount, "second"), Status::Ok);
        QCOMPARE(Keychain::load(kService, kAccount), QByteArray("second"));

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
        QCOMPARE(Keychain::save(kService, kAccount, "previous"), Status::Ok);
        QCOMPARE(Keychain::save(kService, kAccount, data), Status::Ok);
        const std::optional<QByteArray> back = Keychain::load(kService, kAccount);
        QVERIFY(back.has_value());
        QCOMPARE(back->size(), data.size());
        QCOMPARE(*back, data);
    }

    void removeThenNotFound()
    {
        QCOMPARE(Keychain::remove(kService, kAccount), Status::NotFound);
        QCOMPARE(Keychain::save(kService, kAccount, "pin"), Status::Ok);
        QCOMPARE(Keychain::remove(kService, kAccount), Status::Ok);
        QCOMPARE(Keychain::load(kService, kAccount), std::nullopt);
        QCOMPARE(Keychain::remove(kService, kAccount), Status::NotFound);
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
        QCOMPARE(Keychain::save(kService, kAccount, "mine"), Status::Ok);

        Keychain::setScope(scope);
        const auto restore = qScopeGuard([&] {
            clearScope(scope);
            Keychain::setScope(own);
        });
        QCOMPARE(Keychain::load(service, account), std::nullopt);
        QCOMPARE(Keychain::remove(service, account), Status::NotFound);
        QCOMPARE(Keychain::save(service, account, "theirs"), Status::Ok);
        QCOMPARE(Keychain::load(service, account), QByteArray("theirs"));

        Keychain::setScope(own);
        QCOMPARE(Keychain::load(kService, kAccount), QByteArray("mine"));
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
        QTest::addColumn<QString>("fault");
        QTest::newRow("no Secret Service on the bus") << QStringLiteral("none");
        QTest::newRow("locked keyring without a prompter") << QStringLiteral("locked");
        QTest::newRow("Secret Service stopped") << QStringLiteral("frozen");
    }

    // Each call fails instead of passing for success, and none waits longer than the
    // bound, whatever the Secret Service does.
    void faultsFailWithinTheBound()
    {
        QFETCH(QString, fault);
        PrivateBus bus;
        QVERIFY(!bus.address().isEmpty());
        QTemporaryDir home;
        std::unique_ptr<KeyringDaemon> service;
        if (fault == u"locked") {
            // A login keyring with an item in it, then a service that cannot unlock it.
            {
                KeyringDaemon unlocked(bus, home.path(), "tovren-test");
                QVERIFY(unlocked.running());
                QCOMPARE(runChild(bus, QStringLiteral("--store-probe")), 0);
            }
            QVERIFY(QFile::exists(home.filePath(QStringLiteral("data/keyrings/login.keyring"))));
            service = std::make_unique<KeyringDaemon>(bus, home.path(), QByteArray());
            QVERIFY(service->running());
        } else if (fault == u"frozen") {
            service = std::make_unique<KeyringDaemon>(bus, home.path(), "tovren-test");
            QVERIFY(service->running());
            service->freeze();
        }
        QCOMPARE(runChild(bus, fault == u"frozen" ? QStringLiteral("--bounded-frozen") : QStringLiteral("--bounded")),
                 0);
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

    // The awaited calls reach the same items as the plain ones, in the scope current
    // when they are made.
    void awaitedCalls()
    {
        QCOMPARE(waitForTask(Keychain::saveAsync(kService, kAccount, QByteArray("a\0b", 3))), Status::Ok);
        QCOMPARE(Keychain::load(kService, kAccount), QByteArray("a\0b", 3));
        QCOMPARE(waitForTask(Keychain::loadAsync(kService, kAccount)), QByteArray("a\0b", 3));

        const QString own = Keychain::scope();
        QCOMPARE(waitForTask(Keychain::loadAsync(kService, QStringLiteral("nobody"))), std::nullopt);
        QCoro::Task<std::optional<QByteArray>> pending = Keychain::loadAsync(kService, kAccount);
        Keychain::setScope(own + QLatin1String("-other"));
        const auto restore = qScopeGuard([&] { Keychain::setScope(own); });
        QCOMPARE(waitForTask(std::move(pending)), QByteArray("a\0b", 3));
        QCOMPARE(waitForTask(Keychain::loadAsync(kService, kAccount)), std::nullopt);
        Keychain::setScope(own);

        QCOMPARE(waitForTask(Keychain::removeAsync(kService, kAccount)), Status::Ok);
        QCOMPARE(waitForTask(Keychain::removeAsync(kService, kAccount)), Status::NotFound);
        QCOMPARE(Keychain::load(kService, kAccount), std::nullopt);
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
    if (argc > 1 && qstrcmp(argv[1], "--store-probe") == 0)
        return storeProbe();
    QCoreApplication app(argc, argv);
    TestKeychain test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keychain.moc"

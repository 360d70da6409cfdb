#include "keychain/keychain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <libsecret/secret.h>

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
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--no-service") == 0)
        return runWithoutService();
    QCoreApplication app(argc, argv);
    TestKeychain test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keychain.moc"

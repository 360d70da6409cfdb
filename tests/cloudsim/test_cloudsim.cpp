#include "cloudcore/cloudprofile.h"
#include "cloudcore/constants.h"
#include "cloudsim/cloudsim.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/testprofile.h"
#include "modelgen/carmodel.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Reply {
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QList<QNetworkReply::RawHeaderPair> headers;
};

class Client {
public:
    Client() { m_nam.setProxy(QNetworkProxy::NoProxy); }

    // One exchange; the client gives up after patienceMs.
    Reply send(const QByteArray& method, const QString& url, const QByteArray& body = {},
               const QList<QPair<QByteArray, QByteArray>>& headers = {}, int patienceMs = 5000)
    {
        QNetworkRequest request{QUrl(url)};
        request.setTransferTimeout(patienceMs);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        std::unique_ptr<QNetworkReply> reply(m_nam.sendCustomRequest(request, method, body));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        Reply out;
        out.finished = finished.wait(patienceMs + 5000);
        out.error = reply->error();
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->isOpen())
            out.body = reply->readAll();
        out.contentType = reply->rawHeader("Content-Type");
        out.headers = reply->rawHeaderPairs();
        return out;
    }

private:
    QNetworkAccessManager m_nam;
};

QByteArray routeBody(const QString& name)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("route"), name}}).toJson(QJsonDocument::Compact);
}

// A handler that names its route in the answer.
CloudSim::Handler answerAs(const QString& name)
{
    return [name](const SimRequest&) { return SimAnswer::json(QJsonObject{{QStringLiteral("route"), name}}); };
}

QString binPath(const QString& program)
{
    return QCoreApplication::applicationDirPath() + u'/' + program;
}

bool matchingKeyPair(const QByteArray& privateKeyPem, const QByteArray& publicKeySpkiDer)
{
    BIO* bio = BIO_new_mem_buf(privateKeyPem.constData(), int(privateKeyPem.size()));
    EVP_PKEY* privateKey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    auto* der = reinterpret_cast<const unsigned char*>(publicKeySpkiDer.constData());
    EVP_PKEY* publicKey = d2i_PUBKEY(nullptr, &der, long(publicKeySpkiDer.size()));
    const bool match =
        privateKey && publicKey && EVP_PKEY_get_bits(privateKey) == 2048 && EVP_PKEY_eq(privateKey, publicKey) == 1;
    EVP_PKEY_free(privateKey);
    EVP_PKEY_free(publicKey);
    return match;
}

QByteArray plainProfileJson(const TestProfile& profile)
{
    QJsonObject plain;
    for (auto it = profile.plain.begin(); it != profile.plain.end(); ++it)
        plain.insert(it.key(), *it);
    return QJsonDocument(QJsonObject{{QStringLiteral("tableA"), QString::fromLatin1(profile.tableA.toHex())},
                                     {QStringLiteral("tableB"), QString::fromLatin1(profile.tableB.toHex())},
                                     {QStringLiteral("plain"), plain}})
        .toJson();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

class TestCloudSim : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void fixtureSetsTheProcessProfile();
    void generatedProfileHoldsDistinctValues();
    void generatedValuesFollowTheNamingRules_data();
    void generatedValuesFollowTheNamingRules();
    void generatedProfileIsStable();
    void writtenProfileLoadsAndKeyIsPrivate();
    void scrambleRoundTripKeepsEveryText();

    void routesMatch_data();
    void routesMatch();
    void unknownPathIsRecordedAs404();
    void scriptOverridesRouteForSomeRequests();
    void literalPathScript();
    void recordsHeadersQueryAndBody();
    void delayedAnswerDoesNotHoldUpStop_data();
    void delayedAnswerDoesNotHoldUpStop();
    void delayedAnswerArrivesAfterItsDelay();
    void heldAnswerWaitsForItsRelease();
    void heldAnswerDoesNotHoldUpStop();
    void bodyDelivery_data();
    void bodyDelivery();
    void endlessBodyRunsUntilTheClientLeaves();
    void idleConnectionsDoNotStarveARequest();

    void profileToolScrambles();
    void profileToolRejectsBadInput_data();
    void profileToolRejectsBadInput();
    void profileToolGenerates();
    void simProgramServesUntilTerminated();
    void simProgramNeedsItsKey();
    void takenPortIsRefused();

private:
    std::unique_ptr<SimFixture> m_fixture;
};

void TestCloudSim::initTestCase()
{
    m_fixture = std::make_unique<SimFixture>();
    CloudSim& sim = m_fixture->sim();
    sim.addRoute(QStringLiteral("status"), QStringLiteral("GET"),
                 m_fixture->url(QStringLiteral("skyvaneBaseURL"), QStringLiteral("skyvaneStatusPath")),
                 answerAs(QStringLiteral("status")));
    sim.addRoute(QStringLiteral("statusPost"), QStringLiteral("post"),
                 m_fixture->url(QStringLiteral("skyvaneBaseURL"), QStringLiteral("skyvaneStatusPath")),
                 answerAs(QStringLiteral("statusPost")));
    sim.addRoute(QStringLiteral("login"), QStringLiteral("POST"),
                 m_fixture->url(QStringLiteral("accountLoginBaseURL"), QStringLiteral("loginPath")),
                 answerAs(QStringLiteral("login")));
    sim.addRoute(QStringLiteral("vehicles"), QStringLiteral("GET"),
                 m_fixture->url(QStringLiteral("accountBaseURL"), QStringLiteral("vehicleListPath")),
                 answerAs(QStringLiteral("vehicles")), true);
    sim.addRoute(QStringLiteral("vehiclesLonger"), QStringLiteral("GET"),
                 m_fixture->url(QStringLiteral("accountBaseURL"), QStringLiteral("vehicleListPath"))
                     + QStringLiteral("/special"),
                 answerAs(QStringLiteral("vehiclesLonger")), true);
    sim.addRoute(QStringLiteral("vehiclesExact"), QStringLiteral("GET"),
                 m_fixture->url(QStringLiteral("accountBaseURL"), QStringLiteral("vehicleListPath"))
                     + QStringLiteral("/special/exact"),
                 answerAs(QStringLiteral("vehiclesExact")));
    sim.addRoute(QStringLiteral("echo"), QStringLiteral("POST"),
                 m_fixture->url(QStringLiteral("ascBaseURL"), QStringLiteral("ascStatusPath")),
                 [](const SimRequest& request) {
                     SimAnswer answer;
                     answer.status = 201;
                     answer.headers = {{QStringLiteral("X-Echo"), request.header(QStringLiteral("x-skyvane-token"))},
                                       {QStringLiteral("Content-Type"), QStringLiteral("text/plain")}};
                     answer.body = request.body;
                     return answer;
                 });
}

void TestCloudSim::cleanupTestCase()
{
    m_fixture.reset();
}

void TestCloudSim::init()
{
    m_fixture->sim().clearScripts();
    m_fixture->sim().clearRecorded();
}

void TestCloudSim::fixtureSetsTheProcessProfile()
{
    const TestProfile& profile = m_fixture->profile();
    QCOMPARE(CloudProfile::activePath(), m_fixture->profilePath());
    QCOMPARE(constants::vinKey(), profile.plain.value(QStringLiteral("vinKey")));
    QCOMPARE(constants::skyvaneBaseURL(), profile.plain.value(QStringLiteral("skyvaneBaseURL")));
    QCOMPARE(QUrl(constants::skyvaneBaseURL()).port(), int(m_fixture->sim().port()));
    QCOMPARE(m_fixture->sim().privateKeyPem(), profile.privateKeyPem);
    QVERIFY(!profile.privateKeyPem.isEmpty());
}

void TestCloudSim::generatedProfileHoldsDistinctValues()
{
    const TestProfile profile = TestProfile::generate(40001);
    // Every required name and every optional one but the credit's source and licence,
    // which the stand-in model, having no outside source, leaves out.
    QSet<QString> expected;
    for (const QString& name : CloudProfile::requiredNames() + CloudProfile::optionalNames())
        if (!name.startsWith(u"modelCreditSource") && !name.startsWith(u"modelCreditLicense"))
            expected.insert(name);
    QCOMPARE(QSet<QString>(profile.plain.keyBegin(), profile.plain.keyEnd()), expected);

    QSet<QString> values;
    for (auto it = profile.plain.begin(); it != profile.plain.end(); ++it) {
        QVERIFY2(!it->isEmpty(), qPrintable(it.key()));
        QVERIFY2(!it->contains(it.key(), Qt::CaseInsensitive), qPrintable(it.key()));
        values.insert(*it);
    }
    QCOMPARE(values.size(), profile.plain.size());

    QStringList paths;
    for (auto it = profile.plain.begin(); it != profile.plain.end(); ++it) {
        if (it.key().endsWith(u"Path"))
            paths << *it;
    }
    QVERIFY(paths.size() > 20);
    for (const QString& a : paths) {
        QVERIFY2(a.startsWith(u'/'), qPrintable(a));
        for (const QString& b : paths)
            QVERIFY2(a == b || !b.startsWith(a), qPrintable(a + u' ' + b));
    }
    QVERIFY(!profile.plain.value(QStringLiteral("pinVerifyPath"))
                 .contains(profile.plain.value(QStringLiteral("pinPublicKeyPath"))));

    const auto checkinKey = QByteArray::fromBase64Encoding(
        profile.plain.value(QStringLiteral("checkinKeyBase64")).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(checkinKey);
    QCOMPARE(checkinKey.decoded.size(), 32);
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{32}$"))
                .match(profile.plain.value(QStringLiteral("ascSigningKey")))
                .hasMatch());

    QCOMPARE(profile.tableA.size(), 8);
    QCOMPARE(profile.tableB.size(), 8);
    QVERIFY(matchingKeyPair(profile.privateKeyPem, profile.publicKeySpkiDer));
}

void TestCloudSim::generatedValuesFollowTheNamingRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::newRow("base") << "accountBaseURL"
                          << "http://127.0.0.1:40002/account";
    QTest::newRow("base of two words") << "accountLoginBaseURL"
                                       << "http://127.0.0.1:40002/account-login";
    QTest::newRow("path") << "skyvaneStatusPath"
                          << "/skyvane-status";
    QTest::newRow("path of three words") << "skyvaneFindCarPath"
                                         << "/skyvane-find-car";
    QTest::newRow("header") << "skyvaneTokenHeader"
                            << "X-Skyvane-Token";
    QTest::newRow("header and member") << "userIdName"
                                       << "uid_n";
    QTest::newRow("member") << "doorLockKey"
                            << "door_lock_k";
    QTest::newRow("member with capitals") << "updateURLKey"
                                          << "update_url_k";
    QTest::newRow("fixed value") << "clientValue"
                                 << "v-client";
    QTest::newRow("suffix") << "vehicleListSuffix"
                            << "/vehicles";
    QTest::newRow("query prefix") << "checkinQueryPrefix"
                                  << "cq-";
    QTest::newRow("model base") << "modelDownloadBaseURL"
                                << "http://127.0.0.1:40002/models/";
    QTest::newRow("model file") << "modelFileName"
                                << "solvane8.glb";
    QTest::newRow("model size") << "modelByteCount" << QString::number(buildCarGlb(CarVariant::Complete).size());
    QTest::newRow("model hash")
        << "modelSha256"
        << QString::fromLatin1(
               QCryptographicHash::hash(buildCarGlb(CarVariant::Complete), QCryptographicHash::Sha256).toHex());
}

void TestCloudSim::generatedValuesFollowTheNamingRules()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QCOMPARE(TestProfile::generate(40002).plain.value(name), value);
}

void TestCloudSim::generatedProfileIsStable()
{
    const TestProfile first = TestProfile::generate(40003);
    const TestProfile second = TestProfile::generate(40003);
    const QStringList secrets = {QStringLiteral("ascSigningKey"), QStringLiteral("checkinKeyBase64"),
                                 QStringLiteral("skyvaneRequestTokenKey")};
    for (auto it = first.plain.begin(); it != first.plain.end(); ++it) {
        if (secrets.contains(it.key()))
            QVERIFY2(*it != second.plain.value(it.key()), qPrintable(it.key()));
        else
            QCOMPARE(*it, second.plain.value(it.key()));
    }
    QVERIFY(first.tableA + first.tableB != second.tableA + second.tableB);
    QVERIFY(first.privateKeyPem != second.privateKeyPem);
}

void TestCloudSim::writtenProfileLoadsAndKeyIsPrivate()
{
    QTemporaryDir dir;
    const TestProfile profile = TestProfile::generate(40004);
    QVERIFY(profile.writeTo(dir.filePath(QStringLiteral("nested/folder"))));

    const auto loaded = CloudProfile::load(dir.filePath(QStringLiteral("nested/folder/cloud-profile.json")));
    QVERIFY2(std::holds_alternative<CloudProfile>(loaded),
             qPrintable(std::holds_alternative<QString>(loaded) ? std::get<QString>(loaded) : QString()));
    const CloudProfile& cloudProfile = std::get<CloudProfile>(loaded);
    for (const QString& name : CloudProfile::requiredNames()) {
        const auto scrambled = cloudProfile.scrambled(name);
        QVERIFY2(scrambled, qPrintable(name));
        QCOMPARE(cloudProfile.descramble(*scrambled), profile.plain.value(name));
    }

    QFile key(dir.filePath(QStringLiteral("nested/folder/cloudsim-key.pem")));
    QVERIFY(key.open(QIODevice::ReadOnly));
    QCOMPARE(key.readAll(), profile.privateKeyPem);
    QCOMPARE(key.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile profileFile(dir.filePath(QStringLiteral("nested/folder/cloud-profile.json")));
    QVERIFY(profileFile.open(QIODevice::ReadOnly));
    QVERIFY(!profileFile.readAll().contains("PRIVATE KEY"));
}

void TestCloudSim::scrambleRoundTripKeepsEveryText()
{
    TestProfile profile = TestProfile::generate(40005);
    profile.plain[QStringLiteral("messageKey")] = QStringLiteral("车门已上锁，请放心");
    profile.plain[QStringLiteral("carNameKey")] = QStringLiteral("𠮷 car ✓");

    const auto scrambled = CloudProfile::scramblePlain(plainProfileJson(profile));
    QVERIFY2(std::holds_alternative<QByteArray>(scrambled),
             qPrintable(std::holds_alternative<QString>(scrambled) ? std::get<QString>(scrambled) : QString()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profile.json"));
    QVERIFY(writeFile(path, std::get<QByteArray>(scrambled)));

    const auto loaded = CloudProfile::load(path);
    QVERIFY(std::holds_alternative<CloudProfile>(loaded));
    const CloudProfile& cloudProfile = std::get<CloudProfile>(loaded);
    for (auto it = profile.plain.begin(); it != profile.plain.end(); ++it) {
        const QByteArray stored = cloudProfile.scrambled(it.key()).value_or(QByteArray());
        QCOMPARE(stored.size(), it->toUtf8().size());
        QVERIFY2(stored != it->toUtf8(), qPrintable(it.key()));
        QCOMPARE(cloudProfile.descramble(stored), *it);
    }
}

void TestCloudSim::routesMatch_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QString>("route"); // empty: no route, 404

    QTest::newRow("exact") << QByteArray("GET") << "skyvaneBaseURL"
                           << "skyvaneStatusPath"
                           << ""
                           << "status";
    QTest::newRow("same path, other method") << QByteArray("POST") << "skyvaneBaseURL"
                                             << "skyvaneStatusPath"
                                             << ""
                                             << "statusPost";
    QTest::newRow("method without route") << QByteArray("PUT") << "skyvaneBaseURL"
                                          << "skyvaneStatusPath"
                                          << ""
                                          << "";
    QTest::newRow("exact route is no prefix") << QByteArray("GET") << "skyvaneBaseURL"
                                              << "skyvaneStatusPath"
                                              << "/more"
                                              << "";
    QTest::newRow("path under another base") << QByteArray("POST") << "accountBaseURL"
                                             << "loginPath"
                                             << ""
                                             << "";
    QTest::newRow("path under its base") << QByteArray("POST") << "accountLoginBaseURL"
                                         << "loginPath"
                                         << ""
                                         << "login";
    QTest::newRow("prefix, nothing after") << QByteArray("GET") << "accountBaseURL"
                                           << "vehicleListPath"
                                           << ""
                                           << "vehicles";
    QTest::newRow("prefix with tail") << QByteArray("GET") << "accountBaseURL"
                                      << "vehicleListPath"
                                      << "/LVIN0001/vehicles"
                                      << "vehicles";
    QTest::newRow("longer prefix wins") << QByteArray("GET") << "accountBaseURL"
                                        << "vehicleListPath"
                                        << "/special/x"
                                        << "vehiclesLonger";
    QTest::newRow("exact wins over prefix") << QByteArray("GET") << "accountBaseURL"
                                            << "vehicleListPath"
                                            << "/special/exact"
                                            << "vehiclesExact";
    QTest::newRow("prefix route, other method") << QByteArray("POST") << "accountBaseURL"
                                                << "vehicleListPath"
                                                << "/x"
                                                << "";
}

void TestCloudSim::routesMatch()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, tail);
    QFETCH(QString, route);

    Client client;
    const Reply reply = client.send(method, m_fixture->url(base, path) + tail);
    QVERIFY(reply.finished);
    const QList<SimRequest> recorded = m_fixture->sim().recorded();
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded.first().route, route);
    QCOMPARE(recorded.first().method, QString::fromLatin1(method));
    if (route.isEmpty()) {
        QCOMPARE(reply.status, 404);
    } else {
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, routeBody(route));
        QCOMPARE(m_fixture->sim().recorded(route).size(), 1);
    }
}

void TestCloudSim::unknownPathIsRecordedAs404()
{
    Client client;
    const QString url = QStringLiteral("http://127.0.0.1:%1/nowhere/at/all").arg(m_fixture->sim().port());
    const Reply reply = client.send("DELETE", url);
    QCOMPARE(reply.status, 404);
    QCOMPARE(QJsonDocument::fromJson(reply.body).object(),
             (QJsonObject{{QStringLiteral("error"), QStringLiteral("no route")}}));
    QVERIFY(reply.contentType.startsWith("application/json"));
    const QList<SimRequest> recorded = m_fixture->sim().recorded();
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded.first().path, QStringLiteral("/nowhere/at/all"));
    QVERIFY(recorded.first().route.isEmpty());
    QCOMPARE(m_fixture->sim().recorded(QString()).size(), 1);
}

void TestCloudSim::scriptOverridesRouteForSomeRequests()
{
    CloudSim& sim = m_fixture->sim();
    const QString url = m_fixture->url(QStringLiteral("skyvaneBaseURL"), QStringLiteral("skyvaneStatusPath"));
    sim.script(QStringLiteral("status"), SimAnswer::json(QJsonObject{{QStringLiteral("n"), 1}}, 503), 2);
    sim.script(QStringLiteral("status"), SimAnswer::json(QJsonObject{{QStringLiteral("n"), 2}}, 500), 1);
    sim.script(QStringLiteral("statusPost"), SimAnswer::json(QJsonObject{}, 418));

    Client client;
    const QList<int> expected = {503, 503, 500, 200, 200};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(client.send("GET", url).status, expected[i]);
    QCOMPARE(sim.recorded(QStringLiteral("status")).size(), expected.size());

    // Until cleared, then the route answers again.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(client.send("POST", url).status, 418);
    sim.clearScripts();
    const Reply reply = client.send("POST", url);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, routeBody(QStringLiteral("statusPost")));
}

void TestCloudSim::literalPathScript()
{
    CloudSim& sim = m_fixture->sim();
    Client client;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(sim.port());

    // A path without a route, any method.
    SimAnswer created = SimAnswer::json(QJsonObject{{QStringLiteral("ok"), true}}, 201);
    sim.script(QStringLiteral("/made/up"), created, 2);
    QCOMPARE(client.send("GET", base + QStringLiteral("/made/up")).status, 201);
    QCOMPARE(client.send("GET", base + QStringLiteral("/made/up/more")).status, 404);
    QCOMPARE(client.send("PATCH", base + QStringLiteral("/made/up")).status, 201);
    QCOMPARE(client.send("GET", base + QStringLiteral("/made/up")).status, 404);

    // On a routed path the literal script goes first and the route is still recorded.
    const QString statusUrl = m_fixture->url(QStringLiteral("skyvaneBaseURL"), QStringLiteral("skyvaneStatusPath"));
    sim.script(QStringLiteral("status"), SimAnswer::json(QJsonObject{}, 500), 1);
    sim.script(QUrl(statusUrl).path(), SimAnswer::json(QJsonObject{}, 502), 1);
    QCOMPARE(client.send("GET", statusUrl).status, 502);
    QCOMPARE(client.send("GET", statusUrl).status, 500);
    QCOMPARE(client.send("GET", statusUrl).status, 200);
    QCOMPARE(sim.recorded(QStringLiteral("status")).size(), 3);
}

void TestCloudSim::recordsHeadersQueryAndBody()
{
    Client client;
    const QString url = m_fixture->url(QStringLiteral("ascBaseURL"), QStringLiteral("ascStatusPath"));
    static const char raw[] = "{\"名\":\"值\"}\x00\xff";
    const QByteArray body(raw, sizeof(raw) - 1);
    const Reply reply = client.send("POST", url + QStringLiteral("?a=1&b=%E4%B8%AD"), body,
                                    {{"X-Skyvane-Token", "tok-123"}, {"Content-Type", "application/json"}});
    QCOMPARE(reply.status, 201);
    QCOMPARE(reply.body, body);
    QCOMPARE(reply.contentType, QByteArray("text/plain"));
    QVERIFY(reply.headers.contains({"X-Echo", "tok-123"}));

    const QList<SimRequest> recorded = m_fixture->sim().recorded(QStringLiteral("echo"));
    QCOMPARE(recorded.size(), 1);
    const SimRequest& request = recorded.first();
    QCOMPARE(request.method, QStringLiteral("POST"));
    QCOMPARE(request.path, QUrl(url).path());
    QCOMPARE(request.query, QStringLiteral("a=1&b=%E4%B8%AD"));
    QCOMPARE(request.body, body);
    QCOMPARE(request.header(QStringLiteral("X-SKYVANE-TOKEN")), QStringLiteral("tok-123"));
    QCOMPARE(request.header(QStringLiteral("content-type")), QStringLiteral("application/json"));
    QVERIFY(request.header(QStringLiteral("X-Absent")).isEmpty());
    for (const auto& [name, value] : request.headers)
        QVERIFY2(!name.startsWith(QStringLiteral("REMOTE_")), qPrintable(name));

    m_fixture->sim().clearRecorded();
    QVERIFY(m_fixture->sim().recorded().isEmpty());
}

void TestCloudSim::bodyDelivery_data()
{
    QTest::addColumn<bool>("noLength");
    QTest::addColumn<int>("cutAfter");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("minimumMs");

    QTest::newRow("whole") << false << -1 << 0 << true << 0;
    QTest::newRow("in slow pieces") << false << -1 << 1000 << true << 200;
    QTest::newRow("no length") << true << -1 << 0 << true << 0;
    QTest::newRow("no length, in slow pieces") << true << -1 << 1000 << true << 200;
    QTest::newRow("truncated") << false << 2500 << 0 << false << 0;
    QTest::newRow("truncated, in slow pieces") << false << 2500 << 1000 << false << 100;
}

void TestCloudSim::bodyDelivery()
{
    QFETCH(bool, noLength);
    QFETCH(int, cutAfter);
    QFETCH(int, pieceSize);
    QFETCH(bool, complete);
    QFETCH(int, minimumMs);

    QByteArray body;
    for (int i = 0; i < 5000; ++i)
        body.append(char('a' + i % 26));
    SimAnswer answer = SimAnswer::raw(200, body, QStringLiteral("application/octet-stream"));
    answer.noLength = noLength;
    answer.cutAfter = cutAfter;
    answer.pieceSize = pieceSize;
    answer.pieceDelayMs = pieceSize > 0 ? 50 : 0;
    // A path of the row's own: a client may send its GET once more after an answer ended
    // by a close (Qt's does when it sees the close before the data), and that late copy
    // of the row before must not take this row's answer.
    const QString path = QStringLiteral("/download/") + QString::fromLatin1(QTest::currentDataTag());
    m_fixture->sim().script(path, answer, 1);

    QElapsedTimer timer;
    timer.start();
    const Reply reply =
        Client().send("GET", QStringLiteral("http://127.0.0.1:%1%2").arg(m_fixture->sim().port()).arg(path));
    QVERIFY(reply.finished);
    QVERIFY(timer.elapsed() >= minimumMs);
    QCOMPARE(reply.status, 200);
    bool declared = false;
    for (const auto& [name, value] : reply.headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            declared = true;
            QCOMPARE(value, QByteArray::number(body.size()));
        }
    }
    QCOMPARE(declared, !noLength);
    if (complete) {
        QCOMPARE(reply.error, QNetworkReply::NoError);
        QCOMPARE(reply.body, body);
    } else {
        QCOMPARE(reply.error, QNetworkReply::RemoteHostClosedError);
    }
}

void TestCloudSim::endlessBodyRunsUntilTheClientLeaves()
{
    auto sim = std::make_unique<CloudSim>();
    QVERIFY(sim->start());
    SimAnswer answer = SimAnswer::raw(200, "0123456789", QStringLiteral("application/octet-stream"));
    answer.noLength = true;
    answer.endless = true;
    sim->script(QStringLiteral("/endless"), answer);

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> reply(
        manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/endless").arg(sim->port())))));
    QByteArray received;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] { received += reply->readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(received.size() >= 100000, 5000);
    QVERIFY(!reply->isFinished());
    QCOMPARE(received.left(25), QByteArray("0123456789012345678901234"));
    QCOMPARE(received.count("0123456789"), received.size() / 10);
    reply->abort();

    QElapsedTimer timer;
    timer.start();
    sim.reset();
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
}

// A client that opens many connections and sends nothing on them holds no thread a
// request needs: the request is answered at once.
void TestCloudSim::idleConnectionsDoNotStarveARequest()
{
    auto sim = std::make_unique<CloudSim>();
    QVERIFY(sim->start());
    sim->script(QStringLiteral("/ping"), SimAnswer::raw(200, "pong"));

    constexpr int kIdle = 500;
    QList<int> idle;
    const auto closeIdle = qScopeGuard([&idle] {
        for (int fd : idle)
            ::close(fd);
    });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(sim->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kIdle; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        QVERIFY(fd >= 0);
        idle.append(fd);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)); // in progress
    }
    QTRY_VERIFY_WITH_TIMEOUT(sim->acceptedConnections() >= kIdle, 20000);

    Client client;
    const Reply reply = client.send("GET", QStringLiteral("http://127.0.0.1:%1/ping").arg(sim->port()), {}, {}, 3000);
    QVERIFY(reply.finished);
    QCOMPARE(reply.error, QNetworkReply::NoError);
    QCOMPARE(reply.body, QByteArray("pong"));
}

void TestCloudSim::delayedAnswerDoesNotHoldUpStop_data()
{
    QTest::addColumn<int>("patienceMs");
    QTest::newRow("client gave up") << 300;
    QTest::newRow("client still waiting") << 8000;
}

void TestCloudSim::delayedAnswerDoesNotHoldUpStop()
{
    QFETCH(int, patienceMs);
    auto sim = std::make_unique<CloudSim>();
    QVERIFY(sim->start());
    sim->addRoute(QStringLiteral("slow"), QStringLiteral("GET"), QStringLiteral("/slow"), [](const SimRequest&) {
        SimAnswer answer = SimAnswer::json(QJsonObject{});
        answer.delayMs = 20000;
        return answer;
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1/slow").arg(sim->port());
    // A finished exchange of another client, whose connection could linger.
    Client earlier;
    QCOMPARE(earlier.send("GET", QStringLiteral("http://127.0.0.1:%1/quick").arg(sim->port())).status, 404);

    qint64 stopMs = -1;
    QTimer::singleShot(600, [&] {
        QElapsedTimer timer;
        timer.start();
        sim.reset();
        stopMs = timer.elapsed();
    });
    QElapsedTimer clientTimer;
    clientTimer.start();
    Client client;
    const Reply reply = client.send("GET", url, {}, {}, patienceMs);
    QVERIFY(reply.finished);
    QTRY_VERIFY(stopMs >= 0);
    QVERIFY2(stopMs < 1000, qPrintable(QString::number(stopMs)));
    if (patienceMs < 600)
        QCOMPARE(reply.error, QNetworkReply::OperationCanceledError);
    else
        QVERIFY(clientTimer.elapsed() < 2000);
}

void TestCloudSim::delayedAnswerArrivesAfterItsDelay()
{
    CloudSim& sim = m_fixture->sim();
    SimAnswer slow = SimAnswer::json(QJsonObject{}, 202);
    slow.delayMs = 300;
    sim.script(QStringLiteral("/slow-path"), slow, 1);
    Client client;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(client.send("GET", QStringLiteral("http://127.0.0.1:%1/slow-path").arg(sim.port())).status, 202);
    QVERIFY(timer.elapsed() >= 300);
}

void TestCloudSim::heldAnswerWaitsForItsRelease()
{
    CloudSim& sim = m_fixture->sim();
    sim.script(QStringLiteral("/held-path"), SimAnswer::json(QJsonObject{}, 202));
    sim.hold(QStringLiteral("/held-path"));
    auto release = qScopeGuard([&sim] { sim.release(QStringLiteral("/held-path")); });
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> held(
        nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/held-path").arg(sim.port())))));
    QTRY_COMPARE(sim.heldAnswers(), 1);
    // Other requests are answered meanwhile.
    Client other;
    QCOMPARE(other.send("GET", QStringLiteral("http://127.0.0.1:%1/quick").arg(sim.port())).status, 404);
    QVERIFY(!held->isFinished());

    QSignalSpy finished(held.get(), &QNetworkReply::finished);
    release.dismiss();
    sim.release(QStringLiteral("/held-path"));
    QVERIFY(finished.wait(10000));
    QCOMPARE(held->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 202);
    QCOMPARE(sim.heldAnswers(), 0);
    // Released for good: the next one is answered at once.
    QCOMPARE(other.send("GET", QStringLiteral("http://127.0.0.1:%1/held-path").arg(sim.port())).status, 202);
}

void TestCloudSim::heldAnswerDoesNotHoldUpStop()
{
    auto sim = std::make_unique<CloudSim>();
    QVERIFY(sim->start());
    sim->script(QStringLiteral("/held-path"), SimAnswer::json(QJsonObject{}, 202));
    sim->hold(QStringLiteral("/held-path"));
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> held(
        nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/held-path").arg(sim->port())))));
    QSignalSpy finished(held.get(), &QNetworkReply::finished);
    QTRY_COMPARE(sim->heldAnswers(), 1);
    sim.reset(); // returns once the held answer has ended
    QVERIFY(finished.wait(10000));
}

void TestCloudSim::profileToolScrambles()
{
    QTemporaryDir dir;
    TestProfile profile = TestProfile::generate(40006);
    profile.plain[QStringLiteral("skyvaneMessageKey")] = QStringLiteral("指令已发送");
    QVERIFY(writeFile(dir.filePath(QStringLiteral("plain.json")), plainProfileJson(profile)));

    QProcess tool;
    tool.start(binPath(QStringLiteral("tovren-profile")),
               {QStringLiteral("scramble"), dir.filePath(QStringLiteral("plain.json")),
                dir.filePath(QStringLiteral("out.json"))});
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    const auto loaded = CloudProfile::load(dir.filePath(QStringLiteral("out.json")));
    QVERIFY(std::holds_alternative<CloudProfile>(loaded));
    const CloudProfile& cloudProfile = std::get<CloudProfile>(loaded);
    QCOMPARE(cloudProfile.descramble(*cloudProfile.scrambled(QStringLiteral("skyvaneMessageKey"))),
             QStringLiteral("指令已发送"));
}

void TestCloudSim::profileToolRejectsBadInput_data()
{
    QTest::addColumn<QStringList>("arguments"); // "@" stands for the temporary folder
    QTest::addColumn<QByteArray>("plain"); // written to @/plain.json when not empty
    QTest::addColumn<QString>("message"); // part of the error text

    TestProfile profile = TestProfile::generate(40007);
    profile.plain.remove(QStringLiteral("vinKey"));
    const QStringList scramble = {QStringLiteral("scramble"), QStringLiteral("@/plain.json"),
                                  QStringLiteral("@/out.json")};
    QTest::newRow("missing constant") << scramble << plainProfileJson(profile) << "vinKey";
    QTest::newRow("not JSON") << scramble << QByteArray("{oops") << "JSON";
    QTest::newRow("missing input") << scramble << QByteArray() << "plain.json";
    QTest::newRow("bad port") << QStringList{QStringLiteral("generate"), QStringLiteral("--port"),
                                             QStringLiteral("70000"), QStringLiteral("@")}
                              << QByteArray() << "70000";
    QTest::newRow("unknown command") << QStringList{QStringLiteral("shuffle"), QStringLiteral("@/a"),
                                                    QStringLiteral("@/b")}
                                     << QByteArray() << "usage";
}

void TestCloudSim::profileToolRejectsBadInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, plain);
    QFETCH(QString, message);
    QTemporaryDir dir;
    if (!plain.isEmpty())
        QVERIFY(writeFile(dir.filePath(QStringLiteral("plain.json")), plain));
    arguments.replaceInStrings(QStringLiteral("@"), dir.path());

    QProcess tool;
    tool.start(binPath(QStringLiteral("tovren-profile")), arguments);
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 1);
    const QString error = QString::fromUtf8(tool.readAllStandardError());
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out.json"))));
}

void TestCloudSim::profileToolGenerates()
{
    QTemporaryDir dir;
    QProcess tool;
    tool.start(binPath(QStringLiteral("tovren-profile")),
               {QStringLiteral("generate"), QStringLiteral("--port"), QStringLiteral("47999"), dir.path()});
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    const auto loaded = CloudProfile::load(dir.filePath(QStringLiteral("cloud-profile.json")));
    QVERIFY(std::holds_alternative<CloudProfile>(loaded));
    const CloudProfile& cloudProfile = std::get<CloudProfile>(loaded);
    QCOMPARE(cloudProfile.descramble(*cloudProfile.scrambled(QStringLiteral("ascBaseURL"))),
             QStringLiteral("http://127.0.0.1:47999/asc"));
    QFile key(dir.filePath(QStringLiteral("cloudsim-key.pem")));
    QVERIFY(key.open(QIODevice::ReadOnly));
    QVERIFY(key.readAll().startsWith("-----BEGIN PRIVATE KEY-----"));
}

void TestCloudSim::simProgramServesUntilTerminated()
{
    QTemporaryDir dir;
    QVERIFY(TestProfile::generate(40008).writeTo(dir.path()));
    QProcess program;
    program.start(binPath(QStringLiteral("tovren-cloudsim")),
                  {QStringLiteral("--profile"), dir.filePath(QStringLiteral("cloud-profile.json"))});
    QVERIFY(program.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 10000);
    const QString line = QString::fromUtf8(program.readLine()).trimmed();
    const auto match = QRegularExpression(QStringLiteral("^cloudsim listening on 127\\.0\\.0\\.1:(\\d+)$")).match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    const int port = match.captured(1).toInt();
    QVERIFY(port > 0);

    Client client;
    const Reply reply = client.send("GET", QStringLiteral("http://127.0.0.1:%1/anything").arg(port));
    QCOMPARE(reply.status, 404);

    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(5000));
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestCloudSim::simProgramNeedsItsKey()
{
    QTemporaryDir dir;
    QVERIFY(TestProfile::generate(40009).writeTo(dir.path()));
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("cloudsim-key.pem"))));
    QProcess program;
    program.start(binPath(QStringLiteral("tovren-cloudsim")),
                  {QStringLiteral("--profile"), dir.filePath(QStringLiteral("cloud-profile.json"))});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 1);
    QVERIFY(program.readAllStandardError().contains("cloudsim-key.pem"));
}

// A second fake cloud on a port in use would take part of its requests.
void TestCloudSim::takenPortIsRefused()
{
    const quint16 taken = m_fixture->sim().port();
    CloudSim second(CloudSim::Options{taken});
    QVERIFY(!second.start());
    QCOMPARE(second.port(), quint16(0));

    QTemporaryDir dir;
    QVERIFY(TestProfile::generate(taken).writeTo(dir.path()));
    QProcess program;
    program.start(binPath(QStringLiteral("tovren-cloudsim")),
                  {QStringLiteral("--profile"), dir.filePath(QStringLiteral("cloud-profile.json")),
                   QStringLiteral("--port"), QString::number(taken)});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 1);
    const QByteArray error = program.readAllStandardError();
    QVERIFY2(error.contains("cannot listen on 127.0.0.1:" + QByteArray::number(taken)), error.constData());

    // The first cloud still answers every request.
    m_fixture->sim().clearRecorded();
    for (int i = 0; i < 8; ++i)
        Client().send("GET", QStringLiteral("http://127.0.0.1:%1/probe").arg(taken));
    QCOMPARE(m_fixture->sim().recorded().size(), 8);
}

QTEST_GUILESS_MAIN(TestCloudSim)
#include "test_cloudsim.moc"

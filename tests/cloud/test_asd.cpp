/*
 * Runs the client side of the PIN service against a simulated cloud: fetch a public key, encrypt
 * the PIN with it, and exchange the result for a control token. The tests either let the simulator
 * answer by its own rules or script an answer for one route, then check the token, or the message,
 * code and step of the error. One simulator, one account and one virtual clock serve all tests, so
 * init() clears scripts and recorded requests before each row, and a test that moves the clock
 * sets it back. The DER and key-form tests at the end call the helpers directly and send nothing.
 */
#include "cloud/asd.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/simfixture.h"
#include "crypto/crypto.h"

#include <QJsonDocument>
#include <QMutexLocker>
#include <QTest>

#include <memory>

namespace {

// The parts of an APIError that the tests compare. All three texts are empty when the task
// succeeded, so comparing with an expected message also catches an unexpected success.
struct Failure {
    QString message;
    QString code;
    QString step;
};

// Runs task; the APIError it throws, or an empty Failure when it succeeds.
template <typename T>
Failure failureOf(QCoro::Task<T> task)
{
    // Only APIError is turned into a result. Any other exception passes through and fails the
    // test.
    try {
        waitForTask(std::move(task));
    } catch (const APIError& e) {
        return {e.message(), e.code(), e.step()};
    }
    return {};
}

// Renders a JSON value the way the expected error messages quote it: an object as compact JSON, a
// string as it is. Anything else, such as a number or an absent value, gives an empty text.
// QJsonObject sorts its keys, so the order in which a row lists them does not matter.
QString jsonText(const QJsonValue& value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return value.toString();
}

// Swaps the tag and length bytes of the outer element for the given header and keeps the content.
// With an outer header of 30 82 and two length bytes, the content starts at 4. The key passed in
// must itself be readable DER.
QByteArray spkiWithOuterHeader(const QByteArray& spki, const QByteArray& header)
{
    const auto outer = readDERElement(spki, 0);
    return header + spki.mid(outer->contentStart);
}

} // namespace

Q_DECLARE_METATYPE(SimAnswer)

class AsdTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void roundTrip();
    void staleOrForeignRequests_data();
    void staleOrForeignRequests();
    void refusalsNameTheirStep_data();
    void refusalsNameTheirStep();
    void publicKeyCandidates_data();
    void publicKeyCandidates();
    void verificationAnswers_data();
    void verificationAnswers();
    void unusableKeySendsNothing();
    void readDERElement_data();
    void readDERElement();
    void keyForms_data();
    void keyForms();

private:
    Session session() const;
    // The form in which the simulator's key reaches the client: Base64 of the DER bytes, on one
    // line.
    QString publicKeyText() const { return QString::fromLatin1(Crypto::base64Encode(spki())); }
    QByteArray spki() const { return m_fixture->profile().publicKeySpkiDer; }
    CloudSim& sim() { return m_fixture->sim(); }

    // Held by pointer so that the simulator starts in initTestCase and is stopped in
    // cleanupTestCase, while m_account still exists.
    std::unique_ptr<SimFixture> m_fixture;
    // Shared with the simulator's routes. The tests read the expected PIN and token from it, and
    // staleOrForeignRequests empties its nonces under its mutex.
    SimAccount m_account;
    // The last three digits are not zero, so a time stamp cut to whole seconds would show in
    // roundTrip.
    VirtualClock m_clock{QDateTime::fromMSecsSinceEpoch(1765000000123, Qt::UTC)};
};

void AsdTest::initTestCase()
{
    m_fixture = std::make_unique<SimFixture>();
    addAccountRoutes(sim(), m_account);
    Clock::setCurrent(&m_clock);
}

// The fixture goes here and not in the destructor: m_account is declared after it and would be
// destroyed first, while the routes still refer to it.
void AsdTest::cleanupTestCase()
{
    Clock::setCurrent(nullptr);
    m_fixture.reset();
}

// A script left unused by one row would otherwise answer the next. The account is not reset, so
// nonces used earlier stay known to the cloud.
void AsdTest::init()
{
    sim().clearScripts();
    sim().clearRecorded();
}

// Takes the identity from the simulated account so that its routes accept the requests. The
// platform 1 appears again as an integer in the body checked by roundTrip.
Session AsdTest::session() const
{
    Session s;
    s.sdkToken = m_account.sdkToken;
    s.asdId = m_account.asdId;
    s.vin = m_account.vehicles.first().vin;
    s.platform = 1;
    return s;
}

void AsdTest::roundTrip()
{
    using namespace constants;
    // The key returned by the first call goes into the second, as in real use.
    const QString key = waitForTask(fetchControlPublicKey(session()));
    QCOMPARE(key, publicKeyText());
    const ControlToken token = waitForTask(verifyControlPin(session(), m_account.controlPin, key));
    QVERIFY(!token.token.isEmpty());
    QCOMPARE(token.token, m_account.controlToken);
    QCOMPARE(token.expiresMs, m_account.controlTokenLifetimeMs);

    const QList<SimRequest> requests = sim().recorded();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].route, QStringLiteral("asd.publicKey"));
    QCOMPARE(requests[1].route, QStringLiteral("asd.verify"));
    QCOMPARE(requests[0].body, orderedJSONBody({{clientKey(), clientValue()}}).toUtf8());
    // Platform and the fixed 0 are integers, every other member a text, in this order.
    const QString body = QString::fromUtf8(requests[1].body);
    // The encrypted PIN differs from run to run, so only the text before and after it is compared.
    // This part ends with the opening quote of that value.
    const QString head = QStringLiteral("{\"%1\":1,\"%2\":\"%3\",\"%4\":0,\"%5\":\"")
                             .arg(platformKey(), vinKey(), session().vin, pinExtraKey(), encryptedPinKey());
    const QString tail =
        QStringLiteral("\",\"%1\":\"%2\",\"%3\":\"%4\"}").arg(clientKey(), clientValue(), asdIdKey(), session().asdId);
    QVERIFY2(body.startsWith(head) && body.endsWith(tail), qPrintable(body));
    // The clock stands still, so both requests carry the same time stamp. Neither may carry a
    // control token, since this exchange is what obtains one.
    for (const SimRequest& request : requests) {
        QCOMPARE(request.header(timestampName()), QStringLiteral("1765000000123"));
        QCOMPARE(request.header(controlTokenHeader()), QString());
    }
    // With equal time stamps, the nonce is what tells the two requests apart, so each request
    // needs a new one.
    QVERIFY(requests[0].header(nonceName()) != requests[1].header(nonceName()));

    // Builds headers without sending them, to show that a control token is added when one is
    // given.
    const HeaderSet withExtra = asdHeaders(session(), QStringLiteral("ctl-1"));
    QVERIFY(withExtra.contains({controlTokenHeader(), QStringLiteral("ctl-1")}));
}

void AsdTest::staleOrForeignRequests_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message"); // empty: accepted

    // The "as sent" row is the control for the others: it shows that a repeated request is
    // accepted once its nonce is forgotten, so a refusal elsewhere comes from the fault.
    for (const QString& route : {QStringLiteral("asd.publicKey"), QStringLiteral("asd.verify")}) {
        const QByteArray name = route.toLatin1();
        QTest::addRow("%s as sent", name.constData()) << route << QString() << QString();
        QTest::addRow("%s with a control token", name.constData())
            << route << QStringLiteral("control token") << QStringLiteral("请求头错误");
        QTest::addRow("%s, nonce used before", name.constData())
            << route << QStringLiteral("replay") << QStringLiteral("nonce 重复");
    }
    // The encryption is randomised: the same encrypted PIN twice is a replay, however
    // fresh the headers around it.
    QTest::newRow("asd.verify, encrypted PIN used before")
        << QStringLiteral("asd.verify") << QStringLiteral("PIN replay") << QStringLiteral("请求参数错误");
    QTest::newRow("time stamp in seconds")
        << QStringLiteral("asd.publicKey") << QStringLiteral("seconds") << QStringLiteral("时间戳无效");
    QTest::newRow("time stamp a day old")
        << QStringLiteral("asd.publicKey") << QStringLiteral("day old") << QStringLiteral("时间戳无效");
    // The signed number is how many minutes the clock moves after the request was made. Accepted
    // at 9 and refused at 11, the limit is held between the two; the last row checks the other
    // direction.
    QTest::newRow("cloud clock 9 min ahead") << QStringLiteral("asd.publicKey") << QStringLiteral("+9") << QString();
    QTest::newRow("cloud clock 11 min ahead")
        << QStringLiteral("asd.publicKey") << QStringLiteral("+11") << QStringLiteral("时间戳无效");
    QTest::newRow("cloud clock 11 min behind")
        << QStringLiteral("asd.publicKey") << QStringLiteral("-11") << QStringLiteral("时间戳无效");
}

// Sends the client's own PIN-service request once more with one fault. The cloud has
// forgotten its nonce, unless the replay is the fault.
void AsdTest::staleOrForeignRequests()
{
    using namespace constants;
    QFETCH(QString, route);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    // Both requests are made whichever route is tested, because the verification needs the key.
    // The last one recorded on the route is then the template for the repeat.
    const QString key = waitForTask(fetchControlPublicKey(session()));
    waitForTask(verifyControlPin(session(), m_account.controlPin, key));
    const SimRequest sent = sim().recorded(route).last();
    // The order of this list matters below: the nonce is at index 2, where the PIN replay fault
    // replaces it.
    HeaderSet headers;
    for (const QString& name :
         {QStringLiteral("Content-Type"), clientHeader(), nonceName(), timestampName(), asdTokenHeader(), userIdName()})
        headers.append({name, sent.header(name)});
    const QString stamp = sent.header(timestampName());
    // Works on the copied headers only. Names are compared without regard to case, as HTTP
    // requires.
    const auto setStamp = [&](qint64 ms) {
        for (auto& [name, value] : headers) {
            if (name.compare(timestampName(), Qt::CaseInsensitive) == 0)
                value = QString::number(ms);
        }
    };
    // Each fault changes one thing. From 1765000000123, "seconds" gives 1765000000 and "day old"
    // gives 1764913600123. "replay" and the clock faults leave the headers as they were.
    if (fault == u"control token")
        headers.append({controlTokenHeader(), QStringLiteral("ctl-1")});
    else if (fault == u"PIN replay")
        headers[2].second = randomHexString(32); // a fresh nonce
    else if (fault == u"seconds")
        setStamp(stamp.toLongLong() / 1000);
    else if (fault == u"day old")
        setStamp(stamp.toLongLong() - 24 * 3600 * 1000);
    // The "as sent" row of asd.verify repeats the same encrypted PIN and expects success, so
    // emptying usedNonces must make the cloud forget that too. This is why "PIN replay" also skips
    // the step. The lock ends with the block, before the request goes out.
    if (fault != u"replay" && fault != u"PIN replay") {
        QMutexLocker lock(&m_account.mutex);
        m_account.usedNonces.clear();
    }
    // The headers already carry their time stamp, so advancing the clock now moves only the
    // cloud's idea of the time. toInt() reads the sign as well, so "+9" is 9 and "-11" is -11.
    const QDateTime before = m_clock.now();
    if (fault.startsWith(u'+') || fault.startsWith(u'-'))
        m_clock.advance(std::chrono::minutes(fault.toInt()));

    // Goes out through the plain HTTP call, so the test sees the cloud's JSON answer itself and
    // not an error made from it.
    const QString url = asdBaseURL() + (route == u"asd.publicKey" ? pinPublicKeyPath() : pinVerifyPath());
    const HTTPResult result =
        waitForTask(performHTTPRequest(url, QStringLiteral("POST"), headers, QString::fromUtf8(sent.body)));
    // Put back before the checks, since a failing check returns at once and would leave the clock
    // moved for later rows.
    m_clock.setNow(before);
    QVERIFY(result.json);
    if (message.isEmpty()) {
        QCOMPARE(result.json->value(codeKey()).toString(), QStringLiteral("000000"));
    } else {
        QCOMPARE(result.json->value(codeKey()).toString(), QString::fromLatin1(SimRefusal::asdBadRequest));
        QCOMPARE(result.json->value(messageKey()).toString(), message);
    }
}

// An empty route means that nothing is scripted and the simulator judges the request itself. The
// step column also decides which path replaces %1.
void AsdTest::refusalsNameTheirStep_data()
{
    using namespace constants;
    QTest::addColumn<QString>("route");
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("message"); // %1 = the path of the failed request
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("step");

    const auto text = [](const QJsonObject& o) { return jsonText(o); };
    // This row uses a PIN the account does not have, so the refusal comes from the simulator. The
    // object below must match its answer exactly, because the error message quotes it in full.
    const QString wrongPin = QString::fromLatin1(SimRefusal::asdWrongPin);
    const QJsonObject refusal{{codeKey(), wrongPin}, {messageKey(), QStringLiteral("车控密码错误")}};
    QTest::newRow("wrong PIN") << QString() << SimAnswer() << QStringLiteral("9999")
                               << QStringLiteral("ASD %1 code=") + wrongPin + QStringLiteral(": ") + text(refusal)
                               << wrongPin << QStringLiteral("verify");
    // Without JSON there is no code to report, so the message falls back on the HTTP status and
    // the body, and the code stays empty.
    QTest::newRow("public key not JSON") << QStringLiteral("asd.publicKey")
                                         << SimAnswer::raw(502, "<html>bad gateway</html>") << QStringLiteral("1234")
                                         << QStringLiteral("ASD %1 HTTP 502: <html>bad gateway</html>") << QString()
                                         << QStringLiteral("publicKey");
    // The page has 303 characters. The message keeps the first 220, that is "<p>" and 217 times
    // "x", and ends in an ellipsis.
    const QByteArray longPage = QByteArray("<p>") + QByteArray(300, 'x');
    QTest::newRow("verification not JSON, cut")
        << QStringLiteral("asd.verify") << SimAnswer::raw(200, longPage) << QStringLiteral("1234")
        << QStringLiteral("ASD %1 HTTP 200: ") + QString::fromLatin1(longPage.left(220)) + QChar(0x2026) << QString()
        << QStringLiteral("verify");
    const QJsonObject notYet{{codeKey(), QStringLiteral("1008")}};
    QTest::newRow("public key refused with 1008")
        << QStringLiteral("asd.publicKey") << SimAnswer::json(notYet, 200) << QStringLiteral("1234")
        << QStringLiteral("ASD %1 code=1008: ") + text(notYet) << QStringLiteral("1008") << QStringLiteral("publicKey");
    // A number 0 becomes the text "0", which is not the success code "000000", so the answer
    // counts as a refusal.
    const QJsonObject numeric{{codeKey(), 0}};
    QTest::newRow("numeric code compared as text")
        << QStringLiteral("asd.verify") << SimAnswer::json(numeric, 200) << QStringLiteral("1234")
        << QStringLiteral("ASD %1 code=0: ") + text(numeric) << QStringLiteral("0") << QStringLiteral("verify");
    // A missing code is a refusal too, shown as "code=" with nothing after it.
    const QJsonObject noCode{{messageKey(), QStringLiteral("x")}};
    QTest::newRow("no code") << QStringLiteral("asd.verify") << SimAnswer::json(noCode, 200) << QStringLiteral("1234")
                             << QStringLiteral("ASD %1 code=: ") + text(noCode) << QString()
                             << QStringLiteral("verify");
}

void AsdTest::refusalsNameTheirStep()
{
    QFETCH(QString, route);
    QFETCH(SimAnswer, answer);
    QFETCH(QString, pin);
    QFETCH(QString, message);
    QFETCH(QString, code);
    QFETCH(QString, step);

    if (!route.isEmpty())
        sim().script(route, answer, 1);
    // Joins both steps in one task, so a failure in either reaches failureOf the same way. The
    // lambda has a name because the coroutine uses its captures while it runs; a temporary would
    // be gone by then.
    const auto run = [&]() -> QCoro::Task<ControlToken> {
        const QString key = co_await fetchControlPublicKey(session());
        co_return co_await verifyControlPin(session(), pin, key);
    };
    const Failure failure = failureOf(run());
    const QString path = step == u"publicKey" ? constants::pinPublicKeyPath() : constants::pinVerifyPath();
    QCOMPARE(failure.message, message.arg(path));
    QCOMPARE(failure.code, code);
    QCOMPARE(failure.step, step);
}

// The candidates are tried in the order A, B, C, and the first non-empty text wins. When none
// fits, the message describes the data it was given.
void AsdTest::publicKeyCandidates_data()
{
    using namespace constants;
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonValue>("data");
    QTest::addColumn<QString>("key"); // expected key, empty when it fails
    QTest::addColumn<QString>("error"); // expected message when it fails

    const QString none = QStringLiteral("获取车控公钥失败：响应里没有公钥 ");
    // C is filled as well, so the row also shows that B comes before it.
    const QJsonObject firstEmpty{{publicKeyKeyA(), QString()},
                                 {publicKeyKeyB(), QStringLiteral("KEY-B")},
                                 {publicKeyKeyC(), QStringLiteral("KEY-C")}};
    QTest::newRow("first empty, second used") << 200 << QJsonValue(firstEmpty) << QStringLiteral("KEY-B") << QString();
    // A holds the number 7, which is not taken as text, and B is absent, so the search goes on to
    // C.
    const QJsonObject firstNumber{{publicKeyKeyA(), 7}, {publicKeyKeyC(), QStringLiteral("KEY-C")}};
    QTest::newRow("number skipped, third used")
        << 200 << QJsonValue(firstNumber) << QStringLiteral("KEY-C") << QString();
    // The HTTP status is 500 but the code in the body reports success, and that is what decides.
    QTest::newRow("status not judged") << 500 << QJsonValue(QJsonObject{{publicKeyKeyA(), QStringLiteral("KEY-A")}})
                                       << QStringLiteral("KEY-A") << QString();
    const QJsonObject empty{{publicKeyKeyA(), QString()}, {QStringLiteral("other"), QStringLiteral("x")}};
    QTest::newRow("no candidate") << 200 << QJsonValue(empty) << QString() << none + jsonText(empty);
    // An undefined value stands for a "data" member left out of the answer. Nothing is added to
    // the message, which then ends with its own trailing space.
    QTest::newRow("data absent") << 200 << QJsonValue(QJsonValue::Undefined) << QString() << none;
    // A bare text is not accepted as the key, only a member of an object; it is still quoted in
    // the message.
    QTest::newRow("data is the key text")
        << 200 << QJsonValue(QStringLiteral("KEY")) << QString() << none + QStringLiteral("KEY");
    // This text has 201 characters, so 200 keeps the 199 letters and the first Chinese character.
    // Counting UTF-8 bytes would give 205 and cut inside a character.
    const QString longText = QString(199, u'a') + QStringLiteral("汉字");
    QTest::newRow("description cut to 200")
        << 200 << QJsonValue(longText) << QString() << none + longText.left(200) + QChar(0x2026);
}

void AsdTest::publicKeyCandidates()
{
    QFETCH(int, status);
    QFETCH(QJsonValue, data);
    QFETCH(QString, key);
    QFETCH(QString, error);

    QJsonObject answer{{constants::codeKey(), QStringLiteral("000000")}};
    // Inserted only when defined, so the "data absent" row sends an answer without that member.
    if (!data.isUndefined())
        answer.insert(constants::payloadKey(), data);
    sim().script(QStringLiteral("asd.publicKey"), SimAnswer::json(answer, status), 1);
    // An empty expected key selects the failure branch. The code is empty there because the
    // service reported success and it was the client that found no key.
    if (key.isEmpty()) {
        const Failure failure = failureOf(fetchControlPublicKey(session()));
        QCOMPARE(failure.message, error);
        QCOMPARE(failure.step, QStringLiteral("publicKey"));
        QCOMPARE(failure.code, QString());
    } else {
        QCOMPARE(waitForTask(fetchControlPublicKey(session())), key);
    }
}

// Only a JSON number is taken as the lifetime. Absent, given as text or null, it falls back to
// 600000 ms, ten minutes. The token must be a non-empty text.
void AsdTest::verificationAnswers_data()
{
    using namespace constants;
    QTest::addColumn<QJsonValue>("data");
    QTest::addColumn<qint64>("expiresMs"); // -1 when it fails
    QTest::addColumn<QString>("error");

    const QString noToken = QStringLiteral("车控密码校验没返回令牌：");
    const QString token = QStringLiteral("ctl-token");
    QTest::newRow("no lifetime") << QJsonValue(QJsonObject{{controlTokenKey(), token}}) << qint64(600000) << QString();
    QTest::newRow("lifetime number") << QJsonValue(
        QJsonObject{{controlTokenKey(), token}, {tokenLifetimeKey(), 300000}})
                                     << qint64(300000) << QString();
    QTest::newRow("lifetime text") << QJsonValue(
        QJsonObject{{controlTokenKey(), token}, {tokenLifetimeKey(), QStringLiteral("300000")}})
                                   << qint64(600000) << QString();
    QTest::newRow("lifetime null") << QJsonValue(
        QJsonObject{{controlTokenKey(), token}, {tokenLifetimeKey(), QJsonValue::Null}})
                                   << qint64(600000) << QString();
    const QJsonObject numeric{{controlTokenKey(), 123456}};
    QTest::newRow("numeric token refused") << QJsonValue(numeric) << qint64(-1) << noToken + jsonText(numeric);
    // The lifetime is valid here, so the refusal can only come from the empty token.
    const QJsonObject emptyToken{{controlTokenKey(), QString()}, {tokenLifetimeKey(), 300000}};
    QTest::newRow("empty token refused") << QJsonValue(emptyToken) << qint64(-1) << noToken + jsonText(emptyToken);
    QTest::newRow("no data") << QJsonValue(QJsonValue::Undefined) << qint64(-1) << noToken;
}

void AsdTest::verificationAnswers()
{
    QFETCH(QJsonValue, data);
    QFETCH(qint64, expiresMs);
    QFETCH(QString, error);

    QJsonObject answer{{constants::codeKey(), QStringLiteral("000000")}};
    if (!data.isUndefined())
        answer.insert(constants::payloadKey(), data);
    sim().script(QStringLiteral("asd.verify"), SimAnswer::json(answer), 1);
    if (expiresMs < 0) {
        // The real public key is used without fetching it: the PIN has to be encrypted before the
        // request is sent and the scripted answer is reached.
        const Failure failure = failureOf(verifyControlPin(session(), QStringLiteral("1234"), publicKeyText()));
        QCOMPARE(failure.message, error);
        QCOMPARE(failure.step, QStringLiteral("verify"));
        return;
    }
    const ControlToken token = waitForTask(verifyControlPin(session(), QStringLiteral("1234"), publicKeyText()));
    QCOMPARE(token.token, QStringLiteral("ctl-token"));
    QCOMPARE(token.expiresMs, expiresMs);
}

// Gives the client the bare PKCS#1 key without its SubjectPublicKeyInfo wrapping. The error must
// name the encryption step, and the empty record shows that no request left the client.
void AsdTest::unusableKeySendsNothing()
{
    const auto pkcs1 = stripSubjectPublicKeyInfo(spki());
    QVERIFY(pkcs1);
    const QString pkcs1Text = QString::fromLatin1(Crypto::base64Encode(*pkcs1));
    const Failure failure = failureOf(verifyControlPin(session(), QStringLiteral("1234"), pkcs1Text));
    QCOMPARE(failure.message, QStringLiteral("PIN 加密失败"));
    QCOMPARE(failure.step, QStringLiteral("encrypt"));
    QCOMPARE(failure.code, QString());
    QVERIFY(sim().recorded().isEmpty());
}

// contentStart and end are positions in the whole buffer, with end one past the last content byte.
// For 30 03 01 02 03 they are 2 and 5. Invalid rows leave the numbers at 0, and these are not
// compared.
void AsdTest::readDERElement_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("contentStart");
    QTest::addColumn<int>("end");

    QTest::newRow("short form") << QByteArray("3003010203") << 0 << true << 0x30 << 2 << 5;
    QTest::newRow("empty content") << QByteArray("0500") << 0 << true << 0x05 << 2 << 2;
    // The element at 1 is 03 01 02, so its content starts at 3 and ends at 4. Bytes after it are
    // ignored.
    QTest::newRow("at an offset") << QByteArray("ff0301020304") << 1 << true << 0x03 << 3 << 4;
    QTest::newRow("long form, 1 byte") << QByteArray("308102aabb") << 0 << true << 0x30 << 3 << 5;
    // The length 2 would fit in the short form, but a longer encoding than needed is accepted.
    QTest::newRow("long form, 2 bytes") << QByteArray("30820002aabb") << 0 << true << 0x30 << 4 << 6;
    QTest::newRow("long form, 4 bytes") << QByteArray("308400000001aa") << 0 << true << 0x30 << 6 << 7;
    QTest::newRow("indefinite length") << QByteArray("3080aabb0000") << 0 << false << 0 << 0 << 0;
    // The value is only 1, but more than four length bytes are refused whatever they say.
    QTest::newRow("5 length bytes") << QByteArray("30850000000001aa") << 0 << false << 0 << 0 << 0;
    QTest::newRow("length bytes missing") << QByteArray("308200") << 0 << false << 0 << 0 << 0;
    QTest::newRow("content past the end") << QByteArray("3005010203") << 0 << false << 0 << 0 << 0;
    // The length is 4294967295, which would turn negative in a signed 32-bit number and so get
    // past a simple check against the end.
    QTest::newRow("huge 4-byte length") << QByteArray("3084ffffffff00") << 0 << false << 0 << 0 << 0;
    // One byte cannot hold both a tag and a length.
    QTest::newRow("one byte left") << QByteArray("3003") << 1 << false << 0 << 0 << 0;
    QTest::newRow("offset past the end") << QByteArray("3000") << 5 << false << 0 << 0 << 0;
    QTest::newRow("negative offset") << QByteArray("3000") << -1 << false << 0 << 0 << 0;
}

void AsdTest::readDERElement()
{
    QFETCH(QByteArray, hex);
    QFETCH(int, offset);
    QFETCH(bool, valid);
    QFETCH(int, tag);
    QFETCH(int, contentStart);
    QFETCH(int, end);

    // The leading :: is needed because the test slot has the same name and would hide the function
    // under test.
    const auto element = ::readDERElement(QByteArray::fromHex(hex), offset);
    QCOMPARE(element.has_value(), valid);
    if (valid) {
        QCOMPARE(int(element->tag), tag);
        QCOMPARE(element->contentStart, qint64(contentStart));
        QCOMPARE(element->end, qint64(end));
    }
}

// Each row varies the encoding of one valid key or gives a text that is no usable key. The
// variants that keep the inner content intact show which outer headers are tolerated.
void AsdTest::keyForms_data()
{
    QTest::addColumn<QByteArray>("key"); // the key text as sent by the service
    QTest::addColumn<bool>("usable");

    const QByteArray der = spki();
    const QByteArray content = der.mid(::readDERElement(der, 0)->contentStart);
    QCOMPARE(der.left(2), QByteArray::fromHex("3082")); // a 2048-bit key has a two-byte length
    const auto b64 = [](const QByteArray& bytes) { return Crypto::base64Encode(bytes); };
    // Four hex digits make the two length bytes. A content of 290 bytes, for example, is 122 in
    // hex and becomes 0122; without the padding the digits would not form whole bytes.
    const QByteArray len = QByteArray::number(content.size(), 16).rightJustified(4, '0');

    QTest::newRow("SubjectPublicKeyInfo, 0x82") << b64(der) << true;
    QTest::newRow("outer length in 4 bytes")
        << b64(spkiWithOuterHeader(der, QByteArray::fromHex("30840000" + len))) << true;
    // The outer length says where the key ends, so bytes after it do no harm.
    QTest::newRow("trailing garbage after the key") << b64(der + QByteArray::fromHex("deadbeef")) << true;
    QTest::newRow("outer length 0x80") << b64(spkiWithOuterHeader(der, QByteArray::fromHex("3080"))) << false;
    QTest::newRow("outer length 0x85") << b64(spkiWithOuterHeader(der, QByteArray::fromHex("3085000000" + len)))
                                       << false;
    // Byte 3 is the low byte of the two-byte length. One more than the real length makes the
    // element reach a byte past the end.
    QByteArray tooLong = der;
    tooLong[3] = char(quint8(tooLong[3]) + 1);
    QTest::newRow("outer length past the end") << b64(tooLong) << false;
    QTest::newRow("PKCS#1 only") << b64(*stripSubjectPublicKeyInfo(der)) << false;
    // The decoder is strict: one line feed after 64 characters, as PEM text has, makes the key
    // unusable.
    QByteArray wrapped = b64(der);
    wrapped.insert(64, '\n');
    QTest::newRow("Base64 with a line break") << wrapped << false;
    QTest::newRow("not Base64") << QByteArray("not a key!") << false;
    QTest::newRow("empty") << QByteArray() << false;
    // SEQUENCE { SEQUENCE {}, BIT STRING with only the unused-bits byte }
    QTest::newRow("BIT STRING of one byte") << b64(QByteArray::fromHex("30053000030100")) << false;
    // Inside the outer SEQUENCE the first element has tag 02, an INTEGER, where the algorithm
    // SEQUENCE should stand.
    QTest::newRow("second element not a SEQUENCE") << b64(QByteArray::fromHex("3007020100030200ff")) << false;
}

// The encryption gives a different ciphertext each time, so it cannot be compared with a fixed
// text. Decrypting it with the simulator's private key shows that the right key and the right PIN
// went in.
void AsdTest::keyForms()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, usable);

    const auto encrypted = rsaEncryptBase64(QString::fromLatin1(key), QStringLiteral("87654321"));
    QCOMPARE(encrypted.has_value(), usable);
    if (!usable)
        return;
    const auto ciphertext = Crypto::base64DecodeStrict(encrypted->toLatin1());
    QVERIFY(ciphertext);
    // A 2048-bit RSA key gives a ciphertext of 2048 / 8 = 256 bytes, however short the PIN.
    QCOMPARE(ciphertext->size(), 256);
    QCOMPARE(Crypto::rsaDecryptPkcs1v15(sim().privateKeyPem(), *ciphertext), QByteArray("87654321"));
}

QTEST_GUILESS_MAIN(AsdTest)
#include "test_asd.moc"

/*
 * Drives the skyvane client operations against a simulated cloud and checks both directions: the
 * bytes a request puts on the wire, and what the client makes of an answer. The data functions
 * supply rows that pair an operation with an expected request, or a scripted answer with the
 * expected value or error; the matching test runs the operation on a fixed session and compares.
 * The fixture, account, car, session and virtual clock are shared by the whole run, so
 * initTestCase() has to fill them before a data function looks up a key, and init() clears
 * scripts, recordings and car before a row. The last groups turn to the simulated cloud itself and
 * show that it refuses wrong accounts and altered envelopes.
 */
#include "cloud/skyvane.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "net/http.h"

#include "cloud/cloudtestsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <functional>

namespace {

using cloudtest::refusalOf;
using cloudtest::run;
using Call = std::function<void(const Session&)>;
using Params = QList<QPair<QString, QString>>; // constant name -> value as written in JSON

// The slash gives the vin a JSON form that differs from its clear text, so a request that carries
// it also shows whether the client escapes slashes.
const QString kVin = QStringLiteral("LSV/0001");

// A text embedded in a JSON string, escaped by hand.
QString embedded(QString text)
{
    // The backslash goes first: done later, it would double the backslashes that the other two
    // steps add. Text that is already escaped gets a second layer, so LSV\/0001 becomes
    // LSV\\\/0001, which is how a vin looks inside the outer body.
    return text.replace(u'\\', QLatin1String("\\\\"))
        .replace(u'"', QLatin1String("\\\""))
        .replace(u'/', QLatin1String("\\/"));
}

} // namespace

// QTest keeps column values as variants, so the types used with addColumn and QFETCH must be known
// as metatypes. The macro has to stand at global scope, hence after the unnamed namespace.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(SimAnswer)
Q_DECLARE_METATYPE(Session)

class SkyvaneTest : public QObject {
    Q_OBJECT

private slots:
    // QTest runs the slots in the order of declaration, and a _data slot just before its test,
    // ahead of init() for the first row. Data functions may therefore use what initTestCase()
    // made, but not rely on changes to the car, which init() resets.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void requestBytes_data();
    void requestBytes();
    void freshNonceAndToken();
    void dataReading_data();
    void dataReading();
    void statusTimeOfAnOnlineCar();
    void tripsReading_data();
    void tripsReading();
    void refusals_data();
    void refusals();
    void seqReading_data();
    void seqReading();
    void commandResult_data();
    void commandResult();
    void carExecutesCommand_data();
    void carExecutesCommand();
    void serverRefusesWrongAccount_data();
    void serverRefusesWrongAccount();
    void serverRefusesBrokenEnvelope_data();
    void serverRefusesBrokenEnvelope();
    void cancellation_data();
    void cancellation();

private:
    // Looks up the clear text of a key or value by its constant name. Tests spell wire names
    // through this, so expectations follow the fixture's profile instead of repeating literals.
    QString plain(const QString& name) const { return m_fixture->profile().plain.value(name); }
    // {"k":"v",...} with the keys' clear texts and the values as given.
    QString innerText(const Params& params) const;
    CloudSim& sim() { return m_fixture->sim(); }

    // Made in initTestCase() and not before, so plain() and sim() must not be used earlier.
    std::unique_ptr<SimFixture> m_fixture;
    // Handed to the simulated routes together with the car, so a change made here alters how the
    // cloud answers. Hold the object's mutex while touching its members, and let go of it before
    // sending a request.
    SimAccount m_account;
    SimCar m_car;
    // The good login data, filled once from the account. Rows that need wrong data change a copy,
    // so later tests still find a session the cloud accepts.
    Session m_session;
    // Stands still unless a test moves it, which makes timestamps predictable. init() does not set
    // it back, so a test that moves it either restores it or leaves the new time to the tests
    // after it.
    VirtualClock m_clock{QDateTime(QDate(2026, 1, 5), QTime(8, 30, 15, 250), Qt::UTC)};
};

// Joins the pairs in the order given, because the comparison is byte by byte and the cloud also
// checks the order. Values go in unescaped by this method: a caller must write them as they stand
// in JSON, such as 9\"\/1 for the seq 9"/1. No pairs give {}.
QString SkyvaneTest::innerText(const Params& params) const
{
    QStringList members;
    for (const auto& [name, value] : params)
        members << u'"' + plain(name) + QLatin1String("\":\"") + value + u'"';
    return u'{' + members.join(u',') + u'}';
}

void SkyvaneTest::initTestCase()
{
    m_fixture = std::make_unique<SimFixture>();
    {
        // Token and user id are copied from the account under the same lock that adds the vehicle,
        // so session and account agree from the first request on.
        QMutexLocker lock(&m_account.mutex);
        SimVehicle vehicle;
        vehicle.vin = kVin;
        vehicle.isDefault = true;
        m_account.vehicles = {vehicle};
        m_session.sdkToken = m_account.sdkToken;
        m_session.dtspId = m_account.dtspId;
    }
    m_session.phone = m_account.phone;
    m_session.vin = kVin;
    // Needs the fixture, and binds the routes to these very account and car objects; tests steer
    // the cloud later by changing them.
    addSkyvaneRoutes(sim(), m_account, m_car);
    // From here on client and simulated cloud read the same virtual time. It must be in place
    // before the first request, whose timestamp a test compares to the millisecond.
    Clock::setCurrent(&m_clock);
}

void SkyvaneTest::cleanupTestCase()
{
    // The clock is a member of this object, so the global pointer to it has to go before the
    // object does.
    Clock::setCurrent(nullptr);
}

void SkyvaneTest::init()
{
    // Runs before each row. A scripted answer left over from a failed row would otherwise reach
    // the next one, and the tests that count recorded requests or expect none need an empty
    // record. The clock and the account's used nonces are left as they are.
    sim().clearScripts();
    sim().clearRecorded();
    m_car.reset();
}

// Rows for the exact inner text of the operations. Params lists the pairs in wire order, by
// constant name.
void SkyvaneTest::requestBytes_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("route");
    QTest::addColumn<Params>("params");

    const QString dtspId = m_session.dtspId;
    // Written as it stands in the inner JSON, with the slash already escaped, since innerText()
    // does not escape values.
    const QString vin = QStringLiteral("LSV\\/0001");
    const auto car = [&](Params before, Params after = {}) {
        // The parameter is a copy, so appending leaves the caller's list alone. User id and vin
        // come after the pairs in `before` and ahead of those in `after`: lock gives lockValueKey,
        // userIdName, vinKey, while windows gives userIdName, vinKey, windowCodeKey.
        before << qMakePair(QStringLiteral("userIdName"), dtspId) << qMakePair(QStringLiteral("vinKey"), vin);
        return before + after;
    };
    QTest::newRow("status") << Call([](const Session& s) { run(fetchVehicleStatus(s)); }) << "skyvane.status"
                            << car({});
    QTest::newRow("trips") << Call([](const Session& s) { run(fetchTripsOfDay(s, QStringLiteral("2026-01-04"))); })
                           << "skyvane.trips" << car({{"skyvaneDayKey", "2026-01-04"}});
    // Locking sends 0 and unlocking 1. The door status uses the same sense: carExecutesCommand()
    // sees 1 after an unlock.
    QTest::newRow("lock") << Call([](const Session& s) { run(sendLockCommand(s, true)); }) << "skyvane.lock"
                          << car({{"lockValueKey", "0"}});
    QTest::newRow("unlock") << Call([](const Session& s) { run(sendLockCommand(s, false)); }) << "skyvane.lock"
                            << car({{"lockValueKey", "1"}});
    QTest::newRow("engine start") << Call([](const Session& s) { run(sendEngineCommand(s, true)); }) << "skyvane.engine"
                                  << car({{"engineStateKey", "1"}, {"engineDurationKey", "15"}});
    // The duration goes along on a stop too; leaving it out would change the bytes.
    QTest::newRow("engine stop") << Call([](const Session& s) { run(sendEngineCommand(s, false)); }) << "skyvane.engine"
                                 << car({{"engineStateKey", "0"}, {"engineDurationKey", "15"}});
    // The one row whose own pair follows the vin instead of leading.
    QTest::newRow("windows") << Call([](const Session& s) { run(sendWindowCommand(s, QStringLiteral("3"))); })
                             << "skyvane.windows" << car({}, {{"windowCodeKey", "3"}});
    QTest::newRow("sunroof") << Call([](const Session& s) { run(sendSunroofCommand(s, QStringLiteral("2"))); })
                             << "skyvane.sunroof"
                             << car({{"sunroofStateKey", "2"}, {"sunroofAuxStateKey", "11"}, {"sunroofExtraKey", "0"}});
    // Four pairs of its own, and car() adds user id and vin: six in all.
    const Params climate = {
        {"airStateKey", "1"}, {"temperatureKey", "23.5"}, {"climateExtraKeyA", "15"}, {"airSwitchKey", "1"}};
    QTest::newRow("climate, six pairs") << Call([](const Session& s) {
        run(sendAirConditionerCommand(s, true, QStringLiteral("23.5"), std::nullopt));
    }) << "skyvane.climate" << car(climate);
    // The client takes the clear key in SkyvaneSeat, while the expected list names the constant
    // and lets innerText() look it up. The lambda captures the text by value because it runs after
    // this function has returned.
    const QString seatKey = plain(QStringLiteral("driverSeatVentKey"));
    // The seat pair goes in as the fifth, behind the four climate pairs and ahead of user id and
    // vin, making seven. The power-off case also shows that temperature and switch are still sent,
    // with airStateKey alone turning to 0.
    QTest::newRow("climate, seat pair fifth") << Call([seatKey](const Session& s) {
        run(sendAirConditionerCommand(s, false, QStringLiteral("18.0"), SkyvaneSeat{seatKey, QStringLiteral("3")}));
    }) << "skyvane.climate"
                                              << car({{"airStateKey", "0"},
                                                      {"temperatureKey", "18.0"},
                                                      {"climateExtraKeyA", "15"},
                                                      {"airSwitchKey", "1"},
                                                      {"driverSeatVentKey", "3"}});
    QTest::newRow("find car") << Call([](const Session& s) { run(sendFindCarCommand(s)); }) << "skyvane.findCar"
                              << car({});
    QTest::newRow("trunk") << Call([](const Session& s) { run(sendTrunkCommand(s)); }) << "skyvane.trunk" << car({});
    QTest::newRow("result") << Call([this](const Session& s) {
        // A seq the cloud knows, with characters that need escaping.
        {
            // The command is planted inside the call because init() resets the car after the rows
            // are built. The inner block ends the lock before the request goes out, so a route
            // that takes the same mutex is not held up.
            QMutexLocker lock(&m_car.mutex);
            m_car.commands.insert(QStringLiteral("9\"/1"), SimCar::Command());
        }
        run(queryCommandResult(s, QStringLiteral("9\"/1")));
    }) << "skyvane.result" << car({{"seqKey", "9\\\"\\/1"}});
}

// The bytes each operation puts on the wire, as the fake cloud received them. The
// operation itself succeeding shows that the cloud accepted the request token.
void SkyvaneTest::requestBytes()
{
    QFETCH(Call, call);
    QFETCH(QString, route);
    QFETCH(Params, params);

    // soleRequest() gets the operation as a function so that it can run it and then hand back the
    // request recorded for the route. Without a request there is nothing to compare.
    const std::optional<SimRequest> sent = cloudtest::soleRequest(sim(), route, [&] { call(m_session); });
    if (!sent)
        return;
    const SimRequest& request = *sent;

    // The fixed front part of the body, up to the opening quote of the nonce. The inner JSON is a
    // string member here, so its text is escaped once more. One arg() call with all the values
    // fills the places in a single pass; chained calls would also replace a %1 that came in with a
    // value.
    const QString expected = QStringLiteral("{\"%1\":\"%2\",\"%3\":\"%4\",\"%5\":\"")
                                 .arg(plain(QStringLiteral("skyvaneEnvelopeKey1")),
                                      plain(QStringLiteral("skyvaneEnvelopeValue1")), plain(QStringLiteral("dataKey")),
                                      embedded(innerText(params)), plain(QStringLiteral("skyvaneNonceKey")));
    const QString afterNonce =
        QStringLiteral("\",\"%1\":\"%2\",\"%3\":\"")
            .arg(plain(QStringLiteral("skyvaneEnvelopeKey4")), plain(QStringLiteral("skyvaneEnvelopeValue4")),
                 plain(QStringLiteral("signatureName")));
    // Nonce and token differ from run to run, so just their shape is checked: 32 and 64 lowercase
    // hex digits. The text around them is escaped for the pattern, and anchoring the whole rules
    // out extra members or spaces at either end.
    const QRegularExpression form(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(expected) + QStringLiteral("[0-9a-f]{32}") + QRegularExpression::escape(afterNonce)
        + QStringLiteral("[0-9a-f]{64}\"\\}")));
    const QString body = QString::fromUtf8(request.body);
    QVERIFY2(form.match(body).hasMatch(), qPrintable(body + QStringLiteral("\nexpected ") + expected));

    QCOMPARE(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    QCOMPARE(request.header(plain(QStringLiteral("userIdName"))), m_session.dtspId);
    // The start time of m_clock, 2026-01-05 08:30:15.250 UTC, in milliseconds since 1970. This
    // test is declared ahead of the ones that move the clock, and has to stay there.
    QCOMPARE(request.header(plain(QStringLiteral("timestampName"))), QStringLiteral("1767601815250"));
    QCOMPARE(request.header(plain(QStringLiteral("skyvaneTokenHeader"))), m_session.sdkToken);
}

// Within one millisecond two requests still differ in nonce and token.
void SkyvaneTest::freshNonceAndToken()
{
    run(fetchVehicleStatus(m_session));
    run(fetchVehicleStatus(m_session));
    const QList<SimRequest> requests = sim().recorded(QStringLiteral("skyvane.status"));
    QCOMPARE(requests.size(), 2);
    // Equal timestamps are the premise: they show that the difference below cannot come from the
    // time.
    QCOMPARE(requests[0].header(plain(QStringLiteral("timestampName"))),
             requests[1].header(plain(QStringLiteral("timestampName"))));
    const QJsonObject first = QJsonDocument::fromJson(requests[0].body).object();
    const QJsonObject second = QJsonDocument::fromJson(requests[1].body).object();
    for (const char* member : {"skyvaneNonceKey", "signatureName"}) {
        const QString name = plain(QString::fromLatin1(member));
        // A member missing from one request would also count as different, so both the presence
        // and the difference are checked. The token changes along with the nonce because it is
        // computed from it.
        QVERIFY(!first.value(name).toString().isEmpty());
        QVERIFY2(first.value(name) != second.value(name), member);
    }
}

// Rows for how the data member is read. An object counts as it is or as JSON text; other kinds,
// and no data at all, give an empty object and not an error.
void SkyvaneTest::dataReading_data()
{
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<QJsonObject>("expected");

    const QString code = plain(QStringLiteral("resultCodeKey"));
    const QString data = plain(QStringLiteral("dataKey"));
    // The odometer is 2^53 + 1, which a double cannot hold: read through one it would come back as
    // 9007199254740992. The value therefore shows whether integers survive the way through the
    // client.
    const QJsonObject status{{plain(QStringLiteral("doorLockKey")), QStringLiteral("1")},
                             {plain(QStringLiteral("odometerKey")), 9007199254740993LL}};
    const QString statusText = QString::fromUtf8(QJsonDocument(status).toJson(QJsonDocument::Compact));
    QTest::newRow("object") << SimAnswer::json({{code, 200}, {data, status}}) << status;
    QTest::newRow("json text, code as text")
        << SimAnswer::json({{code, QStringLiteral("200")}, {data, statusText}}) << status;
    // The result code in the body decides, not the HTTP status: 200 inside a 500 answer is a
    // success.
    QTest::newRow("http 500, code 200") << SimAnswer::json({{code, 200}, {data, status}}, 500) << status;
    QTest::newRow("json text of a list") << SimAnswer::json({{code, 200}, {data, QStringLiteral("[1,2]")}})
                                         << QJsonObject();
    QTest::newRow("text, not json") << SimAnswer::json({{code, 200}, {data, QStringLiteral("ok")}}) << QJsonObject();
    QTest::newRow("number") << SimAnswer::json({{code, 200}, {data, 5}}) << QJsonObject();
    QTest::newRow("list") << SimAnswer::json({{code, 200}, {data, QJsonArray{status}}}) << QJsonObject();
    QTest::newRow("null") << SimAnswer::json({{code, 200}, {data, QJsonValue::Null}}) << QJsonObject();
    QTest::newRow("absent") << SimAnswer::json({{code, 200}}) << QJsonObject();
}

void SkyvaneTest::dataReading()
{
    QFETCH(SimAnswer, answer);
    QFETCH(QJsonObject, expected);
    sim().script(QStringLiteral("skyvane.status"), answer, 1);
    const QJsonObject status = run(fetchVehicleStatus(m_session));
    QCOMPARE(status, expected);
    // Compared once more as 64-bit integers, so that a value rounded to a double cannot pass as
    // equal. Where no data is expected, both sides are 0.
    QCOMPARE(status.value(plain(QStringLiteral("odometerKey"))).toInteger(),
             expected.value(plain(QStringLiteral("odometerKey"))).toInteger());
}

// The demo car is online: each status read is as of its answer. Any other car answers
// the status time it holds.
void SkyvaneTest::statusTimeOfAnOnlineCar()
{
    const QString timeKey = plain(QStringLiteral("statusTimeKey"));
    const auto format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The time the car holds after init(), which stays put however the clock stands.
    QCOMPARE(run(fetchVehicleStatus(m_session)).value(timeKey).toString(), QStringLiteral("2026-01-01 08:00:00"));
    {
        // The block ends the lock before the next status request.
        QMutexLocker lock(&m_car.mutex);
        m_car.reportsAnswerTime = true;
    }
    QCOMPARE(run(fetchVehicleStatus(m_session)).value(timeKey).toString(), m_clock.now().toString(format));
    // Two reads at different times tell a time taken at each answer from one taken when the flag
    // was set: starting from 08:30:15, the second read gives 08:31:50. The clock stays 95 seconds
    // ahead for the tests that follow.
    m_clock.advance(std::chrono::seconds(95));
    QCOMPARE(run(fetchVehicleStatus(m_session)).value(timeKey).toString(), m_clock.now().toString(format));
}

// The list is read as a whole or not at all: one element that is not an object gives no trips,
// rather than the good ones among them. A missing list, or an object in its place, gives an empty
// result without an error.
void SkyvaneTest::tripsReading_data()
{
    QTest::addColumn<QJsonValue>("data");
    QTest::addColumn<int>("trips");

    const QString list = plain(QStringLiteral("tripListKey"));
    const QJsonObject trip{{plain(QStringLiteral("tripIdKey")), QStringLiteral("t1")}};
    const QJsonObject two{{list, QJsonArray{trip, trip}}};
    QTest::newRow("objects") << QJsonValue(two) << 2;
    // toJson() indents by default, so this row also covers line breaks and spaces inside the
    // embedded text.
    QTest::newRow("as json text") << QJsonValue(QString::fromUtf8(QJsonDocument(two).toJson())) << 2;
    QTest::newRow("one element not an object") << QJsonValue(QJsonObject{{list, QJsonArray{trip, 3}}}) << 0;
    QTest::newRow("not a list") << QJsonValue(QJsonObject{{list, trip}}) << 0;
    QTest::newRow("no list") << QJsonValue(QJsonObject()) << 0;
}

void SkyvaneTest::tripsReading()
{
    QFETCH(QJsonValue, data);
    QFETCH(int, trips);
    // The script has to be set before the fetch, which would otherwise get the route's own answer.
    sim().script(
        QStringLiteral("skyvane.trips"),
        SimAnswer::json({{plain(QStringLiteral("resultCodeKey")), 200}, {plain(QStringLiteral("dataKey")), data}}), 1);
    const QList<QJsonObject> read = run(fetchTripsOfDay(m_session, QStringLiteral("2026-01-04")));
    QCOMPARE(read.size(), trips);
    for (const QJsonObject& trip : read)
        QCOMPARE(trip.value(plain(QStringLiteral("tripIdKey"))).toString(), QStringLiteral("t1"));
}

// Rows for the error a caller sees. An answer in JSON gives a refusal with its result code as
// text; one that is not JSON gives the HTTP status with the start of the body, and no code.
void SkyvaneTest::refusals_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("route");
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");

    const QString code = plain(QStringLiteral("resultCodeKey"));
    const QString msg = plain(QStringLiteral("skyvaneMessageKey"));
    const Call status = [](const Session& s) { run(fetchVehicleStatus(s)); };
    const Call lock = [](const Session& s) { run(sendLockCommand(s, true)); };
    const Call findCar = [](const Session& s) { run(sendFindCarCommand(s)); };
    const Call trunk = [](const Session& s) { run(sendTrunkCommand(s)); };
    // 6 + 300 + 7 = 313 characters, long enough to be cut. The expected message keeps the first
    // 220, that is the opening tag and 214 x, and adds an ellipsis.
    const QByteArray html = "<html>" + QByteArray(300, 'x') + "</html>";

    QTest::newRow("refused") << status << "skyvane.status"
                             << SimAnswer::json({{code, 500}, {msg, QStringLiteral("系统繁忙")}})
                             << QStringLiteral("skyvane 拒绝 resultCode=500 系统繁忙") << QStringLiteral("500");
    // Without a message from the cloud the text still ends in the space after the code.
    QTest::newRow("refused, no message") << lock << "skyvane.lock" << SimAnswer::json({{code, 4010}})
                                         << QStringLiteral("skyvane 拒绝 resultCode=4010 ") << QStringLiteral("4010");
    QTest::newRow("refused, code text") << status << "skyvane.status"
                                        << SimAnswer::json(
                                               {{code, QStringLiteral("E01")}, {msg, QStringLiteral("坏了")}})
                                        << QStringLiteral("skyvane 拒绝 resultCode=E01 坏了") << QStringLiteral("E01");
    // A JSON answer without a code is a refusal with an empty code, not a success and not an HTTP
    // error.
    QTest::newRow("refused, no code") << status << "skyvane.status" << SimAnswer::json({{msg, QStringLiteral("?")}})
                                      << QStringLiteral("skyvane 拒绝 resultCode= ?") << QString();
    QTest::newRow("html") << status << "skyvane.status" << SimAnswer::raw(200, html, QStringLiteral("text/html"))
                          << QStringLiteral("skyvane HTTP 200: ") + QString::fromLatin1(html.left(220)) + QChar(0x2026)
                          << QString();
    QTest::newRow("empty 502") << lock << "skyvane.lock" << SimAnswer::raw(502, QByteArray())
                               << QStringLiteral("skyvane HTTP 502: ") << QString();
    // Find car and trunk show the cloud's message by itself, and fall back to a text of their own
    // with the code when it is empty or absent. An answer that is not JSON keeps the general HTTP
    // form, as the last row shows.
    QTest::newRow("find car, no message")
        << findCar << "skyvane.findCar" << SimAnswer::json({{code, 500}, {msg, QString()}})
        << QStringLiteral("寻车失败 resultCode=500") << QStringLiteral("500");
    QTest::newRow("find car, message") << findCar << "skyvane.findCar"
                                       << SimAnswer::json({{code, 500}, {msg, QStringLiteral("车辆不在线")}})
                                       << QStringLiteral("车辆不在线") << QStringLiteral("500");
    QTest::newRow("trunk, no message") << trunk << "skyvane.trunk" << SimAnswer::json({{code, QStringLiteral("4003")}})
                                       << QStringLiteral("后备箱解锁失败 resultCode=4003") << QStringLiteral("4003");
    QTest::newRow("trunk, message") << trunk << "skyvane.trunk"
                                    << SimAnswer::json({{code, 4003}, {msg, QStringLiteral("请先熄火")}})
                                    << QStringLiteral("请先熄火") << QStringLiteral("4003");
    QTest::newRow("trunk, html") << trunk << "skyvane.trunk"
                                 << SimAnswer::raw(404, "<p>404</p>", QStringLiteral("text/html"))
                                 << QStringLiteral("skyvane HTTP 404: <p>404</p>") << QString();
}

void SkyvaneTest::refusals()
{
    QFETCH(Call, call);
    QFETCH(QString, route);
    QFETCH(SimAnswer, answer);
    QFETCH(QString, message);
    QFETCH(QString, code);
    sim().script(route, answer, 1);
    // refusalOf() gives nothing when the call succeeds, so an answer wrongly taken as a success
    // fails at the next check.
    const std::optional<cloudtest::Refusal> refusal = refusalOf([&] { call(m_session); });
    QVERIFY2(refusal, "no error");
    QCOMPARE(refusal->message, message);
    QCOMPARE(refusal->code, code);
}

// Rows for getting the seq out of a command's answer. A number becomes its digits, 12345 giving
// "12345", and text is taken over. In a row either seq or error is filled; seqReading() uses the
// empty one to tell which outcome is due.
void SkyvaneTest::seqReading_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QString>("seq"); // the answer, or empty when it throws
    QTest::addColumn<QString>("error"); // the error message otherwise

    const QString code = plain(QStringLiteral("resultCodeKey"));
    const QString data = plain(QStringLiteral("dataKey"));
    const QString seqKey = plain(QStringLiteral("seqKey"));
    // Not ASCII on purpose: the limit of 220 counts characters, not UTF-8 bytes. The six
    // characters of {"x":" leave room for 214 of these before the ellipsis.
    const QString longText(300, u'长');

    // Commands read through the data object: its description after the text.
    QTest::newRow("lock, number") << QStringLiteral("lock") << QStringLiteral("skyvane.lock")
                                  << QJsonObject{{code, 200}, {data, QJsonObject{{seqKey, 12345}}}} << "12345"
                                  << QString();
    QTest::newRow("lock, text in json text")
        << QStringLiteral("lock") << QStringLiteral("skyvane.lock")
        << QJsonObject{{code, 200}, {data, QStringLiteral("{\"%1\":\"a-1\"}").arg(seqKey)}} << "a-1" << QString();
    QTest::newRow("engine, no seq") << QStringLiteral("engine") << QStringLiteral("skyvane.engine")
                                    << QJsonObject{{code, 200}, {data, QJsonObject{{QStringLiteral("x"), 1}}}}
                                    << QString() << QStringLiteral("指令没返回 seq: {\"x\":1}");
    QTest::newRow("windows, empty seq") << QStringLiteral("windows") << QStringLiteral("skyvane.windows")
                                        << QJsonObject{{code, 200}, {data, QJsonObject{{seqKey, QString()}}}}
                                        << QString() << QStringLiteral("指令没返回 seq: {\"%1\":\"\"}").arg(seqKey);
    QTest::newRow("sunroof, no data") << QStringLiteral("sunroof") << QStringLiteral("skyvane.sunroof")
                                      << QJsonObject{{code, 200}} << QString() << QStringLiteral("指令没返回 seq: {}");
    QTest::newRow("climate, long data") << QStringLiteral("climate") << QStringLiteral("skyvane.climate")
                                        << QJsonObject{{code, 200},
                                                       {data, QJsonObject{{QStringLiteral("x"), longText}}}}
                                        << QString()
                                        << QStringLiteral("指令没返回 seq: ")
            + (QStringLiteral("{\"x\":\"") + longText).left(220) + QChar(0x2026);
    // Find car and trunk describe the data member as it arrived.
    QTest::newRow("find car, json text") << QStringLiteral("findCar") << QStringLiteral("skyvane.findCar")
                                         << QJsonObject{{code, 200}, {data, QStringLiteral("{\"%1\":88}").arg(seqKey)}}
                                         << "88" << QString();
    // Absent data is described as nothing here, whereas the sunroof row above, read through the
    // data object, ends in {}.
    QTest::newRow("find car, no data") << QStringLiteral("findCar") << QStringLiteral("skyvane.findCar")
                                       << QJsonObject{{code, 200}} << QString() << QStringLiteral("指令没返回 seq: ");
    QTest::newRow("find car, text") << QStringLiteral("findCar") << QStringLiteral("skyvane.findCar")
                                    << QJsonObject{{code, 200}, {data, QStringLiteral("not json")}} << QString()
                                    << QStringLiteral("指令没返回 seq: not json");
    QTest::newRow("trunk, object") << QStringLiteral("trunk") << QStringLiteral("skyvane.trunk")
                                   << QJsonObject{{code, QStringLiteral("200")}, {data, QJsonObject{{seqKey, 5}}}}
                                   << "5" << QString();
    QTest::newRow("trunk, no seq") << QStringLiteral("trunk") << QStringLiteral("skyvane.trunk")
                                   << QJsonObject{{code, 200}, {data, QJsonObject{{QStringLiteral("y"), true}}}}
                                   << QString() << QStringLiteral("指令没返回 seq: {\"y\":true}");
}

void SkyvaneTest::seqReading()
{
    QFETCH(QString, call);
    QFETCH(QString, route);
    QFETCH(QJsonObject, answer);
    QFETCH(QString, seq);
    QFETCH(QString, error);
    // The rows name a command instead of carrying a Call, because a Call returns nothing and the
    // seq is needed here. A name used in a row must have an entry: the default value is an empty
    // function, and calling that throws.
    const QHash<QString, std::function<QCoro::Task<QString>()>> commands = {
        {QStringLiteral("lock"), [this] { return sendLockCommand(m_session, true); }},
        {QStringLiteral("engine"), [this] { return sendEngineCommand(m_session, true); }},
        {QStringLiteral("windows"), [this] { return sendWindowCommand(m_session, QStringLiteral("1")); }},
        {QStringLiteral("sunroof"), [this] { return sendSunroofCommand(m_session, QStringLiteral("1")); }},
        {QStringLiteral("climate"),
         [this] { return sendAirConditionerCommand(m_session, true, QStringLiteral("22.0"), std::nullopt); }},
        {QStringLiteral("findCar"), [this] { return sendFindCarCommand(m_session); }},
        {QStringLiteral("trunk"), [this] { return sendTrunkCommand(m_session); }},
    };
    // Set before the command is called, since calling it may already start the request.
    sim().script(route, SimAnswer::json(answer), 1);
    try {
        QCOMPARE(run(commands.value(call)()), seq);
        // An operation that returned an empty seq instead of throwing would pass the comparison
        // above; this check catches it.
        QVERIFY(error.isEmpty());
    } catch (const APIError& thrown) {
        // The other way round: an error in a row that expects a seq fails here. The code is empty
        // because the cloud did accept the command with 200, and the client itself objects to the
        // missing seq.
        QVERIFY(seq.isEmpty());
        QCOMPARE(thrown.message(), error);
        QCOMPARE(thrown.code(), QString());
    }
}

// Rows for polling a command. The status -1 stands for "no result yet": it comes from the result
// code 1008 and from data without a numeric status. Message and error code use a null string for
// "none", so write QString() there and not an empty literal. Where an error code is given, the
// status column is not looked at.
void SkyvaneTest::commandResult_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<qint64>("status");
    QTest::addColumn<QString>("message"); // null: no message
    QTest::addColumn<QString>("errorCode"); // null: no error

    const QString code = plain(QStringLiteral("resultCodeKey"));
    const QString msg = plain(QStringLiteral("skyvaneMessageKey"));
    const QString data = plain(QStringLiteral("dataKey"));
    const QString status = plain(QStringLiteral("commandStatusKey"));
    const QString message = plain(QStringLiteral("commandMessageKey"));
    // Wraps a result as the data of an accepted answer.
    auto done = [&](QJsonObject result) { return QJsonObject{{code, 200}, {data, result}}; };

    // An empty message from the car counts as no message.
    QTest::newRow("executed") << done({{status, 0}, {message, QString()}}) << qint64(0) << QString() << QString();
    QTest::newRow("refused by the car") << done({{status, 1}, {message, QStringLiteral("车门未关")}}) << qint64(1)
                                        << QStringLiteral("车门未关") << QString();
    QTest::newRow("other code") << done({{status, 7}}) << qint64(7) << QString() << QString();
    QTest::newRow("no status") << done({{message, QStringLiteral("稍候")}}) << qint64(-1) << QStringLiteral("稍候")
                               << QString();
    // Text is not taken as a status, so "0" does not pass for an executed command.
    QTest::newRow("status as text") << done({{status, QStringLiteral("0")}}) << qint64(-1) << QString() << QString();
    QTest::newRow("message not text") << done({{status, 1}, {message, 3}}) << qint64(1) << QString() << QString();
    QTest::newRow("data as json text") << QJsonObject{{code, 200}, {data, QStringLiteral("{\"%1\":2}").arg(status)}}
                                       << qint64(2) << QString() << QString();
    // Only the code 1008 itself means "not yet".
    QTest::newRow("1008") << QJsonObject{{code, 1008}, {msg, QStringLiteral("指令执行中")}} << qint64(-1) << QString()
                          << QString();
    QTest::newRow("1008 as text") << QJsonObject{{code, QStringLiteral("1008")}} << qint64(-1) << QString()
                                  << QString();
    // Begins with 1008, so comparing just the start of the code would take this refusal for "not
    // yet".
    QTest::newRow("10080") << QJsonObject{{code, 10080}, {msg, QStringLiteral("x")}} << qint64(0) << QString()
                           << QStringLiteral("10080");
    QTest::newRow("1009") << QJsonObject{{code, 1009}} << qint64(0) << QString() << QStringLiteral("1009");
    // The cloud's message holds the key followed by =1008 while the code is 500. Searching the
    // error text for 1008 would read this as pending.
    QTest::newRow("message names 1008") << QJsonObject{{code, 500}, {msg, code + QStringLiteral("=1008")}} << qint64(0)
                                        << QString() << QStringLiteral("500");
}

void SkyvaneTest::commandResult()
{
    QFETCH(QJsonObject, answer);
    QFETCH(qint64, status);
    QFETCH(QString, message);
    QFETCH(QString, errorCode);
    sim().script(QStringLiteral("skyvane.result"), SimAnswer::json(answer), 1);
    try {
        const SkyvaneCommandResult result = run(queryCommandResult(m_session, QStringLiteral("1")));
        QVERIFY2(errorCode.isNull(), "no error");
        QCOMPARE(result.status, status);
        // Presence is checked apart from the text, because value_or() would make a missing message
        // and an empty one look alike.
        QCOMPARE(result.message.has_value(), !message.isNull());
        QCOMPARE(result.message.value_or(QString()), message);
    } catch (const APIError& error) {
        QVERIFY2(!errorCode.isNull(), qPrintable(error.message()));
        QCOMPARE(error.code(), errorCode);
        // The space after the code ends the match, so 500 does not pass for a longer code such as
        // 5001.
        QVERIFY(error.message().startsWith(QStringLiteral("skyvane 拒绝 resultCode=") + errorCode + u' '));
    }
}

void SkyvaneTest::carExecutesCommand_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::newRow("executed") << QString();
    QTest::newRow("refused") << QStringLiteral("车门未关");
}

// A command against the simulated car, polled like the store does: "not yet" while
// the car works, then the result, and the status follows an executed command only.
void SkyvaneTest::carExecutesCommand()
{
    QFETCH(QString, refusal);
    const QString lockKey = plain(QStringLiteral("doorLockKey"));
    // Two polls answer "not yet" and the third gives the result; an empty refusal means that the
    // car carries the command out.
    m_car.answerCommands(2, refusal);
    {
        QMutexLocker lock(&m_car.mutex);
        // Starts from 0 because the unlock below leads to 1; with the same value on both sides the
        // last check would prove nothing.
        m_car.status.insert(lockKey, QStringLiteral("0"));
    }
    try {
        const QString seq = run(sendLockCommand(m_session, false));
        QVERIFY(!seq.isEmpty());
        // The extra parentheses keep the preprocessor from splitting the braces at the comma into
        // two macro arguments.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(run(queryCommandResult(m_session, seq)), (SkyvaneCommandResult{-1, std::nullopt}));
        // Read after the two pending polls and before the third: the status must not change while
        // the car is still at work.
        QCOMPARE(run(fetchVehicleStatus(m_session)).value(lockKey).toString(), QStringLiteral("0"));

        const SkyvaneCommandResult result = run(queryCommandResult(m_session, seq));
        if (refusal.isEmpty())
            QCOMPARE(result, (SkyvaneCommandResult{0, std::nullopt}));
        else
            QCOMPARE(result, (SkyvaneCommandResult{1, refusal}));
        // An executed unlock moves the lock value from 0 to 1; a refused one leaves it at 0.
        QCOMPARE(run(fetchVehicleStatus(m_session)).value(lockKey).toString(),
                 refusal.isEmpty() ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const APIError& error) {
        QFAIL(qPrintable(error.message()));
    }
}

void SkyvaneTest::serverRefusesWrongAccount_data()
{
    QTest::addColumn<Session>("session");
    QTest::addColumn<QString>("message");

    // Each copy differs from the good session in one field, so the code in the answer points at
    // the check for that field.
    Session wrongToken = m_session;
    wrongToken.sdkToken = QStringLiteral("stale");
    Session wrongUser = m_session;
    wrongUser.dtspId = QStringLiteral("someone-else");
    Session otherCar = m_session;
    otherCar.vin = QStringLiteral("LSV0002");

    QTest::newRow("sdk token") << wrongToken << QStringLiteral("skyvane 拒绝 resultCode=4010 token 无效");
    QTest::newRow("user") << wrongUser << QStringLiteral("skyvane 拒绝 resultCode=4030 用户不匹配");
    QTest::newRow("vin") << otherCar << QStringLiteral("skyvane 拒绝 resultCode=4040 车辆不存在");
}

// The fake cloud checks what a real one would, so a request it accepts is a real test.
void SkyvaneTest::serverRefusesWrongAccount()
{
    QFETCH(Session, session);
    QFETCH(QString, message);
    const std::optional<cloudtest::Refusal> refusal = refusalOf([&] { run(fetchVehicleStatus(session)); });
    QVERIFY2(refusal, "accepted");
    QCOMPARE(refusal->message, message);
}

// The fault column tells the test what to do: a word names a change to the envelope, a signed
// number moves the clock by so many minutes, and a name ending in Header or Name adds that header.
// The first row changes nothing and shows that a replay as such is accepted.
void SkyvaneTest::serverRefusesBrokenEnvelope_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");

    QTest::newRow("client's own") << QString() << 200;
    QTest::newRow("client's own, nonce remembered") << QStringLiteral("replay") << 4009;
    // The rows at 9 and 11 minutes stand on either side of the allowed clock difference, in both
    // directions.
    QTest::newRow("cloud clock 9 min ahead") << QStringLiteral("+9") << 200;
    QTest::newRow("cloud clock 11 min ahead") << QStringLiteral("+11") << 4001;
    QTest::newRow("cloud clock 9 min behind") << QStringLiteral("-9") << 200;
    QTest::newRow("cloud clock 11 min behind") << QStringLiteral("-11") << 4001;
    QTest::newRow("members swapped") << QStringLiteral("swap") << 4002;
    QTest::newRow("inner as an object") << QStringLiteral("nest") << 4002;
    QTest::newRow("request token") << QStringLiteral("token") << 4011;
    // The request token fits the changed text, so the refusal comes from the order and not from
    // the token, as its different code shows.
    QTest::newRow("inner out of order, signed") << QStringLiteral("inner order") << 4005;
    // The signed channel's headers have no place on this one.
    for (const char* name : {"clientHeader", "asdTokenHeader", "asdIdHeader", "nonceName", "signatureName",
                             "controlTokenHeader"})
        QTest::addRow("with the header %s", name) << QString::fromLatin1(name) << 4006;
}

// Replays the client's own status request with one fault.
void SkyvaneTest::serverRefusesBrokenEnvelope()
{
    QFETCH(QString, fault);
    QFETCH(int, code);
    // A real request from the client serves as the model, so the envelope is known to be good
    // before the fault goes in. It also uses up its nonce.
    run(fetchVehicleStatus(m_session));
    const SimRequest good = sim().recorded(QStringLiteral("skyvane.status")).last();
    const QJsonObject envelope = QJsonDocument::fromJson(good.body).object();
    const QString data = plain(QStringLiteral("dataKey"));
    const QString inner = envelope.value(data).toString();
    const QString token = envelope.value(plain(QStringLiteral("signatureName"))).toString();
    const QString timestamp = good.header(plain(QStringLiteral("timestampName")));
    QString body = QString::fromUtf8(good.body);

    if (fault == u"swap") {
        // Moves the first member to the end: {"a":"1","b":"2"} becomes {"b":"2","a":"1"}. Group 1
        // holds the member without its comma; an empty capture means that the pattern did not fit,
        // and the check stops the test there.
        const QRegularExpression first(
            QStringLiteral("^\\{(\"%1\":\"[^\"]*\"),").arg(plain(QStringLiteral("skyvaneEnvelopeKey1"))));
        const QString member = first.match(body).captured(1);
        QVERIFY(!member.isEmpty());
        body.replace(first, QStringLiteral("{"));
        body.insert(body.size() - 1, u',' + member);
    } else if (fault == u"nest") {
        // Parsing the envelope took the escapes off, so the inner text is escaped again to find it
        // in the body. It is then put in without quotes, as an object in place of a string.
        body.replace(QStringLiteral("\"%1\":\"%2\"").arg(data, embedded(inner)),
                     QStringLiteral("\"%1\":%2").arg(data, inner));
    } else if (fault == u"token") {
        // Changes the first digit to 0, or to 1 if it is 0 already. The token is thus sure to
        // differ while length and alphabet stay valid.
        body.replace(token, QString(token).replace(0, 1, token.startsWith(u'0') ? u'1' : u'0'));
    } else if (fault == u"inner order") {
        // vin before dtspId, with a request token that fits the changed text.
        const QString swapped = orderedJSONBody({{plain(QStringLiteral("vinKey")), m_session.vin},
                                                 {plain(QStringLiteral("userIdName")), m_session.dtspId}});
        // Nonce and timestamp are still those of the recorded request, so the new token must be
        // computed from them.
        const QString nonce = envelope.value(plain(QStringLiteral("skyvaneNonceKey"))).toString();
        body.replace(embedded(inner), embedded(swapped));
        body.replace(token, skyvaneRequestToken(swapped, nonce, timestamp));
    }
    const bool clockMoved = fault.startsWith(u'+') || fault.startsWith(u'-');
    const bool header = fault.endsWith(u"Header") || fault.endsWith(u"Name");
    // Guards the edits above: a replacement that finds nothing would send the good body and test
    // something else. The body must stay the same for the faults that lie outside it, and differ
    // for the rest.
    QCOMPARE(body.toUtf8() == good.body, fault.isEmpty() || fault == u"replay" || clockMoved || header);
    // Each fault on its own: the cloud has forgotten the nonce, unless the replay is the fault.
    if (fault != u"replay") {
        QMutexLocker lock(&m_account.mutex);
        // The status request above has used this nonce. If it were kept, the row without a fault
        // would be refused just as the replay row is, with 4009.
        m_account.usedNonces.clear();
    }

    // The headers are put together by hand with the recorded values, so user, timestamp and token
    // still match the body.
    HeaderSet headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    for (const char* name : {"userIdName", "timestampName", "skyvaneTokenHeader"})
        headers.append({plain(QString::fromLatin1(name)), good.header(plain(QString::fromLatin1(name)))});
    if (header)
        headers.append({plain(fault), QStringLiteral("1")});
    const QDateTime before = m_clock.now();
    // Moves the clock after the request was made, so its timestamp becomes old or lies in the
    // future for the cloud. toInt() accepts the sign: "+9" gives 9 and "-11" gives -11.
    if (clockMoved)
        m_clock.advance(std::chrono::minutes(fault.toInt()));
    // Goes straight to the HTTP layer, because a client operation would build a fresh and correct
    // envelope.
    const HTTPResult result = run(performHTTPRequest(constants::skyvaneBaseURL() + constants::skyvaneStatusPath(),
                                                     QStringLiteral("POST"), headers, body));
    // Put back before the checks, since a failing check leaves the function at once and init()
    // does not restore the clock.
    m_clock.setNow(before);
    QVERIFY(result.json);
    QCOMPARE(result.json->value(plain(QStringLiteral("resultCodeKey"))).toInt(), code);
}

// The token is cancelled before the operation begins, so these rows cover a cancellation that is
// there from the start, not one that arrives during a request. Each lambda has its own token, as a
// cancelled one must not reach another row.
void SkyvaneTest::cancellation_data()
{
    QTest::addColumn<Call>("call");
    QTest::newRow("status") << Call([](const Session& s) {
        CancellationToken cancel;
        cancel.cancel();
        run(fetchVehicleStatus(s, cancel));
    });
    QTest::newRow("find car") << Call([](const Session& s) {
        CancellationToken cancel;
        cancel.cancel();
        run(sendFindCarCommand(s, cancel));
    });
    QTest::newRow("result") << Call([](const Session& s) {
        CancellationToken cancel;
        cancel.cancel();
        run(queryCommandResult(s, QStringLiteral("1"), cancel));
    });
}

// A cancelled operation sends nothing and ends as a cancellation, never as an APIError.
void SkyvaneTest::cancellation()
{
    QFETCH(Call, call);
    try {
        call(m_session);
        QFAIL("not cancelled");
    } catch (const TransportError& error) {
        // Being a TransportError is not enough, since that type also has to tell a cancellation
        // from other failures. An APIError is not caught here and would fail the test.
        QVERIFY(error.isCancellation());
    }
    // Asked without a route, so a request to a different route would show up too. This relies on
    // init() having cleared the record.
    QVERIFY(sim().recorded().isEmpty());
}

// Sets up a core application without a GUI, enough for the event loop and the network.
QTEST_GUILESS_MAIN(SkyvaneTest)
#include "test_skyvane.moc"

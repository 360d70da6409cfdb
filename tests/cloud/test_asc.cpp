#include "cloud/ascchannel.h"
#include "cloud/asccommands.h"
#include "cloud/ascrequest.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/ascroutes.h"
#include "cloudsim/simfixture.h"
#include "keychain/keychain.h"
#include "net/http.h"

#include "cloud/cloudtestsupport.h"
#include "support/testclock.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using namespace constants;
using cloudtest::refusalOf;
using cloudtest::run;
using Call = std::function<void(const Session&)>;
// A status (or other) dictionary given by the test profile's constant names.
using Members = QList<QPair<QString, QJsonValue>>;

const QString kVin = QStringLiteral("LASCSOLVANE800001");
const QString kOtherVin = QStringLiteral("LASCSOLVANE800002");
const QString kControlToken = QStringLiteral("sim-control-asc");

// The error message of a call, or "(no error)".
QString failureOf(const std::function<void()>& call)
{
    return refusalOf(call).value_or(cloudtest::Refusal{QStringLiteral("(no error)"), {}, {}}).message;
}

const QDateTime kStart(QDate(2026, 1, 5), QTime(8, 30, 15, 250), Qt::UTC);

} // namespace

Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(SimAnswer)
Q_DECLARE_METATYPE(SimAscCar::CommandAnswer)
Q_DECLARE_METATYPE(Members)

class AscTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void requestForms_data();
    void requestForms();
    void bodyChangedAfterSigning_data();
    void bodyChangedAfterSigning();
    void staleOrForeignRequests_data();
    void staleOrForeignRequests();
    void serverRefusesWrongAccount_data();
    void serverRefusesWrongAccount();
    void notJsonAnswers_data();
    void notJsonAnswers();
    void statusFilters_data();
    void statusFilters();
    void readRefusals_data();
    void readRefusals();
    void tripsReading_data();
    void tripsReading();
    void polledCommandReachesTarget_data();
    void polledCommandReachesTarget();
    void polledCommandUnconfirmed_data();
    void polledCommandUnconfirmed();
    void submitRefused_data();
    void submitRefused();
    void unpolledCommands_data();
    void unpolledCommands();
    void engineStateReached_data();
    void engineStateReached();
    void cancellation_data();
    void cancellation();
    void registration();

private:
    QString plain(const QString& name) const { return m_fixture->profile().plain.value(name); }
    QJsonObject object(const Members& members) const;
    CloudSim& sim() { return m_fixture->sim(); }
    int statusReads() { return sim().recorded(QStringLiteral("asc.status")).size(); }
    Session sessionFor(const QString& vin) const;

    std::unique_ptr<SimFixture> m_fixture;
    SimAccount m_account;
    SimAscCar m_car;
    Session m_session;
    TestClock m_clock{kStart};
};

QJsonObject AscTest::object(const Members& members) const
{
    QJsonObject out;
    for (const auto& [name, value] : members)
        out.insert(plain(name).isEmpty() ? name : plain(name), value);
    return out;
}

Session AscTest::sessionFor(const QString& vin) const
{
    Session session = m_session;
    session.vin = vin;
    for (const SimVehicle& vehicle : m_account.vehicles) {
        if (vehicle.vin == vin) {
            session.iccid = vehicle.iccid;
            session.sn = vehicle.sn;
        }
    }
    return session;
}

void AscTest::initTestCase()
{
    m_fixture = std::make_unique<SimFixture>();
    Keychain::setScope(QStringLiteral("test-asc-%1").arg(QCoreApplication::applicationPid()));
    {
        QMutexLocker lock(&m_account.mutex);
        for (const QString& vin : {kVin, kOtherVin}) {
            SimVehicle vehicle;
            vehicle.vin = vin;
            vehicle.iccid = QStringLiteral("8986000000000000") + vin.right(4);
            vehicle.sn = QStringLiteral("SIM-UNIT-") + vin.right(4);
            m_account.vehicles.append(vehicle);
        }
        m_account.controlToken = kControlToken;
        m_session.sdkToken = m_account.sdkToken;
        m_session.asdId = m_account.asdId;
        m_session.phone = m_account.phone;
    }
    m_session.channel = ControlChannel::asc;
    m_session.platform = 1;
    m_session = sessionFor(kVin);
    addAccountRoutes(sim(), m_account);
    addAscRoutes(sim(), m_account, m_car);
    Clock::setCurrent(&m_clock);
}

void AscTest::cleanupTestCase()
{
    Clock::setCurrent(nullptr);
    m_fixture.reset();
}

void AscTest::init()
{
    sim().clearScripts();
    sim().clearRecorded();
    m_clock.onSleep = nullptr;
    m_clock.setNow(kStart);
    m_car.reset();
}

void AscTest::requestForms_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("body"); // with "<seq>" for the request id
    QTest::addColumn<bool>("withAsdId");
    QTest::addColumn<QString>("controlToken"); // empty: no header

    // The expected body: members in ascending order of their clear names.
    const auto body = [this](const QList<QPair<QString, QString>>& members) {
        QMap<QString, QString> sorted;
        for (const auto& [name, literal] : members)
            sorted.insert(plain(name), literal);
        QStringList out;
        for (auto it = sorted.cbegin(); it != sorted.cend(); ++it)
            out << u'"' + it.key() + QStringLiteral("\":") + it.value();
        return u'{' + out.join(u',') + u'}';
    };
    const auto text = [](const QString& value) { return jsonStringLiteral(value); };
    const QString seq = QStringLiteral("\"<seq>\"");
    const auto command = [&](QList<QPair<QString, QString>> own) {
        own << qMakePair(QStringLiteral("ascCommandFlagKey"), text(QStringLiteral("1")))
            << qMakePair(QStringLiteral("vinKey"), text(kVin)) << qMakePair(QStringLiteral("seqKey"), seq);
        return body(own);
    };
    const QString client = text(plain(QStringLiteral("clientValue")));

    QTest::newRow("status") << Call([](const Session& s) {
        run(fetchVehicleStatusAsc(s));
    }) << "asc.status" << body({{"asdIdKey", text(m_session.asdId)}, {"clientKey", client}, {"vinKey", text(kVin)}})
                            << true << QString();
    QTest::newRow("trips") << Call([](const Session& s) { run(fetchTripsOfDayAsc(s, QStringLiteral("2026-01-04"))); })
                           << "asc.trips"
                           << body({{"clientKey", client},
                                    {"ascDayKey", text(QStringLiteral("2026-01-04"))},
                                    {"vinKey", text(kVin)},
                                    {"asdIdKey", text(m_session.asdId)}})
                           << true << QString();
    QTest::newRow("login follow-up, no asdId header")
        << Call([](const Session& s) { run(postAscSignedSdk(s, ascLoginPath(), QString(), false)); }) << "asc.login"
        << body({{"ascSdkTokenKey", text(m_session.sdkToken)}, {"clientKey", client}}) << false << QString();
    QTest::newRow("registration") << Call([](const Session& s) {
        run(postAscRegistration(s, ascRegisterPath(), std::nullopt, true));
    }) << "asc.register" << command({{"iccidKey", text(m_session.iccid)}, {"snKey", text(m_session.sn)}})
                                  << true << QString();
    QTest::newRow("unlock") << Call([](const Session& s) { run(postLockCommandAsc(s, false, kControlToken)); })
                            << "asc.lock" << command({{"ascLockKey", text(QStringLiteral("1"))}}) << true
                            << kControlToken;
    QTest::newRow("engine, duration as number")
        << Call([](const Session& s) { run(sendEngineCommandAsc(s, true, kControlToken)); }) << "asc.engine"
        << command({{"ascSwitchKey", text(QStringLiteral("1"))}, {"ascEngineDurationKey", QStringLiteral("15")}})
        << true << kControlToken;
    QTest::newRow("find car, switch as number")
        << Call([](const Session& s) { run(sendFindCarCommandAsc(s, kControlToken)); }) << "asc.findCar"
        << command({{"ascSwitchKey", QStringLiteral("1")}}) << true << kControlToken;
    // A text that needs escaping goes out escaped and is signed as it is.
    QTest::newRow("own pairs, escaped text") << Call([this](const Session& s) {
        const ParamList pairs = {{plain(QStringLiteral("ascDriverSeatHeatKey")), QStringLiteral("3/\"x\"")}};
        const QJsonObject answer = run(postAscCommand(s, ascSeatPath(), kControlToken, true, pairs));
        QCOMPARE(stringValueOf(answer.value(codeKey())), QStringLiteral("A00079"));
    }) << "asc.seat" << command({{"ascDriverSeatHeatKey", QStringLiteral("\"3\\/\\\"x\\\"\"")}})
                                             << true << kControlToken;
}

// Each form as the fake cloud received it; the cloud recomputed and accepted the signature.
void AscTest::requestForms()
{
    QFETCH(Call, call);
    QFETCH(QString, route);
    QFETCH(QString, body);
    QFETCH(bool, withAsdId);
    QFETCH(QString, controlToken);

    const std::optional<SimRequest> sent = cloudtest::soleRequest(sim(), route, [&] { call(m_session); });
    if (!sent)
        return;
    const SimRequest& request = *sent;

    const QString timestamp = request.header(timestampName());
    QCOMPARE(timestamp, QStringLiteral("1767601815250"));
    const QString prefix = launchRequestIdPrefix();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(prefix).hasMatch());
    QCOMPARE(QString::fromUtf8(request.body),
             QString(body).replace(QStringLiteral("<seq>"), prefix + u'-' + timestamp));

    QCOMPARE(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    QCOMPARE(request.header(asdIdHeader()), withAsdId ? m_session.asdId : QString());
    QCOMPARE(request.header(asdTokenHeader()), m_session.sdkToken);
    QCOMPARE(request.header(clientHeader()), clientValue());
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{32}$")).match(request.header(nonceName())).hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Z0-9+/]{43}=$")).match(request.header(signatureName())).hasMatch());
    QCOMPARE(request.header(controlTokenHeader()), controlToken);
}

void AscTest::bodyChangedAfterSigning_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("code");

    QTest::newRow("as sent") << QString() << QStringLiteral("A00079");
    QTest::newRow("as sent, nonce remembered")
        << QStringLiteral("replay") << QString::fromLatin1(SimRefusal::ascBadRequest);
    QTest::newRow("value changed") << QStringLiteral("value") << QString::fromLatin1(SimRefusal::ascBadSignature);
    QTest::newRow("nonce changed") << QStringLiteral("nonce") << QString::fromLatin1(SimRefusal::ascBadSignature);
    QTest::newRow("time stamp changed") << QStringLiteral("timestamp")
                                        << QString::fromLatin1(SimRefusal::ascBadSignature);
    QTest::newRow("members out of order") << QStringLiteral("order") << QString::fromLatin1(SimRefusal::ascBadRequest);
}

// Replays the client's own lock request with one change made after signing.
void AscTest::bodyChangedAfterSigning()
{
    QFETCH(QString, fault);
    QFETCH(QString, code);
    run(postLockCommandAsc(m_session, true, kControlToken));
    const SimRequest good = sim().recorded(QStringLiteral("asc.lock")).last();

    QString body = QString::fromUtf8(good.body);
    HeaderSet headers;
    for (const QString& name : {QStringLiteral("Content-Type"), asdIdHeader(), asdTokenHeader(), clientHeader(),
                                nonceName(), timestampName(), signatureName(), controlTokenHeader()})
        headers.append({name, good.header(name)});
    const QString lockMember = u'"' + ascLockKey() + QStringLiteral("\":\"0\"");
    QVERIFY(body.contains(lockMember));
    if (fault == u"value") {
        body.replace(lockMember, u'"' + ascLockKey() + QStringLiteral("\":\"1\""));
    } else if (fault == u"nonce") {
        QString& nonce = headers[4].second;
        nonce[0] = nonce[0] == u'a' ? u'b' : u'a';
    } else if (fault == u"timestamp") {
        // The request id keeps the old time stamp, so the server reports the signature first.
        headers[5].second = QString::number(headers[5].second.toLongLong() + 1);
    } else if (fault == u"order") {
        const QJsonObject members = QJsonDocument::fromJson(good.body).object();
        ParamList reversed;
        for (auto it = members.end(); it != members.begin();) {
            --it;
            reversed.append({it.key(), it->toString()});
        }
        body = orderedJSONBody(reversed);
    }
    QCOMPARE(body.toUtf8() == good.body,
             fault.isEmpty() || fault == u"replay" || fault == u"nonce" || fault == u"timestamp");
    // Each fault on its own: the cloud has forgotten the nonce, unless the replay is the fault.
    if (fault != u"replay") {
        QMutexLocker lock(&m_account.mutex);
        m_account.usedNonces.clear();
    }

    const HTTPResult result =
        run(performHTTPRequest(ascBaseURL() + ascLockPath(), QStringLiteral("POST"), headers, body));
    QVERIFY(result.json);
    QCOMPARE(stringValueOf(result.json->value(codeKey())), code);
    if (fault == u"replay")
        QCOMPARE(ascResponseMessage(*result.json), QStringLiteral("nonce 重复"));
}

void AscTest::staleOrForeignRequests_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("clockShiftMinutes"); // the cloud's clock, moved after the client sent
    QTest::addColumn<bool>("addControlToken");
    QTest::addColumn<QString>("otherHeader"); // a header of the other channel to add, if any
    QTest::addColumn<QString>("message"); // empty: accepted

    const QString none;
    QTest::newRow("status read") << QStringLiteral("asc.status") << 0 << false << none << QString();
    QTest::newRow("status read with a control token")
        << QStringLiteral("asc.status") << 0 << true << none << QStringLiteral("请求头错误");
    QTest::newRow("status read with the skyvane token header")
        << QStringLiteral("asc.status") << 0 << false << skyvaneTokenHeader() << QStringLiteral("请求头错误");
    QTest::newRow("command with the skyvane user header")
        << QStringLiteral("asc.lock") << 0 << false << userIdName() << QStringLiteral("请求头错误");
    QTest::newRow("cloud clock 9 min ahead") << QStringLiteral("asc.lock") << 9 << false << none << QString();
    QTest::newRow("cloud clock 11 min ahead")
        << QStringLiteral("asc.lock") << 11 << false << none << QStringLiteral("时间戳无效");
    QTest::newRow("cloud clock 9 min behind") << QStringLiteral("asc.lock") << -9 << false << none << QString();
    QTest::newRow("cloud clock 11 min behind")
        << QStringLiteral("asc.lock") << -11 << false << none << QStringLiteral("时间戳无效");
}

// Sends the client's own request once more (its nonce forgotten by the cloud), as it
// would arrive late or early, or with a header where none belongs.
void AscTest::staleOrForeignRequests()
{
    QFETCH(QString, route);
    QFETCH(int, clockShiftMinutes);
    QFETCH(bool, addControlToken);
    QFETCH(QString, otherHeader);
    QFETCH(QString, message);
    const bool command = route == u"asc.lock";
    if (command)
        run(postLockCommandAsc(m_session, true, kControlToken));
    else
        run(fetchVehicleStatusAsc(m_session));
    const SimRequest sent = sim().recorded(route).last();
    HeaderSet headers;
    for (const QString& name : {QStringLiteral("Content-Type"), asdIdHeader(), asdTokenHeader(), clientHeader(),
                                nonceName(), timestampName(), signatureName()})
        headers.append({name, sent.header(name)});
    if (command || addControlToken)
        headers.append({controlTokenHeader(), kControlToken});
    if (!otherHeader.isEmpty())
        headers.append({otherHeader, QStringLiteral("1")});
    {
        QMutexLocker lock(&m_account.mutex);
        m_account.usedNonces.clear();
    }
    m_clock.advance(std::chrono::minutes(clockShiftMinutes));

    const HTTPResult result =
        run(performHTTPRequest(command ? ascBaseURL() + ascLockPath() : ascBaseURL() + ascStatusPath(),
                               QStringLiteral("POST"), headers, QString::fromUtf8(sent.body)));
    QVERIFY(result.json);
    if (message.isEmpty()) {
        QCOMPARE(stringValueOf(result.json->value(codeKey())),
                 command ? QStringLiteral("A00079") : QStringLiteral("000000"));
    } else {
        QCOMPARE(stringValueOf(result.json->value(codeKey())), QString::fromLatin1(SimRefusal::ascBadRequest));
        QCOMPARE(ascResponseMessage(*result.json), message);
    }
}

void AscTest::serverRefusesWrongAccount_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("code");

    const auto status = [](Session session) {
        return Call([session](const Session&) { run(fetchVehicleStatusAsc(session)); });
    };
    Session staleToken = m_session;
    staleToken.sdkToken = QStringLiteral("stale");
    Session otherAccount = m_session;
    otherAccount.asdId = QStringLiteral("someone-else");
    Session unknownCar = m_session;
    unknownCar.vin = QStringLiteral("LUNKNOWN000000001");
    Session wrongIccid = m_session;
    wrongIccid.iccid = QStringLiteral("89860000000000009999");
    const QString badRequest = QString::fromLatin1(SimRefusal::ascBadRequest);

    QTest::newRow("sdk token") << status(staleToken) << badRequest;
    QTest::newRow("asdId") << status(otherAccount) << badRequest;
    QTest::newRow("vin") << status(unknownCar) << badRequest;
    QTest::newRow("registration, iccid") << Call([wrongIccid](const Session&) {
        const QJsonObject answer = run(postAscRegistration(wrongIccid, ascRegisterPath(), std::nullopt, true));
        throw APIError(ascResponseMessage(answer), stringValueOf(answer.value(codeKey())));
    }) << badRequest;
}

// The fake cloud checks what a real one would, so a request it accepts is a real test.
void AscTest::serverRefusesWrongAccount()
{
    QFETCH(Call, call);
    QFETCH(QString, code);
    const auto registrations = [this] {
        QMutexLocker lock(&m_car.mutex);
        return m_car.registeredVins.size();
    };
    const qsizetype before = registrations();
    const std::optional<cloudtest::Refusal> refusal = refusalOf([&] { call(m_session); });
    QVERIFY2(refusal, "accepted");
    QCOMPARE(refusal->code, code);
    QCOMPARE(registrations(), before);
}

void AscTest::notJsonAnswers_data()
{
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<QString>("message");

    const QString page = QStringLiteral("<html><body>") + QString(300, u'页') + QStringLiteral("</body></html>");
    QTest::newRow("html 502, cut without ellipsis") << SimAnswer::raw(502, page.toUtf8(), QStringLiteral("text/html"))
                                                    << QStringLiteral("quellarcloud HTTP 502: ") + page.left(220);
    const QString exact(220, u'x');
    QTest::newRow("220 characters, whole")
        << SimAnswer::raw(503, exact.toUtf8()) << QStringLiteral("quellarcloud HTTP 503: ") + exact;
    QTest::newRow("empty 200") << SimAnswer::raw(200, QByteArray()) << QStringLiteral("quellarcloud HTTP 200: ");
    QTest::newRow("json list") << SimAnswer::raw(200, "[1,2]", QStringLiteral("application/json"))
                               << QStringLiteral("quellarcloud HTTP 200: [1,2]");
    QTest::newRow("json text") << SimAnswer::raw(404, "\"x\"", QStringLiteral("application/json"))
                               << QStringLiteral("quellarcloud HTTP 404: \"x\"");
}

// An answer without a JSON object fails every form the same way.
void AscTest::notJsonAnswers()
{
    QFETCH(SimAnswer, answer);
    QFETCH(QString, message);
    sim().script(QStringLiteral("asc.status"), answer, 1);
    sim().script(QStringLiteral("asc.lock"), answer, 1);
    QCOMPARE(failureOf([this] { run(fetchVehicleStatusAsc(m_session)); }), message);
    QCOMPARE(failureOf([this] { run(sendLockCommandAsc(m_session, true, kControlToken)); }), message);
    QCOMPARE(statusReads(), 1); // the status read above only; the command polled nothing
}

void AscTest::statusFilters_data()
{
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<Members>("expected");

    const QString code = codeKey();
    const QString data = payloadKey();
    const QJsonObject input = object({
        {QStringLiteral("doorLockKey"), QStringLiteral("0")},
        {QStringLiteral("odometerKey"), 9007199254740993LL},
        {QStringLiteral("rearSeatHeat"), 65535},
        {QStringLiteral("SeatVent"), QStringLiteral("65535")},
        {QStringLiteral("frontSeatMemory"), QStringLiteral("0")},
        {QStringLiteral("seatHeat"), QStringLiteral("65535")},
        {QStringLiteral("mirrorSeats"), 65535.5},
    });
    const Members kept = {
        {QStringLiteral("doorLockKey"), QStringLiteral("0")},
        {QStringLiteral("odometerKey"), 9007199254740993LL},
        {QStringLiteral("frontSeatMemory"), QStringLiteral("0")},
        {QStringLiteral("seatHeat"), QStringLiteral("65535")},
        {QStringLiteral("mirrorSeats"), 65535.5},
    };
    QTest::newRow("seat values 65535 left out")
        << SimAnswer::json({{code, QStringLiteral("000000")}, {data, input}}) << kept;
    QTest::newRow("http 500 with a JSON object")
        << SimAnswer::json({{code, QStringLiteral("000000")}, {data, input}}, 500) << kept;

    const QJsonObject fuel =
        object({{QStringLiteral("ascAverageFuelKey"), 6.5}, {QStringLiteral("averageFuelKey"), QStringLiteral("9.9")}});
    QTest::newRow("average fuel copied over")
        << SimAnswer::json({{code, QStringLiteral("000000")}, {data, fuel}})
        << Members{{QStringLiteral("ascAverageFuelKey"), 6.5}, {QStringLiteral("averageFuelKey"), 6.5}};
    QTest::newRow("no asc average fuel") << SimAnswer::json(
        {{code, QStringLiteral("000000")}, {data, object({{QStringLiteral("averageFuelKey"), QStringLiteral("9.9")}})}})
                                         << Members{{QStringLiteral("averageFuelKey"), QStringLiteral("9.9")}};
}

void AscTest::statusFilters()
{
    QFETCH(SimAnswer, answer);
    QFETCH(Members, expected);
    sim().script(QStringLiteral("asc.status"), answer, 1);
    const QJsonObject status = run(fetchVehicleStatusAsc(m_session));
    QCOMPARE(status, object(expected));
    const QString odometer = odometerKey();
    QCOMPARE(status.value(odometer).toInteger(), object(expected).value(odometer).toInteger());
}

void AscTest::readRefusals_data()
{
    QTest::addColumn<bool>("trips");
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");

    const QString code = codeKey();
    const QString first = ascMessageKey();
    const QString second = messageKey();
    const QString data = payloadKey();
    const QJsonObject some{{doorLockKey(), QStringLiteral("0")}};
    QTest::newRow("first message") << false
                                   << SimAnswer::json({{code, QStringLiteral("A00500")},
                                                       {first, QStringLiteral("车辆离线")},
                                                       {second, QStringLiteral("其他")},
                                                       {data, some}})
                                   << QStringLiteral("车辆离线") << QStringLiteral("A00500");
    QTest::newRow("second message") << false
                                    << SimAnswer::json(
                                           {{code, 500}, {first, QString()}, {second, QStringLiteral("系统繁忙")}})
                                    << QStringLiteral("系统繁忙") << QStringLiteral("500");
    QTest::newRow("no message") << false << SimAnswer::json({{code, QStringLiteral("E 1")}})
                                << QStringLiteral("车况获取失败 code=E 1") << QStringLiteral("E 1");
    QTest::newRow("no code") << false << SimAnswer::json({{data, some}}) << QStringLiteral("车况获取失败 code=")
                             << QString();
    QTest::newRow("no data object") << false << SimAnswer::json({{code, QStringLiteral("000000")}})
                                    << QStringLiteral("车况响应缺少 body") << QString();
    QTest::newRow("data as text") << false
                                  << SimAnswer::json({{code, QStringLiteral("000000")}, {data, QStringLiteral("{}")}})
                                  << QStringLiteral("车况响应缺少 body") << QString();
    QTest::newRow("trips, message") << true
                                    << SimAnswer::json(
                                           {{code, QStringLiteral("A00404")}, {second, QStringLiteral("无数据")}})
                                    << QStringLiteral("无数据") << QStringLiteral("A00404");
    QTest::newRow("trips, no message") << true << SimAnswer::json({{code, QStringLiteral("A00404")}})
                                       << QStringLiteral("行程获取失败 code=A00404") << QStringLiteral("A00404");
}

void AscTest::readRefusals()
{
    QFETCH(bool, trips);
    QFETCH(SimAnswer, answer);
    QFETCH(QString, message);
    QFETCH(QString, code);
    sim().script(trips ? QStringLiteral("asc.trips") : QStringLiteral("asc.status"), answer, 1);
    const std::optional<cloudtest::Refusal> refusal = refusalOf([&] {
        if (trips)
            run(fetchTripsOfDayAsc(m_session, QStringLiteral("2026-01-04")));
        else
            run(fetchVehicleStatusAsc(m_session));
    });
    QVERIFY2(refusal, "no error");
    QCOMPARE(refusal->message, message);
    QCOMPARE(refusal->code, code);
}

void AscTest::tripsReading_data()
{
    QTest::addColumn<QJsonArray>("stored"); // the car's trips of the day; null row: a scripted answer
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<QStringList>("ids"); // tripIdKey of each trip read

    const QString id = tripIdKey();
    const QString ascId = ascTripIdKey();
    const QJsonObject own{{id, QStringLiteral("t1")}, {ascId, QStringLiteral("a1")}};
    const QJsonObject ascOnly{{ascId, QStringLiteral("a2")}, {tripMileageKey(), 12}};
    const QJsonObject numeric{{ascId, 77}};
    QTest::newRow("ids filled from the asc id")
        << QJsonArray{own, ascOnly, numeric} << SimAnswer()
        << QStringList{QStringLiteral("t1"), QStringLiteral("a2"), QStringLiteral("77")};
    QTest::newRow("no trips") << QJsonArray() << SimAnswer() << QStringList();
    const QString code = codeKey();
    const QString data = payloadKey();
    QTest::newRow("element not an object")
        << QJsonArray()
        << SimAnswer::json({{code, QStringLiteral("000000")}, {data, QJsonObject{{tripListKey(), QJsonArray{own, 3}}}}})
        << QStringList();
    QTest::newRow("no data object") << QJsonArray() << SimAnswer::json({{code, QStringLiteral("000000")}})
                                    << QStringList();
    QTest::newRow("list not a list") << QJsonArray()
                                     << SimAnswer::json({{code, QStringLiteral("000000")},
                                                         {data, QJsonObject{{tripListKey(), own}}}})
                                     << QStringList();
}

void AscTest::tripsReading()
{
    QFETCH(QJsonArray, stored);
    QFETCH(SimAnswer, answer);
    QFETCH(QStringList, ids);
    {
        QMutexLocker lock(&m_car.mutex);
        m_car.tripsByDay.insert(QStringLiteral("2026-01-04"), stored);
    }
    if (!answer.body.isEmpty())
        sim().script(QStringLiteral("asc.trips"), answer, 1);
    const QList<QJsonObject> trips = run(fetchTripsOfDayAsc(m_session, QStringLiteral("2026-01-04")));
    QStringList read;
    for (const QJsonObject& trip : trips)
        read << stringValueOf(trip.value(tripIdKey()));
    QCOMPARE(read, ids);
    if (!trips.isEmpty())
        QCOMPARE(trips[1].value(tripMileageKey()).toInt(), 12); // other members as sent
}

namespace {

// A polled command: the call and what the car must show when it is done.
struct Polled {
    std::function<QCoro::Task<QJsonObject>(const Session&)> call;
    Members before; // the car's state before the command
    Members after; // the fields the answer must show
};

} // namespace

Q_DECLARE_METATYPE(Polled)

namespace {

void addPolledRows()
{
    QTest::addColumn<Polled>("command");
    const auto windows = [](const char* value) {
        const QString v = QString::fromLatin1(value);
        return Members{{QStringLiteral("windowFrontLeftKey"), v},
                       {QStringLiteral("windowFrontRightKey"), v},
                       {QStringLiteral("windowRearLeftKey"), v},
                       {QStringLiteral("windowRearRightKey"), v}};
    };
    const auto field = [](const char* name, const char* value) {
        return Members{{QString::fromLatin1(name), QString::fromLatin1(value)}};
    };
    // Through the channel, for a car without the registration's ICCID: the command and
    // its watch alone.
    const auto action = [](CarActionId id) {
        return [id](const Session& session) -> QCoro::Task<QJsonObject> {
            Session unregistered = session;
            unregistered.iccid.clear();
            AscChannel channel(unregistered);
            const CommandOutcome outcome = co_await channel.command(CarActions::of(id).call, kControlToken);
            co_return outcome.status.value_or(QJsonObject());
        };
    };

    QTest::newRow("lock") << Polled{action(CarActionId::lock), field("doorLockKey", "1"), field("doorLockKey", "0")};
    QTest::newRow("unlock") << Polled{action(CarActionId::unlock), field("doorLockKey", "0"),
                                      field("doorLockKey", "1")};
    QTest::newRow("engine start") << Polled{action(CarActionId::start), field("engineStateKey", "0"),
                                            field("engineStateKey", "1")};
    QTest::newRow("engine stop") << Polled{action(CarActionId::stop), field("engineStateKey", "1"),
                                           field("engineStateKey", "0")};
    QTest::newRow("windows ventilate") << Polled{action(CarActionId::vent), windows("2"), windows("1")};
    QTest::newRow("windows close") << Polled{action(CarActionId::closeWindows), windows("3"), windows("2")};
    QTest::newRow("windows open") << Polled{action(CarActionId::openWindows), windows("2"), windows("3")};
    QTest::newRow("sunroof close") << Polled{action(CarActionId::sunroofClose), field("sunroofStateKey", "7"),
                                             field("sunroofStateKey", "2")};
    QTest::newRow("sunroof open") << Polled{action(CarActionId::sunroofOpen), field("sunroofStateKey", "2"),
                                            field("sunroofStateKey", "7")};
    QTest::newRow("sunroof tilt") << Polled{action(CarActionId::sunroofTilt), field("sunroofStateKey", "2"),
                                            field("sunroofStateKey", "1")};
}

// Puts the car in the command's starting state; it shows a change after `readsBeforeChange` reads.
void setCarBefore(SimAscCar& car, const TestProfile& profile, const Polled& command, int readsBeforeChange)
{
    QMutexLocker lock(&car.mutex);
    for (const auto& [name, value] : command.before)
        car.status.insert(profile.plain.value(name), value);
    car.readsBeforeChange = readsBeforeChange;
}

} // namespace

void AscTest::polledCommandReachesTarget_data()
{
    addPolledRows();
}

// The car shows the change on the third read: two "not yet", then the answer.
void AscTest::polledCommandReachesTarget()
{
    QFETCH(Polled, command);
    setCarBefore(m_car, m_fixture->profile(), command, 2);
    const qsizetype sleepsBefore = m_clock.sleeps().size();
    const QJsonObject status = run(command.call(m_session));
    for (const auto& [name, value] : command.after)
        QCOMPARE(status.value(plain(name)), value);
    QCOMPARE(status.value(fuelLevelKey()).toString(), QStringLiteral("45")); // the whole status
    QCOMPARE(statusReads(), 3);
    const QList<std::chrono::milliseconds> sleeps = m_clock.sleeps().mid(sleepsBefore);
    QCOMPARE(sleeps, (QList<std::chrono::milliseconds>(3, std::chrono::milliseconds(2000))));
    QVERIFY(sim().recorded(QStringLiteral("asc.register")).isEmpty());
}

void AscTest::polledCommandUnconfirmed_data()
{
    addPolledRows();
}

// A car that never shows the state, and status reads that all fail, end after ten reads.
void AscTest::polledCommandUnconfirmed()
{
    QFETCH(Polled, command);
    setCarBefore(m_car, m_fixture->profile(), command, -1);
    const qsizetype sleepsBefore = m_clock.sleeps().size();
    QCOMPARE(failureOf([&] { run(command.call(m_session)); }), QStringLiteral("执行结果未确认"));
    QCOMPARE(statusReads(), 10);
    QCOMPARE(m_clock.sleeps().size() - sleepsBefore, 10);

    sim().clearRecorded();
    sim().script(QStringLiteral("asc.status"), SimAnswer::raw(502, "<html>bad gateway</html>"), 9);
    sim().script(QStringLiteral("asc.status"), SimAnswer::json({{codeKey(), QStringLiteral("A00500")}}), 1);
    QCOMPARE(failureOf([&] { run(command.call(m_session)); }), QStringLiteral("执行结果未确认"));
    QCOMPARE(statusReads(), 10);
}

void AscTest::submitRefused_data()
{
    QTest::addColumn<bool>("polled");
    QTest::addColumn<SimAscCar::CommandAnswer>("carAnswer");
    QTest::addColumn<SimAnswer>("scripted"); // used when it has a body
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");

    using Answer = SimAscCar::CommandAnswer;
    const Answer accepting;
    for (const bool polled : {true, false}) {
        const char* kind = polled ? "lock" : "trunk";
        QTest::addRow("%s, busy", kind) << polled << Answer{true, {}, {}} << SimAnswer()
                                        << QStringLiteral("有指令正在下发，请稍后再试") << QStringLiteral("A00082");
        QTest::addRow("%s, refused with a message", kind)
            << polled << Answer{false, QStringLiteral("A00300"), QStringLiteral("车门未关")} << SimAnswer()
            << QStringLiteral("车门未关") << QStringLiteral("A00300");
        QTest::addRow("%s, refused without a message", kind)
            << polled << Answer{false, QStringLiteral("A00300"), {}} << SimAnswer()
            << QStringLiteral("车辆拒绝了指令 code=A00300") << QStringLiteral("A00300");
        QTest::addRow("%s, second message field", kind)
            << polled << accepting
            << SimAnswer::json({{codeKey(), 7}, {ascMessageKey(), QString()}, {messageKey(), QStringLiteral("稍后")}})
            << QStringLiteral("稍后") << QStringLiteral("7");
        QTest::addRow("%s, no code", kind) << polled << accepting << SimAnswer::json({{ascMessageKey(), QString()}})
                                           << QStringLiteral("车辆拒绝了指令 code=") << QString();
        // The cloud's own refusal of a missing control token.
        QTest::addRow("%s, no control token", kind)
            << polled << accepting << SimAnswer() << QStringLiteral("车控令牌无效")
            << QString::fromLatin1(SimRefusal::ascBadControlToken);
    }
}

void AscTest::submitRefused()
{
    QFETCH(bool, polled);
    QFETCH(SimAscCar::CommandAnswer, carAnswer);
    QFETCH(SimAnswer, scripted);
    QFETCH(QString, message);
    QFETCH(QString, code);
    m_car.answerCommands(carAnswer);
    const QString route = polled ? QStringLiteral("asc.lock") : QStringLiteral("asc.trunk");
    if (!scripted.body.isEmpty())
        sim().script(route, scripted, 1);
    const std::optional<QString> token =
        code == QLatin1String(SimRefusal::ascBadControlToken) ? std::nullopt : std::optional<QString>(kControlToken);
    const std::optional<cloudtest::Refusal> refusal = refusalOf([&] {
        if (polled)
            run(sendLockCommandAsc(m_session, false, token));
        else
            run(sendTrunkCommandAsc(m_session, true, token));
    });
    QVERIFY2(refusal, "no error");
    QCOMPARE(refusal->message, message);
    QCOMPARE(refusal->code, code);
    QCOMPARE(sim().recorded(route).size(), 1);
    QCOMPARE(statusReads(), 0);
}

void AscTest::unpolledCommands_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("route");
    QTest::addColumn<Members>("own"); // the command's own members as received

    QTest::newRow("air order") << Call([this](const Session& s) {
        const ParamList pairs = {{plain(QStringLiteral("ascPassengerSeatHeatKey")), QStringLiteral("2")},
                                 {plain(QStringLiteral("ascDriverSeatVentKey")), QStringLiteral("1")}};
        run(sendAirOrderAsc(s, pairs, kControlToken));
    }) << "asc.seat"
                               << Members{{QStringLiteral("ascPassengerSeatHeatKey"), QStringLiteral("2")},
                                          {QStringLiteral("ascDriverSeatVentKey"), QStringLiteral("1")}};
    QTest::newRow("find car") << Call([](const Session& s) { run(sendFindCarCommandAsc(s, kControlToken)); })
                              << "asc.findCar" << Members{{QStringLiteral("ascSwitchKey"), 1}};
    QTest::newRow("trunk open") << Call([](const Session& s) { run(sendTrunkCommandAsc(s, true, kControlToken)); })
                                << "asc.trunk" << Members{{QStringLiteral("ascSwitchKey"), QStringLiteral("1")}};
    QTest::newRow("trunk close") << Call([](const Session& s) { run(sendTrunkCommandAsc(s, false, kControlToken)); })
                                 << "asc.trunk" << Members{{QStringLiteral("ascSwitchKey"), QStringLiteral("0")}};
    QTest::newRow("wheel heat on") << Call([](const Session& s) {
        run(sendAuxSwitchCommandAsc(s, true, kControlToken));
    }) << "asc.wheelHeat" << Members{{QStringLiteral("ascSwitchKey"), QStringLiteral("1")}};
    QTest::newRow("wheel heat off") << Call([](const Session& s) {
        run(sendAuxSwitchCommandAsc(s, false, kControlToken));
    }) << "asc.wheelHeat" << Members{{QStringLiteral("ascSwitchKey"), QStringLiteral("0")}};
    QTest::newRow("lock, submit only") << Call([](const Session& s) {
        run(postLockCommandAsc(s, true, kControlToken));
    }) << "asc.lock" << Members{{QStringLiteral("ascLockKey"), QStringLiteral("0")}};
}

// Accepted commands that do not wait for the car: one request, no status read.
void AscTest::unpolledCommands()
{
    QFETCH(Call, call);
    QFETCH(QString, route);
    QFETCH(Members, own);
    const std::optional<SimRequest> request = cloudtest::soleRequest(sim(), route, [&] { call(m_session); });
    if (!request)
        return;
    QJsonObject body = QJsonDocument::fromJson(request->body).object();
    for (const QString& head : {ascCommandFlagKey(), vinKey(), seqKey()})
        QVERIFY(body.take(head).isString());
    QCOMPARE(body, object(own));
    QCOMPARE(statusReads(), 0);
    QCOMPARE(sim().recorded().size(), 1);
}

void AscTest::engineStateReached_data()
{
    QTest::addColumn<QJsonValue>("engine"); // undefined: absent
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("stopped");

    QTest::newRow("\"1\"") << QJsonValue(QStringLiteral("1")) << true << false;
    QTest::newRow("\"-\"") << QJsonValue(QStringLiteral("-")) << true << false;
    QTest::newRow("number 2") << QJsonValue(2) << true << false;
    QTest::newRow("\"0\"") << QJsonValue(QStringLiteral("0")) << false << true;
    QTest::newRow("number 0") << QJsonValue(0) << false << true;
    QTest::newRow("empty") << QJsonValue(QString()) << false << false;
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << false << false;
}

void AscTest::engineStateReached()
{
    QFETCH(QJsonValue, engine);
    QFETCH(bool, started);
    QFETCH(bool, stopped);
    QJsonObject status{{doorLockKey(), QStringLiteral("0")}};
    if (!engine.isUndefined())
        status.insert(engineStateKey(), engine);
    QCOMPARE(isEngineStateReached(status, true), started);
    QCOMPARE(isEngineStateReached(status, false), stopped);
}

void AscTest::cancellation_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("reads"); // status reads made before it ended

    QTest::newRow("before sending") << QStringLiteral("before") << 0;
    QTest::newRow("during the third wait") << QStringLiteral("wait") << 2;
    QTest::newRow("during a read") << QStringLiteral("read") << 1;
}

// A cancelled command ends at once as a cancellation, never as "执行结果未确认", and
// reads nothing more.
void AscTest::cancellation()
{
    QFETCH(QString, when);
    QFETCH(int, reads);
    {
        QMutexLocker lock(&m_car.mutex);
        m_car.readsBeforeChange = -1;
    }
    CancellationToken cancel;
    if (when == u"before")
        cancel.cancel();
    if (when == u"wait") {
        auto waits = std::make_shared<int>(0);
        m_clock.onSleep = [cancel, waits]() mutable {
            if (++*waits == 3)
                cancel.cancel();
        };
    }
    if (when == u"read") {
        SimAnswer slow = SimAnswer::json({{codeKey(), QStringLiteral("000000")}, {payloadKey(), QJsonObject()}});
        slow.delayMs = 5000;
        sim().script(QStringLiteral("asc.status"), slow, 1);
        // Cancelled once the read is in flight, however slowly the command got there.
        auto* watch = new QTimer(this);
        connect(watch, &QTimer::timeout, this, [this, watch, cancel]() mutable {
            if (statusReads() < 1)
                return;
            cancel.cancel();
            watch->deleteLater();
        });
        watch->start(10);
    }
    const qint64 sleepsBefore = m_clock.sleeps().size();
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        run(sendLockCommandAsc(m_session, false, kControlToken, cancel));
        QFAIL("not cancelled");
    } catch (const TransportError& error) {
        QVERIFY(error.isCancellation());
    } catch (const APIError& error) {
        QFAIL(qPrintable(error.message()));
    }
    QVERIFY(elapsed.elapsed() < 3000);
    QTest::qWait(100);
    QCOMPARE(statusReads(), reads);
    QCOMPARE(sim().recorded(QStringLiteral("asc.lock")).size(), when == u"before" ? 0 : 1);
    QVERIFY(m_clock.sleeps().size() - sleepsBefore <= 3);
}

// Once per channel, before its first status read or watched command; a new channel (the
// next sign-in) registers again. The cloud operations themselves never register.
void AscTest::registration()
{
    const auto registrations = [this] {
        QMutexLocker lock(&m_car.mutex);
        return m_car.registeredVins;
    };
    {
        QMutexLocker lock(&m_car.mutex);
        m_car.readsBeforeChange = 0;
    }
    sim().clearRecorded();

    // The cloud operations alone send no registration.
    run(sendLockCommandAsc(m_session, true, kControlToken));
    QTest::qWait(50);
    QVERIFY(sim().recorded(QStringLiteral("asc.register")).isEmpty());

    // A channel: one registration, sent with its first call, whatever follows.
    AscChannel client(m_session);
    const CarCall lock = CarActions::of(CarActionId::lock).call;
    QCOMPARE(client.registeredVin(), std::nullopt);
    const CommandOutcome locked = run(client.command(lock, kControlToken));
    QVERIFY(locked.status);
    QVERIFY(!locked.failure);
    QCOMPARE(client.registeredVin(), std::optional<QString>(kVin));
    run(client.fetchStatus());
    run(client.command(CarActions::of(CarActionId::unlock).call, kControlToken));
    QTRY_COMPARE(registrations(), QStringList{kVin});
    QTest::qWait(50);
    QCOMPARE(sim().recorded(QStringLiteral("asc.register")).size(), 1);

    // The next channel registers again; a car on the other channel, or without ICCID or
    // serial number, never.
    AscChannel next(sessionFor(kOtherVin));
    run(next.fetchStatus());
    QTRY_COMPARE(registrations(), (QStringList{kVin, kOtherVin}));
    Session skyvane = m_session;
    skyvane.channel = ControlChannel::skyvane;
    Session noIccid = m_session;
    noIccid.iccid.clear();
    Session noSn = m_session;
    noSn.sn.clear();
    for (const Session& session : {noIccid, noSn}) {
        AscChannel unregistered(session);
        run(unregistered.fetchStatus());
        QCOMPARE(unregistered.registeredVin(), std::nullopt);
    }
    AscRegistration memo;
    memo.registerIfNeeded(skyvane);
    QCOMPARE(memo.lastVin(), std::nullopt);
    run(memo.settled()); // nothing started: ends at once
    run(client.settled());
    run(next.settled());
    QCOMPARE(sim().recorded(QStringLiteral("asc.register")).size(), 2);
}

QTEST_GUILESS_MAIN(AscTest)
#include "test_asc.moc"

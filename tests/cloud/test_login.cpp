/*
 * Runs the SMS login against a simulated cloud, from the code request to the stored session, and
 * checks the signed ASC request and the update query as well. A typical test scripts one-time
 * answers for named routes, runs a coroutine to its end with waitForTask, and then compares the
 * result, the stored session and the requests the simulator recorded. The simulator, the account
 * and the credential store are shared by all tests, so init() puts them back to a known state
 * before each data row. Settings go to a temporary directory and keychain entries to a scope of
 * this process, both chosen before the first login.
 */
#include "cloud/ascrequest.h"
#include "cloud/controlpin.h"
#include "cloud/login.h"
#include "cloud/session.h"

#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/simfixture.h"
#include "crypto/crypto.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using Scripts = QList<QPair<QString, SimAnswer>>; // route -> its next answer

// Expected error messages quote the body of the answer, so they are built with the same compact
// form. QJsonObject keeps its keys sorted, hence the order in which a test lists the members does
// not matter.
QString jsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Each text is derived from the VIN, so a test can tell which vehicle was picked: "V2" gets the
// car name "车 V2". The default arguments are JSON null, which the tests use for a vehicle without
// platform or channel information.
SimVehicle vehicle(const QString& vin, const QJsonValue& platform = QJsonValue(),
                   const QJsonValue& channelInfo = QJsonValue())
{
    SimVehicle v;
    v.vin = vin;
    v.carName = QStringLiteral("车 ") + vin;
    v.plate = QStringLiteral("沪A") + vin;
    v.iccid = QStringLiteral("ICCID-") + vin;
    v.sn = QStringLiteral("SN-") + vin;
    v.platform = platform;
    v.channelInfo = channelInfo;
    return v;
}

// Runs the task to its end and turns an APIError into its message. Success gives "(no error)",
// which matches no expected message; exceptions of other types pass through and fail the test.
QString apiErrorOf(QCoro::Task<LoginResult> task)
{
    try {
        waitForTask(std::move(task));
    } catch (const APIError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

} // namespace

// QTest keeps column values in QVariant, so each type used in addColumn and QFETCH has to be known
// to the meta-type system. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(SimAnswer)
Q_DECLARE_METATYPE(Scripts)
Q_DECLARE_METATYPE(QList<SimVehicle>)
Q_DECLARE_METATYPE(ControlChannel)

class LoginTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void smsCode_data();
    void smsCode();
    void loginStoresAndShares();
    void percentEncoding();
    void vehicleAndChannel_data();
    void vehicleAndChannel();
    void vehicleListStatusIgnored();
    void failuresStoreNothing_data();
    void failuresStoreNothing();
    void ascFollowUpFailureIgnored_data();
    void ascFollowUpFailureIgnored();
    void ascFollowUpRequest();
    void ascSignature();
    void ascAnswerNotJson();
    void updateInfo_data();
    void updateInfo();

private:
    // Valid only between initTestCase() and the reset in cleanupTestCase(), as it dereferences
    // m_fixture.
    CloudSim& sim() { return m_fixture->sim(); }
    void setVehicles(const QList<SimVehicle>& vehicles);
    QCoro::Task<LoginResult> login();
    Session priorSession() const;

    QTemporaryDir m_root;
    std::unique_ptr<SimFixture> m_fixture;
    SimAccount m_account;
    QList<SimVehicle> m_defaultVehicles;
};

void LoginTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_fixture = std::make_unique<SimFixture>();
    addAccountRoutes(sim(), m_account);
    // This copy is taken before any test replaces the list; init() restores the account from it.
    m_defaultVehicles = m_account.vehicles;
    Defaults::setLocations(m_root.filePath(QStringLiteral("config")), m_root.filePath(QStringLiteral("data")));
    // The process id keeps two runs at the same time from reading or clearing each other's
    // entries.
    Keychain::setScope(QStringLiteral("test-login-%1").arg(QCoreApplication::applicationPid()));
}

void LoginTest::cleanupTestCase()
{
    // Entries under this run's scope could otherwise stay behind, as the temporary directory
    // covers only the settings and data files.
    clearStoredSession(Keychain::Prompt::never);
    // m_account is declared after m_fixture and would be destroyed first, so the simulator is
    // ended here while the account still exists.
    m_fixture.reset();
}

void LoginTest::init()
{
    // A one-time answer that a test never used up would otherwise be given to the first matching
    // request of the next test.
    sim().clearScripts();
    sim().clearRecorded();
    setVehicles(m_defaultVehicles);
    clearStoredSession(Keychain::Prompt::never);
}

void LoginTest::setVehicles(const QList<SimVehicle>& vehicles)
{
    // The simulator serves its answers from the same account, so the list is replaced only under
    // the account's mutex.
    QMutexLocker lock(&m_account.mutex);
    m_account.vehicles = vehicles;
}

// Asks for the SMS code, then logs in with it, as a person would.
QCoro::Task<LoginResult> LoginTest::login()
{
    co_await sendSmsCode(m_account.phone);
    // A QCoro task starts running when it is called, not when it is awaited. The code request
    // above must therefore have finished before this line.
    QCoro::Task<LoginResult> pending = loginWithSmsCode(m_account.phone, m_account.smsCode);
    co_return co_await std::move(pending);
}

// A session unlike anything the simulator hands out, so that even a partial overwrite by a failed
// login shows up in a comparison.
Session LoginTest::priorSession() const
{
    Session s;
    s.phone = QStringLiteral("13900000000");
    s.accessToken = QStringLiteral("prior-access");
    s.sdkToken = QStringLiteral("prior-sdk");
    s.dtspId = QStringLiteral("prior-dtsp");
    s.vin = QStringLiteral("PRIORVIN");
    return s;
}

void LoginTest::smsCode_data()
{
    using namespace constants;
    QTest::addColumn<QString>("phone");
    QTest::addColumn<Scripts>("scripts");
    QTest::addColumn<QString>("result"); // the answer, or the error message

    QTest::newRow("sent") << m_account.phone << Scripts() << QStringLiteral("验证码已发送");
    // The service code may come as the text "200" as well as the number.
    QTest::newRow("code as text") << m_account.phone
                                  << Scripts{{QStringLiteral("account.smsCode"),
                                              SimAnswer::json({{accountCodeKey(), QStringLiteral("200")}})}}
                                  << QStringLiteral("验证码已发送");
    // A refusal arrives with HTTP status 200 and its reason in the body, so the status alone does
    // not decide. The error message carries both the status and the whole body.
    const QJsonObject unknown{{accountCodeKey(), SimRefusal::accountBadRequest},
                              {messageKey(), QStringLiteral("手机号未注册")}};
    QTest::newRow("refused") << QStringLiteral("13000000000") << Scripts()
                             << QStringLiteral("发短信失败 HTTP 200: ") + jsonText(unknown);
    QTest::newRow("not JSON") << m_account.phone
                              << Scripts{{QStringLiteral("account.smsCode"), SimAnswer::raw(503, "busy")}}
                              << QStringLiteral("发短信失败 HTTP 503: busy");
}

void LoginTest::smsCode()
{
    QFETCH(QString, phone);
    QFETCH(Scripts, scripts);
    QFETCH(QString, result);
    for (const auto& [route, answer] : scripts)
        sim().script(route, answer, 1);

    // Holds either the returned text or the error message, so one column can describe success and
    // failure alike.
    QString outcome;
    try {
        outcome = waitForTask(sendSmsCode(phone));
    } catch (const APIError& e) {
        outcome = e.message();
    }
    QCOMPARE(outcome, result);
    const QList<SimRequest> requests = sim().recorded(QStringLiteral("account.smsCode"));
    QCOMPARE(requests.size(), 1);
    // The body is compared as text, not as parsed JSON, so the order of the members and the
    // absence of spaces are checked too. The arg() call with several arguments fills all places in
    // one pass, so a percent sign in a value is not expanded again.
    QCOMPARE(QString::fromUtf8(requests[0].body),
             QStringLiteral("{\"%1\":\"%2\",\"%3\":\"%4\"}")
                 .arg(constants::phoneKey(), phone, constants::smsExtraKey(), constants::smsExtraValue()));
    QCOMPARE(requests[0].header(QStringLiteral("accept-language")), QStringLiteral("zh-CN,zh"));
}

void LoginTest::loginStoresAndShares()
{
    using namespace constants;
    const LoginResult result = waitForTask(login());
    // init() emptied the store, so no earlier session is found; the second outcome tells that the
    // new one is there after saving.
    QCOMPARE(result.earlier, Keychain::Outcome::none);
    QCOMPARE(result.stored, Keychain::Outcome::found);
    const Session& session = result.session;
    const SimVehicle& car = m_defaultVehicles.first();
    QCOMPARE(session.phone, m_account.phone);
    QCOMPARE(session.accessToken, m_account.accessToken);
    QCOMPARE(session.refreshToken, m_account.refreshToken);
    QCOMPARE(session.sdkToken, m_account.sdkToken);
    QCOMPARE(session.sdkExpire, m_account.sdkExpire);
    QCOMPARE(session.asdId, m_account.asdId);
    QCOMPARE(session.dtspId, m_account.dtspId);
    QCOMPARE(session.vin, car.vin);
    QCOMPARE(session.carName, car.carName);
    QCOMPARE(session.plate, car.plate);
    QCOMPARE(session.iccid, car.iccid);
    QCOMPARE(session.sn, car.sn);
    // The first vehicle of the simulated account has platform 1, which selects skyvane. This is
    // also why no asc.login request is expected at the end.
    QCOMPARE(session.channel, ControlChannel::skyvane);
    QCOMPARE(session.platform, qint64(1));

    // Comparing whole sessions means that a field which is not written or read back breaks this
    // line.
    QCOMPARE(readStoredSession(Keychain::Prompt::never).value, std::optional<Session>(session));
    const QJsonObject shared = readSharedCredentials(Keychain::Prompt::never).value.value_or(QJsonObject());
    QCOMPARE(shared.value(sharedSdkTokenKey()).toString(), session.sdkToken);
    QCOMPARE(shared.value(sharedDtspIdKey()).toString(), session.dtspId);
    QCOMPARE(shared.value(vinKey()).toString(), session.vin);

    // The access token, with characters that mean something in a URL, arrives whole
    // in both paths; the requests are as the service wants them.
    const QList<SimRequest> sdk = sim().recorded(QStringLiteral("account.sdkToken"));
    QCOMPARE(sdk.size(), 1);
    QVERIFY(sdk[0].path.endsWith(sdkTokenPath() + m_account.accessToken));
    QCOMPARE(sdk[0].body, QByteArray("{}"));
    QCOMPARE(sdk[0].header(QStringLiteral("User-Agent")), QStringLiteral("Dart/3.10 (dart:io)"));
    // A question mark left unescaped in the token would end the path, and the rest of the token
    // would appear here as a query.
    QCOMPARE(sdk[0].query, QString());
    const QList<SimRequest> list = sim().recorded(QStringLiteral("account.vehicleList"));
    QCOMPARE(list.size(), 1);
    QVERIFY(list[0].path.endsWith(vehicleListPath() + m_account.accessToken + vehicleListSuffix()));
    QCOMPARE(list[0].method, QStringLiteral("GET"));
    QCOMPARE(QString::fromUtf8(sim().recorded(QStringLiteral("account.login")).first().body),
             QStringLiteral("{\"%1\":\"%2\",\"%3\":\"%4\"}")
                 .arg(phoneKey(), m_account.phone, smsCodeKey(), m_account.smsCode));
    QVERIFY(sim().recorded(QStringLiteral("asc.login")).isEmpty());
}

void LoginTest::percentEncoding()
{
    // Only ASCII letters and digits stay as they are. Even "-", "_", "." and "~" are escaped,
    // which QUrl's own percent encoding leaves alone, so that cannot simply take this function's
    // place. Hex digits are in upper case.
    QCOMPARE(percentEncodeAlphanumericOnly(QStringLiteral("aZ09+/-_.~ =%")),
             QStringLiteral("aZ09%2B%2F%2D%5F%2E%7E%20%3D%25"));
    // Other characters are escaped byte by byte in UTF-8: "令" has three bytes, E4 BB A4, and "é"
    // has two, C3 A9.
    QCOMPARE(percentEncodeAlphanumericOnly(QStringLiteral("令é")), QStringLiteral("%E4%BB%A4%C3%A9"));
}

// The rows fix three choices made from the vehicle list: which vehicle is taken, which channel
// controls it, and which name is shown. A numeric platform decides the channel by itself; without
// one, the channel information does, and skyvane is the fallback.
void LoginTest::vehicleAndChannel_data()
{
    using namespace constants;
    QTest::addColumn<QList<SimVehicle>>("vehicles");
    QTest::addColumn<QString>("vin");
    QTest::addColumn<ControlChannel>("channel");
    QTest::addColumn<qint64>("platform");
    QTest::addColumn<QString>("carName");

    // Takes JSON values rather than C++ types, so rows can give the same member as a number or as
    // text.
    const auto info = [](const QJsonValue& type, const QJsonValue& flag) {
        return QJsonObject{{channelTypeKey(), type}, {channelFlagKey(), flag}};
    };
    const QJsonObject ascInfo = info(2, QStringLiteral("1"));
    const auto asc = ControlChannel::asc;
    const auto sky = ControlChannel::skyvane;

    SimVehicle second = vehicle(QStringLiteral("V2"), 1);
    second.isDefault = true;
    QTest::newRow("default mark chooses the second")
        << QList<SimVehicle>{vehicle(QStringLiteral("V1"), 1), second} << QString::fromUtf8("V2") << sky << qint64(1)
        << QString::fromUtf8("车 V2");
    // isDefault is not set here; the mark is put in as the text "1" instead. It is not accepted,
    // so the choice falls back to the first vehicle.
    SimVehicle textMark = vehicle(QStringLiteral("V2"), 1);
    textMark.extraMembers.insert(defaultVehicleKey(), QStringLiteral("1"));
    QTest::newRow("default mark as text does not count")
        << QList<SimVehicle>{vehicle(QStringLiteral("V1"), 1), textMark} << QString::fromUtf8("V1") << sky << qint64(1)
        << QString::fromUtf8("车 V1");
    // The second vehicle has platform 0, which would give asc, so the expected channel also shows
    // that only the chosen vehicle counts.
    QTest::newRow("no default mark: the first")
        << QList<SimVehicle>{vehicle(QStringLiteral("V1"), 2), vehicle(QStringLiteral("V2"), 0)}
        << QString::fromUtf8("V1") << sky << qint64(2) << QString::fromUtf8("车 V1");
    QTest::newRow("platform 0 is asc, info ignored")
        << QList<SimVehicle>{vehicle(QStringLiteral("V1"), 0, info(1, "0"))} << QString::fromUtf8("V1") << asc
        << qint64(0) << QString::fromUtf8("车 V1");
    // The same information selects asc when there is no platform, as the next row shows, so
    // platform 2 clearly takes precedence.
    QTest::newRow("platform 2 is skyvane, info ignored")
        << QList<SimVehicle>{vehicle(QStringLiteral("V1"), 2, ascInfo)} << QString::fromUtf8("V1") << sky << qint64(2)
        << QString::fromUtf8("车 V1");
    // The stored platform falls back to 1 although the channel is asc. Code that reads a session
    // must therefore use the channel and not work it out again from the platform.
    QTest::newRow("no platform, info object")
        << QList<SimVehicle>{vehicle(QStringLiteral("V1"), QJsonValue(), ascInfo)} << QString::fromUtf8("V1") << asc
        << qint64(1) << QString::fromUtf8("车 V1");
    // The same object as above, but serialised into a string, which the login has to parse first.
    QTest::newRow("no platform, info as text")
        << QList<SimVehicle>{vehicle(QStringLiteral("V1"), QJsonValue(), jsonText(ascInfo))} << QString::fromUtf8("V1")
        << asc << qint64(1) << QString::fromUtf8("车 V1");
    QTest::newRow("info flag as the number 1")
        << QList<SimVehicle>{vehicle(QStringLiteral("V1"), QJsonValue(), info(2, 1))} << QString::fromUtf8("V1") << asc
        << qint64(1) << QString::fromUtf8("车 V1");
    // The flag must equal "1" as a whole; a text that merely begins with it does not count.
    QTest::newRow("info flag other text")
        << QList<SimVehicle>{vehicle(QStringLiteral("V1"), QJsonValue(), info(2, "11"))} << QString::fromUtf8("V1")
        << sky << qint64(1) << QString::fromUtf8("车 V1");
    // The type is stricter than the flag: the number 2 counts, the text "2" does not.
    QTest::newRow("info type as text") << QList<SimVehicle>{vehicle(QStringLiteral("V1"), QJsonValue(), info("2", "1"))}
                                       << QString::fromUtf8("V1") << sky << qint64(1) << QString::fromUtf8("车 V1");
    // The text is valid JSON but holds an array, so it counts as no information and leads to the
    // fallback, not to an error.
    QTest::newRow("info text not an object")
        << QList<SimVehicle>{vehicle(QStringLiteral("V1"), QJsonValue(), QStringLiteral("[2]"))}
        << QString::fromUtf8("V1") << sky << qint64(1) << QString::fromUtf8("车 V1");
    QTest::newRow("platform as text counts as absent")
        << QList<SimVehicle>{vehicle(QStringLiteral("V1"), "0", ascInfo)} << QString::fromUtf8("V1") << asc << qint64(1)
        << QString::fromUtf8("车 V1");
    // This row separates the two readings of the text "0". Read as a number it would give asc and
    // platform 0; treated as absent it gives skyvane and platform 1.
    QTest::newRow("platform as text, no info")
        << QList<SimVehicle>{vehicle(QStringLiteral("V1"), "0")} << QString::fromUtf8("V1") << sky << qint64(1)
        << QString::fromUtf8("车 V1");
    SimVehicle altName = vehicle(QStringLiteral("V1"), 1);
    altName.carName.clear();
    altName.carNameAlt = QStringLiteral("备用名");
    QTest::newRow("empty car name: the second name")
        << QList<SimVehicle>{altName} << QString::fromUtf8("V1") << sky << qint64(1) << QString::fromUtf8("备用名");
    // The previous row already holds its own copy of the vehicle, so this change affects only the
    // next one. With both names empty the login still succeeds, with an empty car name.
    altName.carNameAlt.clear();
    QTest::newRow("both names empty") << QList<SimVehicle>{altName} << QString::fromUtf8("V1") << sky << qint64(1)
                                      << QString::fromUtf8("");
}

void LoginTest::vehicleAndChannel()
{
    QFETCH(QList<SimVehicle>, vehicles);
    QFETCH(QString, vin);
    QFETCH(ControlChannel, channel);
    QFETCH(qint64, platform);
    QFETCH(QString, carName);
    setVehicles(vehicles);

    const Session session = waitForTask(login()).session;
    QCOMPARE(session.vin, vin);
    QCOMPARE(session.channel, channel);
    QCOMPARE(session.platform, platform);
    QCOMPARE(session.carName, carName);
    QCOMPARE(readStoredSession(Keychain::Prompt::never).value, std::optional<Session>(session));
    // Only the asc channel is followed by a further asc.login request, and by exactly one.
    QCOMPARE(sim().recorded(QStringLiteral("asc.login")).size(), channel == ControlChannel::asc ? 1 : 0);
}

void LoginTest::vehicleListStatusIgnored()
{
    using namespace constants;
    // Both the HTTP status and the code in the body say 500, yet the vehicle is used. This holds
    // for the vehicle list only: the SDK token step fails on a 401, as a row further down shows.
    const QJsonObject car{{vinKey(), QStringLiteral("V500")}, {platformKey(), 1}};
    sim().script(QStringLiteral("account.vehicleList"),
                 SimAnswer::json({{accountCodeKey(), 500}, {dataKey(), QJsonArray{car}}}, 500), 1);
    QCOMPARE(waitForTask(login()).session.vin, QStringLiteral("V500"));
}

// Each row breaks one step of the login, apart from the last, which breaks two. The prefix of the
// message tells which step gave up, and the rest quotes the status and body of its answer where
// there is one to quote.
void LoginTest::failuresStoreNothing_data()
{
    using namespace constants;
    QTest::addColumn<QString>("code");
    QTest::addColumn<Scripts>("scripts");
    QTest::addColumn<QString>("message");

    const QString code = m_account.smsCode;
    const QJsonObject wrongCode{{accountCodeKey(), SimRefusal::accountWrongSmsCode},
                                {messageKey(), QStringLiteral("验证码错误")}};
    QTest::newRow("wrong SMS code") << QStringLiteral("135790") << Scripts()
                                    << QStringLiteral("登录失败 HTTP 200: ") + jsonText(wrongCode);
    // Code 200 is not enough for success; the access token must be there as well.
    const QJsonObject noAccess{{accountCodeKey(), 200},
                               {dataKey(), QJsonObject{{refreshTokenKey(), QStringLiteral("r")}}}};
    QTest::newRow("login without access token")
        << code << Scripts{{QStringLiteral("account.login"), SimAnswer::json(noAccess)}}
        << QStringLiteral("登录失败 HTTP 200: ") + jsonText(noAccess);
    // The data member is the text "{}". Unlike the channel information of a vehicle, it is not
    // parsed a second time.
    const QJsonObject textData{{accountCodeKey(), 200}, {dataKey(), QStringLiteral("{}")}};
    QTest::newRow("login data not an object")
        << code << Scripts{{QStringLiteral("account.login"), SimAnswer::json(textData)}}
        << QStringLiteral("登录失败 HTTP 200: ") + jsonText(textData);
    QTest::newRow("login not JSON") << code
                                    << Scripts{{QStringLiteral("account.login"), SimAnswer::raw(502, "gateway")}}
                                    << QStringLiteral("登录失败 HTTP 502: gateway");
    const QJsonObject sdkRefused{{accountCodeKey(), 401}, {messageKey(), QStringLiteral("登录已失效")}};
    QTest::newRow("SDK token refused") << code
                                       << Scripts{{QStringLiteral("account.sdkToken"),
                                                   SimAnswer::json(sdkRefused, 401)}}
                                       << QStringLiteral("SDK 令牌获取失败 HTTP 401: ") + jsonText(sdkRefused);
    // An empty token is treated like a missing one, even though dtspId is present.
    const QJsonObject sdkEmpty{
        {accountCodeKey(), 200},
        {dataKey(), QJsonObject{{sdkTokenKey(), QString()}, {dtspIdKey(), QStringLiteral("d")}}}};
    QTest::newRow("SDK token empty") << code << Scripts{{QStringLiteral("account.sdkToken"), SimAnswer::json(sdkEmpty)}}
                                     << QStringLiteral("SDK 令牌获取失败 HTTP 200: ") + jsonText(sdkEmpty);
    // A line break would end a header line early and begin a new one if the token were sent in a
    // header. Such a token makes the login step itself fail, before the later requests use it.
    const QJsonObject splitAccess{
        {accountCodeKey(), 200},
        {dataKey(), QJsonObject{{accessTokenKey(), QStringLiteral("a\r\nX-Injected: 1")}, {refreshTokenKey(), "r"}}}};
    QTest::newRow("access token with CR LF")
        << code << Scripts{{QStringLiteral("account.login"), SimAnswer::json(splitAccess)}}
        << QStringLiteral("登录失败 HTTP 200: ") + jsonText(splitAccess);
    const QJsonObject splitRefresh{
        {accountCodeKey(), 200},
        {dataKey(), QJsonObject{{accessTokenKey(), QStringLiteral("a")}, {refreshTokenKey(), "r\nX-Injected: 1"}}}};
    QTest::newRow("refresh token with LF")
        << code << Scripts{{QStringLiteral("account.login"), SimAnswer::json(splitRefresh)}}
        << QStringLiteral("登录失败 HTTP 200: ") + jsonText(splitRefresh);
    const QJsonObject splitSdk{
        {accountCodeKey(), 200},
        {dataKey(),
         QJsonObject{{sdkTokenKey(), QStringLiteral("s\r\nX-Injected: 1")}, {dtspIdKey(), QStringLiteral("d")}}}};
    QTest::newRow("SDK token with CR LF")
        << code << Scripts{{QStringLiteral("account.sdkToken"), SimAnswer::json(splitSdk)}}
        << QStringLiteral("SDK 令牌获取失败 HTTP 200: ") + jsonText(splitSdk);
    // The length 3 is needed because fromUtf8() would otherwise stop at the NUL and yield just
    // "u". In the JSON text the character appears as an escape, so the message can still be
    // compared.
    const QJsonObject splitUser{{accountCodeKey(), 200},
                                {dataKey(),
                                 QJsonObject{{sdkTokenKey(), QStringLiteral("s")},
                                             {userIdName(), QString::fromUtf8("u\0v", 3)},
                                             {dtspIdKey(), QStringLiteral("d")}}}};
    QTest::newRow("user id with NUL") << code
                                      << Scripts{{QStringLiteral("account.sdkToken"), SimAnswer::json(splitUser)}}
                                      << QStringLiteral("SDK 令牌获取失败 HTTP 200: ") + jsonText(splitUser);
    const SimAnswer noVehicles = SimAnswer::json({{accountCodeKey(), 200}, {dataKey(), QJsonArray()}});
    QTest::newRow("no vehicles") << code << Scripts{{QStringLiteral("account.vehicleList"), noVehicles}}
                                 << QStringLiteral("车辆列表里没拿到 VIN");
    // The first element has a VIN and would do on its own, but one element that is not an object
    // makes the whole list unusable.
    const SimAnswer oddList = SimAnswer::json(
        {{accountCodeKey(), 200}, {dataKey(), QJsonArray{QJsonObject{{vinKey(), QStringLiteral("V1")}}, 1}}});
    QTest::newRow("list with a non-object")
        << code << Scripts{{QStringLiteral("account.vehicleList"), oddList}} << QStringLiteral("车辆列表里没拿到 VIN");
    const SimAnswer noVin = SimAnswer::json(
        {{accountCodeKey(), 200}, {dataKey(), QJsonArray{QJsonObject{{plateKey(), QStringLiteral("P")}}}}});
    QTest::newRow("chosen vehicle without VIN")
        << code << Scripts{{QStringLiteral("account.vehicleList"), noVin}} << QStringLiteral("车辆列表里没拿到 VIN");
    const SimAnswer noDtsp =
        SimAnswer::json({{accountCodeKey(), 200}, {dataKey(), QJsonObject{{sdkTokenKey(), QStringLiteral("s")}}}});
    QTest::newRow("no dtspId") << code << Scripts{{QStringLiteral("account.sdkToken"), noDtsp}}
                               << QStringLiteral("SDK 令牌响应缺车控用户标识");
    // With both missing, the VIN is reported. The vehicle list is thus still requested after an
    // SDK answer without dtspId, and dtspId is checked last.
    QTest::newRow("neither VIN nor dtspId")
        << code
        << Scripts{{QStringLiteral("account.sdkToken"), noDtsp}, {QStringLiteral("account.vehicleList"), noVehicles}}
        << QStringLiteral("车辆列表里没拿到 VIN");
}

// Stores a session first, so the test shows that a failed login leaves an existing one untouched,
// in the store as well as in the shared credentials.
void LoginTest::failuresStoreNothing()
{
    QFETCH(QString, code);
    QFETCH(Scripts, scripts);
    QFETCH(QString, message);

    const Session prior = priorSession();
    saveSession(prior, Keychain::Prompt::never);
    syncSharedCredentials(prior, Keychain::Prompt::never);
    // Read back rather than written out by hand, so the comparison at the end covers every member
    // that syncing puts there.
    const QJsonObject priorShared = readSharedCredentials(Keychain::Prompt::never).value.value_or(QJsonObject());
    for (const auto& [route, answer] : scripts)
        sim().script(route, answer, 1);

    // login() cannot be used here, as it sends the account's own code, while a row may supply a
    // wrong one.
    waitForTask(sendSmsCode(m_account.phone));
    QCOMPARE(apiErrorOf(loginWithSmsCode(m_account.phone, code)), message);
    QCOMPARE(readStoredSession(Keychain::Prompt::never).value, std::optional<Session>(prior));
    QCOMPARE(readSharedCredentials(Keychain::Prompt::never).value.value_or(QJsonObject()), priorShared);
}

void LoginTest::ascFollowUpFailureIgnored_data()
{
    QTest::addColumn<SimAnswer>("answer");

    QTest::newRow("not JSON") << SimAnswer::raw(500, "internal error");
    QTest::newRow("refused") << SimAnswer::json({{constants::codeKey(), QStringLiteral("A00500")}}, 200);
    SimAnswer closed;
    closed.status = 404;
    QTest::newRow("empty 404") << closed;
    SimAnswer late = SimAnswer::json({{constants::codeKey(), QStringLiteral("000000")}});
    // The answer itself would mean success, so only its lateness can make the request fail.
    late.delayMs = 21000; // past the 20 s time-out of every request
    QTest::newRow("slower than the time-out") << late;
}

void LoginTest::ascFollowUpFailureIgnored()
{
    QFETCH(SimAnswer, answer);
    // Platform 0 selects the asc channel; without it the follow-up would not be sent and the
    // script would stay unused.
    setVehicles({vehicle(QStringLiteral("VASC"), 0)});
    sim().script(QStringLiteral("asc.login"), answer, 1);

    const Session session = waitForTask(login()).session;
    QCOMPARE(session.channel, ControlChannel::asc);
    // The session must be stored whatever becomes of the follow-up request, which does not decide
    // whether the login succeeds.
    QCOMPARE(readStoredSession(Keychain::Prompt::never).value, std::optional<Session>(session));
    QCOMPARE(sim().recorded(QStringLiteral("asc.login")).size(), 1);
}

void LoginTest::ascFollowUpRequest()
{
    using namespace constants;
    // Built by hand with just the fields this request needs, so the test does not depend on a
    // login.
    Session session;
    session.sdkToken = m_account.sdkToken;
    session.asdId = m_account.asdId;
    session.vin = QStringLiteral("VASC");

    // The fake cloud checks headers, body bytes and signature: "000000" means all held.
    const QJsonObject accepted = waitForTask(postAscSignedSdk(session, ascLoginPath(), QString(), false));
    QCOMPARE(accepted.value(codeKey()).toString(), QStringLiteral("000000"));
    // The control token and the asdId header are not wanted on this path, so the simulator refuses
    // the request. It is recorded all the same, which lets the checks below compare the headers of
    // both forms.
    const QJsonObject withId = waitForTask(postAscSignedSdk(session, ascLoginPath(), QStringLiteral("ctl"), true));
    QCOMPARE(withId.value(codeKey()).toString(), QString::fromLatin1(SimRefusal::ascBadRequest));

    const QList<SimRequest> requests = sim().recorded(QStringLiteral("asc.login"));
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].header(asdIdHeader()), QString());
    QCOMPARE(requests[0].header(controlTokenHeader()), QString());
    QCOMPARE(requests[1].header(asdIdHeader()), session.asdId);
    QCOMPARE(requests[1].header(controlTokenHeader()), QStringLiteral("ctl"));
    // The nonce is made anew for each request, even when the session and the path are the same.
    QVERIFY(requests[0].header(nonceName()) != requests[1].header(nonceName()));
    QCOMPARE(requests[0].header(signatureName()).size(), 44);
}

void LoginTest::ascSignature()
{
    using namespace constants;
    // Given in the order b, a, while the expected text has a first: parameters are sorted by name
    // before signing. The fixed members follow in an order of their own, and the slash in "x/y" is
    // signed unescaped.
    const ParamList parameters{{QStringLiteral("b"), QStringLiteral("x/y")}, {QStringLiteral("a"), qint64(1)}};
    const QString text = QStringLiteral("a=1&b=x/y&") + signKeyName() + u'=' + ascSigningKey() + u'&' + nonceName()
        + QStringLiteral("=N&") + timestampName() + QStringLiteral("=T&") + clientHeader() + u'=' + clientValue();
    // The signing key serves twice, as the HMAC key and as a member of the signed text. The 32
    // bytes of SHA-256 give 44 Base64 characters, which are then put in upper case; after that the
    // signature can be compared but no longer decoded.
    const QString expected = QString::fromLatin1(
        Crypto::base64Encode(Crypto::hmacSha256(ascSigningKey().toUtf8(), text.toUtf8())).toUpper());
    const QString signature = signAscParameters(parameters, QStringLiteral("N"), QStringLiteral("T"));
    QCOMPARE(signature, expected);
    QCOMPARE(signature.size(), 44);
    QCOMPARE(signature, signature.toUpper());

    const QString nonce = randomAlphanumericNonce();
    QCOMPARE(nonce.size(), 32);
    for (const QChar c : nonce)
        QVERIFY(c.isDigit() || (c.toLatin1() >= 'a' && c.toLatin1() <= 'z')
                || (c.toLatin1() >= 'A' && c.toLatin1() <= 'Z'));
}

void LoginTest::ascAnswerNotJson()
{
    // The page has 6 + 300 = 306 characters, and the message keeps the first 220: "<html>" and 214
    // times "页". The cut counts UTF-16 units, not bytes, so it does not split a character here.
    const QString page = QStringLiteral("<html>") + QString(300, u'页');
    try {
        decodeAscResponse(HTTPResult{502, page, std::nullopt});
        QFAIL("no error");
    } catch (const APIError& e) {
        QCOMPARE(e.message(), QStringLiteral("quellarcloud HTTP 502: ") + page.left(220));
    }
    try {
        // An empty body is an error even with status 200, and the message then ends right after
        // the colon and space.
        decodeAscResponse(HTTPResult{200, QString(), std::nullopt});
        QFAIL("no error");
    } catch (const APIError& e) {
        QCOMPARE(e.message(), QStringLiteral("quellarcloud HTTP 200: "));
    }
}

void LoginTest::updateInfo_data()
{
    using namespace constants;
    QTest::addColumn<SimAnswer>("answer"); // status 0: the fake cloud's own document
    QTest::addColumn<bool>("available");
    QTest::addColumn<qint64>("build");

    // Only the build number and the status vary between rows; the notes and the address stay
    // fixed, so updateInfo() can compare them with constants.
    const auto doc = [](const QJsonValue& build, int status = 200) {
        return SimAnswer::json({{updateBuildKey(), build},
                                {updateNotesKey(), QStringLiteral("说明")},
                                {updateURLKey(), QStringLiteral("https://example.invalid/u")}},
                               status);
    };
    QTest::newRow("the document") << SimAnswer{0, {}, {}, 0} << true << m_account.updateBuild;
    QTest::newRow("number") << doc(42) << true << qint64(42);
    QTest::newRow("digits as text") << doc(QStringLiteral("42")) << true << qint64(42);
    QTest::newRow("plus sign") << doc(QStringLiteral("+42")) << true << qint64(42);
    QTest::newRow("minus sign") << doc(QStringLiteral("-7")) << true << qint64(-7);
    // The limits of qint64 must come through exactly. A detour through double would round this
    // value up to 2^63, which no longer fits.
    QTest::newRow("largest") << doc(QStringLiteral("9223372036854775807")) << true
                             << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest") << doc(QStringLiteral("-9223372036854775808")) << true
                              << std::numeric_limits<qint64>::min();
    // One more than the largest value: the result is no update information at all, not a number
    // cut to the limit.
    QTest::newRow("overflow") << doc(QStringLiteral("9223372036854775808")) << false << qint64(0);
    QTest::newRow("fraction as number") << doc(42.5) << false << qint64(0);
    QTest::newRow("fraction as text") << doc(QStringLiteral("42.0")) << false << qint64(0);
    QTest::newRow("sign only") << doc(QStringLiteral("-")) << false << qint64(0);
    // Whitespace is not trimmed, so the text has to be an optional sign followed by digits and
    // nothing else.
    QTest::newRow("space") << doc(QStringLiteral(" 42")) << false << qint64(0);
    QTest::newRow("empty") << doc(QString()) << false << qint64(0);
    QTest::newRow("absent") << SimAnswer::json({{updateNotesKey(), QStringLiteral("x")}}) << false << qint64(0);
    QTest::newRow("letters") << doc(QStringLiteral("4a")) << false << qint64(0);
    // The document in these three rows is valid, so the status alone rejects it. The row with 201
    // shows that other success codes do not count either.
    QTest::newRow("status 304") << doc(42, 304) << false << qint64(0);
    QTest::newRow("status 500") << doc(42, 500) << false << qint64(0);
    QTest::newRow("status 201") << doc(42, 201) << false << qint64(0);
    QTest::newRow("not JSON") << SimAnswer::raw(200, "42") << false << qint64(0);
}

void LoginTest::updateInfo()
{
    QFETCH(SimAnswer, answer);
    QFETCH(bool, available);
    QFETCH(qint64, build);
    // Status 0 is a marker of this test and not an answer to send: nothing is scripted then, and
    // the simulator serves the account's own update document.
    const bool own = answer.status == 0;
    if (!own)
        sim().script(QStringLiteral("update.info"), answer, 1);

    const auto info = waitForTask(fetchUpdateInfo());
    QCOMPARE(info.has_value(), available);
    // The optional is empty in these rows and must not be dereferenced below.
    if (!available)
        return;
    QCOMPARE(info->build, build);
    QCOMPARE(info->notes, own ? m_account.updateNotes : QStringLiteral("说明"));
    QCOMPARE(info->url, own ? m_account.updateUrl : QStringLiteral("https://example.invalid/u"));
}

// Supplies main() with a QCoreApplication, which gives the coroutines an event loop without
// needing a display. The moc file is included after it because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(LoginTest)
#include "test_login.moc"

/*
 * Runs the check-in client against a simulated cloud and checks both sides: what a call returns or
 * throws, and what the simulator recorded. One fixture serves the whole run, and its routes share
 * the account and check-in state with the tests, so that state is touched under its mutexes.
 * Before each test or data row the state, scripted answers and recordings are reset. A test then
 * scripts answers or changes the state, waits for a client task, and decrypts the recorded
 * requests where their content matters. The encryption helpers are also tested on their own, and
 * one test writes raw HTTP to send faults the client would not produce.
 */
#include "cloud/checkin.h"

#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudcore/requestutils.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/simfixture.h"
#include "crypto/crypto.h"
#include "net/http.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

using Scripts = QList<QPair<QString, SimAnswer>>; // route -> its next answer
using Pairs = QList<QPair<QString, QString>>;

// The JSON answer {accountCodeKey: 200, dataKey: data}.
SimAnswer withData(const QJsonValue& data)
{
    return SimAnswer::json({{constants::accountCodeKey(), 200}, {constants::dataKey(), data}});
}

// An undefined done leaves the key out, while a JSON null is written as null, so the table can
// test both cases.
QJsonObject taskItem(const QString& title, const QJsonValue& done)
{
    QJsonObject item{{constants::taskTitleKey(), title}};
    if (!done.isUndefined())
        item.insert(constants::taskDoneKey(), done);
    return item;
}

// Takes items as any JSON value, not an array, so that a row can put something other than a list
// in its place.
QJsonObject taskGroup(const QString& title, const QJsonValue& items)
{
    return {{constants::taskGroupTitleKey(), title}, {constants::taskItemsKey(), items}};
}

// Wraps the items in a single group under the one title whose items count towards the check-in
// state.
QJsonArray dailyTasks(const QJsonArray& items)
{
    return {taskGroup(QStringLiteral("日常任务"), items)};
}

// The bytes an encrypted text stands for: Base64 after turning "-" back into "+".
QByteArray encryptedBytes(const QString& text)
{
    QByteArray base64 = text.toLatin1();
    base64.replace('-', '+');
    // Malformed Base64 gives an empty array, which then fails the size checks of the callers.
    return Crypto::base64DecodeStrict(base64).value_or(QByteArray());
}

// The plain text of the encrypted query of a recorded request.
QString plainQuery(const SimRequest& request)
{
    // Both failures return a readable placeholder instead of stopping, so the caller's comparison
    // fails and shows which step went wrong.
    const QString head = constants::checkinQueryName() + u'=';
    if (!request.query.startsWith(head))
        return QStringLiteral("(no query)");
    // The percent escapes come off first; the "-" written for "+" stays, because
    // decryptCheckinText() takes the text in that form.
    const QByteArray text = QByteArray::fromPercentEncoding(request.query.mid(head.size()).toLatin1());
    return QString::fromUtf8(decryptCheckinText(text).value_or("(undecryptable)"));
}

// Posts a check-in with the fixed headers as raw bytes, the query exactly as given (a
// URL object would write its escapes in capitals); answers the answer's body.
QByteArray rawPost(const QString& url, const QByteArray& query, const QByteArray& body)
{
    // Only the port and path are taken from the URL; the connection itself goes to the loopback
    // address.
    const QUrl target(url);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(target.port()));
    if (!socket.waitForConnected(5000))
        return {};
    // "Connection: close" asks the server to hang up after its answer, which is what ends the read
    // loop below without parsing a length.
    QByteArray request = "POST " + target.path(QUrl::FullyEncoded).toLatin1() + '?' + query
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& [name, value] : checkinHeaderTable())
        request += name.toLatin1() + ": " + value.toLatin1() + "\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket.write(request);
    QByteArray answer;
    // Each wait is limited to 5 seconds, so a silent server ends the loop instead of hanging the
    // test.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    // Picks up bytes that arrived together with the hang-up, when the loop condition already fails
    // on the socket state.
    answer += socket.readAll();
    // The body starts four bytes further on, behind the blank line; an answer without complete
    // headers counts as empty.
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}

// Keeps order and repetitions, so a comparison also catches requests that are swapped or sent
// twice.
QStringList routesOf(const QList<SimRequest>& requests)
{
    QStringList routes;
    for (const SimRequest& request : requests)
        routes << request.route;
    return routes;
}

// Turns a missing value into a null QVariant, the form the data tables use for "absent". QVariant
// compares numbers by value, so a qint64 120 equals the int 120 of a table.
QVariant optionalValue(const std::optional<qint64>& value)
{
    return value ? QVariant(*value) : QVariant();
}

// Keeps false apart from absent: a check-in known to be open is not the same as one nothing is
// known about.
QVariant optionalValue(const std::optional<bool>& value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

// The alias is needed here, since the comma inside QPair would split the macro's argument.
Q_DECLARE_METATYPE(Scripts)
Q_DECLARE_METATYPE(SimAnswer)

class CheckinTest : public QObject {
    Q_OBJECT

private slots:
    // QTest calls these three by their names: the first two once around the whole run, init()
    // before each test function and again before each row of its data.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void encryption();
    void plusWrittenAsMinus();
    void encryptedQuery();
    void roundTripThroughSim();
    void queryPlainText_data();
    void queryPlainText();
    void requestErrors_data();
    void requestErrors();
    void transportErrorsPassThrough();
    void tasks_data();
    void tasks();
    void freshServiceListsTheTasks_data();
    void freshServiceListsTheTasks();
    void status_data();
    void status();
    void percentEncodedToken_data();
    void percentEncodedToken();
    void statusCancelled();
    void submission_data();
    void submission();
    void serviceRefusesReplaysAndLowerCaseEscapes_data();
    void serviceRefusesReplaysAndLowerCaseEscapes();

private:
    // Valid only between initTestCase() and cleanupTestCase(), while m_fixture holds an object.
    CloudSim& sim() { return m_fixture->sim(); }
    // Reads the account's current token under its mutex, so it must not be called by code that
    // already holds that lock: a QMutex is not recursive and would deadlock.
    QString token() const;

    std::unique_ptr<SimFixture> m_fixture;
    // This and m_checkin are the live state behind the routes: a change made here shows in the
    // next answer, and an accepted check-in shows here.
    SimAccount m_account;
    SimCheckin m_checkin;
    // The token the account started with, kept so that init() can undo the change made by
    // percentEncodedToken().
    QString m_defaultToken;
};

void CheckinTest::initTestCase()
{
    m_fixture = std::make_unique<SimFixture>();
    addCheckinRoutes(sim(), m_account, m_checkin);
    // Has to be read before the first init(), which writes it back into the account.
    m_defaultToken = token();
}

void CheckinTest::cleanupTestCase()
{
    // Members are destroyed in reverse order, so m_account and m_checkin would go before
    // m_fixture. Ending the fixture here keeps the routes from outliving the state they work on.
    m_fixture.reset();
}

void CheckinTest::init()
{
    // Drops answers a previous row scripted but did not use up, and its recordings, because many
    // tests count requests from zero.
    sim().clearScripts();
    sim().clearRecorded();
    {
        // The inner block releases the account before the check-in state is locked, so the two
        // mutexes are not held together.
        QMutexLocker lock(&m_account.mutex);
        m_account.accessToken = m_defaultToken;
    }
    QMutexLocker lock(&m_checkin.mutex);
    m_checkin.points = 120;
    m_checkin.streak = 3;
    m_checkin.signedToday = false;
    m_checkin.reward = 5;
    // With no list set, the service builds one from signedToday, so its task list follows an
    // accepted check-in. Tests that need a particular list put it here.
    m_checkin.tasks = QJsonValue(QJsonValue::Undefined);
}

QString CheckinTest::token() const
{
    QMutexLocker lock(&m_account.mutex);
    return m_account.accessToken;
}

void CheckinTest::encryption()
{
    const QString text = QStringLiteral("{\"签到\":\"a/b\"} and some more text");
    const auto first = encryptCheckinPayload(text);
    const auto second = encryptCheckinPayload(text);
    // Stops before the optionals are dereferenced; an empty one would be undefined behaviour
    // below.
    QVERIFY(first && second);
    QVERIFY(*first != *second); // a fresh IV every time
    for (const QString& encrypted : {*first, *second}) {
        const QByteArray bytes = encryptedBytes(encrypted);
        QVERIFY(bytes.size() > 16);
        QCOMPARE((bytes.size() - 16) % 16, 0);
        // Padding adds 1 to 16 bytes, a whole block when the text already fills its last one. This
        // text has 35 bytes in UTF-8, so 35 / 16 + 1 = 3 blocks, 48 bytes behind the 16 of the IV.
        QCOMPARE(bytes.size() - 16, (text.toUtf8().size() / 16 + 1) * 16);
        QCOMPARE(QString::fromUtf8(decryptCheckinText(encrypted.toLatin1()).value_or("?")), text);
    }
    // Compares the IVs alone, to show that the texts differ from their very start and not just in
    // the encrypted part.
    QVERIFY(encryptedBytes(*first).left(16) != encryptedBytes(*second).left(16));

    // An empty text is one block of padding behind the IV.
    const auto empty = encryptCheckinPayload(QString());
    QVERIFY(empty);
    QCOMPARE(encryptedBytes(*empty).size(), 32);
    // The result must be an optional that holds an empty array; an empty optional would mean that
    // decryption failed.
    QCOMPARE(decryptCheckinText(empty->toLatin1()), std::optional<QByteArray>(QByteArray()));
}

void CheckinTest::plusWrittenAsMinus()
{
    // Every Base64 character is "+" with a chance of 1/64: within a few hundred fresh
    // IVs both "+" (written as "-") and "/" turn up.
    bool sawMinus = false;
    bool sawSlash = false;
    // Stops as soon as both have been seen. About 42 characters of each text vary freely, so a
    // given one turns up in roughly half of the texts (1 - (63/64)^42 is about 0.48), and 400
    // misses in a row are practically impossible.
    for (int i = 0; i < 400 && !(sawMinus && sawSlash); ++i) {
        const auto encrypted = encryptCheckinPayload(QStringLiteral("x"));
        QVERIFY(encrypted);
        QVERIFY2(!encrypted->contains(u'+'), qPrintable(*encrypted));
        // One byte of text makes one block, so 16 + 16 = 32 bytes are encoded: 11 groups of 4
        // characters. The last group holds two bytes, hence the single "=" at the end.
        QCOMPARE(encrypted->size(), 44);
        QVERIFY(encrypted->endsWith(u'='));
        sawMinus = sawMinus || encrypted->contains(u'-');
        sawSlash = sawSlash || encrypted->contains(u'/');
        QCOMPARE(decryptCheckinText(encrypted->toLatin1()), std::optional<QByteArray>("x"));
    }
    QVERIFY(sawMinus);
    QVERIFY(sawSlash);
}

void CheckinTest::encryptedQuery()
{
    // Allows unreserved characters and escapes in capitals only, so a bare "+", "/" or "=" from
    // the Base64 text fails the match.
    static const QRegularExpression encodedOnly(QStringLiteral("^([A-Za-z0-9._~-]|%[0-9A-F]{2})+$"));
    // Which characters need escaping changes with the IV, so a single round could miss a faulty
    // one.
    for (int i = 0; i < 50; ++i) {
        const auto query = encryptCheckinQuery(QStringLiteral("tok&k=v"));
        QVERIFY(query);
        QVERIFY2(encodedOnly.match(*query).hasMatch(), qPrintable(*query));
        const QByteArray payload = QByteArray::fromPercentEncoding(query->toLatin1());
        // The argument goes in as it stands: its "&" and "=" are not escaped before encryption.
        QCOMPARE(QString::fromUtf8(decryptCheckinText(payload).value_or("?")),
                 constants::checkinQueryPrefix() + QStringLiteral("tok&k=v"));
    }
}

void CheckinTest::roundTripThroughSim()
{
    const CheckinSubmission first = waitForTask(submitDailyCheckin(token()));
    QCOMPARE(first, (CheckinSubmission{true, QStringLiteral("签到成功")}));
    {
        // The block frees the state again before the next request has to work on it.
        QMutexLocker lock(&m_checkin.mutex);
        QVERIFY(m_checkin.signedToday);
        // The 120 points set by init() plus the reward of 5; the streak below goes from 3 to 4.
        QCOMPARE(m_checkin.points, 125);
        QCOMPARE(m_checkin.streak, 4);
    }
    const QList<SimRequest> requests = sim().recorded(QStringLiteral("checkin.submit"));
    QCOMPARE(requests.size(), 1);
    const SimRequest& request = requests.first();
    QCOMPARE(request.method, QStringLiteral("POST"));
    // Spelled out instead of taken from checkinHeaderTable(), so that an unintended change to that
    // table fails here.
    const QList<QPair<QString, QString>> fixedHeaders{
        {QStringLiteral("user-agent"), QStringLiteral("Dart/2.19 (dart:io)")},
        {QStringLiteral("appversioncode"), QStringLiteral("26030901")},
        {QStringLiteral("accept"), QStringLiteral("application/json, text/plain, */*")},
        {QStringLiteral("appversion"), QStringLiteral("3.6.9")},
        {QStringLiteral("accept-language"), QStringLiteral("zh-CN,zh;q=0.9")},
        {QStringLiteral("content-type"), QStringLiteral("application/json; charset=UTF-8")},
        {QStringLiteral("agent"), QStringLiteral("android")},
        {QStringLiteral("encryptflag"), QStringLiteral("true")},
        {QStringLiteral("request-channel"), QStringLiteral("app")},
    };
    for (const auto& [name, value] : fixedHeaders)
        QCOMPARE(request.header(name), value);
    QCOMPARE(plainQuery(request), constants::checkinQueryPrefix() + token());
    QCOMPARE(QString::fromUtf8(decryptCheckinText(request.body).value_or("?")),
             orderedJSONBody({{constants::checkinSubmitKey(), constants::checkinSubmitValue()}}));

    // The service now finds today's check-in done, in its state and in its task list.
    const CheckinStatus status = waitForTask(fetchCheckinStatus(token()));
    QCOMPARE(status, (CheckinStatus{125, 4, true, true}));
    // A refusal by the service comes back as a result with its message; it is not thrown.
    const CheckinSubmission again = waitForTask(submitDailyCheckin(token()));
    QCOMPARE(again, (CheckinSubmission{false, QStringLiteral("今日已签到")}));
}

void CheckinTest::queryPlainText_data()
{
    QTest::addColumn<Pairs>("extra");
    QTest::addColumn<QString>("tail");

    QTest::newRow("none") << Pairs{} << QString();
    QTest::newRow("one pair") << Pairs{{QStringLiteral("k"), QStringLiteral("v")}} << QStringLiteral("&k=v");
    // The "&" and "=" inside the first value are kept, so after decryption "1&c=2" reads like a
    // further pair. Escaping them, or sorting the pairs, would change the expected tail.
    QTest::newRow("unescaped, in order") << Pairs{{QStringLiteral("a b"), QStringLiteral("1&c=2")},
                                                  {QStringLiteral("页"), QStringLiteral("+#%")}}
                                         << QStringLiteral("&a b=1&c=2&页=+#%");
}

void CheckinTest::queryPlainText()
{
    QFETCH(Pairs, extra);
    QFETCH(QString, tail);
    // Sent to the tasks route, which refuses the unexpected tail with a JSON answer.
    waitForTask(getCheckinWithParams(constants::checkinTasksPath(), token(), extra));
    // The route records a request even when it refuses it, so the query can be checked whatever
    // the answer was.
    const QList<SimRequest> requests = sim().recorded(QStringLiteral("checkin.tasks"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QStringLiteral("GET"));
    QVERIFY(requests.first().body.isEmpty());
    QCOMPARE(plainQuery(requests.first()), constants::checkinQueryPrefix() + token() + tail);
}

void CheckinTest::requestErrors_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<SimAnswer>("answer");
    // The rows share one rule: a JSON object as the body is returned whatever the HTTP status, and
    // anything else is an error that names the status. POST and GET word that error differently.
    QTest::addColumn<QString>("error"); // empty: the answer's object is returned

    const QJsonObject object{{QStringLiteral("any"), 1}};
    const QString post = QStringLiteral("post");
    const QString get = QStringLiteral("get");
    const QString params = QStringLiteral("getWithParams");
    QTest::newRow("POST 200 HTML") << post << SimAnswer::raw(200, "<html>ok</html>")
                                   << QStringLiteral("签到接口无有效响应 HTTP 200");
    QTest::newRow("POST 502 empty") << post << SimAnswer::raw(502, "") << QStringLiteral("签到接口无有效响应 HTTP 502");
    // Valid JSON is not enough: a list has no fields to read and counts as no usable answer.
    QTest::newRow("POST 200 JSON list") << post << SimAnswer::raw(200, "[1]", QStringLiteral("application/json"))
                                        << QStringLiteral("签到接口无有效响应 HTTP 200");
    QTest::newRow("POST 500 JSON object") << post << SimAnswer::json(object, 500) << QString();
    QTest::newRow("GET 200 HTML") << get << SimAnswer::raw(200, "<html>ok</html>")
                                  << QStringLiteral("签到状态接口无有效响应 HTTP 200");
    QTest::newRow("GET 404 text") << get << SimAnswer::raw(404, "not found", QStringLiteral("text/plain"))
                                  << QStringLiteral("签到状态接口无有效响应 HTTP 404");
    QTest::newRow("GET 500 JSON object") << get << SimAnswer::json(object, 500) << QString();
    QTest::newRow("GET with params 503 empty")
        << params << SimAnswer::raw(503, "") << QStringLiteral("签到状态接口无有效响应 HTTP 503");
    QTest::newRow("GET with params 200 JSON text")
        << params << SimAnswer::raw(200, "\"x\"", QStringLiteral("application/json"))
        << QStringLiteral("签到状态接口无有效响应 HTTP 200");
}

void CheckinTest::requestErrors()
{
    QFETCH(QString, operation);
    QFETCH(SimAnswer, answer);
    QFETCH(QString, error);
    using namespace constants;
    // A QCoro task starts running when its function is called, so each branch scripts the answer
    // before it creates the task.
    QCoro::Task<QJsonObject> task;
    if (operation == u"post") {
        sim().script(QStringLiteral("checkin.submit"), answer, 1);
        task = postCheckin(checkinSubmitPath(), token(), {{checkinSubmitKey(), checkinSubmitValue()}});
    } else if (operation == u"get") {
        sim().script(QStringLiteral("checkin.tasks"), answer, 1);
        task = getCheckin(checkinTasksPath(), token());
    } else {
        sim().script(QStringLiteral("checkin.streak"), answer, 1);
        task =
            getCheckinWithParams(checkinStreakPath(), token(), {{checkinStreakParamKey(), checkinStreakParamValue()}});
    }
    try {
        const QJsonObject result = waitForTask(std::move(task));
        // Reached only when nothing was thrown, so a row that expects an error fails here instead
        // of passing unnoticed.
        QVERIFY2(error.isEmpty(), "no error thrown");
        QCOMPARE(QJsonDocument(result).toJson(QJsonDocument::Compact), answer.body);
    } catch (const APIError& e) {
        QCOMPARE(e.message(), error);
    }
    // One request in total: a bad answer is not tried again.
    QCOMPARE(sim().recorded().size(), 1);
}

void CheckinTest::transportErrorsPassThrough()
{
    using namespace constants;
    // Cancelled before the calls start, so none of them may reach the network; the empty recording
    // at the end proves it.
    CancellationToken cancelled;
    cancelled.cancel();
    // Names how a task ended. A cancellation rewrapped as an APIError would come back as that
    // error's message and fail the comparison.
    auto kindOf = [](auto task) {
        try {
            waitForTask(std::move(task));
        } catch (const TransportError& e) {
            return e.isCancellation() ? QStringLiteral("cancelled") : QStringLiteral("transport");
        } catch (const APIError& e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    };
    QCOMPARE(kindOf(postCheckin(checkinSubmitPath(), token(), {}, cancelled)), QStringLiteral("cancelled"));
    QCOMPARE(kindOf(getCheckin(checkinTasksPath(), token(), cancelled)), QStringLiteral("cancelled"));
    QCOMPARE(kindOf(getCheckinWithParams(checkinStreakPath(), token(), {}, cancelled)), QStringLiteral("cancelled"));
    QCOMPARE(kindOf(submitDailyCheckin(token(), cancelled)), QStringLiteral("cancelled"));
    QVERIFY(sim().recorded().isEmpty());
}

void CheckinTest::tasks_data()
{
    QTest::addColumn<QJsonArray>("groups");
    QTest::addColumn<QVariant>("signedToday"); // null: absent

    const QString daily = QStringLiteral("日常任务");
    const QString checkin = QStringLiteral("每日签到");
    // One daily group with one check-in item, so that only the form of its done value differs
    // between the rows using it.
    auto one = [&](const QJsonValue& done) { return dailyTasks({taskItem(checkin, done)}); };

    QTest::newRow("no groups") << QJsonArray() << QVariant();
    QTest::newRow("bool true") << one(true) << QVariant(true);
    QTest::newRow("bool false") << one(false) << QVariant(false);
    QTest::newRow("number 1") << one(1) << QVariant(true);
    // Any number but zero counts as done, not just 1.
    QTest::newRow("number 2") << one(2) << QVariant(true);
    QTest::newRow("number 0") << one(0) << QVariant(false);
    QTest::newRow("text true") << one(QStringLiteral("true")) << QVariant(true);
    QTest::newRow("text 1") << one(QStringLiteral("1")) << QVariant(true);
    // Of the texts, only "true" and "1" count, compared with case; other texts mean not done.
    QTest::newRow("text TRUE") << one(QStringLiteral("TRUE")) << QVariant(false);
    QTest::newRow("text yes") << one(QStringLiteral("yes")) << QVariant(false);
    QTest::newRow("text 0") << one(QStringLiteral("0")) << QVariant(false);
    // The item is there but does not say it is done, which gives false. Absent is kept for lists
    // in which no check-in item is found at all.
    QTest::newRow("null") << one(QJsonValue::Null) << QVariant(false);
    QTest::newRow("missing") << one(QJsonValue::Undefined) << QVariant(false);
    QTest::newRow("object") << one(QJsonObject{{QStringLiteral("v"), true}}) << QVariant(false);
    QTest::newRow("title containing 签到")
        << dailyTasks({taskItem(QStringLiteral("连续签到7天"), true)}) << QVariant(true);
    QTest::newRow("other item titles skipped")
        << dailyTasks({taskItem(QStringLiteral("浏览资讯"), true), taskItem(QStringLiteral("分享"), false)})
        << QVariant();
    QTest::newRow("other group skipped") << QJsonArray{taskGroup(QStringLiteral("新手任务"),
                                                                 QJsonArray{taskItem(checkin, true)})}
                                         << QVariant();
    QTest::newRow("group title must match exactly")
        << QJsonArray{taskGroup(daily + u' ', QJsonArray{taskItem(checkin, true)})} << QVariant();
    // Traced: the first daily group sets true, the group with the other title is skipped, and the
    // item in the last group sets false. The item behind it has no matching title and changes
    // nothing.
    QTest::newRow("last item wins across groups")
        << QJsonArray{taskGroup(daily, QJsonArray{taskItem(checkin, true)}),
                      taskGroup(QStringLiteral("新手任务"), QJsonArray{taskItem(checkin, true)}),
                      taskGroup(daily,
                                QJsonArray{taskItem(QStringLiteral("补签到"), false),
                                           taskItem(QStringLiteral("浏览资讯"), true)})}
        << QVariant(false);
    QTest::newRow("items not a list") << QJsonArray{taskGroup(daily, taskItem(checkin, true))} << QVariant();
    // A single entry that is not an object discards the whole item list, even the valid item in
    // front of it.
    QTest::newRow("items not all objects")
        << QJsonArray{taskGroup(daily, QJsonArray{taskItem(checkin, true), 5})} << QVariant();
    // A group without items is passed over and does not end the search: the text "1" in the next
    // group still gives true.
    QTest::newRow("items missing, later group counts")
        << QJsonArray{QJsonObject{{constants::taskGroupTitleKey(), daily}},
                      taskGroup(daily, QJsonArray{taskItem(checkin, QStringLiteral("1"))})}
        << QVariant(true);
}

void CheckinTest::tasks()
{
    QFETCH(QJsonArray, groups);
    QFETCH(QVariant, signedToday);
    // Parses the list directly first; the same expectation must then hold when the list travels
    // through a request.
    QCOMPARE(optionalValue(parseCheckinTasks(groups)), signedToday);

    // The same list as the service's answer.
    {
        QMutexLocker lock(&m_checkin.mutex);
        m_checkin.tasks = groups;
    }
    const CheckinStatus status = waitForTask(fetchCheckinStatus(token()));
    QCOMPARE(optionalValue(status.signedToday), signedToday);
    // Holds even for rows without a check-in item, since points and streak still answer.
    QVERIFY(status.known);
}

void CheckinTest::freshServiceListsTheTasks_data()
{
    QTest::addColumn<bool>("signedToday");
    QTest::newRow("not signed today") << false;
    QTest::newRow("signed today") << true;
}

// A check-in service as the standalone fake cloud starts it lists the tasks built
// from the day's state, never a null list.
void CheckinTest::freshServiceListsTheTasks()
{
    QFETCH(bool, signedToday);
    {
        const SimCheckin fresh;
        QMutexLocker lock(&m_checkin.mutex);
        // Replaces the value from init() with the one a new SimCheckin starts with. That default
        // is what is tested here, and the reset would hide it.
        m_checkin.tasks = fresh.tasks;
        m_checkin.signedToday = signedToday;
    }
    const CheckinStatus status = waitForTask(fetchCheckinStatus(token()));
    QVERIFY(status.known);
    QCOMPARE(optionalValue(status.signedToday), QVariant(signedToday));
}

void CheckinTest::status_data()
{
    QTest::addColumn<Scripts>("scripts");
    QTest::addColumn<QVariant>("points");
    QTest::addColumn<QVariant>("streak");
    QTest::addColumn<QVariant>("signedToday");
    // The rows show three ways to become known: the points request answers with data, even without
    // a number in it; the streak answer holds a number; or the task data is a list without stray
    // entries, even an empty one. A streak answer without a number does not count.
    QTest::addColumn<bool>("known");

    using namespace constants;
    const QString points = QStringLiteral("checkin.points");
    const QString streak = QStringLiteral("checkin.streak");
    const QString tasks = QStringLiteral("checkin.tasks");
    const SimAnswer html = SimAnswer::raw(502, "<html>bad gateway</html>");
    // Delivered as proper JSON, but its code is not 200, so it counts as a failure just like the
    // HTML page.
    const SimAnswer refused = SimAnswer::json({{accountCodeKey(), 500}, {messageKey(), QStringLiteral("系统繁忙")}});
    const SimAnswer emptyData = withData(QJsonObject());
    // Nested as expected, but the value is text: "120" is not converted to a number.
    const SimAnswer pointsAsText =
        withData(QJsonObject{{pointsObjectKey(), QJsonObject{{pointsKey(), QStringLiteral("120")}}}});
    const SimAnswer pointsFlat = withData(QJsonObject{{pointsKey(), 120}});
    const SimAnswer streakAsText = withData(QJsonObject{{streakKey(), QStringLiteral("3")}});
    const SimAnswer tasksObject = withData(QJsonObject{{QStringLiteral("list"), QJsonArray()}});
    const SimAnswer tasksEmpty = withData(QJsonArray());
    const SimAnswer tasksNotObjects = withData(QJsonArray{QStringLiteral("日常任务")});
    const QVariant absent;

    // Nothing is scripted, so the values come from the state that init() set.
    QTest::newRow("all answer") << Scripts{} << QVariant(120) << QVariant(3) << QVariant(false) << true;
    QTest::newRow("points fail, streak carries")
        << Scripts{{points, html}, {tasks, html}} << absent << QVariant(3) << absent << true;
    QTest::newRow("streak without number, points carry")
        << Scripts{{streak, streakAsText}, {tasks, html}} << QVariant(120) << absent << absent << true;
    QTest::newRow("streak fails, points carry")
        << Scripts{{streak, html}, {tasks, tasksObject}} << QVariant(120) << absent << absent << true;
    QTest::newRow("points data without a number still answers")
        << Scripts{{points, pointsAsText}, {streak, html}, {tasks, html}} << absent << absent << absent << true;
    QTest::newRow("points not nested") << Scripts{{points, pointsFlat}, {streak, emptyData}, {tasks, html}} << absent
                                       << absent << absent << true;
    QTest::newRow("only the task list answers")
        << Scripts{{points, html}, {streak, html}} << absent << absent << QVariant(false) << true;
    QTest::newRow("empty task list decides")
        << Scripts{{points, html}, {streak, html}, {tasks, tasksEmpty}} << absent << absent << absent << true;
    QTest::newRow("task list not a list")
        << Scripts{{tasks, tasksObject}} << QVariant(120) << QVariant(3) << absent << true;
    QTest::newRow("points fail, no streak number, tasks fail")
        << Scripts{{points, html}, {streak, emptyData}, {tasks, html}} << absent << absent << absent << false;
    QTest::newRow("points refused, streak fails, tasks not objects")
        << Scripts{{points, refused}, {streak, html}, {tasks, tasksNotObjects}} << absent << absent << absent << false;
    QTest::newRow("all refused") << Scripts{{points, refused}, {streak, refused}, {tasks, refused}} << absent << absent
                                 << absent << false;
}

void CheckinTest::status()
{
    QFETCH(Scripts, scripts);
    QFETCH(QVariant, points);
    QFETCH(QVariant, streak);
    QFETCH(QVariant, signedToday);
    QFETCH(bool, known);
    // Each script covers one request; a route that is not named answers from the simulated state.
    for (const auto& [route, answer] : scripts)
        sim().script(route, answer, 1);

    const CheckinStatus status = waitForTask(fetchCheckinStatus(token()));
    QCOMPARE(optionalValue(status.points), points);
    QCOMPARE(optionalValue(status.streak), streak);
    QCOMPARE(optionalValue(status.signedToday), signedToday);
    QCOMPARE(status.known, known);
    // Always all three, in this order, whatever each answered.
    QCOMPARE(routesOf(sim().recorded()),
             (QStringList{QStringLiteral("checkin.points"), QStringLiteral("checkin.streak"),
                          QStringLiteral("checkin.tasks")}));
    const SimRequest pointsRequest = sim().recorded().first();
    QCOMPARE(pointsRequest.header(QStringLiteral("User-Agent")), QStringLiteral("Dart/2.19 (dart:io)"));
    QCOMPARE(pointsRequest.header(QStringLiteral("Accept")), QStringLiteral("application/json, text/plain, */*"));
    // The points request carries its token in a plain query, so it must not announce encryption.
    QVERIFY(pointsRequest.header(QStringLiteral("encryptflag")).isEmpty());
}

void CheckinTest::percentEncodedToken_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("ampersand and equals") << QStringLiteral("ab&c=d") << QStringLiteral("ab%26c%3Dd");
    QTest::newRow("plus") << QStringLiteral("a+b") << QStringLiteral("a%2Bb");
    QTest::newRow("hash") << QStringLiteral("a#b") << QStringLiteral("a%23b");
    // The "%" is escaped itself: "%41" becomes "%2541", so the service reads back "%41" and not
    // "A".
    QTest::newRow("percent, slash, unreserved") << QStringLiteral("x/%41-._~y") << QStringLiteral("x%2F%2541-._~y");
    // Characters are escaped by their UTF-8 bytes, three for each of these two, and a space
    // becomes "%20", not "+".
    QTest::newRow("space and Chinese") << QStringLiteral("令 牌") << QStringLiteral("%E4%BB%A4%20%E7%89%8C");
}

void CheckinTest::percentEncodedToken()
{
    // This local variable hides the method token() for the rest of the function.
    QFETCH(QString, token);
    QFETCH(QString, encoded);
    {
        // The account has to hold the same token, or the service would refuse the requests.
        QMutexLocker lock(&m_account.mutex);
        m_account.accessToken = token;
    }
    const CheckinStatus status = waitForTask(fetchCheckinStatus(token));
    // Each of the three requests was accepted with this token.
    QCOMPARE(status, (CheckinStatus{120, 3, false, true}));
    const QList<SimRequest> points = sim().recorded(QStringLiteral("checkin.points"));
    QCOMPARE(points.size(), 1);
    QCOMPARE(points.first().query, constants::checkinQueryPrefix() + encoded + constants::vehicleListSuffix());
    // The encrypted query carries the token without inner escaping; only the encrypted text as a
    // whole is percent-encoded.
    QCOMPARE(plainQuery(sim().recorded(QStringLiteral("checkin.tasks")).first()),
             constants::checkinQueryPrefix() + token);
}

void CheckinTest::statusCancelled()
{
    // Cancelled while the streak request waits: the query ends at once as a
    // cancellation and sends nothing more.
    SimAnswer slow = withData(QJsonObject{{constants::streakKey(), 3}});
    slow.delayMs = 5000;
    sim().script(QStringLiteral("checkin.streak"), slow, 1);
    CancellationToken cancel;
    QTimer watch;
    // Cancels only once the streak request has been recorded, so the cancellation meets a request
    // under way and not one still to be sent. The timer can fire because waitForTask() keeps the
    // event loop running.
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!sim().recorded(QStringLiteral("checkin.streak")).isEmpty())
            cancel.cancel();
    });
    watch.start(10);
    QElapsedTimer elapsed;
    elapsed.start();
    // Stays false if the query ends normally or the error is not a cancellation, and the check
    // below then fails.
    bool cancelled = false;
    try {
        waitForTask(fetchCheckinStatus(token(), cancel));
    } catch (const TransportError& e) {
        cancelled = e.isCancellation();
    }
    QVERIFY(cancelled);
    // The limit lies below the 5000 ms delay, so waiting for the answer would exceed it.
    QVERIFY(elapsed.elapsed() < 4000); // not held up by the slow answer
    QCOMPARE(routesOf(sim().recorded()),
             (QStringList{QStringLiteral("checkin.points"), QStringLiteral("checkin.streak")}));
}

void CheckinTest::submission_data()
{
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");

    using namespace constants;
    // An undefined message leaves the key out, so a row can test an answer that has none.
    auto answer = [](const QJsonValue& code, const QJsonValue& message, int status = 200) {
        QJsonObject object{{accountCodeKey(), code}};
        if (!message.isUndefined())
            object.insert(messageKey(), message);
        return SimAnswer::json(object, status);
    };
    QTest::newRow("number 200") << answer(200, QStringLiteral("签到成功")) << true << QStringLiteral("签到成功");
    // The code counts as a number or as the exact text "200"; the row with a trailing space shows
    // that the text is not trimmed.
    QTest::newRow("text 200, no message") << answer(QStringLiteral("200"), QJsonValue::Undefined) << true << QString();
    QTest::newRow("HTTP 500 does not matter") << answer(200, QStringLiteral("好"), 500) << true << QStringLiteral("好");
    QTest::newRow("text 200 with a space")
        << answer(QStringLiteral("200 "), QStringLiteral("x")) << false << QStringLiteral("x");
    QTest::newRow("refused") << answer(1009, QStringLiteral("今日已签到")) << false << QStringLiteral("今日已签到");
    // A number is turned into text, while the object in the next row gives an empty message.
    QTest::newRow("message as number") << answer(500, 42) << false << QStringLiteral("42");
    QTest::newRow("message as object") << answer(500, QJsonObject{{QStringLiteral("a"), 1}}) << false << QString();
    // The code is sent as a JSON null. That counts as a refusal, and the message is still passed
    // on.
    QTest::newRow("no code") << answer(QJsonValue::Null, QStringLiteral("无")) << false << QStringLiteral("无");
}

void CheckinTest::submission()
{
    QFETCH(SimAnswer, answer);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    sim().script(QStringLiteral("checkin.submit"), answer, 1);
    QCOMPARE(waitForTask(submitDailyCheckin(token())), (CheckinSubmission{ok, message}));
}

void CheckinTest::serviceRefusesReplaysAndLowerCaseEscapes_data()
{
    // Selects the branch in the test; an empty text means no fault.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");

    const int refused = SimCheckin::badRequest;
    QTest::newRow("as the client sends it") << QString() << 200;
    QTest::newRow("escapes in lower case") << QStringLiteral("lower case") << refused;
    // Each encryption draws a fresh IV: one seen before is a replay. (Taken, the
    // check-in would be refused as done already.)
    QTest::newRow("query sent before") << QStringLiteral("query replay") << refused;
    QTest::newRow("body sent before") << QStringLiteral("body replay") << refused;
}

// Sends a check-in as the client builds it, with one fault.
void CheckinTest::serviceRefusesReplaysAndLowerCaseEscapes()
{
    using namespace constants;
    QFETCH(QString, fault);
    QFETCH(int, code);
    // Encrypts anew on each call, so two bodies with the same content still differ and do not
    // count as a replay.
    const auto freshBody = [] {
        return encryptCheckinPayload(orderedJSONBody({{checkinSubmitKey(), checkinSubmitValue()}})).value_or(QString());
    };
    const auto send = [](const QString& query, const QString& body) {
        const QByteArray answer = rawPost(accountBaseURL() + checkinSubmitPath(),
                                          (checkinQueryName() + u'=' + query).toLatin1(), body.toLatin1());
        // An answer that is not a JSON object becomes an empty object, whose code reads as 0 and
        // cannot pass for 200.
        return QJsonDocument::fromJson(answer).object();
    };
    // A query with an escape that holds a letter ("/" or "="), so that its case shows.
    static const QRegularExpression letterEscape(QStringLiteral("%([A-F].|.[A-F])"));
    QString query;
    // Encrypts again until such an escape turns up. Without one, putting the escapes in lower case
    // would change nothing and that row would send a valid query.
    do
        query = encryptCheckinQuery(token()).value_or(QString());
    while (!query.contains(letterEscape));
    const QString body = freshBody();

    if (fault == u"lower case") {
        // Each escape is replaced by one of the same length, "%2F" by "%2f" for example, so
        // positions stay valid and the search goes on one character later.
        for (qsizetype i = query.indexOf(u'%'); i >= 0; i = query.indexOf(u'%', i + 1))
            query.replace(i, 3, query.mid(i, 3).toLower());
    } else if (fault == u"query replay") {
        // The first sending uses another body, so only the query repeats afterwards. Its 200
        // proves that the query was acceptable until it was reused.
        QCOMPARE(send(query, freshBody()).value(accountCodeKey()).toInt(), 200);
    } else if (fault == u"body replay") {
        // The reverse case: a different query with this body, so that only the body repeats in the
        // final request.
        QCOMPARE(send(encryptCheckinQuery(token()).value_or(QString()), body).value(accountCodeKey()).toInt(), 200);
    }
    QCOMPARE(send(query, body).value(accountCodeKey()).toInt(), code);
}

// Gives the tests a QCoreApplication, whose event loop the tasks and timers need. The class is
// declared in a .cpp file, so its moc output has to be included below.
QTEST_GUILESS_MAIN(CheckinTest)
#include "test_checkin.moc"

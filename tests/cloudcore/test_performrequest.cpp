/*
 * Exercises performHTTPRequest() against a simulated cloud on the loopback address. A test scripts
 * the answer for a path, waits for the request through run(), then checks the result or the
 * exception and what the simulator recorded. An answer with an error status is still a result; a
 * bad URL raises APIError, and a broken, oversized, late or cancelled exchange raises
 * TransportError. One simulator serves the whole class and init() clears its scripts and records,
 * but connections may outlive a test, so connection and byte counts are compared as differences.
 */
#include "cloudcore/requestutils.h"

#include "async/waitfortask.h"
#include "cloudsim/simfixture.h"
#include "net/http.h"
#include "support/processmemory.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// Lets an ordinary test slot wait for a coroutine. The tests rely on exceptions from the task
// coming out of this call, where their catch blocks expect them.
template <typename T>
T run(QCoro::Task<T> task)
{
    return waitForTask(std::move(task));
}

} // namespace

Q_DECLARE_METATYPE(SimAnswer)

class PerformRequestTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each row of a table as well as before each plain test, so a row
    // sees its own requests only.
    void init();
    void invalidUrlSendsNothing_data();
    void invalidUrlSendsNothing();
    void answers_data();
    void answers();
    void sendsHeadersAndBody();
    void brokenAnswersAreTransportErrors_data();
    void brokenAnswersAreTransportErrors();
    void endlessAnswersAreCutOff_data();
    void endlessAnswersAreCutOff();
    void cancellationIsATransportError();
    void timeOutAfterTwentySeconds();
    void connectionIsKeptUnlessTheCloudClosesIt_data();
    void connectionIsKeptUnlessTheCloudClosesIt();
    void keptConnectionAnswersAtOnce();

private:
    QString url(const QString& path) const;
    // Created in initTestCase(), before url() first asks it for the port.
    std::unique_ptr<SimFixture> m_fixture;
};

// The path must begin with a slash, since nothing separates it from the port. It is filled in
// last, so a percent sign in it is not taken for a placeholder.
QString PerformRequestTest::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_fixture->sim().port()).arg(path);
}

void PerformRequestTest::initTestCase()
{
    m_fixture = std::make_unique<SimFixture>();
}

void PerformRequestTest::init()
{
    m_fixture->sim().clearScripts();
    m_fixture->sim().clearRecorded();
}

void PerformRequestTest::invalidUrlSendsNothing_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("empty") << QString();
    QTest::newRow("space in host") << QStringLiteral("http://127.0.0 .1/x");
}

void PerformRequestTest::invalidUrlSendsNothing()
{
    QFETCH(QString, url);
    try {
        run(performHTTPRequest(url, QStringLiteral("POST"), {}, QStringLiteral("{}")));
        // Reached only if the request returned normally; an exception of another type leaves the
        // catch block unused and fails the test too.
        QFAIL("no error");
    } catch (const APIError& error) {
        QCOMPARE(error.message(), QStringLiteral("URL 无效"));
    }
    QVERIFY(m_fixture->sim().recorded().isEmpty());
}

void PerformRequestTest::answers_data()
{
    QTest::addColumn<SimAnswer>("scripted");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasJson");

    QTest::newRow("404 with json") << SimAnswer::raw(404, R"({"code":"404","msg":"没有"})") << 404
                                   << QStringLiteral(R"({"code":"404","msg":"没有"})") << true;
    QTest::newRow("200 html") << SimAnswer::raw(200, "<html>bad gateway</html>", QStringLiteral("text/html")) << 200
                              << QStringLiteral("<html>bad gateway</html>") << false;
    // Valid JSON, but the json member is filled for objects only; the text is still handed over.
    QTest::newRow("list body") << SimAnswer::raw(200, "[1,2]") << 200 << QStringLiteral("[1,2]") << false;
    QTest::newRow("500 with json") << SimAnswer::raw(500, R"({"a":1})") << 500 << QStringLiteral(R"({"a":1})") << true;
    // These bytes are not UTF-8. The text comes back empty, with no replacement characters, and
    // the status is kept.
    QTest::newRow("not utf-8") << SimAnswer::raw(200, QByteArray("\xff\xfe", 2)) << 200 << QString() << false;
    QTest::newRow("empty") << SimAnswer::raw(204, QByteArray()) << 204 << QString() << false;
}

void PerformRequestTest::answers()
{
    QFETCH(SimAnswer, scripted);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(bool, hasJson);
    m_fixture->sim().script(QStringLiteral("/answer"), scripted);
    const HTTPResult result =
        run(performHTTPRequest(url(QStringLiteral("/answer")), QStringLiteral("GET"), {}, std::nullopt));
    QCOMPARE(result.status, status);
    QCOMPARE(result.text, text);
    QCOMPARE(result.json.has_value(), hasJson);
    // Only the 404 row has a "msg"; in the 500 row the member is missing and reads as an empty
    // string.
    if (hasJson)
        QCOMPARE(result.json->value(u"msg").toString(),
                 text.contains(QStringLiteral("没有")) ? QStringLiteral("没有") : QString());
}

// Header names are compared without regard to case and the later entry wins: X-One is 1, then
// x-one sets it to 2, and the cloud sees 2. The body must arrive as UTF-8.
void PerformRequestTest::sendsHeadersAndBody()
{
    m_fixture->sim().script(QStringLiteral("/echo"), SimAnswer::raw(200, "{}"));
    const HeaderSet headers{{QStringLiteral("X-One"), QStringLiteral("1")},
                            {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                            {QStringLiteral("x-one"), QStringLiteral("2")}};
    run(performHTTPRequest(url(QStringLiteral("/echo")), QStringLiteral("POST"), headers,
                           QStringLiteral(R"({"名":"值"})")));
    const QList<SimRequest> seen = m_fixture->sim().recorded();
    // Also guards the lookups below, since a failed check returns before seen[0] is read.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].method, QStringLiteral("POST"));
    QCOMPARE(seen[0].header(QStringLiteral("X-One")), QStringLiteral("2"));
    QCOMPARE(seen[0].header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    QCOMPARE(QString::fromUtf8(seen[0].body), QStringLiteral(R"({"名":"值"})"));
}

void PerformRequestTest::brokenAnswersAreTransportErrors_data()
{
    QTest::addColumn<SimAnswer>("scripted");
    const QString binary = QStringLiteral("application/octet-stream");
    // Starts with the two bytes that mark gzip data, but what follows cannot be decompressed.
    SimAnswer badGzip = SimAnswer::raw(200, "\x1f\x8b not gzip", binary);
    badGzip.headers.append({QStringLiteral("Content-Encoding"), QStringLiteral("gzip")});
    // One byte over the limit. With no length announced, the client can notice this only by
    // counting what arrives.
    SimAnswer streamed = SimAnswer::raw(200, QByteArray(Http::maxAnswerBytes + 1, ' '), binary);
    streamed.noLength = true;
    streamed.pieceSize = 256 * 1024;
    QTest::newRow("past the size limit") << SimAnswer::raw(200, QByteArray(Http::maxAnswerBytes + 1, ' '), binary);
    QTest::newRow("past the size limit, without a length") << streamed;
    QTest::newRow("gzip that does not decompress") << badGzip;
}

// Never an answer with a cut body for the callers to read.
void PerformRequestTest::brokenAnswersAreTransportErrors()
{
    QFETCH(SimAnswer, scripted);
    m_fixture->sim().script(QStringLiteral("/broken"), scripted);
    try {
        run(performHTTPRequest(url(QStringLiteral("/broken")), QStringLiteral("GET"), {}, std::nullopt));
        QFAIL("no error");
    } catch (const TransportError& error) {
        QCOMPARE(error.kind(), TransportError::Kind::Other);
        QCOMPARE(error.message(), QStringLiteral("网络请求失败"));
    }
}

// A trickle ended by closing is not among the rows; the other three combinations run for both
// methods.
void PerformRequestTest::endlessAnswersAreCutOff_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("chunked"); // else ended by closing the connection
    QTest::addColumn<bool>("trickle"); // else as fast as the connection goes
    for (const QString& method : {QStringLiteral("GET"), QStringLiteral("POST")}) {
        QTest::addRow("%s, chunked, as fast as it goes", qPrintable(method)) << method << true << false;
        QTest::addRow("%s, ended by closing, as fast as it goes", qPrintable(method)) << method << false << false;
        QTest::addRow("%s, chunked, a trickle", qPrintable(method)) << method << true << true;
    }
}

// An answer that never ends is dropped at the size limit or at the time-out, whichever
// comes first, whatever the method: no more of it is taken from the connection or held
// than the limit and what the connection holds on the way.
void PerformRequestTest::endlessAnswersAreCutOff()
{
    QFETCH(QString, method);
    QFETCH(bool, chunked);
    QFETCH(bool, trickle);
    CloudSim& sim = m_fixture->sim();
    SimAnswer endless = SimAnswer::raw(200, QByteArray(64 * 1024, 'x'), QStringLiteral("application/octet-stream"));
    endless.noLength = true;
    endless.endless = true;
    endless.chunked = chunked;
    // 16 bytes every 20 ms come to about 480 bytes in the 600 ms allowed, so the time-out has to
    // end this answer, not the size limit.
    if (trickle) {
        endless.pieceSize = 16;
        endless.pieceDelayMs = 20;
    }
    sim.script(QStringLiteral("/endless"), endless);
    const std::optional<QString> body =
        method == QLatin1String("POST") ? std::optional(QStringLiteral("{}")) : std::nullopt;

    // The simulator's byte counter keeps running across tests, so the amount sent is a difference.
    const qint64 sentBefore = sim.streamedBytes();
    const qint64 before = ProcessMemory::resident();
    QVERIFY(before > 0);
    // Must come after the resident size is read and before the request is sent, so that the peak
    // covers this request alone.
    QVERIFY(ProcessMemory::resetPeak());
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        // Both clients' requests go through performHTTPRequest; its time-out is too
        // long to wait for here, so a trickle is sent with a short one of the transport's.
        if (trickle)
            run(Http::send(QUrl(url(QStringLiteral("/endless"))), method.toUtf8(), {},
                           body ? std::optional(body->toUtf8()) : std::nullopt, 600ms));
        else
            run(performHTTPRequest(url(QStringLiteral("/endless")), method, {}, body));
        QFAIL("no error");
    } catch (const TransportError& error) {
        // The kind shows which bound acted: TimedOut for the trickle, Other for the size limit.
        QCOMPARE(error.kind(), trickle ? TransportError::Kind::TimedOut : TransportError::Kind::Other);
    }
    const qint64 took = elapsed.elapsed();
    const qint64 grown = ProcessMemory::peak() - before;
    const qint64 sent = sim.streamedBytes() - sentBefore;
    const QString figures =
        QStringLiteral("%1 ms, %2 KiB sent, %3 KiB more held").arg(took).arg(sent >> 10).arg(grown >> 10);
    // Ten milliseconds of slack below the 600 ms time-out allow for timer rounding. The fast rows
    // must finish within 10 s, well before the twenty-second time-out, which shows that the size
    // ended them.
    if (trickle)
        QVERIFY2(took >= 590 && took < 5000, qPrintable(figures));
    else
        QVERIFY2(took < 10000, qPrintable(figures));
    // The extra 8 MiB allow for data already sent but still in the connection's buffers when the
    // client stops reading.
    QVERIFY2(sent < Http::maxAnswerBytes + (8 << 20), qPrintable(figures));
    // The limit plus 16 MiB for buffers and other allocations, checked only where ProcessMemory
    // calls its figures meaningful.
    if (ProcessMemory::meaningful)
        QVERIFY2(grown < Http::maxAnswerBytes + (16 << 20), qPrintable(figures));
}

// The token is cancelled after 200 ms, long before the answer due at 10 s. The timer can fire only
// because events are still handled while run() waits. The 3 s bound shows that the request is
// dropped at once and not merely reported as cancelled when the answer arrives.
void PerformRequestTest::cancellationIsATransportError()
{
    SimAnswer slow = SimAnswer::raw(200, "{}");
    slow.delayMs = 10000;
    m_fixture->sim().script(QStringLiteral("/slow"), slow);
    CancellationToken token;
    QTimer::singleShot(200, [&] { token.cancel(); });
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        run(performHTTPRequest(url(QStringLiteral("/slow")), QStringLiteral("POST"), {}, QString(), token));
        QFAIL("no error");
    } catch (const TransportError& error) {
        QVERIFY(error.isCancellation());
    }
    QVERIFY(elapsed.elapsed() < 3000);
}

// The answer would come after 30 s, so the time-out must act first. The test really waits about
// twenty seconds; the window of 19 to 25 s leaves room for timer slack and a busy machine. A
// time-out must not look like a cancellation, since callers can ask which it was.
void PerformRequestTest::timeOutAfterTwentySeconds()
{
    SimAnswer slow = SimAnswer::raw(200, "{}");
    slow.delayMs = 30000;
    m_fixture->sim().script(QStringLiteral("/slow"), slow);
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        run(performHTTPRequest(url(QStringLiteral("/slow")), QStringLiteral("GET"), {}, std::nullopt));
        QFAIL("no error");
    } catch (const TransportError& error) {
        QCOMPARE(error.kind(), TransportError::Kind::TimedOut);
        QVERIFY(!error.isCancellation());
    }
    QVERIFY2(elapsed.elapsed() >= 19000 && elapsed.elapsed() < 25000, qPrintable(QString::number(elapsed.elapsed())));
}

void PerformRequestTest::connectionIsKeptUnlessTheCloudClosesIt_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("closing"); // "", "answer" (Connection: close) or "idle" (the cloud drops it)
    QTest::addColumn<int>("firstStatus");
    for (const QString& method : {QStringLiteral("GET"), QStringLiteral("POST")}) {
        QTest::addRow("%s, kept", qPrintable(method)) << method << QString() << 200;
        QTest::addRow("%s, closed by the answer", qPrintable(method)) << method << QStringLiteral("answer") << 200;
        QTest::addRow("%s, closed while idle", qPrintable(method)) << method << QStringLiteral("idle") << 200;
    }
    // A status that carries no body leaves none on the connection for the next answer,
    // whatever the script gave it.
    QTest::addRow("GET, kept after 304") << QStringLiteral("GET") << QString() << 304;
    QTest::addRow("GET, kept after 204") << QStringLiteral("GET") << QString() << 204;
}

// Requests one after another travel on one connection, as a browser's do; when the
// cloud ends it, the next request opens a new one and gets its answer.
void PerformRequestTest::connectionIsKeptUnlessTheCloudClosesIt()
{
    QFETCH(QString, method);
    QFETCH(QString, closing);
    QFETCH(int, firstStatus);
    CloudSim& sim = m_fixture->sim();
    // The two bodies differ, so a second result read from leftovers of the first would show n as
    // 1.
    SimAnswer first = SimAnswer::raw(firstStatus, R"({"n":1})");
    if (closing == QLatin1String("answer"))
        first.headers.append({QStringLiteral("Connection"), QStringLiteral("close")});
    sim.script(QStringLiteral("/first"), first);
    sim.script(QStringLiteral("/second"), SimAnswer::raw(200, R"({"n":2})"));
    const std::optional<QString> body =
        method == QLatin1String("POST") ? std::optional(QStringLiteral("{}")) : std::nullopt;

    QCOMPARE(run(performHTTPRequest(url(QStringLiteral("/first")), method, {}, body)).status, firstStatus);
    // Taken after the first request, because that one may already travel on a connection kept from
    // an earlier row.
    const int acceptedAfterFirst = sim.acceptedConnections();
    // Closed between the requests, so the client holds a connection that is already dead when it
    // sends the second one.
    if (closing == QLatin1String("idle"))
        sim.closeConnections();
    const HTTPResult second = run(performHTTPRequest(url(QStringLiteral("/second")), method, {}, body));
    QCOMPARE(second.status, 200);
    QCOMPARE(second.json->value(u"n").toInt(), 2);

    const QList<SimRequest> seen = sim.recorded();
    // Exactly two: reopening a connection must not make the cloud see a request twice, which
    // matters above all for POST.
    QCOMPARE(seen.size(), 2);
    QVERIFY(seen[0].connection > 0);
    if (closing.isEmpty()) {
        QCOMPARE(seen[1].connection, seen[0].connection);
        QCOMPARE(sim.acceptedConnections(), acceptedAfterFirst);
    } else {
        QVERIFY(seen[1].connection != seen[0].connection);
        QCOMPARE(sim.acceptedConnections(), acceptedAfterFirst + 1);
    }
}

// On a kept connection each answer leaves the cloud at once: no part of it waits for
// the client to acknowledge the one before (about 40 ms a request). Measured beside
// answers that close their connection, which never wait so.
void PerformRequestTest::keptConnectionAnswersAtOnce()
{
    CloudSim& sim = m_fixture->sim();
    // Sends eleven requests and returns the median time, which a few slow ones do not shift. Check
    // macros cannot be used in a lambda that returns a value, so a status other than 200 is
    // reported as -1 and caught by the caller.
    const auto medianMs = [&](bool closing) {
        SimAnswer answer = SimAnswer::raw(200, R"({"n":1})");
        if (closing)
            answer.headers.append({QStringLiteral("Connection"), QStringLiteral("close")});
        sim.script(QStringLiteral("/quick"), answer);
        QList<qint64> times;
        for (int i = 0; i < 11; ++i) {
            QElapsedTimer elapsed;
            elapsed.start();
            if (run(performHTTPRequest(url(QStringLiteral("/quick")), QStringLiteral("POST"), {}, QStringLiteral("{}")))
                    .status
                != 200)
                return qint64(-1);
            times.append(elapsed.elapsed());
        }
        sim.clearScripts();
        std::sort(times.begin(), times.end());
        // After sorting, index 5 is the middle of eleven: five times lie below it and five above.
        return times[5];
    };
    const qint64 closing = medianMs(true);
    // Drops the records of the closing run, so the first and last record below both belong to the
    // kept run.
    sim.clearRecorded();
    const qint64 kept = medianMs(false);
    QVERIFY(closing >= 0 && kept >= 0);
    // Without this the timing would prove nothing, as the client might have opened new
    // connections.
    QCOMPARE(sim.recorded().first().connection, sim.recorded().last().connection);
    // The 20 ms margin is half the delay looked for: if closing takes 3 ms, a kept median of 5 ms
    // passes and one of 43 ms fails.
    QVERIFY2(kept < closing + 20, qPrintable(QStringLiteral("kept %1 ms, closing %2 ms").arg(kept).arg(closing)));
}

QTEST_GUILESS_MAIN(PerformRequestTest)
#include "test_performrequest.moc"

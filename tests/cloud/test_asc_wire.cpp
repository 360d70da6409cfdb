// The asc signature with fixed key material, and the request as it goes over the wire
// (header order), caught by a bare TCP listener on 127.0.0.1. A process reads its
// cloud profile once, hence this second test program beside test_asc.

#include "cloud/ascrequest.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudsim/testprofile.h"
#include "keychain/keychain.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

using namespace constants;
using Call = std::function<void(const Session&)>;

// The known answers in knownSignature_data depend on this key, the nonce and the time stamp.
// Changing one of them means computing the four signatures again.
const QString kSigningKey = QStringLiteral("TestSigningKey-0001");
const QString kNonce = QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz012345");
// Milliseconds since the epoch, kept as text because the signature and the header both take it as
// text. m_clock is set from the same value.
const QString kTimestamp = QStringLiteral("1767601815250");

// Answers every request with a fixed JSON object and keeps the raw request bytes.
class RawListener : public QObject {
public:
    // One newConnection signal can stand for several waiting sockets, so the loop takes them until
    // none is left. Each socket then belongs to the listener and feeds read() whenever bytes
    // arrive.
    RawListener()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }
    // No port is named, so the system picks a free one. port() gives a usable number only after
    // this has succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }
    QList<QByteArray> requests;

private:
    // TCP may deliver a request in pieces, so the bytes of each socket are gathered until the
    // headers and the announced body are complete. Until then the method returns and waits for the
    // next readyRead.
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Stays 0 when there is no Content-Length line, in which case the request is complete at
        // the blank line.
        qsizetype length = 0;
        // Splitting at the line feed leaves a carriage return on the line, which trimmed() removes
        // before the number is read. The 15 skipped characters are "content-length:" itself.
        for (const QByteArray& line : buffer.left(end).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank-line separator. With end at 100 and a length of 20, the request is
        // complete at 124 bytes.
        if (buffer.size() < end + 4 + length)
            return;
        // Stored before the answer is written, so a client call that has received its answer finds
        // its request already in the list.
        requests.append(buffer.left(end + 4 + length));
        buffer.clear();
        const QByteArray body = "{\"ok\":1}";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Closes only after the pending answer has been written out, in line with the "Connection:
        // close" header.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace

// QTest columns can hold these types only once they are known to the meta-type system. The macro
// has to stand outside any namespace, hence its place here.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(ParamList)

class AscWireTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void knownSignature_data();
    void knownSignature();
    void headerOrder_data();
    void headerOrder();

private:
    QTemporaryDir m_dir;
    RawListener m_listener;
    QHash<QString, QString> m_plain; // the profile in clear text
    // The client's clock stands still at kTimestamp, which is why headerOrder can compare the time
    // stamp header with a constant.
    VirtualClock m_clock{QDateTime::fromMSecsSinceEpoch(kTimestamp.toLongLong(), Qt::UTC)};
    Session m_session;
};

// The order matters: the listener must be bound before its port goes into the profile, and the
// environment variable must be set before the first call that needs the profile.
void AscWireTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_listener.listen());
    // The process id keeps the scope name apart from that of another run going on at the same
    // time.
    Keychain::setScope(QStringLiteral("test-asc-wire-%1").arg(QCoreApplication::applicationPid()));
    TestProfile profile = TestProfile::generate(m_listener.port());
    // The names in the signed text and the key, fixed for the known answers below.
    profile.plain.insert(QStringLiteral("ascSigningKey"), kSigningKey);
    profile.plain.insert(QStringLiteral("signKeyName"), QStringLiteral("sign_key_n"));
    profile.plain.insert(QStringLiteral("nonceName"), QStringLiteral("nonce_n"));
    profile.plain.insert(QStringLiteral("timestampName"), QStringLiteral("ts_n"));
    profile.plain.insert(QStringLiteral("clientHeader"), QStringLiteral("X-Client"));
    profile.plain.insert(QStringLiteral("clientValue"), QStringLiteral("v-client"));
    QVERIFY(profile.writeTo(m_dir.path()));
    // Copied after the inserts above, because headerOrder looks up the wire names of the headers
    // here.
    m_plain = profile.plain;
    qputenv("TOVREN_CLOUD_PROFILE", m_dir.filePath(QString::fromLatin1(TestProfile::profileFileName)).toLocal8Bit());
    Clock::setCurrent(&m_clock);

    m_session.sdkToken = QStringLiteral("sdk-1");
    m_session.asdId = QStringLiteral("asd-1");
    m_session.vin = QStringLiteral("LVIN0001");
    m_session.iccid = QStringLiteral("8986001");
    m_session.sn = QStringLiteral("SN1");
    m_session.channel = ControlChannel::asc;
}

// The clock was handed over as a pointer to a member, so it is withdrawn before the test object
// goes away.
void AscWireTest::cleanupTestCase()
{
    Clock::setCurrent(nullptr);
}

// Runs before each data row. headerOrder expects exactly one request, so those of earlier rows
// must be gone.
void AscWireTest::init()
{
    m_listener.requests.clear();
}

// The pairs are listed out of order on purpose. In the first row "Z" (0x5A) sorts before "a"
// (0x61), which a case-insensitive sort would put the other way round.
void AscWireTest::knownSignature_data()
{
    QTest::addColumn<ParamList>("parameters");
    QTest::addColumn<QString>("signature");

    // Computed once by hand: printf '%s' TEXT | openssl dgst -sha256 -hmac KEY -binary | base64,
    // upper-cased, where TEXT is the sorted pairs followed by
    // "&sign_key_n=TestSigningKey-0001&nonce_n=<nonce>&ts_n=1767601815250&X-Client=v-client".
    // "Z=中文&a=15&b=x/y&...": byte order, the integer as digits, texts unescaped.
    QTest::newRow("sorted, integer, unescaped") << ParamList{{QStringLiteral("b"), QStringLiteral("x/y")},
                                                             {QStringLiteral("a"), qint64(15)},
                                                             {QStringLiteral("Z"), QStringLiteral("中文")}}
                                                << QStringLiteral("SS0AWKE3WNXJOT1BIPZUDKB+58MZIZCTOCBN5ZFJGDY=");
    // "j=&k=2&k=1&...": a key given twice is signed twice, in list order.
    QTest::newRow("repeated key, empty value") << ParamList{{QStringLiteral("k"), QStringLiteral("2")},
                                                            {QStringLiteral("k"), QStringLiteral("1")},
                                                            {QStringLiteral("j"), QString()}}
                                               << QStringLiteral("FDDEMEPBAUKRA0XIBPYLDLCHBCQWOQH7MJQDKN8SOEC=");
    // "on=true&t=21.5&z=false&...": Booleans as words, a fraction as its shortest text.
    QTest::newRow("Booleans and a fraction") << ParamList{{QStringLiteral("z"), false},
                                                          {QStringLiteral("t"), 21.5},
                                                          {QStringLiteral("on"), true}}
                                             << QStringLiteral("PIM4J1XBTR/93AABKE0BYBHN+3/84BWRX4DM0BE0ASO=");
    // "&sign_key_n=...": with no pairs the tail still starts with "&".
    QTest::newRow("no parameters") << ParamList{} << QStringLiteral("FG0AIORG2ADSEC0BPT90AIKND2+LCOXEL2T5EKBAZ5K=");
}

// Nonce and time stamp are passed in, so the result depends only on the parameters and the
// profile, and nothing is sent.
void AscWireTest::knownSignature()
{
    QFETCH(ParamList, parameters);
    QFETCH(QString, signature);
    QCOMPARE(signAscParameters(parameters, kNonce, kTimestamp), signature);
}

void AscWireTest::headerOrder_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QStringList>("headers"); // constant names, in the order sent

    // The full order of eight. The shorter lists are cut from it, so a change of order is made in
    // this one place.
    const QStringList all = {"Content-Type", "asdIdHeader",   "asdTokenHeader", "clientHeader",
                             "nonceName",    "timestampName", "signatureName",  "controlTokenHeader"};
    QStringList noControl = all;
    noControl.removeLast();
    QStringList login = noControl;
    // Index 1 is asdIdHeader. The login follow-up goes without it, although m_session has an
    // asdId.
    login.removeAt(1);

    QTest::newRow("status") << Call([](const Session& s) {
        waitForTask(postAscSigned(s, ascStatusPath(), std::nullopt, true));
    }) << noControl;
    // An empty control token must leave the header out altogether, not send it with an empty
    // value.
    QTest::newRow("empty control token") << Call([](const Session& s) {
        waitForTask(postAscSignedTrips(s, ascTripsPath(), QString(), true, QStringLiteral("2026-01-04")));
    }) << noControl;
    QTest::newRow("login follow-up") << Call([](const Session& s) {
        waitForTask(postAscSignedSdk(s, ascLoginPath(), std::nullopt, false));
    }) << login;
    // The only row with a control token, and so the only one that expects all eight headers.
    QTest::newRow("command") << Call([](const Session& s) {
        waitForTask(
            postAscCommand(s, ascLockPath(), QStringLiteral("ctl-1"), true, {{ascLockKey(), QStringLiteral("0")}}));
    }) << all;
    QTest::newRow("registration") << Call([](const Session& s) {
        waitForTask(postAscRegistration(s, ascRegisterPath(), std::nullopt, true));
    }) << noControl;
}

// The eight headers go out in their order, each once, with the absent ones left out.
void AscWireTest::headerOrder()
{
    QFETCH(Call, call);
    QFETCH(QStringList, headers);
    call(m_session);
    // The call has waited for its answer, so the request is complete here. A second one, such as a
    // repeat, would fail the row.
    QCOMPARE(m_listener.requests.size(), 1);
    const QByteArray raw = m_listener.requests.first();
    QVERIFY(raw.startsWith("POST /"));

    // Header names on the wire come from the profile, so they are mapped back to constant names
    // before the comparison. Lower case makes the lookup independent of the case sent.
    QHash<QString, QString> ours; // lower-cased wire name -> constant name
    for (const char* name : {"asdIdHeader", "asdTokenHeader", "clientHeader", "nonceName", "timestampName",
                             "signatureName", "controlTokenHeader"}) {
        ours.insert(m_plain.value(QString::fromLatin1(name)).toLower(), QString::fromLatin1(name));
    }
    // Content-Type is a standard name and not looked up in the profile, so it is added by hand.
    ours.insert(QStringLiteral("content-type"), QStringLiteral("Content-Type"));

    QStringList sent;
    QHash<QString, QString> values;
    // The first line is the request line and is skipped. Each line still ends in a carriage
    // return, which trimmed() takes off the value.
    const QList<QByteArray> lines = raw.left(raw.indexOf("\r\n\r\n")).split('\n');
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        const QString name = QString::fromLatin1(line.left(colon)).toLower();
        // Headers outside the map, such as Host, are passed over. One of ours sent twice would
        // appear twice in the list and fail the comparison.
        if (ours.contains(name)) {
            sent << ours.value(name);
            values.insert(ours.value(name), QString::fromUtf8(line.mid(colon + 1).trimmed()));
        }
    }
    QCOMPARE(sent, headers);
    QCOMPARE(values.value(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    QCOMPARE(values.value(QStringLiteral("timestampName")), kTimestamp);
    QCOMPARE(values.value(QStringLiteral("clientHeader")), QStringLiteral("v-client"));
    if (headers.contains(QStringLiteral("controlTokenHeader")))
        QCOMPARE(values.value(QStringLiteral("controlTokenHeader")), QStringLiteral("ctl-1"));
}

QTEST_GUILESS_MAIN(AscWireTest)
#include "test_asc_wire.moc"

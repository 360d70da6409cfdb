/*
 * Tests a widget client's core: credentials, ordered JSON and sending, snapshots, busy marks,
 * notifications and reload requests. Most tests come in pairs: a data method fills a table, and
 * its partner stores a row's suite and keychain copies, calls the client and compares the result
 * with the stored state. One fake cloud, virtual clock, notification server and reload listener
 * serve the whole run; init resets them before each row but leaves stored settings alone, so tests
 * clear the keys they use. For tests across processes the executable starts itself again, and main
 * picks the child's role from an environment variable.
 */
#include "widgetclient/widgetcarclient.h"
#include "widgetclient/widgetrequests.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "widgetreload/widgetreload.h"

#include "widgetclient/widgetclienttestsupport.h"
#include "widgetconfig/widgetsettings.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <memory>
#include <optional>

using namespace WidgetCarClient;
using namespace widgetclienttest;

namespace {

// Set in a child process of this test:
// "<settings root>|<keychain scope>|<id prefix>|<count>|<start, ms since 1970>".
const char childVariable[] = "TOVREN_TEST_BUSY_CHILD";
// Set in a child process that marks an id busy and holds it until it is killed:
// "<settings root>|<keychain scope>|<id>".
const char holdingChildVariable[] = "TOVREN_TEST_HOLDING_CHILD";

// The suite pointer is dereferenced as it comes, so the app group's suite must exist by the first
// call; the tests and child roles call useLocalSettings before that.
Defaults& suite()
{
    return *Defaults::suite(QString::fromLatin1(kAppGroup));
}

// Compact output puts no space after a colon, which the "platform 2.0" row needs when it replaces
// ":9" in the text.
QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Missing bytes, broken JSON and JSON that is not an object all give an empty object, so a
// comparison with expected members fails without a separate check.
QJsonObject objectOf(const std::optional<QByteArray>& bytes)
{
    return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
}

// Both copies have to go: several readers turn to the keychain when the suite has no usable value,
// so a copy left by an earlier row would answer for this one.
void clearShared(const QString& key)
{
    suite().remove(key);
    sharedKeychainDelete(key, Keychain::Prompt::never);
}

// Stores a snapshot copy: bytes under the suite key, text in the keychain; a null
// QByteArray leaves that copy out.
void storeSnapshot(const QByteArray& suiteCopy, const QByteArray& keychainCopy)
{
    // The keychain copy of a snapshot lies under a key of its own, so clearShared with the suite's
    // key does not remove it and a second delete is needed.
    clearShared(QString::fromLatin1(kSnapshotKey));
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    // The test is for null, not for empty: QByteArray() stores nothing, while empty but non-null
    // bytes would be stored as a copy.
    if (!suiteCopy.isNull())
        suite().setValue(QString::fromLatin1(kSnapshotKey), suiteCopy);
    if (!keychainCopy.isNull())
        sharedKeychainSet(keychainCopy, QString::fromLatin1(kSnapshotKeychainKey));
}

// Runs fn and returns the message of the Failure it throws, or a null string if it returns
// normally. Exceptions of other types pass through to the caller.
QString failureOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const Failure& failure) {
        return failure.message();
    }
    return QString();
}

// Marks count ids and then clears the even ones, so that additions and removals from several
// processes overlap. With a count of 30 the ids 0, 2, ... 28 go and 1, 3, ... 29 stay, which makes
// 15 marks per child for the parent to look for.
int runBusyChild(const QString& arguments)
{
    // settings root | settings name | key prefix | count | start time in ms since the epoch
    const QStringList parts = arguments.split(u'|');
    // An exit code other than 0 makes the parent's check fail, so a malformed argument does not
    // pass for a finished child.
    if (parts.size() != 5)
        return 2;
    // Has to come before the first mark: it points this process at the parent's settings and
    // keychain scope, where the parent looks for the marks.
    useLocalSettings(parts[0], parts[1]);
    const int count = parts[3].toInt();
    // All children start their changes at the same moment.
    const qint64 wait = parts[4].toLongLong() - QDateTime::currentMSecsSinceEpoch();
    // A child that comes up after the start time goes on at once. The check is also needed because
    // msleep takes an unsigned number, and a negative wait would turn into a very long one.
    if (wait > 0)
        QThread::msleep(wait);
    for (int i = 0; i < count; ++i)
        markBusy(parts[2] + QString::number(i));
    for (int i = 0; i < count; i += 2)
        clearBusy(parts[2] + QString::number(i));
    // The keychain copies are written in the background.
    Keychain::settle();
    // The marks left count while their holder runs: it runs on until told to end.
    std::fputs("done\n", stdout);
    // Standard output is a pipe here and therefore buffered. Without the flush the line would stay
    // in this process, which then waits for the parent while the parent waits for the line.
    std::fflush(stdout);
    // Input is thrown away; the loop ends at end of file, which comes when the parent closes its
    // end of the pipe.
    while (std::getchar() != EOF) { }
    return 0;
}

// Marks the id busy, says so on its output, then waits for its end: a widget command
// killed midway, which never clears its mark.
int runHoldingChild(const QString& arguments)
{
    const QStringList parts = arguments.split(u'|');
    if (parts.size() != 3)
        return 2;
    useLocalSettings(parts[0], parts[1]);
    markBusy(parts[2]);
    // Written only after markBusy has returned, so a parent that has read this line can count on
    // the mark being there.
    std::fputs("marked\n", stdout);
    std::fflush(stdout);
    // The parent's kill normally lands here. Should the parent end first, its side of the pipe
    // closes, the loop sees end of file and the child does not linger.
    while (std::getchar() != EOF) { }
    return 0;
}

} // namespace

// Columns of test tables are stored and fetched through Qt's meta type system, so the types used
// with addColumn and QFETCH are declared to it at global scope, ahead of the class.
Q_DECLARE_METATYPE(std::optional<WidgetCarClient::Creds>)
Q_DECLARE_METATYPE(ParamList)
Q_DECLARE_METATYPE(SimAnswer)

class WidgetCoreTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test knows this name and the next two: initTestCase runs once before the first test,
    // cleanupTestCase once after the last, and init before each test function and before each row
    // of a table.
    void initTestCase();
    void cleanupTestCase();
    void init();

    // The suffix _data ties this slot to the one without it: Qt Test calls it to fill the table
    // and then runs the partner once per row.
    void loadCredsFromKeychain_data();
    void loadCredsFromKeychain();
    void staleSuiteCopyIsNeverRead();

    void orderedJSON_data();
    void orderedJSON();
    void codeRandomAndCut();
    void sendAnswers_data();
    void sendAnswers();
    void sendRefusesBadURL();

    void writeSnapshot_data();
    void writeSnapshot();
    void writeSnapshotWithoutSuite();
    void writeLateSnapshot_data();
    void writeLateSnapshot();
    void cachedSnapshotValue_data();
    void cachedSnapshotValue();
    void toggleLabels_data();
    void toggleLabels();

    void loadBusyMap_data();
    void loadBusyMap();
    void markAndClearBusy();
    void freshBusy_data();
    void freshBusy();
    void concurrentProcessesLoseNoMark();
    void killedHolderLeavesNoMark_data();
    void killedHolderLeavesNoMark();

    void notificationSwitch_data();
    void notificationSwitch();
    void notificationShowsServerTextAsText();
    void notificationShowsOneLineOfPlainText();
    void reloadControlsAskForEveryKind();

private:
    // Builds the credentials record from the fake cloud's own account, so that the values
    // loadCreds returns can be compared with that account. Needs m_cloud, so it works only after
    // initTestCase.
    QJsonObject demo(const QString& channel = QStringLiteral("skyvane")) const
    {
        return demoRecord(m_cloud->account, channel);
    }
    // Seconds since 1970 with the milliseconds as a fraction, the unit that marks and snapshots
    // use for their times. The tests rely on the clock standing still between calls, so that a
    // time stored by the client can be compared with a later now().
    double now() const { return m_clock.now().toMSecsSinceEpoch() / 1000.0; }

    // Deletes the directory when destroyed. As the first member it is destroyed last, so the
    // directory outlasts the other fixtures.
    QTemporaryDir m_root;
    // Holds the process id, so that two runs at the same time work in different keychain scopes.
    // Child processes are handed the same scope.
    QString m_scope;
    // Created in initTestCase and destroyed in cleanupTestCase, so it does not exist outside the
    // run of the tests.
    std::unique_ptr<Cloud> m_cloud;
    NotificationServer m_notes;
    // Collects requests as text, with the kind of request and its target joined by a colon.
    ReloadListener m_reloads;
    // Set to the real time before each test: the fake cloud checks time stamps.
    VirtualClock m_clock{QDateTime::currentDateTimeUtc()};
};

void WidgetCoreTest::initTestCase()
{
    // A failed check in initTestCase ends the run before any test function, so the tests need not
    // look at the fixtures again.
    QVERIFY(m_root.isValid());
    m_cloud = std::make_unique<Cloud>();
    m_scope = QStringLiteral("test-widgetcore-%1").arg(QCoreApplication::applicationPid());
    // Comes before anything reads or writes settings, so that the tests work on the temporary root
    // and not on a user's own values.
    useLocalSettings(m_root.path(), m_scope);
    // Installs the member as the process-wide clock, by pointer: the client then stamps marks and
    // snapshots with the time that now() returns.
    Clock::setCurrent(&m_clock);
    QVERIFY(m_notes.start());
    QVERIFY(m_reloads.listen());
}

void WidgetCoreTest::cleanupTestCase()
{
    m_notes.stop();
    // These are the keys under which the tests store keychain items. A test that stores an item
    // under another key has to add it here, or the item stays behind after the run.
    for (const char* key :
         {kSharedCredentialsKey, kSnapshotKeychainKey, kBusyMapKey, kLastActionKey, kNotifyEnabledKey})
        sharedKeychainDelete(QString::fromLatin1(key), Keychain::Prompt::never);
    // The clock is a member of this object, so it is taken out of global use before the object,
    // and the clock with it, is destroyed.
    Clock::setCurrent(nullptr);
    // Resets the pointer and so destroys the cloud, unlike the call in init, which resets the
    // cloud's state and keeps the object.
    m_cloud.reset();
}

void WidgetCoreTest::init()
{
    m_cloud->reset();
    // Also undoes the steps of an earlier test: markAndClearBusy moves the clock ahead by 1.75 s
    // in all.
    m_clock.setNow(QDateTime::currentDateTimeUtc());
    // Tests compare the whole list or its size, so entries from an earlier row would count as
    // results of the next one.
    m_notes.received.clear();
    m_reloads.received.clear();
}

// --- Credentials ---

void WidgetCoreTest::loadCredsFromKeychain_data()
{
    using namespace constants;
    QTest::addColumn<QByteArray>("keychain"); // the record's text; null: no item
    QTest::addColumn<std::optional<Creds>>("expected");

    // The base record names asc because a missing or unknown channel is read as skyvane. With
    // skyvane as the base, a channel that was read could not be told from one that fell back.
    const QJsonObject full = demo(QStringLiteral("asc"));
    Creds creds;
    {
        // The account has a mutex of its own; the inner block holds it only while the fields are
        // copied and lets go before the rows are built.
        QMutexLocker lock(&m_cloud->account.mutex);
        creds.sdkToken = m_cloud->account.sdkToken;
        creds.asdId = m_cloud->account.asdId;
        creds.dtspId = m_cloud->account.dtspId;
        creds.vin = m_cloud->account.vehicles.first().vin;
        creds.pin = m_cloud->account.controlPin;
        creds.phone = m_cloud->account.phone;
    }
    creds.channel = ControlChannel::asc;
    creds.platform = 1;
    // Copies the full record with a single member changed and returns its text. An Undefined value
    // takes the member out, which keeps "missing" apart from a stored null.
    const auto with = [&full](const QString& key, const QJsonValue& value) {
        QJsonObject record = full;
        if (value.isUndefined())
            record.remove(key);
        else
            record.insert(key, value);
        return json(record);
    };
    // Gives the base credentials with one field replaced, the field being named by a pointer to
    // member: changed(&Creds::platform, qint64(2)) differs from creds in platform alone.
    const auto changed = [&creds](auto field, auto value) {
        Creds c = creds;
        c.*field = value;
        return std::optional<Creds>(c);
    };

    QTest::newRow("complete") << json(full) << std::optional<Creds>(creds);
    QTest::newRow("no item") << QByteArray() << std::optional<Creds>();
    QTest::newRow("not JSON") << QByteArray("{sdk") << std::optional<Creds>();
    QTest::newRow("a JSON array") << QByteArray("[{}]") << std::optional<Creds>();
    // In this row and those down to "PIN with NUL" one bad value makes the whole record unusable:
    // a required text that is missing, empty, null or not text, or a text with a control character
    // in it.
    QTest::newRow("no phone") << with(sharedPhoneKey(), QJsonValue::Undefined) << std::optional<Creds>();
    QTest::newRow("SDK token a number") << with(sharedSdkTokenKey(), 7) << std::optional<Creds>();
    QTest::newRow("dtspId empty") << with(sharedDtspIdKey(), "") << std::optional<Creds>();
    QTest::newRow("VIN null") << with(vinKey(), QJsonValue::Null) << std::optional<Creds>();
    // Were such a text put into a request header, its line break would begin a new header line;
    // the expected answer is no credentials at all, not a shortened token.
    QTest::newRow("SDK token with CR LF") << with(sharedSdkTokenKey(), "s\r\nX-Injected: 1") << std::optional<Creds>();
    QTest::newRow("asdId with LF") << with(sharedAsdIdKey(), "a\nX-Injected: 1") << std::optional<Creds>();
    QTest::newRow("VIN with CR") << with(vinKey(), "V\r1") << std::optional<Creds>();
    // The literal is split because "\034" would be read as one octal escape. The length 5 covers
    // 1, 2, NUL, 3 and 4; without it the text would end at the NUL.
    QTest::newRow("PIN with NUL") << with(sharedPinKey(),
                                          QString::fromUtf8("12\0"
                                                            "34",
                                                            5))
                                  << std::optional<Creds>();
    QTest::newRow("platform 2") << with(platformKey(), 2) << changed(&Creds::platform, qint64(2));
    // QJsonDocument writes a whole number without a fraction, so the text is patched: the record
    // is built with 9, then ":9" becomes ":2.0". A whole number counts as such however it is
    // written.
    QTest::newRow("platform 2.0") << QByteArray(with(platformKey(), 9).replace(":9", ":2.0"))
                                  << changed(&Creds::platform, qint64(2));
    // Unlike the required texts, an unusable platform does not spoil the record: a text, a
    // fraction, a Boolean or no value at all gives 1.
    QTest::newRow("platform text 0") << with(platformKey(), "0") << changed(&Creds::platform, qint64(1));
    QTest::newRow("platform 2.5") << with(platformKey(), 2.5) << changed(&Creds::platform, qint64(1));
    QTest::newRow("platform true") << with(platformKey(), true) << changed(&Creds::platform, qint64(1));
    QTest::newRow("platform missing") << with(platformKey(), QJsonValue::Undefined)
                                      << changed(&Creds::platform, qint64(1));
    // The PIN is optional: an empty or non-text value gives credentials without a PIN. Only a PIN
    // with a control character, as in the NUL row above, rejects the record.
    QTest::newRow("PIN empty") << with(sharedPinKey(), "") << changed(&Creds::pin, std::optional<QString>());
    QTest::newRow("PIN a number") << with(sharedPinKey(), 1234) << changed(&Creds::pin, std::optional<QString>());
    // Two tolerated gaps in one row: an empty asdId stays empty, and a record without a channel
    // gets skyvane.
    QTest::newRow("asdId and channel empty") << QByteArray(json([&] {
        QJsonObject record = full;
        record.insert(sharedAsdIdKey(), "");
        record.remove(sharedChannelKey());
        return record;
    }()))
                                             << [&] {
                                                    Creds c = creds;
                                                    c.asdId.clear();
                                                    c.channel = ControlChannel::skyvane;
                                                    return std::optional<Creds>(c);
                                                }();
    // Channel names are matched with their case, so "ASC" counts as unknown and falls back.
    QTest::newRow("channel ASC") << with(sharedChannelKey(), "ASC") << changed(&Creds::channel, ControlChannel::skyvane);
}

void WidgetCoreTest::loadCredsFromKeychain()
{
    QFETCH(QByteArray, keychain);
    QFETCH(std::optional<Creds>, expected);
    // Clears both places first, so that the row "no item" really finds nothing, whatever the row
    // before it stored.
    clearShared(QString::fromLatin1(kSharedCredentialsKey));
    if (!keychain.isNull())
        sharedKeychainSet(keychain, QString::fromLatin1(kSharedCredentialsKey));

    const std::optional<Creds> creds = loadCreds();
    // QCOMPARE returns from the method on a mismatch, so the block below reads creds only when it
    // holds a value.
    QCOMPARE(creds.has_value(), expected.has_value());
    if (expected) {
        QCOMPARE(creds->sdkToken, expected->sdkToken);
        QCOMPARE(creds->asdId, expected->asdId);
        QCOMPARE(creds->dtspId, expected->dtspId);
        QCOMPARE(creds->vin, expected->vin);
        QCOMPARE(creds->pin, expected->pin);
        QCOMPARE(creds->phone, expected->phone);
        QCOMPARE(creds->channel, expected->channel);
        QCOMPARE(creds->platform, expected->platform);
    }
}

// The app keeps the record in the keychain alone: a copy left in the suite is stale,
// whether it is complete or broken.
void WidgetCoreTest::staleSuiteCopyIsNeverRead()
{
    const QString key = QString::fromLatin1(kSharedCredentialsKey);
    QJsonObject stale = demo();
    stale.insert(constants::sharedDtspIdKey(), QStringLiteral("old-dtsp"));
    QJsonObject broken = demo();
    broken.remove(constants::sharedPhoneKey());

    storeRecord(demo());
    // Each copy would show if it were read: the complete one through its dtspId "old-dtsp", the
    // broken one by yielding no credentials, since its phone is gone.
    for (const QJsonObject& copy : {stale, broken}) {
        suite().setValue(key, json(copy));
        const std::optional<Creds> creds = loadCreds();
        QVERIFY(creds);
        QCOMPARE(creds->dtspId, m_cloud->account.dtspId);
    }
    // With the keychain item deleted only the complete suite copy is left. loadCreds must still
    // return nothing, which shows that the suite is not a fallback either.
    sharedKeychainDelete(key, Keychain::Prompt::never);
    suite().setValue(key, json(stale));
    QVERIFY(!loadCreds());
    suite().remove(key);
}

// --- Request core ---

void WidgetCoreTest::orderedJSON_data()
{
    QTest::addColumn<ParamList>("pairs");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << ParamList() << QStringLiteral("{}");
    // A slash is written as \/, so the text x/y comes out as x\/y; the number gets no quotes.
    QTest::newRow("text with a slash, then a number")
        << ParamList{{QStringLiteral("a"), QStringLiteral("x/y")}, {QStringLiteral("b"), qint64(15)}}
        << QStringLiteral(R"({"a":"x\/y","b":15})");
    // A QJsonObject could express neither point, as it sorts its keys and holds each key once. The
    // pairs are therefore written from a list, in the order given and with repeats.
    QTest::newRow("order kept, duplicates written") << ParamList{{QStringLiteral("z"), QStringLiteral("1")},
                                                                 {QStringLiteral("a"), qint64(-2)},
                                                                 {QStringLiteral("z"), QStringLiteral("3")}}
                                                    << QStringLiteral(R"({"z":"1","a":-2,"z":"3"})");
    QTest::newRow("anything else is null")
        << ParamList{{QStringLiteral("k"), ParamValue()}} << QStringLiteral(R"({"k":null})");
    QTest::newRow("escapes and UTF-8") << ParamList{{QStringLiteral("名\""), QStringLiteral("锁\\\n\t")}}
                                       << QStringLiteral(R"({"名\"":"锁\\\n\t"})");
}

void WidgetCoreTest::orderedJSON()
{
    QFETCH(ParamList, pairs);
    QFETCH(QString, expected);
    QCOMPARE(WidgetCarClient::orderedJSON(pairs), expected);
    // The result equals expected by now, so parsing expected shows that the result is valid JSON,
    // also with escapes or repeated names.
    if (!pairs.isEmpty())
        QVERIFY(QJsonDocument::fromJson(expected.toUtf8()).isObject());
}

void WidgetCoreTest::codeRandomAndCut()
{
    // A code counts as 200 if it is the number 200 or exactly the text "200". "0200" fails
    // although it has the same numeric value, and so do true and a missing value.
    QVERIFY(isCode200(200));
    QVERIFY(isCode200(QStringLiteral("200")));
    QVERIFY(!isCode200(QStringLiteral("0200")));
    QVERIFY(!isCode200(201));
    QVERIFY(!isCode200(QJsonValue(QJsonValue::Undefined)));
    QVERIFY(!isCode200(true));

    // Matches the empty string too, so the length is compared before the characters.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]*$"));
    // A byte gives two hex digits, so the odd counts 5 and 1 need half a byte and check that the
    // text is neither rounded up nor down.
    for (const int count : {32, 5, 1}) {
        const QString text = randomHex(count);
        QCOMPARE(text.size(), count);
        QVERIFY2(hex.match(text).hasMatch(), qPrintable(text));
    }
    // Zero and negative counts give an empty text instead of an error.
    QCOMPARE(randomHex(0), QString());
    QCOMPARE(randomHex(-3), QString());
    // With 32 random digits, two equal results by chance can be ruled out in practice, so equality
    // would mean that the text is not random.
    QVERIFY(randomHex(32) != randomHex(32));
    QCOMPARE(requestIdPrefix().size(), 32);
    QVERIFY(hex.match(requestIdPrefix()).hasMatch());
    // Two calls give the same value: unlike randomHex, the prefix stays fixed while the process
    // runs.
    QCOMPARE(requestIdPrefix(), requestIdPrefix());

    // The limit is 220 characters: a text of 220 is returned unchanged, one of 221 becomes its
    // first 220 characters and an ellipsis, which is 221 characters again.
    QCOMPARE(cutBody(QString(220, u'a')), QString(220, u'a'));
    QCOMPARE(cutBody(QString(221, u'a')), QString(220, u'a') + QChar(0x2026));
}

void WidgetCoreTest::sendAnswers_data()
{
    QTest::addColumn<SimAnswer>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isObject");
    // An error status does not make send fail: status, text and parsed object are returned as for
    // a success.
    QTest::newRow("object at 500") << SimAnswer::json({{"a", 1}}, 500) << 500 << QStringLiteral(R"({"a":1})") << true;
    // Valid JSON that is not an object is available as text only; the json member stays empty.
    QTest::newRow("array") << SimAnswer::raw(200, "[1,2]", QStringLiteral("application/json")) << 200
                           << QStringLiteral("[1,2]") << false;
    // The bytes ff and fe never occur in UTF-8. The whole text then comes out empty, with no
    // replacement characters and without the readable "{}" at its end.
    QTest::newRow("not UTF-8") << SimAnswer::raw(502, QByteArray("\xff\xfe{}", 4)) << 502 << QString() << false;
}

void WidgetCoreTest::sendAnswers()
{
    QFETCH(SimAnswer, answer);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(bool, isObject);
    const QString path = QStringLiteral("/raw-answer");
    m_cloud->sim().script(path, answer, 1);
    // waitForTask blocks until the request is done, so the checks below see the finished answer
    // and the request that the fake cloud recorded.
    const HTTPResult result =
        waitForTask(send(QStringLiteral("http://127.0.0.1:%1%2").arg(m_cloud->sim().port()).arg(path),
                         QStringLiteral("POST"), {}, QStringLiteral("{}")));
    QCOMPARE(result.status, status);
    QCOMPARE(result.text, text);
    QCOMPARE(result.json.has_value(), isObject);
    QCOMPARE(m_cloud->sim().recorded().last().body, QByteArray("{}"));
}

void WidgetCoreTest::sendRefusesBadURL()
{
    // The bracket opens an IPv6 address that is never closed, so the address cannot be parsed.
    // send and waitForTask both run inside the lambda, so the Failure is caught whichever of them
    // throws it.
    const QString message =
        failureOf([] { waitForTask(send(QStringLiteral("http://[bad"), QStringLiteral("POST"), {}, std::nullopt)); });
    QCOMPARE(message, QStringLiteral("URL 无效"));
    // No request may have gone out before the failure. This relies on init having reset the cloud,
    // and with it the list of recorded requests.
    QVERIFY(m_cloud->sim().recorded().isEmpty());
}

// --- Snapshot ---

void WidgetCoreTest::writeSnapshot_data()
{
    using namespace constants;
    QTest::addColumn<QByteArray>("suiteCopy"); // null: none
    QTest::addColumn<QByteArray>("keychainCopy"); // null: none
    QTest::addColumn<QJsonObject>("status");
    QTest::addColumn<QJsonObject>("expected"); // members of the written snapshot

    const QJsonObject names{{"carName", "小蓝"}, {"plate", "沪A12345"}};
    // Gives a status in which the four windows share one value and every other member is missing.
    const auto windows = [](const QJsonValue& v) {
        return QJsonObject{
            {windowFrontLeftKey(), v}, {windowFrontRightKey(), v}, {windowRearLeftKey(), v}, {windowRearRightKey(), v}};
    };
    QJsonObject parked = SimCar::startingStatus();

    // A status carries no car name or plate; these come from the snapshot stored before, and with
    // none stored they are written as empty texts.
    QTest::newRow("nothing stored") << QByteArray() << QByteArray() << parked
                                    << QJsonObject{{"carName", ""},       {"plate", ""},           {"doorLock", "0"},
                                                   {"odometer", "12345"}, {"windowsClosed", true}, {"online", true}};
    QTest::newRow("names from the keychain copy")
        << QByteArray() << json(names) << parked << QJsonObject{{"carName", "小蓝"}, {"plate", "沪A12345"}};
    // The suite copy is used as a whole and not merged: the plate comes out empty although the
    // keychain copy has one.
    QTest::newRow("the suite copy first")
        << json({{"carName", "A"}}) << json(names) << parked << QJsonObject{{"carName", "A"}, {"plate", ""}};
    // A copy that is not a JSON object counts as absent, so the names come from the keychain copy.
    QTest::newRow("a broken suite copy falls through")
        << QByteArray("[1]") << json(names) << parked << QJsonObject{{"carName", "小蓝"}};
    // The number 2 means closed just as the text "2" does. Members missing from the status are
    // still written: online as false, the others as empty texts.
    QTest::newRow("window numbers, no online, no engine")
        << QByteArray() << QByteArray() << windows(2)
        << QJsonObject{{"windowsClosed", true}, {"online", false}, {"engineState", ""}, {"doorLock", ""}};
    // One window that is not 2 is enough for windowsClosed to be false. The row also shows numbers
    // being converted: online 1 becomes true, seat heating 3 becomes the text "3".
    QTest::newRow("one window open") << QByteArray() << QByteArray() << [&] {
        QJsonObject s = windows("2");
        s.insert(windowRearLeftKey(), "1");
        s.insert(onlineKey(), 1);
        s.insert(driverSeatHeatKey(), 3);
        return s;
    }() << QJsonObject{{"windowsClosed", false}, {"online", true}, {"dSeatHeatingState", "3"}};
}

void WidgetCoreTest::writeSnapshot()
{
    QFETCH(QByteArray, suiteCopy);
    QFETCH(QByteArray, keychainCopy);
    QFETCH(QJsonObject, status);
    QFETCH(QJsonObject, expected);
    storeSnapshot(suiteCopy, keychainCopy);

    // The qualifier is needed: inside this class the plain name means the test method. The stored
    // snapshot must be in place before the call, since the names are taken from it.
    WidgetCarClient::writeSnapshot(status, &suite());

    const QJsonObject written = objectOf(suite().dataValue(QString::fromLatin1(kSnapshotKey)));
    // The number of members is fixed and does not depend on the status, so a status with little in
    // it still writes all 14.
    QCOMPARE(written.size(), 14);
    // Rows list only the members they are about; one that was not written reads as Undefined and
    // fails the comparison.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(written.value(it.key()), it.value());
    QCOMPARE(written.value("updatedAt").toDouble(), now());
    // Both places must hold the same snapshot, its time included, so that a reader gets the same
    // answer from either.
    QCOMPARE(objectOf(sharedKeychainData(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never)), written);
    QVERIFY(m_reloads.received.isEmpty());
}

void WidgetCoreTest::writeSnapshotWithoutSuite()
{
    storeSnapshot(json({{"carName", "旧"}}), QByteArray());
    // A null suite means that only the keychain copy is read and written. The suite's old name
    // stays where it is and is not carried over, so the keychain copy gets an empty carName.
    WidgetCarClient::writeSnapshot(SimCar::startingStatus(), nullptr);
    QCOMPARE(objectOf(suite().dataValue(QString::fromLatin1(kSnapshotKey))), QJsonObject({{"carName", "旧"}}));
    const QJsonObject keychain =
        objectOf(sharedKeychainData(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never));
    QCOMPARE(keychain.value("carName"), QJsonValue(""));
    QCOMPARE(keychain.value("doorLock"), QJsonValue("0"));
}

void WidgetCoreTest::writeLateSnapshot_data()
{
    // Times are seconds before now; the status was asked for 12 s ago.
    QTest::addColumn<QJsonObject>("suiteCopy"); // empty: none
    QTest::addColumn<QJsonObject>("keychainCopy"); // empty: none
    QTest::addColumn<bool>("withSuite");
    QTest::addColumn<QString>("carName"); // of the written snapshot; null: dropped
    // Takes an age in place of a time; writeLateSnapshot turns it into a time when the row runs.
    const auto stored = [](const char* name, double age) {
        return QJsonObject{{"carName", name}, {"updatedAt", age}};
    };
    // An hour is more than the 12 s since the status was asked for, so the stored snapshot is
    // older and gets replaced; the name A, from the suite copy, is kept.
    QTest::newRow("stored before the fetch") << stored("A", 3600) << stored("K", 3600) << true << "A";
    // Equal times do not count as newer: the stored snapshot and the request are both 12 s old,
    // and the write goes ahead.
    QTest::newRow("stored as the fetch began") << stored("A", 12) << QJsonObject() << true << "A";
    // Stored half a second after the status was asked for, so the late status is dropped. The null
    // QString stands for that, while the empty but non-null text in the next row means written
    // without a name.
    QTest::newRow("stored after the fetch began") << stored("A", 11.5) << stored("A", 11.5) << true << QString();
    QTest::newRow("nothing stored") << QJsonObject() << QJsonObject() << true << "";
    // A snapshot without a time cannot be shown to be newer, so it does not hold up the write.
    QTest::newRow("suite copy without a time") << QJsonObject{{"carName", "A"}} << QJsonObject() << true << "A";
    // With no suite copy the keychain copy decides, and at 2 s old it is newer than the request.
    QTest::newRow("only a newer keychain copy") << QJsonObject() << stored("K", 2) << true << QString();
    QTest::newRow("no suite, newer keychain copy") << QJsonObject() << stored("K", 2) << false << QString();
    QTest::newRow("no suite, older keychain copy") << QJsonObject() << stored("K", 60) << false << "K";
}

// A status that arrives late never replaces a snapshot stored after it was asked for.
void WidgetCoreTest::writeLateSnapshot()
{
    QFETCH(QJsonObject, suiteCopy);
    QFETCH(QJsonObject, keychainCopy);
    QFETCH(bool, withSuite);
    QFETCH(QString, carName);
    // Turns an age into a time: with an age of 60, updatedAt becomes now() - 60. This happens here
    // and not in the table because init sets the clock again after the table is built. An empty
    // object becomes null bytes, which storeSnapshot leaves out.
    const auto dated = [this](QJsonObject copy) {
        if (copy.contains("updatedAt"))
            copy.insert("updatedAt", now() - copy.value("updatedAt").toDouble());
        return copy.isEmpty() ? QByteArray() : json(copy);
    };
    storeSnapshot(dated(suiteCopy), dated(keychainCopy));
    // Kept as raw bytes, so that a dropped write can be shown to have left both copies exactly as
    // they were, not just equal in meaning.
    const std::optional<QByteArray> suiteBefore = suite().dataValue(QString::fromLatin1(kSnapshotKey));
    const std::optional<QByteArray> keychainBefore =
        sharedKeychainData(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);

    // The last argument is the time at which the status was asked for, and the return value tells
    // whether the snapshot was written or dropped.
    const bool wrote = WidgetCarClient::writeSnapshot(SimCar::startingStatus(), withSuite ? &suite() : nullptr,
                                                      now() - 12);

    QCOMPARE(wrote, !carName.isNull());
    const QJsonObject keychain =
        objectOf(sharedKeychainData(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never));
    // Tests for null and not for empty, because an empty name is a valid result of a write.
    if (carName.isNull()) {
        QCOMPARE(suite().dataValue(QString::fromLatin1(kSnapshotKey)), suiteBefore);
        QCOMPARE(sharedKeychainData(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never),
                 keychainBefore);
        return;
    }
    QCOMPARE(keychain.value("carName"), QJsonValue(carName));
    QCOMPARE(keychain.value("updatedAt").toDouble(), now());
    QCOMPARE(keychain.value("doorLock"), QJsonValue("0"));
    if (withSuite)
        QCOMPARE(objectOf(suite().dataValue(QString::fromLatin1(kSnapshotKey))), keychain);
    else
        QCOMPARE(suite().dataValue(QString::fromLatin1(kSnapshotKey)), suiteBefore);
    QVERIFY(m_reloads.received.isEmpty());
}

void WidgetCoreTest::cachedSnapshotValue_data()
{
    QTest::addColumn<QByteArray>("suiteCopy");
    QTest::addColumn<QByteArray>("keychainCopy");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    const QByteArray keychain = json({{"engineState", "1"}, {"windowsClosed", true}});
    // A readable suite copy answers alone: as it lacks engineState the result is empty, although
    // the keychain copy has "1".
    QTest::newRow("suite copy lacks the key") << json({{"doorLock", "0"}}) << keychain << "engineState"
                                              << "";
    // Values are returned as text, so a stored true becomes "1" and a stored false "0", the form
    // in which the status gives its flags.
    QTest::newRow("a stored true") << json({{"windowsClosed", true}}) << QByteArray() << "windowsClosed"
                                   << "1";
    QTest::newRow("a stored false") << json({{"windowsClosed", false}}) << QByteArray() << "windowsClosed"
                                    << "0";
    QTest::newRow("keychain copy only") << QByteArray() << keychain << "engineState"
                                        << "1";
    // Valid JSON, but a text and not an object, so the suite copy is passed over and the keychain
    // copy answers.
    QTest::newRow("suite copy not an object") << QByteArray("\"x\"") << keychain << "engineState"
                                              << "1";
    QTest::newRow("a number") << json({{"dSeatHeatingState", 2}}) << QByteArray() << "dSeatHeatingState"
                              << "2";
    QTest::newRow("nothing stored") << QByteArray() << QByteArray() << "engineState"
                                    << "";
}

void WidgetCoreTest::cachedSnapshotValue()
{
    QFETCH(QByteArray, suiteCopy);
    QFETCH(QByteArray, keychainCopy);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    storeSnapshot(suiteCopy, keychainCopy);
    QCOMPARE(WidgetCarClient::cachedSnapshotValue(key), expected);
}

void WidgetCoreTest::toggleLabels_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QJsonObject>("snapshot"); // empty: none stored
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("symbol");

    // A null field leaves the snapshot empty, which toggleLabels takes as nothing stored; the
    // value given with it is then ignored.
    const auto row = [](const char* name, const char* id, const char* field, const QJsonValue& value, const char* title,
                        const char* symbol) {
        QJsonObject snapshot;
        if (field)
            snapshot.insert(QLatin1String(field), value);
        QTest::newRow(name) << QString::fromUtf8(id) << snapshot << QString::fromUtf8(title)
                            << QString::fromUtf8(symbol);
    };
    // The title names what a tap will do, not the present state: airState "0" means that the air
    // conditioning runs, so the label offers to switch it off.
    row("air on", "air", "airState", "0", "关空调", "snowflake");
    row("air off", "air", "airState", "1", "开空调", "snowflake");
    row("air unknown", "air", nullptr, {}, "开空调", "snowflake");
    row("engine 1", "engine", "engineState", "1", "熄火", "power");
    // 2 counts as running just as 1 does, and a number as well as a text. "0", "-" and an empty
    // value count as off.
    row("engine 2", "engine", "engineState", 2, "熄火", "power");
    row("engine 0", "engine", "engineState", "0", "启动", "power");
    row("engine -", "engine", "engineState", "-", "启动", "power");
    row("engine empty", "engine", "engineState", "", "启动", "power");
    row("windows closed", "windows", "windowsClosed", true, "开窗", "arrow.down.to.line");
    row("windows open", "windows", "windowsClosed", false, "关窗", "arrow.up.to.line");
    // An unknown state is treated like open windows, so the label offers to close them.
    row("windows unknown", "windows", nullptr, {}, "关窗", "arrow.up.to.line");
    // The label says what the sunroof toggle will do: close for anything but closed or no value.
    row("sunroof 7", "sunroof", "sunroofOperateState", "7", "关天窗", "sun.min");
    row("sunroof 6", "sunroof", "sunroofOperateState", "6", "关天窗", "sun.min");
    row("sunroof 1", "sunroof", "sunroofOperateState", "1", "关天窗", "sun.min");
    row("sunroof 8", "sunroof", "sunroofOperateState", "8", "关天窗", "sun.min");
    row("sunroof 0", "sunroof", "sunroofOperateState", "0", "关天窗", "sun.min");
    row("sunroof 3", "sunroof", "sunroofOperateState", "3", "关天窗", "sun.min");
    row("sunroof 2", "sunroof", "sunroofOperateState", "2", "开天窗", "sun.max");
    row("sunroof -", "sunroof", "sunroofOperateState", "-", "开天窗", "sun.max");
    row("sunroof empty", "sunroof", "sunroofOperateState", "", "开天窗", "sun.max");
    row("sunroof unknown", "sunroof", nullptr, {}, "开天窗", "sun.max");
    row("seat 2", "seatHeat", "dSeatHeatingState", 2, "加热关", "flame");
    // Seat heating is on when the value reads as a whole number above zero: "+1" does, while -2 is
    // not above zero and neither 1.5 nor " 1" is taken as a whole number.
    row("seat +1", "seatHeat", "dSeatHeatingState", "+1", "加热关", "flame");
    row("seat 0", "seatHeat", "dSeatHeatingState", "0", "加热开", "flame.fill");
    row("seat -2", "seatHeat", "dSeatHeatingState", "-2", "加热开", "flame.fill");
    row("seat 1.5", "seatHeat", "dSeatHeatingState", 1.5, "加热开", "flame.fill");
    row("seat blank 1", "seatHeat", "dSeatHeatingState", " 1", "加热开", "flame.fill");
    row("seat unknown", "seatHeat", nullptr, {}, "加热开", "flame.fill");
    // An id without a label of its own gets itself as the title and a circle as the symbol,
    // whatever the snapshot holds.
    row("find", "find", "engineState", "1", "find", "circle");
    // Ids are compared with their case, so "Air" is not the air toggle, even with a stored
    // airState.
    row("case counts", "Air", "airState", "0", "Air", "circle");
}

void WidgetCoreTest::toggleLabels()
{
    QFETCH(QString, id);
    QFETCH(QJsonObject, snapshot);
    QFETCH(QString, title);
    QFETCH(QString, symbol);
    storeSnapshot(snapshot.isEmpty() ? QByteArray() : json(snapshot), QByteArray());
    // The outer parentheses keep the comma inside the braces from splitting the macro's argument
    // in two.
    QCOMPARE(toggleLabel(id), (ToggleLabel{title, symbol}));
}

// --- Busy marks ---

void WidgetCoreTest::loadBusyMap_data()
{
    QTest::addColumn<QVariant>("suiteValue"); // invalid: none
    QTest::addColumn<QByteArray>("keychain"); // null: none
    QTest::addColumn<QVariantMap>("expected");
    const QByteArray keychain = R"({"air":12.5})";
    // Whole numbers and fractions both come out as doubles, and the keychain copy is not merged
    // in: its "air" does not appear.
    QTest::newRow("suite dictionary") << QVariant(QVariantMap{{"lock", 10.25}, {"find", qint64(11)}}) << keychain
                                      << QVariantMap{{"lock", 10.25}, {"find", 11.0}};
    // One value that is not a number makes the whole suite map unusable, so the good mark "lock"
    // goes too and the keychain map is returned.
    QTest::newRow("a text value in the suite")
        << QVariant(QVariantMap{{"lock", 10.0}, {"air", "x"}}) << keychain << QVariantMap{{"air", 12.5}};
    QTest::newRow("suite holds a list") << QVariant(QVariantList{1.0}) << keychain << QVariantMap{{"air", 12.5}};
    QTest::newRow("keychain not an object") << QVariant() << QByteArray("[12]") << QVariantMap();
    // The same rule holds for the keychain map; as there is nothing further to fall back to, the
    // result is empty.
    QTest::newRow("keychain with a text value") << QVariant() << QByteArray(R"({"a":1,"b":"2"})") << QVariantMap();
    QTest::newRow("nothing stored") << QVariant() << QByteArray() << QVariantMap();
}

void WidgetCoreTest::loadBusyMap()
{
    QFETCH(QVariant, suiteValue);
    QFETCH(QByteArray, keychain);
    QFETCH(QVariantMap, expected);
    const QString key = QString::fromLatin1(kBusyMapKey);
    clearShared(key);
    if (suiteValue.isValid())
        suite().setValue(key, suiteValue);
    if (!keychain.isNull())
        sharedKeychainSet(keychain, key);
    QVariantMap loaded;
    // busyMap returns marks whatever their age: the times in these rows lie seconds after 1970.
    // Leaving out old marks is the job of filterFreshBusy and heldBusy.
    const BusyMap map = WidgetSettings::busyMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        loaded.insert(it.key(), it.value());
    QCOMPARE(loaded, expected);
}

void WidgetCoreTest::markAndClearBusy()
{
    const QString key = QString::fromLatin1(kBusyMapKey);
    const QString lastAction = QString::fromLatin1(kLastActionKey);
    clearShared(key);
    clearShared(lastAction);
    const QString widget = QStringLiteral("ReloadTimelines:TovrenCarWidget");
    const auto keychainMap = [&key] { return objectOf(sharedKeychainData(key, Keychain::Prompt::never)); };

    const double first = now();
    markBusy(QStringLiteral("lock"));
    QCOMPARE(suite().value(key), QVariant(QVariantMap{{"lock", first}}));
    // Held by this process until cleared.
    const QString holders = QString::fromLatin1(kBusyHoldersKey);
    // The holder is stored as a process id, next to the marks and under a key of its own. heldBusy
    // can then tell a mark whose process has ended from one still in use.
    QCOMPARE(suite().value(holders).toMap().value(QStringLiteral("lock")),
             QVariant(qint64(QCoreApplication::applicationPid())));
    QCOMPARE(keychainMap(), QJsonObject({{"lock", first}}));
    // The request reaches the listener through the event loop, so the check is repeated until it
    // arrives.
    QTRY_COMPARE(m_reloads.received, QStringList{widget});

    // Gives the second marks another time than the first, so that marking "lock" again can be seen
    // to replace its old time.
    m_clock.advance(std::chrono::milliseconds(1500));
    markBusy(QStringLiteral("air"));
    markBusy(QStringLiteral("lock"));
    const QVariantMap both{{"lock", now()}, {"air", now()}};
    QCOMPARE(suite().value(key), QVariant(both));
    QCOMPARE(WidgetSettings::busyMap().value(QStringLiteral("lock")), now());

    m_clock.advance(std::chrono::milliseconds(250));
    // Waits for the requests of all three marks before the list is cleared. One that came in later
    // would spoil the comparison after clearBusy.
    QTRY_COMPARE(m_reloads.received.size(), 3);
    m_reloads.received.clear();
    // This id was never marked. The marks stay as they are, but the time of the last action is
    // still written and a reload is still asked for.
    clearBusy(QStringLiteral("roofTilt"));
    QCOMPARE(suite().value(key), QVariant(both));
    QCOMPARE(keychainMap().size(), 2);
    QCOMPARE(suite().doubleValue(lastAction), now());
    const std::optional<QString> text = sharedKeychainString(lastAction, Keychain::Prompt::never);
    QVERIFY(text);
    // In short form, a time of ten digits before the point would be written with an exponent and
    // lose its last digits; the text must hold the number in full.
    QVERIFY2(!text->contains(u'e'), qPrintable(*text));
    QCOMPARE(text->toDouble(), now());
    QTRY_COMPARE(m_reloads.received, QStringList{widget});

    // Removes the mark, its holder and its entry in the keychain, while "air" keeps the time at
    // which it was marked.
    clearBusy(QStringLiteral("lock"));
    QCOMPARE(suite().value(key), QVariant(QVariantMap{{"air", both.value("air")}}));
    QVERIFY(!suite().value(holders).toMap().contains(QStringLiteral("lock")));
    QCOMPARE(keychainMap(), QJsonObject({{"air", both.value("air").toDouble()}}));
}

void WidgetCoreTest::freshBusy_data()
{
    QTest::addColumn<QVariantMap>("ages"); // id -> seconds before now (negative: ahead)
    QTest::addColumn<QStringList>("fresh");
    QTest::newRow("61 s old") << QVariantMap{{"lock", 61.0}} << QStringList();
    // The limit itself still counts: a mark is fresh up to and including 60 s.
    QTest::newRow("60 s old") << QVariantMap{{"lock", 60.0}} << QStringList{"lock"};
    // A mark from the future counts as fresh, so a clock that was set back does not drop marks at
    // once.
    QTest::newRow("ahead of now") << QVariantMap{{"lock", -30.0}} << QStringList{"lock"};
    QTest::newRow("mixed") << QVariantMap{{"air", 0.5}, {"find", 3600.0}, {"trunk", 59.9}}
                           << QStringList{"air", "trunk"};
}

void WidgetCoreTest::freshBusy()
{
    QFETCH(QVariantMap, ages);
    QFETCH(QStringList, fresh);
    // A fixed time makes the limit exact: the fraction .25 and the age 60 are held exactly in a
    // double, so no rounding moves the mark across the limit.
    const double at = 1772611200.25;
    BusyMap map;
    for (auto it = ages.cbegin(); it != ages.cend(); ++it)
        map.insert(it.key(), at - it.value().toDouble());
    QStringList kept = WidgetSettings::filterFreshBusy(map, at).values();
    kept.sort();
    QCOMPARE(kept, fresh);
}

// Both executables mark and clear busy ids at the same moment: every change must
// survive in both copies. (The children run on until the marks they left are checked:
// the marks of a holder that has ended go at the next change.)
void WidgetCoreTest::concurrentProcessesLoseNoMark()
{
    const QString key = QString::fromLatin1(kBusyMapKey);
    constexpr int count = 30;
    const QStringList prefixes{QStringLiteral("app-"), QStringLiteral("widget-"), QStringLiteral("control-")};
    // Changes that overwrite each other show up only by chance, so the race is run several times,
    // each round from an empty map.
    for (int round = 0; round < 4; ++round) {
        clearShared(key);
        std::vector<std::unique_ptr<QProcess>> children;
        // Leaves 1.5 s for the three processes to start. It is taken from the real clock, because
        // the virtual clock exists in this process only.
        const QString start = QString::number(QDateTime::currentMSecsSinceEpoch() + 1500);
        for (const QString& prefix : prefixes) {
            auto child = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(childVariable),
                       QStringList{m_root.path(), m_scope, prefix, QString::number(count), start}.join(u'|'));
            child->setProcessEnvironment(env);
            child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            children.push_back(std::move(child));
        }
        for (auto& child : children)
            child->start(QCoreApplication::applicationFilePath(), {});
        // A failed check returns from the method early. The guard then closes the children's
        // input, so that they end by themselves; declared after the list, it runs before the
        // processes are destroyed.
        const auto endChildren = qScopeGuard([&children] {
            for (auto& child : children) {
                child->closeWriteChannel();
                child->waitForFinished(60000);
            }
        });
        for (auto& child : children) {
            // Data may arrive in pieces, so the loop waits until a whole line is there and fails
            // if nothing comes for a minute.
            while (!child->canReadLine())
                QVERIFY(child->waitForReadyRead(60000));
            QCOMPARE(child->readLine(), QByteArray("done\n"));
        }

        QStringList expected;
        for (const QString& prefix : prefixes) {
            // The children cleared their even ids, so 15 odd ones are left for each of the three
            // prefixes, 45 marks in all.
            for (int i = 1; i < count; i += 2)
                expected << prefix + QString::number(i);
        }
        // The keys of a QVariantMap come in text order, with "app-11" before "app-3", so the
        // expected ids are sorted the same way.
        expected.sort();
        QCOMPARE(suite().value(key).toMap().keys(), expected);
        QStringList inKeychain = objectOf(sharedKeychainData(key, Keychain::Prompt::never)).keys();
        inKeychain.sort();
        QCOMPARE(inKeychain, expected);
        // The children may end only now that both copies have been checked. The exit code then
        // shows that they got through their work without an error.
        for (auto& child : children) {
            child->closeWriteChannel();
            QVERIFY(child->waitForFinished(60000));
            QCOMPARE(child->exitStatus(), QProcess::NormalExit);
            QCOMPARE(child->exitCode(), 0);
        }
    }
}

// A command killed while it held its mark (kill -9: it never clears it) leaves no mark
// that counts, before and after any later change of the marks by a command that runs.
void WidgetCoreTest::killedHolderLeavesNoMark_data()
{
    QTest::addColumn<QString>("then"); // what this process does after the kill
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QStringList>("stored"); // the stored marks afterwards
    // Shows the two views apart: heldBusy no longer counts the dead process's mark, but the stored
    // map keeps it until something changes the marks.
    QTest::newRow("nothing") << QString() << QStringList() << QStringList{"lock"};
    // Any change also sweeps out marks whose holder has ended: after marking "unlock", the stored
    // map no longer has "lock".
    QTest::newRow("another marked") << QStringLiteral("mark unlock") << QStringList{"unlock"}
                                    << QStringList{"unlock"};
    QTest::newRow("another cleared") << QStringLiteral("clear unlock") << QStringList() << QStringList();
    // The mark changes hands: it now belongs to this process, which is running, so it counts
    // again.
    QTest::newRow("the same marked again") << QStringLiteral("mark lock") << QStringList{"lock"}
                                           << QStringList{"lock"};
}

void WidgetCoreTest::killedHolderLeavesNoMark()
{
    QFETCH(QString, then);
    QFETCH(QStringList, held);
    QFETCH(QStringList, stored);
    const QString key = QString::fromLatin1(kBusyMapKey);
    const QString holders = QString::fromLatin1(kBusyHoldersKey);
    clearShared(key);
    // Holders have a key of their own that clearShared(key) does not touch; an entry left by an
    // earlier row would name the wrong process.
    suite().remove(holders);
    // This process's clock and the child's: the child's mark is as fresh as ours.
    m_clock.setNow(QDateTime::currentDateTimeUtc());

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(holdingChildVariable),
               QStringList{m_root.path(), m_scope, QStringLiteral("lock")}.join(u'|'));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(10000));
    while (!child.canReadLine())
        QVERIFY(child.waitForReadyRead(30000));
    QCOMPARE(child.readLine(), QByteArray("marked\n"));
    // While the child runs its mark counts in this process too, which shows that the drop to
    // nothing after the kill comes from the child's end and not from the mark's age.
    QCOMPARE(WidgetSettings::heldBusy(now()), QSet<QString>{QStringLiteral("lock")});
    child.kill(); // SIGKILL
    // Until its parent has waited for it, a killed process still exists as a zombie under its
    // process id, so the wait has to come before the next check.
    QVERIFY(child.waitForFinished(10000)); // and reaped
    QCOMPARE(WidgetSettings::heldBusy(now()), QSet<QString>());

    // "mark unlock" gives a verb and an id. For an empty text SkipEmptyParts gives an empty list
    // and not one empty word, so the block below is skipped.
    const QStringList words = then.split(u' ', Qt::SkipEmptyParts);
    if (!words.isEmpty()) {
        const QString& id = words.at(1);
        if (words.first() == u"mark")
            markBusy(id);
        else
            clearBusy(id);
    }
    // heldBusy returns a set, which has no fixed order, so the ids are sorted before they are
    // compared with the list.
    QStringList heldNow = WidgetSettings::heldBusy(now()).values();
    heldNow.sort();
    QCOMPARE(heldNow, held);
    QCOMPARE(suite().value(key).toMap().keys(), stored);
    QStringList inKeychain = objectOf(sharedKeychainData(key, Keychain::Prompt::never)).keys();
    inKeychain.sort();
    // Left out when this process changed nothing: keychain copies are written in the background,
    // and the child may have been killed before or after its own was written.
    if (!words.isEmpty())
        QCOMPARE(inKeychain, stored);

    // Later changes keep it gone.
    markBusy(QStringLiteral("air"));
    clearBusy(QStringLiteral("air"));
    heldNow = WidgetSettings::heldBusy(now()).values();
    heldNow.sort();
    QCOMPARE(heldNow, held);
    // Marks made here belong to this process, which goes on running, so they are cleared and do
    // not count in later rows.
    for (const QString& id : held)
        clearBusy(id);
}

// --- Notification and reloads ---

void WidgetCoreTest::notificationSwitch_data()
{
    QTest::addColumn<QVariant>("suiteValue"); // invalid: none
    QTest::addColumn<QByteArray>("keychain"); // null: none
    QTest::addColumn<bool>("posted");
    // Notifications are on unless something switches them off.
    QTest::newRow("nothing stored") << QVariant() << QByteArray() << true;
    QTest::newRow("suite false") << QVariant(false) << QByteArray("1") << false;
    QTest::newRow("suite true beats keychain 0") << QVariant(true) << QByteArray("0") << true;
    QTest::newRow("keychain 0") << QVariant() << QByteArray("0") << false;
    QTest::newRow("keychain 1") << QVariant() << QByteArray("1") << true;
    // In the keychain only the text "0" switches notifications off; any other text, even "false",
    // leaves them on.
    QTest::newRow("keychain other text") << QVariant() << QByteArray("false") << true;
    // Only a real Boolean in the suite counts. A text is passed over and the keychain decides,
    // here with "0" and in the next row with "1".
    QTest::newRow("suite text is no Boolean") << QVariant(QStringLiteral("0")) << QByteArray("0") << false;
    QTest::newRow("suite text, keychain 1") << QVariant(QStringLiteral("0")) << QByteArray("1") << true;
}

void WidgetCoreTest::notificationSwitch()
{
    QFETCH(QVariant, suiteValue);
    QFETCH(QByteArray, keychain);
    QFETCH(bool, posted);
    const QString key = QString::fromLatin1(kNotifyEnabledKey);
    clearShared(key);
    if (suiteValue.isValid())
        suite().setValue(key, suiteValue);
    if (!keychain.isNull())
        sharedKeychainSet(keychain, key);
    notify(QStringLiteral("已锁车"));

    // A notice sent after it arrives after it: once it is here, so is the first.
    clearShared(key);
    // The keys were cleared first, so this notice is posted in every row. It marks the end of the
    // wait, because a notice that was not posted could not be waited for.
    notify(QStringLiteral("end"));
    QTRY_VERIFY(!m_notes.received.isEmpty() && m_notes.received.last().body == u"end");
    // Two notes mean that the first was shown as well; one means that only the end marker came
    // through.
    QCOMPARE(m_notes.received.size(), posted ? 2 : 1);
    if (posted)
        QCOMPARE(m_notes.received.first().body, QStringLiteral("已锁车"));
}

void WidgetCoreTest::notificationShowsServerTextAsText()
{
    clearShared(QString::fromLatin1(kNotifyEnabledKey));
    notify(QStringLiteral("车辆拒绝 <b>A&B</b>"));
    QTRY_COMPARE(m_notes.received.size(), 1);
    const NotificationServer::Note& note = m_notes.received.first();
    QCOMPARE(note.summary, QStringLiteral("澄途驭控"));
    QCOMPARE(note.appName, QStringLiteral("澄途驭控"));
    // Notification bodies may contain simple markup, so <, > and & are escaped. The user then sees
    // the tags as the server sent them instead of bold text.
    QCOMPARE(note.body, QStringLiteral("车辆拒绝 &lt;b&gt;A&amp;B&lt;/b&gt;"));
    QVERIFY(note.hints.contains(QStringLiteral("sound-name")));
    // The desktop entry the notification belongs to, by the name of its file.
    QCOMPARE(note.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("tovrencar"));
}

// A server's message cannot add a line of its own under the failure, reverse itself or
// hide a part: the notification shows its visible text on one line.
void WidgetCoreTest::notificationShowsOneLineOfPlainText()
{
    clearShared(QString::fromLatin1(kNotifyEnabledKey));
    // The newline becomes a space. The direction marks, the zero-width characters and the whole
    // escape sequence, including its visible "[2J", disappear, and no space is left at the end
    // from the line separator.
    notify(QStringLiteral("车辆拒绝\n\u202e功成锁上\u202c\u200b\u2028\ufeff\x1b[2J"));
    QTRY_COMPARE(m_notes.received.size(), 1);
    QCOMPARE(m_notes.received.first().body, QStringLiteral("车辆拒绝 功成锁上"));
}

void WidgetCoreTest::reloadControlsAskForEveryKind()
{
    WidgetCarClient::reloadControls();
    // Keeps only the requests for controls, so timeline requests that arrive in between do not
    // disturb the comparison.
    const auto controlReloads = [this] {
        return m_reloads.received.filter(QRegularExpression(QStringLiteral("^ReloadControls:")));
    };
    // One request per kind is expected, in this order, so a kind that the client adds, drops or
    // moves has to be changed here too.
    QStringList expected;
    for (const char* kind :
         {"lock", "air", "engine", "find", "windows", "windowVentilate", "sunroof", "sunroofTilt", "trunk", "seatHeat"})
        expected << QStringLiteral("ReloadControls:com.kavo5512.tovrencar.controls.") + QLatin1String(kind);
    QTRY_COMPARE(controlReloads(), expected);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The child roles are checked before the test object exists, so a child returns without
    // running any test or setting up the fake cloud.
    if (qEnvironmentVariableIsSet(childVariable))
        return runBusyChild(qEnvironmentVariable(childVariable));
    if (qEnvironmentVariableIsSet(holdingChildVariable))
        return runHoldingChild(qEnvironmentVariable(holdingChildVariable));
    WidgetCoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_widgetcore.moc"

/*
 * Tests how a login session and its control PIN are stored and read back: as JSON, as private
 * keychain items, and as a shared record that may also be found in a settings suite. Setup first
 * points settings and keychain at places of the run's own, then clears the stored items before
 * every test and every data row, so that cases do not depend on each other. Nearly all
 * expectations are built from one sample session, either whole or with a single member changed.
 * The program can also start itself as a child process that has no keychain, to check that a
 * failed save is reported.
 */
#include "cloud/controlpin.h"
#include "cloud/session.h"

#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"

#include "cloudsim/testprofile.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "support/storedsettings.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Each text field has a value of its own, so a decoder that swapped two fields would break the
// equality checks. A field added to the session needs a value here, a "missing" row in
// decoding_data() and a higher member count in jsonRoundTripAndEquality().
Session sampleSession()
{
    Session s;
    s.phone = QStringLiteral("13800000000");
    s.accessToken = QStringLiteral("access-TOKEN-7f3a");
    s.refreshToken = QStringLiteral("refresh-TOKEN-91c2");
    s.sdkToken = QStringLiteral("sdk-TOKEN-55d0");
    s.sdkExpire = QStringLiteral("2026-12-31 23:59:59");
    s.asdId = QStringLiteral("asd-1");
    s.dtspId = QStringLiteral("dtsp-1");
    s.vin = QStringLiteral("LTVSOLVANE8000001");
    s.carName = QStringLiteral("索万8");
    s.plate = QStringLiteral("沪A12345");
    s.channel = ControlChannel::asc;
    // This is 2^53 + 1, the first positive whole number a double cannot hold. If it passed through
    // a double anywhere on the way to storage or back, it would return as 9007199254740992 and the
    // comparisons would fail.
    s.platform = 9007199254740993;
    s.iccid = QStringLiteral("8986");
    s.sn = QStringLiteral("SN-1");
    return s;
}

QJsonObject sampleJson()
{
    return QJsonDocument::fromJson(sampleSession().toJson()).object();
}

// Changes one member of the otherwise valid sample, so a row can fail for that member alone.
// Undefined takes the key out, while Null keeps it and writes null: "phone" with Null is a present
// member of the wrong type, not a missing one.
QByteArray jsonWith(const QString& member, const QJsonValue& value)
{
    QJsonObject o = sampleJson();
    if (value.isUndefined())
        o.remove(member);
    else
        o.insert(member, value);
    return QJsonDocument(o).toJson();
}

QString sessionAccount()
{
    return QString::fromLatin1(kSessionAccount);
}

// Child mode: no Secret Service can be reached, so saving the session must say so.
int saveWithoutKeychain()
{
    // The result is turned round for use as an exit code: a save that reports failure gives 0, the
    // outcome the parent process expects, and a save that claims success gives 1.
    return saveSession(sampleSession(), Keychain::Prompt::never) ? 1 : 0;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() once at the
// start and init() before each test. A slot whose name ends in _data supplies the rows for the
// slot of the same name without it.
class SessionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void decoding_data();
    void decoding();
    void jsonRoundTripAndEquality();
    void channelRawValues();
    void keychainPrimitives();
    void unsavedSessionIsReported();
    void loadStoredSession_data();
    void loadStoredSession();
    void clearKeepsThePin();
    void pinStore();
    void pinStoreSkipsBadItems();
    void sharedRecord();
    void recordFallsBackToKeychain();
    void secretsStayInTheKeychain();

private:
    // Looked up on each use and not kept in a member, so the first lookup comes after
    // initTestCase() has set the locations.
    Defaults* suite() const { return Defaults::suite(QString::fromLatin1(kAppGroup)); }
    // Both directories are deleted along with the test object, so as members they last for the
    // whole run. The environment and the settings locations hold only paths into them.
    QTemporaryDir m_root;
    QTemporaryDir m_profileDir;
};

void SessionTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(TestProfile::generate(1).writeTo(m_profileDir.path()));
    qputenv("TOVREN_CLOUD_PROFILE", m_profileDir.filePath(QStringLiteral("cloud-profile.json")).toLocal8Bit());
    Defaults::setLocations(m_root.filePath(QStringLiteral("config")), m_root.filePath(QStringLiteral("data")));
    // The process id keeps runs apart: process 4711 works in the scope "test-session-4711", so two
    // runs at the same time do not overwrite each other's items.
    Keychain::setScope(QStringLiteral("test-session-%1").arg(QCoreApplication::applicationPid()));
}

// Also runs between data rows. Without it the second row of loadStoredSession() would fail at
// once, because that test first expects no stored session and the row before leaves its item
// behind.
void SessionTest::init()
{
    keychainDelete(sessionAccount(), Keychain::Prompt::never);
    deleteControlPin(Keychain::Prompt::never);
    writeSharedCredentials({}, Keychain::Prompt::never);
    suite()->remove(QString::fromLatin1(kSharedCredentialsKey));
}

void SessionTest::decoding_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");

    QTest::newRow("complete") << sampleSession().toJson() << true;
    QTest::newRow("extra member ignored") << jsonWith(QStringLiteral("extra"), 1) << true;
    // A whole number written as a double is accepted for the platform; the 1.5 row below shows
    // that a fraction is refused rather than rounded.
    QTest::newRow("platform 1.0") << jsonWith(QStringLiteral("platform"), 1.0) << true;
    // Decoding looks at the shape only. The same JSON is refused by readStoredSession(), as
    // loadStoredSession_data() checks.
    QTest::newRow("empty sdkToken decodes") << jsonWith(QStringLiteral("sdkToken"), QString()) << true;
    const QStringList members{"phone", "accessToken", "refreshToken", "sdkToken", "sdkExpire", "asdId", "dtspId",
                              "vin",   "carName",     "plate",        "channel",  "platform",  "iccid", "sn"};
    // Every one of the 14 members is required, including those that only describe the car. One row
    // each makes a failure name the member that was let through.
    for (const QString& member : members)
        QTest::newRow(qPrintable(QStringLiteral("missing ") + member))
            << jsonWith(member, QJsonValue::Undefined) << false;
    QTest::newRow("platform as text") << jsonWith(QStringLiteral("platform"), QStringLiteral("1")) << false;
    QTest::newRow("platform as bool") << jsonWith(QStringLiteral("platform"), true) << false;
    QTest::newRow("platform fraction") << jsonWith(QStringLiteral("platform"), 1.5) << false;
    QTest::newRow("vin as number") << jsonWith(QStringLiteral("vin"), 5) << false;
    QTest::newRow("phone null") << jsonWith(QStringLiteral("phone"), QJsonValue::Null) << false;
    QTest::newRow("channel upper case") << jsonWith(QStringLiteral("channel"), QStringLiteral("ASC")) << false;
    QTest::newRow("channel empty") << jsonWith(QStringLiteral("channel"), QString()) << false;
    QTest::newRow("channel number") << jsonWith(QStringLiteral("channel"), 1) << false;
    QTest::newRow("not json") << QByteArray("{\"phone\":") << false;
    // Well-formed JSON whose top level is not an object, unlike the row above, which is cut off in
    // the middle.
    QTest::newRow("list") << QByteArray("[]") << false;
}

void SessionTest::decoding()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QCOMPARE(Session::fromJson(json).has_value(), decodes);
}

void SessionTest::jsonRoundTripAndEquality()
{
    const Session s = sampleSession();
    const auto back = Session::fromJson(s.toJson());
    QVERIFY(back);
    QVERIFY(*back == s);
    QCOMPARE(back->platform, qint64(9007199254740993));
    // Each copy differs from the original in one field only. It is reset before the second change,
    // so the channel has to make the difference without help from the serial text.
    Session other = s;
    other.sn = QStringLiteral("SN-2");
    QVERIFY(!(other == s));
    other = s;
    other.channel = ControlChannel::skyvane;
    QVERIFY(!(other == s));
    const QJsonObject o = sampleJson();
    QCOMPARE(o.size(), 14);
    QCOMPARE(o.value(u"channel").toString(), QStringLiteral("asc"));
    // The platform must be written as a JSON number and not as text; isDouble() is true for whole
    // numbers too.
    QVERIFY(o.value(u"platform").isDouble());
}

void SessionTest::channelRawValues()
{
    QCOMPARE(controlChannelRawValue(ControlChannel::skyvane), QStringLiteral("skyvane"));
    QCOMPARE(controlChannelRawValue(ControlChannel::asc), QStringLiteral("asc"));
    QCOMPARE(controlChannelFromRaw(QStringLiteral("asc")), ControlChannel::asc);
    QCOMPARE(controlChannelFromRaw(QStringLiteral("skyvane")), ControlChannel::skyvane);
    // Matching is exact: one capital letter is enough to get no channel at all, and there is no
    // default for empty text.
    QVERIFY(!controlChannelFromRaw(QStringLiteral("Skyvane")));
    QVERIFY(!controlChannelFromRaw(QString()));
}

void SessionTest::keychainPrimitives()
{
    const QString key = QStringLiteral("probe");
    // init() does not clear this key, so the test relies on the fresh scope here and deletes the
    // key itself at the end.
    QVERIFY(!keychainLoad(key, Keychain::Prompt::never));
    // The length is given because the data has a zero byte inside: 3 + 1 + 3 = 7. Without it the
    // array would end at "one" and the test would not show that binary data survives.
    QVERIFY(keychainSave(QByteArray("one\0two", 7), key, Keychain::Prompt::never));
    QCOMPARE(keychainLoad(key, Keychain::Prompt::never), QByteArray("one\0two", 7));
    QVERIFY(keychainSave("second", key, Keychain::Prompt::never));
    QCOMPARE(keychainLoad(key, Keychain::Prompt::never), QByteArray("second"));
    // The private service is apart from the shared one.
    QVERIFY(!sharedKeychainData(key, Keychain::Prompt::never));
    keychainDelete(key, Keychain::Prompt::never);
    QVERIFY(!keychainLoad(key, Keychain::Prompt::never));
    keychainDelete(key, Keychain::Prompt::never); // deleting nothing is harmless
}

void SessionTest::unsavedSessionIsReported()
{
    // Saving works in this process first, so a failure in the child can be put down to the changed
    // bus address.
    QVERIFY(saveSession(sampleSession(), Keychain::Prompt::never));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The child inherits everything else, and only the address of the session bus is replaced by
    // one that does not exist.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--save-without-keychain")});
    QVERIFY(child.waitForFinished(30000));
    // Checked before the exit code, which means something only if the child ended normally and did
    // not crash.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

void SessionTest::loadStoredSession_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("loads");
    QTest::newRow("saved session") << sampleSession().toJson() << true;
    // Decodes as a session but must not load: a stored session without this token counts as none.
    QTest::newRow("empty sdkToken") << jsonWith(QStringLiteral("sdkToken"), QString()) << false;
    QTest::newRow("missing iccid") << jsonWith(QStringLiteral("iccid"), QJsonValue::Undefined) << false;
    QTest::newRow("garbage") << QByteArray("\xff\x00garbage", 9) << false;
}

void SessionTest::loadStoredSession()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, loads);
    QVERIFY(!::readStoredSession(Keychain::Prompt::never).value);
    // Writes the raw bytes straight to the session's item, since saveSession() takes only a
    // Session and could not store the damaged rows.
    keychainSave(stored, sessionAccount(), Keychain::Prompt::never);
    const auto loaded = ::readStoredSession(Keychain::Prompt::never).value;
    QCOMPARE(loaded.has_value(), loads);
    if (loads)
        QVERIFY(*loaded == sampleSession());
    // An item that does not load stays where it is.
    QCOMPARE(keychainLoad(sessionAccount(), Keychain::Prompt::never), stored);
}

void SessionTest::clearKeepsThePin()
{
    saveSession(sampleSession(), Keychain::Prompt::never);
    QVERIFY(saveControlPin(QStringLiteral("123456"), Keychain::Prompt::never));
    syncSharedCredentials(sampleSession(), Keychain::Prompt::never);
    // Makes sure the shared record is there beforehand, so that its absence below is the work of
    // clearStoredSession().
    QVERIFY(sharedKeychainData(QString::fromLatin1(kSharedCredentialsKey), Keychain::Prompt::never));

    clearStoredSession(Keychain::Prompt::never);
    QVERIFY(!::readStoredSession(Keychain::Prompt::never).value);
    QVERIFY(!keychainLoad(sessionAccount(), Keychain::Prompt::never));
    QVERIFY(!suite()->contains(QString::fromLatin1(kSharedCredentialsKey)));
    QVERIFY(!sharedKeychainData(QString::fromLatin1(kSharedCredentialsKey), Keychain::Prompt::never));
    // The PIN has a keychain item of its own, so it can still be loaded although the shared record
    // that also carried it is gone.
    QCOMPARE(loadControlPin(Keychain::Prompt::never), QStringLiteral("123456"));
}

void SessionTest::pinStore()
{
    QVERIFY(!loadControlPin(Keychain::Prompt::never));
    // Before any login the record holds only the PIN.
    QVERIFY(saveControlPin(QStringLiteral("1234"), Keychain::Prompt::never));
    QCOMPARE(loadControlPin(Keychain::Prompt::never), QStringLiteral("1234"));
    // Compares the whole object, so any member besides the PIN would fail. Saving the PIN has to
    // fill both its own item and the shared record.
    QCOMPARE(readSharedCredentials(Keychain::Prompt::never).value.value_or(QJsonObject()),
             QJsonObject({{constants::sharedPinKey(), QStringLiteral("1234")}}));

    QVERIFY(saveControlPin(QStringLiteral("87654321"), Keychain::Prompt::never));
    QCOMPARE(loadControlPin(Keychain::Prompt::never), QStringLiteral("87654321"));
    QCOMPARE(readSharedCredentials(Keychain::Prompt::never)
                 .value.value_or(QJsonObject())
                 .value(constants::sharedPinKey())
                 .toString(),
             QStringLiteral("87654321"));

    // Removing the only member removes the record everywhere.
    deleteControlPin(Keychain::Prompt::never);
    QVERIFY(!loadControlPin(Keychain::Prompt::never));
    // A missing record and an empty one both pass here; the next check requires that the keychain
    // item itself is gone.
    QVERIFY(readSharedCredentials(Keychain::Prompt::never).value.value_or(QJsonObject()).isEmpty());
    QVERIFY(!sharedKeychainData(QString::fromLatin1(kSharedCredentialsKey), Keychain::Prompt::never));
}

void SessionTest::pinStoreSkipsBadItems()
{
    const QString service = QString::fromLatin1(Keychain::kPinService);
    const QString account = QString::fromLatin1(kControlPinAccount);
    // Goes below saveControlPin() to plant bytes that are not valid UTF-8. Neither these nor an
    // empty item may come back as a PIN.
    Keychain::save(service, account, QByteArray("\xff\xfe", 2), Keychain::Prompt::never);
    QVERIFY(!loadControlPin(Keychain::Prompt::never));
    Keychain::save(service, account, QByteArray(), Keychain::Prompt::never);
    QVERIFY(!loadControlPin(Keychain::Prompt::never));
}

void SessionTest::sharedRecord()
{
    // The PIN is saved before the sync on purpose: the sync must add its members to the existing
    // record and not replace it.
    QVERIFY(saveControlPin(QStringLiteral("2468"), Keychain::Prompt::never));
    syncSharedCredentials(sampleSession(), Keychain::Prompt::never);
    const QJsonObject record = readSharedCredentials(Keychain::Prompt::never).value.value_or(QJsonObject());
    using namespace constants;
    // Seven members come from the session and the eighth is the PIN.
    QCOMPARE(record.size(), 8);
    QCOMPARE(record.value(sharedSdkTokenKey()).toString(), sampleSession().sdkToken);
    QCOMPARE(record.value(sharedAsdIdKey()).toString(), QStringLiteral("asd-1"));
    QCOMPARE(record.value(sharedDtspIdKey()).toString(), QStringLiteral("dtsp-1"));
    QCOMPARE(record.value(vinKey()).toString(), sampleSession().vin);
    QCOMPARE(record.value(sharedPhoneKey()).toString(), sampleSession().phone);
    QCOMPARE(record.value(sharedChannelKey()).toString(), QStringLiteral("asc"));
    QVERIFY(record.value(platformKey()).isDouble());
    QCOMPARE(record.value(platformKey()).toInteger(), qint64(9007199254740993));
    QCOMPARE(record.value(sharedPinKey()).toString(), QStringLiteral("2468"));

    // Members the app does not know survive every rewrite; an empty PIN removes the member.
    QJsonObject withExtra = record;
    withExtra.insert(u"later", 1);
    writeSharedCredentials(withExtra, Keychain::Prompt::never);
    Session skyvane = sampleSession();
    skyvane.channel = ControlChannel::skyvane;
    syncSharedCredentials(skyvane, Keychain::Prompt::never);
    setSharedCredentialsPin(QString(), Keychain::Prompt::never);
    const QJsonObject after = readSharedCredentials(Keychain::Prompt::never).value.value_or(QJsonObject());
    QCOMPARE(after.value(sharedChannelKey()).toString(), QStringLiteral("skyvane"));
    QCOMPARE(after.value(u"later").toInt(), 1);
    QVERIFY(!after.contains(sharedPinKey()));
    // Puts a PIN back first, so that the call with no value has something to remove.
    setSharedCredentialsPin(QStringLiteral("1357"), Keychain::Prompt::never);
    setSharedCredentialsPin(std::nullopt, Keychain::Prompt::never);
    QVERIFY(!readSharedCredentials(Keychain::Prompt::never).value.value_or(QJsonObject()).contains(sharedPinKey()));
}

void SessionTest::recordFallsBackToKeychain()
{
    const QString key = QString::fromLatin1(kSharedCredentialsKey);
    // Leaves a good copy in the keychain for the first read below to fall back on.
    syncSharedCredentials(sampleSession(), Keychain::Prompt::never);
    // A suite copy that is no JSON object is passed over for the keychain copy.
    suite()->setValue(key, QByteArray("[1,2]"));
    QCOMPARE(readSharedCredentials(Keychain::Prompt::never)
                 .value.value_or(QJsonObject())
                 .value(constants::vinKey())
                 .toString(),
             sampleSession().vin);
    // A readable suite copy comes first; the next write removes it.
    suite()->setValue(key, QJsonDocument(QJsonObject{{"old", 1}}).toJson());
    QCOMPARE(readSharedCredentials(Keychain::Prompt::never).value.value_or(QJsonObject()), QJsonObject({{"old", 1}}));
    // Changes the PIN through a full write of the record. With the suite copy gone afterwards, the
    // last read can only be answered from the keychain.
    setSharedCredentialsPin(QStringLiteral("1111"), Keychain::Prompt::never);
    QVERIFY(!suite()->contains(key));
    QCOMPARE(readSharedCredentials(Keychain::Prompt::never)
                 .value.value_or(QJsonObject())
                 .value(constants::sharedPinKey())
                 .toString(),
             QStringLiteral("1111"));
}

void SessionTest::secretsStayInTheKeychain()
{
    const Session s = sampleSession();
    // An ordinary setting, stored so that the search below has at least one file to look into.
    storedsettings::store("controlConfirm", true);
    saveSession(s, Keychain::Prompt::never);
    QVERIFY(saveControlPin(QStringLiteral("97531"), Keychain::Prompt::never));
    syncSharedCredentials(s, Keychain::Prompt::never);
    setSharedCredentialsPin(loadControlPin(Keychain::Prompt::never), Keychain::Prompt::never);
    // Shows that the PIN really reached the shared record; otherwise the search could pass simply
    // because nothing had been stored.
    QCOMPARE(readSharedCredentials(Keychain::Prompt::never)
                 .value.value_or(QJsonObject())
                 .value(constants::sharedPinKey())
                 .toString(),
             QStringLiteral("97531"));

    const QList<QByteArray> secrets{s.sdkToken.toUtf8(), s.accessToken.toUtf8(), s.refreshToken.toUtf8(), "97531"};
    const QStringList roots{m_root.path(), qEnvironmentVariable("XDG_CONFIG_HOME"),
                            qEnvironmentVariable("XDG_DATA_HOME")};
    int files = 0;
    for (const QString& root : roots) {
        // An unset variable gives an empty root, which is skipped.
        if (root.isEmpty() || root.contains(QStringLiteral("keyrings")))
            continue;
        // Hidden files have to be asked for, or names starting with a dot would be left out of the
        // search.
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QStringLiteral("/keyrings/"))) // the keyring's own encrypted store
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // Counts only files that could be opened, so the final check cannot be met by files
            // nobody read.
            ++files;
            const QByteArray content = file.readAll();
            for (const QByteArray& secret : secrets)
                QVERIFY2(!content.contains(secret), qPrintable(path));
        }
    }
    QVERIFY(files > 0); // at least the settings file was searched
}

int main(int argc, char** argv)
{
    // Handled before Qt Test sees the arguments, as it would reject this option. No test setup has
    // run at this point, so neither the keychain scope nor the settings locations are set, and the
    // caller has to supply the unreachable bus.
    if (argc > 1 && qstrcmp(argv[1], "--save-without-keychain") == 0)
        return saveWithoutKeychain();
    QCoreApplication app(argc, argv);
    SessionTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_session.moc"

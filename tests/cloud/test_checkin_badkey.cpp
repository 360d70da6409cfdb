// The check-in client under a profile whose check-in key is not Base64. A process
// reads its profile once, hence this second test program beside test_checkin.

#include "cloud/checkin.h"

#include "async/waitfortask.h"
#include "cloudcore/constants.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/cloudsim.h"
#include "cloudsim/testprofile.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Every way of sending an encrypted check-in request must fail before anything goes out, while the
// status query still works in part. The simulator, the profile file and the environment variable
// are set up once for the whole program, and init() empties the request log before each test row.
class CheckinBadKeyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void encryptionFails_data();
    void encryptionFails();
    void statusWithoutKey();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<CloudSim> m_sim;
    SimAccount m_account;
    SimCheckin m_checkin;
};

void CheckinBadKeyTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_sim = std::make_unique<CloudSim>();
    QVERIFY(m_sim->start());
    TestProfile profile = TestProfile::generate(m_sim->port());
    // 44 characters, one of them outside the Base64 alphabet.
    profile.plain.insert(QStringLiteral("checkinKeyBase64"), QStringLiteral("*") + QString(43, u'A'));
    QVERIFY(profile.writeTo(m_dir.path()));
    // The variable must be set before the first call that reads the profile, since a later change
    // would go unnoticed. The directory is a member so that the file outlives this function.
    qputenv("TOVREN_CLOUD_PROFILE", m_dir.filePath(QString::fromLatin1(TestProfile::profileFileName)).toLocal8Bit());
    addCheckinRoutes(*m_sim, m_account, m_checkin);
}

void CheckinBadKeyTest::cleanupTestCase()
{
    // m_account and m_checkin are declared after m_sim and would be destroyed before it; the reset
    // ends the simulator while both still exist.
    m_sim.reset();
}

void CheckinBadKeyTest::init()
{
    // Both tests check the complete request log, so requests left from an earlier row would make
    // them fail.
    m_sim->clearRecorded();
}

void CheckinBadKeyTest::encryptionFails_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("post") << QStringLiteral("post");
    QTest::newRow("get") << QStringLiteral("get");
    QTest::newRow("get with params") << QStringLiteral("getWithParams");
    QTest::newRow("submit") << QStringLiteral("submit");
}

void CheckinBadKeyTest::encryptionFails()
{
    QFETCH(QString, operation);
    using namespace constants;
    const QString token = QStringLiteral("any-token");
    QVERIFY(!encryptCheckinPayload(QStringLiteral("x")));
    QVERIFY(!encryptCheckinQuery(token));
    // This text stays if nothing is thrown, so the comparison below then fails and shows it.
    QString message = QStringLiteral("(no error)");
    try {
        if (operation == u"post")
            waitForTask(postCheckin(checkinSubmitPath(), token, {{checkinSubmitKey(), checkinSubmitValue()}}));
        else if (operation == u"get")
            waitForTask(getCheckin(checkinTasksPath(), token));
        else if (operation == u"getWithParams")
            waitForTask(getCheckinWithParams(checkinStreakPath(), token, {{QStringLiteral("k"), QStringLiteral("v")}}));
        else
            waitForTask(submitDailyCheckin(token));
    } catch (const APIError& e) {
        message = e.message();
    }
    QCOMPARE(message, QStringLiteral("签到请求加密失败"));
    // The error must come before sending: a request that went out unencrypted would be recorded
    // here.
    QVERIFY(m_sim->recorded().isEmpty());
}

void CheckinBadKeyTest::statusWithoutKey()
{
    // Only the plain points query can be sent; its answer alone makes the state known.
    QString token;
    {
        // The token is copied under the lock, which is released before the wait below, so the
        // simulator can take the mutex while it answers.
        QMutexLocker lock(&m_account.mutex);
        token = m_account.accessToken;
    }
    const CheckinStatus status = waitForTask(fetchCheckinStatus(token));
    // The two empty optionals are the parts that would need an encrypted request. Their failure
    // must not turn into an exception or make the whole status unknown.
    QCOMPARE(status, (CheckinStatus{120, std::nullopt, std::nullopt, true}));
    const QList<SimRequest> requests = m_sim->recorded();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().route, QStringLiteral("checkin.points"));
}

QTEST_GUILESS_MAIN(CheckinBadKeyTest)
#include "test_checkin_badkey.moc"

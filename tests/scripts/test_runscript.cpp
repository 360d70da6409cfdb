#include "cloud/session.h"
#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/modelroutes.h"
#include "cloudsim/simaccount.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "store/storetestsupport.h"
#include "support/secretservicefixture.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <signal.h>

namespace {

// The environment of a process, by variable; empty when it cannot be read.
QHash<QString, QString> environmentOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    QHash<QString, QString> variables;
    if (!file.open(QIODevice::ReadOnly))
        return variables;
    for (const QByteArray& entry : file.readAll().split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0)
            variables.insert(QString::fromLocal8Bit(entry.left(equals)), QString::fromLocal8Bit(entry.mid(equals + 1)));
    }
    return variables;
}

// The processes running `program` whose HOME is `home`.
QList<qint64> processesOf(const QString& program, const QString& home)
{
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != program)
            continue;
        if (environmentOf(pid).value(QStringLiteral("HOME")) == home)
            found.append(pid);
    }
    return found;
}

int mode(const QString& path)
{
    return int(QFile::permissions(path)
               & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
                  | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
}

constexpr int kPrivateFolder = int(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
constexpr int kPrivateFile = int(QFile::ReadOwner | QFile::WriteOwner);

} // namespace

// scripts/run.sh run twice on the built tree, as an owner without a desktop session does
// (no session bus, no runtime folder, no Secret Service), with a home folder of the
// test's own and against the test's fake cloud (--profile). The first run keeps a
// keyring in the state folder, where a session is stored while its app runs; the
// second run finds that keyring and its app starts signed in. Neither run configures
// the build again.
class RunScriptTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void secondRunFindsTheSession();
    void runBuildsNoTests();

private:
    // Starts run.sh and waits for its app; the app's process id, or 0.
    qint64 startRun();
    // Ends the app as the desktop does when the session ends, and waits for run.sh.
    QString endRun(qint64 app);
    QString keyringFolder() const { return m_home.filePath(QStringLiteral(".local/state/tovren-car/keyring")); }

    std::unique_ptr<SimFixture> m_fixture;
    SimAccount m_account;
    SimCar m_car;
    SimCheckin m_checkin;
    QTemporaryDir m_home;
    QProcess m_run;
    QByteArray m_output; // what run.sh printed in the current run
    QString m_program;
    qint64 m_startMs = 0;
};

void RunScriptTest::initTestCase()
{
    if (QFileInfo(QStringLiteral(TOVREN_BINARY_DIR)).canonicalFilePath()
        != QFileInfo(QStringLiteral(TOVREN_SOURCE_DIR "/build/dev")).canonicalFilePath())
        QSKIP("run.sh builds build/dev: this is another build");
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run inside scripts/session.sh");
    QVERIFY(m_home.isValid());
    m_program = QFileInfo(QStringLiteral(TOVREN_CAR_PATH)).canonicalFilePath();
    m_fixture = std::make_unique<SimFixture>();
    addAccountRoutes(m_fixture->sim(), m_account);
    addSkyvaneRoutes(m_fixture->sim(), m_account, m_car);
    addCheckinRoutes(m_fixture->sim(), m_account, m_checkin);
    addModelRoutes(m_fixture->sim());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                             "XDG_CACHE_HOME", "XDG_STATE_HOME", "GNOME_KEYRING_CONTROL", "TOVREN_IN_SESSION",
                             "TOVREN_INSTANCE_NAME", "TOVREN_CLOUD_PROFILE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), m_home.path());
    m_run.setProcessEnvironment(environment);
    m_run.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_run, &QProcess::readyRead, this, [this] { m_output += m_run.readAll(); });
}

void RunScriptTest::cleanup()
{
    // A failed step leaves nothing running.
    for (const qint64 pid : processesOf(m_program, m_home.path()))
        ::kill(pid_t(pid), SIGTERM);
    if (m_run.state() != QProcess::NotRunning && !m_run.waitForFinished(20000))
        m_run.kill();
}

qint64 RunScriptTest::startRun()
{
    QElapsedTimer timer;
    timer.start();
    m_output.clear();
    m_run.start(
        QStringLiteral("bash"),
        {QStringLiteral(TOVREN_SOURCE_DIR "/scripts/run.sh"), QStringLiteral("--profile"), m_fixture->profilePath()});
    qint64 app = 0;
    // Ends when the app runs, or when run.sh ended without one.
    (void)QTest::qWaitFor(
        [&] {
            const QList<qint64> found = processesOf(m_program, m_home.path());
            app = found.isEmpty() ? 0 : found.first();
            return app != 0 || m_run.state() == QProcess::NotRunning;
        },
        120000);
    m_startMs = timer.elapsed();
    qInfo("run.sh started the app after %lld ms", m_startMs);
    return app;
}

QString RunScriptTest::endRun(qint64 app)
{
    ::kill(pid_t(app), SIGTERM);
    if (!m_run.waitForFinished(30000))
        return QStringLiteral("run.sh did not end");
    m_output += m_run.readAll();
    return QString::fromUtf8(m_output);
}

void RunScriptTest::secondRunFindsTheSession()
{
    const QString cache = QStringLiteral(TOVREN_BINARY_DIR "/CMakeCache.txt");
    const QDateTime configured = QFileInfo(cache).lastModified();
    CloudSim& sim = m_fixture->sim();

    // The first run: nobody signed in yet. The session goes into the keyring its app
    // uses, as a login would leave it.
    const qint64 first = startRun();
    QVERIFY2(first != 0, m_output.constData());
    const QHash<QString, QString> appEnvironment = environmentOf(first);
    const QString runtime = appEnvironment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    QVERIFY(!runtime.isEmpty());
    QCOMPARE(mode(runtime), kPrivateFolder);
    QProcessEnvironment storing = QProcessEnvironment::systemEnvironment();
    storing.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   appEnvironment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
    const QByteArray session = storetest::demoSession(m_account, ControlChannel::skyvane).toJson();
    QCOMPARE(runThisProgram({QStringLiteral("--store-session"), QString::fromUtf8(session)}, storing), 0);
    const QString firstOutput = endRun(first);
    QVERIFY2(firstOutput.contains(QStringLiteral("run.sh: no Secret Service on this desktop; keeping a keyring for "
                                                 "these runs in %1\n")
                                      .arg(keyringFolder())),
             qPrintable(firstOutput));
    QVERIFY2(!QFileInfo::exists(runtime), "the run's own runtime folder is left behind");

    // What the first run kept: the keyring, private, with its password beside it.
    QCOMPARE(mode(QFileInfo(keyringFolder()).path()), kPrivateFolder);
    QCOMPARE(mode(keyringFolder()), kPrivateFolder);
    const QString password = keyringFolder() + QStringLiteral(".password");
    QCOMPARE(mode(password), kPrivateFile);
    QVERIFY(QFileInfo(password).size() >= 16);
    QVERIFY(QFileInfo::exists(keyringFolder() + QStringLiteral("/keyrings/login.keyring")));

    // The second run finds the keyring, says so, and its app starts signed in: it reads
    // the car's status with the stored session and fetches the car's model, into the
    // owner's data folder, without a new login.
    sim.clearRecorded();
    const qint64 second = startRun();
    QVERIFY2(second != 0, m_output.constData());
    QVERIFY2(m_startMs < 30000, qPrintable(QStringLiteral("the app started after %1 ms").arg(m_startMs)));
    QTRY_VERIFY_WITH_TIMEOUT(!sim.recorded(QStringLiteral("skyvane.status")).isEmpty(), 60000);
    const QString modelFile = constants::modelFileName();
    const QString dataHome = m_home.filePath(QStringLiteral(".local/share"));
    const auto modelIn = [&](const QString& folder) {
        QDirIterator files(folder, {modelFile}, QDir::Files, QDirIterator::Subdirectories);
        return files.hasNext();
    };
    QTRY_VERIFY_WITH_TIMEOUT(modelIn(dataHome), 60000);
    const QString secondOutput = endRun(second);
    QVERIFY(sim.recorded(QStringLiteral("account.smsCode")).isEmpty());
    QVERIFY(sim.recorded(QStringLiteral("account.login")).isEmpty());
    QVERIFY2(secondOutput.contains(QStringLiteral("run.sh: no Secret Service on this desktop; using the keyring kept "
                                                  "from an earlier run in %1\n")
                                       .arg(keyringFolder())),
             qPrintable(secondOutput));

    // Neither run configured the build, and each said only what it did: the lines of
    // run.sh and of the build, and the shell's note of the app this test ended. The app
    // started quietly.
    QCOMPARE(QFileInfo(cache).lastModified(), configured);
    for (const QString& output : {firstOutput, secondOutput}) {
        QVERIFY2(!output.contains(QStringLiteral("configuring")), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("run.sh: starting TovrenCar\n")), qPrintable(output));
        QStringList other = output.split(u'\n', Qt::SkipEmptyParts);
        other.removeIf([](const QString& line) {
            return line.startsWith(QStringLiteral("run.sh: ")) || line.startsWith(QStringLiteral("ninja: "))
                || line.contains(QStringLiteral("Terminated"));
        });
        QVERIFY2(other.isEmpty(), qPrintable(other.join(u'\n')));
    }
    // Each run ended the keyring daemon it started.
    QVERIFY(processesOf(QStringLiteral("/usr/bin/gnome-keyring-daemon"), m_home.path()).isEmpty());
}

// What run.sh builds: the programs it starts and their files, and nothing of the tests
// or the benchmarks, which take most of a whole build.
void RunScriptTest::runBuildsNoTests()
{
    QProcess ninja;
    ninja.start(QStringLiteral("ninja"),
                {QStringLiteral("-C"), QStringLiteral(TOVREN_BINARY_DIR), QStringLiteral("-t"),
                 QStringLiteral("commands"), QStringLiteral("tovren_run")});
    QVERIFY(ninja.waitForFinished(60000));
    QCOMPARE(ninja.exitCode(), 0);
    const QString commands = QString::fromUtf8(ninja.readAllStandardOutput());
    for (const char* program : {"bin/TovrenCar ", "bin/tovrencar-app.so ", "bin/TovrenCarWidgets ",
                                "bin/tovren-cloudsim ", "generate --port 47110"})
        QVERIFY2(commands.contains(QLatin1String(program)), program);
    static const QRegularExpression testsOrBenchmarks(QStringLiteral("[ /](tests|bench)/"));
    const QRegularExpressionMatch match = testsOrBenchmarks.match(commands);
    QVERIFY2(!match.hasMatch(), qPrintable(commands.mid(commands.lastIndexOf(u'\n', match.capturedStart()) + 1, 300)));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (const std::optional<int> status = storetest::storeSessionChildMode(argc, argv))
        return *status;
    RunScriptTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_runscript.moc"

#include "support/secretservicefixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

namespace {

const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");

} // namespace

SecretServiceFixture::SecretServiceFixture(State state, const QStringList& lockedItem)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    if (!startBus())
        return;
    switch (state) {
    case State::none:
        return;
    case State::working:
        startKeyring("tovren-test");
        return;
    case State::frozen:
        if (startKeyring("tovren-test"))
            freeze();
        return;
    case State::locked:
        // A login keyring with an item in it, then a service that cannot unlock it.
        if (!startKeyring("tovren-test"))
            return;
        if (!storeItem(lockedItem.isEmpty() ? QStringList{QStringLiteral("fixture"), QStringLiteral("probe")}
                                             : lockedItem,
                       "x")) {
            m_error = QStringLiteral("secret-tool could not store the probe item");
            return;
        }
        stopKeyring();
        if (!QFile::exists(m_dir.filePath(QStringLiteral("home/data/keyrings/login.keyring")))) {
            m_error = QStringLiteral("no login keyring was written");
            return;
        }
        startKeyring(QByteArray());
        return;
    }
}

SecretServiceFixture::~SecretServiceFixture()
{
    stopKeyring();
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.kill();
        m_bus.waitForFinished(5000);
    }
}

QProcessEnvironment SecretServiceFixture::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    return env;
}

void SecretServiceFixture::freeze()
{
    if (m_keyring && m_keyring->state() == QProcess::Running)
        ::kill(pid_t(m_keyring->processId()), SIGSTOP);
}

void SecretServiceFixture::stop()
{
    stopKeyring();
}

bool SecretServiceFixture::start()
{
    return startKeyring("tovren-test");
}

qint64 SecretServiceFixture::servicePid() const
{
    return m_keyring && m_keyring->state() == QProcess::Running ? m_keyring->processId() : 0;
}

bool SecretServiceFixture::storeItem(const QStringList& attributes, const QByteArray& secret)
{
    QProcess store;
    store.setProcessEnvironment(environment());
    store.start(QStringLiteral("secret-tool"),
                QStringList{QStringLiteral("store"), QStringLiteral("--label=probe")} + attributes);
    store.write(secret);
    store.closeWriteChannel();
    return store.waitForFinished(10000) && store.exitStatus() == QProcess::NormalExit && store.exitCode() == 0;
}

bool SecretServiceFixture::lockCollections()
{
    // dbus-send rather than a bus connection of this process: Qt keeps a connection's
    // objects until the process ends, which the leak checker reports.
    const QString secrets = QStringLiteral("/org/freedesktop/secrets");
    const QString collections = busSend({QStringLiteral("--dest=") + kSecretsName, secrets,
                                         QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                         QStringLiteral("string:org.freedesktop.Secret.Service"),
                                         QStringLiteral("string:Collections")});
    QStringList paths;
    static const QRegularExpression objectPath(QStringLiteral("object path \"([^\"]+)\""));
    for (auto match = objectPath.globalMatch(collections); match.hasNext();)
        paths << match.next().captured(1);
    if (paths.isEmpty())
        return false;
    // Answers the objects it locked and a prompt for the rest ("/" when none).
    const QString answer = busSend({QStringLiteral("--dest=") + kSecretsName, secrets,
                                    QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                                    QStringLiteral("array:objpath:") + paths.join(u',')});
    return answer.trimmed().endsWith(QStringLiteral("object path \"/\""));
}

QString SecretServiceFixture::busSend(const QStringList& arguments) const
{
    QProcess send;
    send.start(QStringLiteral("dbus-send"),
               QStringList{QStringLiteral("--bus=") + m_busAddress, QStringLiteral("--print-reply")} + arguments);
    send.waitForFinished(10000);
    return QString::fromUtf8(send.readAllStandardOutput());
}

bool SecretServiceFixture::startBus()
{
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    QDir().mkpath(m_dir.filePath(QStringLiteral("bus")));
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
               + m_dir.filePath(QStringLiteral("bus")).toUtf8()
               + "</listen>"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    file.close();
    m_bus.start(
        QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (m_bus.waitForReadyRead(5000))
        m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
    if (m_busAddress.isEmpty()) {
        m_error = QStringLiteral("the private bus did not start");
        return false;
    }
    return true;
}

bool SecretServiceFixture::waitForName(const QString& name, bool owned) const
{
    const QLatin1StringView answer(owned ? "boolean true" : "boolean false");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (busSend({QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name})
                .contains(answer))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// gnome-keyring keeping its keyrings below the fixture's folder. Unlocked with the
// password when there is one; without one, an existing login keyring stays locked
// and no prompt can be shown.
bool SecretServiceFixture::startKeyring(const QByteArray& password)
{
    const QString home = m_dir.filePath(QStringLiteral("home"));
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessEnvironment(env);
    m_keyring->setStandardOutputFile(QProcess::nullDevice());
    m_keyring->setStandardErrorFile(QProcess::nullDevice());
    QStringList args{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
    if (!password.isEmpty())
        args << QStringLiteral("--unlock");
    m_keyring->start(QStringLiteral("gnome-keyring-daemon"), args);
    m_keyring->waitForStarted(5000);
    // The password ends with the end of its input.
    m_keyring->write(password);
    m_keyring->waitForBytesWritten(5000);
    m_keyring->closeWriteChannel();
    if (!waitForName(kSecretsName, true)) {
        m_error = QStringLiteral("gnome-keyring did not take the Secret Service's name");
        return false;
    }
    return true;
}

void SecretServiceFixture::stopKeyring()
{
    if (!m_keyring || m_keyring->state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_keyring->processId()), SIGCONT);
    m_keyring->kill();
    m_keyring->waitForFinished(5000);
    // The name goes with the process; the next daemon must not find it taken.
    waitForName(kSecretsName, false);
}

int runThisProgram(const QStringList& arguments, const QProcessEnvironment& environment, int timeoutMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(timeoutMs) || child.exitStatus() != QProcess::NormalExit) {
        child.kill();
        child.waitForFinished(5000);
        return -1;
    }
    return child.exitCode();
}

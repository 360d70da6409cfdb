#include "support/secretservicefixture.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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
    const QString connectionName = QStringLiteral("secret-service-fixture-%1").arg(quintptr(this));
    bool locked = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, connectionName);
        const QString path = QStringLiteral("/org/freedesktop/secrets");
        QDBusInterface properties(kSecretsName, path, QStringLiteral("org.freedesktop.DBus.Properties"), bus);
        const QDBusReply<QDBusVariant> collections =
            properties.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.Secret.Service"),
                            QStringLiteral("Collections"));
        QList<QDBusObjectPath> paths;
        if (collections.isValid())
            collections.value().variant().value<QDBusArgument>() >> paths;
        if (!paths.isEmpty()) {
            QDBusInterface service(kSecretsName, path, QStringLiteral("org.freedesktop.Secret.Service"), bus);
            // Answers the objects it locked and a prompt for the rest ("/" when none).
            const QDBusMessage answer = service.call(QStringLiteral("Lock"), QVariant::fromValue(paths));
            locked = answer.type() == QDBusMessage::ReplyMessage && answer.arguments().size() == 2
                && answer.arguments().at(1).value<QDBusObjectPath>().path() == u"/";
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return locked;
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
    const QByteArray answer = owned ? "boolean true" : "boolean false";
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        QProcess query;
        query.start(QStringLiteral("dbus-send"),
                    {QStringLiteral("--bus=") + m_busAddress, QStringLiteral("--print-reply"),
                     QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name});
        query.waitForFinished(5000);
        if (query.readAllStandardOutput().contains(answer))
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

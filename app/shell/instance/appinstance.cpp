#include "shell/instance/appinstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

const char kObjectPath[] = "/com/kavo5512/tovrencar/Instance";
const char kInterface[] = "com.kavo5512.tovrencar.Instance";
constexpr int kHandOverTimeoutMs = 5000;

} // namespace

AppInstance::AppInstance(QObject* parent) : QObject(parent) { }

AppInstance::~AppInstance()
{
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
    bus.unregisterService(serviceName());
}

QString AppInstance::serviceName()
{
    const QString name = qEnvironmentVariable("TOVREN_INSTANCE_NAME");
    return name.isEmpty() ? QStringLiteral("com.kavo5512.tovrencar") : name;
}

AppInstance::Role AppInstance::claim(const QString& link)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_pending = link;
        return Role::Alone;
    }
    const auto reply = bus.interface()->registerService(serviceName(), QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportScriptableSlots);
        m_registered = true;
        m_pending = link;
        return Role::First;
    }
    QDBusMessage open = QDBusMessage::createMethodCall(serviceName(), QString::fromLatin1(kObjectPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Open"));
    open << link;
    const QDBusMessage answer = bus.call(open, QDBus::Block, kHandOverTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage)
        return Role::Handed;
    // The name's owner does not answer: run here, without links from later starts.
    m_pending = link;
    return Role::Alone;
}

QString AppInstance::takePendingLink()
{
    return std::exchange(m_pending, QString());
}

void AppInstance::dropPendingLink()
{
    m_pending.clear();
}

void AppInstance::Open(const QString& link)
{
    emit activationRequested();
    if (!link.isEmpty())
        emit linkReceived(link);
}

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
    // A second pass only when the owner went away between the two calls.
    for (int pass = 0; pass < 2; ++pass) {
        const auto reply = bus.interface()->registerService(
            serviceName(), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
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
        // The owner went away meanwhile: the name may be ours now.
        if (answer.errorName() != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            || bus.interface()->isServiceRegistered(serviceName()).value())
            return Role::Unanswered;
    }
    // Nobody owns the name, yet the bus would not give it to us (its policy refuses it):
    // the app runs here, as without a bus.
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
    const qsizetype colon = link.indexOf(u':');
    if (colon > 0 && link.left(colon).compare(QLatin1String("tovrencar"), Qt::CaseInsensitive) == 0)
        emit linkReceived(link);
}

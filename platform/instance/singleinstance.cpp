#include "instance/singleinstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

SingleInstance::SingleInstance(Address address) : m_address(std::move(address)) { }

SingleInstance::~SingleInstance()
{
    release();
}

void SingleInstance::release()
{
    if (!m_registered)
        return;
    m_registered = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(m_address.objectPath);
    bus.unregisterService(serviceName());
}

QString SingleInstance::serviceName(const Address& address)
{
    const QString name =
        address.nameVariable.isEmpty() ? QString() : qEnvironmentVariable(address.nameVariable.toLatin1().constData());
    return name.isEmpty() ? address.defaultName : name;
}

SingleInstance::Role SingleInstance::claim(QObject* object, const QVariantList& arguments)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Role::Alone;
    const QString name = serviceName();
    // A second pass only when the owner went away between the two calls.
    for (int pass = 0; pass < 2; ++pass) {
        const auto reply = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                            QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            bus.registerObject(m_address.objectPath, object, QDBusConnection::ExportScriptableSlots);
            m_registered = true;
            return Role::First;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(name, m_address.objectPath, m_address.interface, m_address.method);
        call.setArguments(arguments);
        const QDBusMessage answer = bus.call(call, QDBus::Block, handOverTimeoutMs);
        if (answer.type() == QDBusMessage::ReplyMessage)
            return Role::Handed;
        // The owner went away meanwhile: the name may be ours now.
        if (answer.errorName() != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            || bus.interface()->isServiceRegistered(name).value())
            return Role::Unanswered;
    }
    // Nobody owns the name, yet the bus would not give it to us (its policy refuses it):
    // the program runs here, as without a bus.
    return Role::Alone;
}

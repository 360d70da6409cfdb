#include "widgetreload/widgetreload.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>

namespace {

// Whether a session bus may be there. Asking Qt for the session bus without one
// would have libdbus try to launch a bus of its own.
bool sessionBusMayExist()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus"));
}

} // namespace

void reloadAllWidgetTimelines()
{
    if (!QCoreApplication::instance() || !sessionBusMayExist())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.send(QDBusMessage::createSignal(QString::fromLatin1(widgetreload::objectPath),
                                        QString::fromLatin1(widgetreload::interfaceName),
                                        QString::fromLatin1(widgetreload::reloadAllTimelinesSignal)));
    // send() only queues the signal. A round trip to the bus, answered in order after
    // it, makes sure it left: a background run exits right after reloading.
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                            QStringLiteral("/org/freedesktop/DBus"),
                                            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
             QDBus::Block, 2000);
}

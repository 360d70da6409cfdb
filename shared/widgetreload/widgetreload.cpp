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
}

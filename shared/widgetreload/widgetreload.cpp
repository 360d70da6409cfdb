#include "widgetreload/widgetreload.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantList>

#include <mutex>

namespace {

// Messages are written to the bus by Qt's connection thread, which the end of the
// process stops without writing what is still queued. A process that sent something
// therefore makes one round trip to the bus as it ends: the answer comes back only
// after everything sent before it has left.
void flushSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                            QStringLiteral("/org/freedesktop/DBus"),
                                            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
             QDBus::Block, 2000);
}

void broadcast(const char* member, const QVariantList& arguments)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(widgetreload::objectPath),
                                   QString::fromLatin1(widgetreload::interfaceName), QString::fromLatin1(member));
    if (!arguments.isEmpty())
        signal.setArguments(arguments);
    widgetreload::sendOnSessionBus(signal);
}

} // namespace

namespace widgetreload {

const QStringList& controlKinds()
{
    static const QStringList kinds = [] {
        QStringList out;
        for (const char* name : {"lock", "air", "engine", "find", "windows", "windowVentilate", "sunroof",
                                 "sunroofTilt", "trunk", "seatHeat"})
            out << QStringLiteral("com.kavo5512.tovrencar.controls.") + QString::fromLatin1(name);
        return out;
    }();
    return kinds;
}

bool sessionBusMayExist()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus"));
}

void sendOnSessionBus(const QDBusMessage& message)
{
    if (!QCoreApplication::instance() || !sessionBusMayExist())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    static std::once_flag flushAtExit;
    std::call_once(flushAtExit, [] { qAddPostRoutine(flushSessionBus); });
    bus.send(message);
}

} // namespace widgetreload

void reloadAllWidgetTimelines()
{
    broadcast(widgetreload::reloadAllTimelinesSignal, {});
}

void reloadWidgetTimelines(const QString& kind)
{
    broadcast(widgetreload::reloadTimelinesSignal, {kind});
}

void reloadControlsOfKind(const QString& kind)
{
    broadcast(widgetreload::reloadControlsSignal, {kind});
}

#include "widgetreload/widgetreload.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantList>

namespace {

void broadcast(const char* member, const QVariantList& arguments)
{
    if (!QCoreApplication::instance() || !widgetreload::sessionBusMayExist())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(widgetreload::objectPath),
                                   QString::fromLatin1(widgetreload::interfaceName), QString::fromLatin1(member));
    if (!arguments.isEmpty())
        signal.setArguments(arguments);
    bus.send(signal);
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

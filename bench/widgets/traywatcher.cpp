/*
 * Answers tray items and hosts on the session bus, and keeps the list that the registered items
 * property reads.
 */
#include "traywatcher.h"

#include <QDBusConnection>

bool TrayWatcher::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object goes up before the name is claimed, so a client that sees the name finds it
    // answering.
    return bus.isConnected()
        && bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                  | QDBusConnection::ExportAllProperties)
        && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

void TrayWatcher::RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
{
    // An item may give its object path alone; it then lives at the caller's address.
    const QString item = service.startsWith(QLatin1Char('/')) ? message.service() + service : service;
    // A repeated registration adds no second entry, yet is still announced.
    if (!m_items.contains(item))
        m_items.append(item);
    emit StatusNotifierItemRegistered(item);
}

void TrayWatcher::RegisterStatusNotifierHost(const QString&)
{
    emit StatusNotifierHostRegistered();
}

/*
 * Pings the bus daemon and blocks for its answer, at most 30 seconds, then delivers the events
 * posted meanwhile; a timeout or an error reply gives false, as does a missing connection.
 */
#include "support/busround.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

bool completeBusRound()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusMessage answer = bus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
        QDBus::Block, 30000);
    if (answer.type() != QDBusMessage::ReplyMessage)
        return false;
    // What came back before the answer waits in this thread's queue.
    QCoreApplication::sendPostedEvents();
    return true;
}

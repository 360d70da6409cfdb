/*
 * Builds the D-Bus messages that ask widgets and controls to reload and that show a desktop
 * notification, and passes them all to sendOnSessionBus, the one place that sends them. It drops a
 * message when there is no application object or no bus, and otherwise queues it without waiting.
 * The first message to get that far also registers a routine that flushes the connection while the
 * application object is being destroyed, so a short-lived command still delivers what it queued.
 */
#include "widgetreload/widgetreload.h"

#include "caraction/caraction.h"
#include "plaintext/plaintext.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>

namespace {

// Messages are written to the bus by Qt's connection thread, which the end of the
// process stops without writing what is still queued. A process that sent something
// therefore makes one round trip to the bus as it ends: the answer comes back only
// after everything sent before it has left.
void flushSessionBus()
{
    // The same shared connection sendOnSessionBus queues on, so the ping leaves behind the earlier
    // messages; an answer on another connection would say nothing about them.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Only the arrival of an answer matters, not what it says. The limit of 2000 ms bounds how
    // long an unresponsive bus can hold up the exit.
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

QString controlKind(const QString& controlId)
{
    return QStringLiteral("com.kavo5512.tovrencar.controls.") + controlId;
}

const QStringList& controlKinds()
{
    // Built on the first call and shared by later ones; the language makes this initialisation
    // safe when several threads arrive at once.
    static const QStringList kinds = [] {
        QStringList out;
        for (const WidgetButton& button : CarActions::widgetButtons())
            out << controlKind(button.id);
        return out;
    }();
    return kinds;
}

bool sessionBusMayExist()
{
    // An address that is set but empty counts as unset, and the socket is looked for instead.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus"));
}

void sendOnSessionBus(const QDBusMessage& message)
{
    // Must come before sessionBus(), as that call is what opens the connection.
    if (!QCoreApplication::instance() || !sessionBusMayExist())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    static std::once_flag flushAtExit;
    std::call_once(flushAtExit, [] { qAddPostRoutine(flushSessionBus); });
    bus.send(message);
}

namespace {

    QString escapedBody(const QString& text)
    {
        QString out;
        out.reserve(text.size());
        // One pass over the source characters, so the ampersand that begins an inserted entity is
        // not escaped a second time.
        for (const QChar c : text) {
            if (c == u'&')
                out += QLatin1String("&amp;");
            else if (c == u'<')
                out += QLatin1String("&lt;");
            else if (c == u'>')
                out += QLatin1String("&gt;");
            else
                out += c;
        }
        return out;
    }

} // namespace

void sendNotification(const QString& summary, const QString& body)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // Desktops list the notification under the app of this desktop entry.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tovrencar"));
    // The order and the types make up the Notify signature, hence the explicit uint and int: id 0
    // replaces no earlier notification, and -1 leaves the display time to the server. plainText
    // runs before the escaping, so it works on the raw text and not on entities.
    call.setArguments({QStringLiteral("澄途驭控"), uint(0), QString(), plainText(summary), escapedBody(plainText(body)),
                       QStringList(), hints, int(-1)});
    sendOnSessionBus(call);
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

/*
 * Derives the permission from two facts: the stored asked flag and whether the session bus offers
 * a notification service. Nothing is cached, so each call reads both afresh.
 */
#include "core/notificationpermission.h"

#include "preferences/settings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");

} // namespace

bool NotificationPermission::serviceAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(kService).value())
        return true;
    // A service the bus starts on demand has no owner until it is first used, so being activatable
    // counts as available.
    const QStringList activatable = bus.interface()->activatableServiceNames().value();
    return activatable.contains(kService);
}

NotificationPermission::Status NotificationPermission::status()
{
    if (!Settings::instance().notificationsAsked())
        return NotDetermined;
    return serviceAvailable() ? Authorized : Denied;
}

void NotificationPermission::requestIfUndetermined()
{
    if (status() == NotDetermined)
        Settings::instance().setNotificationsAsked(true);
}

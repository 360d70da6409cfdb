#include "support/reloadlistener.h"

#include "widgetreload/widgetreload.h"

#include <QDBusConnection>

// Only this process's signals: the tests that run beside it share the session bus.
bool ReloadListener::listen()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.connect(bus.baseService(), QString::fromLatin1(widgetreload::objectPath),
                       QString::fromLatin1(widgetreload::interfaceName),
                       QString::fromLatin1(widgetreload::reloadAllTimelinesSignal), this, SLOT(onReload()));
}

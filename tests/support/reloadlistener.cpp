#include "support/reloadlistener.h"

#include "widgetreload/widgetreload.h"

#include <QDBusConnection>

bool ReloadListener::listen()
{
    return QDBusConnection::sessionBus().connect(
        QString(), QString::fromLatin1(widgetreload::objectPath), QString::fromLatin1(widgetreload::interfaceName),
        QString::fromLatin1(widgetreload::reloadAllTimelinesSignal), this, SLOT(onReload()));
}

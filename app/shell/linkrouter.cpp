/*
 * Passes a link to the navigator first, then acts on its key through the store; other keys only
 * reach the navigator.
 */
#include "shell/linkrouter.h"

#include "async/detached.h"

LinkRouter::LinkRouter(QObject* parent) : StoreReader(parent) { }

void LinkRouter::setNavigator(ShellNavigator* navigator)
{
    if (m_navigator == navigator)
        return;
    m_navigator = navigator;
    emit navigatorChanged();
}

void LinkRouter::handle(const QString& link)
{
    if (!store())
        return;
    // The navigator is optional: without one, the store still acts on the key below.
    if (m_navigator)
        m_navigator->openLink(link);
    const QString key = ShellNavigator::linkKey(link);
    if (key == u"unlock" || key == u"lock")
        store()->commands()->requestAction(key == u"lock" ? CarActionId::lock : CarActionId::unlock, true);
    else if (key == u"refresh")
        startDetached(store()->refresh(false), "refresh from a link");
}

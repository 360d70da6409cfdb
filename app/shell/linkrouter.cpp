#include "shell/linkrouter.h"

#include "async/detached.h"

LinkRouter::LinkRouter(QObject* parent) : QObject(parent) { }

void LinkRouter::setStore(AppStore* store)
{
    if (m_store == store)
        return;
    m_store = store;
    emit storeChanged();
}

void LinkRouter::setNavigator(ShellNavigator* navigator)
{
    if (m_navigator == navigator)
        return;
    m_navigator = navigator;
    emit navigatorChanged();
}

void LinkRouter::handle(const QString& link)
{
    if (!m_store)
        return;
    if (m_navigator)
        m_navigator->openLink(link);
    const QString key = ShellNavigator::linkKey(link);
    if (key == u"unlock" || key == u"lock")
        m_store->commands()->requestLockConfirmed(key == u"lock");
    else if (key == u"refresh")
        startDetached(m_store->refresh(false), "refresh from a link");
}

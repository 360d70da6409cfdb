#include "shell/linkrouter.h"

#include "async/detached.h"

#include <QRegularExpression>
#include <QUrl>

LinkRouter::LinkRouter(QObject* parent) : QObject(parent) { }

void LinkRouter::setStore(AppStore* store)
{
    if (m_store == store)
        return;
    m_store = store;
    emit storeChanged();
}

QString LinkRouter::linkKey(const QString& link)
{
    const qsizetype marker = link.indexOf(QLatin1String("://"));
    if (marker > 0) {
        QString authority = link.mid(marker + 3);
        const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
        if (end >= 0)
            authority.truncate(end);
        if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
            authority.remove(0, at + 1);
        if (const qsizetype colon = authority.indexOf(u':'); colon >= 0)
            authority.truncate(colon);
        if (!authority.isEmpty())
            return authority;
    }
    const QString path = QUrl(link).path();
    return path.mid(path.lastIndexOf(u'/') + 1);
}

void LinkRouter::handle(const QString& link)
{
    if (!m_store)
        return;
    const QString key = linkKey(link);
    if (key == u"unlock" || key == u"lock") {
        emit pageRequested(ShellPage::Home);
        m_store->commands()->requestLockConfirmed(key == u"lock");
    } else if (key == u"status") {
        emit pageRequested(ShellPage::Detail);
    } else if (key == u"location") {
        emit pageRequested(ShellPage::Location);
    } else if (key == u"refresh") {
        emit pageRequested(ShellPage::Home);
        startDetached(m_store->refresh(false), "refresh from a link");
    }
}

#pragma once

#include "core/shellpage.h"
#include "store/appstore.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

// The app's links ("tovrencar://lock" and so on), handled by the signed-in shell. The
// key is the link's host, else its last path component, taken from the text as given
// (a parsed URL would lower-case the host) and compared exactly:
//   unlock, lock   the home page, then the lock request, always confirmed by the owner
//   status         the detail page
//   location       the location page
//   refresh        the home page, then a refresh that shows its failure
// Anything else does nothing.
class LinkRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppStore* store READ store WRITE setStore NOTIFY storeChanged)

public:
    explicit LinkRouter(QObject* parent = nullptr);

    AppStore* store() const { return m_store; }
    void setStore(AppStore* store);

    static QString linkKey(const QString& link);

    Q_INVOKABLE void handle(const QString& link);

signals:
    void storeChanged();
    // The page the link shows.
    void pageRequested(ShellPage::Page page);

private:
    QPointer<AppStore> m_store;
};

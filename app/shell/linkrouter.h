#pragma once

#include "core/shellnavigator.h"
#include "store/appstore.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

// The app's links ("tovrencar://lock" and so on), handled by the signed-in shell: the
// navigator shows the link's page (ShellNavigator::openLink), then the store acts:
//   unlock, lock   the lock request, always confirmed by the owner
//   refresh        a refresh that shows its failure
// Without a store a link does nothing.
class LinkRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(ShellNavigator* navigator READ navigator WRITE setNavigator NOTIFY navigatorChanged)

public:
    explicit LinkRouter(QObject* parent = nullptr);

    AppStore* store() const { return m_store; }
    void setStore(AppStore* store);
    ShellNavigator* navigator() const { return m_navigator; }
    void setNavigator(ShellNavigator* navigator);

    Q_INVOKABLE void handle(const QString& link);

signals:
    void storeChanged();
    void navigatorChanged();

private:
    QPointer<AppStore> m_store;
    QPointer<ShellNavigator> m_navigator;
};

#pragma once

#include "core/shellnavigator.h"
#include "store/appstore.h"
#include "store/storereader.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

// The app's links ("tovrencar://lock" and so on), handled by the signed-in shell: the
// navigator shows the link's page (ShellNavigator::openLink), then the store acts:
//   unlock, lock   the lock request, always confirmed by the owner
//   refresh        a refresh that shows its failure
// Without a store a link does nothing.
class LinkRouter : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ShellNavigator* navigator READ navigator WRITE setNavigator NOTIFY navigatorChanged)

public:
    explicit LinkRouter(QObject* parent = nullptr);

    ShellNavigator* navigator() const { return m_navigator; }
    void setNavigator(ShellNavigator* navigator);

    Q_INVOKABLE void handle(const QString& link);

signals:
    void navigatorChanged();

private:
    QPointer<ShellNavigator> m_navigator;
};

#pragma once

#include "store/appstore.h"

#include "async/cancellation.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <QCoroTask>

// The shell's silent refresh: while active and signed in, one refresh at once and then
// one 3 s after each ended. Turning inactive stops it; turning active again starts it
// anew with a refresh at once.
class RefreshLoop : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit RefreshLoop(QObject* parent = nullptr);
    ~RefreshLoop() override;

    AppStore* store() const { return m_store; }
    void setStore(AppStore* store);
    bool active() const { return m_active; }
    void setActive(bool active);

signals:
    void storeChanged();
    void activeChanged();

private:
    void restart();
    QCoro::Task<> run(QPointer<AppStore> store, CancellationToken stop);

    QPointer<AppStore> m_store;
    bool m_active = false;
    CancellationToken m_stop;
};

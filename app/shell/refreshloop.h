#pragma once

#include "store/appstore.h"
#include "store/storereader.h"

#include "async/cancellation.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <QCoroTask>

// The shell's silent refresh: while active and signed in, one refresh at once and then
// one 3 s after each ended. Turning inactive stops it; turning active again starts it
// anew with a refresh at once.
class RefreshLoop : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit RefreshLoop(QObject* parent = nullptr);
    ~RefreshLoop() override;

    bool active() const { return m_active; }
    void setActive(bool active);

signals:
    void activeChanged();

protected:
    void storeSwitched(AppStore* previous, AppStore* next) override;

private:
    void restart();
    QCoro::Task<> run(QPointer<AppStore> store, CancellationToken stop);

    bool m_active = false;
    CancellationToken m_stop;
};

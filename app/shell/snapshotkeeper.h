#pragma once

#include "store/appstore.h"

#include "async/cancellation.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

// Keeps the widget snapshot current while the shell is shown: written once when the
// store is given, and again on every change of the car's status.
class SnapshotKeeper : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppStore* store READ store WRITE setStore NOTIFY storeChanged)

public:
    explicit SnapshotKeeper(QObject* parent = nullptr);
    ~SnapshotKeeper() override;

    AppStore* store() const { return m_store; }
    void setStore(AppStore* store);

signals:
    void storeChanged();

private:
    void write();

    QPointer<AppStore> m_store;
    CancellationToken m_lifetime;
};

#pragma once

#include "store/appstore.h"

#include "vehiclestatus/vehiclestatus.h"

#include <QObject>
#include <QPointer>

// The car's status as its readers see it: the store's, or every value missing while
// there is no store.
const VehicleStatus& pageStatus(const AppStore* store);

// The base of the QObject models that read the store: QML sets `store`, and
// `statusChanged` follows every new status and every change of store. QML sees it
// through Tovren.Core.
class StoreReader : public QObject {
    Q_OBJECT

    Q_PROPERTY(AppStore* store READ store WRITE setStore NOTIFY storeChanged)

public:
    explicit StoreReader(QObject* parent = nullptr);

    AppStore* store() const { return m_store; }
    void setStore(AppStore* store);

signals:
    void storeChanged();
    void statusChanged();

protected:
    const VehicleStatus& status() const { return pageStatus(m_store); }
    // After `store()` has become `next` (either may be null), before the signals: what a
    // model follows beyond the status connects and disconnects here.
    virtual void storeSwitched(AppStore* previous, AppStore* next);
    // A new status, before `statusChanged`.
    virtual void statusArrived();

private:
    QPointer<AppStore> m_store;
};

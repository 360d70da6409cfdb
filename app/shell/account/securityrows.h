#pragma once

#include "store/storereader.h"

#include "vehiclestatus/vehiclestatus.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

// The security page's three live rows: door lock, control PIN and whether the car is
// online, read from the store as it publishes them. Main thread only.
class SecurityRows : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    // "已锁", "未锁" or "-"; `locked` is true only for "已锁".
    Q_PROPERTY(QString doorLockText READ doorLockText NOTIFY statusChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY statusChanged)
    // "已验证（有效期内）" while the store holds a verification, else "未验证".
    Q_PROPERTY(QString pinText READ pinText NOTIFY pinChanged)
    Q_PROPERTY(bool pinVerified READ pinVerified NOTIFY pinChanged)
    // "在线" or "离线".
    Q_PROPERTY(QString onlineText READ onlineText NOTIFY statusChanged)
    Q_PROPERTY(bool online READ online NOTIFY statusChanged)

public:
    explicit SecurityRows(QObject* parent = nullptr);

    QString doorLockText() const { return doorLockTextOf(status()); }
    bool locked() const { return status().locked(); }
    QString pinText() const { return pinTextOf(pinVerified()); }
    bool pinVerified() const;
    QString onlineText() const { return onlineTextOf(status()); }
    bool online() const { return status().online(); }

    static QString doorLockTextOf(const VehicleStatus& status);
    static QString pinTextOf(bool verified);
    static QString onlineTextOf(const VehicleStatus& status);

signals:
    void pinChanged();

protected:
    void storeSwitched(AppStore* previous, AppStore* next) override;
};

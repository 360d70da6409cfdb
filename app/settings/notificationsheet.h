#pragma once

#include "core/notificationpermission.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <QCoroTask>

// The notification sheet: the switch of the result notification, stored in the app
// group and the shared keychain, and the app's notification permission with the button
// that asks for it or leads to the desktop's settings. The stores are read and written
// on the keychain's background lane, never asking to unlock the keyring: the sheet keeps
// drawing meanwhile. Main thread only.
class NotificationSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page owns its sheets.")

    Q_PROPERTY(bool notifyEnabled READ notifyEnabled NOTIFY notifyEnabledChanged)
    Q_PROPERTY(NotificationPermission::Status authStatus READ authStatus NOTIFY authStatusChanged)
    // The permission row: the state's text, and its button ("开启" while never asked;
    // "去设置开启" when refused and the desktop's notification settings can be opened;
    // otherwise empty: no button).
    Q_PROPERTY(QString permissionText READ permissionText NOTIFY authStatusChanged)
    Q_PROPERTY(QString permissionAction READ permissionAction NOTIFY authStatusChanged)

public:
    explicit NotificationSheet(QObject* parent = nullptr);

    bool notifyEnabled() const { return m_notifyEnabled; }
    NotificationPermission::Status authStatus() const { return m_authStatus; }
    QString permissionText() const;
    QString permissionAction() const;

    // Reads the stored switch; it shows once the stores have answered.
    QCoro::Task<> load();
    // The switch: the sheet shows the new value at once; the suite's Boolean and then
    // the keychain's "1" or "0" are written on the keychain's background lane. One the file did
    // not take is told to the owner (Settings::reportUnsaved()), and the sheet shows
    // what is stored.
    Q_INVOKABLE void setNotifyEnabled(bool on);
    // The permission row's button: asks when never asked, then reads the state again;
    // refused, opens the desktop's notification settings.
    Q_INVOKABLE void permissionButton();
    // Reads the notification permission again.
    Q_INVOKABLE void refreshAuthStatus();

signals:
    void notifyEnabledChanged();
    void authStatusChanged();

private:
    void setNotifyEnabledState(bool on);

    bool m_notifyEnabled = true;
    NotificationPermission::Status m_authStatus = NotificationPermission::NotDetermined;
};

/*
 * Holds the notification switch and the permission state that the sheet shows, each behind a
 * setter that signals only real changes. The switch's stored value is read and written by jobs on
 * the keychain's lane, whose answers come back to update the member. The permission is read
 * directly, and its text and button both follow from that one state.
 */
#include "settings/notificationsheet.h"

#include "settings/settingsrows.h"

#include "preferences/settings.h"
#include "widgetconfig/widgetsettings.h"

#include "async/detached.h"
#include "async/whenfinished.h"
#include "keychain/keychain.h"
#include "openurl/openurl.h"

#include <QCoroFuture>
#include <QPointer>

NotificationSheet::NotificationSheet(QObject* parent) : QObject(parent) { }

QString NotificationSheet::permissionText() const
{
    return SettingsRows::permissionText(m_authStatus);
}

QString NotificationSheet::permissionAction() const
{
    switch (m_authStatus) {
    case NotificationPermission::NotDetermined:
        return QStringLiteral("开启");
    case NotificationPermission::Denied:
        return canOpenNotificationSettings() ? QStringLiteral("去设置开启") : QString();
    case NotificationPermission::Authorized:
        break;
    }
    return {};
}

QCoro::Task<> NotificationSheet::load()
{
    // The sheet may be destroyed while the coroutine is suspended, so it is tested through this
    // pointer before a member is touched. The job itself captures nothing of the sheet.
    const QPointer<NotificationSheet> self(this);
    const QFuture<bool> reading =
        Keychain::runInOrder(Keychain::Prompt::never, [] { return WidgetSettings::instance().notifyEnabled(); });
    const bool on = co_await reading;
    if (self)
        setNotifyEnabledState(on);
}

void NotificationSheet::setNotifyEnabled(bool on)
{
    // Shown before the write is queued, so the switch does not wait for the keychain; a failed
    // write is put right by the read below.
    setNotifyEnabledState(on);
    const QFuture<bool> saving =
        Keychain::runInOrder(Keychain::Prompt::never, [on] { return WidgetSettings::instance().setNotifyEnabled(on); });
    whenFinished(saving, this, [this](bool saved) {
        if (saved)
            return;
        // The member already holds the value that was not saved, so the stores are read again to
        // bring back what they hold.
        startDetached(load(), "notification switch read");
        Settings::instance().reportUnsaved();
    });
}

void NotificationSheet::permissionButton()
{
    switch (m_authStatus) {
    case NotificationPermission::NotDetermined:
        NotificationPermission::requestIfUndetermined();
        refreshAuthStatus();
        break;
    case NotificationPermission::Denied:
        openNotificationSettings();
        break;
    case NotificationPermission::Authorized:
        break;
    }
}

void NotificationSheet::refreshAuthStatus()
{
    const NotificationPermission::Status status = NotificationPermission::status();
    // An unchanged state signals nothing, so this may be called as often as the page likes.
    if (status == m_authStatus)
        return;
    m_authStatus = status;
    emit authStatusChanged();
}

void NotificationSheet::setNotifyEnabledState(bool on)
{
    if (on == m_notifyEnabled)
        return;
    m_notifyEnabled = on;
    emit notifyEnabledChanged();
}

/*
 * Turns the store's vehicle status and PIN state into row texts. Only the PIN signal is wired
 * here; the status rows use the inherited statusChanged.
 */
#include "shell/account/securityrows.h"

SecurityRows::SecurityRows(QObject* parent) : StoreReader(parent) { }

void SecurityRows::storeSwitched(AppStore* previous, AppStore* next)
{
    // Otherwise a replaced store's commands would keep signalling these rows.
    if (previous)
        disconnect(previous->commands(), nullptr, this, nullptr);
    if (next)
        connect(next->commands(), &StoreCommands::pinVerifiedChanged, this, &SecurityRows::pinChanged);
    // Emitted without a store too, since pinVerified() then becomes false.
    emit pinChanged();
}

bool SecurityRows::pinVerified() const
{
    return store() && store()->commands()->pinVerified();
}

QString SecurityRows::doorLockTextOf(const VehicleStatus& status)
{
    if (status.locked())
        return QStringLiteral("已锁");
    // A status can be neither locked nor unlocked, which gives the dash.
    if (status.unlocked())
        return QStringLiteral("未锁");
    return QStringLiteral("-");
}

QString SecurityRows::pinTextOf(bool verified)
{
    return verified ? QStringLiteral("已验证（有效期内）") : QStringLiteral("未验证");
}

QString SecurityRows::onlineTextOf(const VehicleStatus& status)
{
    return status.online() ? QStringLiteral("在线") : QStringLiteral("离线");
}

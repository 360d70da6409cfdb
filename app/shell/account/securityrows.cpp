#include "shell/account/securityrows.h"

SecurityRows::SecurityRows(QObject* parent) : QObject(parent) { }

void SecurityRows::setStore(AppStore* store)
{
    if (m_store == store)
        return;
    if (m_store) {
        disconnect(m_store, nullptr, this, nullptr);
        disconnect(m_store->commands(), nullptr, this, nullptr);
    }
    m_store = store;
    if (m_store) {
        connect(m_store, &AppStore::statusChanged, this, &SecurityRows::statusChanged);
        connect(m_store->commands(), &StoreCommands::pinVerifiedChanged, this, &SecurityRows::pinChanged);
    }
    emit storeChanged();
    emit statusChanged();
    emit pinChanged();
}

VehicleStatus SecurityRows::status() const
{
    return m_store ? m_store->status() : VehicleStatus();
}

bool SecurityRows::pinVerified() const
{
    return m_store && m_store->commands()->pinVerified();
}

QString SecurityRows::doorLockTextOf(const VehicleStatus& status)
{
    if (status.locked())
        return QStringLiteral("已锁");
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

#include "shell/snapshotkeeper.h"

#include "store/widgetsnapshot.h"

SnapshotKeeper::SnapshotKeeper(QObject* parent) : QObject(parent) { }

void SnapshotKeeper::setStore(AppStore* store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store)
        connect(m_store, &AppStore::statusChanged, this, &SnapshotKeeper::write);
    emit storeChanged();
    write();
}

void SnapshotKeeper::write()
{
    if (m_store)
        writeWidgetSnapshot(*m_store);
}

#include "shell/snapshotkeeper.h"

#include "store/widgetsnapshot.h"

#include "async/detached.h"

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
    // The keychain is written on its own worker: the window never waits for it.
    if (m_store)
        startDetached(writeWidgetSnapshotAsync(*m_store, m_lifetime), "widget snapshot");
}

SnapshotKeeper::~SnapshotKeeper()
{
    m_lifetime.cancel();
}

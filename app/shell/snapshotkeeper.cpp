#include "shell/snapshotkeeper.h"

#include "store/widgetsnapshot.h"

#include "async/detached.h"

SnapshotKeeper::SnapshotKeeper(QObject* parent) : StoreReader(parent)
{
    // statusChanged follows every new status and every change of store.
    connect(this, &StoreReader::statusChanged, this, &SnapshotKeeper::write);
}

void SnapshotKeeper::write()
{
    // The keychain is written on its own worker: the window never waits for it.
    if (AppStore* current = store())
        startDetached(writeWidgetSnapshotAsync(*current, m_lifetime), "widget snapshot");
}

SnapshotKeeper::~SnapshotKeeper()
{
    m_lifetime.cancel();
}

/*
 * Moves a reader from one store to another and relays the current store's status signal as its
 * own, so that a switch and a new status reach listeners the same way.
 */
#include "store/storereader.h"

const VehicleStatus& pageStatus(const AppStore* store)
{
    // Made on first use: it reads the status library's own constants.
    static const VehicleStatus noStatus;
    return store ? store->status() : noStatus;
}

StoreReader::StoreReader(QObject* parent) : QObject(parent) { }

void StoreReader::setStore(AppStore* store)
{
    if (m_store == store)
        return;
    AppStore* previous = m_store;
    // Drops whatever links the old store to this reader, including connections an override of
    // storeSwitched made with it as receiver.
    if (previous)
        disconnect(previous, nullptr, this, nullptr);
    m_store = store;
    if (m_store)
        connect(m_store, &AppStore::statusChanged, this, [this] {
            statusArrived();
            emit statusChanged();
        });
    storeSwitched(previous, m_store);
    emit storeChanged();
    emit statusChanged();
}

void StoreReader::storeSwitched(AppStore*, AppStore*) { }

void StoreReader::statusArrived() { }

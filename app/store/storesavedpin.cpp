/*
 * Runs each keychain call as a job, awaits its future on the caller's side and publishes the
 * outcome through setSaved. Saves and removals raise m_writes as they start, and a read that
 * returns to a different count leaves the flag alone. The object may be destroyed during a wait,
 * so each coroutine tests a QPointer before it touches a member again.
 */
#include "store/storesavedpin.h"

#include "cloud/controlpin.h"
#include "keychain/keychain.h"

#include <QCoroFuture>
#include <QPointer>

using Keychain::Prompt;

StoreSavedPin::StoreSavedPin(QObject* parent) : QObject(parent) { }

QCoro::Task<Keychain::Read<QString>> StoreSavedPin::load()
{
    const QPointer<StoreSavedPin> self(this);
    const quint64 writes = m_writes;
    const QFuture<Keychain::Read<QString>> reading =
        Keychain::runInOrder(Prompt::allowed, [] { return readControlPin(Prompt::allowed); });
    Keychain::Read<QString> pin = co_await reading;
    // A read that starts at count 3 and returns after a save has made it 4 publishes nothing, yet
    // the caller still gets the PIN it read.
    if (self && self->m_writes == writes)
        self->setSaved(pin.isFound());
    co_return pin;
}

QCoro::Task<> StoreSavedPin::refresh()
{
    const QPointer<StoreSavedPin> self(this);
    const quint64 writes = m_writes;
    // The PIN itself stays on the lane.
    const QFuture<bool> reading =
        Keychain::runInOrder(Prompt::never, [] { return readControlPin(Prompt::never).isFound(); });
    const bool saved = co_await reading;
    if (self && self->m_writes == writes)
        self->setSaved(saved);
}

QCoro::Task<bool> StoreSavedPin::save(QString pin)
{
    const QPointer<StoreSavedPin> self(this);
    ++m_writes;
    const QFuture<bool> saving =
        Keychain::runInOrder(Prompt::allowed, [pin] { return saveControlPin(pin, Prompt::allowed); });
    const bool saved = co_await saving;
    if (self && saved)
        self->setSaved(true);
    co_return saved;
}

QCoro::Task<bool> StoreSavedPin::remove()
{
    const QPointer<StoreSavedPin> self(this);
    ++m_writes;
    const QFuture<bool> removing =
        Keychain::runInOrder(Prompt::allowed, [] { return deleteControlPin(Prompt::allowed); });
    const bool removed = co_await removing;
    if (self && removed)
        self->setSaved(false);
    co_return removed;
}

void StoreSavedPin::setSaved(bool saved)
{
    if (saved == m_saved)
        return;
    m_saved = saved;
    emit savedChanged();
}

/*
 * Holds the typed PIN and hands a copy to the store's commands for verification, then empties the
 * field. Confirming depends on the typed text and on the store's running verification, so a change
 * of either, or of the store, sends canConfirmChanged.
 */
#include "shell/pinentry.h"

#include "async/detached.h"

PinEntry::PinEntry(QObject* parent) : StoreReader(parent) { }

PinEntry::~PinEntry()
{
    m_lifetime.cancel();
}

void PinEntry::storeSwitched(AppStore* previous, AppStore* next)
{
    if (previous)
        disconnect(previous->commands(), nullptr, this, nullptr);
    if (next)
        connect(next->commands(), &StoreCommands::pinVerifyingChanged, this, &PinEntry::canConfirmChanged);
    emit canConfirmChanged();
}

void PinEntry::setPin(const QString& pin)
{
    if (m_pin == pin)
        return;
    m_pin = pin;
    emit pinChanged();
    emit canConfirmChanged();
}

bool PinEntry::canConfirm() const
{
    return store() && !m_pin.isEmpty() && !store()->commands()->pinVerifying();
}

void PinEntry::verify()
{
    if (canConfirm())
        startDetached(verifyAndClear(m_pin), "PIN verification");
}

QCoro::Task<> PinEntry::verifyAndClear(QString pin)
{
    // Copied before the wait: the destructor cancels this token, so after it the coroutine no
    // longer touches the object.
    const CancellationToken lifetime = m_lifetime;
    co_await store()->commands()->verifyPin(std::move(pin), false);
    if (!lifetime.isCancelled())
        setPin(QString());
}

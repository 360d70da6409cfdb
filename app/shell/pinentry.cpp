#include "shell/pinentry.h"

#include "async/detached.h"

PinEntry::PinEntry(QObject* parent) : QObject(parent) { }

PinEntry::~PinEntry()
{
    m_lifetime.cancel();
}

void PinEntry::setStore(AppStore* store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store->commands(), nullptr, this, nullptr);
    m_store = store;
    if (m_store)
        connect(m_store->commands(), &StoreCommands::pinVerifyingChanged, this, &PinEntry::canConfirmChanged);
    emit storeChanged();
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
    return m_store && !m_pin.isEmpty() && !m_store->commands()->pinVerifying();
}

void PinEntry::verify()
{
    if (canConfirm())
        startDetached(verifyAndClear(m_pin), "PIN verification");
}

QCoro::Task<> PinEntry::verifyAndClear(QString pin)
{
    const CancellationToken lifetime = m_lifetime;
    co_await m_store->commands()->verifyPin(std::move(pin), false);
    if (!lifetime.isCancelled())
        setPin(QString());
}

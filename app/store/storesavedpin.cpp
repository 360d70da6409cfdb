#include "store/storesavedpin.h"

#include "cloud/controlpin.h"
#include "keychain/keychain.h"

#include <QCoroFuture>
#include <QPointer>

StoreSavedPin::StoreSavedPin(QObject* parent) : QObject(parent) { }

template <typename Result>
QCoro::Task<Result> StoreSavedPin::awaitJob(QFuture<Result> job, std::optional<bool> (*savedAfter)(const Result&))
{
    const QPointer<StoreSavedPin> self(this);
    Result result = co_await job;
    if (self) {
        if (const std::optional<bool> saved = savedAfter(result))
            setSaved(*saved);
    }
    co_return result;
}

QCoro::Task<std::optional<QString>> StoreSavedPin::load()
{
    return awaitJob(
        Keychain::runInOrder(&loadControlPin),
        +[](const std::optional<QString>& pin) { return std::optional(pin.has_value()); });
}

QCoro::Task<> StoreSavedPin::refresh()
{
    // The PIN itself stays on the worker.
    QCoro::Task<bool> reading = awaitJob(
        Keychain::runInOrder([] { return loadControlPin().has_value(); }),
        +[](const bool& saved) { return std::optional(saved); });
    co_await std::move(reading);
}

QCoro::Task<bool> StoreSavedPin::save(QString pin)
{
    return awaitJob(
        Keychain::runInOrder([pin] { return saveControlPin(pin); }),
        +[](const bool& saved) { return saved ? std::optional(true) : std::nullopt; });
}

QCoro::Task<bool> StoreSavedPin::remove()
{
    return awaitJob(
        Keychain::runInOrder(&deleteControlPin),
        +[](const bool& removed) { return removed ? std::optional(false) : std::nullopt; });
}

void StoreSavedPin::setSaved(bool saved)
{
    if (saved == m_saved)
        return;
    m_saved = saved;
    emit savedChanged();
}

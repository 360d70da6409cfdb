#include "store/storesavedpin.h"

#include "cloud/controlpin.h"
#include "keychain/keychain.h"

#include <QCoroFuture>
#include <QPointer>

StoreSavedPin::StoreSavedPin(QObject* parent) : QObject(parent) { }

template <typename Result>
QCoro::Task<Result> StoreSavedPin::awaitJob(QFuture<Result> job, std::optional<Known> (*knownAfter)(const Result&))
{
    const QPointer<StoreSavedPin> self(this);
    Result result = co_await job;
    if (self) {
        if (const std::optional<Known> known = knownAfter(result))
            setKnown(*known);
    }
    co_return result;
}

namespace {

template <typename T>
StoreSavedPin::Known knownFrom(const Keychain::Read<T>& read)
{
    return read.failed ? StoreSavedPin::Known::unreadable
        : read.value   ? StoreSavedPin::Known::saved
                       : StoreSavedPin::Known::none;
}

} // namespace

QCoro::Task<Keychain::Read<QString>> StoreSavedPin::load()
{
    return awaitJob(
        Keychain::runInOrder(&readControlPin),
        +[](const Keychain::Read<QString>& pin) { return std::optional(knownFrom(pin)); });
}

QCoro::Task<> StoreSavedPin::refresh()
{
    // The PIN itself stays on the worker.
    QCoro::Task<Keychain::Read<bool>> reading = awaitJob(
        Keychain::runInOrder([] {
            const Keychain::Read<QString> pin = readControlPin();
            return Keychain::Read<bool>{pin.value ? std::optional(true) : std::nullopt, pin.failed};
        }),
        +[](const Keychain::Read<bool>& saved) { return std::optional(knownFrom(saved)); });
    co_await std::move(reading);
}

QCoro::Task<bool> StoreSavedPin::save(QString pin)
{
    return awaitJob(
        Keychain::runInOrder([pin] { return saveControlPin(pin); }),
        +[](const bool& saved) { return saved ? std::optional(Known::saved) : std::nullopt; });
}

QCoro::Task<bool> StoreSavedPin::remove()
{
    return awaitJob(
        Keychain::runInOrder(&deleteControlPin),
        +[](const bool& removed) { return removed ? std::optional(Known::none) : std::nullopt; });
}

void StoreSavedPin::setKnown(Known known)
{
    if (known == m_known)
        return;
    m_known = known;
    emit savedChanged();
}

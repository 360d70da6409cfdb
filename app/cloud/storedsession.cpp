// The awaited forms of the stored session's operations (cloud/session.h). They live
// apart from session.cpp, which the fuzzers instrument: clang 14 builds no coroutine
// under the sanitizers with that instrumentation.

#include "cloud/session.h"

#include "keychain/keychain.h"

#include <QFuture>

#include <QCoroFuture>

QCoro::Task<Keychain::Read<Session>> readStoredSessionAsync(Keychain::Prompt prompt, CancellationToken cancel)
{
    // (Named before the await: GCC 12 destroys temporaries of an await expression twice.)
    const QFuture<Keychain::Read<Session>> reading = Keychain::runInOrder(
        prompt, [prompt] { return readStoredSession(prompt); }, cancel);
    Keychain::Read<Session> read = co_await reading;
    // A job cut short, or never run, by the cancellation read nothing.
    co_return cancel.isCancelled() ? Keychain::Read<Session>::failed() : read;
}

QCoro::Task<> clearStoredSessionAsync(Keychain::Prompt prompt)
{
    const QFuture<void> cleared = Keychain::runInOrder(prompt, [prompt] { clearStoredSession(prompt); });
    co_await cleared;
}

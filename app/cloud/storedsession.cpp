// The awaited forms of the stored session's operations (cloud/session.h). They live
// apart from session.cpp, which the fuzzers instrument: clang 14 builds no coroutine
// under the sanitizers with that instrumentation.

#include "cloud/session.h"

#include "keychain/keychain.h"

#include <QFuture>

#include <QCoroFuture>

QCoro::Task<std::optional<Session>> loadStoredSessionAsync(CancellationToken cancel)
{
    // (Named before the await: GCC 12 destroys temporaries of an await expression twice.)
    const QFuture<std::optional<Session>> loaded = Keychain::runInOrder(&loadStoredSession, std::move(cancel));
    co_return co_await loaded;
}

QCoro::Task<Keychain::Read<Session>> readStoredSessionAsync(CancellationToken cancel)
{
    const QFuture<Keychain::Read<Session>> reading = Keychain::runInOrder(&readStoredSession, std::move(cancel));
    co_return co_await reading;
}

QCoro::Task<> clearStoredSessionAsync()
{
    const QFuture<void> cleared = Keychain::runInOrder(&clearStoredSession);
    co_await cleared;
}

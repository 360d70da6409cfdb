#include "keychain/keychain.h"

#include "keychain/secretservice.h"

#include <QCoreApplication>
#include <QMutex>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace {

using Keychain::Outcome;
using Keychain::Prompt;
using Keychain::Read;
using Keychain::detail::Call;
using Keychain::detail::ItemKey;
using Keychain::detail::Kind;
using Keychain::detail::SecretServiceClient;

QMutex settingsMutex;
QString currentScope = QStringLiteral("user");
QString currentPromptWindow;
std::atomic<qint64> callTimeoutMs{Keychain::defaultCallTimeout.count()};

std::chrono::milliseconds promptTimeoutFromEnvironment()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("TOVREN_KEYCHAIN_PROMPT_LIMIT_MS", &ok);
    return ok && fromEnvironment > 0 ? std::chrono::milliseconds(fromEnvironment) : Keychain::defaultPromptTimeout;
}
std::atomic<qint64> promptTimeoutMs{promptTimeoutFromEnvironment().count()};

// What a job running on this thread brings to the calls it makes: the scope of its
// caller and its cancellation.
struct JobContext {
    QString scope;
    CancellationToken cancel;
};
thread_local const JobContext* currentJob = nullptr;

// The end of the application object ends the keychain's work (Keychain::finish), so
// that nothing waits for the service past it. Once, before the first call.
void finishWithTheApplication()
{
    static const bool registered = [] {
        qAddPostRoutine([] { Keychain::finish(); });
        return true;
    }();
    Q_UNUSED(registered);
}

SecretServiceClient& client()
{
    finishWithTheApplication();
    return SecretServiceClient::instance();
}

// Makes one call and waits for its answer; inside a job, the job's cancellation ends it.
Read<QByteArray> callAndWait(Kind kind, const QString& service, const QString& account, const QByteArray& data,
                             Prompt prompt)
{
    auto call = std::make_shared<Call>(kind, ItemKey{Keychain::scope(), service, account}, data, prompt);
    std::optional<CancellationToken> cancel;
    int callback = 0;
    if (currentJob) {
        cancel = currentJob->cancel;
        // May run on another thread, even after the call has ended: it holds the call.
        callback = cancel->onCancel([call] {
            if (call->end(Outcome::failed))
                SecretServiceClient::instance().drop(call);
        });
    }
    client().start(call);
    Read<QByteArray> answer = call->wait();
    if (cancel)
        cancel->removeCallback(callback);
    return answer;
}

// The lanes of the jobs: one thread each, so that each runs its jobs in the order they
// were handed over; apart from the application's global pool so that a slow Secret
// Service never holds up other work.
QThreadPool& lane(Prompt prompt)
{
    static QThreadPool owners;
    static QThreadPool background;
    static const bool configured = [] {
        owners.setMaxThreadCount(1);
        background.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(configured);
    finishWithTheApplication();
    return prompt == Prompt::allowed ? owners : background;
}

} // namespace

namespace Keychain {

Read<QByteArray> read(const QString& service, const QString& account, Prompt prompt)
{
    return callAndWait(detail::Kind::read, service, account, {}, prompt);
}

Outcome save(const QString& service, const QString& account, const QByteArray& data, Prompt prompt)
{
    return callAndWait(detail::Kind::save, service, account, data, prompt).outcome;
}

Outcome remove(const QString& service, const QString& account, Prompt prompt)
{
    return callAndWait(detail::Kind::remove, service, account, {}, prompt).outcome;
}

QFuture<Outcome> saveInBackground(const QString& service, const QString& account, const QByteArray& data)
{
    return client().saveInBackground(ItemKey{scope(), service, account}, data, {});
}

QFuture<Outcome> saveInBackground(const QString& service, const QString& account, const QByteArray& data,
                                  CurrentValue current)
{
    return client().saveInBackground(ItemKey{scope(), service, account}, data, std::move(current));
}

namespace detail {

    QFuture<void> startJob(Prompt prompt, std::function<void()> job, CancellationToken cancel)
    {
        return QtConcurrent::run(&lane(prompt),
                                 [job = std::move(job), context = JobContext{scope(), std::move(cancel)}] {
                                     if (context.cancel.isCancelled())
                                         return;
                                     currentJob = &context;
                                     const auto leave = qScopeGuard([] { currentJob = nullptr; });
                                     job();
                                 });
    }

    QString promptWindow()
    {
        QMutexLocker lock(&settingsMutex);
        return currentPromptWindow;
    }

} // namespace detail

void settle()
{
    // Waited for with a promise of its own: a QFuture's wait may take a job that has not
    // started off its lane and run it here, ahead of the jobs before it.
    for (const Prompt prompt : {Prompt::allowed, Prompt::never}) {
        auto reached = std::make_shared<std::promise<void>>();
        std::future<void> lane = reached->get_future();
        detail::startJob(prompt, [reached] { reached->set_value(); }, {});
        lane.wait();
    }
    client().waitIdle(std::chrono::steady_clock::time_point::max());
}

void finish(std::chrono::milliseconds grace)
{
    const auto by = std::chrono::steady_clock::now() + grace;
    SecretServiceClient& service = client();
    service.closeBy(by);
    lane(Prompt::allowed).waitForDone();
    lane(Prompt::never).waitForDone();
    // A little past `by`: the client gives everything up then, and tells a moment later.
    service.waitIdle(std::max(by, std::chrono::steady_clock::now()) + std::chrono::seconds(1));
}

void setCallTimeout(std::chrono::milliseconds timeout)
{
    callTimeoutMs.store(std::max<qint64>(timeout.count(), 0));
}

std::chrono::milliseconds callTimeout()
{
    return std::chrono::milliseconds(callTimeoutMs.load());
}

void setPromptTimeout(std::chrono::milliseconds timeout)
{
    promptTimeoutMs.store(std::max<qint64>(timeout.count(), 0));
}

std::chrono::milliseconds promptTimeout()
{
    return std::chrono::milliseconds(promptTimeoutMs.load());
}

void setPromptWindow(const QString& windowId)
{
    QMutexLocker lock(&settingsMutex);
    currentPromptWindow = windowId;
}

void setScope(const QString& scope)
{
    QMutexLocker lock(&settingsMutex);
    currentScope = scope;
}

QString scope()
{
    if (currentJob)
        return currentJob->scope;
    QMutexLocker lock(&settingsMutex);
    return currentScope;
}

} // namespace Keychain

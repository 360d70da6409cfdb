#include "keychain/keychain.h"

#include <QMutex>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

SecretSchema makeSchema(SecretSchemaFlags flags)
{
    SecretSchema x{};
    x.name = "com.kavo5512.tovrencar.Password";
    x.flags = flags;
    x.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    x.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    x.attributes[2] = {"scope", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return x;
}

const SecretSchema* schema()
{
    static const SecretSchema s = makeSchema(SECRET_SCHEMA_NONE);
    return &s;
}

// The same attributes, matched whatever the schema name: a locked keyring keeps
// only hashes of the attributes it was given, and the schema name is not among them.
const SecretSchema* lockedSchema()
{
    static const SecretSchema s = makeSchema(SECRET_SCHEMA_DONT_MATCH_NAME);
    return &s;
}

QMutex scopeMutex;
QString currentScope = QStringLiteral("user");
std::atomic<qint64> timeoutMs{Keychain::defaultCallTimeout.count()};

// What a job running on this thread brings to the calls it makes: the scope of its
// caller and its cancellation.
struct JobContext {
    QString scope;
    CancellationToken cancel;
};
thread_local const JobContext* currentJob = nullptr;

struct HashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// Owns the GError a call may set.
class Error {
public:
    Error() = default;
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    GError** out() { return &m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    ~Error()
    {
        if (m_error)
            g_error_free(m_error);
    }

private:
    GError* m_error = nullptr;
};

// A cancellable that a watchdog thread cancels once the time is up, which ends
// the blocking call using it; inside a job, the job's cancellation cancels it too.
// Scoped to one call.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit) : m_cancellable(g_cancellable_new())
    {
        if (currentJob) {
            m_jobCancel = currentJob->cancel;
            // The callback may still be running on another thread when this call has
            // ended: it keeps its own reference.
            std::shared_ptr<GCancellable> cancellable(G_CANCELLABLE(g_object_ref(m_cancellable)), g_object_unref);
            m_callbackId = m_jobCancel->onCancel([cancellable] { g_cancellable_cancel(cancellable.get()); });
        }
        m_watchdog = std::thread([this, limit] {
            std::unique_lock lock(m_mutex);
            if (!m_ended.wait_for(lock, limit, [this] { return m_finished; }))
                g_cancellable_cancel(m_cancellable);
        });
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline()
    {
        if (m_jobCancel)
            m_jobCancel->removeCallback(m_callbackId);
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_ended.notify_all();
        m_watchdog.join();
        g_object_unref(m_cancellable);
    }

    GCancellable* cancellable() const { return m_cancellable; }

private:
    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_finished = false;
    std::thread m_watchdog;
    std::optional<CancellationToken> m_jobCancel;
    int m_callbackId = 0;
};

// What a call answered, and whether it failed with an error.
template <typename Result>
struct Answer {
    Result result;
    bool failed = false;
};

// Makes `call` (given the GError to set) and answers what it did. The Secret Service
// connection libsecret keeps for the process outlives the service's process: once a
// keyring has restarted under the running program, the sessions that connection
// opened are gone and every call fails. So a call that failed otherwise than by its
// deadline or a cancellation drops that connection and is made once more, within the
// same deadline, on a fresh one.
template <typename Call>
auto reconnectingOnce(const Deadline& deadline, const Call& call)
{
    using Result = decltype(call(std::declval<GError**>()));
    {
        Error error;
        Result result = call(error.out());
        if (!error || g_cancellable_is_cancelled(deadline.cancellable()))
            return Answer<Result>{std::move(result), bool(error)};
    }
    secret_service_disconnect();
    Error error;
    Result result = call(error.out());
    return Answer<Result>{std::move(result), bool(error)};
}

Attributes attributes(const QString& service, const QString& account, const QString& scope)
{
    Attributes a(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
    g_hash_table_insert(a.get(), const_cast<char*>("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(a.get(), const_cast<char*>("account"), g_strdup(account.toUtf8().constData()));
    g_hash_table_insert(a.get(), const_cast<char*>("scope"), g_strdup(scope.toUtf8().constData()));
    return a;
}

Keychain::Status saveIn(const QString& scope, const QString& service, const QString& account, const QByteArray& data)
{
    const Attributes attrs = attributes(service, account, scope);
    const QByteArray label = (service + QLatin1Char(' ') + account).toUtf8();
    const Value value(secret_value_new(data.constData(), data.size(), "application/octet-stream"));
    const Deadline deadline(Keychain::callTimeout());
    // Items whose attributes match are updated in place rather than duplicated.
    const auto stored = reconnectingOnce(deadline, [&](GError** error) {
        return secret_password_storev_binary_sync(schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                  value.get(), deadline.cancellable(), error);
    });
    return stored.result && !stored.failed ? Keychain::Status::Ok : Keychain::Status::Failed;
}

// Whether the keyring holds an item with these attributes that it keeps locked: one
// of a collection that was locked, or not yet unlocked after the service started.
// A search that fails counts as such an item.
bool lockedItemThere(GHashTable* attrs, const Deadline& deadline)
{
    Error error;
    GList* found =
        secret_password_searchv_sync(lockedSchema(), attrs, SECRET_SEARCH_ALL, deadline.cancellable(), error.out());
    bool locked = false;
    for (GList* l = found; l && !locked; l = l->next)
        locked = SECRET_IS_ITEM(l->data) && secret_item_get_locked(SECRET_ITEM(l->data));
    g_list_free_full(found, g_object_unref);
    return locked || error;
}

Keychain::Read<QByteArray> readIn(const QString& scope, const QString& service, const QString& account)
{
    const Attributes attrs = attributes(service, account, scope);
    const Deadline deadline(Keychain::callTimeout());
    const auto found = reconnectingOnce(deadline, [&](GError** error) {
        return Value(secret_password_lookupv_binary_sync(schema(), attrs.get(), deadline.cancellable(), error));
    });
    if (found.failed)
        return {std::nullopt, true};
    // The lookup answers nothing, without an error, for an item it could not unlock
    // (no prompter, or the owner dismissed the prompt): the item is there all the same.
    if (!found.result)
        return {std::nullopt, lockedItemThere(attrs.get(), deadline)};
    gsize length = 0;
    const gchar* bytes = secret_value_get(found.result.get(), &length);
    return {QByteArray(bytes, qsizetype(length))};
}

std::optional<QByteArray> loadIn(const QString& scope, const QString& service, const QString& account)
{
    return readIn(scope, service, account).value;
}

Keychain::Status removeIn(const QString& scope, const QString& service, const QString& account)
{
    const Attributes attrs = attributes(service, account, scope);
    const Deadline deadline(Keychain::callTimeout());
    const auto deleted = reconnectingOnce(deadline, [&](GError** error) {
        return secret_password_clearv_sync(schema(), attrs.get(), deadline.cancellable(), error);
    });
    if (deleted.failed)
        return Keychain::Status::Failed;
    if (deleted.result)
        return Keychain::Status::Ok;
    // Nothing deleted: an item of a locked keyring is still there, and is not
    // "not found".
    Error error;
    GList* left = secret_password_searchv_sync(lockedSchema(), attrs.get(), SECRET_SEARCH_ALL, deadline.cancellable(),
                                               error.out());
    const bool remains = left != nullptr;
    g_list_free_full(left, g_object_unref);
    return remains || error ? Keychain::Status::Failed : Keychain::Status::NotFound;
}

// The worker of the awaited calls and jobs: one thread, so that they run in the
// order they were handed over; apart from the application's global pool so that a
// slow Secret Service never holds up other work.
QThreadPool& workers()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

} // namespace

namespace Keychain {

Status save(const QString& service, const QString& account, const QByteArray& data)
{
    return saveIn(scope(), service, account, data);
}

std::optional<QByteArray> load(const QString& service, const QString& account)
{
    return loadIn(scope(), service, account);
}

Read<QByteArray> read(const QString& service, const QString& account)
{
    return readIn(scope(), service, account);
}

Status remove(const QString& service, const QString& account)
{
    return removeIn(scope(), service, account);
}

namespace detail {

    QFuture<void> startJob(std::function<void()> job, CancellationToken cancel)
    {
        return QtConcurrent::run(&workers(), [job = std::move(job), context = JobContext{scope(), std::move(cancel)}] {
            if (context.cancel.isCancelled())
                return;
            currentJob = &context;
            const auto leave = qScopeGuard([] { currentJob = nullptr; });
            job();
        });
    }

} // namespace detail

QCoro::Task<Status> saveAsync(QString service, QString account, QByteArray data)
{
    QFuture<Status> done = QtConcurrent::run(&workers(), saveIn, scope(), service, account, data);
    co_return co_await done;
}

QCoro::Task<std::optional<QByteArray>> loadAsync(QString service, QString account)
{
    QFuture<std::optional<QByteArray>> done = QtConcurrent::run(&workers(), loadIn, scope(), service, account);
    co_return co_await done;
}

QCoro::Task<Status> removeAsync(QString service, QString account)
{
    QFuture<Status> done = QtConcurrent::run(&workers(), removeIn, scope(), service, account);
    co_return co_await done;
}

void setCallTimeout(std::chrono::milliseconds timeout)
{
    timeoutMs.store(std::max<qint64>(timeout.count(), 0));
}

std::chrono::milliseconds callTimeout()
{
    return std::chrono::milliseconds(timeoutMs.load());
}

void setScope(const QString& scope)
{
    QMutexLocker lock(&scopeMutex);
    currentScope = scope;
}

QString scope()
{
    if (currentJob)
        return currentJob->scope;
    QMutexLocker lock(&scopeMutex);
    return currentScope;
}

} // namespace Keychain

#include "keychain/keychain.h"

#include <QCoreApplication>
#include <QMutex>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <libsecret/secret.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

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

// Every call now waiting for the Secret Service, and when the program's end stops
// them: from then on a call ends by that time at the latest, and once it has passed
// every call ends at once.
class Waiting {
public:
    static Waiting& instance()
    {
        static Waiting* waiting = new Waiting; // outlives every thread that may still call
        return *waiting;
    }

    // Registers a call's cancellable; answers the time by which it must end.
    std::chrono::steady_clock::time_point enter(GCancellable* cancellable, std::chrono::steady_clock::time_point end)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(cancellable);
        if (m_closing && *m_closing < end)
            end = *m_closing;
        return end;
    }

    void leave(GCancellable* cancellable)
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_calls, cancellable);
    }

    // From now on no call waits past `by`.
    void closeBy(std::chrono::steady_clock::time_point by)
    {
        std::lock_guard lock(m_mutex);
        if (!m_closing || by < *m_closing)
            m_closing = by;
    }

    // Gives up every call waiting now; later ones end at once.
    void stopAll()
    {
        closeBy(std::chrono::steady_clock::now());
        std::lock_guard lock(m_mutex);
        for (GCancellable* cancellable : m_calls)
            g_cancellable_cancel(cancellable);
    }

private:
    std::mutex m_mutex;
    std::vector<GCancellable*> m_calls;
    std::optional<std::chrono::steady_clock::time_point> m_closing;
};

// libsecret and GIO complain on the standard error when a service goes away during a
// prompt (an operation that then never ends, which the calls here give up on): the
// programs keep no log, and an owner running a command in a terminal is told the
// keychain's failure in words of the program's own. Once, before the first call.
void silenceLibraryComplaints()
{
    static const bool silenced = [] {
        const auto drop = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
        const auto levels = GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
        for (const char* domain : {"libsecret", "GLib-GIO"})
            g_log_set_handler(domain, levels, drop, nullptr);
        return true;
    }();
    Q_UNUSED(silenced);
}

// One call's time with the Secret Service, and the context its replies arrive in.
//
// libsecret's own blocking calls run a loop until libsecret calls back, and do not
// come back while it does not: when the service goes away during a prompt, libsecret
// may never call back, even once the call is cancelled. So the calls here use
// libsecret's asynchronous operations, on a main context of this call's own that
// only this thread runs, and wait for them no longer than the call's time. At its
// end the cancellable is cancelled (libsecret dismisses an open prompt and drops its
// D-Bus calls) and the operation is given up: anything it delivers later goes to a
// context that nobody runs any more. Inside a job, the job's cancellation ends the
// call too, and so does the end of the program.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : m_context(g_main_context_new()), m_cancellable(g_cancellable_new())
    {
        silenceLibraryComplaints();
        const auto end = Waiting::instance().enter(m_cancellable, std::chrono::steady_clock::now() + limit);
        g_main_context_push_thread_default(m_context);
        // The end of the call's time, as a source of its context.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        m_timeout = g_timeout_source_new(guint(std::max<qint64>(left.count(), 0)));
        g_source_set_callback(m_timeout, &Deadline::onTimeout, this, nullptr);
        g_source_attach(m_timeout, m_context);
        // A cancellation from another thread wakes the wait.
        m_woken = g_cancellable_source_new(m_cancellable);
        g_source_set_callback(m_woken, G_SOURCE_FUNC(+[](GCancellable*, gpointer) { return G_SOURCE_CONTINUE; }),
                              nullptr, nullptr);
        g_source_attach(m_woken, m_context);
        if (currentJob) {
            m_jobCancel = currentJob->cancel;
            // The callback may still be running on another thread when this call has
            // ended: it keeps its own reference.
            std::shared_ptr<GCancellable> cancellable(G_CANCELLABLE(g_object_ref(m_cancellable)), g_object_unref);
            m_callbackId = m_jobCancel->onCancel([cancellable] { g_cancellable_cancel(cancellable.get()); });
        }
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline()
    {
        if (m_jobCancel)
            m_jobCancel->removeCallback(m_callbackId);
        Waiting::instance().leave(m_cancellable);
        g_source_destroy(m_woken);
        g_source_unref(m_woken);
        g_source_destroy(m_timeout);
        g_source_unref(m_timeout);
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
        g_object_unref(m_cancellable);
        // The service did not answer in time: it may be gone, and libsecret's connection
        // with it. The next call makes a new one.
        if (m_abandoned && m_timedOut)
            secret_service_disconnect();
    }

    GCancellable* cancellable() const { return m_cancellable; }
    bool ended() const { return g_cancellable_is_cancelled(m_cancellable); }

    // Starts an operation (given the cancellable, libsecret's callback and its data)
    // and waits for its result until it comes or the call's time ends; null when it
    // did not come.
    template <typename Start>
    GAsyncResult* await(const Start& start)
    {
        // Left behind when the operation is given up: its late callback, should it ever
        // run, must find it.
        auto* outcome = new Outcome;
        start(m_cancellable, &Deadline::onReady, outcome);
        while (!outcome->result && !ended())
            g_main_context_iteration(m_context, TRUE);
        // A cancelled operation usually ends at once with a cancellation error.
        while (!outcome->result && g_main_context_iteration(m_context, FALSE)) { }
        if (!outcome->result) {
            m_abandoned = true;
            keepForALateAnswer(outcome);
            return nullptr;
        }
        GAsyncResult* result = outcome->result;
        delete outcome;
        return result;
    }

private:
    struct Outcome {
        GAsyncResult* result = nullptr;
    };

    // What a given-up operation would deliver its late answer to, kept for the rest of
    // the program: a few bytes for each call that never came back.
    static void keepForALateAnswer(Outcome* outcome)
    {
        static std::mutex mutex;
        static auto* kept = new std::vector<Outcome*>;
        std::lock_guard lock(mutex);
        kept->push_back(outcome);
    }

    static void onReady(GObject*, GAsyncResult* result, gpointer data)
    {
        static_cast<Outcome*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
    }

    static gboolean onTimeout(gpointer data)
    {
        auto* self = static_cast<Deadline*>(data);
        self->m_timedOut = true;
        g_cancellable_cancel(self->m_cancellable);
        return G_SOURCE_REMOVE;
    }

    GMainContext* m_context;
    GCancellable* m_cancellable;
    GSource* m_timeout = nullptr;
    GSource* m_woken = nullptr;
    bool m_timedOut = false;
    bool m_abandoned = false;
    std::optional<CancellationToken> m_jobCancel;
    int m_callbackId = 0;
};

// Owns a GAsyncResult.
struct ResultUnref {
    void operator()(GAsyncResult* r) const { g_object_unref(r); }
};
using AsyncResult = std::unique_ptr<GAsyncResult, ResultUnref>;

struct ListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ListFree>;

// What a call answered, and whether it failed: with an error, or by not answering.
template <typename Result>
struct Answer {
    Result result{};
    bool failed = false;
};

// Runs one operation: `start` as Deadline::await takes it, then `finish` (given the
// result and the GError to set) makes what it answered.
template <typename Start, typename Finish>
auto once(Deadline& deadline, const Start& start, const Finish& finish)
{
    using Result = decltype(finish(std::declval<GAsyncResult*>(), std::declval<GError**>()));
    const AsyncResult done(deadline.await(start));
    if (!done)
        return Answer<Result>{Result{}, true};
    Error error;
    Result result = finish(done.get(), error.out());
    return Answer<Result>{std::move(result), bool(error)};
}

// The same; the Secret Service connection libsecret keeps for the process outlives
// the service's process: once a keyring has restarted under the running program, the
// sessions that connection opened are gone and every call fails. So an operation
// that failed otherwise than by the end of its time or a cancellation drops that
// connection and is made once more, within the same time, on a fresh one.
template <typename Start, typename Finish>
auto reconnectingOnce(Deadline& deadline, const Start& start, const Finish& finish)
{
    auto answer = once(deadline, start, finish);
    if (!answer.failed || deadline.ended())
        return answer;
    secret_service_disconnect();
    return once(deadline, start, finish);
}

Attributes attributes(const QString& service, const QString& account, const QString& scope)
{
    Attributes a(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
    g_hash_table_insert(a.get(), const_cast<char*>("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(a.get(), const_cast<char*>("account"), g_strdup(account.toUtf8().constData()));
    g_hash_table_insert(a.get(), const_cast<char*>("scope"), g_strdup(scope.toUtf8().constData()));
    return a;
}

// Whether the default collection, where items are stored, is open for writing
// without the owner's unlocking it; false too when it cannot be told.
bool defaultCollectionOpen(Deadline& deadline)
{
    const auto found = reconnectingOnce(
        deadline,
        [](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
            secret_collection_for_alias(nullptr, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, c, cb, data);
        },
        [](GAsyncResult* r, GError** error) {
            SecretCollection* collection = secret_collection_for_alias_finish(r, error);
            const bool open = collection && !secret_collection_get_locked(collection);
            if (collection)
                g_object_unref(collection);
            return open;
        });
    return !found.failed && found.result;
}

// The items with these attributes, locked ones included (a locked keyring keeps only
// hashes of the attributes it was given, and the schema name is not among them, so
// the search matches whatever the schema), with the secrets of the unlocked ones
// loaded; `flags` adds whether to unlock the locked ones (asking the owner) and
// whether to look for all.
Answer<ItemList> search(Deadline& deadline, GHashTable* attrs, int flags)
{
    return reconnectingOnce(
        deadline,
        [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
            secret_service_search(nullptr, lockedSchema(), attrs, SecretSearchFlags(flags), c, cb, d);
        },
        [](GAsyncResult* r, GError** error) { return ItemList(secret_service_search_finish(nullptr, r, error)); });
}

// Whether the service said the item is unlocked. An item that libsecret kept from an
// earlier call of a service that has gone since has lost what it was told.
bool isUnlocked(SecretItem* item)
{
    GVariant* locked = g_dbus_proxy_get_cached_property(G_DBUS_PROXY(item), "Locked");
    if (!locked)
        return false;
    const bool unlocked = g_variant_is_of_type(locked, G_VARIANT_TYPE_BOOLEAN) && !g_variant_get_boolean(locked);
    g_variant_unref(locked);
    return unlocked;
}

// The value of the item with these attributes, or none, or failed: no answer, or an
// item that stayed locked (no prompter, the owner dismissed the prompt, or none was to
// be asked for) or whose secret did not come, which is there all the same.
Keychain::Read<QByteArray> readValue(Deadline& deadline, GHashTable* attrs, Keychain::Prompt prompt)
{
    const int unlock = prompt == Keychain::Prompt::allowed ? SECRET_SEARCH_UNLOCK : 0;
    const auto found = search(deadline, attrs, SECRET_SEARCH_LOAD_SECRETS | unlock);
    if (found.failed)
        return {std::nullopt, true};
    if (!found.result)
        return {};
    SecretItem* item = SECRET_ITEM(found.result.get()->data);
    const Value secret(isUnlocked(item) ? secret_item_get_secret(item) : nullptr);
    if (!secret)
        return {std::nullopt, true};
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret.get(), &length);
    return {QByteArray(bytes, qsizetype(length))};
}

Keychain::Read<QByteArray> readIn(const QString& scope, const QString& service, const QString& account,
                                  Keychain::Prompt prompt)
{
    const Attributes attrs = attributes(service, account, scope);
    Deadline deadline(Keychain::callTimeout());
    return readValue(deadline, attrs.get(), prompt);
}

Keychain::Status saveIn(const QString& scope, const QString& service, const QString& account, const QByteArray& data,
                        Keychain::Prompt prompt)
{
    const Attributes attrs = attributes(service, account, scope);
    const QByteArray label = (service + QLatin1Char(' ') + account).toUtf8();
    const Value value(secret_value_new(data.constData(), data.size(), "application/octet-stream"));
    Deadline deadline(Keychain::callTimeout());
    if (prompt == Keychain::Prompt::never) {
        // Storing into a locked collection would ask the owner to unlock it; an item
        // that cannot be read is not written over unseen; one that holds the value
        // already needs no write.
        if (!defaultCollectionOpen(deadline))
            return Keychain::Status::Failed;
        const Keychain::Read<QByteArray> stored = readValue(deadline, attrs.get(), prompt);
        if (stored.failed)
            return Keychain::Status::Failed;
        if (stored.value == data)
            return Keychain::Status::Ok;
    }
    // Items whose attributes match are updated in place rather than duplicated.
    const auto saved = reconnectingOnce(
        deadline,
        [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
            secret_password_storev_binary(schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                          value.get(), c, cb, d);
        },
        [](GAsyncResult* r, GError** error) { return bool(secret_password_store_finish(r, error)); });
    return saved.result && !saved.failed ? Keychain::Status::Ok : Keychain::Status::Failed;
}

std::optional<QByteArray> loadIn(const QString& scope, const QString& service, const QString& account)
{
    return readIn(scope, service, account, Keychain::Prompt::allowed).value;
}

Keychain::Status removeIn(const QString& scope, const QString& service, const QString& account)
{
    const Attributes attrs = attributes(service, account, scope);
    Deadline deadline(Keychain::callTimeout());
    const auto deleted = reconnectingOnce(
        deadline,
        [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
            secret_password_clearv(schema(), attrs.get(), c, cb, d);
        },
        [](GAsyncResult* r, GError** error) { return bool(secret_password_clear_finish(r, error)); });
    if (deleted.failed)
        return Keychain::Status::Failed;
    if (deleted.result)
        return Keychain::Status::Ok;
    // Nothing deleted: an item of a locked keyring is still there, and is not
    // "not found".
    const auto left = search(deadline, attrs.get(), SECRET_SEARCH_ALL);
    return left.failed || left.result ? Keychain::Status::Failed : Keychain::Status::NotFound;
}

// The worker of the awaited calls and jobs: one thread, so that they run in the
// order they were handed over; apart from the application's global pool so that a
// slow Secret Service never holds up other work. The end of the application object
// ends its work (Keychain::finish), so that nothing waits for the service past it.
QThreadPool& workers()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        qAddPostRoutine([] { Keychain::finish(); });
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

} // namespace

namespace Keychain {

Status save(const QString& service, const QString& account, const QByteArray& data, Prompt prompt)
{
    return saveIn(scope(), service, account, data, prompt);
}

std::optional<QByteArray> load(const QString& service, const QString& account, Prompt prompt)
{
    return readIn(scope(), service, account, prompt).value;
}

Read<QByteArray> read(const QString& service, const QString& account, Prompt prompt)
{
    return readIn(scope(), service, account, prompt);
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
    QFuture<Status> done = QtConcurrent::run(&workers(), saveIn, scope(), service, account, data, Prompt::allowed);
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

void finish(std::chrono::milliseconds grace)
{
    Waiting& waiting = Waiting::instance();
    waiting.closeBy(std::chrono::steady_clock::now() + grace);
    QThreadPool& pool = workers();
    if (!pool.waitForDone(int(grace.count()))) {
        waiting.stopAll();
        pool.waitForDone();
    }
    // Plain calls of other threads too.
    waiting.stopAll();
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

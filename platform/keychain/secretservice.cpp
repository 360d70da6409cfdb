#include "keychain/secretservice.h"

#include "keychain/glibflow.h"

#include <QPromise>

#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace Keychain::detail {

// --- Call ---

Call::Call(Kind kind, ItemKey item, QByteArray data, Prompt prompt, CurrentValue current)
    : kind(kind), item(std::move(item)), data(std::move(data)), prompt(prompt), m_current(std::move(current))
{
}

QByteArray Call::value() const
{
    if (m_current) {
        if (std::optional<QByteArray> now = m_current())
            return *now;
    }
    return data;
}

bool Call::end(Outcome outcome, std::optional<QByteArray> value)
{
    std::vector<std::function<void(Outcome)>> then;
    {
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return false;
        m_ended = true;
        m_answer = {outcome, outcome == Outcome::found ? std::move(value) : std::nullopt};
        then.swap(m_then);
    }
    m_endedCondition.notify_all();
    for (const auto& f : then)
        f(outcome);
    return true;
}

bool Call::ended() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

Read<QByteArray> Call::wait()
{
    std::unique_lock lock(m_mutex);
    m_endedCondition.wait(lock, [this] { return m_ended; });
    return m_answer;
}

void Call::whenEnded(std::function<void(Outcome)> then)
{
    Outcome outcome;
    {
        std::lock_guard lock(m_mutex);
        if (!m_ended) {
            m_then.push_back(std::move(then));
            return;
        }
        outcome = m_answer.outcome;
    }
    then(outcome);
}

namespace {

    using Clock = std::chrono::steady_clock;

    constexpr char kName[] = "org.freedesktop.secrets";
    constexpr char kServicePath[] = "/org/freedesktop/secrets";
    constexpr char kServiceInterface[] = "org.freedesktop.Secret.Service";
    constexpr char kCollectionInterface[] = "org.freedesktop.Secret.Collection";
    constexpr char kItemInterface[] = "org.freedesktop.Secret.Item";
    constexpr char kPromptInterface[] = "org.freedesktop.Secret.Prompt";
    constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
    constexpr char kIsLocked[] = "org.freedesktop.Secret.Error.IsLocked";
    constexpr char kNoSession[] = "org.freedesktop.Secret.Error.NoSession";
    constexpr char kNoSuchObject[] = "org.freedesktop.Secret.Error.NoSuchObject";
    constexpr char kUnknownObject[] = "org.freedesktop.DBus.Error.UnknownObject";
    constexpr char kNoPrompt[] = "/";
    // The schema name every item carries, as the items stored so far do; searches match
    // without it.
    constexpr char kSchemaName[] = "com.kavo5512.tovrencar.Password";

    // The answer of one GIO asynchronous operation, on the thread that started it.
    class AsyncResult {
    public:
        using Start = std::function<void(GAsyncReadyCallback, gpointer)>;
        explicit AsyncResult(Start start) : m_start(std::move(start)) { }
        AsyncResult(const AsyncResult&) = delete;
        ~AsyncResult()
        {
            if (m_result)
                g_object_unref(m_result);
        }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting)
        {
            m_waiting = waiting;
            m_start(&AsyncResult::ready, this);
        }
        GAsyncResult* await_resume() const { return m_result; }

    private:
        static void ready(GObject*, GAsyncResult* result, gpointer data)
        {
            auto* self = static_cast<AsyncResult*>(data);
            self->m_result = G_ASYNC_RESULT(g_object_ref(result));
            self->m_waiting.resume();
        }
        Start m_start;
        GAsyncResult* m_result = nullptr;
        std::coroutine_handle<> m_waiting;
    };

    // A timer of the client's context, which calls `fire` once unless stopped first.
    class Timer {
    public:
        Timer() = default;
        Timer(const Timer&) = delete;
        ~Timer() { stop(); }
        void start(GMainContext* context, std::chrono::milliseconds after, std::function<void()> fire)
        {
            stop();
            m_fire = std::move(fire);
            m_source = g_timeout_source_new(guint(std::clamp<qint64>(after.count(), 0, G_MAXUINT)));
            g_source_set_callback(
                m_source,
                [](gpointer data) {
                    auto* self = static_cast<Timer*>(data);
                    // The callback may end what owns the timer: nothing of it is touched after.
                    std::function<void()> fire = std::exchange(self->m_fire, {});
                    if (fire)
                        fire();
                    return G_SOURCE_REMOVE;
                },
                this, nullptr);
            g_source_attach(m_source, context);
        }
        void stop()
        {
            if (!m_source)
                return;
            g_source_destroy(m_source);
            g_source_unref(m_source);
            m_source = nullptr;
            m_fire = {};
        }

    private:
        GSource* m_source = nullptr;
        std::function<void()> m_fire;
    };

    QByteArray pathOf(GVariant* objectPath)
    {
        return QByteArray(g_variant_get_string(objectPath, nullptr));
    }

    std::vector<QByteArray> pathsOf(GVariant* array)
    {
        std::vector<QByteArray> paths;
        GVariantIter iter;
        g_variant_iter_init(&iter, array);
        while (GVariant* child = g_variant_iter_next_value(&iter)) {
            paths.push_back(pathOf(child));
            g_variant_unref(child);
        }
        return paths;
    }

    GVariant* pathArray(const std::vector<QByteArray>& paths)
    {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
        for (const QByteArray& path : paths)
            g_variant_builder_add(&builder, "o", path.constData());
        return g_variant_builder_end(&builder);
    }

    GVariant* attributesOf(const ItemKey& item, bool withSchema)
    {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&builder, "{ss}", "service", item.service.toUtf8().constData());
        g_variant_builder_add(&builder, "{ss}", "account", item.account.toUtf8().constData());
        g_variant_builder_add(&builder, "{ss}", "scope", item.scope.toUtf8().constData());
        if (withSchema)
            g_variant_builder_add(&builder, "{ss}", "xdg:schema", kSchemaName);
        return g_variant_builder_end(&builder);
    }

} // namespace

// The client's side on its own thread. Every member but post() and the counters is used
// on that thread only.
class ServiceClient {
public:
    ServiceClient();

    // Runs `f` on the client's thread. Any thread.
    void post(std::function<void()> f);

    void start(std::shared_ptr<Call> call);
    void drop(const std::shared_ptr<Call>& call);
    void startBackground(const ItemKey& item, const QByteArray& data, CurrentValue current,
                         std::shared_ptr<QPromise<Outcome>> promise);
    void closeBy(Clock::time_point by);

    // Calls handed over and not yet ended, the client's own included. Any thread.
    void enter();
    void leave();
    bool waitIdle(Clock::time_point until);

private:
    // A call under way: what it waits for, so that it can be given up.
    struct Running {
        std::shared_ptr<Call> call;
        GCancellable* cancellable = g_cancellable_new();
        Timer bound;
        // A wait that is no D-Bus call (the service's opening, the owner's answer).
        std::shared_ptr<Answer<bool>> waiting;
        bool forOwner = false;
        ~Running() { g_object_unref(cancellable); }
    };
    struct Found {
        std::vector<QByteArray> unlocked;
        std::vector<QByteArray> locked;
    };
    // A prompt of the service that calls wait for: its Completed signal answers them.
    struct PromptState {
        guint subscription = 0;
        bool shown = false;
        std::vector<std::shared_ptr<Answer<bool>>> waiters;
    };
    struct Known {
        QByteArray value;
        QByteArray path;
    };
    struct Background {
        std::vector<std::shared_ptr<QPromise<Outcome>>> running;
        std::optional<QByteArray> waitingData;
        CurrentValue waitingCurrent;
        std::vector<std::shared_ptr<QPromise<Outcome>>> waiting;
        // Other calls of the item, made once its writes are done.
        std::vector<std::shared_ptr<Call>> after;
    };

    Flow run(std::shared_ptr<Call> call);
    Task<Read<QByteArray>> read(Running& r);
    Task<Outcome> save(Running& r);
    Task<Outcome> remove(Running& r);
    Task<bool> ready(Running& r);
    Task<std::optional<Found>> search(Running& r);
    // The default collection's path is known, and there is one.
    Task<bool> defaultCollection(Running& r);
    Task<bool> collectionLocked(Running& r);
    Task<bool> unlock(Running& r, std::vector<QByteArray> objects);
    Task<bool> ownerAnswers(Running& r, QByteArray prompt);
    Flow open();
    void adoptBus(GDBusConnection* bus);
    void busClosed();
    void finishBackground(const ItemKey& item, Outcome outcome);

    // The call's time with the service from now: callTimeout(), or less as the program ends.
    void startBound(Running& r);
    void giveUp(Running& r);
    void giveUpAll(bool ownersOnly);
    // The service went away, or its bus: everything learned of it is forgotten and every
    // call under way ends.
    void serviceGone();
    void forgetPrompt(const QByteArray& path, bool answer);
    void onSignal(const char* path, const char* interface, const char* member, GVariant* parameters);
    void onNameOwner(const char* owner);

    GMainContext* m_context;
    std::set<Running*> m_running;

    GDBusConnection* m_bus = nullptr;
    guint m_watch = 0;
    std::vector<guint> m_subscriptions;
    QByteArray m_owner;
    SecretService* m_service = nullptr;
    bool m_opening = false;
    // Openings started so far: one that is no longer the last has been given up.
    quint64 m_openings = 0;
    GCancellable* m_openCancellable = nullptr;
    std::vector<std::shared_ptr<Answer<bool>>> m_openWaiters;
    // The default collection's path: empty until read, "/" when there is none.
    QByteArray m_collection;
    std::optional<bool> m_locked;
    std::map<QByteArray, PromptState> m_prompts;
    QByteArray m_unlockPrompt;
    // What each item held when this program last wrote or read it, and writes under way.
    std::map<ItemKey, Known> m_known;
    std::map<ItemKey, int> m_writing;
    std::map<ItemKey, Background> m_background;
    std::optional<Clock::time_point> m_closingBy;
    Timer m_closing;

    mutable std::mutex m_mutex;
    std::condition_variable m_idleCondition;
    int m_active = 0;
};

ServiceClient::ServiceClient() : m_context(g_main_context_new())
{
    // The thread runs for the program's life; it is never joined, and what it holds is
    // never freed.
    std::thread([context = m_context] {
        g_main_context_push_thread_default(context);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop);
    }).detach();
}

void ServiceClient::post(std::function<void()> f)
{
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(f)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, m_context);
    g_source_unref(source);
}

void ServiceClient::enter()
{
    std::lock_guard lock(m_mutex);
    ++m_active;
}

void ServiceClient::leave()
{
    {
        std::lock_guard lock(m_mutex);
        --m_active;
    }
    m_idleCondition.notify_all();
}

bool ServiceClient::waitIdle(Clock::time_point until)
{
    std::unique_lock lock(m_mutex);
    const auto idle = [this] { return m_active == 0; };
    if (until == Clock::time_point::max()) {
        m_idleCondition.wait(lock, idle);
        return true;
    }
    return m_idleCondition.wait_until(lock, until, idle);
}

// --- Calls ---

void ServiceClient::start(std::shared_ptr<Call> call)
{
    if (call->ended() || (m_closingBy && Clock::now() >= *m_closingBy)) {
        call->end(Outcome::failed);
        leave();
        return;
    }
    // The program's own writes come first: a later call of the item finds them made.
    if (const auto background = m_background.find(call->item); background != m_background.end()) {
        background->second.after.push_back(std::move(call));
        return;
    }
    run(std::move(call));
}

void ServiceClient::drop(const std::shared_ptr<Call>& call)
{
    for (Running* r : m_running) {
        if (r->call == call) {
            giveUp(*r);
            return;
        }
    }
}

Flow ServiceClient::run(std::shared_ptr<Call> call)
{
    Running r;
    r.call = std::move(call);
    m_running.insert(&r);
    startBound(r);
    switch (r.call->kind) {
    case Kind::read: {
        Task<Read<QByteArray>> reading = read(r);
        Read<QByteArray> answer = co_await reading;
        r.call->end(answer.outcome, std::move(answer.value));
        break;
    }
    case Kind::save: {
        Task<Outcome> saving = save(r);
        r.call->end(co_await saving);
        break;
    }
    case Kind::remove: {
        Task<Outcome> removing = remove(r);
        r.call->end(co_await removing);
        break;
    }
    }
    m_running.erase(&r);
    leave();
}

void ServiceClient::startBound(Running& r)
{
    auto end = Clock::now() + Keychain::callTimeout();
    if (m_closingBy)
        end = std::min(end, *m_closingBy);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    r.bound.start(m_context, left, [this, &r] { giveUp(r); });
}

void ServiceClient::giveUp(Running& r)
{
    // Giving up may resume the call's flow, which may end it and free `r`: what is
    // needed is taken first.
    const std::shared_ptr<Call> call = r.call;
    GCancellable* cancellable = G_CANCELLABLE(g_object_ref(r.cancellable));
    const std::shared_ptr<Answer<bool>> waiting = std::exchange(r.waiting, {});
    call->end(Outcome::failed);
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (waiting)
        waiting->answer(false);
}

void ServiceClient::giveUpAll(bool ownersOnly)
{
    std::vector<std::shared_ptr<Call>> calls;
    for (Running* r : m_running) {
        if (!ownersOnly || r->forOwner)
            calls.push_back(r->call);
    }
    for (const std::shared_ptr<Call>& call : calls)
        drop(call);
}

void ServiceClient::closeBy(Clock::time_point by)
{
    if (m_closingBy && *m_closingBy <= by)
        return;
    m_closingBy = by;
    giveUpAll(true);
    for (Running* r : m_running) {
        if (!r->call->ended())
            startBound(*r);
    }
    m_closing.start(m_context, std::chrono::ceil<std::chrono::milliseconds>(by - Clock::now()),
                    [this] { giveUpAll(false); });
}

// --- The service ---

Task<bool> ServiceClient::ready(Running& r)
{
    if (m_service)
        co_return true;
    auto waiter = std::make_shared<Answer<bool>>();
    m_openWaiters.push_back(waiter);
    if (!m_opening)
        open();
    r.waiting = waiter;
    const bool opened = co_await *waiter;
    r.waiting.reset();
    // Given up: an opening that nobody waits for any more is given up too, so that the
    // next call's opening has its whole time.
    if (m_opening
        && std::all_of(m_openWaiters.cbegin(), m_openWaiters.cend(), [](const auto& w) { return w->answered(); })) {
        m_openWaiters.clear();
        m_opening = false;
        ++m_openings;
        g_cancellable_cancel(m_openCancellable);
    }
    co_return opened&& m_service && !r.call->ended();
}

Flow ServiceClient::open()
{
    m_opening = true;
    const quint64 opening = ++m_openings;
    if (m_openCancellable)
        g_object_unref(m_openCancellable);
    GCancellable* cancellable = m_openCancellable = g_cancellable_new();
    g_object_ref(cancellable);
    const auto current = [this, opening] { return m_openings == opening; };

    if (!m_bus) {
        AsyncResult gotBus([cancellable](GAsyncReadyCallback ready, gpointer data) {
            g_bus_get(G_BUS_TYPE_SESSION, cancellable, ready, data);
        });
        GAsyncResult* result = co_await gotBus;
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        if (bus && !m_bus)
            adoptBus(bus);
        else if (bus)
            g_object_unref(bus);
    }
    if (m_bus && !m_service && current()) {
        AsyncResult opened([cancellable](GAsyncReadyCallback ready, gpointer data) {
            secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, ready, data);
        });
        GAsyncResult* result = co_await opened;
        SecretService* service = secret_service_open_finish(result, nullptr);
        // The bus may have gone meanwhile, or the opening been given up.
        if (service && m_bus && current() && !m_service)
            m_service = service;
        else if (service)
            g_object_unref(service);
    }
    g_object_unref(cancellable);
    if (!current())
        co_return;
    m_opening = false;
    const bool opened = m_service != nullptr;
    for (const std::shared_ptr<Answer<bool>>& waiter : std::exchange(m_openWaiters, {}))
        waiter->answer(opened);
}

void ServiceClient::adoptBus(GDBusConnection* bus)
{
    m_bus = bus;
    // The program goes on when the bus goes; the keychain then fails.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_signal_connect(bus, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer self) {
                         static_cast<ServiceClient*>(self)->busClosed();
                     }),
                     this);
    const auto onSignal = [](GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                             const gchar* member, GVariant* parameters, gpointer self) {
        static_cast<ServiceClient*>(self)->onSignal(path, interface, member, parameters);
    };
    m_subscriptions.push_back(g_dbus_connection_signal_subscribe(bus, kName, kPropertiesInterface, "PropertiesChanged",
                                                                 nullptr, kCollectionInterface,
                                                                 G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr));
    m_subscriptions.push_back(g_dbus_connection_signal_subscribe(bus, kName, kCollectionInterface, nullptr, nullptr,
                                                                 nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this,
                                                                 nullptr));
    m_watch = g_bus_watch_name_on_connection(
        bus, kName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
            static_cast<ServiceClient*>(self)->onNameOwner(owner);
        },
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<ServiceClient*>(self)->onNameOwner(nullptr); },
        this, nullptr);
}

void ServiceClient::busClosed()
{
    onNameOwner(nullptr);
    serviceGone();
    for (guint id : m_subscriptions)
        g_dbus_connection_signal_unsubscribe(m_bus, id);
    m_subscriptions.clear();
    if (m_watch)
        g_bus_unwatch_name(m_watch);
    m_watch = 0;
    g_signal_handlers_disconnect_by_data(m_bus, this);
    g_object_unref(m_bus);
    m_bus = nullptr;
}

void ServiceClient::onNameOwner(const char* owner)
{
    const QByteArray now(owner);
    if (now == m_owner)
        return;
    const bool wasRunning = !m_owner.isEmpty();
    m_owner = now;
    // A service that is only now starting (on demand) is not one that went away.
    if (wasRunning)
        serviceGone();
}

void ServiceClient::serviceGone()
{
    if (m_service)
        g_object_unref(m_service);
    m_service = nullptr;
    m_collection.clear();
    m_locked.reset();
    m_known.clear();
    m_unlockPrompt.clear();
    std::vector<QByteArray> prompts;
    for (const auto& [path, state] : m_prompts)
        prompts.push_back(path);
    for (const QByteArray& path : prompts)
        forgetPrompt(path, false);
    giveUpAll(false);
}

void ServiceClient::onSignal(const char* path, const char* interface, const char* member, GVariant* parameters)
{
    if (g_strcmp0(interface, kPropertiesInterface) == 0) {
        if (m_collection != path || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)")))
            return;
        GVariant* changed = g_variant_get_child_value(parameters, 1);
        gboolean locked = FALSE;
        if (g_variant_lookup(changed, "Locked", "b", &locked))
            m_locked = locked;
        g_variant_unref(changed);
        return;
    }
    // An item changed by someone: what this program knows of it may be stale, unless it
    // is this program's own write, whose signal comes before its answer.
    if (!g_str_has_prefix(member, "Item") || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(o)")))
        return;
    GVariant* item = g_variant_get_child_value(parameters, 0);
    const QByteArray itemPath = pathOf(item);
    g_variant_unref(item);
    for (auto it = m_known.begin(); it != m_known.end();) {
        const auto writing = m_writing.find(it->first);
        if (it->second.path == itemPath && (writing == m_writing.end() || writing->second == 0))
            it = m_known.erase(it);
        else
            ++it;
    }
}

// --- Prompts ---

Task<bool> ServiceClient::unlock(Running& r, std::vector<QByteArray> objects)
{
    // One prompt at a time: a call that finds one of this program's up waits for it too.
    QByteArray prompt = m_unlockPrompt;
    if (prompt.isEmpty()) {
        DbusCall unlocking(m_bus, kName, kServicePath, kServiceInterface, "Unlock",
                           g_variant_new("(@ao)", pathArray(objects)), G_VARIANT_TYPE("(aoo)"), r.cancellable);
        const Reply reply = co_await unlocking;
        if (!reply || r.call->ended())
            co_return false;
        GVariant* unlocked = g_variant_get_child_value(reply.value(), 0);
        GVariant* path = g_variant_get_child_value(reply.value(), 1);
        prompt = pathOf(path);
        const bool all = pathsOf(unlocked).size() >= objects.size();
        g_variant_unref(unlocked);
        g_variant_unref(path);
        if (prompt == kNoPrompt)
            co_return all;
        m_unlockPrompt = prompt;
    }
    Task<bool> answering = ownerAnswers(r, prompt);
    const bool unlocked = co_await answering;
    if (unlocked)
        m_locked = false;
    co_return unlocked;
}

Task<bool> ServiceClient::ownerAnswers(Running& r, QByteArray prompt)
{
    if (m_closingBy || r.call->ended())
        co_return false;
    PromptState& state = m_prompts[prompt];
    if (!state.subscription) {
        state.subscription = g_dbus_connection_signal_subscribe(
            m_bus, kName, kPromptInterface, "Completed", prompt.constData(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* parameters,
               gpointer self) {
                gboolean dismissed = TRUE;
                if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)")))
                    g_variant_get_child(parameters, 0, "b", &dismissed);
                static_cast<ServiceClient*>(self)->forgetPrompt(QByteArray(path), !dismissed);
            },
            this, nullptr);
    }
    auto waiter = std::make_shared<Answer<bool>>();
    state.waiters.push_back(waiter);
    if (!state.shown) {
        state.shown = true;
        const QByteArray window = Keychain::detail::promptWindow().toUtf8();
        DbusCall showing(m_bus, kName, prompt.constData(), kPromptInterface, "Prompt",
                         g_variant_new("(s)", window.constData()), G_VARIANT_TYPE("()"), r.cancellable);
        const Reply reply = co_await showing;
        if (!reply && !waiter->answered()) {
            // Not shown: nobody can answer it.
            forgetPrompt(prompt, false);
            co_return false;
        }
    }
    if (r.call->ended()) {
        waiter->answer(false);
        co_return false;
    }
    // The owner's time, not the service's: the bound starts again once answered.
    r.bound.stop();
    r.forOwner = true;
    r.waiting = waiter;
    Timer person;
    person.start(m_context, Keychain::promptTimeout(), [waiter] { waiter->answer(false); });
    const bool answered = co_await *waiter;
    person.stop();
    r.waiting.reset();
    r.forOwner = false;
    // A waiter that stopped waiting leaves the prompt up for the others, and for the owner.
    if (auto it = m_prompts.find(prompt); it != m_prompts.end())
        std::erase(it->second.waiters, waiter);
    if (r.call->ended())
        co_return false;
    startBound(r);
    co_return answered;
}

void ServiceClient::forgetPrompt(const QByteArray& path, bool answer)
{
    const auto it = m_prompts.find(path);
    if (it == m_prompts.end())
        return;
    PromptState state = std::move(it->second);
    m_prompts.erase(it);
    if (state.subscription && m_bus)
        g_dbus_connection_signal_unsubscribe(m_bus, state.subscription);
    if (m_unlockPrompt == path)
        m_unlockPrompt.clear();
    for (const std::shared_ptr<Answer<bool>>& waiter : state.waiters)
        waiter->answer(answer);
}

// --- Items ---

Task<std::optional<ServiceClient::Found>> ServiceClient::search(Running& r)
{
    DbusCall searching(m_bus, kName, kServicePath, kServiceInterface, "SearchItems",
                       g_variant_new("(@a{ss})", attributesOf(r.call->item, false)), G_VARIANT_TYPE("(aoao)"),
                       r.cancellable);
    const Reply reply = co_await searching;
    if (!reply || r.call->ended())
        co_return std::nullopt;
    Found found;
    GVariant* unlocked = g_variant_get_child_value(reply.value(), 0);
    GVariant* locked = g_variant_get_child_value(reply.value(), 1);
    found.unlocked = pathsOf(unlocked);
    found.locked = pathsOf(locked);
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    co_return found;
}

Task<Read<QByteArray>> ServiceClient::read(Running& r)
{
    // Again after an unlock, or when the item went between the search and the read.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Task<bool> opening = ready(r);
        if (!co_await opening)
            co_return Read<QByteArray>::failed();
        Task<std::optional<Found>> searching = search(r);
        const std::optional<Found> found = co_await searching;
        if (!found)
            co_return Read<QByteArray>::failed();
        if (!m_service)
            continue;
        if (!found->unlocked.empty()) {
            const QByteArray path = found->unlocked.front();
            const QByteArray session(secret_service_get_session_dbus_path(m_service));
            DbusCall getting(m_bus, kName, kServicePath, kServiceInterface, "GetSecrets",
                             g_variant_new("(@aoo)", pathArray({path}), session.constData()),
                             G_VARIANT_TYPE("(a{o(oayays)})"), r.cancellable);
            const Reply reply = co_await getting;
            if (r.call->ended())
                co_return Read<QByteArray>::failed();
            if (!reply) {
                if (reply.failedWith(kNoSession) && m_service) {
                    g_object_unref(m_service);
                    m_service = nullptr;
                    continue;
                }
                co_return Read<QByteArray>::failed();
            }
            GVariant* secrets = g_variant_get_child_value(reply.value(), 0);
            GVariant* secret = g_variant_lookup_value(secrets, path.constData(), G_VARIANT_TYPE("(oayays)"));
            g_variant_unref(secrets);
            if (!secret || !m_service) {
                if (secret)
                    g_variant_unref(secret);
                continue; // gone, or locked, since the search: the next search tells
            }
            SecretValue* value = secret_service_decode_dbus_secret(m_service, secret);
            g_variant_unref(secret);
            if (!value)
                co_return Read<QByteArray>::failed();
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            QByteArray data(bytes, qsizetype(length));
            secret_value_unref(value);
            m_known[r.call->item] = {data, path};
            co_return Read<QByteArray>::found(std::move(data));
        }
        if (found->locked.empty()) {
            m_known.erase(r.call->item);
            co_return Read<QByteArray>::none();
        }
        if (r.call->prompt == Prompt::never)
            co_return Read<QByteArray>::failed();
        Task<bool> unlocking = unlock(r, found->locked);
        if (!co_await unlocking)
            co_return Read<QByteArray>::failed();
    }
    co_return Read<QByteArray>::failed();
}

Task<bool> ServiceClient::defaultCollection(Running& r)
{
    if (!m_collection.isEmpty())
        co_return m_collection != kNoPrompt;
    DbusCall alias(m_bus, kName, kServicePath, kServiceInterface, "ReadAlias", g_variant_new("(s)", "default"),
                   G_VARIANT_TYPE("(o)"), r.cancellable);
    const Reply reply = co_await alias;
    if (!reply || r.call->ended() || !m_service)
        co_return false;
    GVariant* path = g_variant_get_child_value(reply.value(), 0);
    m_collection = pathOf(path);
    g_variant_unref(path);
    co_return m_collection != kNoPrompt;
}

Task<bool> ServiceClient::collectionLocked(Running& r)
{
    DbusCall asking(m_bus, kName, m_collection.constData(), kPropertiesInterface, "Get",
                    g_variant_new("(ss)", kCollectionInterface, "Locked"), G_VARIANT_TYPE("(v)"), r.cancellable);
    const Reply reply = co_await asking;
    if (!reply)
        co_return true;
    GVariant* boxed = g_variant_get_child_value(reply.value(), 0);
    GVariant* locked = g_variant_get_variant(boxed);
    m_locked = g_variant_is_of_type(locked, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(locked);
    g_variant_unref(locked);
    g_variant_unref(boxed);
    co_return *m_locked;
}

Task<Outcome> ServiceClient::save(Running& r)
{
    const ItemKey& item = r.call->item;
    const bool mayAsk = r.call->prompt == Prompt::allowed;
    const auto holdsAlready = [this, &item](const QByteArray& data) {
        const auto known = m_known.find(item);
        return known != m_known.end() && known->second.value == data;
    };
    if (!mayAsk && holdsAlready(r.call->value()))
        co_return Outcome::found;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Task<bool> opening = ready(r);
        if (!co_await opening)
            co_return Outcome::failed;
        Task<bool> finding = defaultCollection(r);
        if (!co_await finding)
            co_return Outcome::failed;
        // While the collection is locked a write that must not ask is left out; the lock is
        // asked for only when it was last seen locked, so that it is not left out for ever
        // should a change of it have gone unseen.
        if (!mayAsk && m_locked.value_or(false)) {
            Task<bool> asking = collectionLocked(r);
            if (co_await asking || r.call->ended())
                co_return Outcome::failed;
            if (!m_service)
                continue;
        }
        // The value as it stands now, for a copy of another store.
        const QByteArray data = r.call->value();
        if (!mayAsk && holdsAlready(data))
            co_return Outcome::found;
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        const QByteArray label = (item.service + QLatin1Char(' ') + item.account).toUtf8();
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                              g_variant_new_string(label.constData()));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes", attributesOf(item, true));
        SecretValue* value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
        GVariant* secret = secret_service_encode_dbus_secret(m_service, value);
        secret_value_unref(value);
        if (!secret) {
            g_variant_builder_clear(&properties);
            co_return Outcome::failed;
        }
        const QByteArray collection = m_collection;
        ++m_writing[item];
        DbusCall creating(m_bus, kName, collection.constData(), kCollectionInterface, "CreateItem",
                          g_variant_new("(a{sv}@(oayays)b)", &properties, secret, TRUE), G_VARIANT_TYPE("(oo)"),
                          r.cancellable);
        const Reply reply = co_await creating;
        if (--m_writing[item] == 0)
            m_writing.erase(item);
        if (r.call->ended())
            co_return Outcome::failed;
        if (!reply) {
            if (reply.failedWith(kIsLocked)) {
                m_locked = true;
                if (!mayAsk)
                    co_return Outcome::failed;
                Task<bool> unlocking = unlock(r, {collection});
                if (!co_await unlocking)
                    co_return Outcome::failed;
                continue;
            }
            if (reply.failedWith(kNoSession) && m_service) {
                g_object_unref(m_service);
                m_service = nullptr;
                continue;
            }
            if (reply.failedWith(kUnknownObject)) {
                // The collection the alias named has gone: the alias is read again.
                m_collection.clear();
                continue;
            }
            co_return Outcome::failed;
        }
        GVariant* created = g_variant_get_child_value(reply.value(), 0);
        GVariant* prompt = g_variant_get_child_value(reply.value(), 1);
        const QByteArray path = pathOf(created);
        const QByteArray promptPath = pathOf(prompt);
        g_variant_unref(created);
        g_variant_unref(prompt);
        if (promptPath != kNoPrompt) {
            if (!mayAsk)
                co_return Outcome::failed;
            Task<bool> answering = ownerAnswers(r, promptPath);
            if (!co_await answering)
                co_return Outcome::failed;
        }
        m_locked = false;
        m_known[item] = {data, path};
        co_return Outcome::found;
    }
    co_return Outcome::failed;
}

Task<Outcome> ServiceClient::remove(Running& r)
{
    const bool mayAsk = r.call->prompt == Prompt::allowed;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Task<bool> opening = ready(r);
        if (!co_await opening)
            co_return Outcome::failed;
        Task<std::optional<Found>> searching = search(r);
        const std::optional<Found> found = co_await searching;
        if (!found)
            co_return Outcome::failed;
        if (!found->locked.empty() && mayAsk) {
            Task<bool> unlocking = unlock(r, found->locked);
            if (!co_await unlocking)
                co_return Outcome::failed;
            continue;
        }
        m_known.erase(r.call->item);
        bool removed = false;
        bool left = !found->locked.empty();
        for (const QByteArray& path : found->unlocked) {
            DbusCall deleting(m_bus, kName, path.constData(), kItemInterface, "Delete", nullptr, G_VARIANT_TYPE("(o)"),
                              r.cancellable);
            const Reply reply = co_await deleting;
            if (r.call->ended())
                co_return Outcome::failed;
            if (!reply) {
                // One that went meanwhile is no longer there.
                if (!reply.failedWith(kNoSuchObject) && !reply.failedWith(kUnknownObject))
                    left = true;
                continue;
            }
            GVariant* prompt = g_variant_get_child_value(reply.value(), 0);
            const QByteArray promptPath = pathOf(prompt);
            g_variant_unref(prompt);
            if (promptPath == kNoPrompt) {
                removed = true;
            } else if (mayAsk) {
                Task<bool> answering = ownerAnswers(r, promptPath);
                const bool answered = co_await answering;
                removed = removed || answered;
                left = left || !answered;
            } else {
                left = true;
            }
        }
        co_return left ? Outcome::failed : removed ? Outcome::found : Outcome::none;
    }
    co_return Outcome::failed;
}

// --- Writes in the background ---

void ServiceClient::startBackground(const ItemKey& item, const QByteArray& data, CurrentValue current,
                                    std::shared_ptr<QPromise<Outcome>> promise)
{
    const auto existing = m_background.find(item);
    if (existing != m_background.end()) {
        existing->second.waitingData = data;
        existing->second.waitingCurrent = std::move(current);
        existing->second.waiting.push_back(std::move(promise));
        return;
    }
    // The slot counts as work under way until it ends with nothing waiting.
    enter();
    Background& slot = m_background[item];
    slot.running.push_back(std::move(promise));
    auto call = std::make_shared<Call>(Kind::save, item, data, Prompt::never, std::move(current));
    call->whenEnded(
        [this, item](Outcome outcome) { post([this, item, outcome] { finishBackground(item, outcome); }); });
    enter();
    if (m_closingBy && Clock::now() >= *m_closingBy) {
        call->end(Outcome::failed);
        leave();
        return;
    }
    run(std::move(call));
}

void ServiceClient::finishBackground(const ItemKey& item, Outcome outcome)
{
    const auto it = m_background.find(item);
    if (it == m_background.end())
        return;
    Background slot = std::move(it->second);
    m_background.erase(it);
    for (const auto& promise : slot.running) {
        promise->addResult(outcome);
        promise->finish();
    }
    if (slot.waitingData) {
        // The newest value waited; the promises of the values it replaced end with it.
        auto first = slot.waiting.begin();
        startBackground(item, *slot.waitingData, std::move(slot.waitingCurrent), *first);
        Background& next = m_background[item];
        for (++first; first != slot.waiting.end(); ++first)
            next.running.push_back(*first);
        next.after = std::move(slot.after);
    } else {
        for (std::shared_ptr<Call>& call : slot.after)
            start(std::move(call));
    }
    leave();
}

// --- Public side ---

SecretServiceClient& SecretServiceClient::instance()
{
    static SecretServiceClient* client = new SecretServiceClient; // outlives every thread that may call
    return *client;
}

SecretServiceClient::SecretServiceClient() : m_client(new ServiceClient) { }

void SecretServiceClient::start(const std::shared_ptr<Call>& call)
{
    m_client->enter();
    m_client->post([client = m_client, call] { client->start(call); });
}

void SecretServiceClient::drop(const std::shared_ptr<Call>& call)
{
    m_client->post([client = m_client, call] { client->drop(call); });
}

QFuture<Outcome> SecretServiceClient::saveInBackground(ItemKey item, QByteArray data, CurrentValue current)
{
    auto promise = std::make_shared<QPromise<Outcome>>();
    promise->start();
    QFuture<Outcome> future = promise->future();
    m_client->post(
        [client = m_client, item = std::move(item), data = std::move(data), current = std::move(current),
         promise]() mutable { client->startBackground(item, data, std::move(current), std::move(promise)); });
    return future;
}

void SecretServiceClient::closeBy(std::chrono::steady_clock::time_point by)
{
    m_client->post([client = m_client, by] { client->closeBy(by); });
}

bool SecretServiceClient::waitIdle(std::chrono::steady_clock::time_point until)
{
    return m_client->waitIdle(until);
}

} // namespace Keychain::detail

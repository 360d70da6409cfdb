// The client's connection, on its thread: the bus, the service and its session, what
// the service tells by signal, and the prompts that calls wait for the owner's answer to.

#include "keychain/serviceclient.h"

#include <algorithm>
#include <utility>

namespace Keychain::detail {

// Makes sure the service is open, with one opening shared by the calls that need it: each adds a
// waiter, and open() is started if none is under way. The result is false when the opening failed,
// or when the call or the service ended meanwhile.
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
        // Moving the counter on disowns the flow still suspended in open(). If that was opening 3,
        // the counter becomes 4 and a service it still brings back is released; the next opening
        // is number 5.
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
    // The flow keeps a reference of its own, since a later opening may replace and release
    // `m_openCancellable` while this one is suspended.
    g_object_ref(cancellable);
    const auto current = [this, opening] { return m_openings == opening; };

    if (!m_bus) {
        AsyncResult gotBus([cancellable](GAsyncReadyCallback ready, gpointer data) {
            g_bus_get(G_BUS_TYPE_SESSION, cancellable, ready, data);
        });
        GAsyncResult* result = co_await gotBus;
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        // current() is not asked here: a connection serves whichever opening comes next. An
        // overlapping opening may have adopted one first, and then this reference is given back.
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
    // A superseded opening must leave the flag and the waiters alone, as they may belong to a
    // newer one.
    if (!current())
        co_return;
    m_opening = false;
    const bool opened = m_service != nullptr;
    // The list is emptied before anyone is answered, because answering may resume flows that
    // change it.
    for (const std::shared_ptr<Answer<bool>>& waiter : std::exchange(m_openWaiters, {}))
        waiter->answer(opened);
}

// Takes over the caller's reference, which busClosed() releases. The subscriptions and the watch
// are made on the client's thread, so their callbacks arrive there too.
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
    // Clears `m_owner`, so that an owner found on the next bus counts as a start and not as a
    // replacement. It reaches serviceGone() only if an owner was known, hence the separate call
    // after it.
    onNameOwner(nullptr);
    serviceGone();
    // serviceGone() has to run before the bus is let go, since forgetPrompt() needs `m_bus` to end
    // the prompts' subscriptions.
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
    // A null `owner` becomes an empty array. From "" to ":1.42" just the name is noted; from
    // ":1.42" to "" or to ":1.57" serviceGone() runs.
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
    // The paths are copied because forgetPrompt() erases from the map being walked.
    std::vector<QByteArray> prompts;
    for (const auto& [path, state] : m_prompts)
        prompts.push_back(path);
    for (const QByteArray& path : prompts)
        forgetPrompt(path, false);
    // Comes last, so that the flows it resumes find the old service already forgotten.
    giveUpAll(false);
}

void ServiceClient::onSignal(const char* path, const char* interface, const char* member, GVariant* parameters)
{
    if (g_strcmp0(interface, kPropertiesInterface) == 0) {
        // `m_collection` is empty until read and then matches no path. A change that carries no
        // boolean "Locked" leaves `m_locked` as it was.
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
    // Entries are keyed by item, not by path, so the whole map is searched. No count in
    // `m_writing` means the same as 0: none of this program's writes is under way, and the entry
    // goes.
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
        // Matters when no prompt is needed: with "/" as the prompt and 1 of 2 objects unlocked the
        // answer is false, with 2 of 2 it is true.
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

// Waits until the prompt completes, promptTimeout() passes or the call is given up; true when the
// prompt completed without being dismissed. The first call to come shows the prompt, and later
// ones join its waiters.
Task<bool> ServiceClient::ownerAnswers(Running& r, QByteArray prompt)
{
    if (m_closingBy || r.call->ended())
        co_return false;
    // `state` is used up to the first co_await and not after it: the entry may be erased while the
    // flow is suspended, so later steps look it up by path.
    PromptState& state = m_prompts[prompt];
    if (!state.subscription) {
        // Subscribed before the prompt is shown, or a quick Completed could be missed.
        state.subscription = g_dbus_connection_signal_subscribe(
            m_bus, kName, kPromptInterface, "Completed", prompt.constData(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* parameters,
               gpointer self) {
                // A signal of another shape leaves this TRUE and so counts as dismissed.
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
        // Completed may arrive before the reply to Prompt. The waiter then has its answer already,
        // and a failed reply no longer matters.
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
    // Marks the call for closeBy(), which gives up at once those that wait for the owner;
    // `waiting` is what giveUp() answers to wake it.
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
    // The state is moved out and the unlock prompt cleared before the waiters are answered: their
    // flows may resume at once and look the prompt up or ask for a new one, and must not find the
    // finished one.
    PromptState state = std::move(it->second);
    m_prompts.erase(it);
    if (state.subscription && m_bus)
        g_dbus_connection_signal_unsubscribe(m_bus, state.subscription);
    if (m_unlockPrompt == path)
        m_unlockPrompt.clear();
    for (const std::shared_ptr<Answer<bool>>& waiter : state.waiters)
        waiter->answer(answer);
}

} // namespace Keychain::detail

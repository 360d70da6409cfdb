/*
 * Carries keychain calls from other threads to the one thread that talks to the Secret Service,
 * and their answers back. The public client counts a call with enter() and posts it; on the
 * client's thread start() either holds it behind the item's background write or hands it to run(),
 * whose flow ends the call and then calls leave(). Timeouts and cancellation go through giveUp(),
 * which ends the call as failed and wakes its flow. Both sides share the Call under its own mutex,
 * while the client's maps are used on its thread without a lock. An enter() without its leave()
 * would keep waitIdle() waiting.
 */
#include "keychain/serviceclient.h"

#include <algorithm>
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
    // The callbacks run after the lock is released, since one that asked this call ended() would
    // otherwise block on a mutex its own thread holds.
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

// Storing the callback and ending the call are decided under the same mutex, so a callback is
// either in the list that end() takes or run here, and cannot fall between the two.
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

// --- What the parts share ---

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
    // The type is given outright so that an empty `paths` still yields a valid, empty "ao".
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

// --- The client's thread ---

ServiceClient::ServiceClient() : m_context(g_main_context_new())
{
    // The thread runs for the program's life; it is never joined, and what it holds is
    // never freed.
    std::thread([context = m_context] {
        // GIO delivers results and signals to the thread-default context of the thread that asked.
        // Without this they would go to the global default context, which this thread does not
        // run.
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
    // Calls that waited in `after` come through here as well: one cancelled meanwhile, or
    // overtaken by the closing time, ends without reaching the service. leave() pairs with the
    // enter() made when the call was handed over.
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

// Looks among the running calls; one that is still queued or already finished is not there, and
// nothing happens. The loop has to stop after giveUp(), which may erase the entry it stands on.
void ServiceClient::drop(const std::shared_ptr<Call>& call)
{
    for (Running* r : m_running) {
        if (r->call == call) {
            giveUp(*r);
            return;
        }
    }
}

// `r` lives in this coroutine's frame and `m_running` points at it, so it is taken out before the
// flow ends. If the call was given up meanwhile, end() returns false here and the first outcome
// stands.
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
    // With a timeout of 10 s and 3 s left until closing, the bound is 3 s. Rounding up turns 2.4
    // ms into 3 ms, so the timer is not set to less than the time left.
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
    // Comes before the flow is woken, so that the flow finds its call ended when it resumes and
    // does not go on with it.
    call->end(Outcome::failed);
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (waiting)
        waiting->answer(false);
}

void ServiceClient::giveUpAll(bool ownersOnly)
{
    // Copied out first, because giving up a call may finish its flow and change `m_running` during
    // the walk; drop() then looks each one up again.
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

// --- Writes in the background ---

void ServiceClient::startBackground(const ItemKey& item, const QByteArray& data, CurrentValue current,
                                    std::shared_ptr<QPromise<Outcome>> promise)
{
    const auto existing = m_background.find(item);
    if (existing != m_background.end()) {
        // While A is being written, B and then C arrive: C replaces B as the waiting value, and
        // the promises of both wait for C's write.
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
    // Posted rather than run in place: a call that ends inside startBackground() would otherwise
    // finish the slot before finishBackground() has added the remaining promises and calls to it.
    call->whenEnded(
        [this, item](Outcome outcome) { post([this, item, outcome] { finishBackground(item, outcome); }); });
    // A second count, for the call itself. run() or the branch below gives it back; the slot's own
    // is given back by finishBackground().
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
    // Taken out of the map first. Otherwise startBackground() would see the item as still being
    // written and merely queue the value, and start() would put the calls back to wait.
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
    // Comes last: a follow-up write has been counted by now, so the count does not touch zero
    // between the two writes.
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
    // Counted on the caller's thread before posting, so that a waitIdle() right after this sees
    // the call even if the client's thread has not got to it yet.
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

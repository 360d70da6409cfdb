#pragma once

// Coroutines for a thread that runs a GLib main context: what they await is answered
// by a GLib callback, a timer or a signal dispatched by that context, and they resume
// on its thread.

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace Keychain::detail {

// A coroutine that starts at once and frees itself when it ends; nobody awaits it.
struct Flow {
    struct promise_type {
        Flow get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept { }
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

// A coroutine whose caller awaits its result: it starts when awaited, and resumes its
// caller when it ends. Awaited once, as a named value (`co_await task`).
//
// (The awaitables here are awaited through a small awaiter that points at them: GCC 12
// copies an awaitable given as an lvalue that it can copy, and the copy, not the object,
// is then resumed and answered.)
template <typename T>
class Task {
public:
    struct promise_type {
        std::optional<T> value;
        std::coroutine_handle<> caller;

        Task get_return_object() noexcept { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Back {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept
            {
                std::coroutine_handle<> caller = self.promise().caller;
                return caller ? caller : std::noop_coroutine();
            }
            void await_resume() noexcept { }
        };
        Back final_suspend() noexcept { return {}; }
        void return_value(T v) { value = std::move(v); }
        void unhandled_exception() noexcept { std::terminate(); }
    };

    Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) { }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task()
    {
        if (m_handle)
            m_handle.destroy();
    }

    struct Awaiter {
        std::coroutine_handle<promise_type> handle;
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept
        {
            handle.promise().caller = caller;
            return handle;
        }
        T await_resume() { return std::move(*handle.promise().value); }
    };
    Awaiter operator co_await() & noexcept { return {m_handle}; }

private:
    explicit Task(std::coroutine_handle<promise_type> handle) : m_handle(handle) { }
    std::coroutine_handle<promise_type> m_handle;
};

// An await that one party answers once, later, on the context's thread: a timer, a
// signal, another flow. The first answer counts; it resumes the waiting coroutine.
template <typename T>
class Answer {
public:
    Answer() = default;
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    struct Awaiter {
        Answer* answer;
        bool await_ready() const noexcept { return answer->m_value.has_value(); }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { answer->m_waiting = waiting; }
        T await_resume() { return std::move(*answer->m_value); }
    };
    Awaiter operator co_await() & noexcept { return {this}; }

    bool answered() const { return m_value.has_value(); }
    void answer(T value)
    {
        if (m_value)
            return;
        m_value = std::move(value);
        if (std::coroutine_handle<> waiting = std::exchange(m_waiting, {}))
            waiting.resume();
    }

private:
    std::optional<T> m_value;
    std::coroutine_handle<> m_waiting;
};

// What a D-Bus call answered: its reply, or the error it ended with.
class Reply {
public:
    Reply() = default;
    Reply(Reply&& other) noexcept
        : m_value(std::exchange(other.m_value, nullptr)), m_error(std::exchange(other.m_error, nullptr))
    {
    }
    Reply& operator=(Reply&& other) noexcept
    {
        std::swap(m_value, other.m_value);
        std::swap(m_error, other.m_error);
        return *this;
    }
    Reply(const Reply&) = delete;
    ~Reply()
    {
        if (m_value)
            g_variant_unref(m_value);
        if (m_error)
            g_error_free(m_error);
    }

    explicit operator bool() const { return m_value != nullptr; }
    GVariant* value() const { return m_value; }
    const GError* error() const { return m_error; }
    // Whether the error is the D-Bus error `name` (org.freedesktop.Secret.Error.IsLocked, ...).
    bool failedWith(const char* name) const
    {
        if (!m_error || !g_dbus_error_is_remote_error(m_error))
            return false;
        gchar* remote = g_dbus_error_get_remote_error(m_error);
        const bool same = remote && g_strcmp0(remote, name) == 0;
        g_free(remote);
        return same;
    }

    void take(GVariant* value, GError* error)
    {
        m_value = value;
        m_error = error;
    }

private:
    GVariant* m_value = nullptr;
    GError* m_error = nullptr;
};

// Awaits one method call of the bus name `destination`. GDBus answers every call exactly
// once, a cancelled one too (with G_IO_ERROR_CANCELLED), in the context that is the
// thread's default when the call is made; nothing else answers it. `parameters` may be
// floating; it is taken.
class DbusCall {
public:
    DbusCall(GDBusConnection* bus, const char* destination, const char* path, const char* interface, const char* method,
             GVariant* parameters, const GVariantType* replyType, GCancellable* cancellable)
        : m_bus(bus), m_destination(destination), m_path(path), m_interface(interface), m_method(method),
          m_parameters(parameters ? g_variant_ref_sink(parameters) : nullptr), m_replyType(replyType),
          m_cancellable(cancellable)
    {
    }
    DbusCall(const DbusCall&) = delete;
    ~DbusCall()
    {
        if (m_parameters)
            g_variant_unref(m_parameters);
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_waiting = waiting;
        // Bounded by the caller's cancellable, not by GDBus's own time-out.
        g_dbus_connection_call(m_bus, m_destination, m_path, m_interface, m_method, m_parameters, m_replyType,
                               G_DBUS_CALL_FLAGS_NONE, G_MAXINT, m_cancellable, &DbusCall::answered, this);
    }
    Reply await_resume() { return std::move(m_reply); }

private:
    static void answered(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<DbusCall*>(data);
        GError* error = nullptr;
        GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        self->m_reply.take(value, error);
        self->m_waiting.resume();
    }

    GDBusConnection* m_bus;
    const char* m_destination;
    const char* m_path;
    const char* m_interface;
    const char* m_method;
    GVariant* m_parameters;
    const GVariantType* m_replyType;
    GCancellable* m_cancellable;
    std::coroutine_handle<> m_waiting;
    Reply m_reply;
};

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

// A timer of a context, which calls `fire` once unless stopped first.
class Timer {
public:
    Timer() = default;
    Timer(const Timer&) = delete;
    ~Timer() { stop(); }
    void start(GMainContext* context, std::chrono::milliseconds after, std::function<void()> fire)
    {
        stop();
        m_fire = std::move(fire);
        m_source = g_timeout_source_new(guint(std::clamp<gint64>(after.count(), 0, G_MAXUINT)));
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

} // namespace Keychain::detail

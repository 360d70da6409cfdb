#include "net/http.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

TransportError::TransportError(Kind kind, QString message) : MessageError(std::move(message)), m_kind(kind) { }

TransportError::Kind TransportError::kind() const
{
    return m_kind;
}

bool TransportError::isCancellation() const noexcept
{
    return m_kind == Kind::Cancelled;
}

bool TransportError::isTooLarge() const
{
    return m_tooLarge;
}

TransportError TransportError::tooLarge()
{
    TransportError error = Http::failure(Kind::Other);
    error.m_tooLarge = true;
    return error;
}

namespace Http {

TransportError failure(TransportError::Kind kind)
{
    using Kind = TransportError::Kind;
    switch (kind) {
    case Kind::NoConnection:
        return TransportError(kind, QStringLiteral("网络连接失败"));
    case Kind::TimedOut:
        return TransportError(kind, QStringLiteral("请求超时"));
    case Kind::Tls:
        return TransportError(kind, QStringLiteral("安全连接失败"));
    case Kind::Cancelled:
        return TransportError(kind, QStringLiteral("请求已取消"));
    case Kind::Other:
        break;
    }
    return TransportError(Kind::Other, QStringLiteral("网络请求失败"));
}

namespace {

    using Kind = TransportError::Kind;
    using Clock = std::chrono::steady_clock;

    constexpr int maxRedirects = 10;

    Kind kindOf(CURLcode code)
    {
        switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return Kind::TimedOut;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return Kind::NoConnection;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return Kind::Tls;
        default:
            return Kind::Other;
        }
    }

    // Header fields in the order given, a name given twice (in any case) keeping its
    // last value in the place of its first.
    HeaderList withoutRepeats(const HeaderList& headers)
    {
        HeaderList out;
        for (const auto& [name, value] : headers) {
            const auto same = std::find_if(out.begin(), out.end(), [&name = name](const auto& field) {
                return field.first.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (same == out.end())
                out.append({name, value});
            else
                same->second = value;
        }
        return out;
    }

    // Where the coroutine waits for the network thread's last word.
    struct Completion {
        bool done = false;
        std::coroutine_handle<> waiting;

        void finish()
        {
            done = true;
            if (waiting)
                std::exchange(waiting, {}).resume();
        }

        // What co_await takes: it refers to the completion, never a copy of it.
        struct Awaiter {
            Completion& completion;
            bool await_ready() const noexcept { return completion.done; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { completion.waiting = handle; }
            void await_resume() const noexcept { }
        };
        Awaiter wait() { return Awaiter{*this}; }
    };

    // One exchange. The fields above the line are fixed before the network thread
    // sees it; those below are the network thread's until it hands over the outcome.
    struct Transfer {
        Request request;
        Clock::time_point deadline;
        std::atomic<bool> cancelled{false};

        // Calls to the caller's thread go to this object, while it is there.
        std::mutex deliveryMutex;
        QObject* receiver = nullptr;
        // The caller's, told by the last call.
        Completion* completion = nullptr;

        template <typename F>
        void post(F call)
        {
            const std::lock_guard lock(deliveryMutex);
            if (receiver)
                QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
        }

        // ---- the network thread's
        CURL* easy = nullptr;
        curl_slist* fields = nullptr;
        QUrl current;
        int redirects = 0;
        Head head;
        bool redirecting = false; // the head in is a redirect that may be followed
        bool headPosted = false;
        bool tooLarge = false;
        int sends = 0; // times curl set out to send the current request
        bool resendRefused = false; // curl would have sent it again
        Clock::time_point lastByte; // when the last byte came, or the exchange began
        bool idle = false; // ended for want of bytes
        qint64 received = 0; // of the answer in, its body
        QByteArray body; // collected, or the piece being filled when streaming

        // ---- the outcome, handed over with the last post
        std::optional<Kind> failure;
        bool failedTooLarge = false;
        Reply reply;

        ~Transfer()
        {
            if (easy)
                curl_easy_cleanup(easy);
            curl_slist_free_all(fields);
        }

        void postHead()
        {
            if (headPosted)
                return;
            headPosted = true;
            if (request.onHead)
                post([this, head = head] { request.onHead(head); });
        }

        void postPiece()
        {
            if (body.isEmpty())
                return;
            post([this, piece = std::exchange(body, QByteArray())] { request.onPiece(piece); });
        }
    };

    size_t onHeaderLine(char* data, size_t size, size_t count, void* user)
    {
        auto& t = *static_cast<Transfer*>(user);
        const size_t bytes = size * count;
        t.lastByte = Clock::now();
        QByteArray line(data, qsizetype(bytes));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("HTTP/")) {
            // A new answer begins (after an interim 1xx, or a redirect that is followed).
            t.head = Head{};
            t.redirecting = false;
            t.received = 0;
            const QList<QByteArray> parts = line.split(' ');
            t.head.status = parts.size() > 1 ? parts.at(1).toInt() : 0;
        } else if (line.isEmpty()) {
            const bool redirect = t.head.status >= 300 && t.head.status < 400;
            const bool located = std::any_of(t.head.headers.cbegin(), t.head.headers.cend(), [](const auto& field) {
                return field.first.compare("Location", Qt::CaseInsensitive) == 0;
            });
            t.redirecting = redirect && located && t.request.followRedirect && t.redirects < maxRedirects;
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                bool ok = false;
                const qint64 length = value.toLongLong(&ok);
                t.head.length = ok ? length : -1;
            }
            t.head.headers.append({name, value});
        }
        return bytes;
    }

    size_t onBodyBytes(char* data, size_t size, size_t count, void* user)
    {
        auto& t = *static_cast<Transfer*>(user);
        const size_t bytes = size * count;
        if (t.cancelled.load())
            return 0;
        t.lastByte = Clock::now();
        if (t.received + qint64(bytes) > t.request.maxBytes) {
            t.tooLarge = true;
            return 0; // ends the exchange at once
        }
        t.received += qint64(bytes);
        if (t.redirecting)
            return bytes; // the body of a redirect that is followed is nobody's: only counted
        t.postHead();
        t.body.append(data, qsizetype(bytes));
        // A streamed body goes on as it comes, in pieces of at most curl's buffer.
        if (t.request.onPiece)
            t.postPiece();
        return bytes;
    }

    // Called by curl each time it sets out to send the request, also when it would send
    // it once more on a new connection after a kept one closed without an answer. The
    // server may have acted on it already: the second time is refused, and the exchange
    // ends as the connection's failure.
    int onSending(void* user, char*, char*, int, int)
    {
        auto& t = *static_cast<Transfer*>(user);
        if (++t.sends > 1) {
            t.resendRefused = true;
            return CURL_PREREQFUNC_ABORT;
        }
        return CURL_PREREQFUNC_OK;
    }

    qint64 remainingMs(const Transfer& t)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.deadline - Clock::now()).count();
        return std::max<qint64>(left, 1);
    }

    // Sets up the exchange for the current address; false when curl refuses it.
    bool prepare(Transfer& t)
    {
        t.easy = curl_easy_init();
        if (!t.easy)
            return false;
        CURL* e = t.easy;
        const Request& r = t.request;
        const QByteArray url = t.current.toEncoded();
        bool ok = curl_easy_setopt(e, CURLOPT_URL, url.constData()) == CURLE_OK;
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        ok = ok && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(r.maxBytes));
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(remainingMs(t)));
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeaderLine);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBodyBytes);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, onSending);
        curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);

        if (r.body) {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body->size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body->constData());
            if (r.method != "POST")
                curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.constData());
        } else if (r.method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
            if (r.method != "GET")
                curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.constData());
        }

        curl_slist_free_all(t.fields);
        t.fields = nullptr;
        for (const auto& [name, value] : withoutRepeats(r.headers)) {
            // "Name;" sends a field with an empty value; "Name:" would drop it.
            const QByteArray field = value.isEmpty() ? name + ';' : name + ": " + value;
            t.fields = curl_slist_append(t.fields, field.constData());
        }
        // A large body goes at once, without waiting for a 100 Continue.
        t.fields = curl_slist_append(t.fields, "Expect:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.fields);
        return ok && t.fields;
    }

    // The process's network thread: one curl multi handle, whose connections are kept
    // alive from one request to the next.
    class Engine {
    public:
        static Engine& instance()
        {
            static Engine engine;
            return engine;
        }

        void submit(std::shared_ptr<Transfer> transfer)
        {
            {
                const std::lock_guard lock(m_mutex);
                m_incoming.push_back(std::move(transfer));
            }
            wake();
        }

        void wake() { curl_multi_wakeup(m_multi); }

    private:
        Engine()
        {
            curl_global_init(CURL_GLOBAL_DEFAULT);
            m_multi = curl_multi_init();
            m_thread = std::thread([this] { run(); });
        }

        ~Engine()
        {
            {
                const std::lock_guard lock(m_mutex);
                m_stopping = true;
            }
            wake();
            m_thread.join();
            curl_multi_cleanup(m_multi);
        }

        void run()
        {
            std::unordered_map<CURL*, std::shared_ptr<Transfer>> active;
            for (;;) {
                std::vector<std::shared_ptr<Transfer>> incoming;
                {
                    const std::lock_guard lock(m_mutex);
                    if (m_stopping)
                        break;
                    incoming.swap(m_incoming);
                }
                for (auto& t : incoming) {
                    t->current = t->request.url;
                    t->lastByte = Clock::now();
                    if (t->cancelled.load()) {
                        complete(*t, CURLE_OK);
                    } else if (!prepare(*t)) {
                        t->failure = Kind::Other;
                        deliver(*t);
                    } else {
                        curl_multi_add_handle(m_multi, t->easy);
                        active.emplace(t->easy, t);
                    }
                }

                int running = 0;
                curl_multi_perform(m_multi, &running);
                int left = 0;
                while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
                    if (message->msg != CURLMSG_DONE)
                        continue;
                    const auto it = active.find(message->easy_handle);
                    if (it == active.end())
                        continue;
                    const std::shared_ptr<Transfer> t = it->second;
                    const CURLcode code = message->data.result;
                    curl_multi_remove_handle(m_multi, t->easy);
                    active.erase(it);
                    if (code == CURLE_OK && !t->cancelled.load() && followRedirect(*t)) {
                        curl_multi_add_handle(m_multi, t->easy);
                        active.emplace(t->easy, t);
                        continue;
                    }
                    complete(*t, code);
                }
                // Exchanges cancelled, or silent for longer than they wait, end here.
                const Clock::time_point now = Clock::now();
                Clock::time_point wakeAt = now + std::chrono::milliseconds(active.empty() ? idleWaitMs : busyWaitMs);
                for (auto it = active.begin(); it != active.end();) {
                    Transfer& t = *it->second;
                    const std::optional<Clock::time_point> silentUntil =
                        t.request.idleTimeout ? std::optional(t.lastByte + *t.request.idleTimeout) : std::nullopt;
                    t.idle = silentUntil && *silentUntil <= now;
                    if (!t.cancelled.load() && !t.idle) {
                        if (silentUntil)
                            wakeAt = std::min(wakeAt, *silentUntil);
                        ++it;
                        continue;
                    }
                    curl_multi_remove_handle(m_multi, it->first);
                    complete(t, CURLE_OK);
                    it = active.erase(it);
                }
                // Nothing to wait for but the next submit, cancel or stop, which wake the
                // thread: an idle thread sleeps until then. While exchanges run, curl
                // wakes it for their sockets and its own timeouts, and the first idle
                // time-out to come wakes it too.
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();
                curl_multi_poll(m_multi, nullptr, 0, int(std::max<qint64>(wait, 1)), nullptr);
            }
            for (auto& [easy, t] : active)
                curl_multi_remove_handle(m_multi, easy);
        }

        // Turns the exchange to the redirect's target when the request allows it.
        bool followRedirect(Transfer& t)
        {
            if (!t.redirecting)
                return false;
            t.redirecting = false;
            char* location = nullptr;
            curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location);
            const QUrl target = location ? QUrl(QString::fromUtf8(location), QUrl::StrictMode) : QUrl();
            const QString scheme = target.scheme();
            if (!target.isValid() || target.host().isEmpty()
                || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                || !t.request.followRedirect(t.current, target))
                return false;
            ++t.redirects;
            t.current = target;
            t.head = Head{};
            // A new request, sent once in its turn.
            t.sends = 0;
            const QByteArray url = target.toEncoded();
            curl_easy_setopt(t.easy, CURLOPT_URL, url.constData());
            curl_easy_setopt(t.easy, CURLOPT_TIMEOUT_MS, long(remainingMs(t)));
            return true;
        }

        void complete(Transfer& t, CURLcode code)
        {
            if (t.cancelled.load()) {
                t.failure = Kind::Cancelled;
            } else if (t.idle) {
                t.failure = Kind::TimedOut;
            } else if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
                t.failure = Kind::Other;
                t.failedTooLarge = true;
            } else if (code == CURLE_ABORTED_BY_CALLBACK && t.resendRefused) {
                t.failure = Kind::NoConnection;
            } else if (code != CURLE_OK) {
                t.failure = kindOf(code);
            } else if (t.head.status < 100) {
                t.failure = Kind::Other;
            } else {
                t.postHead();
                t.reply.status = t.head.status;
                t.reply.headers = t.head.headers;
                if (t.request.onPiece)
                    t.postPiece();
                else
                    t.reply.body = std::exchange(t.body, QByteArray());
            }
            if (t.easy) {
                curl_easy_cleanup(t.easy);
                t.easy = nullptr;
            }
            deliver(t);
        }

        // The last call to the caller: the outcome is there.
        static void deliver(Transfer& t)
        {
            t.post([&t] { t.completion->finish(); });
        }

        static constexpr int idleWaitMs = 3600 * 1000;
        static constexpr int busyWaitMs = 1000;

        CURLM* m_multi = nullptr;
        std::thread m_thread;
        std::mutex m_mutex;
        bool m_stopping = false;
        std::vector<std::shared_ptr<Transfer>> m_incoming;
    };

} // namespace

bool isHeaderText(QByteArrayView text)
{
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

QByteArray programAgent()
{
    const QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        return {};
    const QString version = QCoreApplication::applicationVersion();
    const QByteArray agent = (version.isEmpty() ? name : name + u'/' + version).toUtf8();
    return isHeaderText(agent) ? agent : QByteArray();
}

QCoro::Task<Reply> send(Request request, CancellationToken cancel)
{
    if (cancel.isCancelled())
        throw failure(Kind::Cancelled);
    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || request.url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw failure(Kind::Other);
    for (const auto& [name, value] : std::as_const(request.headers)) {
        if (name.isEmpty() || !isHeaderText(name) || !isHeaderText(value))
            throw failure(Kind::Other);
    }

    // First, so that a User-Agent of the request's own replaces it.
    if (const QByteArray agent = programAgent(); !agent.isEmpty())
        request.headers.prepend({"User-Agent", agent});

    const auto transfer = std::make_shared<Transfer>();
    transfer->deadline = Clock::now() + std::max(request.timeout, std::chrono::milliseconds(0));
    transfer->request = std::move(request);

    // The network thread's calls arrive here, on this thread; the last one ends the wait.
    Completion completion;
    QObject receiver;
    transfer->receiver = &receiver;
    // Leaving early (the awaiting task destroyed) ends the exchange and drops any call
    // still on its way: no call reaches this frame after it has gone.
    // An exchange that has ended is no longer the network thread's: nothing wakes it then.
    struct Detach {
        std::shared_ptr<Transfer> transfer;
        const Completion& completion;
        CancellationToken cancel;
        int callback;
        ~Detach()
        {
            cancel.removeCallback(callback);
            {
                const std::lock_guard lock(transfer->deliveryMutex);
                transfer->receiver = nullptr;
            }
            if (!transfer->cancelled.exchange(true) && !completion.done)
                Engine::instance().wake();
        }
    };
    const int callback = cancel.onCancel([transfer] {
        transfer->cancelled = true;
        Engine::instance().wake();
    });
    const Detach detach{transfer, completion, cancel, callback};

    transfer->completion = &completion;
    Engine::instance().submit(transfer);
    co_await completion.wait();

    if (transfer->failedTooLarge)
        throw TransportError::tooLarge();
    if (transfer->failure)
        throw failure(*transfer->failure);
    co_return std::move(transfer->reply);
}

QCoro::Task<Reply> send(QUrl url, QByteArray method, HeaderList headers, std::optional<QByteArray> body,
                        std::chrono::milliseconds timeout, CancellationToken cancel)
{
    Request request;
    request.url = std::move(url);
    request.method = std::move(method);
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.timeout = timeout;
    co_return co_await send(std::move(request), std::move(cancel));
}

} // namespace Http

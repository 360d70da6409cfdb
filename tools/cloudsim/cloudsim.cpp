#include "cloudsim/cloudsim.h"

#include <httplib.h>

#include <QDir>
#include <QHash>
#include <QSet>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

// Connections served at once; a further one waits for one of them to end.
constexpr int kMaxConnections = 2048;
// Connections waiting to be accepted (the library's own backlog is 5).
constexpr int kListenBacklog = 1024;

// The connection the calling server thread is serving (1, 2, ...); 0 on other threads.
thread_local int t_connection = 0;

// Runs each accepted connection on a thread of its own, numbering them in order: a
// client that opens connections and sends nothing holds only those connections'
// threads, never one that a request needs (a fixed pool would serve a request only
// once the idle connections ahead of it timed out).
class ConnectionQueue : public httplib::TaskQueue {
public:
    explicit ConnectionQueue(std::atomic<int>& accepted) : m_accepted(accepted) { }

    void enqueue(std::function<void()> serve) override
    {
        const int number = ++m_accepted;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_serving < kMaxConnections; });
            ++m_serving;
        }
        std::thread([this, serve = std::move(serve), number] {
            t_connection = number;
            serve();
            t_connection = 0;
            // Nothing of this object is touched once the lock is let go: shutdown()
            // may end it then.
            std::lock_guard lock(m_mutex);
            --m_serving;
            m_changed.notify_all();
        }).detach();
    }

    void shutdown() override
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_serving == 0; });
    }

private:
    std::atomic<int>& m_accepted;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_serving = 0;
};

// Whether fd is a connection the server accepted on the port: a connected socket whose
// own port is the server's (a client socket of this process has a port of its own).
bool isServedConnection(int fd, quint16 port)
{
    sockaddr_in own{};
    socklen_t length = sizeof(own);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0 || own.sin_family != AF_INET
        || ntohs(own.sin_port) != port)
        return false;
    sockaddr_in peer{};
    length = sizeof(peer);
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0; // not the listening socket
}

// Shuts the reading side of every connection the server accepted on the port, so that
// a server thread waiting for the next request on it sees the end at once and closes
// it, while one answering a request still sends its answer; then waits (up to a limit)
// until the server has closed them. The server library gives no hold of its sockets:
// they are found among the process's own.
void closeServedConnections(quint16 port)
{
    QList<int> shut;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (ok && isServedConnection(fd, port) && shutdown(fd, SHUT_RD) == 0)
            shut.append(fd);
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!shut.isEmpty() && std::chrono::steady_clock::now() < limit) {
        shut.removeIf([port](int fd) { return !isServedConnection(fd, port); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The connection the server accepted on the port from the client's port; -1 when there
// is none (found among the process's sockets, as above).
int servedConnectionFrom(quint16 port, int clientPort)
{
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok || !isServedConnection(fd, port))
            continue;
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && ntohs(peer.sin_port) == clientPort)
            return fd;
    }
    return -1;
}

// Whether the client closed its end of a connection that waits for its answer: the
// connection reads its end (a client sends nothing more while it waits).
bool clientClosed(int fd)
{
    pollfd watched{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&watched, 1, 0) <= 0)
        return false;
    if (watched.revents & (POLLRDHUP | POLLHUP | POLLERR))
        return true;
    char byte = 0;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

const QString contentTypeName = QStringLiteral("Content-Type");

struct Route {
    QString name;
    QString method;
    QString path;
    CloudSim::Handler handler;
    bool prefix = false;
};

struct Script {
    SimAnswer answer;
    int remaining = -1; // -1 = until cleared
};

// Pseudo headers the server library adds to every request; the client never sent them.
bool isPseudoHeader(const std::string& name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

SimRequest toSimRequest(const httplib::Request& req)
{
    SimRequest out;
    out.method = QString::fromStdString(req.method);
    out.path = QString::fromStdString(req.path);
    const auto mark = req.target.find('?');
    if (mark != std::string::npos)
        out.query = QString::fromStdString(req.target.substr(mark + 1));
    for (const auto& [name, value] : req.headers) {
        if (!isPseudoHeader(name))
            out.headers.append({QString::fromStdString(name), QString::fromStdString(value)});
    }
    out.body = QByteArray::fromStdString(req.body);
    return out;
}

void fillResponse(const SimAnswer& answer, httplib::Response& res)
{
    res.status = answer.status;
    QString contentType;
    for (const auto& [name, value] : answer.headers) {
        if (name.compare(contentTypeName, Qt::CaseInsensitive) == 0)
            contentType = value;
        else
            res.set_header(name.toStdString(), value.toStdString());
    }
    // 1xx, 204 and 304 answers end at their headers: a body written after them would be
    // read as the start of the next answer on a kept connection.
    const bool bodiless = (answer.status >= 100 && answer.status < 200) || answer.status == 204 || answer.status == 304;
    if (!answer.body.isEmpty() && !bodiless) {
        if (contentType.isEmpty())
            contentType = QStringLiteral("application/json");
        res.set_content(answer.body.constData(), size_t(answer.body.size()), contentType.toStdString());
    } else if (!contentType.isEmpty()) {
        res.set_header(contentTypeName.toStdString(), contentType.toStdString());
    }
}

SimAnswer noRoute()
{
    return SimAnswer::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("no route")}}, 404);
}

} // namespace

QString SimRequest::header(const QString& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

SimAnswer SimAnswer::json(const QJsonObject& object, int status)
{
    return raw(status, QJsonDocument(object).toJson(QJsonDocument::Compact), QStringLiteral("application/json"));
}

SimAnswer SimAnswer::raw(int status, const QByteArray& body, const QString& contentType)
{
    SimAnswer answer;
    answer.status = status;
    answer.headers.append({contentTypeName, contentType});
    answer.body = body;
    return answer;
}

struct CloudSim::Private {
    Options options;
    httplib::Server server;
    std::thread thread;
    bool started = false;
    std::atomic<bool> listenEnded{false};
    std::atomic<quint16> port{0};
    std::atomic<int> accepted{0};
    std::atomic<qint64> streamed{0};
    // Counts closeConnections(): a connection the server shut itself was not left by its client.
    std::atomic<int> shutRounds{0};
    socket_t listening = -1; // the bound socket, once bound

    mutable std::mutex mutex;
    std::condition_variable stopped; // wakes delayed answers when the server stops
    bool stopping = false;
    QSet<QString> held; // routes and paths whose answers wait (hold)
    int heldCount = 0; // answers waiting at a hold
    QList<Route> routes;
    QHash<QString, QList<Script>> scripts;
    QList<SimRequest> record;
    QList<SimRequest> leftWaiting;
    QByteArray privateKeyPem;

    // Under mutex: the best route for a request, or nullptr.
    const Route* findRoute(const SimRequest& request) const
    {
        const Route* best = nullptr;
        for (const Route& route : routes) {
            if (route.method.compare(request.method, Qt::CaseInsensitive) != 0)
                continue;
            if (!route.prefix) {
                if (request.path == route.path)
                    return &route;
                continue;
            }
            if (request.path.startsWith(route.path) && (!best || route.path.size() > best->path.size()))
                best = &route;
        }
        return best;
    }

    // Under mutex: takes one use of the first script for key, if any.
    std::optional<SimAnswer> takeScript(const QString& key)
    {
        const auto it = scripts.find(key);
        if (it == scripts.end() || it->isEmpty())
            return std::nullopt;
        Script& first = it->first();
        const SimAnswer answer = first.answer;
        if (first.remaining > 0 && --first.remaining == 0) {
            it->removeFirst();
            if (it->isEmpty())
                scripts.erase(it);
        }
        return answer;
    }

    void serve(const httplib::Request& req, httplib::Response& res)
    {
        SimRequest request = toSimRequest(req);
        request.connection = t_connection;
        std::optional<SimAnswer> answer;
        Handler handler;
        {
            std::lock_guard lock(mutex);
            if (const Route* route = findRoute(request)) {
                request.route = route->name;
                handler = route->handler;
            }
            answer = takeScript(request.path);
            if (!answer && !request.route.isEmpty())
                answer = takeScript(request.route);
            record.append(request);
        }
        if (!answer)
            answer = handler ? handler(request) : noRoute();
        waitWhileHeld(request);
        if (answer->delayMs > 0)
            holdBack(request, answer->delayMs, req.remote_port);
        fillResponse(*answer, res);
        if (answer->noLength || answer->cutAfter >= 0 || answer->pieceSize > 0)
            streamBody(*answer, res);
    }

    // Until neither the request's route nor its path is held, or the server stops.
    void waitWhileHeld(const SimRequest& request)
    {
        std::unique_lock lock(mutex);
        const auto free = [&] {
            return stopping || !(held.contains(request.path) || (!request.route.isEmpty() && held.contains(request.route)));
        };
        if (free())
            return;
        ++heldCount;
        stopped.wait(lock, free);
        --heldCount;
    }

    // Waits before an answer, cut short when the server stops; notes the request when
    // its client closes the connection meanwhile.
    void holdBack(const SimRequest& request, int ms, int clientPort)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        const int rounds = shutRounds;
        int fd = servedConnectionFrom(port, clientPort);
        std::unique_lock lock(mutex);
        while (!stopping) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end)
                break;
            // Looked at every few milliseconds while the client is still there.
            const auto slice = fd >= 0
                ? std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(5))
                : end - now;
            if (stopped.wait_for(lock, slice, [this] { return stopping; }))
                break;
            if (fd >= 0 && clientClosed(fd)) {
                if (shutRounds == rounds)
                    leftWaiting.append(request);
                fd = -1;
            }
        }
    }

    // True when the server stopped while waiting.
    bool pause(int ms)
    {
        std::unique_lock lock(mutex);
        return stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    // Replaces the body set by fillResponse with one sent as the answer says.
    void streamBody(const SimAnswer& answer, httplib::Response& res)
    {
        const auto body = std::make_shared<const QByteArray>(answer.body);
        const size_t size = size_t(body->size());
        const size_t limit = answer.cutAfter >= 0 ? std::min(size, size_t(answer.cutAfter)) : size;
        const size_t piece = answer.pieceSize > 0 ? size_t(answer.pieceSize) : std::max<size_t>(size, 1);
        const int delayMs = answer.pieceDelayMs;
        const std::string contentType = res.get_header_value(contentTypeName.toStdString());
        res.body.clear();
        // Returning false drops the connection.
        auto writePiece = [this, body, limit, piece, delayMs](size_t offset, httplib::DataSink& sink) {
            if (offset >= limit)
                return false;
            if (delayMs > 0 && pause(delayMs))
                return false;
            const size_t length = std::min(piece, limit - offset);
            if (!sink.write(body->constData() + offset, length))
                return false;
            streamed += qint64(length);
            return true;
        };
        if (answer.noLength && answer.endless && size > 0) {
            const auto endless = [this, writePiece, size](size_t offset, httplib::DataSink& sink) {
                {
                    std::lock_guard lock(mutex);
                    if (stopping)
                        return false;
                }
                return writePiece(offset % size, sink);
            };
            if (answer.chunked)
                res.set_chunked_content_provider(contentType, endless);
            else
                res.set_content_provider(contentType, endless);
        } else if (answer.noLength && answer.chunked) {
            res.set_chunked_content_provider(contentType, [writePiece, limit](size_t offset, httplib::DataSink& sink) {
                if (offset < limit)
                    return writePiece(offset, sink);
                sink.done();
                return true;
            });
        } else if (answer.noLength) {
            // The body ends where the connection does: dropped once all of it is out.
            res.set_content_provider(contentType, [writePiece](size_t offset, httplib::DataSink& sink) {
                return writePiece(offset, sink);
            });
        } else {
            res.set_content_provider(size, contentType, [writePiece](size_t offset, size_t, httplib::DataSink& sink) {
                return writePiece(offset, sink);
            });
        }
    }
};

CloudSim::CloudSim() : CloudSim(Options{}) { }

CloudSim::CloudSim(Options options) : d(std::make_unique<Private>())
{
    d->options = options;
    // The library's default lets a second server bind a port already in use (it sets
    // SO_REUSEPORT), and requests would then split between two clouds. Only a port left
    // in TIME_WAIT by an earlier run may be taken again.
    d->server.set_socket_options([this](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        d->listening = sock;
    });
    d->server.set_keep_alive_max_count(100);
    d->server.set_keep_alive_timeout(5);
    // An answer goes out in several writes: on a kept connection, without this, each
    // later write waits for the client's delayed acknowledgement (about 40 ms).
    d->server.set_tcp_nodelay(true);
    d->server.new_task_queue = [this] { return new ConnectionQueue(d->accepted); };
    const httplib::Server::Handler serve = [this](const httplib::Request& req, httplib::Response& res) {
        d->serve(req, res);
    };
    const std::string any = ".*";
    d->server.Get(any, serve);
    d->server.Post(any, serve);
    d->server.Put(any, serve);
    d->server.Patch(any, serve);
    d->server.Delete(any, serve);
    d->server.Options(any, serve);
}

CloudSim::~CloudSim()
{
    stop();
}

bool CloudSim::start()
{
    if (d->started)
        return false;
    d->started = true;
    const std::string host = "127.0.0.1";
    int bound = -1;
    if (d->options.port == 0)
        bound = d->server.bind_to_any_port(host);
    else if (d->server.bind_to_port(host, d->options.port))
        bound = d->options.port;
    if (bound <= 0)
        return false;
    // A burst of connections must not overflow the accept queue: listen again on the
    // bound socket with a longer one.
    if (d->listening >= 0)
        ::listen(d->listening, kListenBacklog);
    d->port = quint16(bound);
    d->thread = std::thread([this] {
        d->server.listen_after_bind();
        d->listenEnded = true;
    });
    // The server library's stop() only takes effect once it runs; wait for that here.
    while (!d->server.is_running() && !d->listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !d->listenEnded;
}

quint16 CloudSim::port() const
{
    return d->port;
}

void CloudSim::stop()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->stopped.notify_all();
    d->server.stop();
    // The server ends once every connection has; an idle one would wait for its client.
    while (d->thread.joinable() && !d->listenEnded) {
        closeConnections();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (d->thread.joinable())
        d->thread.join();
}

int CloudSim::acceptedConnections() const
{
    return d->accepted;
}

qint64 CloudSim::streamedBytes() const
{
    return d->streamed;
}

void CloudSim::closeConnections()
{
    ++d->shutRounds;
    if (d->port != 0)
        closeServedConnections(d->port);
}

void CloudSim::addRoute(const QString& name, const QString& method, const QString& url, Handler handler, bool prefix)
{
    Route route{name, method, QUrl(url).path(), std::move(handler), prefix};
    std::lock_guard lock(d->mutex);
    d->routes.append(std::move(route));
}

void CloudSim::script(const QString& routeOrPath, SimAnswer answer, int times)
{
    if (times == 0)
        return;
    std::lock_guard lock(d->mutex);
    d->scripts[routeOrPath].append(Script{std::move(answer), times < 0 ? -1 : times});
}

void CloudSim::clearScripts()
{
    std::lock_guard lock(d->mutex);
    d->scripts.clear();
}

void CloudSim::hold(const QString& routeOrPath)
{
    std::lock_guard lock(d->mutex);
    d->held.insert(routeOrPath);
}

void CloudSim::release(const QString& routeOrPath)
{
    {
        std::lock_guard lock(d->mutex);
        d->held.remove(routeOrPath);
    }
    d->stopped.notify_all();
}

int CloudSim::heldAnswers() const
{
    std::lock_guard lock(d->mutex);
    return d->heldCount;
}

QList<SimRequest> CloudSim::recorded() const
{
    std::lock_guard lock(d->mutex);
    return d->record;
}

QList<SimRequest> CloudSim::recorded(const QString& route) const
{
    std::lock_guard lock(d->mutex);
    QList<SimRequest> out;
    for (const SimRequest& request : d->record) {
        if (request.route == route)
            out.append(request);
    }
    return out;
}

QList<SimRequest> CloudSim::leftWaiting(const QString& route) const
{
    std::lock_guard lock(d->mutex);
    QList<SimRequest> out;
    for (const SimRequest& request : d->leftWaiting) {
        if (request.route == route)
            out.append(request);
    }
    return out;
}

void CloudSim::clearRecorded()
{
    std::lock_guard lock(d->mutex);
    d->record.clear();
    d->leftWaiting.clear();
}

void CloudSim::setPrivateKeyPem(const QByteArray& pem)
{
    std::lock_guard lock(d->mutex);
    d->privateKeyPem = pem;
}

QByteArray CloudSim::privateKeyPem() const
{
    std::lock_guard lock(d->mutex);
    return d->privateKeyPem;
}

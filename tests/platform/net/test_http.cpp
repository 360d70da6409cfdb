/*
 * Drives Http::send over real loopback sockets and checks what goes out on the wire, what comes
 * back and which TransportError ends a failed exchange. TestServer answers from its own threads,
 * and what its handlers see reaches the tests through counters and flags behind one mutex, plus an
 * atomic byte count. RawServer instead lives on the test thread's event loop, so it moves on only
 * while a test waits there. Apart from one test that blocks its thread on purpose, requests go
 * through sendAndWait, which turns a reply or an exception into an Outcome. init builds a new
 * TestServer before each data row and cleanup joins its threads, so counts and flags start afresh.
 */
#include "net/http.h"

#include "async/cancellation.h"
#include "async/waitfortask.h"
#include "support/processmemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

namespace {

// How one send() ended.
struct Outcome {
    // sendAndWait sets exactly one of response and error when it returns, so a test can check one
    // and use the other for its failure text.
    std::optional<Http::Reply> response;
    std::optional<TransportError> error;
    qint64 elapsedMs = 0;
};

// Waits on the calling thread until the exchange has ended and turns a thrown TransportError into
// a value. An exception of another type is not caught here and leaves the function.
Outcome sendAndWait(Http::Request request, const CancellationToken& cancel = {})
{
    Outcome outcome;
    QElapsedTimer elapsed;
    // The clock starts before send() is called, so work that send() does before handing back its
    // task counts towards elapsedMs.
    elapsed.start();
    try {
        outcome.response = waitForTask(Http::send(std::move(request), cancel));
    } catch (const TransportError& error) {
        outcome.error = error;
    }
    outcome.elapsedMs = elapsed.elapsed();
    return outcome;
}

// Fills in a Request for the common case. A body of nullopt means no body at all, while an empty
// QByteArray means a body of length zero, and bodyOrNone relies on that difference. The idle
// time-out keeps the Request's own default here; a test that needs another one builds its Request
// itself.
Outcome sendAndWait(const QUrl& url, const QByteArray& method, const HeaderList& headers = {},
                    const std::optional<QByteArray>& body = std::nullopt, std::chrono::milliseconds timeout = 5s,
                    const CancellationToken& cancel = {})
{
    Http::Request request;
    request.url = url;
    request.method = method;
    request.headers = headers;
    request.body = body;
    request.timeout = timeout;
    return sendAndWait(std::move(request), cancel);
}

// data in the gzip format.
std::string gzip(const std::string& data)
{
    // Zeroing the struct leaves the allocator pointers null, which makes zlib use its own
    // allocation functions.
    z_stream stream{};
    // 15 selects the largest window, 32 KiB, and the added 16 makes zlib write a gzip header and
    // trailer instead of its own zlib wrapper.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size for this initialised stream, so it has to follow
    // deflateInit2. With that much room a single deflate call with Z_FINISH can complete the whole
    // output.
    std::string out(deflateBound(&stream, uLong(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the worst-case buffer down to the bytes really written. total_out is read while the
    // stream is still open.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Returns the value of the first header whose name matches in any case. A missing header gives an
// empty array, which a caller cannot tell from a header with an empty value.
QByteArray headerValue(const HeaderList& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// A self-signed certificate for 127.0.0.1, which no client trusts.
struct SelfSignedIdentity {
    // Each OpenSSL object is held with its own free function as deleter, so both are released with
    // the struct.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_EC_gen("P-256"), EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert{X509_new(), X509_free};

    SelfSignedIdentity()
    {
        X509* c = cert.get();
        // The version field counts from zero, so 2 stands for X.509 version 3.
        X509_set_version(c, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
        // Validity runs from a minute ago to an hour ahead. The certificate is therefore in date
        // during the test, and a refusal comes from the missing trust, not from the dates.
        X509_gmtime_adj(X509_getm_notBefore(c), -60);
        X509_gmtime_adj(X509_getm_notAfter(c), 3600);
        X509_set_pubkey(c, key.get());
        X509_NAME* name = X509_get_subject_name(c);
        // The first -1 lets OpenSSL measure the text up to its NUL; the second -1 and the 0 append
        // the entry as a new component at the end of the name.
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // Using the subject as the issuer is what makes the certificate self-signed.
        X509_set_issuer_name(c, name);
        // Signing comes last because the signature covers the fields set above; a later change to
        // one of them would make it invalid.
        X509_sign(c, key.get(), EVP_sha256());
    }
};

// An HTTP(S) server on 127.0.0.1 in its own threads. Routes:
//   /echo         (GET POST PUT PATCH DELETE) the request as JSON: method, headers
//                 (lower-case names), contentLength (null when absent), body (Base64)
//   /status/<n>   answers status n with the JSON body {"status":n}; 302 carries a
//                 Location, 401 a WWW-Authenticate challenge, 204 no body
//   /cookie       sets a cookie
//   /slow         answers after 3 s
//   /hold         starts an answer, then sends a byte every 20 ms and never ends;
//                 notes when the client has gone away
//   /sized/<n>    n bytes with their Content-Length
//   /streamed/<n> n bytes in pieces of 64 KiB, without a length
//   /huge         announces a length of 1 GiB, then sends as /hold does
//   /pour         (GET POST) 4 KiB every millisecond, for ever
//   /flood/<kind> (GET POST) up to 1 GiB as fast as the client takes it, "chunked" or ended by
//                 closing the connection ("close"); notes the bytes that went out and
//                 when the client has gone away
//   /redirect-flood/<kind>  the same body under a 302 whose Location is /echo
//   /stall        starts an answer, sends 1000 bytes, then nothing more
//   /drip         30 bytes, one every 50 ms, then ends
//   /gzip/<kind>  a body with Content-Encoding gzip: "good" {"ok":true}, "bad" bytes
//                 that are not gzip, "bomb" maxAnswerBytes + 1 zeros compressed
// Waits end early when the server stops.
class TestServer {
public:
    // Takes the server object as a parameter so that untrustedCertificate can pass an SSLServer
    // with the same routes. All routes are registered before listening starts, and the constructor
    // returns once the server is running.
    explicit TestServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
        : m_server(std::move(server))
    {
        // One request per connection: a stopping server need not wait for idle connections.
        m_server->set_keep_alive_max_count(1);
        // Counts a request before a route is chosen, then returns Unhandled so that normal routing
        // goes on. A connection that fails in its TLS handshake carries no HTTP request and so is
        // not counted.
        m_server->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            std::lock_guard lock(m_mutex);
            ++m_requests;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        const auto echo = [](const httplib::Request& req, httplib::Response& res) {
            QJsonObject headers;
            // A header that arrives more than once is joined into one text: two X-Twice headers
            // would show as both values with a comma between. Tests that expect a single plain
            // value thereby also prove that the header was sent once.
            for (const auto& [name, value] : req.headers) {
                const QString key = QString::fromStdString(name).toLower();
                const QString previous = headers.value(key).toString();
                const QString text = QString::fromStdString(value);
                headers.insert(key, previous.isEmpty() ? text : previous + QStringLiteral(", ") + text);
            }
            // The body travels as Base64 because JSON text cannot carry arbitrary bytes, such as
            // those of the binary row of echoRoundTrip.
            QJsonObject echoed{
                {QStringLiteral("method"), QString::fromStdString(req.method)},
                {QStringLiteral("headers"), headers},
                {QStringLiteral("contentLength"),
                 req.has_header("Content-Length")
                     ? QJsonValue(QString::fromStdString(req.get_header_value("Content-Length")))
                     : QJsonValue()},
                {QStringLiteral("body"), QString::fromLatin1(QByteArray::fromStdString(req.body).toBase64())},
            };
            res.set_header("X-Echo", "yes");
            res.set_content(QJsonDocument(echoed).toJson(QJsonDocument::Compact).toStdString(), "application/json");
        };
        m_server->Get("/echo", echo);
        m_server->Post("/echo", echo);
        m_server->Put("/echo", echo);
        m_server->Patch("/echo", echo);
        m_server->Delete("/echo", echo);

        const auto status = [](const httplib::Request& req, httplib::Response& res) {
            // The route pattern admits only digits in this group, so stoi always has a number to
            // parse.
            const int code = std::stoi(req.matches[1]);
            res.status = code;
            if (code == 302)
                res.set_header("Location", "/echo");
            if (code == 401)
                res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
            if (code != 204)
                res.set_content("{\"status\":" + std::to_string(code) + "}", "application/json");
        };
        m_server->Get(R"(/status/(\d+))", status);
        m_server->Post(R"(/status/(\d+))", status);

        m_server->Get("/cookie", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "session=abc; Path=/");
            res.set_content("{}", "application/json");
        });
        m_server->Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            // The result is ignored: when the server stops, the wait ends early and the handler
            // simply answers at once.
            waitUnlessStopping(3s);
            res.set_content("late", "text/plain");
        });
        // Not a compressible type: every byte must reach the socket at once.
        const auto trickle = [this](size_t, httplib::DataSink& sink) {
            // The loop stays inside one call of the content provider and keeps its server thread
            // busy until the client goes or the server stops. Both ways out return false, which
            // ends the answer as broken off, not as complete.
            while (!waitUnlessStopping(20ms)) {
                // A failed write is how a departed client shows itself. That is why the routes
                // that keep writing can report a drop, while /slow, which writes nothing as it
                // waits, cannot.
                if (!sink.write(".", 1))
                    return noteDrop();
            }
            return false;
        };
        m_server->Get("/hold", [trickle](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", trickle);
        });
        m_server->Get("/huge", [trickle](const httplib::Request&, httplib::Response& res) {
            // Passing a size makes the library announce it as Content-Length. Providers with a
            // known size take an extra length argument, which the small lambda drops before
            // calling trickle.
            res.set_content_provider(
                size_t(1) << 30, "application/octet-stream",
                [trickle](size_t offset, size_t, httplib::DataSink& sink) { return trickle(offset, sink); });
        });
        const auto pour = [this](const httplib::Request&, httplib::Response& res) {
            // Sends one piece per call; the library calls the provider again as long as it returns
            // true. noteDrop returns false, so a failed write both records the drop and ends the
            // answer.
            res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                const std::string piece(4096, 'x');
                if (waitUnlessStopping(1ms))
                    return false;
                return sink.write(piece.data(), piece.size()) || noteDrop();
            });
        };
        m_server->Get("/pour", pour);
        m_server->Post("/pour", pour);
        const auto flood = [this](const httplib::Request& req, httplib::Response& res) {
            // The 1 MiB block is shared through a pointer because the provider runs after this
            // handler has returned, and so that copies of the provider do not copy the block.
            const auto piece = std::make_shared<const std::string>(size_t(1) << 20, 'x');
            const auto flood = [this, piece](size_t offset, httplib::DataSink& sink) {
                // offset is the number of body bytes sent so far, so the answer ends cleanly at 1
                // GiB. Waiting for 0 ms merely looks at the stop flag and does not slow the
                // stream.
                if (offset >= size_t(1) << 30 || waitUnlessStopping(0ms)) {
                    sink.done();
                    return true;
                }
                if (!sink.write(piece->data(), piece->size()))
                    return noteDrop();
                // Counted only after a successful write. The figure includes bytes still held in
                // socket buffers, so it can run ahead of what the client has read, and the tests
                // allow for that.
                m_flooded += piece->size();
                return true;
            };
            // Without chunks and without a size the client has no way to know where the body ends
            // except by the connection closing.
            if (req.matches[1] == "chunked")
                res.set_chunked_content_provider("application/octet-stream", flood);
            else
                res.set_content_provider("application/octet-stream", flood);
        };
        m_server->Get(R"(/flood/(\w+))", flood);
        m_server->Post(R"(/flood/(\w+))", flood);
        m_server->Get(R"(/redirect-flood/(\w+))", [flood](const httplib::Request& req, httplib::Response& res) {
            // Reuses the flood handler for the body and then sets the redirect status. This works
            // because both route patterns keep the kind in their first group, which is the one
            // flood reads.
            flood(req, res);
            res.status = 302;
            res.set_header("Location", "/echo");
        });
        m_server->Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](size_t offset, httplib::DataSink& sink) {
                                                 // An offset of 0 marks the first call, which sends
                                                 // the 1000 bytes. The next call arrives with offset
                                                 // 1000 and goes silent for up to 60 s, far longer
                                                 // than the tests wait.
                                                 if (offset == 0) {
                                                     const std::string piece(1000, 'x');
                                                     return sink.write(piece.data(), piece.size());
                                                 }
                                                 waitUnlessStopping(60s);
                                                 return false;
                                             });
        });
        m_server->Get("/drip", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](size_t offset, httplib::DataSink& sink) {
                                                 // At 50 ms before each byte, 30 bytes take at least
                                                 // 1500 ms in all. Once offset reaches 30 the first
                                                 // condition decides and no further wait is added.
                                                 if (offset >= 30 || waitUnlessStopping(50ms)) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return sink.write(".", 1);
                                             });
        });
        m_server->Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoull(req.matches[1]), 'x'), "application/octet-stream");
        });
        m_server->Get(R"(/streamed/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const size_t total = std::stoull(req.matches[1]);
            res.set_chunked_content_provider(
                "application/octet-stream", [total](size_t offset, httplib::DataSink& sink) {
                    if (offset >= total) {
                        sink.done();
                        return true;
                    }
                    // The last piece is cut to what remains: a total of 65537 goes out as 65536
                    // bytes and then 1.
                    const std::string piece(std::min<size_t>(64 * 1024, total - offset), 'x');
                    return sink.write(piece.data(), piece.size());
                });
        });
        // The "bomb" body is small on the wire and passes the limit by one byte only after
        // decompression. The "bad" body merely begins like gzip data, so it fails in
        // decompression.
        m_server->Get(R"(/gzip/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
            const std::string kind = req.matches[1];
            std::string body;
            if (kind == "good")
                body = gzip(R"({"ok":true})");
            else if (kind == "bomb")
                body = gzip(std::string(size_t(Http::maxAnswerBytes) + 1, '\0'));
            else
                body = "\x1f\x8b this is not gzip at all";
            res.set_header("Content-Encoding", "gzip");
            // Not a type the server library compresses once more on its own.
            res.set_content(body, "application/octet-stream");
        });

        // Binding happens here and not on the thread, so the port is known before the first call
        // of url().
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // Waits until the server really runs, so that a test can connect at once and the
        // destructor's stop() meets a running server.
        while (!m_server->is_running())
            std::this_thread::sleep_for(1ms);
    }

    // The order matters: first raise the stop flag and wake the waiting handlers, then stop the
    // server, then join. Without the flag a handler in the 60 s wait of /stall would hold up the
    // join for the rest of that time.
    ~TestServer()
    {
        {
            // The flag changes under the mutex so that a handler between checking it and going to
            // sleep cannot miss the wake-up.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_server->stop();
        // Handlers use this object's members, so the thread has to be finished before those are
        // destroyed.
        m_thread.join();
    }

    // The port stays at -1 when binding fails.
    bool valid() const { return m_port > 0; }

    QUrl url(const QString& path, const QString& scheme = QStringLiteral("http")) const
    {
        // The path is put in last, so a percent sign followed by a digit in it is not taken for
        // one of the placeholders.
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_port).arg(path));
    }

    int requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // True once /hold has seen its client go away within the given time.
    bool waitForDrop(std::chrono::milliseconds limit)
    {
        // m_dropped is never cleared, so a drop that happened before this call makes it return
        // true at once. False means that the limit passed without one.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_dropped; });
    }

    // The bytes /flood has sent.
    qint64 flooded() const { return qint64(m_flooded); }

private:
    // The client went away; false, to end the answer.
    bool noteDrop()
    {
        std::lock_guard lock(m_mutex);
        m_dropped = true;
        // Waiting tests and waiting handlers share one condition variable, so this wakes both
        // kinds. Each rechecks its own flag and goes back to sleep if that has not changed.
        m_changed.notify_all();
        return false;
    }

    // Waits up to limit; true when the server is stopping.
    bool waitUnlessStopping(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        // Returns the value of the flag: true at once if the server is already stopping, false
        // after the full limit otherwise. A notification about a drop does not cut the wait short.
        return m_changed.wait_for(lock, limit, [this] { return m_stopping; });
    }

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = -1;
    // Guards m_stopping, m_dropped and m_requests, which server threads and test threads both
    // touch. It is mutable so that the const requests() can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_dropped = false;
    int m_requests = 0;
    // Atomic and outside the mutex, because a flood handler adds to it while a test may be reading
    // it.
    std::atomic<size_t> m_flooded{0};
};

// A bare listener on 127.0.0.1, on the thread's event loop, for what the HTTP
// server cannot show: it records each request head (up to the blank line) as
// received, with the connection it came on, then answers "204 No Content" or closes
// the connection without an answer. KeepFirstThenClose answers the first request
// "200 OK" and keeps its connection open; every later one is closed unanswered.
class RawServer {
public:
    enum class Reply { NoContent, Close, KeepFirstThenClose };

    explicit RawServer(Reply reply)
    {
        // Port 0 lets the system choose a free one, which url() then reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, reply] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                const int connection = ++m_connections;
                // Collects the bytes of one connection across readyRead signals, since a request
                // can arrive in several pieces. It is shared with the lambda and lives as long as
                // that connection's handler.
                auto received = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received, reply, connection] {
                    *received += socket->readAll();
                    // One read can hold more than one request, so the loop goes on until the
                    // buffer lacks a whole one. After disconnectFromHost() the state is no longer
                    // connected, which ends the loop.
                    while (socket->state() == QAbstractSocket::ConnectedState) {
                        const qsizetype end = received->indexOf("\r\n\r\n");
                        if (end < 0)
                            return;
                        // Keeps the line end of the last header but not the blank line. Each
                        // header line thus has a CR LF on both sides, and bodyOrNone can search
                        // for a whole line wherever it stands.
                        const QByteArray head = received->left(end + 2);
                        // The body, if any, is passed over.
                        const qsizetype whole = end + 4 + bodyLength(head);
                        // Nothing has been removed yet, so an incomplete body just leaves the
                        // buffer for the next readyRead to finish.
                        if (received->size() < whole)
                            return;
                        received->remove(0, whole);
                        m_heads.append(head);
                        m_headConnections.append(connection);
                        // The head has already been appended, so a size of 1 means the first
                        // request on any connection, not the first on this one.
                        if (reply == Reply::KeepFirstThenClose && m_heads.size() == 1) {
                            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                            continue;
                        }
                        if (reply == Reply::NoContent)
                            socket->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
                        // Bytes already written are sent before the socket closes, so the 204
                        // answer still reaches the client. With Close nothing was written, and the
                        // client sees the connection end without an answer.
                        socket->disconnectFromHost();
                    }
                });
                // Deletion is deferred because the socket is still emitting its signal at this
                // point.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/raw").arg(m_server.serverPort())); }
    QList<QByteArray> heads() const { return m_heads; }
    // For each head, the connection it came on: 1 for the first accepted, and so on.
    QList<int> headConnections() const { return m_headConnections; }

private:
    // Finds the announced body length in a request head. A missing header, or a value that is not
    // a number, gives 0, and the request then counts as complete at its blank line.
    static qsizetype bodyLength(const QByteArray& head)
    {
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray field = line.trimmed();
            // The lower-case copy is for the comparison only. sizeof counts the closing NUL as
            // well, so 16 less 1 skips the 15 characters of the name and its colon.
            if (field.toLower().startsWith("content-length:"))
                return field.mid(int(sizeof("content-length:") - 1)).trimmed().toLongLong();
        }
        return 0;
    }

    QTcpServer m_server;
    QList<QByteArray> m_heads;
    QList<int> m_headConnections;
    int m_connections = 0;
};

// Input that does not parse, or is not an object, gives an empty object. Lookups in it then yield
// empty values, so a bad answer fails the comparison that follows.
QJsonObject json(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

} // namespace

// Qt Test runs each private slot as a test, except the set-up and clean-up slots. A slot ending in
// _data fills the table for the test of the same name, and each QFETCH there must match a column
// in both name and type.
class HttpTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void echoRoundTrip_data();
    void echoRoundTrip();
    void bodyOrNone_data();
    void bodyOrNone();
    void answers_data();
    void answers();
    void cookiesAreNotKept();
    void userAgent_data();
    void userAgent();

    void timesOut_data();
    void timesOut();
    void idleTimeout_data();
    void idleTimeout();
    void cancelMidFlight_data();
    void cancelMidFlight();
    void cancelBeforeStartSendsNothing();
    void answerSizeAndEncoding_data();
    void answerSizeAndEncoding();
    void floodIsCutOff_data();
    void floodIsCutOff();
    void boundsHoldWhileTheCallerIsBusy_data();
    void boundsHoldWhileTheCallerIsBusy();
    void connectionRefused();
    void closedWithoutAnswer();
    void sentOnceOnAKeptConnection();
    void untrustedCertificate();
    void headersThatWouldSplit_data();
    void headersThatWouldSplit();
    void onlyHttpSchemes_data();
    void onlyHttpSchemes();
    void workerThread_data();
    void workerThread();

private:
    // Belongs to the current data row only. Tests that talk to a RawServer leave it idle.
    std::unique_ptr<TestServer> m_server;
};

void HttpTest::initTestCase()
{
    // A server thread writing to a connection the client has dropped must not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
}

void HttpTest::init()
{
    // Runs before each data row, so a check such as requests() being 1 speaks of that row alone.
    m_server = std::make_unique<TestServer>();
    QVERIFY(m_server->valid());
}

void HttpTest::cleanup()
{
    // Joins the server's threads, so no handler from this row is still running when the next one
    // begins.
    m_server.reset();
}

void HttpTest::echoRoundTrip_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("body");
    QByteArray binary(1 << 20, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, which does not divide the usual power-of-two buffer
    // sizes, so a lost or swapped block shows. It also includes NUL, CR and LF bytes.
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i % 251);
    QTest::newRow("GET") << QByteArray("GET") << QByteArray();
    QTest::newRow("POST json") << QByteArray("POST") << QByteArray(R"({"名":"值"})");
    QTest::newRow("POST 1 MiB binary") << QByteArray("POST") << binary;
    QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("put body");
    QTest::newRow("PATCH") << QByteArray("PATCH") << QByteArray("patch body");
    QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray();
}

void HttpTest::echoRoundTrip()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);
    // The two X-Twice names differ only in case. The later one is expected to replace the earlier,
    // so the server must see "second" alone and not both values joined.
    const HeaderList headers{{"X-Token", "abc 123"},
                             {"Content-Type", "application/json; charset=utf-8"},
                             {"X-Twice", "first"},
                             {"x-twice", "second"},
                             {"Cookie", "given=1"}};
    // In this table an empty body stands for no body at all; bodyOrNone covers the body that is
    // present but empty.
    const std::optional<QByteArray> payload = body.isEmpty() ? std::nullopt : std::optional(body);
    const Outcome outcome = sendAndWait(m_server->url(QStringLiteral("/echo")), method, headers, payload);
    QVERIFY2(outcome.response, outcome.error ? outcome.error->what() : "");
    QCOMPARE(outcome.response->status, 200);
    QCOMPARE(headerValue(outcome.response->headers, "X-Echo"), QByteArray("yes"));
    QVERIFY(headerValue(outcome.response->headers, "Content-Type").startsWith("application/json"));

    const QJsonObject echoed = json(outcome.response->body);
    const QJsonObject seen = echoed.value(QStringLiteral("headers")).toObject();
    QCOMPARE(echoed.value(QStringLiteral("method")).toString().toUtf8(), method);
    QCOMPARE(seen.value(QStringLiteral("x-token")).toString(), QStringLiteral("abc 123"));
    QCOMPARE(seen.value(QStringLiteral("content-type")).toString(), QStringLiteral("application/json; charset=utf-8"));
    QCOMPARE(seen.value(QStringLiteral("x-twice")).toString(), QStringLiteral("second"));
    QCOMPARE(seen.value(QStringLiteral("cookie")).toString(), QStringLiteral("given=1"));
    const QByteArray received = QByteArray::fromBase64(echoed.value(QStringLiteral("body")).toString().toLatin1());
    // The sizes are compared first for a readable failure, and the contents with a plain equality
    // so that a mismatch does not print a megabyte.
    QCOMPARE(received.size(), body.size());
    QVERIFY(received == body);
    // Shows that the request went out once and was not repeated.
    QCOMPARE(m_server->requests(), 1);
}

void HttpTest::bodyOrNone_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("withBody");
    QTest::addColumn<bool>("contentLengthZero");
    QTest::newRow("POST empty body") << QByteArray("POST") << true << true;
    QTest::newRow("POST no body") << QByteArray("POST") << false << false;
    QTest::newRow("GET no body") << QByteArray("GET") << false << false;
}

// An empty body is announced with Content-Length: 0; no body comes without one.
void HttpTest::bodyOrNone()
{
    QFETCH(QByteArray, method);
    QFETCH(bool, withBody);
    QFETCH(bool, contentLengthZero);
    // The raw listener is used because this test looks at the request head exactly as it was sent.
    RawServer raw(RawServer::Reply::NoContent);
    // optional(QByteArray()) holds a value that happens to be empty, so it is not the same as
    // nullopt.
    const auto body = withBody ? std::optional(QByteArray()) : std::nullopt;
    const Outcome outcome = sendAndWait(raw.url(), method, {}, body);
    QVERIFY2(outcome.response, outcome.error ? outcome.error->what() : "");
    QCOMPARE(outcome.response->status, 204);
    QCOMPARE(raw.heads().size(), 1);
    // Header names may come in any case, so the whole head is compared in lower case, the request
    // line included.
    const QByteArray head = raw.heads().constFirst().toLower();
    QVERIFY2(head.startsWith(method.toLower() + " /raw http/1.1\r\n"), head.constData());
    QCOMPARE(head.contains("\r\ncontent-length: 0\r\n"), contentLengthZero);
    if (!contentLengthZero)
        QVERIFY2(!head.contains("content-length"), head.constData());
}

void HttpTest::answers_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    // 302 and 401 are the cases where a client might act by itself, by following the Location or
    // by answering the challenge. Both must come back to the caller as they are.
    for (const int status : {200, 201, 204, 302, 400, 401, 404, 500, 503})
        QTest::addRow("GET %d", status) << QByteArray("GET") << status;
    QTest::newRow("POST 404") << QByteArray("POST") << 404;
    QTest::newRow("POST 500") << QByteArray("POST") << 500;
}

// Every HTTP status is an answer with its body; redirects are not followed.
void HttpTest::answers()
{
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    const Outcome outcome = sendAndWait(m_server->url(QStringLiteral("/status/%1").arg(status)), method, {},
                                        method == "POST" ? std::optional(QByteArray("{}")) : std::nullopt);
    QVERIFY2(outcome.response, outcome.error ? outcome.error->what() : "");
    QCOMPARE(outcome.response->status, status);
    // For 404 this expects {"status":404}, the text the server's status handler builds; 204
    // carries no body.
    const QByteArray body = status == 204 ? QByteArray() : "{\"status\":" + QByteArray::number(status) + "}";
    QCOMPARE(outcome.response->body, body);
    if (status == 302)
        QCOMPARE(headerValue(outcome.response->headers, "Location"), QByteArray("/echo"));
    // A followed redirect would make this 2, one request for /status/302 and one for /echo. A
    // second try after the 401 challenge would show in the same way.
    QCOMPARE(m_server->requests(), 1);
}

void HttpTest::cookiesAreNotKept()
{
    const Outcome first = sendAndWait(m_server->url(QStringLiteral("/cookie")), "GET");
    QVERIFY(first.response);
    QVERIFY(headerValue(first.response->headers, "Set-Cookie").startsWith("session=abc"));
    // The cookie was set for Path=/ on the same host, so a client that stored it would send it
    // with this request.
    const Outcome second = sendAndWait(m_server->url(QStringLiteral("/echo")), "GET");
    QVERIFY(second.response);
    const QJsonObject seen = json(second.response->body).value(QStringLiteral("headers")).toObject();
    QVERIFY2(!seen.contains(QStringLiteral("cookie")), qPrintable(seen.value(QStringLiteral("cookie")).toString()));
}

void HttpTest::userAgent_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<HeaderList>("headers");
    QTest::addColumn<QString>("sent");
    QTest::newRow("none of its own") << QStringLiteral("9.8") << HeaderList{} << QStringLiteral("TovrenCarTest/9.8");
    // With an empty version the slash is left out too, so the value is the bare program name.
    QTest::newRow("none of its own, a program without a version")
        << QString() << HeaderList{} << QStringLiteral("TovrenCarTest");
    QTest::newRow("its own") << QStringLiteral("9.8") << HeaderList{{"User-Agent", "Own/1.0 (x)"}}
                             << QStringLiteral("Own/1.0 (x)");
    QTest::newRow("its own, in lower case")
        << QStringLiteral("9.8") << HeaderList{{"X-Other", "1"}, {"user-agent", "own/2"}} << QStringLiteral("own/2");
}

// Every request names the program and its version, unless it names itself otherwise;
// only one User-Agent is ever sent.
void HttpTest::userAgent()
{
    QFETCH(QString, version);
    QFETCH(HeaderList, headers);
    QFETCH(QString, sent);
    const QString name = QCoreApplication::applicationName();
    const QString oldVersion = QCoreApplication::applicationVersion();
    // Name and version belong to the whole process. The guard puts them back even when a failed
    // check returns from the middle of the test, so later rows and tests are not affected.
    const auto restore = qScopeGuard([&] {
        QCoreApplication::setApplicationName(name);
        QCoreApplication::setApplicationVersion(oldVersion);
    });
    QCoreApplication::setApplicationName(QStringLiteral("TovrenCarTest"));
    QCoreApplication::setApplicationVersion(version);

    const Outcome outcome = sendAndWait(m_server->url(QStringLiteral("/echo")), "GET", headers);
    QVERIFY2(outcome.response, outcome.error ? outcome.error->what() : "");
    const QJsonObject seen = json(outcome.response->body).value(QStringLiteral("headers")).toObject();
    // The echo joins repeated headers, so a second User-Agent would make this text longer and fail
    // the comparison.
    QCOMPARE(seen.value(QStringLiteral("user-agent")).toString(), sent);
}

void HttpTest::timesOut_data()
{
    QTest::addColumn<QString>("path");
    // Both rows get 300 ms. /slow stays silent for 3 s, while /pour sends something every
    // millisecond, so a limit that starts again with each arrival would not end it.
    QTest::newRow("no answer") << QStringLiteral("/slow");
    QTest::newRow("an answer that never pauses") << QStringLiteral("/pour");
}

void HttpTest::timesOut()
{
    QFETCH(QString, path);
    const Outcome outcome = sendAndWait(m_server->url(path), "GET", {}, std::nullopt, 300ms);
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->kind(), TransportError::Kind::TimedOut);
    // A time-out and a cancellation must stay distinct for callers that treat the two differently.
    QVERIFY(!outcome.error->isCancellation());
    QCOMPARE(outcome.error->message(), QStringLiteral("请求超时"));
    // The lower bound leaves 10 ms for a timer that fires slightly early. The upper one is well
    // under the 3 s of /slow, so the error cannot have waited for the answer.
    QVERIFY2(outcome.elapsedMs >= 290 && outcome.elapsedMs < 1500, qPrintable(QString::number(outcome.elapsedMs)));
    // /slow does not report drops, so only /pour can confirm that the connection was really given
    // up.
    if (path == QLatin1String("/pour"))
        QVERIFY(m_server->waitForDrop(2s));
}

void HttpTest::idleTimeout_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("answered");
    QTest::newRow("stalls after the head and some bytes") << QStringLiteral("/stall") << false;
    QTest::newRow("no answer") << QStringLiteral("/slow") << false;
    QTest::newRow("slow, never silent for long") << QStringLiteral("/drip") << true;
}

// An exchange that has heard nothing for its idle time-out ends then, long before its
// overall time-out; one that goes on slowly, byte by byte, is not cut off by it.
void HttpTest::idleTimeout()
{
    QFETCH(QString, path);
    QFETCH(bool, answered);
    Http::Request request;
    request.url = m_server->url(path);
    // With 20 s overall and 500 ms idle, a failure within 5 s must come from the idle limit. /drip
    // pauses for about 50 ms at a time, a tenth of that limit, and must get through.
    request.timeout = 20s;
    request.idleTimeout = 500ms;
    const Outcome outcome = sendAndWait(std::move(request));
    const QString elapsed = QString::number(outcome.elapsedMs);
    if (answered) {
        QVERIFY2(outcome.response, outcome.error ? outcome.error->what() : "");
        QCOMPARE(outcome.response->status, 200);
        QCOMPARE(outcome.response->body, QByteArray(30, '.'));
        // It ran well past the idle time-out.
        QVERIFY2(outcome.elapsedMs >= 1400, qPrintable(elapsed));
        return;
    }
    QVERIFY2(outcome.error, outcome.response ? "answered" : "");
    QCOMPARE(outcome.error->kind(), TransportError::Kind::TimedOut);
    QCOMPARE(outcome.error->message(), QStringLiteral("请求超时"));
    QVERIFY2(outcome.elapsedMs >= 490 && outcome.elapsedMs < 5000, qPrintable(elapsed));
}

void HttpTest::cancelMidFlight_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fromOtherThread");
    QTest::newRow("waiting for the answer") << QStringLiteral("/slow") << false;
    QTest::newRow("answer under way") << QStringLiteral("/hold") << false;
    QTest::newRow("answer under way, cancelled on another thread") << QStringLiteral("/hold") << true;
}

void HttpTest::cancelMidFlight()
{
    QFETCH(QString, path);
    QFETCH(bool, fromOtherThread);
    CancellationToken token;
    std::thread canceller;
    // The lambdas hold copies of the token, and cancelling a copy must reach the request that was
    // given the original. The timer in the other branch fires only because the wait inside
    // sendAndWait runs this thread's event loop.
    if (fromOtherThread) {
        canceller = std::thread([token]() mutable {
            std::this_thread::sleep_for(200ms);
            token.cancel();
        });
    } else {
        QTimer::singleShot(200, [token]() mutable { token.cancel(); });
    }
    const Outcome outcome = sendAndWait(m_server->url(path), "GET", {}, std::nullopt, 10s, token);
    // The join comes before the checks because a failed QVERIFY returns at once, and destroying a
    // thread that is still joinable ends the program.
    if (canceller.joinable())
        canceller.join();
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->kind(), TransportError::Kind::Cancelled);
    QVERIFY(outcome.error->isCancellation());
    QCOMPARE(outcome.error->message(), QStringLiteral("请求已取消"));
    // The cancel comes at 200 ms. The upper bound stays below both the 3 s of /slow and the 10 s
    // time-out, so neither can be what ended the request.
    QVERIFY2(outcome.elapsedMs >= 190 && outcome.elapsedMs < 1500, qPrintable(QString::number(outcome.elapsedMs)));
    if (path == QLatin1String("/hold"))
        QVERIFY(m_server->waitForDrop(2s));
}

void HttpTest::cancelBeforeStartSendsNothing()
{
    CancellationToken token;
    token.cancel();
    const Outcome outcome = sendAndWait(m_server->url(QStringLiteral("/echo")), "POST", {}, QByteArray("x"), 5s, token);
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->kind(), TransportError::Kind::Cancelled);
    // Gives a request that was wrongly sent time to reach the server before the count is read.
    QTest::qWait(200);
    QCOMPARE(m_server->requests(), 0);
    // Proves that the server was reachable and counting all along. The total of 1 is this request,
    // so the cancelled one added nothing.
    QVERIFY(sendAndWait(m_server->url(QStringLiteral("/echo")), "GET").response);
    QCOMPARE(m_server->requests(), 1);
}

void HttpTest::answerSizeAndEncoding_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("bodySize"); // -1: a transport failure
    QTest::addColumn<bool>("abandoned"); // the answer never ends: the client must drop it
    // The sized and streamed rows stand on both sides of the bound: exactly the limit is accepted
    // and one byte more is refused.
    const qint64 limit = Http::maxAnswerBytes;
    QTest::newRow("at the limit, with its length") << QStringLiteral("/sized/%1").arg(limit) << limit << false;
    QTest::newRow("past the limit, with its length") << QStringLiteral("/sized/%1").arg(limit + 1) << -1LL << false;
    QTest::newRow("at the limit, streamed") << QStringLiteral("/streamed/%1").arg(limit) << limit << false;
    QTest::newRow("past the limit, streamed") << QStringLiteral("/streamed/%1").arg(limit + 1) << -1LL << false;
    QTest::newRow("a length of 1 GiB announced") << QStringLiteral("/huge") << -1LL << true;
    // The expected size is that of the decompressed text, 11 bytes; sizeof also counts the closing
    // NUL, hence the -1.
    QTest::newRow("gzip") << QStringLiteral("/gzip/good") << qint64(sizeof(R"({"ok":true})") - 1) << false;
    QTest::newRow("gzip that does not decompress") << QStringLiteral("/gzip/bad") << -1LL << false;
    QTest::newRow("gzip past the limit once decompressed") << QStringLiteral("/gzip/bomb") << -1LL << false;
}

// An answer too large to be one of ours, or one that does not decompress, is a
// broken exchange, never an HTTP answer with a cut body.
void HttpTest::answerSizeAndEncoding()
{
    QFETCH(QString, path);
    QFETCH(qint64, bodySize);
    QFETCH(bool, abandoned);
    const Outcome outcome = sendAndWait(m_server->url(path), "GET");
    if (bodySize >= 0) {
        QVERIFY2(outcome.response, outcome.error ? outcome.error->what() : "");
        QCOMPARE(outcome.response->status, 200);
        QCOMPARE(outcome.response->body.size(), bodySize);
        return;
    }
    QVERIFY2(outcome.error, outcome.response ? qPrintable(QString::number(outcome.response->body.size())) : "");
    QCOMPARE(outcome.error->kind(), TransportError::Kind::Other);
    QCOMPARE(outcome.error->message(), QStringLiteral("网络请求失败"));
    // /huge sends a byte every 20 ms, so at most about 75 bytes can have arrived within 1500 ms.
    // The refusal must therefore rest on the announced length and not on the amount received.
    if (abandoned) {
        QVERIFY2(outcome.elapsedMs < 1500, qPrintable(QString::number(outcome.elapsedMs)));
        QVERIFY(m_server->waitForDrop(2s));
    }
}

void HttpTest::floodIsCutOff_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("chunked") << QStringLiteral("/flood/chunked");
    QTest::newRow("ended by closing") << QStringLiteral("/flood/close");
    QTest::newRow("a redirect's body, chunked") << QStringLiteral("/redirect-flood/chunked");
    QTest::newRow("a redirect's body, ended by closing") << QStringLiteral("/redirect-flood/close");
}

// An answer that streams on as fast as the connection goes is dropped as soon as it
// passes the limit, with no more of it held than the limit and a small margin; so is
// the body of a redirect that would be followed.
void HttpTest::floodIsCutOff()
{
    QFETCH(QString, path);
    // Read before the peak is reset, so that the peak less this value is the growth during the
    // exchange. The server already runs by now and is part of the baseline.
    const qint64 before = ProcessMemory::resident();
    QVERIFY(before > 0);
    QVERIFY(ProcessMemory::resetPeak());
    Http::Request request;
    request.url = m_server->url(path);
    request.timeout = 20s;
    // Agreeing to each redirect takes the redirect rows down the path where the 302 body would be
    // discarded on the way to /echo. The limit must hold there as well.
    request.followRedirect = [](const QUrl&, const QUrl&) { return true; };
    const Outcome outcome = sendAndWait(std::move(request));
    // Taken straight after the exchange, before the checks allocate anything themselves.
    const qint64 grown = ProcessMemory::peak() - before;
    QVERIFY2(outcome.error, outcome.response ? qPrintable(QString::number(outcome.response->body.size())) : "");
    QCOMPARE(outcome.error->kind(), TransportError::Kind::Other);
    QCOMPARE(outcome.error->message(), QStringLiteral("网络请求失败"));
    QVERIFY(m_server->waitForDrop(5s));
    QVERIFY2(outcome.elapsedMs < 5000, qPrintable(QString::number(outcome.elapsedMs)));
    // Taken no further than the limit and what the connection holds on the way.
    QVERIFY2(m_server->flooded() < Http::maxAnswerBytes + (32 << 20), qPrintable(QString::number(m_server->flooded())));
    // 24 MiB of allowance. The server shares this process, so its 1 MiB block and its buffers
    // count towards the growth too.
    const qint64 margin = 24 << 20;
    // Compared only where the platform's memory figures can be relied on for this.
    if (ProcessMemory::meaningful)
        QVERIFY2(grown < Http::maxAnswerBytes + margin,
                 qPrintable(
                     QStringLiteral("%1 MiB more held, %2 MiB sent").arg(grown >> 20).arg(m_server->flooded() >> 20)));
}

void HttpTest::boundsHoldWhileTheCallerIsBusy_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<TransportError::Kind>("kind");
    // Both methods run through all three cases. The floods get 20 s, so that the size limit must
    // end them, and the endless stream gets 300 ms, so that the time-out must.
    for (const QByteArray method : {QByteArray("GET"), QByteArray("POST")}) {
        QTest::addRow("%s, flood, chunked", method.constData())
            << method << QStringLiteral("/flood/chunked") << 20000 << TransportError::Kind::Other;
        QTest::addRow("%s, flood, ended by closing", method.constData())
            << method << QStringLiteral("/flood/close") << 20000 << TransportError::Kind::Other;
        QTest::addRow("%s, a stream past its time-out", method.constData())
            << method << QStringLiteral("/pour") << 300 << TransportError::Kind::TimedOut;
    }
}

// The size limit and the time-out hold while the calling thread runs no event loop:
// the exchange ends, at the server, before the caller takes its outcome.
void HttpTest::boundsHoldWhileTheCallerIsBusy()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, timeoutMs);
    QFETCH(TransportError::Kind, kind);
    const std::optional<QByteArray> body = method == "POST" ? std::optional(QByteArray("{}")) : std::nullopt;
    QElapsedTimer elapsed;
    elapsed.start();
    // The task is kept and not awaited yet, so the exchange has to start and make progress without
    // help from this thread.
    QCoro::Task<Http::Reply> task =
        Http::send(m_server->url(path), method, {}, body, std::chrono::milliseconds(timeoutMs));
    // This thread is blocked until the server has seen the client go.
    QVERIFY(m_server->waitForDrop(20s));
    const qint64 droppedAfterMs = elapsed.elapsed();
    // Read before the task is awaited, so it shows how much went out while this thread ran no
    // event loop.
    const qint64 sent = m_server->flooded();
    try {
        waitForTask(std::move(task));
        // Reached only if the exchange gave a reply; a TransportError goes to the handler below.
        QFAIL("answered");
    } catch (const TransportError& error) {
        QCOMPARE(error.kind(), kind);
    }
    const QString figures = QStringLiteral("dropped after %1 ms, %2 MiB sent").arg(droppedAfterMs).arg(sent >> 20);
    QVERIFY2(sent < Http::maxAnswerBytes + (32 << 20), qPrintable(figures));
    // Only the time-out row has a lower bound, again with 10 ms of slack. A flood may end as soon
    // as the limit is passed, however early that is.
    if (kind == TransportError::Kind::TimedOut)
        QVERIFY2(droppedAfterMs >= timeoutMs - 10, qPrintable(figures));
}

void HttpTest::connectionRefused()
{
    quint16 port = 0;
    {
        // The probe obtains a free port and gives it up at the end of this block, so nothing
        // should be listening there when the request is made.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const Outcome outcome = sendAndWait(QUrl(QStringLiteral("http://127.0.0.1:%1/echo").arg(port)), "GET");
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->kind(), TransportError::Kind::NoConnection);
    QCOMPARE(outcome.error->message(), QStringLiteral("网络连接失败"));
    // A refusal is reported at once; 2 s is well below the 5 s time-out of the request.
    QVERIFY2(outcome.elapsedMs < 2000, qPrintable(QString::number(outcome.elapsedMs)));
}

void HttpTest::closedWithoutAnswer()
{
    // The listener reads the whole request before it closes, so the failure comes after sending
    // and not while connecting.
    RawServer raw(RawServer::Reply::Close);
    const Outcome outcome = sendAndWait(raw.url(), "POST", {}, QByteArray("{}"));
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->kind(), TransportError::Kind::NoConnection);
    // Sent once: not again on a new connection.
    QCOMPARE(raw.heads().size(), 1);
}

// A kept connection that closes after the request went out ends that request: it is
// not sent again on a new connection, where the server would act on it twice.
void HttpTest::sentOnceOnAKeptConnection()
{
    RawServer raw(RawServer::Reply::KeepFirstThenClose);
    const Outcome first = sendAndWait(raw.url(), "POST", {}, QByteArray(R"({"n":1})"));
    QVERIFY2(first.response, first.error ? first.error->what() : "");
    QCOMPARE(first.response->status, 200);

    // The first answer had a length and no Connection: close, so the client can use the same
    // connection again. A repeat of this request on a new connection would make the list {1, 1,
    // 2}, and not reusing the kept one would give {1, 2}.
    const Outcome second = sendAndWait(raw.url(), "POST", {}, QByteArray(R"({"n":2})"));
    QVERIFY2(second.error, second.response ? "answered" : "");
    QCOMPARE(second.error->kind(), TransportError::Kind::NoConnection);
    QCOMPARE(second.error->message(), QStringLiteral("网络连接失败"));
    // The server saw each request once, both on the one kept connection.
    QCOMPARE(raw.headConnections(), QList<int>({1, 1}));
}

void HttpTest::untrustedCertificate()
{
    // Declared before the server, so the certificate and key are still there when the server is
    // destroyed.
    SelfSignedIdentity identity;
    TestServer tls(std::make_unique<httplib::SSLServer>(identity.cert.get(), identity.key.get()));
    QVERIFY(tls.valid());
    const Outcome outcome = sendAndWait(tls.url(QStringLiteral("/echo"), QStringLiteral("https")), "GET");
    QVERIFY2(outcome.error, outcome.response ? "answered" : "");
    QCOMPARE(outcome.error->kind(), TransportError::Kind::Tls);
    QCOMPARE(outcome.error->message(), QStringLiteral("安全连接失败"));
    // The client gives up during the handshake, so no HTTP request reaches the handler that
    // counts.
    QCOMPARE(tls.requests(), 0);
}

void HttpTest::headersThatWouldSplit_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("CR LF in a value") << QByteArray("X-Token") << QByteArray("abc\r\nX-Injected: 1");
    QTest::newRow("LF in a value") << QByteArray("X-Token") << QByteArray("abc\nX-Injected: 1");
    QTest::newRow("CR in a value") << QByteArray("X-Token") << QByteArray("abc\rdef");
    // The length 7 is given because the constructor would otherwise stop at the NUL and yield just
    // "abc".
    QTest::newRow("NUL in a value") << QByteArray("X-Token") << QByteArray("abc\0def", 7);
    QTest::newRow("CR LF in a name") << QByteArray("X-Injected: 1\r\nX-Token") << QByteArray("abc");
}

// A header that would end its line early is refused before anything is sent.
void HttpTest::headersThatWouldSplit()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    RawServer raw(RawServer::Reply::NoContent);
    // A harmless header comes first, which shows that one bad header refuses the whole request and
    // is not merely left out.
    const Outcome outcome = sendAndWait(raw.url(), "POST", {{"X-Fine", "1"}, {name, value}}, QByteArray("{}"));
    QVERIFY2(outcome.error, "answered");
    QCOMPARE(outcome.error->kind(), TransportError::Kind::Other);
    QCOMPARE(outcome.error->message(), QStringLiteral("网络请求失败"));
    // Runs the event loop for a while, without which the listener could not notice a request that
    // had been sent after all.
    QTest::qWait(100);
    QVERIFY(raw.heads().isEmpty());
}

void HttpTest::onlyHttpSchemes_data()
{
    QTest::addColumn<QUrl>("url");
    // file and data need no server at all, so only a check of the scheme can refuse them. The last
    // three rows lack a scheme, a host or both.
    QTest::newRow("file") << QUrl(QStringLiteral("file:///etc/hostname"));
    QTest::newRow("data") << QUrl(QStringLiteral("data:,hello"));
    QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://127.0.0.1/x"));
    QTest::newRow("no scheme") << QUrl(QStringLiteral("//127.0.0.1/echo"));
    QTest::newRow("no host") << QUrl(QStringLiteral("http:///echo"));
    QTest::newRow("empty") << QUrl();
}

void HttpTest::onlyHttpSchemes()
{
    QFETCH(QUrl, url);
    const Outcome outcome = sendAndWait(url, "GET");
    QVERIFY(outcome.error);
    // The kind is Other and not NoConnection: the URL itself is refused, which is a different
    // failure from a host that cannot be reached.
    QCOMPARE(outcome.error->kind(), TransportError::Kind::Other);
    QCOMPARE(outcome.error->message(), QStringLiteral("网络请求失败"));
}

void HttpTest::workerThread_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("answer") << QStringLiteral("/echo") << false;
    QTest::newRow("cancelled from the main thread") << QStringLiteral("/slow") << true;
}

void HttpTest::workerThread()
{
    QFETCH(QString, path);
    QFETCH(bool, cancel);
    CancellationToken token;
    // Written by the worker and read here only after wait() has returned, so the two threads do
    // not use it at the same time.
    Outcome outcome;
    const QUrl url = m_server->url(path);
    // The function runs on the new thread without an event loop already going, so the wait inside
    // sendAndWait has to provide one there. The lambda refers to this function's locals, which
    // must outlast the worker.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        outcome = sendAndWait(url, "GET", {}, std::nullopt, 10s, token);
        // A second request on the same thread reuses its manager.
        if (outcome.response)
            outcome = sendAndWait(url, "GET");
    }));
    worker->start();
    if (cancel) {
        // Lets the request get under way first, so that this cancels a running exchange from
        // another thread and not one that has yet to start.
        QTest::qWait(200);
        token.cancel();
    }
    QVERIFY(worker->wait(5000));
    if (cancel) {
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), TransportError::Kind::Cancelled);
    } else {
        QVERIFY2(outcome.response, outcome.error ? outcome.error->what() : "");
        QCOMPARE(outcome.response->status, 200);
        // Two calls make two requests, so neither was repeated.
        QCOMPARE(m_server->requests(), 2);
    }
}

// Creates a QCoreApplication without a GUI, which gives the tests an event loop and lets them run
// without a display.
QTEST_GUILESS_MAIN(HttpTest)
#include "test_http.moc"

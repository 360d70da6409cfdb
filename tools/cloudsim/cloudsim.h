#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

// One request as the fake cloud received it.
struct SimRequest {
    QString method;
    QString path; // decoded path, without the query
    QString query; // raw text after "?", empty when there is none
    QList<QPair<QString, QString>> headers;
    QByteArray body;
    QString route; // name of the route that matched; empty when none did
    int connection = 0; // the connection that carried it: 1 for the first the server accepted, and so on

    // The first value of a header, looked up case-insensitively; empty when absent.
    QString header(const QString& name) const;
};

// What the fake cloud answers.
struct SimAnswer {
    int status = 200;
    QList<QPair<QString, QString>> headers; // a body without Content-Type goes out as JSON
    QByteArray body;
    int delayMs = 0; // wait before answering; cut short when the server stops (see
                     // CloudSim::leftWaiting for a client that goes away meanwhile)
    // How the body goes out (downloads). By default whole, with its Content-Length.
    bool noLength = false; // no Content-Length: the body ends when the connection closes
    bool endless = false; // with noLength: the body is sent over and over until the client
                          // goes away or the server stops
    bool chunked = false; // with noLength: sent with Transfer-Encoding chunked; the last
                          // chunk ends the body and the connection stays
    qint64 cutAfter = -1; // >= 0: the whole body's length is declared, but the connection
                          // drops after this many bytes (a truncated answer)
    int pieceSize = 0; // > 0: the body goes out in pieces of this many bytes,
    int pieceDelayMs = 0; // with this pause before each; cut short when the server stops

    // A JSON object body.
    static SimAnswer json(const QJsonObject& object, int status = 200);
    // Any body, as given.
    static SimAnswer raw(int status, const QByteArray& body, const QString& contentType = QStringLiteral("text/plain"));
};

// A fake of the carmaker's cloud: an HTTP server on 127.0.0.1 with routes built
// from the cloud profile, answers that tests can script, and a record of every
// request. Routes, scripts and the record may be changed while the server runs.
// Like a web server, it keeps a connection open for the client's next request (up to
// 100 requests, and 5 s without one); an answer with the header "Connection: close"
// ends its connection.
class CloudSim {
public:
    struct Options {
        quint16 port = 0; // 0 = any free port
    };
    using Handler = std::function<SimAnswer(const SimRequest&)>;

    CloudSim(); // any free port
    explicit CloudSim(Options options);
    ~CloudSim(); // stops the server, interrupting delayed answers
    CloudSim(const CloudSim&) = delete;
    CloudSim& operator=(const CloudSim&) = delete;

    // Binds 127.0.0.1 and serves on background threads. Once per object: false when
    // the port cannot be bound (another server listens on it) or start() was called
    // before.
    bool start();
    quint16 port() const; // 0 before start()
    void stop();

    // A route answers requests with the given method (case-insensitive) whose path
    // equals the path part of url (with prefix, starts with it). An exact match wins
    // over a prefix match, a longer prefix over a shorter one, an earlier route over a
    // later one. Handlers run on server threads and must be thread-safe.
    void addRoute(const QString& name, const QString& method, const QString& url, Handler handler, bool prefix = false);

    // The next `times` requests of a route (by name) or of a literal path (a key
    // starting with "/", matched exactly, any method) get `answer` instead of the
    // route's own; -1 = until cleared. Scripts for one key are used in the order they
    // were given; a literal-path script goes before a route-name script.
    void script(const QString& routeOrPath, SimAnswer answer, int times = -1);
    void clearScripts();

    // From now on the answers to requests of a route (by name) or of a literal path
    // wait, once made, until release() of the same key or the server's stop: a test
    // decides when a request in flight ends. heldAnswers() counts those waiting.
    void hold(const QString& routeOrPath);
    void release(const QString& routeOrPath);
    int heldAnswers() const;

    // Every request received, in arrival order.
    QList<SimRequest> recorded() const;
    QList<SimRequest> recorded(const QString& route) const;
    // The requests of a route whose client closed the connection while their answer was
    // held back (SimAnswer::delayMs): the client gave up, or cancelled, before the answer
    // went out. In the order that was seen; cleared with the record.
    QList<SimRequest> leftWaiting(const QString& route) const;
    void clearRecorded();

    // The connections accepted since start().
    int acceptedConnections() const;
    // The body bytes that went out of answers sent in pieces (see SimAnswer: noLength,
    // cutAfter, pieceSize) since start().
    qint64 streamedBytes() const;
    // Closes every open connection once its answer, if one is under way, has gone out,
    // as a server does with connections that idled too long; returns when they are closed.
    void closeConnections();

    // Secret material of the control-PIN service.
    void setPrivateKeyPem(const QByteArray& pem);
    QByteArray privateKeyPem() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

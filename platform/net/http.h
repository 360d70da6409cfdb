#pragma once

#include "async/cancellation.h"
#include "errors/messageerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

// The exchange produced no HTTP answer. Never an application error.
// message() is one short Chinese sentence fit to show to the user.
class TransportError : public MessageError {
public:
    enum class Kind { NoConnection, TimedOut, Tls, Cancelled, Other };

    TransportError(Kind kind, QString message);

    Kind kind() const;
    bool isCancellation() const noexcept override;
    // The answer's body passed the request's maxBytes (a kind of Other).
    bool isTooLarge() const;

    static TransportError tooLarge();

private:
    Kind m_kind;
    bool m_tooLarge = false;
};

namespace Http {

// The largest answer body a request accepts by default, in bytes (after
// decompression). API answers are a few kilobytes; anything near this is not an
// answer of ours.
inline constexpr qint64 maxAnswerBytes = 4 * 1024 * 1024;

// Whether text may be sent as a header name or value: it holds no CR, LF or NUL,
// which would end the field (or the head) early and let the rest pass as more
// fields of the request.
bool isHeaderText(QByteArrayView text);

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The head of an answer: its status and header fields as received, in order.
struct Head {
    int status = 0;
    HeaderList headers;
    // The announced body length, -1 when there is none.
    qint64 length = -1;
};

// One HTTP answer as the transport received it.
struct Reply {
    int status = 0;
    QByteArray body;
    HeaderList headers; // as received, in order
};

struct Request {
    QUrl url;
    QByteArray method = "GET";
    HeaderList headers;
    std::optional<QByteArray> body;
    // For the whole exchange, redirects included.
    std::chrono::milliseconds timeout = std::chrono::seconds(20);
    // When set, the exchange also ends (TimedOut) once no byte of an answer has come
    // for this long, counted from the start and from each byte received. Meant for
    // downloads, whose overall timeout is long: a stalled one ends long before it.
    std::optional<std::chrono::milliseconds> idleTimeout;
    // The largest body accepted (after decompression).
    qint64 maxBytes = maxAnswerBytes;
    // A redirect is followed (at most 10 in a row) when this says yes to its source
    // and target; empty: none is, and a 3xx is returned as the answer. Runs on the
    // network thread: it may only look at its arguments.
    std::function<bool(const QUrl& from, const QUrl& to)> followRedirect;
    // Called on the calling thread with the final answer's head, before any piece
    // of its body.
    std::function<void(const Head&)> onHead;
    // When set, the body is handed over in pieces as it comes, in order, on the
    // calling thread, instead of being collected into Reply::body.
    std::function<void(const QByteArray&)> onPiece;
};

// Sends one request and waits for the whole answer. The exchange runs on the
// process's network thread, which keeps connections alive between requests; the
// result reaches the calling thread's event loop (any thread with one).
//
// Only http and https URLs are sent, and only headers whose names and values are
// isHeaderText(); anything else throws TransportError Other before sending. method is
// any verb, sent as given. Headers are set in order; a name given twice (in any case)
// keeps its last value. A request without a User-Agent of its own is sent with
// programAgent(). With a body, it is sent with its Content-Length (0 for an
// empty one); with std::nullopt no body and no Content-Length are sent. TLS
// certificates are always verified, no cookies are kept or sent beyond the given
// headers, nothing is cached, HTTP/2 is not used, gzip and deflate bodies are
// decompressed. Any HTTP status is an answer: status is the HTTP status code, body the
// (decompressed) body, headers the response header fields.
//
// The bounds hold on the network thread, whatever the calling thread is doing: a body
// larger than maxBytes is cut off as soon as that shows (its Content-Length or the
// bytes received, whichever comes first), no more than the transport's receive buffer
// is read past the limit, and the time-outs end the exchange on time. The body of a
// redirect that is followed is held to maxBytes too, though it is dropped unread.
//
// A request is sent once: the transport never sends it again on its own, not even when
// a kept connection closes after the request went out (a server may have acted on it
// already). Such a close is this request's NoConnection. A redirect that is followed
// is a new request to its target.
//
// Throws TransportError:
//  Cancelled    the token was cancelled before the call (nothing is sent) or
//               during it (the exchange is aborted at once);
//  TimedOut     the whole exchange took longer than timeout, or no byte came for
//               idleTimeout;
//  Tls          the secure connection could not be established (certificate
//               not trusted, handshake failure);
//  NoConnection connection refused, host not found, network unreachable, or
//               the server closed the connection before the whole answer (a kept
//               connection included: the request is not sent again);
//  Other        a broken answer (a body past maxBytes: isTooLarge(); a compressed body
//               that does not decompress, a protocol error), and anything else.
QCoro::Task<Reply> send(Request request, CancellationToken cancel = {});

QCoro::Task<Reply> send(QUrl url, QByteArray method, HeaderList headers, std::optional<QByteArray> body,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20), CancellationToken cancel = {});

// The failure a kind stands for, with its message.
TransportError failure(TransportError::Kind kind);

// The User-Agent of the running program: the application's name and version as the
// program set them ("TovrenCar/0.1"), the name alone without a version; empty when
// there is no name or it cannot be sent as a header.
QByteArray programAgent();

} // namespace Http

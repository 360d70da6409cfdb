#pragma once

#include "async/cancellation.h"
#include "errors/messageerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

// The exchange produced no HTTP answer. Never an application error.
// message() is one short Chinese sentence fit to show to the user.
class TransportError : public MessageError {
public:
    enum class Kind { NoConnection, TimedOut, Tls, Cancelled, Other };

    TransportError(Kind kind, QString message);

    Kind kind() const;
    bool isCancellation() const;

private:
    Kind m_kind;
};

namespace Http {

// The largest answer body send() accepts, in bytes (after decompression). API
// answers are a few kilobytes; anything near this is not an answer of ours.
inline constexpr qint64 maxAnswerBytes = 4 * 1024 * 1024;

// Whether text may be sent as a header name or value: it holds no CR, LF or NUL,
// which would end the field (or the head) early and let the rest pass as more
// fields of the request.
bool isHeaderText(QByteArrayView text);

// One HTTP answer as the transport received it.
struct Reply {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // as received, in order
};

// Sends one request and waits for the whole answer, on the calling thread's
// event loop (each thread gets its own network access manager on first use).
//
// Only http and https URLs are sent, and only headers whose names and values are
// isHeaderText(); anything else throws TransportError Other before sending. method is any verb, sent as given. Headers
// are set in order; a name given twice keeps its last value. With a body, it is sent with its Content-Length (0 for an
// empty one); with std::nullopt no body and no Content-Length are sent. Redirects are not followed (a 3xx is returned
// as the answer), TLS certificates are always verified, no cookies are kept or sent beyond the given headers, nothing
// is cached, HTTP/2 is not used. Any HTTP status is an answer: status is the HTTP status code, body the (decompressed)
// body, headers the response header fields. An answer whose body is larger than maxAnswerBytes is cut off as soon as
// that shows (its Content-Length or the bytes received, whichever comes first); no more than a small read-ahead past
// the limit is ever held, however fast the answer streams, whatever the method.
//
// Throws TransportError:
//  Cancelled    the token was cancelled before the call (nothing is sent) or
//               during it (the request is aborted at once);
//  TimedOut     the whole exchange took longer than timeout;
//  Tls          the secure connection could not be established (certificate
//               not trusted, handshake failure);
//  NoConnection connection refused, host not found, network unreachable, or
//               the server closed the connection before the whole answer (when
//               it closes before any answer, Qt first sends the request once more
//               on a new connection: the server may see it twice);
//  Other        a broken answer (a body past maxAnswerBytes, a compressed body
//               that does not decompress, a protocol error), and anything else.
QCoro::Task<Reply> send(QUrl url, QByteArray method, QList<QPair<QByteArray, QByteArray>> headers,
                        std::optional<QByteArray> body, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                        CancellationToken cancel = {});

// The transport failure a reply error stands for; nothing when the reply carries
// an HTTP answer (errors Qt derives from the status code, such as 404). For code
// that drives a QNetworkReply itself, so that it reports failures alike.
std::optional<TransportError> transportErrorFor(QNetworkReply::NetworkError error);

} // namespace Http

#include "net/http.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <QCoroNetworkReply>

#include <algorithm>
#include <memory>

TransportError::TransportError(Kind kind, QString message) : MessageError(std::move(message)), m_kind(kind) { }

TransportError::Kind TransportError::kind() const
{
    return m_kind;
}

bool TransportError::isCancellation() const
{
    return m_kind == Kind::Cancelled;
}

namespace Http {
namespace {

    using Kind = TransportError::Kind;

    TransportError failure(Kind kind)
    {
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

    // How much of an answer Qt's network thread reads before the body is taken: as set
    // when the request goes out, and once a request body has gone (a different size,
    // see send()).
    constexpr qint64 readAheadBytes = 256 * 1024;
    constexpr qint64 afterUploadReadAheadBytes = 192 * 1024;

    thread_local QPointer<QNetworkAccessManager> t_manager;

    void deleteMainThreadManager()
    {
        delete t_manager.data();
    }

    // One manager per thread, made on first use. The main thread's goes while the
    // application object is being destroyed but still exists (its cached TLS
    // connections need it); another thread's goes when the thread finishes.
    QNetworkAccessManager& threadManager()
    {
        if (!t_manager) {
            t_manager = new QNetworkAccessManager;
            t_manager->setAutoDeleteReplies(false);
            QThread* thread = QThread::currentThread();
            const QCoreApplication* app = QCoreApplication::instance();
            if (app && app->thread() == thread)
                qAddPostRoutine(deleteMainThreadManager);
            else
                QObject::connect(thread, &QThread::finished, t_manager.data(), &QObject::deleteLater);
        }
        return *t_manager;
    }

    // Deletes the reply later: it may still be on the call stack (abort() emits
    // finished). The manager may have deleted it already when its thread ended.
    struct ReplyHolder {
        QPointer<QNetworkReply> reply;
        ~ReplyHolder()
        {
            if (reply)
                reply->deleteLater();
        }
    };

    // The kind of failure for a reply error, or nullopt when the reply carries an
    // HTTP answer (errors Qt derives from the status code, such as 404).
    std::optional<Kind> failureKind(QNetworkReply::NetworkError error)
    {
        switch (error) {
        case QNetworkReply::NoError:
            return std::nullopt;
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
            return Kind::NoConnection;
        case QNetworkReply::TimeoutError:
        case QNetworkReply::ProxyTimeoutError:
            return Kind::TimedOut;
        case QNetworkReply::SslHandshakeFailedError:
            return Kind::Tls;
        case QNetworkReply::OperationCanceledError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
        case QNetworkReply::TooManyRedirectsError:
        case QNetworkReply::InsecureRedirectError:
        case QNetworkReply::ProtocolUnknownError:
        case QNetworkReply::ProtocolFailure:
            return Kind::Other;
        default:
            return std::nullopt;
        }
    }

} // namespace

bool isHeaderText(QByteArrayView text)
{
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::optional<TransportError> transportErrorFor(QNetworkReply::NetworkError error)
{
    if (const auto kind = failureKind(error))
        return failure(*kind);
    return std::nullopt;
}

QCoro::Task<Http::Reply> send(QUrl url, QByteArray method, QList<QPair<QByteArray, QByteArray>> headers,
                              std::optional<QByteArray> body, std::chrono::milliseconds timeout,
                              CancellationToken cancel)
{
    if (cancel.isCancelled())
        throw failure(Kind::Cancelled);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw failure(Kind::Other);
    for (const auto& [name, value] : headers) {
        if (!isHeaderText(name) || !isHeaderText(value))
            throw failure(Kind::Other);
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);

    QNetworkAccessManager& manager = threadManager();
    QNetworkReply* const r =
        body ? manager.sendCustomRequest(request, method, *body) : manager.sendCustomRequest(request, method);
    const ReplyHolder holder{r};

    // What ended the exchange early, and the body so far; shared with the handlers
    // below, which may outlive this frame until the reply is deleted.
    struct Ending {
        bool cancelled = false;
        bool timedOut = false;
        bool tooLarge = false;
        QByteArray body;
    };
    const auto ending = std::make_shared<Ending>();

    // A body past the limit is cut off as soon as it shows: by its announced length,
    // or by what has arrived (decompressed) when there is none or it lied. Qt's
    // network thread reads ahead only as far as the read buffer, so a fast stream
    // waits for the body to be taken here, where it is counted, and the time-out's
    // timer is never starved by a backlog of pieces.
    // The network thread takes the buffer's size when the exchange starts, which for a
    // request with a body is already inside sendCustomRequest(), and it drops a change
    // that comes before it has sent the request; a later change holds, but only as a
    // change. So the size is set here (for a request without a body) and changed once
    // the body has gone, or at the latest when the answer's head has come (for one
    // with a body, whose answer would otherwise be read as fast as it streams).
    r->setReadBufferSize(readAheadBytes);
    const auto limitReadAhead = [r] { r->setReadBufferSize(afterUploadReadAheadBytes); };
    if (body) {
        QObject::connect(r, &QNetworkReply::uploadProgress, r, [limitReadAhead](qint64 sent, qint64 total) {
            if (sent == total)
                limitReadAhead();
        });
    }
    const auto refuseLarge = [ending, r](qint64 bytes) {
        if (bytes <= maxAnswerBytes || ending->tooLarge)
            return;
        ending->tooLarge = true;
        ending->body.clear();
        r->abort();
    };
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, refuseLarge, limitReadAhead, hasBody = bool(body)] {
        if (hasBody)
            limitReadAhead();
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            refuseLarge(length.toLongLong());
    });
    const auto take = [ending, r, refuseLarge] {
        while (!ending->tooLarge && r->isOpen() && r->bytesAvailable() > 0) {
            const QByteArray piece = r->read(std::min<qint64>(r->bytesAvailable(), maxAnswerBytes + 1));
            if (piece.isEmpty())
                break;
            refuseLarge(ending->body.size() + piece.size());
            if (!ending->tooLarge)
                ending->body += piece;
        }
    };
    QObject::connect(r, &QNetworkReply::readyRead, r, take);

    auto* timer = new QTimer(r);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer); // never early
    QObject::connect(timer, &QTimer::timeout, r, [ending, r] {
        ending->timedOut = true;
        r->abort();
    });
    timer->start(std::max(timeout, std::chrono::milliseconds(0)));

    const CancellationSubscription subscription(cancel, [ending, r] {
        ending->cancelled = true;
        r->abort();
    });

    co_await r;
    timer->stop();

    if (ending->cancelled)
        throw failure(Kind::Cancelled);
    if (ending->timedOut)
        throw failure(Kind::TimedOut);
    if (ending->tooLarge)
        throw failure(Kind::Other);
    if (const auto kind = failureKind(r->error()))
        throw failure(*kind);
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw failure(Kind::Other);
    // Qt reports a body that does not decompress as an unknown content error, the
    // error it also derives from 4xx statuses it has no name for: below 400 it can
    // only be the body.
    if (r->error() == QNetworkReply::UnknownContentError && status.toInt() < 400)
        throw failure(Kind::Other);
    take();
    if (ending->tooLarge)
        throw failure(Kind::Other);

    Http::Reply response;
    response.status = status.toInt();
    response.body = std::move(ending->body);
    response.headers = r->rawHeaderPairs();
    co_return response;
}

} // namespace Http

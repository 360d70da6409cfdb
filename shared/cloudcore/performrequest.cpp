/*
 * Sends one request through Http::send and gives the reply in up to three forms: status, text and
 * JSON object. The status is passed on unjudged, and a body that is not UTF-8 or not a JSON object
 * is no error here; that form is just not filled in.
 */
#include "cloudcore/requestutils.h"

#include "net/http.h"

#include <QJsonDocument>
#include <QStringDecoder>
#include <QUrl>

QCoro::Task<HTTPResult> performHTTPRequest(QString url, QString method, HeaderSet headers, std::optional<QString> body,
                                           CancellationToken cancel)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // Refused before anything is sent.
    if (url.isEmpty() || !parsed.isValid())
        throw APIError(QStringLiteral("URL 无效"));

    // A name given twice keeps its last value (the transport's rule).
    QList<QPair<QByteArray, QByteArray>> fields;
    fields.reserve(headers.size());
    for (const auto& [name, value] : headers)
        fields.append({name.toUtf8(), value.toUtf8()});
    std::optional<QByteArray> payload;
    if (body)
        payload = body->toUtf8();

    const Http::Reply response =
        co_await Http::send(parsed, method.toUtf8(), fields, payload, std::chrono::seconds(20), cancel);
    HTTPResult result;
    result.status = response.status;
    // Stateless makes a character cut off at the body's end count as an error instead of being
    // held for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(response.body);
    if (!decoder.hasError())
        result.text = std::move(text);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject())
        result.json = doc.object();
    co_return result;
}

#pragma once

#include "cloudcore/apierror.h"

#include "async/cancellation.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <variant>

// Header fields of a request. A name set twice keeps its last value.
using HeaderSet = QList<QPair<QString, QString>>;

// The value of one request parameter: text, a 64-bit integer, a Boolean, another number,
// or nothing (written as null).
using ParamValue = std::variant<std::monostate, QString, qint64, bool, double>;

// A number as its shortest decimal text that reads back as the same number.
QString shortestNumberText(double number);
// Parameters in member order; a key given twice is written twice.
using ParamList = QList<QPair<QString, ParamValue>>;

struct HTTPResult {
    int status = 0; // HTTP status; 0 when the answer was not HTTP
    QString text; // body as UTF-8; empty when not valid UTF-8
    std::optional<QJsonObject> json; // body when it is a JSON object
};

// One HTTP exchange with a 20 s time-out. Throws APIError "URL 无效" before sending
// anything when the URL does not parse; transport failures arrive as TransportError
// (cancellation included), among them a broken answer: a body larger than
// Http::maxAnswerBytes or one that does not decompress. Any HTTP status is an answer.
QCoro::Task<HTTPResult> performHTTPRequest(QString url, QString method, HeaderSet headers, std::optional<QString> body,
                                           CancellationToken cancel = {});

// A parameter list of one pair. (Coroutines build their lists with it: GCC 12 cannot
// keep an initializer list in a coroutine frame.)
ParamList singlePair(const QString& key, ParamValue value);

// Compact JSON object text with the members in the given order.
QString orderedJSONBody(const ParamList& pairs);
// A text as a JSON string literal, quotes included ("/" written as "\/").
QString jsonStringLiteral(const QString& text);

// Loosely typed answer values as text: absent/null -> "", text -> itself, number ->
// its decimal text (true -> "1", false -> "0"), anything else -> "".
QString responseStringValue(const QJsonValue& value);
QString stringValueOf(const QJsonValue& value);

// A loosely typed value as text for an error message: compact JSON for objects and
// lists, "null" for null, otherwise as responseStringValue (absent gives "").
QString describeJsonValue(const QJsonValue& value);

// True for the number 200 and the text "200".
bool isResultCode200(const QJsonValue& value);
// A JSON object given as an object or as text holding one.
std::optional<QJsonObject> jsonObjectFromAny(const QJsonValue& value);

// Lower-case hex digits from the secure random source. A failed draw throws APIError.
QString randomHexString(int length);

// At most n user-perceived characters; a longer text is cut to n followed by "…".
QString cutText(const QString& text, int n);

// Milliseconds since 1970-01-01 UTC as decimal digits, from the injectable clock.
QString millisecondTimestamp();

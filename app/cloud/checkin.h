#pragma once

#include "async/cancellation.h"
#include "cloudcore/requestutils.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <QCoroTask>

#include <optional>

// The daily check-in of the account service (accountBaseURL). Every request
// authenticates with the session's access token. Encrypted requests carry the
// query checkinQueryName=<encrypted text> whose plain text starts with
// checkinQueryPrefix + access token, and the nine fixed headers of
// checkinHeaderTable(); the points query is a plain GET.
//
// Errors: APIError for unusable answers and a failed encryption, TransportError for
// transport failures and cancellation (passed through unchanged).

// The headers of every encrypted check-in request, built once.
const HeaderSet& checkinHeaderTable();

// text encrypted for the check-in service: a fresh random 16-byte IV followed by the
// AES-256-CBC (PKCS#7) ciphertext of its UTF-8 bytes under the key decoded from
// checkinKeyBase64, as standard Base64 in which every "+" is written as "-" ("/" and
// "=" stay). Nothing when the key is unusable or the random source fails.
std::optional<QString> encryptCheckinPayload(const QString& text);

// encryptCheckinPayload of checkinQueryPrefix + text, percent-encoded so that only
// ASCII letters, digits and "-", ".", "_", "~" stay as they are.
std::optional<QString> encryptCheckinQuery(const QString& text);

// POST with the encrypted query of token and, as body, the encrypted compact JSON of
// pairs. Answers the JSON object of the answer whatever the HTTP status; otherwise
// throws "签到接口无有效响应 HTTP <status>". A failed encryption throws
// "签到请求加密失败" before anything is sent.
QCoro::Task<QJsonObject> postCheckin(QString path, QString token, ParamList pairs, CancellationToken cancel = {});

// GET with the encrypted query of token, followed in the plain text by
// "&key=value" for each extra pair in order (nothing escaped before encryption).
// An answer that is no JSON object throws "签到状态接口无有效响应 HTTP <status>".
QCoro::Task<QJsonObject> getCheckin(QString path, QString token, CancellationToken cancel = {});
QCoro::Task<QJsonObject> getCheckinWithParams(QString path, QString token, QList<QPair<QString, QString>> extra,
                                              CancellationToken cancel = {});

// The owner's check-in state, as far as the service told it.
struct CheckinStatus {
    std::optional<qint64> points;
    std::optional<qint64> streak;
    std::optional<bool> signedToday; // absent when the task list has no check-in item
    bool known = false; // the service answered well enough to decide

    bool operator==(const CheckinStatus&) const = default;
};

// Points, streak and task list, one request after the other. A failure of any of them
// only leaves its values absent; nothing is thrown, except that a cancellation ends
// the query at once as TransportError without sending further requests.
QCoro::Task<CheckinStatus> fetchCheckinStatus(QString accessToken, CancellationToken cancel = {});

struct CheckinSubmission {
    bool ok = false; // the service's code is 200 (number or text)
    QString message; // the service's message; "" when it gave none

    bool operator==(const CheckinSubmission&) const = default;
};

// Checks the owner in for today. A refusal is ok = false with the service's message;
// errors are postCheckin's.
QCoro::Task<CheckinSubmission> submitDailyCheckin(QString accessToken, CancellationToken cancel = {});

// Today's check-in flag from a task list: the done flag of the last item whose title
// contains "签到" in any group titled exactly "日常任务"; nothing when there is none.
// A done flag counts when it is true, a number other than 0, or the text "true" or "1".
std::optional<bool> parseCheckinTasks(const QJsonArray& groups);

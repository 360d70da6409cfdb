#pragma once

#include "widgetclient/widgetcarclient.h"

#include "cloudcore/apierror.h"
#include "cloudcore/channelforms.h"

#include "net/http.h"

#include <QJsonObject>
#include <QMutex>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <utility>

class Defaults;

// Pieces the client's own files share.
namespace WidgetCarClient::detail {

// Runs fn; an APIError of the cloud core becomes a Failure with its message.
template <typename F>
auto failureOnAPIError(F&& fn) -> decltype(fn())
{
    try {
        return std::forward<F>(fn)();
    } catch (const APIError& error) {
        throw Failure(error.message(), error.code());
    }
}

// What a cancelled wait throws.
TransportError cancelledError();

// Awaits task; an APIError of the cloud core becomes a Failure with its message and code.
// One overload per answer the client awaits: coroutines are kept out of headers, as the
// sanitizer build's compiler cannot emit an inline coroutine's function checks.
QCoro::Task<QJsonObject> failureOnAPIErrorAwaited(QCoro::Task<QJsonObject> task);
QCoro::Task<SkyvaneCommandResult> failureOnAPIErrorAwaited(QCoro::Task<SkyvaneCommandResult> task);
QCoro::Task<std::optional<QString>> failureOnAPIErrorAwaited(QCoro::Task<std::optional<QString>> task);
QCoro::Task<> failureOnAPIErrorAwaited(QCoro::Task<> task);

// The app-group suite; nullptr when it cannot be opened.
Defaults* appGroupSuite();

// The process-wide lock of the last result.
QMutex& stateMutex();

} // namespace WidgetCarClient::detail

#include "cloudcore/requestutils.h"

#include <functional>

namespace WidgetCarClient::detail {

// How one command goes out on either channel: on asc its path and own pairs, then,
// when ascConfirmed is set, status reads every 2 s, at most 10, until it holds; on
// skyvane its submitter, whose seq (when it gives one) is polled for the result.
struct CommandPlan {
    QString ascPath;
    ParamList ascOwn;
    std::function<bool(const QJsonObject&)> ascConfirmed;
    std::function<QCoro::Task<std::optional<QString>>(Creds, CancellationToken)> skyvaneSubmit;
};

// The account and car of the credentials, as the skyvane forms name them.
SkyvaneCar skyvaneCarOf(const Creds& creds);
// The asc status read, its refusals left as the cloud core's APIErrors.
QCoro::Task<QJsonObject> readAscStatus(Creds creds, CancellationToken cancel);

// Sends the command on the credentials' channel and waits as plan says.
QCoro::Task<> dispatchCommand(Creds creds, std::optional<QString> token, CommandPlan plan, CancellationToken cancel);

// A skyvane submission whose seq is polled, and one that ends with its acceptance.
QCoro::Task<std::optional<QString>> polled(QCoro::Task<QString> submission);
QCoro::Task<std::optional<QString>> notPolled(QCoro::Task<> submission);

} // namespace WidgetCarClient::detail

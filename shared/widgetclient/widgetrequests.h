#pragma once

#include "widgetclient/widgetcarclient.h"

#include "caraction/caraction.h"
#include "cloudcore/channelforms.h"
#include "cloudcore/requestutils.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

// The widget car client's request layer and command flows: the parts behind the
// entry points of widgetcarclient.h. Every request is a POST; transport failures
// and cancellation pass through as TransportError, everything the client detects
// itself is a Failure.
namespace WidgetCarClient {

// --- Request core ---

// One HTTP exchange with a 20 s time-out; any HTTP status is an answer. Throws
// Failure "URL 无效" for a URL that does not parse.
QCoro::Task<HTTPResult> send(QString url, QString method, HeaderSet headers, std::optional<QString> body,
                             CancellationToken cancel = {});
// Compact JSON object text with the members in the given order.
QString orderedJSON(const ParamList& pairs);
// The number 200 or the text "200".
bool isCode200(const QJsonValue& value);
// count lower-case hex digits from the secure random source; empty for count < 1.
// Throws Failure with the cloud core's message when the source fails.
QString randomHex(int count);
// 32 lower-case hex digits, drawn once per process; the request-id prefix of every
// asc command.
QString requestIdPrefix();
// A response text of at most 220 characters whole, a longer one cut to 220 and "…".
QString cutBody(const QString& text);

// --- Answer readers (no input or output: each reads one answer or record) ---

// The answers of the control-PIN service and of the asc service, and the skyvane
// answer itself, are read by the cloud core's readers (cloudcore/answers.h) with
// widgetAscAnswerRules; their APIErrors reach the caller as Failures.

// The credentials of a shared record's JSON text; nothing when it is no object,
// lacks the SDK token, dtspId, VIN or phone, or holds a text that cannot be sent in
// a request header (CR, LF or NUL).
std::optional<Creds> credsFromRecord(const QByteArray& json);
// The control token of a verification's data; "" when there is none.
QString controlTokenFrom(const QJsonValue& data);
// The data of an accepted skyvane answer (empty when it is no object); a refusal
// throws "skyvane 拒绝 resultCode=<code> <message>" carrying the code.
QJsonObject skyvaneDataFrom(const QJsonObject& answer);
// Find car and trunk: accepted (the trunk with a seq), or the cloud's message, else
// refusedText followed by the code.
void checkSelfChecked(const QJsonObject& answer, bool wantsSeq, const QString& refusedText);
// The seq of a command's data; Failure "指令没返回 seq" when it is empty.
QString seqFrom(const QJsonObject& data);
// status 0: carried out; -1: no status yet. The status is read as a whole number.
using CommandResult = SkyvaneCommandResult;
CommandResult commandResultFrom(const QJsonObject& data);

// --- Control token ---

// A request to the control-PIN service (postAsdStep): the data member of an answer
// whose code is "000000"; any other code, or an answer that is not a JSON object,
// throws.
QCoro::Task<QJsonValue> asdRequest(Creds creds, QString path, ParamList pairs, CancellationToken cancel = {});
// A new control token from the saved PIN: public key, encryption, verification.
// The token may be empty. The saved PIN is never changed.
QCoro::Task<QString> fetchControlToken(Creds creds, CancellationToken cancel = {});

// --- Channels ---

// One skyvane envelope; the answer's JSON object whatever its code.
QCoro::Task<QJsonObject> skyvanePost(Creds creds, QString path, ParamList pairs, CancellationToken cancel = {});
// skyvanePost plus the code check; the data object (empty when it is none). A code
// other than 200 throws "skyvane 拒绝 resultCode=<code> <message>" carrying the code.
QCoro::Task<QJsonObject> skyvaneData(Creds creds, QString path, ParamList pairs, CancellationToken cancel = {});
// One signed asc request to widgetAscBaseURL() + path, with the asdId header; the
// answer's JSON object whatever its code.
QCoro::Task<QJsonObject> ascPost(Creds creds, QString path, std::optional<QString> token, ParamList parameters,
                                 CancellationToken cancel = {});
// The asc status read.
QCoro::Task<QJsonObject> fetchAscStatus(Creds creds, CancellationToken cancel = {});
// An asc command: the fixed head and own pairs; returns once the cloud accepted it.
QCoro::Task<> ascSubmit(Creds creds, QString path, std::optional<QString> token, ParamList own,
                        CancellationToken cancel = {});

// --- skyvane submission and results ---

QCoro::Task<QString> submitLock(Creds creds, bool lock, CancellationToken cancel = {});
QCoro::Task<QString> submitEngine(Creds creds, bool start, CancellationToken cancel = {});
QCoro::Task<> submitFindCar(Creds creds, CancellationToken cancel = {});
QCoro::Task<QString> submitClimate(Creds creds, bool on, QString temperature, std::optional<QString> seatKey,
                                   QString seatValue, CancellationToken cancel = {});
QCoro::Task<QString> submitWindows(Creds creds, QString code, CancellationToken cancel = {});
QCoro::Task<QString> submitSunroof(Creds creds, QString op, CancellationToken cancel = {});
QCoro::Task<> submitTrunk(Creds creds, CancellationToken cancel = {});

// A refusal with result code 1008 (still running) answers {-1, nothing}.
QCoro::Task<CommandResult> queryResult(Creds creds, QString seq, CancellationToken cancel = {});
// Queries every 2 s, the first 2 s from now, at most 10 times, until the car reports
// success; status 1 with a message fails at once with it.
QCoro::Task<> awaitResult(Creds creds, QString seq, CancellationToken cancel = {});
// --- After a command ---

// Reads the status at most three times, 1.5 s apart, until it shows every commanded
// value; lays them over the last status read, stores it as the snapshot and reloads
// the widgets. Without a successful read nothing is written. Never fails.
QCoro::Task<> refreshAfterCommand(Creds creds, CommandedValues commanded, CancellationToken cancel = {});

// --- Flows ---

// The flow of one call: the credentials, a control token, the call on the credentials'
// channel up to the car's answer, the refresh with the commanded values, then the
// outcome (recorded, notified, the controls reloaded). Opening the sunroof first reads
// whether it is tilted, and refuses then; the climate calls read the status they need.
// A call the widget has no command for throws "参数待抓包，暂不可用" before anything.
QCoro::Task<> performCall(CarCall call, QString message, CommandedValues commanded, CancellationToken cancel = {});

} // namespace WidgetCarClient

/*
 * Plays a car-control service for tests: each handler checks a signed request strictly, then reads
 * or changes one simulated car. A request passes checkAscRequest, then checkMembers for its exact
 * set of keys, then the route's own value checks. Commands run through runCommand, which parks
 * their change in pendingChange; the status read counts pendingReads down and then merges the
 * change into the status. Both clients get the routes of addCommonRoutes and differ in base
 * address, route prefix and nonce form. Handlers take the account's mutex and the car's mutex one
 * after the other, not nested, and that keeps them free of lock-order deadlocks.
 */
#include "cloudsim/ascroutes.h"
#include "cloudsim/simreplay.h"
#include "cloudsim/skyvaneroutes.h"

#include "cloudcore/constants.h"
#include "cloudcore/requestutils.h"
#include "crypto/crypto.h"

#include <QDate>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QVariant>

#include <functional>

namespace {

using namespace constants;

// One client's asc routes: where they are, what they are called and whose request
// form they check.
struct RouteSet {
    // Paths are appended to this as they are, with no separator added, so base and path must fit
    // together.
    QString base;
    QString prefix; // of the route names
    // Set, the nonce must be 32 lower-case hex digits; otherwise 32 letters or digits of either
    // case pass.
    bool widgetForm = false;
};

// An empty message leaves the message member out of the answer instead of sending an empty text.
// This is how a car refusal without refusalMessage is answered with its code alone.
SimAnswer ascAnswer(const QString& code, const QString& message)
{
    QJsonObject answer{{codeKey(), code}};
    if (!message.isEmpty())
        answer.insert(ascMessageKey(), message);
    return SimAnswer::json(answer);
}

// The default text serves checks that don't tell the client which member was wrong; the result
// code is the same with any message.
SimAnswer badRequest(const QString& message = QStringLiteral("请求参数错误"))
{
    return ascAnswer(QString::fromLatin1(SimRefusal::ascBadRequest), message);
}

// The success form of the reads, with data under payloadKey(). Commands are answered through
// ascAnswer instead and carry no data.
SimAnswer readAnswer(const QJsonValue& data)
{
    return SimAnswer::json(
        {{codeKey(), QStringLiteral("000000")}, {ascMessageKey(), QStringLiteral("成功")}, {payloadKey(), data}});
}

// Anchoring makes the pattern cover the whole text: "[0-9]{1,19}" refuses "12a", which an
// unanchored search would accept for its "12".
bool matches(const QString& text, const char* pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern))).match(text).hasMatch();
}

// A JSON number holding a whole 64-bit integer.
std::optional<qint64> integerValue(const QJsonValue& value)
{
    // Texts are turned away first, so "15" in quotes is not taken for the number 15.
    if (!value.isDouble())
        return std::nullopt;
    // The variant holds a LongLong when Qt stores the number as an integer and a double otherwise,
    // so 15 passes and 15.5 does not.
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return number.toLongLong();
    return std::nullopt;
}

// The body as the client must have written it: members in ascending key order, texts
// and integers only, no white space.
std::optional<QString> canonicalBody(const QJsonObject& body)
{
    ParamList members;
    // QJsonObject iterates in ascending key order, so no sorting is needed. The caller compares
    // the result with the received text, which refuses swapped members, added spaces and a key
    // sent twice, since the parsed object holds each key once.
    for (auto it = body.begin(); it != body.end(); ++it) {
        // Booleans, null, fractions, arrays and nested objects end in nullopt, which equals no
        // text and so makes the caller refuse the body.
        if (it->isString())
            members.append({it.key(), it->toString()});
        else if (const auto number = integerValue(*it))
            members.append({it.key(), *number});
        else
            return std::nullopt;
    }
    return orderedJSONBody(members);
}

bool isText(const QJsonObject& body, const QString& key, const QString& value)
{
    // toString() gives an empty text for a missing member or a number, so without the isString
    // test these would equal an empty expected value.
    return body.value(key).isString() && body.value(key).toString() == value;
}

// The checked body of a request whose members are exactly `keys`.
std::variant<QJsonObject, SimAnswer> checkMembers(const SimRequest& request, const SimAccount& account,
                                                  QStringList keys, bool widgetForm)
{
    auto checked = checkAscRequest(request, account, true, widgetForm);
    if (std::holds_alternative<SimAnswer>(checked))
        return checked;
    const QJsonObject& body = std::get<QJsonObject>(checked);
    QStringList received = body.keys();
    // Sorting both lists lets callers name the keys in any order. One missing or one extra member
    // refuses the request; a key listed twice in keys could match no body, since object keys are
    // unique.
    keys.sort();
    received.sort();
    if (received != keys)
        return badRequest();
    return checked;
}

// checkMembers, and the account's asdId in the body.
std::variant<QJsonObject, SimAnswer> checkAccountMembers(const SimRequest& request, const SimAccount& account,
                                                         const QStringList& keys, bool widgetForm)
{
    auto checked = checkMembers(request, account, keys, widgetForm);
    if (const auto* body = std::get_if<QJsonObject>(&checked)) {
        // The lock is taken only after checkMembers has returned, because the checks in there take
        // account.mutex themselves.
        QMutexLocker lock(&account.mutex);
        if (body->value(asdIdKey()).toString() != account.asdId)
            return badRequest();
    }
    return checked;
}

bool isAccountVin(const SimAccount& account, const QString& vin)
{
    // Callers must not hold account.mutex here: QMutex is not recursive, so a second lock on the
    // same thread would block for good.
    QMutexLocker lock(&account.mutex);
    return std::any_of(account.vehicles.cbegin(), account.vehicles.cend(),
                       [&](const SimVehicle& vehicle) { return vehicle.vin == vin; });
}

// The three members every command and registration starts with.
bool hasCommandHead(const QJsonObject& body, const SimRequest& request, const SimAccount& account)
{
    // The request id ties the body to the headers. With the time stamp header 1700000000000 it
    // must be 32 hex digits followed by "-1700000000000"; section(u'-', 1) takes all that follows
    // the first dash, and the hex part has none.
    const QString seq = body.value(seqKey()).toString();
    return isText(body, ascCommandFlagKey(), QStringLiteral("1")) && body.value(seqKey()).isString()
        && matches(seq, "[0-9a-f]{32}-[0-9]+") && seq.section(u'-', 1) == request.header(timestampName())
        && body.value(vinKey()).isString() && isAccountVin(account, body.value(vinKey()).toString());
}

// A command's own members: their keys, and the status change they ask for (nullopt
// for values the service does not know).
struct Command {
    // Joined to the set's prefix, so "lock" becomes "asc.lock" for one client and "widgetAsc.lock"
    // for the other.
    QString route;
    QString path;
    // Only the command's own required members; runCommand adds the flag, VIN and request id keys.
    QStringList keys;
    // An empty object means the order is valid but changes no status, which is different from
    // nullopt, a refusal. Runs on server threads with neither mutex held, so it must work from the
    // body and its own captures.
    std::function<std::optional<QJsonObject>(const QJsonObject&)> interpret;
    QStringList optionalKeys = {}; // members that may follow, each at most once
};

// A value that is not text and a text the table lacks both give nullopt, so the number 1 does not
// pass for "1".
std::optional<QString> lookup(const QHash<QString, QString>& table, const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const auto it = table.constFind(value.toString());
    return it == table.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

// Maps each text to itself, so that lookup can both check a switch and hand back the value for the
// status.
const QHash<QString, QString>& zeroOrOne()
{
    static const QHash<QString, QString> same = {{QStringLiteral("0"), QStringLiteral("0")},
                                                 {QStringLiteral("1"), QStringLiteral("1")}};
    return same;
}

// A switch of "0" or "1" as text, changing nothing the status shows.
std::optional<QJsonObject> textSwitch(const QJsonObject& body)
{
    if (!lookup(zeroOrOne(), body.value(ascSwitchKey())))
        return std::nullopt;
    return QJsonObject();
}

// The stages run in a fixed order: form and signature, command head, control token, values, then
// the state of the car. The first that fails decides the answer, so a wrong value is refused as
// such even while the car is busy.
SimAnswer runCommand(const SimRequest& request, const SimAccount& account, SimAscCar& car, const Command& command,
                     bool widgetForm)
{
    QStringList keys = command.keys;
    // Read ahead of the checks only to learn which optional members were sent. A body that is not
    // a JSON object gives an empty object here and is refused by checkMembers.
    const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
    for (const QString& key : command.optionalKeys) {
        // A sent optional key joins the required list, so checkMembers can go on demanding an
        // exact match. Unknown members stay off the list and are refused.
        if (sent.contains(key))
            keys.append(key);
    }
    keys << ascCommandFlagKey() << vinKey() << seqKey();
    auto checked = checkMembers(request, account, keys, widgetForm);
    if (auto* refusal = std::get_if<SimAnswer>(&checked))
        return *refusal;
    const QJsonObject& body = std::get<QJsonObject>(checked);
    if (!hasCommandHead(body, request, account))
        return badRequest();
    {
        QMutexLocker lock(&account.mutex);
        const QString token = request.header(controlTokenHeader());
        // The isEmpty test matters before a control token has been issued: an empty token header
        // would otherwise equal the account's empty token.
        if (account.controlToken.isEmpty() || token != account.controlToken)
            return ascAnswer(QString::fromLatin1(SimRefusal::ascBadControlToken), QStringLiteral("车控令牌无效"));
    }
    const std::optional<QJsonObject> change = command.interpret(body);
    if (!change)
        return badRequest(QStringLiteral("参数值无效"));

    QMutexLocker lock(&car.mutex);
    // Busy goes before a set refusal code. Either way the command leaves the status and a waiting
    // change untouched.
    if (car.busy)
        return ascAnswer(QStringLiteral("A00082"), QStringLiteral("指令下发中"));
    if (!car.refusalCode.isEmpty())
        return ascAnswer(car.refusalCode, car.refusalMessage);
    // Orders with an empty change, such as findCar, skip this block, so they neither replace a
    // waiting change nor restart its count.
    if (!change->isEmpty()) {
        // A change still waiting shows at once (unless the car ignores it); the new one waits its reads.
        if (car.pendingChange && car.pendingReads >= 0) {
            for (auto it = car.pendingChange->begin(); it != car.pendingChange->end(); ++it)
                car.status.insert(it.key(), it.value());
        }
        // With readsBeforeChange at -1 the change is stored but never merged: status reads pass
        // over a negative count, and the next order with a change replaces it.
        car.pendingChange = *change;
        car.pendingReads = car.readsBeforeChange;
    }
    // Says only that the command was accepted. The client learns of the effect by reading the
    // status.
    return ascAnswer(QStringLiteral("A00079"), QStringLiteral("指令已下发"));
}

void addCommand(CloudSim& sim, SimAccount& account, SimAscCar& car, const RouteSet& set, Command command)
{
    // The handler outlives this call, so the flag and the command are copied into it. The account
    // and the car are held by reference.
    const bool widgetForm = set.widgetForm;
    sim.addRoute(set.prefix + command.route, QStringLiteral("POST"), set.base + command.path,
                 [&account, &car, command, widgetForm](const SimRequest& request) {
                     return runCommand(request, account, car, command, widgetForm);
                 });
}

} // namespace

QString simAscSignature(const QJsonObject& body, const QString& nonce, const QString& timestamp)
{
    // Builds "key=value" parts joined with "&": the body {"a":"x","n":5} starts the text as
    // "a=x&n=5", then the signing key, nonce, time stamp and client value follow in this fixed
    // order. Any other order gives a different signature.
    QStringList parts;
    for (auto it = body.begin(); it != body.end(); ++it) {
        const QJsonValue value = it.value();
        QString text;
        if (value.isBool())
            text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else
            text = responseStringValue(value);
        parts << it.key() + u'=' + text;
    }
    parts << signKeyName() + u'=' + ascSigningKey() << nonceName() + u'=' + nonce << timestampName() + u'=' + timestamp
          << clientHeader() + u'=' + clientValue();
    // The signing key serves twice, as a part of the text and as the HMAC key. Upper-casing comes
    // after the Base64 step, so the result can be compared but no longer decoded to the MAC.
    const QByteArray mac = Crypto::hmacSha256(ascSigningKey().toUtf8(), parts.join(u'&').toUtf8());
    return QString::fromLatin1(Crypto::base64Encode(mac).toUpper());
}

// The checks go from headers to time stamp, body form, signature and nonce. Changing the order
// changes which refusal a request with several errors gets.
std::variant<QJsonObject, SimAnswer> checkAscRequest(const SimRequest& request, const SimAccount& account,
                                                     bool withAsdId, bool widgetForm)
{
    const QString nonce = request.header(nonceName());
    const QString timestamp = request.header(timestampName());
    {
        // One lock covers the asdId and SDK token comparisons, so both are judged against the same
        // state of the account.
        QMutexLocker lock(&account.mutex);
        const QString asdId = request.header(asdIdHeader());
        // An account with no SDK token refuses all requests, even one whose token header is empty
        // too. Without withAsdId the asdId header must be absent or empty, not merely unchecked.
        if (request.header(QStringLiteral("Content-Type")) != u"application/json"
            || (withAsdId ? asdId != account.asdId : !asdId.isEmpty())
            || request.header(asdTokenHeader()) != account.sdkToken || account.sdkToken.isEmpty()
            || request.header(clientHeader()) != clientValue()
            || !matches(nonce, widgetForm ? "[0-9a-f]{32}" : "[A-Za-z0-9]{32}") || !matches(timestamp, "[0-9]{1,19}")
            || hasForeignHeader(request, {skyvaneTokenHeader(), userIdName()},
                                {QStringLiteral("Content-Type"), asdIdHeader(), asdTokenHeader(), clientHeader(),
                                 nonceName(), timestampName(), signatureName(), controlTokenHeader()}))
            return badRequest(QStringLiteral("请求头错误"));
    }
    // The pattern above has already limited the time stamp to 1 to 19 decimal digits.
    if (!isFreshTimestamp(timestamp))
        return badRequest(QStringLiteral("时间戳无效"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    // Rewriting the body and comparing it with the received bytes makes the form part of the
    // check. It also means the signature below, computed from parsed members, stands for exactly
    // the text that was sent.
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || canonicalBody(document.object()) != QString::fromUtf8(request.body))
        return badRequest(QStringLiteral("报文格式错误"));
    if (request.header(signatureName()) != simAscSignature(document.object(), nonce, timestamp))
        return ascAnswer(QString::fromLatin1(SimRefusal::ascBadSignature), QStringLiteral("签名错误"));
    // Comes last, so a request refused for its headers, form or signature does not use up its
    // nonce, and the client may send it again corrected.
    if (!useNonce(account, request, nonce))
        return badRequest(QStringLiteral("nonce 重复"));
    return document.object();
}

namespace {

// The routes both clients use: the status read and the commands they send.
void addCommonRoutes(CloudSim& sim, SimAccount& account, SimAscCar& car, const RouteSet& set)
{
    {
        QMutexLocker lock(&car.mutex);
        // Only an empty status is filled, so one that a test set beforehand stays, and adding the
        // second client's routes does not put the car back.
        if (car.status.isEmpty())
            car.status = SimAscCar::startingStatus();
    }
    // Copied because set may be a temporary of the caller, gone by the time a request arrives.
    const bool widgetForm = set.widgetForm;
    sim.addRoute(
        set.prefix + QStringLiteral("status"), QStringLiteral("POST"), set.base + ascStatusPath(),
        [&account, &car, widgetForm](const SimRequest& request) {
            // A status read is no command: it carries no control token.
            if (hasHeader(request, controlTokenHeader()))
                return badRequest(QStringLiteral("请求头错误"));
            auto checked = checkAccountMembers(request, account, {asdIdKey(), clientKey(), vinKey()}, widgetForm);
            if (auto* refusal = std::get_if<SimAnswer>(&checked))
                return *refusal;
            const QJsonObject& body = std::get<QJsonObject>(checked);
            // isAccountVin locks the account, so it is called before the car's mutex is taken.
            if (!isText(body, clientKey(), clientValue()) || !isAccountVin(account, body.value(vinKey()).toString()))
                return badRequest();
            QMutexLocker lock(&car.mutex);
            if (car.pendingChange) {
                // With readsBeforeChange at 1, the first read finds 1, lowers it to 0 and still
                // answers the old status; the second finds 0, merges the change and shows it. A
                // negative count matches neither branch, so the old status stays.
                if (car.pendingReads == 0) {
                    for (auto it = car.pendingChange->begin(); it != car.pendingChange->end(); ++it)
                        car.status.insert(it.key(), it.value());
                    car.pendingChange.reset();
                } else if (car.pendingReads > 0) {
                    --car.pendingReads;
                }
            }
            return readAnswer(answeredStatus(car.status, car.reportsAnswerTime));
        });

    // Makes an interpreter that copies a "0" or "1" from the command member to the status member
    // unchanged. The keys are captured by value because the returned function outlives this call.
    const auto sameAs = [](const QString& commandKey, const QString& statusKey) {
        return [commandKey, statusKey](const QJsonObject& body) -> std::optional<QJsonObject> {
            const auto value = lookup(zeroOrOne(), body.value(commandKey));
            if (!value)
                return std::nullopt;
            return QJsonObject{{statusKey, *value}};
        };
    };
    // The comparison includes the JSON type: an expected number 1 is not met by the text "1", and
    // a missing member fails as well.
    const auto noChange = [](const QString& key, const QJsonValue& expected) {
        return [key, expected](const QJsonObject& body) -> std::optional<QJsonObject> {
            if (body.value(key) != expected)
                return std::nullopt;
            return QJsonObject();
        };
    };

    addCommand(sim, account, car, set,
               {QStringLiteral("lock"), ascLockPath(), {ascLockKey()}, sameAs(ascLockKey(), doorLockKey())});
    addCommand(sim, account, car, set,
               {QStringLiteral("engine"),
                ascEnginePath(),
                {ascSwitchKey(), ascEngineDurationKey()},
                [sameAs](const QJsonObject& body) -> std::optional<QJsonObject> {
                    // The duration must be the number 15 whether the engine is switched on or off.
                    // For the text "15" integerValue gives nullopt, which also differs from 15.
                    if (integerValue(body.value(ascEngineDurationKey())) != 15)
                        return std::nullopt;
                    // Builds the interpreter and runs it on the body at once, so the switch
                    // follows the same rule as the lock.
                    return sameAs(ascSwitchKey(), engineStateKey())(body);
                }});
    addCommand(sim, account, car, set,
               {QStringLiteral("windows"),
                ascWindowsPath(),
                {ascSwitchKey()},
                [](const QJsonObject& body) -> std::optional<QJsonObject> {
                    // Ventilated, closed, open.
                    const auto position = lookup({{QStringLiteral("2"), QStringLiteral("1")},
                                                  {QStringLiteral("0"), QStringLiteral("2")},
                                                  {QStringLiteral("1"), QStringLiteral("3")}},
                                                 body.value(ascSwitchKey()));
                    // The digits of the order and of the status differ: "0" closes the windows,
                    // and the status then reports "2" for them.
                    if (!position)
                        return std::nullopt;
                    // One order sets all four windows; there is no member to pick a single one.
                    return QJsonObject{{windowFrontLeftKey(), *position},
                                       {windowFrontRightKey(), *position},
                                       {windowRearLeftKey(), *position},
                                       {windowRearRightKey(), *position}};
                }});
    addCommand(sim, account, car, set,
               {QStringLiteral("sunroof"),
                ascSunroofPath(),
                {ascSunroofExtraKey(), ascSwitchKey()},
                [](const QJsonObject& body) -> std::optional<QJsonObject> {
                    // Open, tilted, closed.
                    const auto state = lookup({{QStringLiteral("1"), QStringLiteral("7")},
                                               {QStringLiteral("2"), QStringLiteral("1")},
                                               {QStringLiteral("0"), QStringLiteral("2")}},
                                              body.value(ascSwitchKey()));
                    // The extra member must be the text "0" for each position, or the order is
                    // refused even with a valid switch value.
                    if (!state || !isText(body, ascSunroofExtraKey(), QStringLiteral("0")))
                        return std::nullopt;
                    return QJsonObject{{sunroofStateKey(), *state}};
                }});
    // Seat orders: one or more of the asc seat keys, each with a text value.
    const QHash<QString, QString> seatStatusKeys = {
        {ascDriverSeatHeatKey(), driverSeatHeatKey()},
        {ascPassengerSeatHeatKey(), passengerSeatHeatKey()},
        {ascDriverSeatVentKey(), driverSeatVentKey()},
        {ascExtraSeatKey(), extraSeatKey()},
    };
    // No own member is required; the seat keys are all optional, so runCommand lets through any
    // selection of them.
    addCommand(sim, account, car, set,
               {QStringLiteral("seat"),
                ascSeatPath(),
                {},
                [seatStatusKeys](const QJsonObject& body) -> std::optional<QJsonObject> {
                    QJsonObject change;
                    // Translates only the keys that were sent, so seats not named keep their
                    // status. Each text goes into the status as it came.
                    for (auto it = seatStatusKeys.begin(); it != seatStatusKeys.end(); ++it) {
                        if (!body.contains(it.key()))
                            continue;
                        if (!body.value(it.key()).isString())
                            return std::nullopt;
                        change.insert(it.value(), body.value(it.key()));
                    }
                    // An order naming no seat must be refused here, because runCommand would take
                    // the empty change for a valid order without effect.
                    if (change.isEmpty())
                        return std::nullopt;
                    return change;
                },
                seatStatusKeys.keys()});
    addCommand(sim, account, car, set,
               {QStringLiteral("climate"),
                ascClimatePath(),
                {airSwitchKey(), ascAirSwitchKeyB(), ascTemperatureKey()},
                [](const QJsonObject& body) -> std::optional<QJsonObject> {
                    bool numeric = false;
                    body.value(ascTemperatureKey()).toString().toDouble(&numeric);
                    // Both switch members must carry the same value; "1" in one and "0" in the
                    // other is refused.
                    if (!lookup(zeroOrOne(), body.value(airSwitchKey())) || !numeric
                        || body.value(ascAirSwitchKeyB()) != body.value(airSwitchKey()))
                        return std::nullopt;
                    // These two may be absent, and any text will do when they are sent; the
                    // one-key member below must be "0" or "1".
                    for (const QString& key : {ascDefrostKey(), ascPurifierKey()}) {
                        if (body.contains(key) && !body.value(key).isString())
                            return std::nullopt;
                    }
                    if (body.contains(ascOneKeyWarmKey()) && !lookup(zeroOrOne(), body.value(ascOneKeyWarmKey())))
                        return std::nullopt;
                    // A valid climate order is accepted but leaves the status as it is, unlike the
                    // lock and engine orders.
                    return QJsonObject();
                },
                {ascDefrostKey(), ascPurifierKey(), ascOneKeyWarmKey()}});
    // This switch is the number 1, where the trunk order takes the text "0" or "1".
    addCommand(sim, account, car, set,
               {QStringLiteral("findCar"), ascFindCarPath(), {ascSwitchKey()}, noChange(ascSwitchKey(), 1)});
    addCommand(sim, account, car, set, {QStringLiteral("trunk"), ascTrunkPath(), {ascSwitchKey()}, textSwitch});
}

} // namespace

void addAscRoutes(CloudSim& sim, SimAccount& account, SimAscCar& car)
{
    const RouteSet set{ascBaseURL(), QStringLiteral("asc."), false};
    addCommonRoutes(sim, account, car, set);
    const QString post = QStringLiteral("POST");
    const QString base = ascBaseURL();
    sim.addRoute(QStringLiteral("asc.trips"), post, base + ascTripsPath(), [&account, &car](const SimRequest& request) {
        auto checked = checkAccountMembers(request, account, {clientKey(), ascDayKey(), vinKey(), asdIdKey()}, false);
        if (auto* refusal = std::get_if<SimAnswer>(&checked))
            return *refusal;
        const QJsonObject& body = std::get<QJsonObject>(checked);
        const QString day = body.value(ascDayKey()).toString();
        // The parsed date must exist in the calendar: "2024-02-30" has the right shape but is
        // refused.
        if (!isText(body, clientKey(), clientValue()) || !isAccountVin(account, body.value(vinKey()).toString())
            || !QDate::fromString(day, QStringLiteral("yyyy-MM-dd")).isValid())
            return badRequest();
        QMutexLocker lock(&car.mutex);
        // A day without an entry gives an empty array, so it is answered as a success with no
        // trips.
        return readAnswer(QJsonObject{{tripListKey(), car.tripsByDay.value(day)}});
    });

    sim.addRoute(
        QStringLiteral("asc.register"), post, base + ascRegisterPath(), [&account, &car](const SimRequest& request) {
            auto checked =
                checkMembers(request, account, {ascCommandFlagKey(), vinKey(), seqKey(), iccidKey(), snKey()}, false);
            if (auto* refusal = std::get_if<SimAnswer>(&checked))
                return *refusal;
            const QJsonObject& body = std::get<QJsonObject>(checked);
            // A registration has the same head as a command but does not pass through runCommand,
            // so neither the control token nor the car's busy and refusal settings affect it.
            if (!hasCommandHead(body, request, account))
                return badRequest();
            const QString vin = body.value(vinKey()).toString();
            {
                QMutexLocker lock(&account.mutex);
                // Searches again because hasCommandHead released the lock after finding the VIN.
                // The cend() test covers a vehicle list that changed in between.
                const auto vehicle = std::find_if(account.vehicles.cbegin(), account.vehicles.cend(),
                                                  [&](const SimVehicle& v) { return v.vin == vin; });
                if (vehicle == account.vehicles.cend() || !isText(body, iccidKey(), vehicle->iccid)
                    || !isText(body, snKey(), vehicle->sn))
                    return badRequest(QStringLiteral("车辆信息不符"));
            }
            QMutexLocker lock(&car.mutex);
            // Repeated registrations are kept, so the same VIN sent twice appears twice.
            car.registeredVins.append(vin);
            return ascAnswer(QStringLiteral("000000"), QStringLiteral("成功"));
        });

    // Added here and not in addCommonRoutes, so the widget's set has no such route.
    addCommand(sim, account, car, set, {QStringLiteral("wheelHeat"), ascWheelHeatPath(), {ascSwitchKey()}, textSwitch});
}

QJsonObject SimAscCar::startingStatus()
{
    QJsonObject status = parkedCarStatus();
    // insert replaces a value parkedCarStatus may already hold, so these two lines must follow it.
    status.insert(airStateKey(), QStringLiteral("0"));
    status.insert(ascAverageFuelKey(), QStringLiteral("7.6"));
    return status;
}

void SimAscCar::reset()
{
    QMutexLocker lock(&mutex);
    // Assigns only the state part, since the QMutex beside it cannot be assigned. A field added to
    // SimAscCarState is therefore reset without a change here.
    static_cast<SimAscCarState&>(*this) = SimAscCarState();
    // The fresh state has an empty status, and the routes fill that in only when they are added,
    // so it must be set again here.
    status = startingStatus();
}

void SimAscCar::answerCommands(const CommandAnswer& answer)
{
    QMutexLocker lock(&mutex);
    // All three are replaced together under one lock, so a default CommandAnswer ends both busy
    // and a refusal. A change already waiting is not affected.
    busy = answer.busy;
    refusalCode = answer.refusalCode;
    refusalMessage = answer.refusalMessage;
}

QString simWidgetAscBaseURL()
{
    QString base = asdBaseURL();
    base.chop(7);
    return base;
}

void addWidgetAscRoutes(CloudSim& sim, SimAccount& account, SimAscCar& car)
{
    // Works on the same car as the other client: an order sent by one shows in the other's status,
    // and the status reads of both lower the same pendingReads.
    addCommonRoutes(sim, account, car, {simWidgetAscBaseURL(), QStringLiteral("widgetAsc."), true});
}

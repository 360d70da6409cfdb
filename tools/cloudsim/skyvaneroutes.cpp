/*
 * Plays the skyvane server for one simulated account and car. Each handler first passes its
 * request through checkRequest, which gives either a refusal or the inner parameters, and then
 * works on the car under the car's mutex. A command does not touch the status: it is stored under
 * a new seq with the members it would change, and the result route writes them once the pending
 * queries are used up. A client therefore sees the change in the status route after it has asked
 * for the result. The account's mutex is released before the car's is taken, so the two are not
 * held together.
 */
#include "cloudsim/skyvaneroutes.h"

#include "cloudsim/simreplay.h"

#include "async/clock.h"
#include "cloudcore/constants.h"
#include "cloudcore/requestutils.h"
#include "crypto/crypto.h"

#include <QDate>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <variant>

namespace {

using namespace constants;

// A refusal has no data member, so a client must look at the code before it reads the data.
SimAnswer refuse(int code, const QString& message)
{
    return SimAnswer::json(QJsonObject{{resultCodeKey(), code}, {skyvaneMessageKey(), message}});
}

// `data` is a QJsonValue because the routes answer different kinds: the status, trips and result
// routes pass an object, the command routes a text.
SimAnswer accept(const QJsonValue& data)
{
    return SimAnswer::json(
        QJsonObject{{resultCodeKey(), 200}, {skyvaneMessageKey(), QStringLiteral("success")}, {dataKey(), data}});
}

// An operation's inner parameters: the keys before and after the dtspId and the VIN.
struct Operation {
    QString route;
    QString path;
    // The order within both lists counts, since checkRequest compares the received text with one
    // written from them.
    QStringList before;
    QStringList after;
    bool seatAllowed = false; // one seat pair may follow `before`
};

// The checked inner parameters of a request.
struct Params {
    // Holds every inner parameter that passed, the user id, the VIN and a seat pair included.
    QHash<QString, QString> values;
    QString seatKey; // empty without a seat pair
};

QStringList seatKeys()
{
    return {driverSeatHeatKey(), passengerSeatHeatKey(), driverSeatVentKey(), extraSeatKey()};
}

// Members in the given order with text values, as the client must have written them.
QString orderedText(const QStringList& keys, const QJsonObject& object)
{
    // QJsonObject sorts its members by key, so parsing loses the order they arrived in. Writing
    // them again in the expected order and comparing with the received text brings it back:
    // another order, extra white space or a repeated key makes the two texts differ.
    ParamList pairs;
    for (const QString& key : keys)
        pairs.append({key, ParamValue(object.value(key).toString())});
    return orderedJSONBody(pairs);
}

// A JSON object whose members are all texts; nullopt otherwise.
std::optional<QJsonObject> textObject(const QByteArray& json)
{
    // An empty object passes here, and a repeated key is already merged into one member; the
    // callers find both by count and by text comparison.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it->isString())
            return std::nullopt;
    }
    return object;
}

// The token is an HMAC-SHA256 in lower-case hex over the inner text, the nonce and the time stamp,
// joined by newlines. The comparison in checkRequest is case-sensitive, so a client that sends
// upper-case hex is refused.
QString requestToken(const QString& inner, const QString& nonce, const QString& timestamp)
{
    return QString::fromLatin1(
        Crypto::hmacSha256(skyvaneRequestTokenKey().toUtf8(), (inner + u'\n' + nonce + u'\n' + timestamp).toUtf8())
            .toHex());
}

// The checks stop at the first failure, so their order decides which code a request with several
// faults gets: a stale time stamp answers 4001 even when the token is wrong too. Moving a check
// changes what tests see.
std::variant<Params, SimAnswer> checkRequest(const SimRequest& request, const Operation& operation,
                                             const SimAccount& account)
{
    QString dtspId;
    QString sdkToken;
    QStringList vins;
    {
        // The account is copied in this block and the mutex let go, because useNonce() locks the
        // same non-recursive mutex at the end; holding it until then would deadlock.
        QMutexLocker lock(&account.mutex);
        dtspId = account.dtspId;
        sdkToken = account.sdkToken;
        for (const SimVehicle& vehicle : account.vehicles)
            vins.append(vehicle.vin);
    }

    if (request.header(QStringLiteral("Content-Type")) != u"application/json")
        return refuse(4150, QStringLiteral("Content-Type 错误"));
    const QString timestamp = request.header(timestampName());
    if (!isFreshTimestamp(timestamp))
        return refuse(4001, QStringLiteral("时间戳无效"));
    // The second test keeps an empty header from matching an account whose SDK token is empty:
    // such an account refuses all requests.
    if (request.header(skyvaneTokenHeader()) != sdkToken || sdkToken.isEmpty())
        return refuse(4010, QStringLiteral("token 无效"));
    if (request.header(userIdName()) != dtspId)
        return refuse(4030, QStringLiteral("用户不匹配"));
    // The other channel's signing headers have no place here.
    if (hasForeignHeader(request,
                         {asdIdHeader(), asdTokenHeader(), clientHeader(), nonceName(), signatureName(),
                          controlTokenHeader()},
                         {QStringLiteral("Content-Type"), userIdName(), timestampName(), skyvaneTokenHeader()}))
        return refuse(4006, QStringLiteral("请求头错误"));

    // The envelope: exactly five text members in their order, written compactly.
    const QStringList envelopeKeys = {skyvaneEnvelopeKey1(), dataKey(), skyvaneNonceKey(), skyvaneEnvelopeKey4(),
                                      signatureName()};
    // A repeated key leaves five members after parsing, so the count alone would miss it, but the
    // rewritten text then no longer equals the body.
    const std::optional<QJsonObject> envelope = textObject(request.body);
    if (!envelope || envelope->size() != envelopeKeys.size()
        || orderedText(envelopeKeys, *envelope) != QString::fromUtf8(request.body))
        return refuse(4002, QStringLiteral("报文格式错误"));
    if (envelope->value(skyvaneEnvelopeKey1()).toString() != skyvaneEnvelopeValue1()
        || envelope->value(skyvaneEnvelopeKey4()).toString() != skyvaneEnvelopeValue4())
        return refuse(4003, QStringLiteral("报文固定值错误"));
    static const QRegularExpression nonceForm(QStringLiteral("^[0-9a-f]{32}$"));
    const QString nonce = envelope->value(skyvaneNonceKey()).toString();
    if (!nonceForm.match(nonce).hasMatch())
        return refuse(4004, QStringLiteral("nonce 无效"));
    // The data member is JSON inside a text. The token covers that text exactly as it arrived, so
    // it is checked before anything parses the text, and a wrong token answers 4011 even when the
    // parameters are malformed too. The time stamp comes from the header, which ties the header to
    // the signed text.
    const QString inner = envelope->value(dataKey()).toString();
    if (envelope->value(signatureName()).toString() != requestToken(inner, nonce, timestamp))
        return refuse(4011, QStringLiteral("签名错误"));

    // The inner parameters: the operation's own, in their order, all texts.
    const std::optional<QJsonObject> params = textObject(inner.toUtf8());
    if (!params)
        return refuse(4005, QStringLiteral("参数格式错误"));
    QStringList keys = operation.before;
    Params out;
    // Three members beyond the operation's own mean user id, VIN and a seat pair. For the climate
    // command that is 4 + 0 + 3 = 7 members, against 6 without a seat.
    if (operation.seatAllowed && params->size() == operation.before.size() + operation.after.size() + 3) {
        // Seven members against six known names leave at least one unknown key, so seatKey is set
        // after this loop. If an expected key is missing and several are unknown, the last one
        // stays, and the request fails either the seat check or the text comparison below.
        for (const QString& key : params->keys()) {
            if (!operation.before.contains(key) && !operation.after.contains(key) && key != userIdName()
                && key != vinKey())
                out.seatKey = key;
        }
        if (!seatKeys().contains(out.seatKey))
            return refuse(4006, QStringLiteral("座椅参数无效"));
        keys.append(out.seatKey);
    }
    // The lock command thus expects lock value, user id, VIN, while the windows command, whose own
    // key stands in `after`, expects user id, VIN, window code.
    keys << userIdName() << vinKey() << operation.after;
    if (params->size() != keys.size() || orderedText(keys, *params) != inner)
        return refuse(4005, QStringLiteral("参数格式错误"));
    // The header's user id was compared above; this is the copy inside the signed text, and both
    // must name the account.
    if (params->value(userIdName()).toString() != dtspId)
        return refuse(4030, QStringLiteral("用户不匹配"));
    if (!vins.contains(params->value(vinKey()).toString()))
        return refuse(4040, QStringLiteral("车辆不存在"));
    for (const QString& key : keys)
        out.values.insert(key, params->value(key).toString());
    // Recorded last, so a request refused above leaves its nonce unused and can be corrected and
    // sent again with it. A value refused later with 4007 has already spent its nonce. Of two
    // simultaneous requests with the same nonce, useNonce() lets one through.
    if (!useNonce(account, request, nonce))
        return refuse(4009, QStringLiteral("nonce 重复"));
    return out;
}

// Validates an operation's own values; answers the status change, or nullopt for
// values the cloud does not know.
using Interpret = std::function<std::optional<QJsonObject>(const Params&)>;

// value -> the status value it sets; nullopt for a value not in the table.
std::optional<QString> lookup(const QHash<QString, QString>& table, const QString& value)
{
    const auto it = table.constFind(value);
    return it == table.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

void addCommandRoute(CloudSim& sim, SimAccount& account, SimCar& car, const Operation& operation, Interpret interpret)
{
    // The handler runs after this function has returned, so it keeps its own copies of operation
    // and interpret; account and car are held by reference, since the handlers must see and change
    // the shared objects.
    sim.addRoute(operation.route, QStringLiteral("POST"), skyvaneBaseURL() + operation.path,
                 [&account, &car, operation, interpret](const SimRequest& request) {
                     auto checked = checkRequest(request, operation, account);
                     if (auto* refusal = std::get_if<SimAnswer>(&checked))
                         return *refusal;
                     // Runs before a seq is taken, so values the cloud does not know queue nothing
                     // and leave no gap in the numbering.
                     const std::optional<QJsonObject> change = interpret(std::get<Params>(checked));
                     if (!change)
                         return refuse(4007, QStringLiteral("参数值无效"));
                     QMutexLocker lock(&car.mutex);
                     // A new car's first command gets "7001" and the next "7002". Reading and
                     // raising the counter must stay under the lock, or two handlers could hand
                     // out the same seq.
                     const QString seq = QString::number(car.nextSeq++);
                     SimCar::Command command;
                     command.change = *change;
                     // The wait and the refusal are copied into the command, so a later
                     // answerCommands() affects new commands and not those already queued.
                     command.pending = car.pendingQueries;
                     // A refusing car still accepts the command and answers a seq; the refusal
                     // shows up in the result route, after the same pending queries as a success.
                     if (!car.refusal.isEmpty()) {
                         command.status = 1;
                         command.message = car.refusal;
                     }
                     car.commands.insert(seq, command);
                     // The cloud gives the data as JSON text.
                     const QJsonObject data{{seqKey(), seq}};
                     return accept(QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
                 });
}

} // namespace

void addSkyvaneRoutes(CloudSim& sim, SimAccount& account, SimCar& car)
{
    {
        // A status that a test set before adding the routes is kept.
        QMutexLocker lock(&car.mutex);
        if (car.status.isEmpty())
            car.status = SimCar::startingStatus();
    }
    const QString post = QStringLiteral("POST");
    const QString base = skyvaneBaseURL();

    const Operation status{QStringLiteral("skyvane.status"), skyvaneStatusPath(), {}, {}};
    sim.addRoute(status.route, post, base + status.path, [&account, &car, status](const SimRequest& request) {
        auto checked = checkRequest(request, status, account);
        if (auto* refusal = std::get_if<SimAnswer>(&checked))
            return *refusal;
        QMutexLocker lock(&car.mutex);
        SimAnswer answer = accept(answeredStatus(car.status, car.reportsAnswerTime));
        // The delay is just a field of the answer: the handler returns without waiting, so the
        // car's mutex is not held for that time.
        answer.delayMs = car.statusDelayMs;
        return answer;
    });

    const Operation trips{QStringLiteral("skyvane.trips"), skyvaneTripsPath(), {skyvaneDayKey()}, {}};
    sim.addRoute(trips.route, post, base + trips.path, [&account, &car, trips](const SimRequest& request) {
        auto checked = checkRequest(request, trips, account);
        if (auto* refusal = std::get_if<SimAnswer>(&checked))
            return *refusal;
        const QString day = std::get<Params>(checked).values.value(skyvaneDayKey());
        // The date must exist as well as fit the pattern: "2026-02-30" is refused.
        if (!QDate::fromString(day, QStringLiteral("yyyy-MM-dd")).isValid())
            return refuse(4007, QStringLiteral("日期无效"));
        QMutexLocker lock(&car.mutex);
        // QHash::value() gives an empty array for a day without an entry, and a delay of 0 below,
        // so an unknown day is a normal answer with an empty list, not a refusal.
        SimAnswer answer = accept(QJsonObject{{tripListKey(), car.tripsByDay.value(day)}});
        answer.delayMs = car.tripsDelayMsByDay.value(day);
        return answer;
    });

    // The tables map the value a command sends to the value the status shows afterwards. For lock
    // and engine the two are equal; any other text, such as "2", is not found and ends in 4007.
    const QHash<QString, QString> same = {{QStringLiteral("0"), QStringLiteral("0")},
                                          {QStringLiteral("1"), QStringLiteral("1")}};
    addCommandRoute(sim, account, car, {QStringLiteral("skyvane.lock"), skyvaneLockPath(), {lockValueKey()}, {}},
                    [same](const Params& p) -> std::optional<QJsonObject> {
                        // "0" is the value parkedCarStatus() gives the locked car.
                        const auto lock = lookup(same, p.values.value(lockValueKey()));
                        if (!lock)
                            return std::nullopt;
                        return QJsonObject{{doorLockKey(), *lock}};
                    });
    addCommandRoute(
        sim, account, car,
        {QStringLiteral("skyvane.engine"), skyvaneEnginePath(), {engineStateKey(), engineDurationKey()}, {}},
        [same](const Params& p) -> std::optional<QJsonObject> {
            // The duration must be "15" even when the state sent is "0", and it does not enter the
            // status.
            const auto engine = lookup(same, p.values.value(engineStateKey()));
            if (!engine || p.values.value(engineDurationKey()) != u"15")
                return std::nullopt;
            return QJsonObject{{engineStateKey(), *engine}};
        });
    addCommandRoute(sim, account, car, {QStringLiteral("skyvane.windows"), skyvaneWindowsPath(), {}, {windowCodeKey()}},
                    [](const Params& p) -> std::optional<QJsonObject> {
                        // Ventilated, closed, open.
                        const auto position = lookup({{QStringLiteral("1"), QStringLiteral("1")},
                                                      {QStringLiteral("0"), QStringLiteral("2")},
                                                      {QStringLiteral("3"), QStringLiteral("3")}},
                                                     p.values.value(windowCodeKey()));
                        if (!position)
                            return std::nullopt;
                        // One code moves all four windows: a command with "0" stores "2" in each,
                        // the value a parked car has.
                        return QJsonObject{{windowFrontLeftKey(), *position},
                                           {windowFrontRightKey(), *position},
                                           {windowRearLeftKey(), *position},
                                           {windowRearRightKey(), *position}};
                    });
    addCommandRoute(sim, account, car,
                    {QStringLiteral("skyvane.sunroof"),
                     skyvaneSunroofPath(),
                     {sunroofStateKey(), sunroofAuxStateKey(), sunroofExtraKey()},
                     {}},
                    [](const Params& p) -> std::optional<QJsonObject> {
                        // Open, tilted, closed.
                        const auto state = lookup({{QStringLiteral("1"), QStringLiteral("7")},
                                                   {QStringLiteral("2"), QStringLiteral("1")},
                                                   {QStringLiteral("0"), QStringLiteral("2")}},
                                                  p.values.value(sunroofStateKey()));
                        // The first parameter alone picks the state: "1" is stored as "7". The
                        // other two must carry their fixed texts and are then dropped, so the
                        // status keeps its own sunroofAuxStateKey() value and does not take over
                        // the "11".
                        if (!state || p.values.value(sunroofAuxStateKey()) != u"11"
                            || p.values.value(sunroofExtraKey()) != u"0")
                            return std::nullopt;
                        return QJsonObject{{sunroofStateKey(), *state}};
                    });
    // The trailing true sets seatAllowed, which no other operation does.
    addCommandRoute(sim, account, car,
                    {QStringLiteral("skyvane.climate"),
                     skyvaneClimatePath(),
                     {airStateKey(), temperatureKey(), climateExtraKeyA(), airSwitchKey()},
                     {},
                     true},
                    [](const Params& p) -> std::optional<QJsonObject> {
                        // The status reads "0" while the A/C runs.
                        const auto air = lookup(
                            {{QStringLiteral("1"), QStringLiteral("0")}, {QStringLiteral("0"), QStringLiteral("1")}},
                            p.values.value(airStateKey()));
                        bool numeric = false;
                        const QString temperature = p.values.value(temperatureKey());
                        // Called for its ok flag alone: "abc" and an empty text are refused, while
                        // a number is stored as the text that was sent, so "22.0" does not turn
                        // into "22".
                        temperature.toDouble(&numeric);
                        if (!air || !numeric || p.values.value(climateExtraKeyA()) != u"15"
                            || p.values.value(airSwitchKey()) != u"1")
                            return std::nullopt;
                        // The temperature arrives under temperatureKey() but is stored under
                        // setTemperatureKey(). Switching off, sent as "0" and stored as "1",
                        // stores the temperature too.
                        QJsonObject change{{airStateKey(), *air}, {setTemperatureKey(), temperature}};
                        // Command and status use the same key for a seat. Without a seat pair the
                        // seat members of the status stay as they were.
                        if (!p.seatKey.isEmpty())
                            change.insert(p.seatKey, p.values.value(p.seatKey));
                        return change;
                    });
    // An empty object is not the same as nullopt: it accepts the command, which gets a seq and a
    // result but changes no status member, whereas nullopt would refuse it with 4007.
    const Interpret noChange = [](const Params&) -> std::optional<QJsonObject> { return QJsonObject(); };
    addCommandRoute(sim, account, car, {QStringLiteral("skyvane.findCar"), skyvaneFindCarPath(), {}, {}}, noChange);
    addCommandRoute(sim, account, car, {QStringLiteral("skyvane.trunk"), skyvaneTrunkPath(), {}, {}}, noChange);

    const Operation result{QStringLiteral("skyvane.result"), skyvaneResultPath(), {seqKey()}, {}};
    sim.addRoute(result.route, post, base + result.path, [&account, &car, result](const SimRequest& request) {
        auto checked = checkRequest(request, result, account);
        if (auto* refusal = std::get_if<SimAnswer>(&checked))
            return *refusal;
        QMutexLocker lock(&car.mutex);
        // The iterator is not const because the query itself moves the command on, by lowering
        // `pending` and setting `applied`.
        const auto it = car.commands.find(std::get<Params>(checked).values.value(seqKey()));
        if (it == car.commands.end())
            return refuse(4041, QStringLiteral("指令不存在"));
        // With pending at 1, the first query answers 1008 and lowers it to 0, and the second gets
        // the result.
        if (it->pending > 0) {
            --it->pending;
            return refuse(1008, QStringLiteral("指令执行中"));
        }
        // A change is written once, by the first query that gets the result. Without `applied`,
        // asking again for 7001 would overwrite what 7002 has set since. Changes thus take effect
        // in the order the results are asked for, not the order the commands came in. A refused
        // command has status 1 and skips this.
        if (it->status == 0 && !it->applied) {
            for (auto member = it->change.begin(); member != it->change.end(); ++member)
                car.status.insert(member.key(), member.value());
            it->applied = true;
        }
        // The command status goes out as a JSON number, and the message is empty unless the car
        // refused.
        return accept(QJsonObject{{commandStatusKey(), it->status}, {commandMessageKey(), it->message}});
    });
}

QJsonObject answeredStatus(const QJsonObject& status, bool answerTime)
{
    if (!answerTime)
        return status;
    // The time is put into a copy, so the stored status keeps its own status time and shows it
    // again if reportsAnswerTime is switched off.
    QJsonObject answered = status;
    answered.insert(statusTimeKey(), Clock::current().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return answered;
}

// These values must agree with what the command tables store: "2" for a closed window or sunroof,
// "1" for the A/C when off. The odometer is a JSON number while the other values are texts, so
// readers have to cope with both.
QJsonObject parkedCarStatus()
{
    return {
        {doorLockKey(), QStringLiteral("0")},
        {engineStateKey(), QStringLiteral("0")},
        {sunroofStateKey(), QStringLiteral("2")},
        {windowFrontLeftKey(), QStringLiteral("2")},
        {windowFrontRightKey(), QStringLiteral("2")},
        {windowRearLeftKey(), QStringLiteral("2")},
        {windowRearRightKey(), QStringLiteral("2")},
        {doorFrontLeftOpenKey(), QStringLiteral("0")},
        {doorFrontRightOpenKey(), QStringLiteral("0")},
        {doorRearLeftOpenKey(), QStringLiteral("0")},
        {doorRearRightOpenKey(), QStringLiteral("0")},
        {trunkStateKey(), QStringLiteral("0")},
        {hoodStateKey(), QStringLiteral("0")},
        {driverSeatHeatKey(), QStringLiteral("0")},
        {passengerSeatHeatKey(), QStringLiteral("0")},
        {driverSeatVentKey(), QStringLiteral("0")},
        {extraSeatKey(), QStringLiteral("0")},
        {onlineKey(), QStringLiteral("1")},
        {statusTimeKey(), QStringLiteral("2026-01-01 08:00:00")},
        {latitudeKey(), QStringLiteral("31.230416")},
        {longitudeKey(), QStringLiteral("121.473701")},
        {fuelLevelKey(), QStringLiteral("45")},
        {rangeKey(), QStringLiteral("520")},
        {odometerKey(), 12345},
        {averageFuelKey(), QStringLiteral("8.6")},
        {airStateKey(), QStringLiteral("1")},
        {setTemperatureKey(), QStringLiteral("22.0")},
        {sunroofAuxStateKey(), QStringLiteral("0")},
        {tyrePressureFrontLeftKey(), QStringLiteral("2.5")},
        {tyrePressureFrontRightKey(), QStringLiteral("2.5")},
        {tyrePressureRearLeftKey(), QStringLiteral("2.4")},
        {tyrePressureRearRightKey(), QStringLiteral("2.4")},
        {tyreTemperatureFrontLeftKey(), QStringLiteral("24")},
        {tyreTemperatureFrontRightKey(), QStringLiteral("24")},
        {tyreTemperatureRearLeftKey(), QStringLiteral("23")},
        {tyreTemperatureRearRightKey(), QStringLiteral("23")},
    };
}

QJsonObject SimCar::startingStatus()
{
    // insert() replaces a member that is already there, so the values below win over the shared
    // ones: the average fuel use becomes "7.8" in place of "8.6".
    QJsonObject status = parkedCarStatus();
    status.insert(airStateKey(), QStringLiteral("1"));
    status.insert(setTemperatureKey(), QStringLiteral("22.0"));
    status.insert(sunroofAuxStateKey(), QStringLiteral("0"));
    status.insert(averageFuelKey(), QStringLiteral("7.8"));
    return status;
}

void SimCar::reset()
{
    // The mutex is not recursive, so a caller that already holds it would deadlock here.
    QMutexLocker lock(&mutex);
    // Assigns the SimCarState part alone, since a QMutex cannot be assigned; a new field belongs
    // in SimCarState if a reset should cover it. The fresh state has an empty status, hence the
    // next line. Numbering starts at 7001 again, so a seq from before the reset may later name a
    // different command.
    static_cast<SimCarState&>(*this) = SimCarState();
    status = startingStatus();
}

void SimCar::answerCommands(int queries, const QString& refusalText)
{
    QMutexLocker lock(&mutex);
    // With 0 the first result query already gets the result. An empty refusalText ends an earlier
    // refusal.
    pendingQueries = queries;
    refusal = refusalText;
}

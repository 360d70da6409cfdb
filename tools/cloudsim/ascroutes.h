#pragma once

#include "cloudsim/accountroutes.h"
#include "cloudsim/cloudsim.h"
#include "cloudsim/simaccount.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// What the simulated car behind the asc channel holds. A new one is the demo car as
// the fake cloud starts it, once addAscRoutes has filled in its status.
struct SimAscCarState {
    // The data object of the status answer. addAscRoutes fills in the starting status
    // when it is empty.
    QJsonObject status;
    // Trips by day ("yyyy-MM-dd"), as the trip list sends them.
    QHash<QString, QJsonArray> tripsByDay;
    // How many status reads after an accepted command still show the old state; the
    // next read shows the change. -1: the car never carries the command out.
    int readsBeforeChange = 1;
    // Commands are answered "A00082": another command is on its way to the car.
    bool busy = false;
    // When not empty, commands are refused with this result code and, when not empty,
    // refusalMessage under ascMessageKey.
    QString refusalCode;
    QString refusalMessage;
    // The status answers carry the time of the answer as the status time, as a car
    // that is online does (the demo car); otherwise the status's own.
    bool reportsAnswerTime = false;
    // VINs of the registrations received, in order.
    QStringList registeredVins;

    // The change of the last accepted command not yet shown, and the reads left before it is.
    std::optional<QJsonObject> pendingChange;
    int pendingReads = 0;
};

// The simulated car behind the asc channel. Handlers run on server threads: lock
// `mutex` around every access.
struct SimAscCar : SimAscCarState {
    mutable QMutex mutex;

    // The status the demo car starts with on this channel: parked and locked,
    // everything shut, the A/C running.
    static QJsonObject startingStatus();
    // Back to the demo car as the fake cloud starts it: the starting status, no trips,
    // no registrations, nothing pending, the change shown on the second read, not busy,
    // no refusal. Takes `mutex`.
    void reset();

    // How the cloud answers commands: busy, else refused when refusalCode is not empty.
    struct CommandAnswer {
        bool busy = false;
        QString refusalCode;
        QString refusalMessage;
    };
    // Sets the answer to the commands from now on. Takes `mutex`.
    void answerCommands(const CommandAnswer& answer);
};

// The asc signature of a received request, computed afresh from the body's members
// (ascending keys, texts as they are, integers as digits, Booleans as true/false).
QString simAscSignature(const QJsonObject& body, const QString& nonce, const QString& timestamp);

// The checks every asc request must pass, as a strict server makes them: the headers
// (Content-Type, the SDK token, the client value, a 32-character alphanumeric nonce, a
// decimal time stamp within ten minutes of the cloud's clock; the account's asdId
// header when withAsdId, none otherwise), a body that is a JSON object written
// compactly with ascending keys, the signature over it, and a nonce the route has not
// seen before (simreplay.h). The widget's command code writes its nonce in lower-case
// hex digits: with widgetForm no other nonce passes. Answers the body, or the refusal
// (SimRefusal::ascBadRequest, SimRefusal::ascBadSignature) with a message under
// ascMessageKey.
std::variant<QJsonObject, SimAnswer> checkAscRequest(const SimRequest& request, const SimAccount& account,
                                                     bool withAsdId, bool widgetForm = false);

// Routes of the asc channel, all POST:
//   "asc.status"    base parameters, no control token; answers "000000" and the car's
//                   status;
//   "asc.trips"     trips parameters; answers the trips of the day;
//   "asc.register"  registration parameters of an account's car with its ICCID and
//                   serial number; records the VIN and answers "000000";
//   "asc.lock", "asc.engine", "asc.windows", "asc.sunroof", "asc.seat",
//   "asc.climate", "asc.findCar", "asc.trunk", "asc.wheelHeat": the command
//                   parameters (flag "1", an account's VIN, a request id of 32 hex
//                   digits, "-" and the time stamp header) and the command's own pairs
//                   with their types and values; they need the account's control token.
//                   A command is answered "A00082" when the car is busy, refused when
//                   it has a refusal, else "A00079"; lock, engine, windows, sunroof
//                   and seat orders then change the status after readsBeforeChange reads.
// Other refusals: SimRefusal::ascBadRequest for a wrong member, SimRefusal::
// ascBadControlToken for a missing or wrong control token. account and car must
// outlive the server.
void addAscRoutes(CloudSim& sim, SimAccount& account, SimAscCar& car);

// The base under which the widget's command code reaches the asc service: the
// control-PIN service's base address without its last 7 characters.
QString simWidgetAscBaseURL();

// The asc routes the widget's command code uses, on the same car, under
// simWidgetAscBaseURL(): "widgetAsc.status" and the commands "widgetAsc.lock",
// "widgetAsc.engine", "widgetAsc.windows", "widgetAsc.sunroof", "widgetAsc.seat",
// "widgetAsc.climate", "widgetAsc.findCar" and "widgetAsc.trunk", answering as their
// "asc." twins. They check the widget's form: the asdId header on every request and a
// nonce of 32 lower-case hex digits. (The widget never registers the car and reads no
// trips.) account and car must outlive the server.
void addWidgetAscRoutes(CloudSim& sim, SimAccount& account, SimAscCar& car);

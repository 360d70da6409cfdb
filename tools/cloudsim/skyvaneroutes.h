#pragma once

#include "cloudsim/cloudsim.h"
#include "cloudsim/simaccount.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>

// The members both channels report for a parked, locked car with everything shut.
QJsonObject parkedCarStatus();

// What the simulated car behind the skyvane channel holds. A new one is the demo car
// as the fake cloud starts it, once addSkyvaneRoutes has filled in its status.
struct SimCarState {
    // A command the cloud has queued, by seq.
    struct Command {
        QJsonObject change; // status members the car sets once it has executed the command
        int pending = 0; // result queries still to answer "not yet"
        qint64 status = 0; // the result once executed: 0 done, 1 refused
        QString message; // the refusal text when status is 1
        bool applied = false;
    };

    // The vehicle status, status keys to values. addSkyvaneRoutes fills in the
    // starting status when it is empty.
    QJsonObject status;
    // Trips by day ("yyyy-MM-dd"); a day without an entry has no trips.
    QHash<QString, QJsonArray> tripsByDay;
    // Days whose trips answer only after this many milliseconds (a slow day).
    QHash<QString, int> tripsDelayMsByDay;
    // The status answers only after this many milliseconds (a slow read).
    int statusDelayMs = 0;
    // The status answers carry the time of the answer as the status time, as a car
    // that is online does (the demo car); otherwise the status's own.
    bool reportsAnswerTime = false;
    // How many result queries a new command answers with code 1008 ("not yet")
    // before its result is there.
    int pendingQueries = 1;
    // When not empty, the car refuses new commands: their result is status 1 with
    // this message, and the status stays as it was.
    QString refusal;

    qint64 nextSeq = 7001;
    QHash<QString, Command> commands;
};

// The simulated car behind the skyvane channel. Handlers run on server threads:
// lock `mutex` around every access.
struct SimCar : SimCarState {
    mutable QMutex mutex;

    // The status the demo car starts with: parked and locked, everything shut.
    static QJsonObject startingStatus();
    // Back to the demo car as the fake cloud starts it: the starting status, no trips,
    // no commands, results after one "not yet", no refusal. Takes `mutex`.
    void reset();
    // How the car answers new commands from now on: their result queries answer "not
    // yet" `queries` times, then the result, refused with refusalText when it is not
    // empty. Takes `mutex`.
    void answerCommands(int queries, const QString& refusalText);
};

// `status` as a status read answers it: with the time of the answer (the clock's now)
// as its status time when `answerTime`, else as it is.
QJsonObject answeredStatus(const QJsonObject& status, bool answerTime);

// Routes of the skyvane channel ("skyvane.status", "skyvane.trips", "skyvane.lock",
// "skyvane.engine", "skyvane.windows", "skyvane.sunroof", "skyvane.climate",
// "skyvane.findCar", "skyvane.trunk", "skyvane.result"). Like a strict server they
// refuse, with a result code and a message, any request whose Content-Type,
// time stamp (ten minutes off the cloud's clock or more), user id or SDK token header
// is wrong, whose envelope members are not exactly the five in their order with the
// fixed values, a 32-digit nonce and the request token recomputed over the inner text,
// whose inner parameters are not the operation's own in their order, all texts, whose
// dtspId or VIN are not the account's, or whose nonce the route has seen before.
// Commands answer a seq; the car executes a command when its result has been asked
// for past the pending queries, and its status changes then.
// account and car must outlive the server.
void addSkyvaneRoutes(CloudSim& sim, SimAccount& account, SimCar& car);

#pragma once

#include "cloud/session.h"

#include "async/cancellation.h"
#include "caraction/caraction.h"
#include "cloudcore/apierror.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

// One climate order. With a seat key it is a seat order.
struct AirOrder {
    bool on = false;
    QString temperature; // "%.1f" degrees, or "0"
    std::optional<QString> seatKey; // a seat status key
    std::optional<QString> seatValue; // "2" on, "0" off
    QList<QPair<QString, QString>> ascExtra; // sent on the asc channel only

    bool operator==(const AirOrder&) const = default;
};

// How a command that reached the cloud ended, when no error was thrown.
struct CommandOutcome {
    // Why the command failed as the car or the cloud reported it.
    std::optional<QString> failure;
    // The car's status once it showed the command (asc lock, engine, windows, sunroof).
    std::optional<QJsonObject> status;
};

// What a channel sends beyond what every channel does (lock, engine, windows, sunroof,
// find car, trunk, and the A/C, seat, temperature, front defrost and air purification
// orders).
struct ChannelCapabilities {
    bool tailgate = false;
    bool wheelHeat = false;
    bool oneKeyWarm = false;
    // Whether a climate order's extra pairs (front defrost, air purification) reach the
    // car; where they do not, such an order goes as the A/C order it carries.
    bool sendsClimateExtras = false;
    // Whether a seat order also carries the A/C's switch and temperature, so that a
    // sender keeps the A/C as it is by reading it first.
    bool seatOrderCarriesClimate = false;

    // Whether a call of this kind can be sent.
    bool supports(CarCall::Kind kind) const;
    bool operator==(const ChannelCapabilities&) const = default;
};

// The cloud as one signed-in car sees it through its command channel: its status, its
// trips, its commands with their results and its climate orders. One class per
// channel; which one serves a session is decided by forSession() and nowhere else.
//
// The calls hold copies of what they need: a channel may go while its calls run on.
// Cancellation ends every call with the TransportError of kind Cancelled.
class CarChannel {
public:
    // How a skyvane lock's result is read. The app's store waits for status 0 alone
    // and names the last status when unconfirmed; read like every other command, a
    // refusal with a message ends it at once and the unconfirmed text is plain.
    enum class LockPolling { untilDone, likeOtherCommands };

    // The channel the session's account commands through.
    static std::unique_ptr<CarChannel> forSession(Session session, LockPolling lockPolling = LockPolling::untilDone);

    virtual ~CarChannel();

    const Session& session() const { return m_session; }
    virtual ChannelCapabilities capabilities() const = 0;

    // The status dictionary.
    virtual QCoro::Task<QJsonObject> fetchStatus(CancellationToken cancel = {}) = 0;
    // The raw trips of one day ("yyyy-MM-dd").
    virtual QCoro::Task<QList<QJsonObject>> fetchTripItems(QString day, CancellationToken cancel = {}) = 0;
    // A command that is no climate order, up to the car's answer: the result the
    // channel reports for it, or the car's status once it shows it; find car, trunk,
    // tailgate and wheel heat end once the cloud accepted them. A call the channel
    // cannot send (capabilities()) throws an APIError and sends nothing. The control
    // token goes with the channels that take one.
    virtual QCoro::Task<CommandOutcome> command(CarCall call, std::optional<QString> controlToken,
                                                CancellationToken cancel = {}) = 0;
    // One climate order, up to the car's answer.
    virtual QCoro::Task<CommandOutcome> climate(AirOrder order, std::optional<QString> controlToken,
                                                CancellationToken cancel = {}) = 0;
    // The error of a call the channel cannot send.
    static APIError unsupportedError();

    // Ends once the work the channel started by itself has ended (at once when there
    // is none); `cancel` ends that work. Awaited by a run that must not end before its
    // requests do.
    virtual QCoro::Task<> settled(CancellationToken cancel = {});

protected:
    explicit CarChannel(Session session) : m_session(std::move(session)) { }
    // What command() answers for a call the channel cannot send.
    static QCoro::Task<CommandOutcome> unsupported();

private:
    Session m_session;
};

#pragma once

#include "cloud/session.h"

#include "async/cancellation.h"
#include "cloudcore/requestutils.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

// The enums of the commands.
struct CarCommand {
    Q_GADGET

public:
    // How the windows move.
    enum class WindowAction { Ventilate, Close, Open };
    Q_ENUM(WindowAction)
};

using WindowAction = CarCommand::WindowAction;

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

// The memo of the asc vehicle registration: the service is told the car's ICCID and
// unit serial number once per client, before its first status read or watched command.
// Lives and is used on one thread.
class AscRegistration {
public:
    // Ends a registration still in flight.
    ~AscRegistration();

    // Nothing for a car not on asc, for the VIN registered already, or without ICCID
    // or serial number; otherwise the VIN is remembered and the registration is sent
    // in the background, its answer and any error dropped. Returns at once.
    void registerIfNeeded(const Session& session);
    std::optional<QString> lastVin() const { return m_vin; }
    // Ends once the last registration started has ended (at once when there is
    // none); `cancel` ends that registration. Awaited once, by a run that must not
    // end before its request does.
    QCoro::Task<> settled(CancellationToken cancel = {});

private:
    std::optional<QString> m_vin;
    std::optional<QCoro::Task<>> m_sending;
    CancellationToken m_lifetime;
};

// The cloud as one signed-in car sees it: its status, its trips and every remote
// command, each sent on the session's channel, chosen here and nowhere else.
//
// skyvane commands answer a seq whose result is asked for 2 s later and then every
// 2 s, at most ten times; asc lock, engine, windows and sunroof watch the car's status
// until it shows the command (the cloud client's asc operations). Cancellation ends
// every call with the TransportError of kind Cancelled. The coroutines hold copies of
// what they need: a client may go while its calls run on.
class VehicleClient {
public:
    // How a skyvane lock's result is read. The app's store waits for status 0 alone
    // and names the last status when unconfirmed; read like every other command, a
    // refusal with a message ends it at once and the unconfirmed text is plain.
    enum class LockPolling { untilDone, likeOtherCommands };

    explicit VehicleClient(Session session, LockPolling lockPolling = LockPolling::untilDone);

    const Session& session() const { return m_session; }
    bool isAsc() const { return m_session.channel == ControlChannel::asc; }
    // The VIN the client registered (asc), if it did.
    std::optional<QString> registeredVin() const { return m_registration->lastVin(); }
    // Ends once the registration the client started has ended (see AscRegistration).
    QCoro::Task<> registrationSettled(CancellationToken cancel = {});

    // The status dictionary; on asc the registration is started first.
    QCoro::Task<QJsonObject> fetchStatus(CancellationToken cancel = {});
    // The raw trips of one day ("yyyy-MM-dd").
    QCoro::Task<QList<QJsonObject>> fetchTripItems(QString day, CancellationToken cancel = {});

    // The commands. The control token goes with asc commands only. Lock polls its
    // skyvane result as the client's LockPolling says.
    QCoro::Task<CommandOutcome> lock(bool lock, std::optional<QString> controlToken, CancellationToken cancel = {});
    QCoro::Task<CommandOutcome> engine(bool start, std::optional<QString> controlToken, CancellationToken cancel = {});
    QCoro::Task<CommandOutcome> windows(WindowAction action, std::optional<QString> controlToken,
                                        CancellationToken cancel = {});
    // operation: "1" open, "2" tilt, any other close.
    QCoro::Task<CommandOutcome> sunroof(QString operation, std::optional<QString> controlToken,
                                        CancellationToken cancel = {});
    // Done once the cloud accepted the command.
    QCoro::Task<CommandOutcome> findCar(std::optional<QString> controlToken, CancellationToken cancel = {});
    QCoro::Task<CommandOutcome> trunk(std::optional<QString> controlToken, CancellationToken cancel = {});
    QCoro::Task<CommandOutcome> air(AirOrder order, std::optional<QString> controlToken, CancellationToken cancel = {});
    // asc only (the caller checks the channel): the tailgate opens (else closes), the
    // steering-wheel heating switches on (else off); done once the cloud accepted it.
    QCoro::Task<> tailgate(bool open, std::optional<QString> controlToken, CancellationToken cancel = {});
    QCoro::Task<> wheelHeat(bool on, std::optional<QString> controlToken, CancellationToken cancel = {});

private:
    Session m_session;
    LockPolling m_lockPolling;
    std::shared_ptr<AscRegistration> m_registration;
};

// The wire form of a window action: the skyvane code, the asc code and the value all
// four asc window fields show once done.
struct WindowCodes {
    QString skyvane;
    QString asc;
    QString ascExpected;
};
WindowCodes windowCodes(WindowAction action);

// The asc parameter of a seat status key; other keys go as they are.
QString ascSeatKey(const QString& seatKey);
// An asc seat order: its one pair, nothing else of the order.
ParamList ascSeatParameters(const AirOrder& order);
// An asc climate order: both switches, the temperature, then the extra pairs.
ParamList ascClimateParameters(const AirOrder& order);

#include "store/storecommands.h"

#include "store/appstore.h"
#include "store/storeinternal.h"

#include "async/clock.h"
#include "async/detached.h"
#include "cloud/asd.h"
#include "cloud/controlpin.h"
#include "cloudcore/apierror.h"
#include "cloudcore/constants.h"
#include "preferences/settings.h"

#include <QPointer>
#include <QRegularExpression>

#include <chrono>
#include <cmath>
#include <utility>

bool isWellFormedPin(const QString& pin)
{
    static const QRegularExpression format(QRegularExpression::anchoredPattern(QStringLiteral("\\d{4,8}")),
                                           QRegularExpression::UseUnicodePropertiesOption);
    return format.match(pin).hasMatch();
}

namespace {

const QString kVerifyingText = QStringLiteral("正在验证车控密码…");
const QString kPinFormatText = QStringLiteral("PIN 为 4–8 位数字");
const QString kSavedPinRefusedText = QStringLiteral("已保存的车控密码不正确（可能已修改），已清除，请重新输入");

const QString kRunningSuffix = QStringLiteral("指令已下发，等待车辆执行…");
const QString kSuccessSuffix = QStringLiteral("成功");

constexpr qint64 kTokenMarginMs = 30000;

// The window actions and their rows in the action table.
constexpr std::pair<WindowAction, CarActionId> kWindowActions[] = {
    {WindowAction::Ventilate, CarActionId::vent},
    {WindowAction::Close, CarActionId::closeWindows},
    {WindowAction::Open, CarActionId::openWindows},
};

CarActionId windowActionId(WindowAction action)
{
    for (const auto& [window, id] : kWindowActions) {
        if (window == action)
            return id;
    }
    return CarActionId::closeWindows;
}

WindowAction windowActionOf(CarActionId id)
{
    for (const auto& [window, row] : kWindowActions) {
        if (row == id)
            return window;
    }
    return WindowAction::Close;
}

// The action a command runs; none for climate orders, which carry their own label.
std::optional<CarActionId> actionOf(const StoreCommands::Command& command)
{
    using Kind = StoreCommands::Command::Kind;
    switch (command.kind) {
    case Kind::lock:
        return command.on ? CarActionId::lock : CarActionId::unlock;
    case Kind::engine:
        return command.on ? CarActionId::start : CarActionId::stop;
    case Kind::window:
        return windowActionId(command.window);
    case Kind::sunroof:
        return CarActions::sunroofAction(command.op);
    case Kind::findCar:
        return CarActionId::find;
    case Kind::trunk:
        return CarActionId::trunk;
    case Kind::airOrders:
        break;
    }
    return std::nullopt;
}

} // namespace

// --- Command ---

StoreCommands::Command StoreCommands::Command::lock(bool lock)
{
    Command c;
    c.kind = Kind::lock;
    c.on = lock;
    return c;
}

StoreCommands::Command StoreCommands::Command::engine(bool start)
{
    Command c;
    c.kind = Kind::engine;
    c.on = start;
    return c;
}

StoreCommands::Command StoreCommands::Command::windows(WindowAction action)
{
    Command c;
    c.kind = Kind::window;
    c.window = action;
    return c;
}

StoreCommands::Command StoreCommands::Command::sunroof(QString op, QString name)
{
    Command c;
    c.kind = Kind::sunroof;
    c.op = std::move(op);
    c.name = std::move(name);
    return c;
}

StoreCommands::Command StoreCommands::Command::air(QList<AirOrder> orders, QString label)
{
    Command c;
    c.kind = Kind::airOrders;
    c.orders = std::move(orders);
    c.name = std::move(label);
    return c;
}

StoreCommands::Command StoreCommands::Command::findCar()
{
    Command c;
    c.kind = Kind::findCar;
    return c;
}

StoreCommands::Command StoreCommands::Command::trunk()
{
    Command c;
    c.kind = Kind::trunk;
    return c;
}

namespace {

// The value the command's climate orders give key, when one of them does.
std::optional<bool> climateSetting(const StoreCommands::Command& command, const QString& key)
{
    if (command.kind != StoreCommands::Command::Kind::airOrders)
        return std::nullopt;
    for (const AirOrder& order : command.orders)
        for (const auto& [name, value] : order.ascExtra)
            if (name == key)
                return value == u"1";
    return std::nullopt;
}

} // namespace

std::optional<bool> StoreCommands::frontDefrostSetting(const Command& command)
{
    return climateSetting(command, constants::ascDefrostKey());
}

std::optional<bool> StoreCommands::airPurifierSetting(const Command& command)
{
    return climateSetting(command, constants::ascPurifierKey());
}

// --- Creation ---

StoreCommands::StoreCommands(AppStore& store) : QObject(&store), m_store(store) { }

CancellationToken StoreCommands::workToken() const
{
    return m_store.workToken();
}

void StoreCommands::forgetAccount()
{
    m_runStarting = false;
    m_pinLoading = false;
    setPinVerifying(false);
    cancelPending();
    setPendingConfirm(std::nullopt);
    m_jtwToken.reset();
    m_jtwUntil.reset();
    setPinVerified(false);
    setDoorPhaseValue(DoorPhase::idle());
}

// --- Control PIN and token ---

QCoro::Task<> StoreCommands::verifyPin(QString pin, bool fromSaved)
{
    if (!m_store.session())
        co_return;
    if (!isWellFormedPin(pin)) {
        setPinError(kPinFormatText);
        co_return;
    }
    setPinVerifying(true);
    setPinError(std::nullopt);

    const Session session = *m_store.session();
    const CancellationToken work = workToken();
    std::optional<ControlToken> token;
    std::exception_ptr failure;
    try {
        const QString key = co_await fetchControlPublicKey(session, work);
        token = co_await verifyControlPin(session, pin, key, work);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (work.isCancelled())
        co_return; // logged out or gone: nothing changes

    if (token) {
        m_jtwToken = token->token;
        m_jtwUntil = Clock::current().now().addMSecs(token->expiresMs - kTokenMarginMs);
        setPinVerified(true);
        // The waiting command is taken before the sheet closes: the sheet's dismissal
        // cancels whatever still waits then.
        std::optional<Command> waiting = std::exchange(m_pendingCommand, std::nullopt);
        setPinSheetPresented(false);
        if (waiting) {
            co_await runGated(std::move(*waiting));
            if (work.isCancelled())
                co_return;
        }
        // The verification's running text never outlives it.
        if (m_doorPhase == DoorPhase::running(kVerifyingText))
            setDoorPhaseValue(DoorPhase::idle());
        setPinVerifying(false);
        co_return;
    }

    bool savedRefused = false;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        const auto* api = dynamic_cast<const APIError*>(&e);
        const bool refused = api && api->step() == QLatin1String(ControlPinStep::verify) && !api->code().isEmpty();
        if (isCancellation(e)) {
            cancelPending();
            setDoorPhaseValue(DoorPhase::idle());
        } else if (fromSaved && refused) {
            savedRefused = true;
        } else if (fromSaved) {
            // Not a refusal (no connection, no public key): the saved PIN stays, the
            // failure shows, and the command is dropped rather than left to run later.
            m_pendingCommand.reset();
            setDoorPhase(DoorPhase::failed(errorMessage(e)), failureHold);
        } else {
            setPinError(errorMessage(e));
        }
    }
    if (savedRefused) {
        // The command keeps waiting for the PIN typed next; the verifying text stays
        // (and the gate shut) until the keychain, on its own thread, let the PIN go.
        QCoro::Task<bool> deleting = m_store.savedPin()->remove();
        co_await std::move(deleting);
        if (work.isCancelled())
            co_return;
        setDoorPhaseValue(DoorPhase::idle());
        setPinError(kSavedPinRefusedText);
        setPinSheetPresented(true);
    }
    setPinVerifying(false);
}

bool StoreCommands::isControlTokenValid()
{
    if (m_jtwToken && m_jtwUntil && Clock::current().now() < *m_jtwUntil)
        return true;
    setPinVerified(false);
    return false;
}

// --- Requests ---

void StoreCommands::requestConfirmed(const QString& name, std::function<void(StoreCommands&)> action)
{
    request(name, false, std::move(action));
}

void StoreCommands::requestLockConfirmed(bool lock)
{
    requestAction(lock ? CarActionId::lock : CarActionId::unlock, true);
}

void StoreCommands::request(const QString& name, bool alwaysConfirm, std::function<void(StoreCommands&)> action)
{
    if (alwaysConfirm || Settings::instance().controlConfirm()) {
        QPointer<StoreCommands> self(this);
        setPendingConfirm(PendingConfirm{QUuid::createUuid(), name, [self, action] {
                                             if (self)
                                                 action(*self);
                                         }});
        return;
    }
    action(*this);
}

void StoreCommands::requestAction(CarActionId action)
{
    requestAction(action, false);
}

void StoreCommands::requestAction(CarActionId action, bool alwaysConfirm)
{
    request(CarActions::of(action).store.confirmName, alwaysConfirm,
            [action](StoreCommands& s) { s.startAction(action); });
}

void StoreCommands::startAction(CarActionId id)
{
    const CarAction& action = CarActions::of(id);
    const CarCall& call = action.call;
    switch (call.kind) {
    case CarCall::Kind::lock:
        return lockCommand(call.on);
    case CarCall::Kind::engine:
        return engineCommand(call.on);
    case CarCall::Kind::windows:
        return windowCommand(windowActionOf(id));
    case CarCall::Kind::sunroof:
        return sunroofCommand(call.code, action.store.runLabel);
    case CarCall::Kind::findCar:
        return findCarCommand();
    case CarCall::Kind::trunk:
        return trunkCommand();
    case CarCall::Kind::airConditioner:
        return airConditioner(action);
    case CarCall::Kind::seatHeat:
        return seatHeat(action);
    case CarCall::Kind::seatVent:
        return seatOption(seatStatusKey(VehicleStatus::Seat::DriverVent), call.on, action.store.runLabel);
    case CarCall::Kind::frontDefrost:
        return frontDefrost(action);
    case CarCall::Kind::airPurifier:
        return airPurifier(action);
    }
}

void StoreCommands::requestLock(bool lock)
{
    requestAction(lock ? CarActionId::lock : CarActionId::unlock);
}

void StoreCommands::requestEngine(bool start)
{
    requestAction(start ? CarActionId::start : CarActionId::stop);
}

void StoreCommands::requestFindCar()
{
    requestAction(CarActionId::find);
}

void StoreCommands::requestTrunk()
{
    requestAction(CarActionId::trunk);
}

void StoreCommands::requestWindows(WindowAction action)
{
    requestAction(windowActionId(action));
}

void StoreCommands::requestSunroof(const QString& op, const QString& name)
{
    requestConfirmed(CarActions::of(CarActions::sunroofAction(op)).store.confirmName,
                     [op, name](StoreCommands& s) { s.sunroofCommand(op, name); });
}

void StoreCommands::requestSeatHeat(bool on)
{
    requestAction(on ? CarActionId::seatHeatOn : CarActionId::seatHeatOff);
}

void StoreCommands::requestSeatOption(VehicleStatus::Seat seat, bool on, const QString& label)
{
    const QString key = seatStatusKey(seat);
    requestConfirmed((on ? QStringLiteral("开") : QStringLiteral("关")) + label, [key, on, label](StoreCommands& s) {
        s.seatOption(key, on, label + (on ? QStringLiteral("开启") : QStringLiteral("关闭")));
    });
}

void StoreCommands::requestFrontDefrost(bool on)
{
    requestAction(on ? CarActionId::defrostOn : CarActionId::defrostOff);
}

void StoreCommands::requestAirPurifier(bool on)
{
    requestAction(on ? CarActionId::purifierOn : CarActionId::purifierOff);
}

void StoreCommands::requestAirConditionerToggle()
{
    // Named by the status now; what it sends follows the status when it runs.
    requestConfirmed(CarActions::of(airConditionerToggle()).store.confirmName,
                     [](StoreCommands& s) { s.toggleAirConditioner(); });
}

void StoreCommands::setTemperature(double temperature)
{
    const QString t = QString::asprintf("%.1f", temperature);
    airCommand({AirOrder{true, t, std::nullopt, std::nullopt, {}}},
               QStringLiteral("温度调至 ") + t + QStringLiteral("°"));
}

void StoreCommands::confirmPending()
{
    std::optional<PendingConfirm> taken = m_pendingConfirm;
    setPendingConfirm(std::nullopt);
    if (taken && taken->run)
        taken->run();
}

void StoreCommands::confirmShown(const QString& id)
{
    if (m_pendingConfirm && m_pendingConfirm->id.toString() == id)
        confirmPending();
}

void StoreCommands::dismissPendingConfirm()
{
    setPendingConfirm(std::nullopt);
}

// --- Climate order builders ---

CarActionId StoreCommands::airConditionerToggle() const
{
    return m_store.status().airConditionerOn() ? CarActionId::acOff : CarActionId::acOn;
}

void StoreCommands::toggleAirConditioner()
{
    startAction(airConditionerToggle());
}

void StoreCommands::airConditioner(const CarAction& action)
{
    const bool on = action.call.on;
    airCommand(
        {AirOrder{on, on ? m_store.status().temperatureText() : QStringLiteral("0"), std::nullopt, std::nullopt, {}}},
        action.store.runLabel);
}

void StoreCommands::frontDefrost(const CarAction& action)
{
    const QString value = action.call.on ? QStringLiteral("1") : QStringLiteral("0");
    airCommand({AirOrder{true,
                         m_store.status().temperatureText(),
                         std::nullopt,
                         std::nullopt,
                         {{constants::ascDefrostKey(), value}}}},
               action.store.runLabel);
}

void StoreCommands::airPurifier(const CarAction& action)
{
    const VehicleStatus& status = m_store.status();
    const bool acOn = status.airConditionerOn();
    const QString value = action.call.on ? QStringLiteral("1") : QStringLiteral("0");
    airCommand({AirOrder{acOn,
                         acOn ? status.temperatureText() : QStringLiteral("0"),
                         std::nullopt,
                         std::nullopt,
                         {{constants::ascPurifierKey(), value}}}},
               action.store.runLabel);
}

void StoreCommands::seatHeat(const CarAction& action)
{
    const bool on = action.call.on;
    airCommand({makeSeatOrder(seatStatusKey(VehicleStatus::Seat::DriverHeat), on),
                makeSeatOrder(seatStatusKey(VehicleStatus::Seat::PassengerHeat), on)},
               action.store.runLabel);
}

void StoreCommands::seatOption(const QString& key, bool on, const QString& label)
{
    airCommand({makeSeatOrder(key, on)}, label);
}

AirOrder StoreCommands::makeSeatOrder(const QString& key, bool on) const
{
    const VehicleStatus& status = m_store.status();
    const bool acOn = status.airConditionerOn();
    return AirOrder{acOn,
                    acOn ? status.temperatureText() : QStringLiteral("0"),
                    key,
                    on ? QStringLiteral("2") : QStringLiteral("0"),
                    {}};
}

// --- The gate ---

void StoreCommands::lockCommand(bool lock)
{
    gate(Command::lock(lock));
}

void StoreCommands::engineCommand(bool start)
{
    gate(Command::engine(start));
}

void StoreCommands::windowCommand(WindowAction action)
{
    gate(Command::windows(action));
}

void StoreCommands::findCarCommand()
{
    gate(Command::findCar());
}

void StoreCommands::trunkCommand()
{
    gate(Command::trunk());
}

void StoreCommands::sunroofCommand(const QString& op, const QString& name)
{
    gate(Command::sunroof(op, name));
}

void StoreCommands::airCommand(QList<AirOrder> orders, const QString& label)
{
    gate(Command::air(std::move(orders), label));
}

bool StoreCommands::commandBusy() const
{
    return m_runStarting || m_pinLoading || m_doorPhase.kind == DoorPhaseKind::Running;
}

void StoreCommands::gate(Command command)
{
    if (!m_store.session() || commandBusy())
        return;
    if (isControlTokenValid()) {
        startDetached(runGated(std::move(command)), "command run");
        return;
    }
    // The sheet runs what it was opened for, never a command that slipped in under it.
    if (m_pinSheetPresented && m_pendingCommand)
        return;
    startDetached(gateWithSavedPin(std::move(command)), "saved PIN read");
}

QCoro::Task<> StoreCommands::gateWithSavedPin(Command command)
{
    // The keychain may keep the read waiting for seconds: it runs on the keychain's
    // thread, and the gate stays shut meanwhile, so that a second tap starts nothing.
    m_pinLoading = true;
    const CancellationToken work = workToken();
    QCoro::Task<std::optional<QString>> loading = m_store.savedPin()->load();
    std::optional<QString> savedPin = co_await std::move(loading);
    if (work.isCancelled())
        co_return; // logged out or gone meanwhile
    m_pinLoading = false;
    if (savedPin && !isWellFormedPin(*savedPin))
        savedPin.reset(); // its check would stop before the cloud, leaving "running" behind
    m_pendingCommand = std::move(command);
    if (!savedPin) {
        setPinError(std::nullopt);
        setPinSheetPresented(true);
        co_return;
    }
    publishRunning(kVerifyingText);
    startDetached(verifyPin(*savedPin, true), "saved PIN verification");
}

QCoro::Task<> StoreCommands::runGated(Command command)
{
    m_runStarting = true;
    const quint64 generation = ++m_runGeneration;
    const CancellationToken work = workToken();
    co_await runCommand(std::move(command));
    if (!work.isCancelled() && m_runGeneration == generation)
        m_runStarting = false;
}

// --- The runs ---
//
// Every await below is followed by a look at the account's work before the store is
// touched again: after logout, or once the store is gone, a run changes nothing.

namespace {

// Climate orders, one after the other; the first failure, or the end of the work,
// ends them.
QCoro::Task<CommandOutcome> sendOrders(VehicleClient* client, QList<AirOrder> orders,
                                       std::optional<QString> controlToken, CancellationToken work)
{
    CommandOutcome outcome;
    for (const AirOrder& order : orders) {
        outcome.failure = (co_await client->air(order, controlToken, work)).failure;
        if (outcome.failure || work.isCancelled())
            break;
    }
    co_return outcome;
}

} // namespace

QCoro::Task<> StoreCommands::runCommand(Command command)
{
    VehicleClient* client = m_store.client();
    if (!client)
        co_return;
    const CancellationToken work = workToken();
    const std::optional<QString> token = m_jtwToken;

    // What the run is called in its texts: climate orders by their label, the sunroof
    // by the name it was asked with, the others by their action.
    QString runningText;
    QString successText;
    if (command.kind == Command::Kind::airOrders) {
        runningText = command.name + kRunningSuffix;
        successText = command.name + kSuccessSuffix;
    } else {
        const std::optional<CarActionId> id = actionOf(command);
        if (!id)
            co_return;
        const CarAction& action = CarActions::of(*id);
        const QString label = command.kind == Command::Kind::sunroof ? command.name : action.store.runLabel;
        runningText = label.isEmpty() ? action.store.runningText : label + kRunningSuffix;
        successText = label.isEmpty() ? action.store.successText : label + kSuccessSuffix;
    }
    // Whether a status read follows success.
    const bool refreshAfter = command.kind != Command::Kind::findCar;
    std::function<QCoro::Task<CommandOutcome>()> send;
    switch (command.kind) {
    case Command::Kind::lock:
        send = [=] { return client->lock(command.on, token, work); };
        break;
    case Command::Kind::engine:
        send = [=] { return client->engine(command.on, token, work); };
        break;
    case Command::Kind::window:
        send = [=] { return client->windows(command.window, token, work); };
        break;
    case Command::Kind::sunroof:
        send = [=] { return client->sunroof(command.op, token, work); };
        break;
    case Command::Kind::findCar:
        send = [=] { return client->findCar(token, work); };
        break;
    case Command::Kind::trunk:
        send = [=] { return client->trunk(token, work); };
        break;
    case Command::Kind::airOrders:
        send = [=] { return sendOrders(client, command.orders, token, work); };
        break;
    }
    publishRunning(runningText);

    CommandOutcome outcome;
    try {
        outcome = co_await send();
    } catch (const std::exception& e) {
        if (!work.isCancelled()) {
            handleCommandError(e);
            emit commandFinished(command, false);
        }
        co_return;
    }
    if (work.isCancelled())
        co_return;

    if (outcome.failure) {
        setDoorPhase(DoorPhase::failed(*outcome.failure), failureHold);
        emit commandFinished(command, false);
        co_return;
    }
    if (outcome.status)
        m_store.setStatus(VehicleStatus::fromJson(*outcome.status));
    setDoorPhase(DoorPhase::success(successText), successHold);
    emit commandFinished(command, true);
    // A command that brought the car's status back needs no read of it.
    if (refreshAfter && !outcome.status)
        co_await m_store.refresh(false);
}

// --- Feedback ---

void StoreCommands::publishRunning(const QString& text)
{
    setDoorPhaseValue(DoorPhase::running(text));
    ++m_doorPhaseStamp;
}

void StoreCommands::setDoorPhase(const DoorPhase& phase, double holdSeconds)
{
    setDoorPhaseValue(phase);
    ++m_doorPhaseStamp;
    startDetached(resetDoorPhaseAfter(m_doorPhaseStamp, std::llround(holdSeconds * 1000)), "door phase reset");
}

void StoreCommands::setDoorPhase(DoorPhaseKind kind, const QString& text, double holdSeconds)
{
    setDoorPhase(DoorPhase{kind, kind == DoorPhaseKind::Idle ? QString() : text}, holdSeconds);
}

QCoro::Task<> StoreCommands::resetDoorPhaseAfter(qint64 stamp, qint64 holdMs)
{
    const CancellationToken lifetime = m_store.lifetimeToken();
    co_await Clock::current().sleep(std::chrono::milliseconds(holdMs), lifetime);
    if (lifetime.isCancelled())
        co_return; // the store is gone
    if (m_doorPhaseStamp == stamp)
        setDoorPhaseValue(DoorPhase::idle());
}

void StoreCommands::handleCommandError(const std::exception& error)
{
    if (isCancellation(error)) {
        setDoorPhaseValue(DoorPhase::idle());
        return;
    }
    setDoorPhase(DoorPhase::failed(errorMessage(error)), failureHold);
}

void StoreCommands::cancelPending()
{
    m_pendingCommand.reset();
    setPinSheetPresented(false);
    setPinError(std::nullopt);
}

// --- Setters ---

void StoreCommands::setDoorPhaseValue(const DoorPhase& phase)
{
    m_runStarting = false;
    if (m_doorPhase == phase)
        return;
    m_doorPhase = phase;
    emit doorPhaseChanged();
}

void StoreCommands::setPinSheetPresented(bool presented)
{
    storeinternal::assignAndNotify(this, m_pinSheetPresented, presented, &StoreCommands::pinSheetPresentedChanged);
}

void StoreCommands::setPinError(std::optional<QString> text)
{
    storeinternal::assignAndNotify(this, m_pinError, std::move(text), &StoreCommands::pinErrorChanged);
}

void StoreCommands::setPinVerifying(bool value)
{
    storeinternal::assignAndNotify(this, m_pinVerifying, value, &StoreCommands::pinVerifyingChanged);
}

void StoreCommands::setPinVerified(bool value)
{
    storeinternal::assignAndNotify(this, m_pinVerified, value, &StoreCommands::pinVerifiedChanged);
}

void StoreCommands::setPendingConfirm(std::optional<PendingConfirm> confirm)
{
    if (!m_pendingConfirm && !confirm)
        return;
    m_pendingConfirm = std::move(confirm);
    emit pendingConfirmChanged();
}

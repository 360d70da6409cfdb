#include "store/storecommands.h"

#include "store/appstore.h"
#include "store/storeinternal.h"

#include "async/clock.h"
#include "async/detached.h"
#include "cloud/asd.h"
#include "cloud/controlpin.h"
#include "cloudcore/apierror.h"
#include "cloudcore/channelforms.h"
#include "cloudcore/constants.h"
#include "preferences/settings.h"

#include <QPointer>

#include <chrono>
#include <cmath>
#include <utility>

namespace {

const QString kVerifyingText = QStringLiteral("正在验证车控密码…");
const QString kPinFormatText = QStringLiteral("PIN 为 4–8 位数字");
const QString kSavedPinRefusedText = QStringLiteral("已保存的车控密码不正确（可能已修改），已清除，请重新输入");

const QString kRunningSuffix = QStringLiteral("指令已下发，等待车辆执行…");
const QString kSuccessSuffix = QStringLiteral("成功");

constexpr qint64 kTokenMarginMs = 30000;

} // namespace

QString StoreCommands::runLabel(const ActionRun& run)
{
    const QString& label = CarActions::of(run.action).store.runLabel;
    if (run.action == CarActionId::setTemperature && !run.orders.isEmpty())
        return label.arg(run.orders.first().temperature);
    return label;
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
        std::optional<ActionRun> waiting = std::exchange(m_pendingRun, std::nullopt);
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
            m_pendingRun.reset();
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

void StoreCommands::requestAction(CarActionId action, bool alwaysConfirm)
{
    request(CarActions::of(action).store.confirmName, alwaysConfirm,
            [action](StoreCommands& s) { s.startAction(action); });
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

void StoreCommands::requestAirConditionerToggle()
{
    // Named by the status now; what it sends follows the status when it starts.
    request(CarActions::of(airConditionerToggle()).store.confirmName, false,
            [](StoreCommands& s) { s.startAction(s.airConditionerToggle()); });
}

void StoreCommands::setTemperature(double temperature)
{
    const QString t = QString::asprintf("%.1f", temperature);
    gate({CarActionId::setTemperature, {AirOrder{.on = true, .temperature = t}}});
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

// --- Climate orders (read the status when the action starts) ---

CarActionId StoreCommands::airConditionerToggle() const
{
    return m_store.status().airConditionerOn() ? CarActionId::acOff : CarActionId::acOn;
}

QList<AirOrder> StoreCommands::climateOrders(const CarAction& action) const
{
    const VehicleStatus& status = m_store.status();
    const bool acOn = status.airConditionerOn();
    const bool on = action.call.on;
    const QString flag = on ? QStringLiteral("1") : QStringLiteral("0");
    const QString keptTemperature = acOn ? status.temperatureText() : QStringLiteral("0");
    switch (action.call.kind) {
    case CarCall::Kind::airConditioner:
        return {AirOrder{.on = on, .temperature = on ? status.temperatureText() : QStringLiteral("0")}};
    case CarCall::Kind::seatHeat:
        return {makeSeatOrder(VehicleStatus::Seat::DriverHeat, on),
                makeSeatOrder(VehicleStatus::Seat::PassengerHeat, on)};
    case CarCall::Kind::seatVent:
        return {makeSeatOrder(VehicleStatus::Seat::DriverVent, on)};
    case CarCall::Kind::frontDefrost:
        return {AirOrder{.on = true,
                         .temperature = status.temperatureText(),
                         .ascExtra = {{constants::ascDefrostKey(), flag}}}};
    case CarCall::Kind::airPurifier:
        return {
            AirOrder{.on = acOn, .temperature = keptTemperature, .ascExtra = {{constants::ascPurifierKey(), flag}}}};
    case CarCall::Kind::oneKeyWarm:
        // Both switches on, also to switch the warm-up off.
        return {AirOrder{.on = true,
                         .temperature = status.temperatureText(),
                         .ascExtra = {{constants::ascOneKeyWarmKey(), flag}}}};
    case CarCall::Kind::temperature:
        return {AirOrder{.on = true, .temperature = status.temperatureText()}};
    default:
        break;
    }
    return {};
}

AirOrder StoreCommands::makeSeatOrder(VehicleStatus::Seat seat, bool on) const
{
    const VehicleStatus& status = m_store.status();
    const bool acOn = status.airConditionerOn();
    return AirOrder{.on = acOn,
                    .temperature = acOn ? status.temperatureText() : QStringLiteral("0"),
                    .seatKey = seatStatusKey(seat),
                    .seatValue = on ? QStringLiteral("2") : QStringLiteral("0")};
}

// --- The gate ---

void StoreCommands::startAction(CarActionId id)
{
    const CarAction& action = CarActions::of(id);
    gate({id, action.call.isClimate() ? climateOrders(action) : QList<AirOrder>()});
}

bool StoreCommands::commandBusy() const
{
    return m_runStarting || m_pinLoading || m_doorPhase.kind == DoorPhaseKind::Running;
}

void StoreCommands::gate(ActionRun run)
{
    if (!m_store.session() || commandBusy())
        return;
    if (isControlTokenValid()) {
        startDetached(runGated(std::move(run)), "command run");
        return;
    }
    // The sheet runs what it was opened for, never an action that slipped in under it.
    if (m_pinSheetPresented && m_pendingRun)
        return;
    startDetached(gateWithSavedPin(std::move(run)), "saved PIN read");
}

QCoro::Task<> StoreCommands::gateWithSavedPin(ActionRun run)
{
    // The keychain may keep the read waiting, for the owner to unlock the keyring among
    // others: it runs on a keychain lane, and the gate stays shut meanwhile, so that a
    // second tap starts nothing.
    m_pinLoading = true;
    const CancellationToken work = workToken();
    QCoro::Task<Keychain::Read<QString>> loading = m_store.savedPin()->load();
    const Keychain::Read<QString> read = co_await std::move(loading);
    if (work.isCancelled())
        co_return; // logged out or gone meanwhile
    m_pinLoading = false;
    // A saved PIN the keychain would not hand over (the owner left the keyring locked) is
    // no saved PIN: the sheet asks for it.
    std::optional<QString> savedPin = read.value;
    if (savedPin && !isWellFormedPin(*savedPin))
        savedPin.reset(); // its check would stop before the cloud, leaving "running" behind
    m_pendingRun = std::move(run);
    if (!savedPin) {
        setPinError(std::nullopt);
        setPinSheetPresented(true);
        co_return;
    }
    publishRunning(kVerifyingText);
    startDetached(verifyPin(*savedPin, true), "saved PIN verification");
}

QCoro::Task<> StoreCommands::runGated(ActionRun run)
{
    m_runStarting = true;
    const quint64 generation = ++m_runGeneration;
    const CancellationToken work = workToken();
    co_await runAction(std::move(run));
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
QCoro::Task<CommandOutcome> sendOrders(CarChannel* channel, QList<AirOrder> orders, std::optional<QString> controlToken,
                                       CancellationToken work)
{
    CommandOutcome outcome;
    for (const AirOrder& order : orders) {
        outcome.failure = (co_await channel->climate(order, controlToken, work)).failure;
        if (outcome.failure || work.isCancelled())
            break;
    }
    co_return outcome;
}

} // namespace

QCoro::Task<> StoreCommands::runAction(ActionRun run)
{
    CarChannel* channel = m_store.channel();
    if (!channel)
        co_return;
    const CancellationToken work = workToken();
    const std::optional<QString> token = m_jtwToken;
    const CarAction& action = CarActions::of(run.action);

    const QString label = runLabel(run);
    const QString runningText = label.isEmpty() ? action.store.runningText : label + kRunningSuffix;
    const QString successText = label.isEmpty() ? action.store.successText : label + kSuccessSuffix;
    // Whether a status read follows success.
    const bool refreshAfter = action.call.kind != CarCall::Kind::findCar;
    publishRunning(runningText);

    CommandOutcome outcome;
    try {
        if (!channel->capabilities().supports(action.call.kind))
            throw CarChannel::unsupportedError();
        if (action.call.isClimate())
            outcome = co_await sendOrders(channel, run.orders, token, work);
        else
            outcome = co_await channel->command(action.call, token, work);
    } catch (const std::exception& e) {
        if (!work.isCancelled()) {
            handleCommandError(e);
            emit commandFinished(run, false);
        }
        co_return;
    }
    if (work.isCancelled())
        co_return;

    if (outcome.failure) {
        setDoorPhase(DoorPhase::failed(*outcome.failure), failureHold);
        emit commandFinished(run, false);
        co_return;
    }
    if (outcome.status)
        m_store.setStatus(VehicleStatus::fromJson(*outcome.status));
    setDoorPhase(DoorPhase::success(successText), successHold);
    emit commandFinished(run, true);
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
    m_pendingRun.reset();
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

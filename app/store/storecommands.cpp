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

namespace {

const QString kVerifyingText = QStringLiteral("正在验证车控密码…");
const QString kPinFormatText = QStringLiteral("PIN 为 4–8 位数字");
const QString kSavedPinRefusedText = QStringLiteral("已保存的车控密码不正确（可能已修改），已清除，请重新输入");

const QString kRunningSuffix = QStringLiteral("指令已下发，等待车辆执行…");
const QString kSuccessSuffix = QStringLiteral("成功");

constexpr qint64 kTokenMarginMs = 30000;

// 4 to 8 decimal digits (any the Unicode database counts as decimal), the whole text:
// a final line feed does not pass.
bool isWellFormedPin(const QString& pin)
{
    static const QRegularExpression format(QRegularExpression::anchoredPattern(QStringLiteral("\\d{4,8}")),
                                           QRegularExpression::UseUnicodePropertiesOption);
    return format.match(pin).hasMatch();
}

QString windowLabel(WindowAction action)
{
    switch (action) {
    case WindowAction::Ventilate:
        return QStringLiteral("车窗通风");
    case WindowAction::Open:
        return QStringLiteral("车窗全开");
    case WindowAction::Close:
        break;
    }
    return QStringLiteral("车窗关闭");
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

    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        const auto* api = dynamic_cast<const APIError*>(&e);
        const bool refused = api && api->step() == QLatin1String(ControlPinStep::verify) && !api->code().isEmpty();
        if (isCancellation(e)) {
            cancelPending();
            setDoorPhaseValue(DoorPhase::idle());
        } else if (fromSaved && refused) {
            // The command keeps waiting for the PIN typed next.
            deleteControlPin();
            setDoorPhaseValue(DoorPhase::idle());
            setPinError(kSavedPinRefusedText);
            setPinSheetPresented(true);
        } else if (fromSaved) {
            // Not a refusal (no connection, no public key): the saved PIN stays, the
            // failure shows, and the command is dropped rather than left to run later.
            m_pendingCommand.reset();
            setDoorPhase(DoorPhase::failed(errorMessage(e)), failureHold);
        } else {
            setPinError(errorMessage(e));
        }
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
    request(lock ? QStringLiteral("上锁") : QStringLiteral("解锁"), true,
            [lock](StoreCommands& s) { s.lockCommand(lock); });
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

void StoreCommands::requestLock(bool lock)
{
    requestConfirmed(lock ? QStringLiteral("上锁") : QStringLiteral("解锁"),
                     [lock](StoreCommands& s) { s.lockCommand(lock); });
}

void StoreCommands::requestEngine(bool start)
{
    requestConfirmed(start ? QStringLiteral("启动") : QStringLiteral("熄火"),
                     [start](StoreCommands& s) { s.engineCommand(start); });
}

void StoreCommands::requestFindCar()
{
    requestConfirmed(QStringLiteral("寻车"), [](StoreCommands& s) { s.findCarCommand(); });
}

void StoreCommands::requestTrunk()
{
    requestConfirmed(QStringLiteral("开后备箱"), [](StoreCommands& s) { s.trunkCommand(); });
}

void StoreCommands::requestWindows(WindowAction action)
{
    QString name;
    switch (action) {
    case WindowAction::Ventilate:
        name = QStringLiteral("车窗通风");
        break;
    case WindowAction::Close:
        name = QStringLiteral("关闭车窗");
        break;
    case WindowAction::Open:
        name = QStringLiteral("开车窗");
        break;
    }
    requestConfirmed(name, [action](StoreCommands& s) { s.windowCommand(action); });
}

void StoreCommands::requestSunroof(const QString& op, const QString& name)
{
    const QString title = op == u"1" ? QStringLiteral("开天窗")
        : op == u"2"                 ? QStringLiteral("天窗翘起")
                                     : QStringLiteral("关天窗");
    requestConfirmed(title, [op, name](StoreCommands& s) { s.sunroofCommand(op, name); });
}

void StoreCommands::requestSeatHeat(bool on)
{
    requestConfirmed(on ? QStringLiteral("开座椅加热") : QStringLiteral("关座椅加热"),
                     [on](StoreCommands& s) { s.seatHeat(on); });
}

void StoreCommands::requestSeatOption(VehicleStatus::Seat seat, bool on, const QString& label)
{
    const QString key = seatStatusKey(seat);
    requestConfirmed((on ? QStringLiteral("开") : QStringLiteral("关")) + label,
                     [key, on, label](StoreCommands& s) { s.seatOption(key, on, label); });
}

void StoreCommands::requestFrontDefrost(bool on)
{
    requestConfirmed(on ? QStringLiteral("开前除霜") : QStringLiteral("关前除霜"),
                     [on](StoreCommands& s) { s.frontDefrost(on); });
}

void StoreCommands::requestAirPurifier(bool on)
{
    requestConfirmed(on ? QStringLiteral("开空气净化") : QStringLiteral("关空气净化"),
                     [on](StoreCommands& s) { s.airPurifier(on); });
}

void StoreCommands::requestAirConditionerToggle()
{
    requestConfirmed(m_store.status().airConditionerOn() ? QStringLiteral("关空调") : QStringLiteral("开空调"),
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

void StoreCommands::dismissPendingConfirm()
{
    setPendingConfirm(std::nullopt);
}

// --- Climate order builders ---

void StoreCommands::toggleAirConditioner()
{
    const VehicleStatus& status = m_store.status();
    if (status.airConditionerOn())
        airCommand({AirOrder{false, QStringLiteral("0"), std::nullopt, std::nullopt, {}}}, QStringLiteral("空调关闭"));
    else
        airCommand({AirOrder{true, status.temperatureText(), std::nullopt, std::nullopt, {}}},
                   QStringLiteral("空调开启"));
}

void StoreCommands::frontDefrost(bool on)
{
    const QString value = on ? QStringLiteral("1") : QStringLiteral("0");
    airCommand({AirOrder{true,
                         m_store.status().temperatureText(),
                         std::nullopt,
                         std::nullopt,
                         {{constants::ascDefrostKey(), value}}}},
               on ? QStringLiteral("前除霜开启") : QStringLiteral("前除霜关闭"));
}

void StoreCommands::airPurifier(bool on)
{
    const VehicleStatus& status = m_store.status();
    const bool acOn = status.airConditionerOn();
    const QString value = on ? QStringLiteral("1") : QStringLiteral("0");
    airCommand({AirOrder{acOn,
                         acOn ? status.temperatureText() : QStringLiteral("0"),
                         std::nullopt,
                         std::nullopt,
                         {{constants::ascPurifierKey(), value}}}},
               on ? QStringLiteral("空气净化开启") : QStringLiteral("空气净化关闭"));
}

void StoreCommands::seatHeat(bool on)
{
    airCommand({makeSeatOrder(seatStatusKey(VehicleStatus::Seat::DriverHeat), on),
                makeSeatOrder(seatStatusKey(VehicleStatus::Seat::PassengerHeat), on)},
               QStringLiteral("座椅加热") + (on ? QStringLiteral("开启") : QStringLiteral("关闭")));
}

void StoreCommands::seatOption(const QString& key, bool on, const QString& label)
{
    airCommand({makeSeatOrder(key, on)}, label + (on ? QStringLiteral("开启") : QStringLiteral("关闭")));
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
    return m_runStarting || m_doorPhase.kind == DoorPhaseKind::Running;
}

void StoreCommands::gate(Command command)
{
    if (!m_store.session() || commandBusy())
        return;
    if (isControlTokenValid()) {
        startDetached(runGated(std::move(command)), "command run");
        return;
    }
    std::optional<QString> savedPin = loadControlPin();
    if (savedPin && !isWellFormedPin(*savedPin))
        savedPin.reset(); // its check would stop before the cloud, leaving "running" behind
    // Only one command waits: the one asked for last.
    m_pendingCommand = std::move(command);
    if (!savedPin) {
        setPinError(std::nullopt);
        setPinSheetPresented(true);
        return;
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

QCoro::Task<> StoreCommands::runCommand(Command command)
{
    if (command.kind == Command::Kind::airOrders)
        return runAirOrders(std::move(command));
    return runOne(std::move(command));
}

// --- The runs ---
//
// Every await below is followed by a look at the account's work before the store is
// touched again: after logout, or once the store is gone, a run changes nothing.

QCoro::Task<> StoreCommands::runOne(Command command)
{
    VehicleClient* client = m_store.client();
    if (!client)
        co_return;
    const CancellationToken work = workToken();
    const std::optional<QString> token = m_jtwToken;

    // What the run is called in its texts, and whether a status read follows success.
    QString label;
    QString runningText;
    QString successText;
    bool refreshAfter = true;
    std::function<QCoro::Task<CommandOutcome>()> send;
    switch (command.kind) {
    case Command::Kind::lock:
        label = command.on ? QStringLiteral("上锁") : QStringLiteral("解锁");
        send = [=] { return client->lock(command.on, token, work); };
        break;
    case Command::Kind::engine:
        label = command.on ? QStringLiteral("启动") : QStringLiteral("熄火");
        send = [=] { return client->engine(command.on, token, work); };
        break;
    case Command::Kind::window:
        label = windowLabel(command.window);
        send = [=] { return client->windows(command.window, token, work); };
        break;
    case Command::Kind::sunroof:
        label = command.name;
        send = [=] { return client->sunroof(command.op, token, work); };
        break;
    case Command::Kind::findCar:
        runningText = QStringLiteral("寻车指令已下发…");
        successText = QStringLiteral("寻车成功");
        refreshAfter = false;
        send = [=] { return client->findCar(token, work); };
        break;
    case Command::Kind::trunk:
        runningText = QStringLiteral("后备箱解锁指令已下发…");
        successText = QStringLiteral("后备箱已解锁");
        send = [=] { return client->trunk(token, work); };
        break;
    case Command::Kind::airOrders:
        co_return;
    }
    if (!label.isEmpty()) {
        runningText = label + kRunningSuffix;
        successText = label + kSuccessSuffix;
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

QCoro::Task<> StoreCommands::runAirOrders(Command command)
{
    VehicleClient* client = m_store.client();
    if (!client)
        co_return;
    const CancellationToken work = workToken();
    const std::optional<QString> controlToken = m_jtwToken;
    const QString& label = command.name;
    publishRunning(label + kRunningSuffix);

    std::optional<QString> failure;
    try {
        for (const AirOrder& order : command.orders) {
            failure = (co_await client->air(order, controlToken, work)).failure;
            if (failure || work.isCancelled())
                break;
        }
    } catch (const std::exception& e) {
        if (!work.isCancelled()) {
            handleCommandError(e);
            emit commandFinished(command, false);
        }
        co_return;
    }
    if (work.isCancelled())
        co_return;

    if (failure) {
        setDoorPhase(DoorPhase::failed(*failure), failureHold);
        emit commandFinished(command, false);
        co_return;
    }
    setDoorPhase(DoorPhase::success(label + kSuccessSuffix), successHold);
    emit commandFinished(command, true);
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

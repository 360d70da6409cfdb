#include "store/appstore.h"

#include "store/statusparsing.h"
#include "store/storeinternal.h"

#include "cloud/asccommands.h"
#include "cloud/ascrequest.h"
#include "cloud/asd.h"
#include "cloud/controlpin.h"
#include "cloud/login.h"
#include "cloud/skyvane.h"

#include "async/clock.h"
#include "cloudcore/apierror.h"
#include "cloudcore/constants.h"
#include "cloudcore/numbers.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "net/http.h"
#include "widgetconfig/widgetconfig.h"
#include "widgetreload/widgetreload.h"

#include <QPointer>
#include <QRegularExpression>

#include <chrono>
#include <cmath>
#include <utility>

using namespace storeinternal;

namespace {

const QString kVerifyingText = QStringLiteral("正在验证车控密码…");
const QString kPinFormatText = QStringLiteral("PIN 为 4–8 位数字");
const QString kSavedPinRefusedText = QStringLiteral("已保存的车控密码不正确（可能已修改），已清除，请重新输入");

const QString kConfirmKey = QStringLiteral("app.controlConfirm");

const QString kRunningSuffix = QStringLiteral("指令已下发，等待车辆执行…");
const QString kSuccessSuffix = QStringLiteral("成功");
const QString kUnconfirmedText = QStringLiteral("执行结果未确认");

constexpr qint64 kSuccessHoldMs = 2500;
constexpr qint64 kFailureHoldMs = 4000;
constexpr qint64 kTokenMarginMs = 30000;
constexpr auto kPollInterval = std::chrono::seconds(2);
constexpr int kMaxResultQueries = 10;

// 4 to 8 decimal digits (any the Unicode database counts as decimal).
bool isWellFormedPin(const QString& pin)
{
    static const QRegularExpression format(QStringLiteral("^\\d{4,8}$"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    return format.match(pin).hasMatch();
}

// The status keys of the four windows: front left, front right, rear left, rear right.
QStringList windowKeys()
{
    using namespace constants;
    return {windowFrontLeftKey(), windowFrontRightKey(), windowRearLeftKey(), windowRearRightKey()};
}

// The status read of the session's channel.
QCoro::Task<QJsonObject> fetchStatus(const Session& session, CancellationToken cancel)
{
    if (session.channel == ControlChannel::asc) {
        registerAscVehicleIfNeeded(session);
        return fetchVehicleStatusAsc(session, std::move(cancel));
    }
    return fetchVehicleStatus(session, std::move(cancel));
}

TransportError cancelledError()
{
    return TransportError(TransportError::Kind::Cancelled, QStringLiteral("请求已取消"));
}

// Asks for the result of a skyvane command every 2 s, at most ten times. Answers
// nothing once the car carried it out, else why the run fails: a refusal's message
// (not under lockRule, where only status 0 counts) or, after the tenth query, that
// the result is unconfirmed (under lockRule with the last status).
QCoro::Task<std::optional<QString>> pollCommandResult(Session session, QString seq, bool lockRule,
                                                      CancellationToken work)
{
    qint64 last = -1;
    for (int query = 0; query < kMaxResultQueries; ++query) {
        if (!co_await Clock::current().sleep(kPollInterval, work))
            throw cancelledError();
        const SkyvaneCommandResult result = co_await queryCommandResult(session, seq, work);
        if (result.status == 0)
            co_return std::nullopt;
        if (!lockRule && result.status == 1 && result.message)
            co_return result.message;
        last = result.status;
    }
    if (lockRule)
        co_return kUnconfirmedText + QStringLiteral("（result=") + QString::number(last) + QStringLiteral("）");
    co_return kUnconfirmedText;
}

// What a window action is called and sent as on each channel.
struct WindowCodes {
    QString label;
    QString skyvane;
    QString asc;
    QString ascExpected; // the state all four windows show once done
};

WindowCodes windowCodes(AppStore::WindowAction action)
{
    switch (action) {
    case AppStore::WindowAction::Ventilate:
        return {QStringLiteral("车窗通风"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1")};
    case AppStore::WindowAction::Open:
        return {QStringLiteral("车窗全开"), QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("3")};
    case AppStore::WindowAction::Close:
        break;
    }
    return {QStringLiteral("车窗关闭"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("2")};
}

// The value of a seat order: "0" when it has none.
QString seatValue(const AppStore::AirOrder& order)
{
    return order.seatValue.value_or(QStringLiteral("0"));
}

// The seat pair of a skyvane climate order: the seat key itself.
std::optional<SkyvaneSeat> skyvaneSeat(const AppStore::AirOrder& order)
{
    if (!order.seatKey)
        return std::nullopt;
    return SkyvaneSeat{*order.seatKey, seatValue(order)};
}

// The asc parameter of a seat status key; other keys go as they are.
QString ascSeatKey(const QString& seatKey)
{
    using namespace constants;
    if (seatKey == driverSeatHeatKey())
        return ascDriverSeatHeatKey();
    if (seatKey == passengerSeatHeatKey())
        return ascPassengerSeatHeatKey();
    if (seatKey == driverSeatVentKey())
        return ascDriverSeatVentKey();
    if (seatKey == extraSeatKey())
        return ascExtraSeatKey();
    return seatKey;
}

// An asc seat order: its one pair, nothing else of the order.
ParamList ascSeatParameters(const AppStore::AirOrder& order)
{
    ParamList pairs;
    pairs.append({ascSeatKey(order.seatKey.value_or(QString())), seatValue(order)});
    return pairs;
}

// An asc climate order: both switches, the temperature, then the extra pairs.
ParamList ascClimateParameters(const AppStore::AirOrder& order)
{
    using namespace constants;
    const QString on = order.on ? QStringLiteral("1") : QStringLiteral("0");
    ParamList pairs;
    pairs.append({airSwitchKey(), on});
    pairs.append({ascAirSwitchKeyB(), on});
    pairs.append({ascTemperatureKey(), order.temperature});
    for (const auto& [key, value] : order.ascExtra)
        pairs.append({key, value});
    return pairs;
}

} // namespace

bool isCancellation(const std::exception& error)
{
    const auto* transport = dynamic_cast<const TransportError*>(&error);
    return transport && transport->isCancellation();
}

QString errorMessage(const std::exception& error)
{
    if (const auto* api = dynamic_cast<const APIError*>(&error))
        return api->message();
    if (const auto* transport = dynamic_cast<const TransportError*>(&error))
        return transport->message();
    return QString::fromUtf8(error.what());
}

// --- Command ---

AppStore::Command AppStore::Command::lock(bool lock)
{
    Command c;
    c.kind = Kind::lock;
    c.on = lock;
    return c;
}

AppStore::Command AppStore::Command::engine(bool start)
{
    Command c;
    c.kind = Kind::engine;
    c.on = start;
    return c;
}

AppStore::Command AppStore::Command::windows(WindowAction action)
{
    Command c;
    c.kind = Kind::window;
    c.window = action;
    return c;
}

AppStore::Command AppStore::Command::sunroof(QString op, QString name)
{
    Command c;
    c.kind = Kind::sunroof;
    c.op = std::move(op);
    c.name = std::move(name);
    return c;
}

AppStore::Command AppStore::Command::air(QList<AirOrder> orders, QString label)
{
    Command c;
    c.kind = Kind::airOrders;
    c.orders = std::move(orders);
    c.name = std::move(label);
    return c;
}

AppStore::Command AppStore::Command::findCar()
{
    Command c;
    c.kind = Kind::findCar;
    return c;
}

AppStore::Command AppStore::Command::trunk()
{
    Command c;
    c.kind = Kind::trunk;
    return c;
}

// --- Creation ---

AppStore::AppStore(QObject* parent) : QObject(parent)
{
    // Saves of the widget catalogues reload the widget too.
    static const bool reloaderSet = [] {
        setWidgetTimelineReloader(&reloadAllWidgetTimelines);
        return true;
    }();
    Q_UNUSED(reloaderSet);

    m_session = loadStoredSession();

    const Defaults& defaults = Defaults::standard();
    if (const auto points = defaults.integerValue(kPointsKey))
        m_checkin.points = *points;
    if (const auto streak = defaults.integerValue(kStreakKey))
        m_checkin.streak = *streak;
    if (defaults.stringValue(kSuccessDayKey) == todayText())
        m_checkin.phase = CheckinInfo::Phase::Signed;

    if (m_session) {
        syncSharedCredentials(*m_session);
        setSharedCredentialsPin(loadControlPin());
        refresh(false);
    }
}

AppStore::~AppStore()
{
    // The lifetime first: a login resumed by the cancelled work then sees the store going.
    m_lifetime.cancel();
    m_work.cancel();
}

// --- Session and status reading ---

QString AppStore::phone() const
{
    return m_session ? m_session->phone : QString();
}

QString AppStore::vin() const
{
    return m_session ? m_session->vin : QString();
}

QString AppStore::carName() const
{
    return m_session ? m_session->carName : QString();
}

QString AppStore::plate() const
{
    return m_session ? m_session->plate : QString();
}

bool AppStore::isAscChannel() const
{
    return m_session && m_session->channel == ControlChannel::asc;
}

QVariantMap AppStore::conditionMap() const
{
    return m_condition ? m_condition->toVariantMap() : QVariantMap();
}

QString AppStore::conditionValue(const QString& key) const
{
    if (!m_condition)
        return QStringLiteral("-");
    return statusValueText(m_condition->value(key));
}

bool AppStore::isAnyWindowOpen() const
{
    for (const QString& key : windowKeys()) {
        const QString v = conditionValue(key);
        if (v == u"1" || v == u"3" || v == u"5" || v == u"6")
            return true;
    }
    return false;
}

bool AppStore::isAnyWindowVented() const
{
    for (const QString& key : windowKeys())
        if (conditionValue(key) == u"1")
            return true;
    return false;
}

bool AppStore::isAnyWindowFullyOpen() const
{
    for (const QString& key : windowKeys())
        if (conditionValue(key) == u"3")
            return true;
    return false;
}

bool AppStore::isDriverSeatVentOn() const
{
    return parseDecimalInteger(conditionValue(constants::driverSeatVentKey())).value_or(0) > 0;
}

bool AppStore::isDriverSeatHeatOn() const
{
    return parseDecimalInteger(conditionValue(constants::driverSeatHeatKey())).value_or(0) > 0;
}

bool AppStore::isPassengerSeatHeatOn() const
{
    return parseDecimalInteger(conditionValue(constants::passengerSeatHeatKey())).value_or(0) > 0;
}

QString AppStore::currentTemperatureText() const
{
    const double t = parseDecimalDouble(conditionValue(constants::setTemperatureKey())).value_or(20.0);
    return QString::asprintf("%.1f", t);
}

std::optional<AppStore::Coordinate> AppStore::carCoordinate() const
{
    const auto lat = parseDecimalDouble(conditionValue(constants::latitudeKey()));
    const auto lon = parseDecimalDouble(conditionValue(constants::longitudeKey()));
    if (!lat || !lon)
        return std::nullopt;
    // Written so that NaN is refused too.
    if (!(std::abs(*lat) <= 90) || !(std::abs(*lon) <= 180))
        return std::nullopt;
    if (*lat == 0 && *lon == 0)
        return std::nullopt;
    return Coordinate{*lat, *lon};
}

QVariant AppStore::carCoordinateValue() const
{
    const auto c = carCoordinate();
    if (!c)
        return {};
    return QVariantMap{{QStringLiteral("latitude"), c->latitude}, {QStringLiteral("longitude"), c->longitude}};
}

QVariant AppStore::checkinPoints() const
{
    return m_checkin.points ? QVariant(*m_checkin.points) : QVariant();
}

QVariant AppStore::checkinStreak() const
{
    return m_checkin.streak ? QVariant(*m_checkin.streak) : QVariant();
}

QString AppStore::pendingConfirmName() const
{
    return m_pendingConfirm ? m_pendingConfirm->name : QString();
}

// --- Refresh ---

QCoro::Task<> AppStore::refresh(bool silent)
{
    if (!m_session || m_isRefreshing)
        co_return;
    setIsRefreshing(true);
    if (!silent)
        setRefreshError(std::nullopt);

    const Session session = *m_session;
    const CancellationToken work = m_work;
    std::optional<QJsonObject> status;
    std::optional<QString> failure;
    try {
        status = co_await fetchStatus(session, work);
    } catch (const std::exception& e) {
        if (!isCancellation(e))
            failure = errorMessage(e);
    }
    if (work.isCancelled())
        co_return; // logged out or gone: nothing changes

    if (status)
        setCondition(std::move(status));
    else if (!silent && failure)
        setRefreshError(failure);
    setIsRefreshing(false);
}

// --- Account ---

QCoro::Task<QString> AppStore::requestSmsCode(QString phone)
{
    QString text;
    try {
        text = co_await sendSmsCode(std::move(phone), m_lifetime);
    } catch (const std::exception& e) {
        text = errorMessage(e);
    }
    co_return text;
}

QCoro::Task<> AppStore::login(QString phone, QString code)
{
    setIsLoggingIn(true);
    setLoginError(std::nullopt);

    const CancellationToken lifetime = m_lifetime;
    std::optional<Session> session;
    QString failure;
    try {
        session = co_await loginWithSmsCode(std::move(phone), std::move(code), lifetime);
    } catch (const std::exception& e) {
        failure = errorMessage(e);
    }
    if (lifetime.isCancelled())
        co_return;
    if (!session) {
        setLoginError(failure);
        setIsLoggingIn(false);
        co_return;
    }

    setSession(std::move(session));
    const CancellationToken work = m_work;
    co_await refresh(false);
    if (lifetime.isCancelled())
        co_return;
    if (!work.isCancelled())
        autoCheckin();
    setIsLoggingIn(false);
}

void AppStore::logout()
{
    clearStoredSession();
    deleteControlPin();
    forgetAscVehicleRegistration();

    // The account's work in flight ends without changing anything; what it would have
    // reset on its way out is reset here.
    m_work.cancel();
    m_work = CancellationToken();
    m_runStarting = false;
    setIsRefreshing(false);
    setPinVerifying(false);
    cancelPending();
    setPendingConfirm(std::nullopt);

    setSession(std::nullopt);
    setCondition(std::nullopt);
    m_jtwToken.reset();
    m_jtwUntil.reset();
    setPinVerified(false);
    setDoorPhaseValue(DoorPhase::idle());
    setCheckin(CheckinInfo());
    m_checkinRunning = false;

    // The next account must not see this one's trips.
    setTrips({});
    setTripsLoading(false);
    setTripsError(std::nullopt);
    setTripsDay(std::nullopt);
    setTripDayMarks({});

    Defaults& defaults = Defaults::standard();
    for (const QString& key : {kSuccessDayKey, kLastAttemptKey, kPointsKey, kStreakKey})
        defaults.remove(key);
}

// --- Control PIN and token ---

QCoro::Task<> AppStore::verifyPin(QString pin, bool fromSaved)
{
    if (!m_session)
        co_return;
    if (!isWellFormedPin(pin)) {
        setPinError(kPinFormatText);
        co_return;
    }
    setPinVerifying(true);
    setPinError(std::nullopt);

    const Session session = *m_session;
    const CancellationToken work = m_work;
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
        // One step, no await: the sheet's dismissal cannot see the waiting command
        // between its taking and its clearing.
        m_jtwToken = token->token;
        m_jtwUntil = Clock::current().now().addMSecs(token->expiresMs - kTokenMarginMs);
        setPinVerified(true);
        setPinSheetPresented(false);
        std::optional<Command> waiting = std::exchange(m_pendingCommand, std::nullopt);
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
            setDoorPhase(DoorPhase::failed(errorMessage(e)), kFailureHoldMs / 1000.0);
        } else {
            setPinError(errorMessage(e));
        }
    }
    setPinVerifying(false);
}

bool AppStore::isControlTokenValid()
{
    if (m_jtwToken && m_jtwUntil && Clock::current().now() < *m_jtwUntil)
        return true;
    setPinVerified(false);
    return false;
}

// --- Requests ---

void AppStore::request(const QString& name, std::function<void(AppStore&)> action)
{
    if (Defaults::standard().boolValue(kConfirmKey).value_or(false)) {
        QPointer<AppStore> self(this);
        setPendingConfirm(PendingConfirm{QUuid::createUuid(), name, [self, action] {
                                             if (self)
                                                 action(*self);
                                         }});
        return;
    }
    action(*this);
}

void AppStore::requestLock(bool lock)
{
    request(lock ? QStringLiteral("上锁") : QStringLiteral("解锁"), [lock](AppStore& s) { s.lockCommand(lock); });
}

void AppStore::requestEngine(bool start)
{
    request(start ? QStringLiteral("启动") : QStringLiteral("熄火"), [start](AppStore& s) { s.engineCommand(start); });
}

void AppStore::requestFindCar()
{
    requestConfirmed(QStringLiteral("寻车"), [](AppStore& s) { s.findCarCommand(); });
}

void AppStore::requestTrunk()
{
    requestConfirmed(QStringLiteral("开后备箱"), [](AppStore& s) { s.trunkCommand(); });
}

void AppStore::requestWindows(WindowAction action)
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
    request(name, [action](AppStore& s) { s.windowCommand(action); });
}

void AppStore::requestSunroof(const QString& op, const QString& name)
{
    const QString title = op == u"1" ? QStringLiteral("开天窗")
        : op == u"2"                 ? QStringLiteral("天窗翘起")
                                     : QStringLiteral("关天窗");
    request(title, [op, name](AppStore& s) { s.sunroofCommand(op, name); });
}

void AppStore::requestSeatHeat(bool on)
{
    request(on ? QStringLiteral("开座椅加热") : QStringLiteral("关座椅加热"), [on](AppStore& s) { s.seatHeat(on); });
}

void AppStore::requestSeatOption(const QString& key, bool on, const QString& label)
{
    request((on ? QStringLiteral("开") : QStringLiteral("关")) + label,
            [key, on, label](AppStore& s) { s.seatOption(key, on, label); });
}

void AppStore::requestFrontDefrost(bool on)
{
    request(on ? QStringLiteral("开前除霜") : QStringLiteral("关前除霜"), [on](AppStore& s) { s.frontDefrost(on); });
}

void AppStore::requestAirPurifier(bool on)
{
    request(on ? QStringLiteral("开空气净化") : QStringLiteral("关空气净化"), [on](AppStore& s) { s.airPurifier(on); });
}

void AppStore::requestAirConditionerToggle()
{
    const bool acOn = conditionValue(constants::airStateKey()) == u"0";
    request(acOn ? QStringLiteral("关空调") : QStringLiteral("开空调"), [](AppStore& s) { s.toggleAirConditioner(); });
}

void AppStore::setTemperature(double temperature)
{
    const QString t = QString::asprintf("%.1f", temperature);
    airCommand({AirOrder{true, t, std::nullopt, std::nullopt, {}}},
               QStringLiteral("温度调至 ") + t + QStringLiteral("°"));
}

void AppStore::requestConfirmed(const QString& name, std::function<void(AppStore&)> action)
{
    request(name, std::move(action));
}

void AppStore::confirmPending()
{
    std::optional<PendingConfirm> taken = m_pendingConfirm;
    setPendingConfirm(std::nullopt);
    if (taken && taken->run)
        taken->run();
}

void AppStore::dismissPendingConfirm()
{
    setPendingConfirm(std::nullopt);
}

// --- Climate order builders ---

void AppStore::toggleAirConditioner()
{
    if (conditionValue(constants::airStateKey()) == u"0")
        airCommand({AirOrder{false, QStringLiteral("0"), std::nullopt, std::nullopt, {}}}, QStringLiteral("空调关闭"));
    else
        airCommand({AirOrder{true, currentTemperatureText(), std::nullopt, std::nullopt, {}}},
                   QStringLiteral("空调开启"));
}

void AppStore::frontDefrost(bool on)
{
    const QString value = on ? QStringLiteral("1") : QStringLiteral("0");
    airCommand(
        {AirOrder{true, currentTemperatureText(), std::nullopt, std::nullopt, {{constants::ascDefrostKey(), value}}}},
        on ? QStringLiteral("前除霜开启") : QStringLiteral("前除霜关闭"));
}

void AppStore::airPurifier(bool on)
{
    const bool acOn = conditionValue(constants::airStateKey()) == u"0";
    const QString value = on ? QStringLiteral("1") : QStringLiteral("0");
    airCommand({AirOrder{acOn,
                         acOn ? currentTemperatureText() : QStringLiteral("0"),
                         std::nullopt,
                         std::nullopt,
                         {{constants::ascPurifierKey(), value}}}},
               on ? QStringLiteral("空气净化开启") : QStringLiteral("空气净化关闭"));
}

void AppStore::seatHeat(bool on)
{
    airCommand(
        {makeSeatOrder(constants::driverSeatHeatKey(), on), makeSeatOrder(constants::passengerSeatHeatKey(), on)},
        QStringLiteral("座椅加热") + (on ? QStringLiteral("开启") : QStringLiteral("关闭")));
}

void AppStore::seatOption(const QString& key, bool on, const QString& label)
{
    airCommand({makeSeatOrder(key, on)}, label + (on ? QStringLiteral("开启") : QStringLiteral("关闭")));
}

AppStore::AirOrder AppStore::makeSeatOrder(const QString& key, bool on) const
{
    const bool acOn = conditionValue(constants::airStateKey()) == u"0";
    return AirOrder{acOn,
                    acOn ? currentTemperatureText() : QStringLiteral("0"),
                    key,
                    on ? QStringLiteral("2") : QStringLiteral("0"),
                    {}};
}

// --- The gate ---

void AppStore::lockCommand(bool lock)
{
    gate(Command::lock(lock));
}

void AppStore::engineCommand(bool start)
{
    gate(Command::engine(start));
}

void AppStore::windowCommand(WindowAction action)
{
    gate(Command::windows(action));
}

void AppStore::findCarCommand()
{
    gate(Command::findCar());
}

void AppStore::trunkCommand()
{
    gate(Command::trunk());
}

void AppStore::sunroofCommand(const QString& op, const QString& name)
{
    gate(Command::sunroof(op, name));
}

void AppStore::airCommand(QList<AirOrder> orders, const QString& label)
{
    gate(Command::air(std::move(orders), label));
}

bool AppStore::commandBusy() const
{
    return m_runStarting || m_doorPhase.kind == DoorPhaseKind::Running;
}

void AppStore::gate(Command command)
{
    if (!m_session || commandBusy())
        return;
    if (isControlTokenValid()) {
        runGated(std::move(command));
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
    verifyPin(*savedPin, true);
}

QCoro::Task<> AppStore::runGated(Command command)
{
    m_runStarting = true;
    const quint64 generation = ++m_runGeneration;
    const CancellationToken work = m_work;
    co_await runCommand(std::move(command));
    if (!work.isCancelled() && m_runGeneration == generation)
        m_runStarting = false;
}

QCoro::Task<> AppStore::runCommand(Command command)
{
    switch (command.kind) {
    case Command::Kind::lock:
        co_await runLock(command.on);
        break;
    case Command::Kind::engine:
        co_await runEngine(command.on);
        break;
    case Command::Kind::window:
        co_await runWindow(command.window);
        break;
    case Command::Kind::sunroof:
        co_await runSunroof(std::move(command.op), std::move(command.name));
        break;
    case Command::Kind::airOrders:
        co_await runAirOrders(std::move(command.orders), std::move(command.name));
        break;
    case Command::Kind::findCar:
        co_await runFindCar();
        break;
    case Command::Kind::trunk:
        co_await runTrunk();
        break;
    }
}

// --- The runs ---

QCoro::Task<> AppStore::runLock(bool lock)
{
    SkyvaneSend skyvane = [lock](Session s, CancellationToken c) {
        return sendLockCommand(std::move(s), lock, std::move(c));
    };
    AscWatchedSend asc = [lock](Session s, std::optional<QString> token, CancellationToken c) {
        return sendLockCommandAsc(std::move(s), lock, std::move(token), std::move(c));
    };
    return runWatched(lock ? QStringLiteral("上锁") : QStringLiteral("解锁"), true, std::move(skyvane), std::move(asc));
}

QCoro::Task<> AppStore::runEngine(bool start)
{
    SkyvaneSend skyvane = [start](Session s, CancellationToken c) {
        return sendEngineCommand(std::move(s), start, std::move(c));
    };
    AscWatchedSend asc = [start](Session s, std::optional<QString> token, CancellationToken c) {
        return sendEngineCommandAsc(std::move(s), start, std::move(token), std::move(c));
    };
    return runWatched(start ? QStringLiteral("启动") : QStringLiteral("熄火"), false, std::move(skyvane),
                      std::move(asc));
}

QCoro::Task<> AppStore::runWindow(WindowAction action)
{
    const WindowCodes codes = windowCodes(action);
    SkyvaneSend skyvane = [code = codes.skyvane](Session s, CancellationToken c) {
        return sendWindowCommand(std::move(s), code, std::move(c));
    };
    AscWatchedSend asc = [codes](Session s, std::optional<QString> token, CancellationToken c) {
        return sendWindowCommandAsc(std::move(s), codes.asc, codes.ascExpected, std::move(token), std::move(c));
    };
    return runWatched(codes.label, false, std::move(skyvane), std::move(asc));
}

QCoro::Task<> AppStore::runSunroof(QString op, QString name)
{
    SkyvaneSend skyvane = [op](Session s, CancellationToken c) {
        return sendSunroofCommand(std::move(s), op, std::move(c));
    };
    AscWatchedSend asc = [op](Session s, std::optional<QString> token, CancellationToken c) {
        return sendSunroofCommandAsc(std::move(s), op, std::move(token), std::move(c));
    };
    return runWatched(std::move(name), false, std::move(skyvane), std::move(asc));
}

QCoro::Task<> AppStore::runFindCar()
{
    SkyvaneSend skyvane = [](Session s, CancellationToken c) { return sendFindCarCommand(std::move(s), std::move(c)); };
    AscAcceptedSend asc = [](Session s, std::optional<QString> token, CancellationToken c) {
        return sendFindCarCommandAsc(std::move(s), std::move(token), std::move(c));
    };
    return runAccepted(QStringLiteral("寻车指令已下发…"), QStringLiteral("寻车成功"), false, std::move(skyvane),
                       std::move(asc));
}

QCoro::Task<> AppStore::runTrunk()
{
    SkyvaneSend skyvane = [](Session s, CancellationToken c) { return sendTrunkCommand(std::move(s), std::move(c)); };
    AscAcceptedSend asc = [](Session s, std::optional<QString> token, CancellationToken c) {
        return sendTrunkCommandAsc(std::move(s), true, std::move(token), std::move(c));
    };
    return runAccepted(QStringLiteral("后备箱解锁指令已下发…"), QStringLiteral("后备箱已解锁"), true,
                       std::move(skyvane), std::move(asc));
}

// Every await below is followed by a look at the account's work before the store is
// touched again: after logout, or once the store is gone, a run changes nothing.

QCoro::Task<> AppStore::runWatched(QString label, bool lockRule, SkyvaneSend skyvane, AscWatchedSend asc)
{
    if (!m_session)
        co_return;
    const Session session = *m_session;
    const CancellationToken work = m_work;
    publishRunning(label + kRunningSuffix);

    std::optional<QJsonObject> status; // asc: the car's status once it shows the command
    std::optional<QString> failure; // skyvane: why the polling gave up
    try {
        if (session.channel == ControlChannel::asc) {
            status = co_await asc(session, m_jtwToken, work);
        } else {
            const QString seq = co_await skyvane(session, work);
            failure = co_await pollCommandResult(session, seq, lockRule, work);
        }
    } catch (const std::exception& e) {
        if (!work.isCancelled())
            handleCommandError(e);
        co_return;
    }
    if (work.isCancelled())
        co_return;

    if (failure) {
        setDoorPhase(DoorPhase::failed(*failure), kFailureHoldMs / 1000.0);
        co_return;
    }
    if (status)
        setCondition(std::move(status));
    setDoorPhase(DoorPhase::success(label + kSuccessSuffix), kSuccessHoldMs / 1000.0);
    if (session.channel != ControlChannel::asc)
        co_await refresh(false);
}

QCoro::Task<> AppStore::runAccepted(QString runningText, QString successText, bool refreshAfter, SkyvaneSend skyvane,
                                    AscAcceptedSend asc)
{
    if (!m_session)
        co_return;
    const Session session = *m_session;
    const CancellationToken work = m_work;
    publishRunning(runningText);

    try {
        if (session.channel == ControlChannel::asc)
            co_await asc(session, m_jtwToken, work);
        else
            co_await skyvane(session, work); // the seq is not needed
    } catch (const std::exception& e) {
        if (!work.isCancelled())
            handleCommandError(e);
        co_return;
    }
    if (work.isCancelled())
        co_return;

    setDoorPhase(DoorPhase::success(successText), kSuccessHoldMs / 1000.0);
    if (refreshAfter)
        co_await refresh(false);
}

QCoro::Task<> AppStore::runAirOrders(QList<AirOrder> orders, QString label)
{
    if (!m_session)
        co_return;
    const Session session = *m_session;
    const CancellationToken work = m_work;
    const std::optional<QString> controlToken = m_jtwToken;
    publishRunning(label + kRunningSuffix);

    std::optional<QString> failure;
    try {
        for (const AirOrder& order : orders) {
            if (session.channel == ControlChannel::asc && order.seatKey) {
                co_await sendAirOrderAsc(session, ascSeatParameters(order), controlToken, work);
            } else if (session.channel == ControlChannel::asc) {
                checkAscSubmitted(co_await postAscCommand(session, constants::ascClimatePath(), controlToken, true,
                                                          ascClimateParameters(order), work));
            } else {
                const QString seq =
                    co_await sendAirConditionerCommand(session, order.on, order.temperature, skyvaneSeat(order), work);
                failure = co_await pollCommandResult(session, seq, false, work);
            }
            if (failure || work.isCancelled())
                break;
        }
    } catch (const std::exception& e) {
        if (!work.isCancelled())
            handleCommandError(e);
        co_return;
    }
    if (work.isCancelled())
        co_return;

    if (failure) {
        setDoorPhase(DoorPhase::failed(*failure), kFailureHoldMs / 1000.0);
        co_return;
    }
    setDoorPhase(DoorPhase::success(label + kSuccessSuffix), kSuccessHoldMs / 1000.0);
    co_await refresh(false);
}

// --- Feedback ---

void AppStore::publishRunning(const QString& text)
{
    setDoorPhaseValue(DoorPhase::running(text));
    ++m_doorPhaseStamp;
}

void AppStore::setDoorPhase(const DoorPhase& phase, double holdSeconds)
{
    setDoorPhaseValue(phase);
    ++m_doorPhaseStamp;
    resetDoorPhaseAfter(m_doorPhaseStamp, std::llround(holdSeconds * 1000));
}

void AppStore::setDoorPhase(DoorPhaseKind kind, const QString& text, double holdSeconds)
{
    setDoorPhase(DoorPhase{kind, kind == DoorPhaseKind::Idle ? QString() : text}, holdSeconds);
}

QCoro::Task<> AppStore::resetDoorPhaseAfter(qint64 stamp, qint64 holdMs)
{
    const CancellationToken lifetime = m_lifetime;
    co_await Clock::current().sleep(std::chrono::milliseconds(holdMs), lifetime);
    if (lifetime.isCancelled())
        co_return; // the store is gone
    if (m_doorPhaseStamp == stamp)
        setDoorPhaseValue(DoorPhase::idle());
}

void AppStore::handleCommandError(const std::exception& error)
{
    if (isCancellation(error)) {
        setDoorPhaseValue(DoorPhase::idle());
        return;
    }
    setDoorPhase(DoorPhase::failed(errorMessage(error)), kFailureHoldMs / 1000.0);
}

void AppStore::cancelPending()
{
    m_pendingCommand.reset();
    setPinSheetPresented(false);
    setPinError(std::nullopt);
}

// --- Setters ---

void AppStore::setSession(std::optional<Session> session)
{
    storeinternal::assignAndNotify(this, m_session, std::move(session), &AppStore::sessionChanged);
}

void AppStore::setCondition(std::optional<QJsonObject> condition)
{
    storeinternal::assignAndNotify(this, m_condition, std::move(condition), &AppStore::conditionChanged);
}

void AppStore::setIsLoggingIn(bool value)
{
    storeinternal::assignAndNotify(this, m_isLoggingIn, value, &AppStore::isLoggingInChanged);
}

void AppStore::setIsRefreshing(bool value)
{
    storeinternal::assignAndNotify(this, m_isRefreshing, value, &AppStore::isRefreshingChanged);
}

void AppStore::setLoginError(std::optional<QString> text)
{
    storeinternal::assignAndNotify(this, m_loginError, std::move(text), &AppStore::loginErrorChanged);
}

void AppStore::setRefreshError(std::optional<QString> text)
{
    storeinternal::assignAndNotify(this, m_refreshError, std::move(text), &AppStore::refreshErrorChanged);
}

void AppStore::setDoorPhaseValue(const DoorPhase& phase)
{
    m_runStarting = false;
    if (m_doorPhase == phase)
        return;
    m_doorPhase = phase;
    emit doorPhaseChanged();
}

void AppStore::setCheckin(const CheckinInfo& info)
{
    storeinternal::assignAndNotify(this, m_checkin, info, &AppStore::checkinChanged);
}

void AppStore::setPinSheetPresented(bool presented)
{
    storeinternal::assignAndNotify(this, m_pinSheetPresented, presented, &AppStore::pinSheetPresentedChanged);
}

void AppStore::setPinError(std::optional<QString> text)
{
    storeinternal::assignAndNotify(this, m_pinError, std::move(text), &AppStore::pinErrorChanged);
}

void AppStore::setPinVerifying(bool value)
{
    storeinternal::assignAndNotify(this, m_pinVerifying, value, &AppStore::pinVerifyingChanged);
}

void AppStore::setPinVerified(bool value)
{
    storeinternal::assignAndNotify(this, m_pinVerified, value, &AppStore::pinVerifiedChanged);
}

void AppStore::setPendingConfirm(std::optional<PendingConfirm> confirm)
{
    if (!m_pendingConfirm && !confirm)
        return;
    m_pendingConfirm = std::move(confirm);
    emit pendingConfirmChanged();
}

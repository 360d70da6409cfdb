#include "intents/carcontrolexecutor.h"

#include "cloud/asd.h"
#include "cloud/controlpin.h"
#include "cloud/vehicleclient.h"

#include "async/clock.h"
#include "cloudcore/apierror.h"
#include "cloudcore/constants.h"
#include "cloudcore/numbers.h"
#include "cloudcore/requestutils.h"
#include "net/http.h"

#include <QJsonValue>
#include <QLocale>
#include <QTimeZone>

#include <functional>

namespace CarControlExecutor {

namespace {

    const QString kNoSessionText = QStringLiteral("尚未登录，请先打开澄途驭控 App 登录");
    const QString kExpiredText = QStringLiteral("登录已过期，请打开澄途驭控 App 重新登录");
    const QString kNoPinText = QStringLiteral("未预存车控密码，请先打开澄途驭控 App，在设置里预存车控密码");
    const QString kPinRefusedText =
        QStringLiteral("车控密码验证失败（密码可能已修改），已清除预存，请打开澄途驭控 App 重新输入");
    const QString kDefaultTemperature = QStringLiteral("20.0");

    // A status value as text: a text unchanged, a number's text; anything else is empty.
    QString textOf(const QJsonValue& value)
    {
        if (value.isString() || value.isDouble())
            return stringValueOf(value);
        return {};
    }

    // Spaces and tabs only: a line break stays and makes the text unreadable.
    QString trimmedBlanks(const QString& text)
    {
        qsizetype begin = 0;
        qsizetype end = text.size();
        while (begin < end && (text.at(begin) == u' ' || text.at(begin) == u'\t'))
            ++begin;
        while (end > begin && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
            --end;
        return text.mid(begin, end - begin);
    }

    // What a command does on the car's client once the session and the PIN passed.
    using ClientCall = std::function<QCoro::Task<CommandOutcome>(VehicleClient&, QString, CancellationToken)>;

    // The set temperature a status reports, else the default.
    QString temperatureOf(const QJsonObject& status)
    {
        const QString text = textOf(status.value(constants::setTemperatureKey()));
        return text.isEmpty() ? kDefaultTemperature : text;
    }

    QCoro::Task<QString> temperatureFrom(VehicleClient& client, CancellationToken cancel)
    {
        QJsonObject status;
        try {
            status = co_await client.fetchStatus(cancel);
        } catch (const TransportError& e) {
            if (e.isCancellation())
                throw;
            co_return kDefaultTemperature;
        } catch (const APIError&) {
            co_return kDefaultTemperature;
        }
        co_return temperatureOf(status);
    }

    // The PIN step, the command, then the end of the asc registration the client started:
    // the process may end as soon as the command did.
    QCoro::Task<> runOn(Session session, ClientCall call, CancellationToken cancel)
    {
        const QString token = co_await verifyStoredPin(session, cancel);
        VehicleClient client(std::move(session), VehicleClient::LockPolling::likeOtherCommands);
        std::exception_ptr failure;
        CommandOutcome outcome;
        try {
            outcome = co_await call(client, token, cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await client.registrationSettled(cancel);
        if (failure)
            std::rethrow_exception(failure);
        if (outcome.failure)
            throw Failure(*outcome.failure);
    }

    QCoro::Task<> run(ClientCall call, CancellationToken cancel)
    {
        Session session = gatedSession();
        co_await runOn(std::move(session), std::move(call), std::move(cancel));
    }

    // Commands that exist on asc alone: false on skyvane, before the PIN is read.
    QCoro::Task<bool> runAscOnly(ClientCall call, CancellationToken cancel)
    {
        Session session = gatedSession();
        if (session.channel != ControlChannel::asc)
            co_return false;
        co_await runOn(std::move(session), std::move(call), std::move(cancel));
        co_return true;
    }

    QCoro::Task<CommandOutcome> airOn(VehicleClient& client, QString token, CancellationToken cancel)
    {
        AirOrder order;
        order.on = true;
        order.temperature = co_await temperatureFrom(client, cancel);
        co_return co_await client.air(std::move(order), std::move(token), cancel);
    }

    // Driver seat heat. A skyvane climate order always carries the A/C state: a running
    // A/C stays on at its temperature, else the order switches it off. A status that
    // cannot be read fails the command before anything is sent.
    QCoro::Task<CommandOutcome> seatHeat(VehicleClient& client, bool on, QString token, CancellationToken cancel)
    {
        AirOrder order;
        order.seatKey = constants::driverSeatHeatKey();
        order.seatValue = on ? QStringLiteral("2") : QStringLiteral("0");
        if (!client.isAsc()) {
            const QJsonObject status = co_await client.fetchStatus(cancel);
            order.on = textOf(status.value(constants::airStateKey())) == u"0";
            // The status just read gives the temperature too: no second read.
            order.temperature = order.on ? temperatureOf(status) : QStringLiteral("0");
        }
        co_return co_await client.air(std::move(order), std::move(token), cancel);
    }

    QCoro::Task<CommandOutcome> warmOrder(VehicleClient& client, bool on, QString token, CancellationToken cancel)
    {
        AirOrder order;
        order.on = true; // both switches "1", also to switch the warm-up off
        order.temperature = co_await temperatureFrom(client, cancel);
        order.ascExtra.append({constants::ascOneKeyWarmKey(), on ? QStringLiteral("1") : QStringLiteral("0")});
        co_return co_await client.air(std::move(order), std::move(token), cancel);
    }

    QCoro::Task<CommandOutcome> accepted(QCoro::Task<> sending)
    {
        co_await std::move(sending);
        co_return CommandOutcome{};
    }

} // namespace

bool isCancellation(const std::exception& error)
{
    const auto* transport = dynamic_cast<const TransportError*>(&error);
    return transport && transport->isCancellation();
}

bool isSessionExpired(const Session& session)
{
    return isSessionExpired(session, Clock::current().now());
}

bool isSessionExpired(const Session& session, const QDateTime& now)
{
    const QString text = trimmedBlanks(session.sdkExpire);
    if (text.isEmpty())
        return false;
    const double nowSeconds = double(now.toMSecsSinceEpoch()) / 1000.0;
    if (const std::optional<double> value = parseDecimalDouble(text)) {
        if (*value > 1e12)
            return *value < nowSeconds * 1000.0;
        if (*value > 1e9 && *value < 1e11)
            return *value < nowSeconds;
    }
    const QDateTime local = QLocale::c().toDateTime(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!local.isValid())
        return false;
    return now > local;
}

Session gatedSession()
{
    std::optional<Session> session = loadStoredSession();
    if (!session)
        throw Failure(kNoSessionText);
    if (isSessionExpired(*session))
        throw Failure(kExpiredText);
    return std::move(*session);
}

QCoro::Task<QString> verifyStoredPin(Session session, CancellationToken cancel)
{
    const std::optional<QString> pin = loadControlPin();
    if (!pin)
        throw Failure(kNoPinText);
    const QString key = co_await fetchControlPublicKey(session, cancel);
    ControlToken token;
    try {
        token = co_await verifyControlPin(session, *pin, key, cancel);
    } catch (const APIError& e) {
        // Only the service's refusal of the PIN itself: a broken answer, a gateway's
        // error page or an unusable key leave the saved PIN alone.
        if (e.step() != QLatin1String(ControlPinStep::verify) || e.code().isEmpty())
            throw;
        deleteControlPin();
        throw Failure(kPinRefusedText);
    }
    co_return token.token;
}

QCoro::Task<> lock(CancellationToken cancel)
{
    return run([](VehicleClient& c, QString t, CancellationToken x) { return c.lock(true, t, x); }, cancel);
}

QCoro::Task<> unlock(CancellationToken cancel)
{
    return run([](VehicleClient& c, QString t, CancellationToken x) { return c.lock(false, t, x); }, cancel);
}

QCoro::Task<> startEngine(CancellationToken cancel)
{
    return run([](VehicleClient& c, QString t, CancellationToken x) { return c.engine(true, t, x); }, cancel);
}

QCoro::Task<> stopEngine(CancellationToken cancel)
{
    return run([](VehicleClient& c, QString t, CancellationToken x) { return c.engine(false, t, x); }, cancel);
}

QCoro::Task<> findCar(CancellationToken cancel)
{
    return run([](VehicleClient& c, QString t, CancellationToken x) { return c.findCar(t, x); }, cancel);
}

QCoro::Task<> windowsMode(QString mode, CancellationToken cancel)
{
    WindowAction action = WindowAction::Close;
    if (mode == u"1")
        action = WindowAction::Ventilate;
    else if (mode == u"3")
        action = WindowAction::Open;
    return run([action](VehicleClient& c, QString t, CancellationToken x) { return c.windows(action, t, x); }, cancel);
}

QCoro::Task<> airConditionerOn(CancellationToken cancel)
{
    return run(airOn, cancel);
}

QCoro::Task<> airConditionerOff(CancellationToken cancel)
{
    return run(
        [](VehicleClient& c, QString t, CancellationToken x) {
            AirOrder order;
            order.temperature = QStringLiteral("0");
            return c.air(order, t, x);
        },
        cancel);
}

QCoro::Task<> sunroof(QString position, CancellationToken cancel)
{
    return run([position](VehicleClient& c, QString t, CancellationToken x) { return c.sunroof(position, t, x); },
               cancel);
}

QCoro::Task<> openTrunk(CancellationToken cancel)
{
    return run([](VehicleClient& c, QString t, CancellationToken x) { return c.trunk(t, x); }, cancel);
}

QCoro::Task<> driverSeatHeat(bool on, CancellationToken cancel)
{
    return run([on](VehicleClient& c, QString t, CancellationToken x) { return seatHeat(c, on, t, x); }, cancel);
}

QCoro::Task<bool> tailgate(bool open, CancellationToken cancel)
{
    return runAscOnly(
        [open](VehicleClient& c, QString t, CancellationToken x) { return accepted(c.tailgate(open, t, x)); }, cancel);
}

QCoro::Task<bool> steeringWheelHeat(bool on, CancellationToken cancel)
{
    return runAscOnly(
        [on](VehicleClient& c, QString t, CancellationToken x) { return accepted(c.wheelHeat(on, t, x)); }, cancel);
}

QCoro::Task<bool> oneKeyWarm(bool on, CancellationToken cancel)
{
    return runAscOnly([on](VehicleClient& c, QString t, CancellationToken x) { return warmOrder(c, on, t, x); },
                      cancel);
}

QCoro::Task<QString> currentAirTemperature(Session session, CancellationToken cancel)
{
    VehicleClient client(std::move(session));
    const QString temperature = co_await temperatureFrom(client, cancel);
    co_await client.registrationSettled(cancel);
    co_return temperature;
}

} // namespace CarControlExecutor

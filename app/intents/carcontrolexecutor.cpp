#include "intents/carcontrolexecutor.h"

#include "cloud/asd.h"
#include "cloud/carchannel.h"
#include "cloud/controlpin.h"

#include "async/clock.h"
#include "cloudcore/apierror.h"
#include "cloudcore/channelforms.h"
#include "cloudcore/constants.h"
#include "cloudcore/numbers.h"
#include "cloudcore/requestutils.h"
#include "keychain/keychain.h"
#include "net/http.h"

#include <QFuture>
#include <QJsonValue>
#include <QLocale>
#include <QTimeZone>

#include <QCoroFuture>

#include <functional>

namespace CarControlExecutor {

namespace {

    const QString kNoSessionText = QStringLiteral("尚未登录，请先打开澄途驭控 App 登录");
    const QString kExpiredText = QStringLiteral("登录已过期，请打开澄途驭控 App 重新登录");
    const QString kNoPinText = QStringLiteral("未预存车控密码，请先打开澄途驭控 App，在设置里预存车控密码");
    const QString kPinRefusedText =
        QStringLiteral("车控密码验证失败（密码可能已修改），已清除预存，请打开澄途驭控 App 重新输入");
    const QString kKeychainText = QString::fromUtf8(Keychain::kUnreadableText);
    const QString kDefaultTemperature = QStringLiteral("20.0");

    // What a keychain read on the worker found; throws the command's cancellation once
    // `cancel` has fired (the read may then have been cut short or not made at all),
    // and the keychain's failure when it could not be read.
    template <typename T>
    std::optional<T> foundOrThrow(Keychain::Read<T> found, const CancellationToken& cancel)
    {
        if (cancel.isCancelled())
            throw TransportError(TransportError::Kind::Cancelled, QStringLiteral("请求已取消"));
        if (found.isFailed())
            throw Failure(kKeychainText);
        return std::move(found.value);
    }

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

    // The set temperature a status reports, else the default.
    QString temperatureOf(const QJsonObject& status)
    {
        const QString text = textOf(status.value(constants::setTemperatureKey()));
        return text.isEmpty() ? kDefaultTemperature : text;
    }

    QCoro::Task<QString> temperatureFrom(CarChannel& channel, CancellationToken cancel)
    {
        QJsonObject status;
        try {
            status = co_await channel.fetchStatus(cancel);
        } catch (const TransportError& e) {
            if (e.isCancellation())
                throw;
            co_return kDefaultTemperature;
        } catch (const APIError&) {
            co_return kDefaultTemperature;
        }
        co_return temperatureOf(status);
    }

    // The climate order of an action, built when it is sent.
    QCoro::Task<AirOrder> climateOrder(CarChannel& channel, CarCall call, CancellationToken cancel)
    {
        AirOrder order;
        switch (call.kind) {
        case CarCall::Kind::seatHeat:
            order.seatKey = constants::driverSeatHeatKey();
            order.seatValue = call.on ? QStringLiteral("2") : QStringLiteral("0");
            // Where a seat order carries the A/C state, a running A/C stays on at its
            // temperature, else the order switches it off. A status that cannot be
            // read fails the command before anything is sent.
            if (channel.capabilities().seatOrderCarriesClimate) {
                const QJsonObject status = co_await channel.fetchStatus(cancel);
                order.on = textOf(status.value(constants::airStateKey())) == u"0";
                // The status just read gives the temperature too: no second read.
                order.temperature = order.on ? temperatureOf(status) : QStringLiteral("0");
            }
            break;
        case CarCall::Kind::oneKeyWarm:
            order.on = true; // both switches "1", also to switch the warm-up off
            order.temperature = co_await temperatureFrom(channel, cancel);
            order.ascExtra.append({constants::ascOneKeyWarmKey(), call.on ? QStringLiteral("1") : QStringLiteral("0")});
            break;
        default:
            order.on = call.on;
            order.temperature = QStringLiteral("0");
            if (call.on)
                order.temperature = co_await temperatureFrom(channel, cancel);
            break;
        }
        co_return order;
    }

    QCoro::Task<CommandOutcome> send(CarChannel& channel, CarCall call, QString token, CancellationToken cancel)
    {
        if (!call.isClimate())
            co_return co_await channel.command(std::move(call), std::move(token), std::move(cancel));
        AirOrder order = co_await climateOrder(channel, call, cancel);
        co_return co_await channel.climate(std::move(order), std::move(token), std::move(cancel));
    }

} // namespace

QCoro::Task<bool> run(CarActionId id, CancellationToken cancel)
{
    const CarCall call = CarActions::of(id).call;
    Session session = co_await gatedSession(cancel);
    const std::unique_ptr<CarChannel> channel =
        CarChannel::forSession(session, CarChannel::LockPolling::likeOtherCommands);
    if (!channel->capabilities().supports(call.kind))
        co_return false;
    const QString token = co_await verifyStoredPin(std::move(session), cancel);
    // The end of the asc registration the channel started is awaited too: the process
    // may end as soon as the command did.
    std::exception_ptr failure;
    CommandOutcome outcome;
    try {
        outcome = co_await send(*channel, call, token, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await channel->settled(cancel);
    if (failure)
        std::rethrow_exception(failure);
    if (outcome.failure)
        throw Failure(*outcome.failure);
    co_return true;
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

QCoro::Task<Session> gatedSession(CancellationToken cancel)
{
    // A command is the owner's: a locked keyring asks to be unlocked.
    QCoro::Task<Keychain::Read<Session>> reading = readStoredSessionAsync(Keychain::Prompt::allowed, cancel);
    Keychain::Read<Session> read = co_await std::move(reading);
    std::optional<Session> session = foundOrThrow(std::move(read), cancel);
    if (!session)
        throw Failure(kNoSessionText);
    if (isSessionExpired(*session))
        throw Failure(kExpiredText);
    co_return std::move(*session);
}

QCoro::Task<QString> verifyStoredPin(Session session, CancellationToken cancel)
{
    using Keychain::Prompt;
    const QFuture<Keychain::Read<QString>> reading = Keychain::runInOrder(
        Prompt::allowed, [] { return readControlPin(Prompt::allowed); }, cancel);
    Keychain::Read<QString> read = co_await reading;
    const std::optional<QString> pin = foundOrThrow(std::move(read), cancel);
    if (!pin || !isWellFormedPin(*pin))
        throw Failure(kNoPinText);
    const QString key = co_await fetchControlPublicKey(session, cancel);
    ControlToken token;
    bool refused = false;
    try {
        token = co_await verifyControlPin(session, *pin, key, cancel);
    } catch (const APIError& e) {
        // Only the service's refusal of the PIN itself: a broken answer, a gateway's
        // error page or an unusable key leave the saved PIN alone.
        if (e.step() != QLatin1String(ControlPinStep::verify) || e.code().isEmpty())
            throw;
        refused = true;
    }
    if (refused) {
        const QFuture<bool> deleting = Keychain::runInOrder(
            Prompt::allowed, [] { return deleteControlPin(Prompt::allowed); }, cancel);
        co_await deleting;
        throw Failure(kPinRefusedText);
    }
    co_return token.token;
}

QCoro::Task<QString> currentAirTemperature(Session session, CancellationToken cancel)
{
    const std::unique_ptr<CarChannel> channel = CarChannel::forSession(std::move(session));
    const QString temperature = co_await temperatureFrom(*channel, cancel);
    co_await channel->settled(cancel);
    co_return temperature;
}

} // namespace CarControlExecutor

/*
 * Chooses the channel class for a session and holds what the channels share: the answer per call
 * kind, the error for calls that cannot be sent, and a settled() with nothing to wait for.
 */
#include "cloud/carchannel.h"

#include "cloud/ascchannel.h"
#include "cloud/skyvanechannel.h"

bool ChannelCapabilities::supports(CarCall::Kind kind) const
{
    switch (kind) {
    case CarCall::Kind::tailgate:
        return tailgate;
    case CarCall::Kind::wheelHeat:
        return wheelHeat;
    case CarCall::Kind::oneKeyWarm:
        return oneKeyWarm;
    case CarCall::Kind::lock:
    case CarCall::Kind::engine:
    case CarCall::Kind::windows:
    case CarCall::Kind::sunroof:
    case CarCall::Kind::findCar:
    case CarCall::Kind::trunk:
    case CarCall::Kind::airConditioner:
    case CarCall::Kind::seatHeat:
    case CarCall::Kind::seatVent:
    case CarCall::Kind::frontDefrost:
    case CarCall::Kind::airPurifier:
    case CarCall::Kind::temperature:
        break;
    }
    // Kinds listed above without a flag of their own count as sendable on every channel.
    return true;
}

std::unique_ptr<CarChannel> CarChannel::forSession(Session session, LockPolling lockPolling)
{
    switch (session.channel) {
    case ControlChannel::asc:
        return std::make_unique<AscChannel>(std::move(session));
    case ControlChannel::skyvane:
        break;
    }
    // Only this channel takes lockPolling; an asc session ignores it.
    return std::make_unique<SkyvaneChannel>(std::move(session), lockPolling);
}

CarChannel::~CarChannel() = default;

QCoro::Task<> CarChannel::settled(CancellationToken)
{
    co_return;
}

APIError CarChannel::unsupportedError()
{
    return APIError(CarActions::unavailableMessage());
}

QCoro::Task<CommandOutcome> CarChannel::unsupported()
{
    throw unsupportedError();
    // Unreachable, yet co_return makes this a coroutine, so the error surfaces when the task is
    // awaited.
    co_return CommandOutcome{};
}

/*
 * Joins the car's status, the store's commands and a little state of the card's own. Temperature
 * and power are read from status() at each call, while the defrost and purifier flags change only
 * when a command reports success to onCommandFinished(). storeSwitched() takes the A/C value that
 * statusArrived() later compares with, so the fan reacts to changes and not to the first reading.
 */
#include "pages/ac/accard.h"

#include "async/clock.h"
#include "caraction/caraction.h"
#include "async/detached.h"

#include <algorithm>
#include <chrono>

namespace {

QString degrees(double value)
{
    return QString::asprintf("%.1f°", value);
}

} // namespace

ACCardModel::ACCardModel(QObject* parent) : StoreReader(parent) { }

ACCardModel::~ACCardModel()
{
    // Lets a hint hold that is still waiting end without touching this object.
    m_lifetime.cancel();
}

void ACCardModel::storeSwitched(AppStore* previous, AppStore* next)
{
    if (previous)
        disconnect(previous->commands(), nullptr, this, nullptr);
    if (next) {
        connect(next, &AppStore::sessionChanged, this, &ACCardModel::capabilitiesChanged);
        connect(next->commands(), &StoreCommands::commandFinished, this, &ACCardModel::onCommandFinished);
    }
    // The fan follows changes from here on.
    m_lastAcOn = acOn();
    // Both support getters depend on the store, so this is sent for a null store too; they then
    // return false.
    emit capabilitiesChanged();
}

bool ACCardModel::acOn() const
{
    return status().airConditionerOn();
}

QString ACCardModel::temperatureText() const
{
    return degrees(status().temperature());
}

QString ACCardModel::lowerPreview() const
{
    return previewText(status().temperature(), -step);
}

QString ACCardModel::upperPreview() const
{
    return previewText(status().temperature(), step);
}

bool ACCardModel::supportsFrontDefrost() const
{
    return store() && store()->capabilities().sendsClimateExtras;
}

bool ACCardModel::supportsAirPurifier() const
{
    return store() && store()->capabilities().sendsClimateExtras;
}

std::optional<double> ACCardModel::steppedTemperature(double current, double delta)
{
    // From 29.8 a step up leads to 30, not 30.3; from 30 it leads nowhere and the result is empty.
    // The limit comes back from the clamp unchanged, so the exact comparison holds.
    const double target = std::clamp(current + delta, minTemperature, maxTemperature);
    if (target == current)
        return std::nullopt;
    return target;
}

QString ACCardModel::previewText(double current, double delta)
{
    const double next = current + delta;
    // Tested without clamping: 16 less 0.5 gives an empty text, 16.5 less 0.5 gives "16.0°".
    if (next < minTemperature || next > maxTemperature)
        return QString();
    return degrees(next);
}

void ACCardModel::stepTemperature(double delta)
{
    if (!store())
        return;
    if (const auto target = steppedTemperature(status().temperature(), delta))
        store()->commands()->setTemperature(*target);
}

void ACCardModel::togglePower()
{
    if (store())
        store()->commands()->requestAirConditionerToggle();
}

void ACCardModel::toggleDefrost()
{
    // The flag is not flipped here; it waits for onCommandFinished(), so a second tap before then
    // asks for the same action again.
    if (store())
        store()->commands()->requestAction(m_defrostOn ? CarActionId::defrostOff : CarActionId::defrostOn);
}

void ACCardModel::togglePurify()
{
    if (store())
        store()->commands()->requestAction(m_purifyOn ? CarActionId::purifierOff : CarActionId::purifierOn);
}

void ACCardModel::onCommandFinished(const StoreCommands::ActionRun& run, bool succeeded)
{
    if (!succeeded)
        return;
    // The action's own call tells which switch it moved and which way, so successful commands
    // count wherever they were started. Other kinds change nothing.
    const CarCall& call = CarActions::of(run.action).call;
    if (call.kind == CarCall::Kind::frontDefrost && call.on != m_defrostOn) {
        m_defrostOn = call.on;
        emit defrostOnChanged();
    }
    if (call.kind == CarCall::Kind::airPurifier && call.on != m_purifyOn) {
        m_purifyOn = call.on;
        emit purifyOnChanged();
    }
}

void ACCardModel::statusArrived()
{
    const bool on = acOn();
    // A status that repeats the last value leaves the fan alone.
    if (on != m_lastAcOn) {
        m_lastAcOn = on;
        setFanSpinning(on);
    }
}

void ACCardModel::setFanSpinning(bool value)
{
    if (m_fanSpinning == value)
        return;
    m_fanSpinning = value;
    emit fanSpinningChanged();
}

void ACCardModel::showPlaceholderHint()
{
    setPlaceholderHint(CarActions::unavailableMessage());
    // A later tap starts a new hold; the earlier one then ends without effect.
    startDetached(clearHintAfterHold(++m_hintStamp), "placeholder hint");
}

QCoro::Task<> ACCardModel::clearHintAfterHold(quint64 stamp)
{
    // A copy, because the object may be gone after the wait. For the same reason the token is
    // tested before m_hintStamp is read. With taps at 0 and 1000 ms, the first hold wakes at 2500,
    // finds a newer stamp and does nothing; the second clears the hint at 3500.
    const CancellationToken lifetime = m_lifetime;
    co_await Clock::current().sleep(std::chrono::milliseconds(hintHoldMs), lifetime);
    if (lifetime.isCancelled() || stamp != m_hintStamp)
        co_return;
    setPlaceholderHint(QString());
}

void ACCardModel::setPlaceholderHint(const QString& text)
{
    if (m_placeholderHint == text)
        return;
    m_placeholderHint = text;
    emit placeholderHintChanged();
}

/*
 * Offers the widget's controls as entry points and turns each into a CarCall, a message and the
 * status values the command should leave behind. Fixed commands go through run, which looks the
 * action up in CarActions and hands it to performCall. Toggles first read the credentials and the
 * status, choose a side by the value found, and then run that side's action. Until then no flow
 * has begun, so a toggle that finds no button, credentials or needed status reports the failure
 * itself through failedBeforeCommand.
 */
#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "caraction/caraction.h"
#include "cloudcore/constants.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QStringList>

using namespace WidgetCarClient;

namespace {

using namespace constants;

// The status keys of a role.
QStringList statusKeys(StatusRole role)
{
    // Windows is the one role with several keys, so a windows command lays its value over four
    // entries. The role none gives an empty list, and its command lays nothing over the status.
    switch (role) {
    case StatusRole::doorLock:
        return {doorLockKey()};
    case StatusRole::engine:
        return {engineStateKey()};
    case StatusRole::windows:
        return {windowFrontLeftKey(), windowFrontRightKey(), windowRearLeftKey(), windowRearRightKey()};
    case StatusRole::sunroof:
        return {sunroofStateKey()};
    case StatusRole::airConditioner:
        return {airStateKey()};
    case StatusRole::driverSeatHeat:
        return {driverSeatHeatKey()};
    case StatusRole::trunk:
        return {trunkStateKey()};
    case StatusRole::none:
        break;
    }
    return {};
}

// What the action's command lays over the status.
CommandedValues commandedValues(const CarAction& action)
{
    CommandedValues values;
    for (const QString& key : statusKeys(action.widget.commandedRole))
        values.insert(key, action.widget.commandedValue);
    return values;
}

// A toggle that fails before its command: recorded, notified and the controls
// reloaded, as a flow does.
Failure failedBeforeCommand(const QString& message)
{
    // The effects happen here, but the Failure is returned and not thrown, so the throw stands
    // visibly at the caller, where the path ends.
    setLastResult({false, message});
    notify(message);
    reloadControls();
    return Failure(message);
}

QCoro::Task<Creds> requireCreds(CancellationToken cancel)
{
    try {
        QCoro::Task<Creds> reading = commandCreds(std::move(cancel));
        co_return co_await std::move(reading);
    } catch (const Failure& failure) {
        throw failedBeforeCommand(failure.message());
    }
}

// The live status, or nothing when it cannot be read (the toggles that fall back to
// the stored snapshot).
QCoro::Task<std::optional<QJsonObject>> liveStatusOrNothing(Creds creds, CancellationToken cancel)
{
    std::optional<QJsonObject> status;
    // Every exception ends as nullopt, so the caller cannot tell a refusal from a lost connection
    // and uses the snapshot for both.
    try {
        status = co_await fetchStatus(std::move(creds), std::move(cancel));
    } catch (...) {
    }
    co_return status;
}

const WidgetToggle* toggleOf(QStringView buttonId)
{
    const WidgetButton* button = CarActions::widgetButton(buttonId);
    // The pointer aims into the button that CarActions holds. toggle keeps it across its awaits,
    // so that button must outlive the coroutine.
    return button && button->toggle ? &*button->toggle : nullptr;
}

// The value a toggle decides by in a live status: its status value as text, and for
// the windows the snapshot's summary of the four ("1" when all are closed).
QString liveValue(const QJsonObject& status, const WidgetToggle& toggle)
{
    // With three windows closed and one open this gives "0", the same as with all four open.
    if (toggle.liveRole == StatusRole::windows)
        return VehicleStatus::fromJson(status).windowsClosed() ? QStringLiteral("1") : QStringLiteral("0");
    const QStringList keys = statusKeys(toggle.liveRole);
    // A role without keys gives an empty text. For the others the first key decides, which is
    // their only one.
    return keys.isEmpty() ? QString() : stringValueOf(status.value(keys.first()));
}

} // namespace

QCoro::Task<> WidgetCarClient::run(CarActionId id, CancellationToken cancel)
{
    // The reference is needed only until performCall has taken its arguments: they are passed by
    // value, so the coroutine owns its copies.
    const CarAction& action = CarActions::of(id);
    return performCall(action.call, action.widget.message, commandedValues(action), std::move(cancel));
}

QCoro::Task<> WidgetCarClient::toggle(QString buttonId, CancellationToken cancel)
{
    const WidgetToggle* toggle = toggleOf(buttonId);
    if (!toggle)
        throw failedBeforeCommand(CarActions::unavailableMessage());
    // These credentials serve the status read alone. The flow that run starts reads them again for
    // the command.
    QCoro::Task<Creds> reading = requireCreds(cancel);
    const Creds creds = co_await std::move(reading);
    std::optional<QJsonObject> live;
    if (toggle->liveOnly) {
        // Without the live status there is nothing to decide by.
        try {
            live = co_await fetchStatus(creds, cancel);
        } catch (const Failure& failure) {
            throw failedBeforeCommand(failure.message());
        }
    } else {
        live = co_await liveStatusOrNothing(creds, cancel);
    }
    // The snapshot counts only when there is no live status. Both sources feed the same sideFor,
    // so they must speak the same values; that is why liveValue folds the four windows into the
    // snapshot's "1" or "0".
    const QString value = live ? liveValue(*live, *toggle) : cachedSnapshotValue(toggle->snapshotField);
    // The token is moved only here; the reads above took copies because it was still needed.
    co_await run(toggle->sideFor(value).action, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::lock(CancellationToken cancel)
{
    // The wrapper fixes the action alone; its message and commanded values come from CarActions
    // through run.
    return run(CarActionId::lock, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::unlock(CancellationToken cancel)
{
    return run(CarActionId::unlock, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::startEngine(CancellationToken cancel)
{
    return run(CarActionId::start, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::stopEngine(CancellationToken cancel)
{
    return run(CarActionId::stop, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::setWindows(QString commandValue, QString message, QString position,
                                          CancellationToken cancel)
{
    // The listed action serves as a template, with closeWindows standing in for a value that names
    // none. The skyvane code and the position to reach are then replaced by the caller's, while
    // the other fields, ascCode among them, stay as the action has them.
    CarCall call = CarActions::of(CarActions::windowsAction(commandValue).value_or(CarActionId::closeWindows)).call;
    call.skyvaneCode = commandValue;
    call.windowsReached = position;
    CommandedValues commanded;
    // The same position is laid over all four windows as the call waits for, so the refreshed
    // status and the confirmation agree.
    for (const QString& key : statusKeys(StatusRole::windows))
        commanded.insert(key, position);
    return performCall(std::move(call), std::move(message), std::move(commanded), std::move(cancel));
}

QCoro::Task<> WidgetCarClient::openSunroof(CancellationToken cancel)
{
    return run(CarActionId::sunroofOpen, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::tiltSunroof(CancellationToken cancel)
{
    return run(CarActionId::sunroofTilt, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::closeSunroof(CancellationToken cancel)
{
    return run(CarActionId::sunroofClose, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::unlockTrunk(CancellationToken cancel)
{
    return run(CarActionId::trunk, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::setSeatHeat(bool on, CancellationToken cancel)
{
    return run(on ? CarActionId::seatHeatOn : CarActionId::seatHeatOff, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::setAir(bool on, CancellationToken cancel)
{
    return run(on ? CarActionId::acOn : CarActionId::acOff, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::findCar(QString message, CommandedValues commanded, CancellationToken cancel)
{
    // Just the call is taken from the action; the message and the commanded values are the
    // caller's own.
    return performCall(CarActions::of(CarActionId::find).call, std::move(message), std::move(commanded),
                       std::move(cancel));
}

QCoro::Task<> WidgetCarClient::toggleAir(CancellationToken cancel)
{
    // The text must be a button id CarActions knows, with a toggle attached. Otherwise toggle
    // fails with the unavailable message before it reads anything. The same holds for the toggles
    // below.
    return toggle(QStringLiteral("air"), std::move(cancel));
}

QCoro::Task<> WidgetCarClient::toggleEngine(CancellationToken cancel)
{
    return toggle(QStringLiteral("engine"), std::move(cancel));
}

QCoro::Task<> WidgetCarClient::toggleWindows(CancellationToken cancel)
{
    return toggle(QStringLiteral("windows"), std::move(cancel));
}

QCoro::Task<> WidgetCarClient::toggleSunroof(CancellationToken cancel)
{
    return toggle(QStringLiteral("sunroof"), std::move(cancel));
}

QCoro::Task<> WidgetCarClient::toggleSeatHeat(CancellationToken cancel)
{
    return toggle(QStringLiteral("seatHeat"), std::move(cancel));
}

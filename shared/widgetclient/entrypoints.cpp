#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "caraction/caraction.h"
#include "cloudcore/constants.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QStringList>

using namespace WidgetCarClient;

namespace {

using namespace constants;

const QString kNoCredentials = QStringLiteral("未登录或凭据未同步，请先打开澄途驭控 App");

// The status keys of a role.
QStringList statusKeys(StatusRole role)
{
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

// A flow that takes no more than the message and the commanded values.
using Flow = QCoro::Task<> (*)(QString message, CommandedValues commanded, CancellationToken cancel);

QCoro::Task<> runWith(Flow flow, CarActionId id, CancellationToken cancel)
{
    const CarAction& action = CarActions::of(id);
    return flow(action.widget.message, commandedValues(action), std::move(cancel));
}

// A toggle that fails before its command: recorded, notified and the controls
// reloaded, as a flow does.
Failure failedBeforeCommand(const QString& message)
{
    setLastResult({false, message});
    notify(message);
    reloadControls();
    return Failure(message);
}

Creds requireCreds()
{
    std::optional<Creds> creds = loadCreds();
    if (!creds)
        throw failedBeforeCommand(kNoCredentials);
    return *creds;
}

// The live status, or nothing when it cannot be read (the toggles that fall back to
// the stored snapshot).
QCoro::Task<std::optional<QJsonObject>> liveStatusOrNothing(Creds creds, CancellationToken cancel)
{
    std::optional<QJsonObject> status;
    try {
        status = co_await fetchStatus(std::move(creds), std::move(cancel));
    } catch (...) {
    }
    co_return status;
}

// One status value: live when the status was read, else the stored snapshot's field.
QString valueOf(const std::optional<QJsonObject>& live, const QString& statusKey, const QString& snapshotField)
{
    return live ? stringValueOf(live->value(statusKey)) : cachedSnapshotValue(snapshotField);
}

// The command of an action, through its entry point.
QCoro::Task<> run(CarActionId id, CancellationToken cancel)
{
    const CarAction& action = CarActions::of(id);
    switch (id) {
    case CarActionId::lock:
        return lock(std::move(cancel));
    case CarActionId::unlock:
        return unlock(std::move(cancel));
    case CarActionId::start:
        return startEngine(std::move(cancel));
    case CarActionId::stop:
        return stopEngine(std::move(cancel));
    case CarActionId::find:
        return findCar(action.widget.message, commandedValues(action), std::move(cancel));
    case CarActionId::vent:
    case CarActionId::closeWindows:
    case CarActionId::openWindows:
        return setWindows(action.call.code, action.widget.message, action.widget.commandedValue, std::move(cancel));
    case CarActionId::acOn:
    case CarActionId::acOff:
        return setAir(action.call.on, std::move(cancel));
    case CarActionId::sunroofOpen:
        return openSunroof(std::move(cancel));
    case CarActionId::sunroofTilt:
        return tiltSunroof(std::move(cancel));
    case CarActionId::sunroofClose:
        return closeSunroof(std::move(cancel));
    case CarActionId::trunk:
        return unlockTrunk(std::move(cancel));
    case CarActionId::seatHeatOn:
    case CarActionId::seatHeatOff:
        return setSeatHeat(action.call.on, std::move(cancel));
    case CarActionId::seatVentOn:
    case CarActionId::seatVentOff:
    case CarActionId::defrostOn:
    case CarActionId::defrostOff:
    case CarActionId::purifierOn:
    case CarActionId::purifierOff:
        break;
    }
    // Offered in the app only: the widget has no command for it.
    throw Failure(QStringLiteral("参数待抓包，暂不可用"));
}

const WidgetToggle& toggleOf(QStringView buttonId)
{
    return *CarActions::widgetButton(buttonId)->toggle;
}

// A toggle that decides by one status value: live, else the stored snapshot's.
QCoro::Task<> toggleByValue(QString buttonId, QString statusKey, CancellationToken cancel)
{
    const Creds creds = requireCreds();
    const WidgetToggle& toggle = toggleOf(buttonId);
    const std::optional<QJsonObject> live = co_await liveStatusOrNothing(creds, cancel);
    co_await run(toggle.sideFor(valueOf(live, statusKey, toggle.snapshotField)).action, std::move(cancel));
}

} // namespace

QCoro::Task<> WidgetCarClient::lock(CancellationToken cancel)
{
    return runWith(performLock, CarActionId::lock, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::unlock(CancellationToken cancel)
{
    return runWith(performUnlock, CarActionId::unlock, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::startEngine(CancellationToken cancel)
{
    return runWith(performStartEngine, CarActionId::start, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::stopEngine(CancellationToken cancel)
{
    return runWith(performStopEngine, CarActionId::stop, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::setWindows(QString commandValue, QString message, QString position,
                                          CancellationToken cancel)
{
    CommandedValues commanded;
    for (const QString& key : statusKeys(StatusRole::windows))
        commanded.insert(key, position);
    return performWindows(std::move(message), std::move(commanded), std::move(position), std::move(commandValue),
                          std::move(cancel));
}

QCoro::Task<> WidgetCarClient::openSunroof(CancellationToken cancel)
{
    return runWith(performOpenSunroof, CarActionId::sunroofOpen, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::tiltSunroof(CancellationToken cancel)
{
    return runWith(performTiltSunroof, CarActionId::sunroofTilt, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::closeSunroof(CancellationToken cancel)
{
    return runWith(performCloseSunroof, CarActionId::sunroofClose, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::unlockTrunk(CancellationToken cancel)
{
    return runWith(performTrunkUnlock, CarActionId::trunk, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::setSeatHeat(bool on, CancellationToken cancel)
{
    const CarAction& action = CarActions::of(on ? CarActionId::seatHeatOn : CarActionId::seatHeatOff);
    return performSeatHeat(action.widget.message, commandedValues(action), on, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::setAir(bool on, CancellationToken cancel)
{
    const CarAction& action = CarActions::of(on ? CarActionId::acOn : CarActionId::acOff);
    return performAir(action.widget.message, commandedValues(action), on, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::toggleAir(CancellationToken cancel)
{
    const Creds creds = requireCreds();
    std::optional<QJsonObject> status;
    QString refusal;
    try {
        status = co_await fetchStatus(creds, cancel);
    } catch (const Failure& failure) {
        refusal = failure.message();
    }
    // Without the live status there is nothing to decide by.
    if (!status)
        throw failedBeforeCommand(refusal);
    const ToggleSide& side = toggleOf(u"air").sideFor(stringValueOf(status->value(airStateKey())));
    co_await run(side.action, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::toggleEngine(CancellationToken cancel)
{
    return toggleByValue(QStringLiteral("engine"), engineStateKey(), std::move(cancel));
}

QCoro::Task<> WidgetCarClient::toggleWindows(CancellationToken cancel)
{
    const Creds creds = requireCreds();
    const WidgetToggle& toggle = toggleOf(u"windows");
    const std::optional<QJsonObject> live = co_await liveStatusOrNothing(creds, cancel);
    // Live, the four windows decide; else the snapshot's summary of them.
    const ToggleSide& side = live ? toggle.side(!VehicleStatus::fromJson(*live).windowsClosed())
                                  : toggle.sideFor(cachedSnapshotValue(toggle.snapshotField));
    co_await run(side.action, std::move(cancel));
}

QCoro::Task<> WidgetCarClient::toggleSunroof(CancellationToken cancel)
{
    return toggleByValue(QStringLiteral("sunroof"), sunroofStateKey(), std::move(cancel));
}

QCoro::Task<> WidgetCarClient::toggleSeatHeat(CancellationToken cancel)
{
    return toggleByValue(QStringLiteral("seatHeat"), driverSeatHeatKey(), std::move(cancel));
}

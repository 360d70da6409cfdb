#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "cloudcore/constants.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QStringList>

using namespace WidgetCarClient;

namespace {

using namespace constants;

const QString kNoCredentials = QStringLiteral("未登录或凭据未同步，请先打开澄途驭控 App");

CommandedValues one(const QString& key, const QString& value)
{
    CommandedValues values;
    values.insert(key, value);
    return values;
}

QStringList windowKeys()
{
    return {windowFrontLeftKey(), windowFrontRightKey(), windowRearLeftKey(), windowRearRightKey()};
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

} // namespace

QCoro::Task<> WidgetCarClient::lock(CancellationToken cancel)
{
    return performLock(QStringLiteral("已锁车"), one(doorLockKey(), QStringLiteral("0")), std::move(cancel));
}

QCoro::Task<> WidgetCarClient::unlock(CancellationToken cancel)
{
    return performUnlock(QStringLiteral("已解锁"), one(doorLockKey(), QStringLiteral("1")), std::move(cancel));
}

QCoro::Task<> WidgetCarClient::startEngine(CancellationToken cancel)
{
    return performStartEngine(QStringLiteral("已远程启动"), one(engineStateKey(), QStringLiteral("1")),
                              std::move(cancel));
}

QCoro::Task<> WidgetCarClient::stopEngine(CancellationToken cancel)
{
    return performStopEngine(QStringLiteral("已熄火"), one(engineStateKey(), QStringLiteral("0")), std::move(cancel));
}

QCoro::Task<> WidgetCarClient::setWindows(QString commandValue, QString message, QString position,
                                          CancellationToken cancel)
{
    CommandedValues commanded;
    for (const QString& key : windowKeys())
        commanded.insert(key, position);
    return performWindows(std::move(message), std::move(commanded), std::move(position), std::move(commandValue),
                          std::move(cancel));
}

QCoro::Task<> WidgetCarClient::openSunroof(CancellationToken cancel)
{
    return performOpenSunroof(QStringLiteral("天窗已打开"), one(sunroofStateKey(), QStringLiteral("7")),
                              std::move(cancel));
}

QCoro::Task<> WidgetCarClient::tiltSunroof(CancellationToken cancel)
{
    return performTiltSunroof(QStringLiteral("天窗已翘起"), one(sunroofStateKey(), QStringLiteral("1")),
                              std::move(cancel));
}

QCoro::Task<> WidgetCarClient::closeSunroof(CancellationToken cancel)
{
    return performCloseSunroof(QStringLiteral("天窗已关闭"), one(sunroofStateKey(), QStringLiteral("2")),
                               std::move(cancel));
}

QCoro::Task<> WidgetCarClient::unlockTrunk(CancellationToken cancel)
{
    return performTrunkUnlock(QStringLiteral("后备箱已解锁"), one(trunkStateKey(), QStringLiteral("1")),
                              std::move(cancel));
}

QCoro::Task<> WidgetCarClient::setSeatHeat(bool on, CancellationToken cancel)
{
    return performSeatHeat(on ? QStringLiteral("主驾座椅加热已开") : QStringLiteral("主驾座椅加热已关"),
                           one(driverSeatHeatKey(), on ? QStringLiteral("3") : QStringLiteral("0")), on,
                           std::move(cancel));
}

QCoro::Task<> WidgetCarClient::setAir(bool on, CancellationToken cancel)
{
    // The status reads "0" while the A/C runs.
    return performAir(on ? QStringLiteral("空调已开") : QStringLiteral("空调已关"),
                      one(airStateKey(), on ? QStringLiteral("0") : QStringLiteral("1")), on, std::move(cancel));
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
    co_await setAir(!detail::airIsOn(stringValueOf(status->value(airStateKey()))), std::move(cancel));
}

QCoro::Task<> WidgetCarClient::toggleEngine(CancellationToken cancel)
{
    const Creds creds = requireCreds();
    const std::optional<QJsonObject> live = co_await liveStatusOrNothing(creds, cancel);
    if (detail::engineIsRunning(valueOf(live, engineStateKey(), QStringLiteral("engineState"))))
        co_await stopEngine(std::move(cancel));
    else
        co_await startEngine(std::move(cancel));
}

QCoro::Task<> WidgetCarClient::toggleWindows(CancellationToken cancel)
{
    const Creds creds = requireCreds();
    const std::optional<QJsonObject> live = co_await liveStatusOrNothing(creds, cancel);
    const bool closed = live ? VehicleStatus::fromJson(*live).windowsClosed()
                             : cachedSnapshotValue(QStringLiteral("windowsClosed")) == u"1";
    if (closed)
        co_await setWindows(QStringLiteral("3"), QStringLiteral("车窗已打开"), QStringLiteral("3"), std::move(cancel));
    else
        co_await setWindows(QStringLiteral("0"), QStringLiteral("车窗已关闭"), QStringLiteral("2"), std::move(cancel));
}

QCoro::Task<> WidgetCarClient::toggleSunroof(CancellationToken cancel)
{
    const Creds creds = requireCreds();
    const std::optional<QJsonObject> live = co_await liveStatusOrNothing(creds, cancel);
    if (detail::sunroofToggleCloses(valueOf(live, sunroofStateKey(), QStringLiteral("sunroofOperateState"))))
        co_await closeSunroof(std::move(cancel));
    else
        co_await openSunroof(std::move(cancel));
}

QCoro::Task<> WidgetCarClient::toggleSeatHeat(CancellationToken cancel)
{
    const Creds creds = requireCreds();
    const std::optional<QJsonObject> live = co_await liveStatusOrNothing(creds, cancel);
    const bool on = detail::seatHeatIsOn(valueOf(live, driverSeatHeatKey(), QStringLiteral("dSeatHeatingState")));
    co_await setSeatHeat(!on, std::move(cancel));
}

#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "cloudcore/constants.h"
#include "cloudcore/requestutils.h"
#include "vehiclestatus/vehiclestatus.h"
#include "widgetconfig/widgetsettings.h"
#include "widgetreload/widgetreload.h"
#include "widgetsnapshot/widgetsnapshot.h"

using namespace WidgetCarClient;

bool WidgetCarClient::detail::airIsOn(const QString& value)
{
    return VehicleStatus::fromJson({{constants::airStateKey(), value}}).airConditionerOn();
}

bool WidgetCarClient::detail::engineIsRunning(const QString& value)
{
    return VehicleStatus::fromJson({{constants::engineStateKey(), value}}).engineRunning();
}

bool WidgetCarClient::detail::seatHeatIsOn(const QString& value)
{
    return VehicleStatus::fromJson({{constants::driverSeatHeatKey(), value}}).isDriverSeatHeatOn();
}

bool WidgetCarClient::detail::sunroofToggleCloses(const QString& value)
{
    const VehicleStatus reading = VehicleStatus::fromJson({{constants::sunroofStateKey(), value}});
    return reading.sunroof() != VehicleStatus::Sunroof::Closed && reading.sunroofValue() != QLatin1String("-");
}

void WidgetCarClient::markBusy(const QString& id)
{
    WidgetSettings::changeBusyMap([&id](BusyMap& map, double now) { map.insert(id, now); }, false);
    reloadWidgetTimelines(QString::fromLatin1(widgetreload::widgetKind));
}

void WidgetCarClient::clearBusy(const QString& id)
{
    WidgetSettings::changeBusyMap([&id](BusyMap& map, double) { map.remove(id); }, true);
    reloadWidgetTimelines(QString::fromLatin1(widgetreload::widgetKind));
}

QString WidgetCarClient::cachedSnapshotValue(const QString& key)
{
    const std::optional<QJsonObject> snapshot = WidgetSnapshot::storedObject(detail::appGroupSuite());
    return snapshot ? stringValueOf(snapshot->value(key)) : QString();
}

ToggleLabel WidgetCarClient::toggleLabel(const QString& actionId)
{
    if (actionId == u"air") {
        if (detail::airIsOn(cachedSnapshotValue(QStringLiteral("airState"))))
            return {QStringLiteral("关空调"), QStringLiteral("snowflake")};
        return {QStringLiteral("开空调"), QStringLiteral("snowflake")};
    }
    if (actionId == u"engine") {
        if (detail::engineIsRunning(cachedSnapshotValue(QStringLiteral("engineState"))))
            return {QStringLiteral("熄火"), QStringLiteral("power")};
        return {QStringLiteral("启动"), QStringLiteral("power")};
    }
    if (actionId == u"windows") {
        if (cachedSnapshotValue(QStringLiteral("windowsClosed")) == u"1")
            return {QStringLiteral("开窗"), QStringLiteral("arrow.down.to.line")};
        return {QStringLiteral("关窗"), QStringLiteral("arrow.up.to.line")};
    }
    if (actionId == u"sunroof") {
        // The label names what the sunroof toggle is about to do.
        if (detail::sunroofToggleCloses(cachedSnapshotValue(QStringLiteral("sunroofOperateState"))))
            return {QStringLiteral("关天窗"), QStringLiteral("sun.min")};
        return {QStringLiteral("开天窗"), QStringLiteral("sun.max")};
    }
    if (actionId == u"seatHeat") {
        if (detail::seatHeatIsOn(cachedSnapshotValue(QStringLiteral("dSeatHeatingState"))))
            return {QStringLiteral("加热关"), QStringLiteral("flame")};
        return {QStringLiteral("加热开"), QStringLiteral("flame.fill")};
    }
    return {actionId, QStringLiteral("circle")};
}

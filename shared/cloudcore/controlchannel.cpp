/*
 * Converts the command channel to and from its stored text; matching is exact, so a change of case
 * answers nothing.
 */
#include "cloudcore/controlchannel.h"

QString controlChannelRawValue(ControlChannel channel)
{
    return channel == ControlChannel::asc ? QStringLiteral("asc") : QStringLiteral("skyvane");
}

std::optional<ControlChannel> controlChannelFromRaw(const QString& raw)
{
    if (raw == QLatin1String("skyvane"))
        return ControlChannel::skyvane;
    if (raw == QLatin1String("asc"))
        return ControlChannel::asc;
    return std::nullopt;
}

/*
 * Keeps the busy marks in the widget settings and picks the title and symbol a toggle shows. A
 * mark is a map entry from an id to the time it was set, with this process's id stored beside it
 * as the holder. Each change of a mark ends with a timeline reload, which must come last so that
 * the widget draws the new state. Labels follow a snapshot value, taken from the stored snapshot
 * or from one the caller passes.
 */
#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "caraction/caraction.h"
#include "cloudcore/requestutils.h"
#include "widgetconfig/widgetsettings.h"
#include "widgetreload/widgetreload.h"
#include "widgetsnapshot/widgetsnapshot.h"

#include <QCoreApplication>

#include <functional>

using namespace WidgetCarClient;

// The holder is recorded before the mark shows and forgotten after it went: a mark
// never shows without its holder while this process runs.
void WidgetCarClient::markBusy(const QString& id)
{
    WidgetSettings::setBusyHolder(id, QCoreApplication::applicationPid());
    WidgetSettings::changeBusyMap([&id](BusyMap& map, double now) { map.insert(id, now); }, false);
    reloadWidgetTimelines(QString::fromLatin1(widgetreload::widgetKind));
}

void WidgetCarClient::clearBusy(const QString& id)
{
    WidgetSettings::changeBusyMap([&id](BusyMap& map, double) { map.remove(id); }, true);
    WidgetSettings::setBusyHolder(id, std::nullopt);
    reloadWidgetTimelines(QString::fromLatin1(widgetreload::widgetKind));
}

QString WidgetCarClient::cachedSnapshotValue(const QString& key)
{
    const std::optional<QJsonObject> snapshot = WidgetSnapshot::storedObject(detail::appGroupSuite());
    return snapshot ? stringValueOf(snapshot->value(key)) : QString();
}

namespace {

ToggleLabel labelOf(const QString& buttonId, const std::function<QString(const QString&)>& valueOf)
{
    const WidgetButton* button = CarActions::widgetButton(buttonId);
    // An unknown id, or a button without a toggle, still gets a label: the id itself as title and
    // a plain circle.
    if (!button || !button->toggle)
        return {buttonId, QStringLiteral("circle")};
    const WidgetToggle& toggle = *button->toggle;
    // With no stored snapshot the value is an empty text, and sideFor still has to choose a side.
    const ToggleSide& side = toggle.sideFor(valueOf(toggle.snapshotField));
    return {side.title, side.symbol};
}

} // namespace

ToggleLabel WidgetCarClient::toggleLabel(const QString& buttonId)
{
    return labelOf(buttonId, cachedSnapshotValue);
}

ToggleLabel WidgetCarClient::toggleLabel(const QString& buttonId, const QJsonObject& snapshot)
{
    return labelOf(buttonId, [&snapshot](const QString& key) { return stringValueOf(snapshot.value(key)); });
}

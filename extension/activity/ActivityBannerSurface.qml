import QtQuick
import Tovren.Widgets.Activity

// The banner window's content: the host's current activity.
ActivityBanner {
    required property WidgetActivityHost host

    actionTitle: host.actionTitle
    actionIcon: host.actionIcon
    vehicleContext: host.vehicleContext
    phase: host.phase
    message: host.message
}

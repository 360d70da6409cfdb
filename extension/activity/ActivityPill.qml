import QtQuick
import Tovren.Widgets.Activity

// The pill window's content: the host's current activity as the compact island, its
// leading and trailing ends side by side, expanded while the pointer is over it.
Item {
    id: pill

    required property WidgetActivityHost host
    readonly property bool expanded: hover.hovered

    implicitWidth: expanded ? expandedForm.implicitWidth : compact.implicitWidth
    implicitHeight: expanded ? expandedForm.implicitHeight : compact.implicitHeight

    HoverHandler {
        id: hover
    }

    IslandGround {
        id: compact
        objectName: "compact"
        visible: !pill.expanded
        implicitWidth: leading.implicitWidth + 24 + trailing.implicitWidth
        implicitHeight: leading.implicitHeight
        width: implicitWidth
        height: implicitHeight

        ActivityCompactLeading {
            id: leading
            actionTitle: pill.host.actionTitle
            actionIcon: pill.host.actionIcon
            vehicleContext: pill.host.vehicleContext
            phase: pill.host.phase
            message: pill.host.message
        }

        ActivityCompactTrailing {
            id: trailing
            x: compact.width - width
            actionTitle: pill.host.actionTitle
            actionIcon: pill.host.actionIcon
            vehicleContext: pill.host.vehicleContext
            phase: pill.host.phase
            message: pill.host.message
        }
    }

    ActivityExpanded {
        id: expandedForm
        objectName: "expanded"
        visible: pill.expanded
        width: implicitWidth
        height: implicitHeight
        actionTitle: pill.host.actionTitle
        actionIcon: pill.host.actionIcon
        vehicleContext: pill.host.vehicleContext
        phase: pill.host.phase
        message: pill.host.message
    }
}

import QtQuick
import Tovren.Components
import Tovren.Widgets.Activity

// The left end of the compact island: the action's symbol.
IslandGround {
    id: leading

    property string actionTitle
    property string actionIcon
    property string vehicleContext
    // "executing", "succeeded" or "failed".
    property string phase: "executing"
    property string message

    implicitWidth: 37
    implicitHeight: 37
    keyline: false

    Icon {
        anchors.centerIn: parent
        name: leading.actionIcon
        size: 14
        color: "white"
        font.weight: Font.Medium
    }
}

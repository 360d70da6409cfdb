import QtQuick
import Tovren.Components
import Tovren.Widgets.Activity

// The smallest island: the action's symbol while the command runs, then its outcome
// as a disc.
IslandGround {
    id: minimal

    property string actionTitle
    property string actionIcon
    property string vehicleContext
    // "executing", "succeeded" or "failed".
    property string phase: "executing"
    property string message

    implicitWidth: 37
    implicitHeight: 37
    // The outcome's disc reaches the edge and covers it.
    keylineOver: false

    Icon {
        objectName: "symbol"
        anchors.centerIn: parent
        visible: minimal.phase === "executing"
        name: minimal.actionIcon
        size: 15
        color: "white"
        font.weight: Font.Medium
    }

    OutcomeDisc {
        objectName: "disc"
        anchors.centerIn: parent
        visible: minimal.phase === "succeeded" || minimal.phase === "failed"
        succeeded: minimal.phase === "succeeded"
        diameter: 36
        symbolSize: 17
    }
}

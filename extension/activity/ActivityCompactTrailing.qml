import QtQuick
import Tovren.Widgets.Activity

// The right end of the compact island: a small turning ring with a dot while the
// command runs, then its outcome as a small disc.
IslandGround {
    id: trailing

    property string actionTitle
    property string actionIcon
    property string vehicleContext
    // "executing", "succeeded" or "failed".
    property string phase: "executing"
    property string message

    implicitWidth: 37
    implicitHeight: 37
    keyline: false

    SpinnerRing {
        objectName: "spinner"
        anchors.centerIn: parent
        visible: trailing.phase === "executing"
        diameter: 17
        lineWidth: 2
        sweep: 265

        Rectangle {
            anchors.centerIn: parent
            width: 3.2
            height: 3.2
            radius: 1.6
            color: "white"
            antialiasing: true
        }
    }

    OutcomeDisc {
        objectName: "disc"
        anchors.centerIn: parent
        visible: trailing.phase === "succeeded" || trailing.phase === "failed"
        succeeded: trailing.phase === "succeeded"
        diameter: 17
        symbolSize: 9.5
    }
}

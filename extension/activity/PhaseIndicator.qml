import QtQuick
import Tovren.Components
import Tovren.Widgets.Activity

// Where a command stands, in a square of `size`: the action's symbol in a turning ring
// while it runs, then a glowing disc with its outcome.
Item {
    id: indicator

    property real size: 42
    property string phase: "executing"
    property string actionIcon
    readonly property real ringWidth: ActivityLook.ringWidth(size)
    readonly property real glowRadius: ActivityLook.glowRadius(size)
    readonly property bool executing: phase === "executing"

    implicitWidth: size
    implicitHeight: size

    SpinnerRing {
        objectName: "spinner"
        anchors.centerIn: parent
        visible: indicator.executing
        diameter: indicator.size
        lineWidth: indicator.ringWidth
        sweep: 285
    }

    Icon {
        anchors.centerIn: parent
        visible: indicator.executing
        name: indicator.actionIcon
        size: 0.36 * indicator.size
        color: "white"
        font.weight: Font.Medium
    }

    OutcomeDisc {
        objectName: "disc"
        anchors.centerIn: parent
        visible: indicator.phase === "succeeded" || indicator.phase === "failed"
        succeeded: indicator.phase === "succeeded"
        diameter: indicator.size
        symbolSize: 0.44 * indicator.size
        glowRadius: indicator.glowRadius
    }
}

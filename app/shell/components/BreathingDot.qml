import QtQuick
import Tovren.Components

// A dot under a halo that grows and fades every 1.6 s while active.
//
// The halo moves in steps, a few a second: a slow fade needs no more, and each step
// redraws the window, which a smooth animation would do at the display's full rate.
Item {
    id: dot

    property bool active: false
    property bool pulse: false
    readonly property color dotColor: active ? Theme.success : Theme.textSecondary

    // One breath, and the steps it is drawn in.
    readonly property int breathMs: 1600
    readonly property int steps: 5
    // The step shown, 0 (small, faint) to steps - 1.
    property int step: 0
    // How far the breath has gone, eased out: fast at first, slow as it fades.
    readonly property real progress: 1 - Math.pow(1 - step / steps, 2)

    implicitWidth: 15
    implicitHeight: 15

    Rectangle {
        objectName: "halo"
        anchors.centerIn: parent
        width: 15
        height: 15
        radius: 7.5
        color: dot.dotColor
        opacity: 0.35 * (1 - dot.progress)
        scale: 0.7 + 0.8 * dot.progress
    }
    Rectangle {
        anchors.centerIn: parent
        width: 7
        height: 7
        radius: 3.5
        color: dot.dotColor
    }

    // Started only by an active dot when it appears; a dot that appears inactive stays
    // still. It breathes only while it can be seen: shown, in a window that is neither
    // hidden nor minimised; covered or hidden it stands and starts small again after.
    Timer {
        interval: dot.breathMs / dot.steps
        repeat: true
        running: dot.pulse && dot.visible && dot.Window.visibility !== Window.Hidden
                 && dot.Window.visibility !== Window.Minimized
        onRunningChanged: dot.step = 0
        onTriggered: dot.step = (dot.step + 1) % dot.steps
    }

    Component.onCompleted: pulse = active
}

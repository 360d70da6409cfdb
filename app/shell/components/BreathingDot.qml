import QtQuick
import Tovren.Components

// A dot under a halo that grows and fades every 1.6 s while active.
Item {
    id: dot

    property bool active: false
    property bool pulse: false
    readonly property color dotColor: active ? Theme.success : Theme.textSecondary

    implicitWidth: 15
    implicitHeight: 15

    Rectangle {
        anchors.centerIn: parent
        width: 15
        height: 15
        radius: 7.5
        color: dot.dotColor
        opacity: dot.pulse ? 0 : 0.35
        scale: dot.pulse ? 1.5 : 0.7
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
    ParallelAnimation {
        id: breathing
        loops: Animation.Infinite
        running: dot.pulse && dot.visible && dot.Window.visibility !== Window.Hidden
                 && dot.Window.visibility !== Window.Minimized
        NumberAnimation {
            target: dot.children[0]
            property: "scale"
            from: 0.7
            to: 1.5
            duration: 1600
            easing.type: Easing.OutQuad
        }
        NumberAnimation {
            target: dot.children[0]
            property: "opacity"
            from: 0.35
            to: 0
            duration: 1600
            easing.type: Easing.OutQuad
        }
    }

    Component.onCompleted: pulse = active
}

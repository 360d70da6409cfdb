import QtQuick
import Tovren.Components

// A dot under a halo that, while active, grows from 0.7 to 1.5 of its size and fades
// from 0.35 to nothing every 1.6 s (ease-out), starting small again each time.
Item {
    id: dot

    property bool active: false
    property bool pulse: false
    readonly property color dotColor: active ? Theme.success : Theme.textSecondary

    // How far the breath has gone: 0 small and faint, 1 grown and gone.
    property real breath: 0

    implicitWidth: 15
    implicitHeight: 15

    Rectangle {
        objectName: "halo"
        anchors.centerIn: parent
        width: 15
        height: 15
        radius: 7.5
        color: dot.dotColor
        opacity: 0.35 * (1 - dot.breath)
        scale: 0.7 + 0.8 * dot.breath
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
    NumberAnimation {
        objectName: "breathing"
        target: dot
        property: "breath"
        from: 0
        to: 1
        duration: 1600
        easing.type: Easing.OutQuad
        loops: Animation.Infinite
        running: dot.pulse && dot.visible && dot.Window.visibility !== Window.Hidden
                 && dot.Window.visibility !== Window.Minimized
        onRunningChanged: if (!running) dot.breath = 0
    }

    Component.onCompleted: pulse = active
}

import QtQuick
import Tovren.Components
import Tovren.Settings

// The model size's slider, 0.85 to 1.25, with a round knob; a drag or a tap emits
// moved with the stepped value, which the owner stores.
Item {
    id: slider

    readonly property real from: 0.85
    readonly property real to: 1.25
    property real value: 1.25
    property ModelSheets model

    signal moved(real value)

    readonly property real fraction: Math.max(0, Math.min(1, (value - from) / (to - from)))

    implicitHeight: 32

    function valueAt(x: real): real {
        return model.scaleAt((x - knob.width / 2) / (width - knob.width));
    }

    Rectangle {
        x: knob.width / 2
        width: parent.width - knob.width
        height: 4
        radius: 2
        anchors.verticalCenter: parent.verticalCenter
        color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.16)

        Rectangle {
            width: parent.width * slider.fraction
            height: parent.height
            radius: 2
            color: Theme.success
        }
    }
    Rectangle {
        id: knob
        objectName: "knob"
        width: 26
        height: 26
        radius: 13
        anchors.verticalCenter: parent.verticalCenter
        x: slider.fraction * (slider.width - width)
        color: "white"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.12)
    }
    MouseArea {
        anchors.fill: parent
        preventStealing: true
        onPressed: mouse => slider.moved(slider.valueAt(mouse.x))
        onPositionChanged: mouse => slider.moved(slider.valueAt(mouse.x))
    }
}

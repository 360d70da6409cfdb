import QtQuick
import Tovren.Components

// A switch without label, tinted with the success colour when on. A tap flips it and
// emits toggled with the new value; `checked` follows what it is bound to.
Item {
    id: control

    property bool checked: false

    signal toggled(bool on)

    implicitWidth: 51
    implicitHeight: 31

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: control.checked ? Theme.success : (Theme.isDarkBackground ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.1))
        Behavior on color {
            ColorAnimation { duration: 180 }
        }
    }
    Rectangle {
        objectName: "knob"
        width: 27
        height: 27
        radius: 13.5
        y: 2
        x: control.checked ? control.width - width - 2 : 2
        color: "white"
        Behavior on x {
            NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: control.toggled(!control.checked)
    }
}

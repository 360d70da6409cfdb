import QtQuick
import Tovren.Components

// A settings row holding a switch: the title and, at the trailing end, the switch.
CardSurface {
    id: row

    property string title
    property bool checked: false

    signal toggled(bool on)

    width: parent ? parent.width : 0
    implicitHeight: 63
    radius: 20

    PlainText {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        font.pixelSize: 15
        color: Theme.textPrimary
    }
    SettingSwitch {
        objectName: "rowSwitch"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        checked: row.checked
        onToggled: on => row.toggled(on)
    }
}

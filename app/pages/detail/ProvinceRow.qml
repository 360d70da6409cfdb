import QtQuick
import Tovren.Components
import Tovren.Pages

// One row of the province sheet: the name, and a check mark on the chosen one.
MouseArea {
    id: row

    property string name
    property bool checked: false

    height: 46

    Rectangle {
        anchors.fill: parent
        color: Theme.textPrimary
        opacity: row.pressed ? 0.06 : 0
    }
    PlainText {
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        text: row.name
        font.pixelSize: 16
        color: Theme.textPrimary
    }
    Icon {
        objectName: "provinceCheck"
        visible: row.checked
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        name: "checkmark"
        size: 15
        color: Theme.success
    }
    Rectangle {
        x: 20
        anchors.bottom: parent.bottom
        width: parent.width - 20
        height: 1
        color: Theme.hairline
    }
}

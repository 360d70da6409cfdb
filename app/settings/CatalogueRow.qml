import QtQuick
import Tovren.Components

// One entry of a widget catalogue: its symbol and name, and a mark: checked when it is
// chosen, a plus otherwise. A tap toggles it.
PressableButton {
    id: entry
    required property var modelData
    property bool selected: false

    signal toggled(string id)

    objectName: "catalogue-" + entry.modelData.id
    implicitHeight: 44
    onClicked: entry.toggled(entry.modelData.id)

    Rectangle {
        width: entry.width
        height: entry.height
        radius: 14
        color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b,
                       entry.selected ? 0.1 : 0.05)
        border.width: 1
        border.color: Theme.hairline

        Icon {
            x: 12
            width: 24
            anchors.verticalCenter: parent.verticalCenter
            name: entry.modelData.icon
            size: 15
            font.weight: Font.Light
        }
        PlainText {
            objectName: "name"
            x: 12 + 24 + 10
            anchors.verticalCenter: parent.verticalCenter
            text: entry.modelData.name
            font.pointSize: Theme.points(14.5)
            color: Theme.textPrimary
        }
        Icon {
            objectName: "mark"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: entry.selected ? "checkmark.circle.fill" : "plus.circle"
            size: 17
            color: entry.selected ? Theme.success : Theme.textSecondary
        }
    }
}

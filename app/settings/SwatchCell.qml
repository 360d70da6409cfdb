import QtQuick
import Tovren.Components

// One swatch of a picker: a round colour of `diameter` with a hairline, ringed and
// checked when selected, over its name.
PressableButton {
    id: cell

    property color swatch
    property bool selected: false
    property bool darkCheck: false
    property real diameter: 36
    property string title

    implicitWidth: Math.max(diameter + 10, name.implicitWidth)
    implicitHeight: diameter + 10 + 6 + name.implicitHeight

    Item {
        id: square
        anchors.horizontalCenter: parent.horizontalCenter
        width: cell.diameter + 10
        height: width

        Rectangle {
            objectName: "swatchRound"
            anchors.centerIn: parent
            width: cell.diameter
            height: width
            radius: width / 2
            color: cell.swatch
            border.width: 1
            border.color: Theme.hairline
        }
        Rectangle {
            objectName: "selectionRing"
            anchors.centerIn: parent
            visible: cell.selected
            width: cell.diameter + 8
            height: width
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.textPrimary
        }
        Icon {
            objectName: "checkmark"
            anchors.centerIn: parent
            visible: cell.selected
            name: "checkmark"
            size: cell.diameter * 0.32
            font.weight: Font.Bold
            color: cell.darkCheck ? "#17181A" : "white"
        }
    }
    PlainText {
        id: name
        anchors.horizontalCenter: parent.horizontalCenter
        y: square.height + 6
        text: cell.title
        font.pixelSize: 10
        color: cell.selected ? Theme.textPrimary : Theme.textSecondary
    }
}

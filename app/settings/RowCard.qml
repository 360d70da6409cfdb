import QtQuick
import Tovren.Components

// A settings row: the title, the value at the trailing end and a chevron, on a card
// (radius 20) that is the whole tap target.
PressableButton {
    id: row

    property string title
    property string value

    width: parent ? parent.width : implicitWidth
    implicitHeight: 52

    CardSurface {
        width: row.width
        height: row.height
        radius: 20

        PlainText {
            id: titleText
            objectName: "rowTitle"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            font.pixelSize: 15
            color: Theme.textPrimary
        }
        PlainText {
            objectName: "rowValue"
            anchors.right: chevron.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, chevron.x - 12 - titleText.x - titleText.width - 12)
            text: row.value
            font.pixelSize: 12
            color: Theme.textSecondary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Icon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.right"
            size: 11
            font.weight: Font.DemiBold
            color: Theme.textSecondary
        }
    }
}

import QtQuick
import Tovren.Components

// A tile of the model section: the title over the value, on a card of radius 16.
PressableButton {
    id: tile

    property string title
    property string value

    implicitHeight: 12 + column.height + 12

    CardSurface {
        width: tile.width
        height: tile.height
        radius: 16

        Column {
            id: column
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 5

            PlainText {
                width: parent.width
                text: tile.title
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            PlainText {
                objectName: "tileValue"
                width: parent.width
                text: tile.value
                font.pixelSize: 11
                color: Theme.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}

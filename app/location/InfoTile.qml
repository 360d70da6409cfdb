import QtQuick
import Tovren.Components

// One information tile of the location page: a title, a value of up to `lines` lines and,
// when given, a third line; 84 points high on the tile fill.
Rectangle {
    id: tile

    property string title
    property string value
    property real valueSize: 14
    property int lines: 1
    property string note

    height: 84
    radius: 14
    color: Theme.cardFill

    Column {
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 4

        PlainText {
            width: parent.width
            text: tile.title
            font.pixelSize: 11
            color: Theme.textSecondary
            elide: Text.ElideRight
        }
        PlainText {
            objectName: "tileValue"
            width: parent.width
            text: tile.value
            font.pixelSize: tile.valueSize
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            wrapMode: Text.Wrap
            maximumLineCount: tile.lines
            elide: Text.ElideRight
        }
        PlainText {
            objectName: "tileNote"
            width: parent.width
            visible: tile.note.length > 0
            text: tile.note
            font.pixelSize: 11
            color: Theme.textSecondary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}

import QtQuick
import Tovren.Components
import Tovren.Pages

// One tile of the demo panel: a title and its state word ("开" in the success colour,
// "关" dimmed), or a plain text (the exit button), on a faint rounded fill.
PressableButton {
    id: tile

    property string title
    property string word
    property bool on: false
    property color titleColor: Theme.textPrimary

    implicitHeight: 12 + titleText.implicitHeight + 12

    Rectangle {
        width: tile.width
        height: tile.height
        radius: 18
        color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.07)
        border.width: 1
        border.color: Theme.hairline

        Row {
            anchors.centerIn: parent
            spacing: 5

            PlainText {
                id: titleText
                objectName: "demoTileTitle"
                text: tile.title
                font.pixelSize: 13
                font.weight: Font.Medium
                color: tile.titleColor
            }
            PlainText {
                objectName: "demoTileWord"
                visible: tile.word !== ""
                text: tile.word
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: tile.on ? Theme.success : Theme.textSecondary
            }
        }
    }
}

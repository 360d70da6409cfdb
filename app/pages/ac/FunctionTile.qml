import QtQuick
import Tovren.Components
import Tovren.Pages

// A function of the A/C card: a round 46-point face with the symbol and the title
// under it. On, the face is filled with the primary text colour and the symbol takes
// the background colour; off, the face is an outlined faint disc. A placeholder is a
// dimmed face with the badge "待开放".
PressableButton {
    id: tile

    property string symbol
    property string title
    property bool on: false
    property bool placeholder: false
    property real symbolSize: 18
    // The symbol's rotation in degrees (the power tile's fan).
    property alias symbolRotation: icon.rotation
    readonly property Item symbolItem: icon

    height: column.implicitHeight

    Column {
        id: column
        width: tile.width
        spacing: 5

        Item {
            width: 46
            height: 46
            anchors.horizontalCenter: parent.horizontalCenter

            Rectangle {
                anchors.fill: parent
                radius: 23
                color: tile.on && !tile.placeholder
                       ? Theme.textPrimary
                       : Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.05)
                border.width: tile.on && !tile.placeholder ? 0 : 1
                border.color: Theme.hairline
            }
            Icon {
                id: icon
                objectName: "symbol"
                anchors.centerIn: parent
                name: tile.symbol
                size: tile.symbolSize
                color: tile.placeholder ? Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.7)
                     : tile.on ? Theme.backgroundColor : Theme.textPrimary
            }
            Rectangle {
                objectName: "badge"
                visible: tile.placeholder
                // At the face's top trailing corner, 10 points right and 3 up.
                x: parent.width - width + 10
                y: -3
                width: badge.implicitWidth + 8
                height: badge.implicitHeight + 3
                radius: height / 2
                color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.1)

                PlainText {
                    id: badge
                    anchors.centerIn: parent
                    text: "待开放"
                    font.pixelSize: 8
                    font.weight: Font.Medium
                    color: Theme.textSecondary
                }
            }
        }
        PlainText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: tile.title
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Theme.textTertiary
            opacity: tile.placeholder ? 0.8 : 1
        }
    }
}

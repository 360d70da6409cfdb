import QtQuick
import Tovren.Components
import Tovren.Pages

// A shortcut to another page: a symbol and a title on a card-coloured pill.
PressableButton {
    id: pill

    property string symbol
    property string title

    CardSurface {
        width: pill.width
        height: pill.height
        radius: 22

        Row {
            anchors.centerIn: parent
            spacing: 8

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: pill.symbol
                size: 15
                color: Theme.textTertiary
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: pill.title
                font.pixelSize: 14
                font.weight: Font.Medium
                color: Theme.textPrimary
            }
        }
    }
}

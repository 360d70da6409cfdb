import QtQuick
import Tovren.Components

// A tile-shaped button of the location page: its symbol, title and subtitle.
PressableButton {
    id: action

    property string symbol
    property string title
    property string subtitle

    height: 84

    Rectangle {
        width: action.width
        height: 84
        radius: 14
        color: Theme.cardFill

        Column {
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 4

            Icon {
                name: action.symbol
                size: 17
                font.weight: Font.DemiBold
                color: Theme.textTertiary
                horizontalAlignment: Text.AlignLeft
            }
            PlainText {
                width: parent.width
                text: action.title
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                elide: Text.ElideRight
            }
            PlainText {
                width: parent.width
                text: action.subtitle
                font.pixelSize: 11
                color: Theme.textSecondary
                elide: Text.ElideRight
            }
        }
    }
}

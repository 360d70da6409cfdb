import QtQuick
import Tovren.Components

// A titled card of the profile page: the title, then the rows laid inside on a rounded
// card. Rows take the card's inner width (`width: parent.width`).
Column {
    id: section

    property string title
    default property alias rows: rowStack.data

    topPadding: 20
    spacing: 8

    PlainText {
        x: 4
        text: section.title
        font.pixelSize: 12
        font.weight: Font.Medium
        font.letterSpacing: 1.2
        color: Theme.textSecondary
    }

    Rectangle {
        width: section.width
        height: rowStack.height
        radius: 14
        color: Theme.cardFill

        Column {
            id: rowStack
            x: 14
            width: parent.width - 28
        }
    }
}

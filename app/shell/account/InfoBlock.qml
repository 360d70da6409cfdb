import QtQuick
import Tovren.Account
import Tovren.Components

// A titled paragraph of the security page.
Column {
    id: block

    property string title
    property string body

    spacing: 5

    PlainText {
        width: block.width
        text: block.title
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: Theme.textPrimary
        wrapMode: Text.Wrap
    }
    LooseText {
        width: block.width
        text: block.body
        font.pixelSize: 13
        color: Theme.textSecondary
    }
}

import QtQuick
import Tovren.Components
import Tovren.Core

// One line of the credit sheet: the label in a column 52 points wide, then the value,
// wrapping; with an `address`, the value is a link the desktop opens.
Row {
    id: line

    property string label
    property string value
    property string address

    visible: value.length > 0
    spacing: 6

    PlainText {
        width: 52
        text: line.label
        font.pixelSize: 12
        color: Theme.textSecondary
    }
    PlainText {
        objectName: "lineValue"
        width: line.width - 58
        text: line.value
        font.pixelSize: 12
        font.weight: line.address.length > 0 ? Font.Medium : Font.Normal
        color: line.address.length > 0 ? Theme.success : Theme.textPrimary
        wrapMode: Text.Wrap

        TapHandler {
            enabled: line.address.length > 0
            onTapped: ModelCredit.openLink(line.address)
        }
    }
}

import QtQuick
import Tovren.Components
import Tovren.Pages

// One cell of "车身状态": the label over the state, the state in the accent colour
// when it deserves attention.
Rectangle {
    id: cell

    property string label
    property string value
    property bool alert: false

    height: 84
    radius: 14
    color: Theme.cardFill

    Column {
        x: 10
        y: 10
        width: cell.width - 20
        spacing: 4

        PlainText {
            text: cell.label
            font.pixelSize: 11
            color: Theme.textSecondary
        }
        PlainText {
            objectName: "moduleValue"
            width: parent.width
            text: cell.value
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: cell.alert ? Theme.accent : Theme.textPrimary
        }
    }
}

import QtQuick
import Tovren.Components
import Tovren.Pages

// One price of the fuel card: the fuel's label over the price in yuan per litre; a
// long price shrinks to 0.85 of its size before it is cut.
Rectangle {
    id: cell

    property string label
    property string price

    implicitHeight: content.implicitHeight + 20
    radius: 14
    color: Theme.cardFill

    Column {
        id: content
        x: 8
        y: 10
        width: cell.width - 16
        spacing: 4

        PlainText {
            text: cell.label
            font.pixelSize: 11
            color: Theme.textSecondary
        }
        Row {
            id: line
            spacing: 2
            PlainText {
                id: price
                objectName: "price"
                width: Math.min(implicitWidth, content.width - unit.implicitWidth - line.spacing)
                text: cell.price
                elide: Text.ElideRight
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 16 * 0.85
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            PlainText {
                id: unit
                anchors.baseline: price.baseline
                text: "元/升"
                font.pixelSize: 8
                color: Theme.textSecondary
            }
        }
    }
}

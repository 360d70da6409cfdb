import QtQuick
import Tovren.Components
import Tovren.Pages

// One wheel of the detail page's tyre card: its position, then the pressure with its
// unit and the temperature on one baseline.
Rectangle {
    id: cell

    property var wheel: ({position: "", pressure: "", unit: "", temperature: ""})

    implicitHeight: content.implicitHeight + 20
    radius: 14
    color: Theme.cardFill

    Column {
        id: content
        x: 14
        y: 10
        spacing: 3

        PlainText {
            text: cell.wheel.position
            font.pixelSize: 11
            color: Theme.textSecondary
        }
        Row {
            spacing: 3
            PlainText {
                id: pressure
                objectName: "pressure"
                text: cell.wheel.pressure
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            PlainText {
                objectName: "unit"
                visible: text !== ""
                anchors.baseline: pressure.baseline
                text: cell.wheel.unit
                font.pixelSize: 10
                color: Theme.textSecondary
            }
            PlainText {
                objectName: "temperature"
                visible: cell.wheel.temperature !== ""
                anchors.baseline: pressure.baseline
                text: "· " + cell.wheel.temperature
                font.pixelSize: 11
                color: Theme.textSecondary
            }
        }
    }
}

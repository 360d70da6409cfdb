import QtQuick
import Tovren.Components
import Tovren.Pages

// One figure of the detail page: label, value with its unit, and for the fuel its bar.
Rectangle {
    id: tile

    property var metric: ({label: "", value: "", unit: "", gauge: -1, low: false})

    implicitHeight: content.implicitHeight + 24
    radius: 16
    color: Theme.cardFill

    Column {
        id: content
        x: 14
        y: 12
        width: tile.width - 28
        spacing: 5

        PlainText {
            text: tile.metric.label
            font.pixelSize: 12
            color: Theme.textSecondary
        }
        Column {
            width: parent.width
            spacing: 2

            Row {
                spacing: 3
                PlainText {
                    id: value
                    objectName: "metricValue"
                    text: tile.metric.value
                    font.pixelSize: 21
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                PlainText {
                    objectName: "metricUnit"
                    anchors.baseline: value.baseline
                    text: tile.metric.unit
                    font.pixelSize: 11
                    color: Theme.textSecondary
                }
            }
            Rectangle {
                objectName: "fuelBar"
                visible: tile.metric.gauge >= 0
                width: parent.width
                height: 4
                radius: 2
                color: Theme.isDarkBackground ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(0, 0, 0, 0.12)

                Rectangle {
                    objectName: "fuelFill"
                    width: parent.width * Math.max(0, tile.metric.gauge)
                    height: 4
                    radius: 2
                    color: tile.metric.low ? Theme.accent : Theme.success
                }
            }
        }
    }
}

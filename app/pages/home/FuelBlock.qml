import QtQuick
import Tovren.Components
import Tovren.Pages

// The fuel block of the metric card: the level in percent after the pump, then the
// gauge with the litres left beside it.
MetricBlock {
    id: block

    property StatusCardsModel readings

    valueObjectName: "fuelValue"
    value: readings ? readings.fuelText : "-"
    unit: "% 油量"
    leading: Icon {
        width: 13
        name: "fuelpump.fill"
        size: 13
        color: Theme.textTertiary
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 5

        Item {
            id: gauge
            objectName: "fuelGauge"
            width: 50
            height: 3.5
            anchors.verticalCenter: parent.verticalCenter

            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: Theme.hairline
            }
            Rectangle {
                objectName: "fuelFill"
                visible: block.readings ? block.readings.hasFuelFill : false
                width: gauge.width * (block.readings ? block.readings.fuelFill : 0)
                height: gauge.height
                radius: height / 2
                color: block.readings && block.readings.fuelLow ? Theme.accent : Theme.success
            }
        }
        PlainText {
            objectName: "litres"
            width: 34
            anchors.verticalCenter: parent.verticalCenter
            text: block.readings ? block.readings.litresText : ""
            font.pixelSize: 10
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
    }
}

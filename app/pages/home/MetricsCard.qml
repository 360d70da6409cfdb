import QtQuick
import Tovren.Components
import Tovren.Pages

// The metric card: fuel with its gauge and litres, range, average consumption and
// the vehicle's status, four blocks sharing the width, divided by short lines.
CardSurface {
    id: card

    property StatusCardsModel readings

    readonly property real blockWidth: (width - 16 - 3) / 4

    radius: 20
    implicitHeight: row.height + 20

    Row {
        id: row
        x: 8
        y: 10
        height: Math.max(fuel.implicitHeight, range.implicitHeight, status.implicitHeight)

        FuelBlock {
            id: fuel
            width: card.blockWidth
            anchors.verticalCenter: parent.verticalCenter
            readings: card.readings
        }
        Divider {}
        MetricBlock {
            id: range
            objectName: "rangeBlock"
            width: card.blockWidth
            anchors.verticalCenter: parent.verticalCenter
            value: card.readings ? card.readings.rangeText : "-"
            unit: "km"
            caption: "续航里程"
        }
        Divider {}
        MetricBlock {
            objectName: "consumptionBlock"
            width: card.blockWidth
            anchors.verticalCenter: parent.verticalCenter
            value: card.readings ? card.readings.consumptionText : "-"
            unit: "L/100km"
            caption: "平均油耗"
        }
        Divider {
            objectName: "statusDivider"
        }
        Column {
            id: status
            objectName: "statusBlock"
            width: card.blockWidth
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            Row {
                objectName: "statusLineRow"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 5

                BreathingDot {
                    id: dot
                    objectName: "statusDot"
                    anchors.verticalCenter: parent.verticalCenter
                    active: card.readings ? card.readings.online : false
                }
                PlainText {
                    objectName: "vehicleStatusLine"
                    anchors.verticalCenter: parent.verticalCenter
                    // One line in the block: a longer text (发动机运行中 on a phone's
                    // width) shrinks, to no less than 10 of its 12 points.
                    width: Math.min(Math.ceil(statusMetrics.advanceWidth), card.blockWidth - dot.width - 5)
                    text: statusMetrics.text
                    font: statusMetrics.font
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 10
                    color: Theme.textPrimary
                    maximumLineCount: 1
                }
                TextMetrics {
                    id: statusMetrics
                    text: card.readings ? card.readings.statusLine : ""
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
            }
            PlainText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "车辆状态"
                font.pixelSize: 10
                color: Theme.textSecondary
            }
        }
    }

    // The short line between two blocks.
    component Divider: Rectangle {
        width: 1
        height: 30
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.hairline
    }
}

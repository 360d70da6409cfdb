import QtQuick
import Tovren.Components

// One reading of the metric card: the value rolling in when it changes, its unit on
// the same baseline, and a caption under them.
Column {
    id: block

    property string value
    property string unit
    property string caption

    spacing: 3

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 2

        RollingNumber {
            id: number
            objectName: "value"
            text: block.value
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            baselineOffset: numberMetrics.ascent
        }
        Text {
            anchors.baseline: number.baseline
            text: block.unit
            font.pixelSize: 10
            color: Theme.textSecondary
        }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: block.caption
        font.pixelSize: 10
        color: Theme.textSecondary
    }

    FontMetrics {
        id: numberMetrics
        font: number.font
    }
}

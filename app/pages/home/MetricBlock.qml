import QtQuick
import Tovren.Components

// One reading of the metric card: the value rolling in when it changes, its unit on
// the same baseline, and a caption under them. A block may put an item before the
// value on its baseline (`leading`), and items declared inside it stand under the
// value, after the caption (the fuel block's gauge, which has no caption).
Column {
    id: block

    property string value
    property string unit
    property string caption
    property Component leading
    property alias valueObjectName: number.objectName

    spacing: 3

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 2

        Loader {
            active: block.leading !== null
            visible: active
            anchors.baseline: number.baseline
            baselineOffset: item ? (item as Item).baselineOffset : 0
            sourceComponent: block.leading
        }
        RollingNumber {
            id: number
            objectName: "value"
            text: block.value
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            baselineOffset: numberMetrics.ascent
        }
        PlainText {
            anchors.baseline: number.baseline
            text: block.unit
            font.pixelSize: 10
            color: Theme.textSecondary
        }
    }
    PlainText {
        visible: text !== ""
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

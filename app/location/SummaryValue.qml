import QtQuick
import Tovren.Components

// A value of the day's summary: the figure and its unit on one baseline, the label
// under them.
Column {
    id: summary

    property string value
    property string unit
    property string label

    spacing: 2

    Row {
        spacing: 3
        PlainText {
            id: figure
            text: summary.value
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        PlainText {
            y: figure.baselineOffset - baselineOffset
            text: summary.unit
            font.pixelSize: 11
            color: Theme.textTertiary
        }
    }
    PlainText {
        text: summary.label
        font.pixelSize: 11
        color: Theme.textSecondary
    }
}

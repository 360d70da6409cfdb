import QtQuick
import Tovren.Components

// One label and value line: the label at the leading edge, the value at the trailing
// edge (wrapping onto more lines when long), their first lines on one baseline, 13
// points above and below. Give it a width.
Item {
    id: row

    property string label
    property string value
    property color valueColor: Theme.textPrimary

    implicitWidth: labelText.implicitWidth + 16 + valueText.implicitWidth
    implicitHeight: Math.max(labelText.height, valueText.y - 13 + valueText.height) + 26

    PlainText {
        id: labelText
        y: 13
        text: row.label
        font.pixelSize: 15
        color: Theme.textPrimary
    }
    PlainText {
        id: valueText
        objectName: "statusValue"
        anchors.right: parent.right
        // The same first baseline as the label, whatever the weight.
        y: 13 + labelText.baselineOffset - baselineOffset
        width: Math.min(implicitWidth, Math.max(0, row.width - labelText.width - 16))
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
        text: row.value
        font.pixelSize: 15
        font.weight: Font.Medium
        color: row.valueColor
    }
}

import QtQuick
import QtQuick.Layouts
import Tovren.Components

// One label and value line.
RowLayout {
    property string label
    property string value
    property color valueColor: Theme.textPrimary

    spacing: 16

    Text {
        Layout.alignment: Qt.AlignBaseline
        Layout.topMargin: 13
        Layout.bottomMargin: 13
        text: parent.label
        font.pixelSize: 15
        color: Theme.textPrimary
    }
    Text {
        Layout.alignment: Qt.AlignBaseline
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
        text: parent.value
        font.pixelSize: 15
        font.weight: Font.Medium
        color: parent.valueColor
    }
}

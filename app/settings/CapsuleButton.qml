import QtQuick
import Tovren.Components

// A text button on a capsule of the primary colour at opacity 0.12 (padding 12 × 6).
PressableButton {
    id: button

    property string text
    property int pixelSize: 13
    property color textColor: Theme.textPrimary

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 12

    Rectangle {
        width: button.width
        height: button.height
        radius: height / 2
        color: Qt.rgba(button.textColor.r, button.textColor.g, button.textColor.b, 0.12)

        PlainText {
            id: label
            anchors.centerIn: parent
            text: button.text
            font.pixelSize: button.pixelSize
            font.weight: Font.DemiBold
            color: button.textColor
        }
    }
}

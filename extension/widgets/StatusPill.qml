import QtQuick
import Tovren.Widgets

// A state with its coloured dot on a faint capsule.
Rectangle {
    id: pill

    property string text
    property color dotColor: WidgetPalette.sub

    implicitWidth: content.implicitWidth + 16
    implicitHeight: content.implicitHeight + 8
    radius: height / 2
    color: Qt.rgba(0, 0, 0, 0.05)

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 5

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: pill.dotColor
        }
        WidgetText {
            objectName: "pillText"
            anchors.verticalCenter: parent.verticalCenter
            text: pill.text
            size: 10.5
            font.weight: Font.Medium
            color: WidgetPalette.ink
        }
    }
}

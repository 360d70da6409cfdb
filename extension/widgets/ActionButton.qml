import QtQuick
import QtQuick.Layouts
import Tovren.Components
import Tovren.Widgets

// A command button: its symbol and label, or while its command runs a spinner and
// "执行中". The small style lays them side by side, the regular one stacked.
Rectangle {
    id: button

    required property string buttonId
    required property string label
    required property string symbol
    required property bool busy
    required property bool shown
    property WidgetEntry entry
    property bool small: false
    property bool compact: false

    objectName: "button-" + buttonId
    // Buttons of a row share its width.
    Layout.fillWidth: true
    Layout.preferredWidth: 0
    visible: shown
    implicitHeight: small ? 40 : stacked.implicitHeight + 2 * (compact ? 6 : 8)
    radius: 12
    color: Qt.rgba(0, 0, 0, busy ? 0.10 : 0.06)

    Row {
        objectName: "buttonContent"
        visible: button.small
        anchors.centerIn: parent
        spacing: 6
        opacity: button.busy ? 0.65 : 1

        Spinner {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.busy
            width: 14
            height: 14
            color: WidgetPalette.ink
        }
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            visible: !button.busy
            name: button.symbol
            size: 15
            color: WidgetPalette.ink
        }
        WidgetText {
            anchors.verticalCenter: parent.verticalCenter
            text: button.busy ? "执行中" : button.label
            size: 12
            font.weight: Font.Medium
            color: WidgetPalette.ink
        }
    }

    Column {
        id: stacked
        objectName: "buttonContent"
        visible: !button.small
        anchors.centerIn: parent
        spacing: 3
        opacity: button.busy ? 0.65 : 1

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 19
            height: 19
            visible: button.busy

            Spinner {
                anchors.centerIn: parent
                width: 15
                height: 15
                color: WidgetPalette.ink
            }
        }
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !button.busy
            name: button.symbol
            size: 16
            color: WidgetPalette.ink
        }
        WidgetText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: button.busy ? "执行中" : button.label
            size: 10
            color: WidgetPalette.ink
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: button.entry?.press(button.buttonId)
    }
}

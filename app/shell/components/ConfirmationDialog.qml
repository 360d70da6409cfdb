import QtQuick
import Tovren.Components

// A confirmation that rises from the bottom over a dimmed screen: a title and a message
// above the action, and a separate cancel button below. A tap on the dimmed screen
// cancels too. Either way the dialog closes (`open` turns false) before it reports.
Item {
    id: dialog

    property bool open: false
    property string title
    property string message
    property string actionText
    property string cancelText: "取消"
    // The action destroys something: drawn in the danger colour.
    property bool destructive: true

    readonly property color groupFill: Theme.isDarkBackground ? "#2C2C30" : "#F4F4F6"

    signal accepted
    signal cancelled

    function accept() {
        open = false;
        accepted();
    }
    function cancel() {
        open = false;
        cancelled();
    }

    visible: open || dim.opacity > 0

    Rectangle {
        id: dim
        anchors.fill: parent
        color: "black"
        opacity: dialog.open ? 0.35 : 0
        Behavior on opacity {
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
        MouseArea {
            anchors.fill: parent
            enabled: dialog.open
            onClicked: dialog.cancel()
        }
    }

    Column {
        id: groups
        x: 8
        width: parent.width - 16
        y: dialog.open ? parent.height - height - 8 : parent.height
        spacing: 8

        Behavior on y {
            NumberAnimation { duration: 280; easing.type: Easing.OutCubic }
        }

        Rectangle {
            width: parent.width
            height: top.height
            radius: 14
            color: dialog.groupFill

            Column {
                id: top
                width: parent.width

                Column {
                    width: parent.width
                    topPadding: 14
                    bottomPadding: 14
                    spacing: 4

                    Text {
                        objectName: "dialogTitle"
                        x: 16
                        width: parent.width - 32
                        visible: text.length > 0
                        text: dialog.title
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.textSecondary
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Text {
                        objectName: "dialogMessage"
                        x: 16
                        width: parent.width - 32
                        visible: text.length > 0
                        text: dialog.message
                        font.pixelSize: 13
                        color: Theme.textSecondary
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.hairline
                }
                PressableButton {
                    objectName: "dialogAction"
                    width: parent.width
                    height: 57
                    onClicked: dialog.accept()
                    Text {
                        width: parent.width
                        height: 57
                        text: dialog.actionText
                        font.pixelSize: 19
                        color: dialog.destructive ? Theme.danger : Theme.textPrimary
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }

        PressableButton {
            objectName: "dialogCancel"
            width: parent.width
            height: 57
            onClicked: dialog.cancel()
            Rectangle {
                width: parent.width
                height: 57
                radius: 14
                color: dialog.groupFill
                Text {
                    anchors.fill: parent
                    text: dialog.cancelText
                    font.pixelSize: 19
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}

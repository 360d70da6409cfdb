import QtQuick
import Tovren.Components

// A confirmation that rises from the bottom over a dimmed screen: a title and a message
// above the action, and a separate cancel button below. A tap on the dimmed screen or
// Escape cancels too. Either way the dialog closes (`open` turns false) before it
// reports. While it is open the keys go to it.
//
// With `choices`, it offers one button per choice instead of the action and reports the
// chosen one's index; with neither choices nor action text, only the cancel button.
FocusScope {
    id: dialog

    property bool open: false
    property string title
    property string message
    property string actionText
    property string cancelText: "取消"
    // Names of the choices (texts).
    property var choices: []
    // The action destroys something: drawn in the danger colour.
    property bool destructive: true

    // The panel that holds the two groups, in the sheets' colour, and the groups on it.
    readonly property color panelColor: Theme.isDarkBackground ? "#1C1C1F" : "#F2F2F4"
    readonly property color groupFill: Theme.isDarkBackground ? "#2C2C30" : "#FFFFFF"

    signal accepted
    signal cancelled
    signal chosen(int index)


    function accept() {
        open = false;
        accepted();
    }
    function choose(index: int) {
        open = false;
        chosen(index);
    }
    function cancel() {
        open = false;
        cancelled();
    }

    visible: open || dim.opacity > 0

    Keys.onEscapePressed: dialog.cancel()

    OverlayFocus {
        overlay: dialog
        open: dialog.open
    }

    Scrim {
        id: dim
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

    // Laid over the whole of a wide window, it keeps the pages' width, centred.
    Item {
        width: Theme.contentWidth(parent.width)
        height: parent.height
        x: (parent.width - width) / 2

        // Rises with the groups and hides the page around and between them.
        Rectangle {
            objectName: "dialogPanel"
            width: parent.width
            y: groups.y - 8
            height: Math.max(0, parent.height - y) + radius
            radius: 14
            color: dialog.panelColor

            // Touches on the panel stay on the dialog.
            MouseArea {
                anchors.fill: parent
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
                objectName: "dialogTop"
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

                        PlainText {
                            objectName: "dialogTitle"
                            x: (parent.width - width) / 2
                            width: TextWrap.balancedWidth(text, font, parent.width - 32)
                            visible: text.length > 0
                            text: dialog.title
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: Theme.textSecondary
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                        }
                        PlainText {
                            objectName: "dialogMessage"
                            x: (parent.width - width) / 2
                            width: TextWrap.balancedWidth(text, font, parent.width - 32)
                            visible: text.length > 0
                            text: dialog.message
                            font.pixelSize: 13
                            color: Theme.textSecondary
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                        }
                    }
                    DialogAction {
                        objectName: "dialogAction"
                        width: top.width
                        visible: dialog.choices.length === 0 && dialog.actionText.length > 0
                        modelData: dialog.actionText
                        danger: dialog.destructive
                        onClicked: dialog.accept()
                    }
                    Repeater {
                        model: dialog.choices
                        delegate: DialogAction {}
                        onItemAdded: (index, item) => {
                            const choice = item as DialogAction;
                            choice.objectName = "dialogChoice" + index;
                            choice.width = Qt.binding(() => top.width);
                            choice.clicked.connect(() => dialog.choose(index));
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
                    PlainText {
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
}

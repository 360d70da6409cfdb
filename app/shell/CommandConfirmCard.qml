import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Shell

// The card that asks the owner to confirm a command: a dimmed screen that takes every
// touch, and a small dialog with the command's name, 取消 and 确认. Escape cancels, as
// 取消 does: the keys go to the card while it shows.
// The card shows one request at a time: when a newer one replaces it, the card goes
// and comes back with the newer one. Its 确认 confirms the request that the window had
// put on screen, with the card drawn whole, when the press began: never one the scene
// holds but the screen has not shown yet, nor one that replaced it meanwhile (that tap
// does nothing, and the card comes back with the newer request).
FocusScope {
    id: card

    property StoreCommands commands
    readonly property bool waiting: commands !== null && commands.hasPendingConfirm
    // The request on the card, taken while the card is away.
    property string shownId: ""
    property string shownName: ""
    readonly property bool shown: waiting && shownId === commands.pendingConfirmId
    // The request on screen as 确认 went down: the one its tap confirms.
    property string pressedId: ""

    function takeRequest() {
        if (card.opacity === 0 && card.waiting) {
            card.shownId = card.commands.pendingConfirmId
            card.shownName = card.commands.pendingConfirmName
        }
    }

    // What the screen has shown of the card: the request it named in the last frame
    // presented, when that frame drew the card at full opacity.
    PresentedKey {
        id: onScreen
        objectName: "confirmOnScreen"
        item: card
        key: card.shownId
    }

    opacity: shown ? 1 : 0
    visible: opacity > 0
    onOpacityChanged: takeRequest()
    onWaitingChanged: takeRequest()

    Connections {
        target: card.commands
        function onPendingConfirmChanged() { card.takeRequest() }
    }

    Keys.onEscapePressed: card.commands.dismissPendingConfirm()

    OverlayFocus {
        overlay: card
        open: card.shown
    }

    Behavior on opacity {
        NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
    }

    Scrim {
        objectName: "dim"
        opacity: 0.35

        // Keeps touches from the page behind: only the buttons leave the card.
        MouseArea {
            anchors.fill: parent
        }
    }

    Rectangle {
        id: dialog
        objectName: "dialog"
        anchors.centerIn: parent
        width: 300
        height: body.height
        radius: 22
        color: Theme.isDarkBackground ? "#1C1C1F" : "#F2F2F4"
        border.width: 1
        border.color: Theme.hairline

        Column {
            id: body
            width: parent.width

            Column {
                width: parent.width
                topPadding: 20
                leftPadding: 20
                rightPadding: 20
                spacing: 8

                PlainText {
                    objectName: "title"
                    width: parent.width - 40
                    text: "确认" + card.shownName
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                PlainText {
                    width: parent.width - 40
                    text: "指令将下发到车辆，请确认车辆处于安全状态"
                    font.pixelSize: 12
                    color: Theme.textSecondary
                    maximumLineCount: 1
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 10
                    horizontalAlignment: Text.AlignHCenter
                }
            }

            Item {
                width: parent.width
                height: 17
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.hairline
                }
            }

            Row {
                width: parent.width

                PressableButton {
                    objectName: "cancelButton"
                    width: (parent.width - 1) / 2
                    height: 48
                    onClicked: card.commands.dismissPendingConfirm()
                    PlainText {
                        width: parent.width
                        height: 48
                        text: "取消"
                        font.pixelSize: 16
                        color: Theme.textPrimary
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: 26
                    color: Theme.hairline
                }
                PressableButton {
                    objectName: "confirmButton"
                    width: (parent.width - 1) / 2
                    height: 48
                    onPressedChanged: if (pressed) card.pressedId = onScreen.presented
                    onClicked: card.commands.confirmShown(card.pressedId)
                    PlainText {
                        width: parent.width
                        height: 48
                        text: "确认"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: Theme.success
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
    }
}

import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Shell

// The sheet in which the owner types the control PIN. It only collects the PIN: the
// verification and the waiting command are the store's.
Item {
    id: sheet

    // The sheet is presented: the field takes the focus then.
    property bool shown: false

    PinEntry {
        id: entry
        store: AppStore
    }

    onShownChanged: {
        if (shown) {
            entry.pin = "";
            field.forceActiveFocus();
        }
    }

    // Enter confirms, as the button does when it may.
    Keys.onReturnPressed: sheet.confirm()
    Keys.onEnterPressed: sheet.confirm()

    function confirm() {
        if (entry.canConfirm)
            entry.verify();
    }

    Column {
        anchors.fill: parent
        anchors.leftMargin: 22
        anchors.rightMargin: 22
        anchors.topMargin: 8
        spacing: 18

        Column {
            width: parent.width
            topPadding: 10
            spacing: 6

            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "lock.shield"
                size: 28
                color: Theme.textTertiary
            }
            PlainText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "输入车控 PIN"
                font.pixelSize: 19
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            PlainText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "与官方 App 相同的车控密码 · 只在本机内存中使用"
                font.pixelSize: 12
                color: Theme.textSecondary
            }
        }

        Rectangle {
            width: parent.width
            height: field.height
            radius: 16
            color: Theme.cardFill

            InputField {
                id: field
                objectName: "pinField"
                width: parent.width
                text: entry.pin
                onTextEdited: entry.pin = text
                placeholderText: "4–8 位数字"
                placeholderTextColor: Theme.textTertiary
                echoMode: TextInput.Password
                inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
                horizontalAlignment: TextInput.AlignHCenter
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                topPadding: 14
                bottomPadding: 14
            }
        }

        PlainText {
            objectName: "pinError"
            width: parent.width
            visible: AppStore.commands.pinError.length > 0
            text: AppStore.commands.pinError
            font.pixelSize: 13
            color: Theme.danger
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        Row {
            width: parent.width
            spacing: 12

            PressableButton {
                objectName: "pinCancel"
                width: (parent.width - 12) / 2
                height: 50
                onClicked: AppStore.commands.cancelPending()
                Rectangle {
                    width: parent.width
                    height: 50
                    radius: 16
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.hairline
                    PlainText {
                        anchors.centerIn: parent
                        text: "取消"
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        color: Theme.textTertiary
                    }
                }
            }
            PressableButton {
                objectName: "pinConfirm"
                width: (parent.width - 12) / 2
                height: 50
                enabled: entry.canConfirm
                onClicked: sheet.confirm()
                Rectangle {
                    width: parent.width
                    height: 50
                    radius: 16
                    color: Theme.textPrimary
                    Row {
                        anchors.centerIn: parent
                        spacing: 7
                        Spinner {
                            visible: AppStore.commands.pinVerifying
                            width: 18
                            height: 18
                            anchors.verticalCenter: parent.verticalCenter
                            color: Theme.backgroundColor
                        }
                        PlainText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: AppStore.commands.pinVerifying ? "验证中…" : "验证并执行"
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: Theme.backgroundColor
                        }
                    }
                }
            }
        }
    }
}

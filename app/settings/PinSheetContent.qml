import QtQuick
import Tovren.Components
import Tovren.Settings

// The pre-saved control PIN: with none saved, the field and 保存; with one saved, the
// badge and 清除. The PIN itself is never shown. The note is the last action's message,
// else the standing note.
Column {
    id: sheet

    property CredentialSheets credentials

    spacing: 8

    Item {
        width: parent.width
        height: Math.max(30, saveButton.height)

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: sheet.credentials.pinSaved ? "lock.shield.fill" : "lock.shield"
                size: 17
                font.weight: Font.Light
                color: Theme.textTertiary
            }
            PlainText {
                objectName: "pinTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.credentials.pinSaved ? "已保存车控密码" : "预填车控密码"
                font.pixelSize: 15
                color: Theme.textPrimary
            }
        }

        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            visible: sheet.credentials.pinSaved

            Rectangle {
                objectName: "pinBadge"
                anchors.verticalCenter: parent.verticalCenter
                width: badge.implicitWidth + 16
                height: badge.implicitHeight + 8
                radius: height / 2
                color: Qt.rgba(Theme.success.r, Theme.success.g, Theme.success.b, 0.14)

                PlainText {
                    id: badge
                    anchors.centerIn: parent
                    text: "执行时免输"
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: Theme.success
                }
            }
            PressableButton {
                objectName: "pinClear"
                anchors.verticalCenter: parent.verticalCenter
                enabled: !sheet.credentials.pinBusy
                implicitWidth: clearText.implicitWidth
                implicitHeight: 30
                onClicked: sheet.credentials.clearPin()

                PlainText {
                    id: clearText
                    anchors.verticalCenter: parent.verticalCenter
                    text: "清除"
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Theme.danger
                }
            }
        }

        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            visible: !sheet.credentials.pinSaved

            InputField {
                id: pinField
                objectName: "pinField"
                anchors.verticalCenter: parent.verticalCenter
                width: 110
                horizontalAlignment: TextInput.AlignRight
                font.pixelSize: 14
                font.weight: Font.Medium
                color: Theme.textPrimary
                echoMode: TextInput.Password
                inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData
                placeholderText: "4–8 位数字"
                text: sheet.credentials.pinInput
                onTextEdited: sheet.credentials.pinInput = text
                Keys.onReturnPressed: sheet.credentials.savePin()
                Keys.onEnterPressed: sheet.credentials.savePin()
            }
            CapsuleButton {
                id: saveButton
                objectName: "pinSave"
                anchors.verticalCenter: parent.verticalCenter
                enabled: !sheet.credentials.pinBusy
                text: "保存"
                onClicked: sheet.credentials.savePin()
            }
        }
    }

    PlainText {
        objectName: "pinNote"
        width: parent.width
        text: sheet.credentials.pinNoteShown
        font.pixelSize: 11
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
}

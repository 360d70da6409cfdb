import QtQuick
import Tovren.Components
import Tovren.Settings

// The result notification: its switch, the note, and the app's notification permission
// with the button that asks for it or leads to the desktop's settings. The permission
// is read again each time the sheet shows.
Column {
    id: sheet

    property NotificationSheet notifications

    spacing: 14

    Component.onCompleted: notifications.refreshAuthStatus()

    Item {
        width: parent.width
        height: notifySwitch.height

        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: "执行结果通知"
            font.pixelSize: 15
            color: Theme.textPrimary
        }
        SettingSwitch {
            id: notifySwitch
            objectName: "notifySwitch"
            anchors.right: parent.right
            checked: sheet.notifications.notifyEnabled
            onToggled: on => sheet.notifications.setNotifyEnabled(on)
        }
    }
    PlainText {
        width: parent.width
        text: "在桌面小组件 / 控制中心点按钮执行后，发一条通知告知成功或失败原因；关掉则不再发（按钮执行本身不受影响）"
        font.pixelSize: 11
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
    Rectangle {
        width: parent.width
        height: 1
        color: Theme.hairline
    }
    Item {
        width: parent.width
        height: Math.max(30, permissionButton.height)

        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: "系统通知权限"
            font.pixelSize: 15
            color: Theme.textPrimary
        }
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            PlainText {
                objectName: "permissionText"
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.notifications.permissionText
                font.pixelSize: 13
                color: Theme.textSecondary
            }
            CapsuleButton {
                id: permissionButton
                objectName: "permissionButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: text.length > 0
                text: sheet.notifications.permissionAction
                onClicked: sheet.notifications.permissionButton()
            }
        }
    }
    PlainText {
        width: parent.width
        text: "系统未允许时结果通知发不出来（系统规则）；从系统设置回来后本页会自动刷新状态"
        font.pixelSize: 11
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
}

import QtQuick
import Tovren.Components
import Tovren.Core

// A message the store has for the owner, shown once at the top until dismissed.
Rectangle {
    id: banner

    visible: AppStore.notice.length > 0
    height: row.implicitHeight + 24
    radius: 16
    color: Theme.cardFill
    border.width: 1
    border.color: Theme.hairline

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        x: 14
        width: parent.width - 28
        spacing: 10

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "exclamationmark.triangle.fill"
            size: 15
            color: Theme.accent
        }
        PlainText {
            objectName: "noticeText"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 25 - dismiss.width - 20
            text: AppStore.notice
            font.pixelSize: 13
            color: Theme.textPrimary
            wrapMode: Text.Wrap
        }
        PressableButton {
            id: dismiss
            objectName: "noticeDismiss"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: AppStore.clearNotice()
            PlainText {
                text: "知道了"
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.accent
                topPadding: 6
                bottomPadding: 6
            }
        }
    }
}

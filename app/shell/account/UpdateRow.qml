import QtQuick
import Tovren.Account
import Tovren.Components

// "检测更新" with, at its end, a spinner while a manual check runs, else the new-version
// badge while a newer build is known, else the running version. Disabled while a
// check runs.
PressableButton {
    id: row

    property string versionText

    enabled: !UpdateChecker.checking
    implicitHeight: label.implicitHeight + 26

    Item {
        width: row.width
        height: row.height

        PlainText {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: "检测更新"
            font.pixelSize: 15
            color: Theme.textPrimary
        }

        Spinner {
            objectName: "updateSpinner"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            visible: UpdateChecker.checking
        }

        Row {
            objectName: "updateBadge"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            visible: !UpdateChecker.checking && UpdateChecker.hasAvailable

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 7
                height: 7
                radius: 3.5
                color: Theme.success
            }
            PlainText {
                text: "有新版本"
                font.pixelSize: 15
                font.weight: Font.Medium
                color: Theme.success
            }
        }

        PlainText {
            objectName: "updateVersion"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: !UpdateChecker.checking && !UpdateChecker.hasAvailable
            text: row.versionText
            font.pixelSize: 15
            font.weight: Font.Medium
            color: Theme.textTertiary
        }
    }
}

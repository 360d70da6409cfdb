import QtQuick
import Tovren.Components
import Tovren.Pages
import Tovren.Scene3D

// In place of the 3D car while the model file is not ready: the car symbol, the
// model's title and, by phase, the failure with "重试", the download's progress, or
// the first-use note with a spinner. Coming on screen (and the page coming back)
// starts a missing download.
Rectangle {
    id: overlay

    required property CarShowcaseModel model

    color: overlay.model.backgroundColor

    function ensureShown() {
        if (overlay.visible)
            overlay.model.ensure()
    }

    Component.onCompleted: overlay.ensureShown()
    onVisibleChanged: overlay.ensureShown()

    Connections {
        target: overlay.model
        function onIsActiveChanged() {
            if (overlay.model.isActive)
                overlay.ensureShown()
        }
    }

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width
        spacing: 12

        Icon {
            objectName: "overlayIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            name: "car.side"
            size: 40
            font.weight: Font.Light
            color: Theme.textSecondary
        }

        PlainText {
            objectName: "overlayTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: overlay.model.title
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }

        // Failed: the message and the retry.
        Column {
            visible: overlay.model.phase === ModelStore.Failed
            width: parent.width
            spacing: 12

            PlainText {
                objectName: "overlayMessage"
                x: 32
                width: parent.width - 64
                text: overlay.model.statusText
                font.pixelSize: 12
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }

            PressableButton {
                objectName: "retryButton"
                anchors.horizontalCenter: parent.horizontalCenter
                pressedScale: 0.96
                onClicked: overlay.model.retry()

                Rectangle {
                    width: retryLabel.implicitWidth + 36
                    height: retryLabel.implicitHeight + 14
                    radius: height / 2
                    color: Qt.alpha(Theme.textPrimary, 0.12)

                    PlainText {
                        id: retryLabel
                        anchors.centerIn: parent
                        text: "重试"
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                }
            }
        }

        // Downloading: the bar and the percentage.
        Column {
            visible: overlay.model.phase === ModelStore.Downloading
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12

            // The bar: a track with the share done filled from the left.
            Rectangle {
                objectName: "overlayProgress"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 220
                height: 6
                radius: 3
                color: Qt.alpha(Theme.textPrimary, 0.12)

                Rectangle {
                    width: parent.width * Math.min(Math.max(overlay.model.progress, 0), 1)
                    height: parent.height
                    radius: parent.radius
                    color: Theme.success
                }
            }

            PlainText {
                objectName: "overlayProgressText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: overlay.model.statusText
                font.pixelSize: 12
                color: Theme.textSecondary
            }
        }

        // Missing: the first-use note and a spinner.
        Column {
            visible: overlay.model.phase === ModelStore.Missing
                     || overlay.model.phase === ModelStore.Ready
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12

            PlainText {
                objectName: "overlayNote"
                anchors.horizontalCenter: parent.horizontalCenter
                text: overlay.model.statusText
                font.pixelSize: 12
                color: Theme.textSecondary
            }

            Spinner {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 24
                height: 24
                color: Theme.textSecondary
            }
        }
    }
}

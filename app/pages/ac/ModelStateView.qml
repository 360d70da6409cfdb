import QtQuick
import Tovren.Components
import Tovren.Pages
import Tovren.Scene3D

// The car model's state where the cabin will show: the car's side, then the download's
// progress, its failure with "重试", or that the model is not there yet. When it comes
// into view it asks for the model, which starts the download unless one runs.
Column {
    id: state

    property ACPageModel page

    spacing: 10

    Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: "car.side"
        size: 30
        font.weight: Font.Light
        color: Theme.textSecondary
    }

    // Downloading.
    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: state.page && state.page.modelState === ModelStore.Downloading
        spacing: 10

        Item {
            objectName: "modelProgress"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 180
            height: 4

            Rectangle {
                anchors.fill: parent
                radius: 2
                color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.12)
            }
            Rectangle {
                width: parent.width * (state.page ? Math.max(0, Math.min(1, state.page.progress)) : 0)
                height: parent.height
                radius: 2
                color: Theme.success
            }
        }
        PlainText {
            objectName: "modelProgressText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: state.page ? state.page.progressText : ""
            font.pixelSize: 12
            color: Theme.textSecondary
        }
    }

    // Failed.
    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: state.page && state.page.modelState === ModelStore.Failed
        spacing: 10

        PlainText {
            objectName: "modelFailure"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, state.width - 64)
            text: state.page ? state.page.failureMessage : ""
            font.pixelSize: 12
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        PressableButton {
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: retry.implicitWidth + 36
            height: retry.implicitHeight + 14
            onClicked: state.page.retryModel()

            Rectangle {
                width: retry.implicitWidth + 36
                height: retry.implicitHeight + 14
                radius: height / 2
                color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.12)

                PlainText {
                    id: retry
                    anchors.centerIn: parent
                    text: "重试"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
            }
        }
    }

    // Not there yet: the download asked for on appearing is about to report.
    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: state.page && state.page.modelState === ModelStore.Missing
        spacing: 10

        PlainText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "车模未下载"
            font.pixelSize: 12
            color: Theme.textSecondary
        }
        Spinner {
            anchors.horizontalCenter: parent.horizontalCenter
            color: Theme.textSecondary
        }
    }

    // On coming into view, whether the page is given at once or just after.
    onPageChanged: {
        if (page)
            page.ensureModel();
    }
    Component.onCompleted: {
        if (page)
            page.ensureModel();
    }
}

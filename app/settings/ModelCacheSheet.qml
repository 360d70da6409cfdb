import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Scene3D
import Tovren.Settings

// The model-cache sheet: whether the model file is here, its download with a spinner
// and a bar, the button of the phase (清除, 重试 or 下载), the note, and the row to the
// credit sheet.
Column {
    id: sheet

    property ModelSheets model

    spacing: 6

    Column {
        width: parent.width
        topPadding: 6
        bottomPadding: 6
        spacing: 6

        Item {
            width: parent.width
            height: Math.max(status.height, action.height, busy.height)

            Column {
                id: status
                width: parent.width - 10 - Math.max(action.visible ? action.width : 0, busy.visible ? busy.width : 0)
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                PlainText {
                    text: sheet.model.modelTitle
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: Theme.textPrimary
                }
                PlainText {
                    objectName: "modelPhaseText"
                    width: parent.width
                    text: sheet.model.modelPhaseText
                    font.pixelSize: 11
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            Spinner {
                id: busy
                objectName: "modelSpinner"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.textSecondary
                visible: sheet.model.modelPhase === ModelStore.Downloading
            }
            CapsuleButton {
                id: action
                objectName: "modelAction"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: sheet.model.modelPhase !== ModelStore.Downloading
                text: sheet.model.modelPhase === ModelStore.Ready ? "清除"
                    : sheet.model.modelPhase === ModelStore.Failed ? "重试" : "下载"
                onClicked: {
                    if (sheet.model.modelPhase === ModelStore.Ready)
                        sheet.model.deleteModel();
                    else
                        sheet.model.startModelDownload();
                }
            }
        }

        Rectangle {
            objectName: "modelProgressBar"
            visible: sheet.model.modelPhase === ModelStore.Downloading
            width: parent.width
            height: 4
            radius: 2
            color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.12)

            Rectangle {
                width: parent.width * Math.max(0, Math.min(1, sheet.model.modelProgress))
                height: parent.height
                radius: 2
                color: Theme.success
            }
        }
    }

    PlainText {
        width: parent.width
        topPadding: 4
        text: "模型文件不占安装包，首次展示时联网下载到本机缓存，之后离线可用。"
        font.pixelSize: 11
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }

    PressableButton {
        objectName: "licenseRow"
        width: parent.width
        implicitHeight: creditColumn.height + 16
        onClicked: sheet.model.showLicense()

        Item {
            width: parent.width
            height: creditColumn.height + 16

            Column {
                id: creditColumn
                y: 8
                width: parent.width - 30
                spacing: 2

                PlainText {
                    text: "素材授权"
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    color: Theme.textPrimary
                }
                PlainText {
                    width: parent.width
                    text: ModelCredit.summary
                    visible: text.length > 0
                    font.pixelSize: 11
                    color: Theme.textSecondary
                    elide: Text.ElideRight
                }
            }
            Icon {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.right"
                size: 11
                font.weight: Font.DemiBold
                color: Theme.textSecondary
            }
        }
    }
}

import QtQuick
import Tovren.Components
import Tovren.Scene3D
import Tovren.Settings

// The content of the settings sheet "车模姿态": the widget picture to drag, the
// explanation, the readout with "恢复默认"; without the model file, the download.
Column {
    id: editor

    required property WidgetPoseModel model

    spacing: 12

    // Each time it comes on screen it starts again from what is stored.
    Component.onCompleted: {
        if (editor.visible)
            editor.model.appear();
    }
    onVisibleChanged: {
        if (editor.visible)
            editor.model.appear();
    }

    readonly property bool hasModel: String(editor.model.modelUrl) !== ""

    // The picture area: the last picture, or the live scene under it while dragging
    // and while there is none.
    Rectangle {
        id: area
        objectName: "poseArea"
        visible: editor.hasModel
        width: editor.width
        height: width / 1.6
        radius: 16
        color: "white"

        // The scene and the picture, drawn through the clip below.
        Item {
            id: content
            anchors.fill: parent

            // Made while the editor holds it (from its first showing until the page
            // goes), drawn once the model file is there, its scene kept while it shows
            // the same car; all it made goes with it.
            Loader {
                id: preview
                anchors.fill: parent
                active: editor.model.holdsPreview
                sourceComponent: WidgetPosePreview {
                    objectName: "posePreview"
                }
            }

            Binding {
                target: preview.item
                property: "model"
                value: editor.model
                when: preview.item !== null
            }

            WidgetPictureItem {
                objectName: "posePicture"
                anchors.fill: parent
                visible: editor.model.showsPicture
                model: editor.model
            }
        }

        // The content drawn only inside the rounded rectangle.
        ShaderEffect {
            id: rounded
            anchors.fill: parent
            property ShaderEffectSource source: ShaderEffectSource {
                sourceItem: content
                hideSource: true
            }
            property size size: Qt.size(rounded.width, rounded.height)
            property real radius: area.radius
            fragmentShader: "qrc:/qt/qml/Tovren/Scene3D/shaders/roundedclip.frag.qsb"
        }

        Rectangle {
            anchors.fill: parent
            radius: area.radius
            color: "transparent"
            border.width: 1
            border.color: Theme.hairline
        }

        DragHandler {
            id: drag
            target: null
            dragThreshold: 2
            // The drag turns the car: a scrolling or sliding sheet around the editor
            // may not take it over.
            grabPermissions: PointerHandler.CanTakeOverFromAnything
            onTranslationChanged: {
                if (drag.active)
                    editor.model.dragChanged(drag.translation.x, drag.translation.y)
            }
            onActiveChanged: {
                if (!drag.active)
                    editor.model.dragEnded()
            }
        }
    }

    PlainText {
        objectName: "poseExplanation"
        visible: editor.hasModel
        width: editor.width
        text: editor.model.explanation
        font.pixelSize: 11
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }

    Item {
        visible: editor.hasModel
        width: editor.width
        height: Math.max(readout.implicitHeight, resetButton.height)

        PlainText {
            id: readout
            objectName: "poseReadout"
            anchors.verticalCenter: parent.verticalCenter
            text: editor.model.readout
            font.pixelSize: 12
            color: Theme.textSecondary
        }

        PressableButton {
            id: resetButton
            objectName: "poseReset"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            pressedScale: 0.96
            onClicked: editor.model.resetPose()

            Rectangle {
                width: resetLabel.implicitWidth + 24
                height: resetLabel.implicitHeight + 12
                radius: height / 2
                color: Qt.alpha(Theme.textPrimary, 0.12)

                PlainText {
                    id: resetLabel
                    anchors.centerIn: parent
                    text: "恢复默认"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
            }
        }
    }

    // Without the model: the sentence, then the download's state.
    Column {
        objectName: "poseModelMissing"
        visible: !editor.hasModel
        width: editor.width
        spacing: 10

        PlainText {
            objectName: "poseMissingText"
            width: parent.width
            text: editor.model.missingText
            font.pixelSize: 13
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }

        PlainText {
            objectName: "poseMessage"
            visible: editor.model.phase === ModelStore.Failed
            width: parent.width
            text: editor.model.message
            font.pixelSize: 11
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }

        PressableButton {
            objectName: "poseRetry"
            visible: editor.model.phase === ModelStore.Failed
            pressedScale: 0.96
            onClicked: editor.model.retry()

            Rectangle {
                width: retryLabel.implicitWidth + 24
                height: retryLabel.implicitHeight + 12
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

        Rectangle {
            objectName: "poseProgress"
            visible: editor.model.phase === ModelStore.Downloading
            width: parent.width
            height: 4
            radius: 2
            color: Qt.alpha(Theme.textPrimary, 0.12)

            Rectangle {
                width: parent.width * Math.min(Math.max(editor.model.progress, 0), 1)
                height: parent.height
                radius: parent.radius
                color: Theme.success
            }
        }

        PlainText {
            objectName: "poseProgressText"
            visible: editor.model.phase === ModelStore.Downloading
            text: editor.model.progressText
            font.pixelSize: 11
            color: Theme.textSecondary
        }

        Spinner {
            objectName: "poseSpinner"
            visible: editor.model.phase === ModelStore.Missing || editor.model.phase === ModelStore.Ready
            width: 24
            height: 24
            color: Theme.textSecondary
        }
    }
}

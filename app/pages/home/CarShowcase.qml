import QtQuick
import Tovren.Pages
import Tovren.Scene3D

// The 3D car area of the home page: the live car when the model file is ready,
// the download overlay in every other phase.
Item {
    id: showcase

    property alias model: model
    // The vehicle and the account the car mirrors; none: a closed car with the demo plate.
    property alias store: model.store
    property alias liftProgress: model.liftProgress
    property alias isActive: model.isActive
    property alias acPanelOpen: model.acPanelOpen
    // Demo mode's car in place of the status (the home page's demo model).
    property alias demo: model.demo
    readonly property SceneCarView sceneView: sceneLoader.item as SceneCarView

    signal modelTapped
    signal blankTapped
    signal enterDemo

    CarShowcaseModel {
        id: model
        scene: showcase.sceneView ? showcase.sceneView.controller : null
        onModelTapped: showcase.modelTapped()
        onBlankTapped: showcase.blankTapped()
        onEnterDemo: showcase.enterDemo()
    }

    // A scene for each time the file becomes ready.
    Loader {
        id: sceneLoader
        anchors.fill: parent
        active: model.phase === ModelStore.Ready
        sourceComponent: SceneCarView {}
    }

    Binding {
        target: showcase.sceneView
        property: "source"
        value: model.modelUrl
        when: showcase.sceneView !== null
    }

    // Made only while it shows: the car page does without its texts and fonts.
    Loader {
        objectName: "modelDownloadOverlay"
        anchors.fill: parent
        active: model.phase !== ModelStore.Ready
        visible: active
        Component.onCompleted: setSource(Qt.resolvedUrl("ModelDownloadOverlay.qml"), {
            "model": model
        })
    }
}

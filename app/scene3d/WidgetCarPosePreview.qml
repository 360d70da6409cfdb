import QtQuick
import QtQuick3D
import Tovren.Scene3D

// The widget picture's scene, live: built once, its camera following the editor's
// drafts; nothing is built before it has its model.
Item {
    id: root

    property WidgetPoseSource model
    property alias preview: preview

    WidgetPosePreview {
        id: preview
        stage: stageNode
        model: root.model
    }

    View3D {
        anchors.fill: parent
        camera: preview.camera as Camera

        environment: SceneEnvironment {
            backgroundMode: SceneEnvironment.Color
            clearColor: "white"
            antialiasingMode: SceneEnvironment.MSAA
            antialiasingQuality: SceneEnvironment.High
            lightProbe: String(preview.lightProbe) === "" ? null : probe
            probeExposure: preview.probeExposure
        }

        Texture {
            id: probe
            source: preview.lightProbe
            mappingMode: Texture.LightProbe
        }

        Node {
            id: stageNode
        }
    }
}

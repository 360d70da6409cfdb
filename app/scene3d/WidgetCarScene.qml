import QtQuick
import QtQuick3D

// The widget car picture's stage: white (or clear, with `clearBackground`), lit by the
// studio's light probe. The picture's scene is built into `stage` and seen through
// `camera`.
Item {
    id: root
    width: 960
    height: 600

    readonly property Node stage: stageNode
    property Camera camera: null
    property url lightProbe
    property real probeExposure: 1
    property bool clearBackground: false

    View3D {
        anchors.fill: parent
        camera: root.camera

        environment: SceneEnvironment {
            backgroundMode: root.clearBackground ? SceneEnvironment.Transparent : SceneEnvironment.Color
            clearColor: "white"
            antialiasingMode: SceneEnvironment.MSAA
            antialiasingQuality: SceneEnvironment.High
            lightProbe: String(root.lightProbe) === "" ? null : probe
            probeExposure: root.probeExposure
        }

        Texture {
            id: probe
            source: root.lightProbe
            mappingMode: Texture.LightProbe
        }

        Node {
            id: stageNode
        }
    }
}

import QtQuick
import QtQuick3D

// The 3D car in a studio, seen from the front left at eye height.
Item {
    id: root
    width: 960
    height: 600

    property alias view: view
    property alias carContainer: carContainer
    property url lightProbe
    property real probeExposure: 0.7
    property color backgroundColor: "#35353A"

    View3D {
        id: view
        anchors.fill: parent
        camera: camera

        environment: SceneEnvironment {
            backgroundMode: SceneEnvironment.Color
            clearColor: root.backgroundColor
            antialiasingMode: SceneEnvironment.MSAA
            antialiasingQuality: SceneEnvironment.High
            lightProbe: root.lightProbe.toString() === "" ? null : probe
            probeExposure: root.probeExposure
        }

        Texture {
            id: probe
            source: root.lightProbe
            mappingMode: Texture.LightProbe
        }

        PerspectiveCamera {
            id: camera
            position: Qt.vector3d(4.6, 1.9, 5.4)
            fieldOfView: 38
            clipNear: 0.05
            clipFar: 200
            Component.onCompleted: lookAt(Qt.vector3d(0, 0.65, 0))
        }

        DirectionalLight {
            eulerRotation: Qt.vector3d(-50, 35, 0)
            brightness: 1.1
        }

        DirectionalLight {
            eulerRotation: Qt.vector3d(-20, -140, 0)
            brightness: 0.35
        }

        Node {
            id: carContainer
        }
    }
}

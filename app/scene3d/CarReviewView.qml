import QtQuick
import QtQuick3D
import Tovren.Scene3D

// The 3D car in a studio, seen from the front left at eye height.
Item {
    id: root
    width: 960
    height: 600

    property alias source: review.source
    property alias review: review
    property alias view: view

    CarReview {
        id: review
        container: carContainer
    }

    View3D {
        id: view
        anchors.fill: parent
        camera: camera

        environment: SceneEnvironment {
            backgroundMode: SceneEnvironment.Color
            clearColor: review.backgroundColor
            antialiasingMode: SceneEnvironment.MSAA
            antialiasingQuality: SceneEnvironment.High
            lightProbe: String(review.lightProbe) === "" ? null : probe
            probeExposure: review.probeExposure
        }

        Texture {
            id: probe
            source: review.lightProbe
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

import QtQuick
import QtQuick3D

// A cube up left, one down right, and a pane of glass in front of the right one.
Item {
    property alias leftColor: leftMaterial.baseColor

    View3D {
        id: view
        objectName: "view"
        anchors.fill: parent
        camera: camera
        environment: SceneEnvironment {
            backgroundMode: SceneEnvironment.Color
            clearColor: "#203040"
        }

        PerspectiveCamera { id: camera; z: 600 }
        DirectionalLight { eulerRotation: Qt.vector3d(-20, -15, 0) }

        Model {
            id: leftCube
            objectName: "leftCube"
            source: "#Cube"
            pickable: true
            position: Qt.vector3d(-180, 80, 0)
            eulerRotation: Qt.vector3d(15, 25, 0)
            materials: PrincipledMaterial { id: leftMaterial; baseColor: "#e02020"; roughness: 0.8 }
        }
        Model {
            id: rightCube
            objectName: "rightCube"
            source: "#Cube"
            pickable: true
            position: Qt.vector3d(180, -60, 0)
            eulerRotation: Qt.vector3d(15, -25, 0)
            materials: PrincipledMaterial { baseColor: "#2040e0"; roughness: 0.8 }
        }
        Model {
            id: glass
            objectName: "frontGlass"
            source: "#Cube"
            pickable: true
            // Where it covers the middle of the right cube as seen from the camera.
            position: Qt.vector3d(120, -40, 200)
            scale: Qt.vector3d(2, 2, 0.02)
            materials: PrincipledMaterial {
                baseColor: "#ffffff"
                opacity: 0.2
                alphaMode: PrincipledMaterial.Blend
            }
        }
    }
}

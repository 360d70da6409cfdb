import QtQuick
import QtQuick3D
import Tovren.Scene3D

// The cabin of the A/C page: the car seen from between the front seats, the airflow
// from the vents while the A/C is on, and a drag to look around.
Item {
    id: root

    property alias bg: scene.bg
    property alias airflowOn: scene.airflowOn
    property alias scene: scene
    property alias view: view

    InteriorScene {
        id: scene
        streakComponent: streakComponent
        stage: stageNode
    }

    View3D {
        id: view
        anchors.fill: parent
        camera: scene.camera as Camera

        environment: SceneEnvironment {
            backgroundMode: SceneEnvironment.Color
            clearColor: scene.backgroundColor
            antialiasingMode: SceneEnvironment.MSAA
            antialiasingQuality: SceneEnvironment.High
            lightProbe: String(scene.lightProbe) === "" ? null : probe
            probeExposure: scene.probeExposure
        }

        Texture {
            id: probe
            source: scene.lightProbe
            mappingMode: Texture.LightProbe
        }

        Node {
            id: stageNode
        }
    }

    // One airflow streak; the scene makes 48 and gives them the streak's picture.
    Component {
        id: streakComponent

        Model {
            property alias level: streakMaterial.level
            property alias streakTexture: streakPicture.textureData
            source: "#Rectangle"
            materials: CustomMaterial {
                id: streakMaterial
                property real level: 0
                property TextureInput streak: TextureInput {
                    texture: Texture {
                        id: streakPicture
                    }
                }
                shadingMode: CustomMaterial.Unshaded
                sourceBlend: CustomMaterial.One
                destinationBlend: CustomMaterial.One
                depthDrawMode: Material.NeverDepthDraw
                cullMode: Material.NoCulling
                vertexShader: "shaders/airflow.vert"
                fragmentShader: "shaders/airflow.frag"
            }
        }
    }

    DragHandler {
        id: look
        target: null
        onActiveChanged: {
            if (look.active)
                scene.panBegan()
            else
                scene.panEnded(Qt.point(look.centroid.velocity.x, look.centroid.velocity.y))
        }
        onTranslationChanged: {
            if (look.active)
                scene.panChanged(Qt.point(look.translation.x, look.translation.y))
        }
    }
}

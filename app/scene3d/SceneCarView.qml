import QtQuick
import QtQuick3D
import Tovren.Scene3D

// The exterior 3D car: a View3D over the scene the controller builds into its
// stage, and the handlers that pass the owner's fingers on to it. Drags turn the
// car (only when they start on it) and raise the camera, pinches (or the mouse
// wheel) zoom, taps report to the page; two-finger double taps (or Ctrl with a
// double click) ask for demo mode.
Item {
    id: root

    property alias controller: controller
    property alias view: view
    property alias source: controller.source

    SceneCarController {
        id: controller
        stage: stage
        reflectionStage: reflectionStage
        view: view
        window: root.Window.window
    }

    // The car's reflection in the floor, drawn at half the resolution under the
    // view of the car, which shows it through its floor. It is brought up to the
    // full size through a small filter, not texel by texel.
    View3D {
        id: reflectionView
        width: root.width / 2
        height: root.height / 2
        scale: 2
        transformOrigin: Item.TopLeft
        camera: controller.reflectionCamera as Camera

        layer.enabled: true
        layer.smooth: true
        layer.effect: ShaderEffect {
            // The layer holds the view's pixels: its points times the screen's ratio.
            readonly property vector2d texel: Qt.vector2d(1 / Math.max(1, width * Screen.devicePixelRatio),
                                                          1 / Math.max(1, height * Screen.devicePixelRatio))
            fragmentShader: "qrc:/qt/qml/Tovren/Scene3D/shaders/reflection.frag.qsb"
        }

        environment: SceneEnvironment {
            backgroundMode: SceneEnvironment.Color
            clearColor: controller.backgroundColor
            lightProbe: String(controller.lightProbe) === "" ? null : reflectionProbe
            probeExposure: controller.probeExposure
        }

        Texture {
            id: reflectionProbe
            source: controller.lightProbe
            mappingMode: Texture.LightProbe
        }

        Node {
            id: reflectionStage
        }
    }

    View3D {
        id: view
        anchors.fill: parent
        camera: controller.camera as Camera

        environment: SceneEnvironment {
            backgroundMode: SceneEnvironment.Transparent
            antialiasingMode: controller.multisampling ? SceneEnvironment.MSAA : SceneEnvironment.NoAA
            antialiasingQuality: SceneEnvironment.High
            lightProbe: String(controller.lightProbe) === "" ? null : probe
            probeExposure: controller.probeExposure
        }

        Texture {
            id: probe
            source: controller.lightProbe
            mappingMode: Texture.LightProbe
        }

        Node {
            id: stage
        }
    }

    DragHandler {
        id: pan
        target: null

        property bool turning: false
        property vector2d last

        onActiveChanged: {
            if (active) {
                turning = controller.panMayBegin(centroid.pressPosition)
                last = Qt.vector2d(0, 0)
                if (turning)
                    controller.panBegan()
            } else if (turning) {
                turning = false
                controller.panEnded()
            }
        }
        onTranslationChanged: {
            if (!turning)
                return
            controller.panChanged(Qt.point(translation.x - last.x, translation.y - last.y))
            last = translation
        }
    }

    PinchHandler {
        target: null
        onActiveChanged: active ? controller.pinchBegan() : controller.pinchEnded()
        onActiveScaleChanged: {
            if (active)
                controller.pinchChanged(activeScale)
        }
    }

    WheelHandler {
        // On the car's view itself: the view takes wheel events for its own input
        // handling before the handlers of the items around it see them.
        parent: view
        target: null
        onWheel: event => controller.wheel(event.angleDelta.y)
    }

    TapHandler {
        acceptedModifiers: Qt.NoModifier
        onTapped: eventPoint => controller.tap(eventPoint.position)
    }

    TapHandler {
        acceptedDevices: PointerDevice.Mouse
        acceptedModifiers: Qt.ControlModifier
        onDoubleTapped: controller.twoFingerDoubleTap()
    }
}

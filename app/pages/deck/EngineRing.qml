import QtQuick
import Tovren.Pages

// The ring around the engine button: a bright arc over its first 38 % fading out to
// both ends, once wide and blurred and once thin, turning clockwise once in 3.5 s of
// wall-clock time while `running`. Stopped, it stands; started again, it stands where
// the clock says. The rings are drawn and blurred once into textures, which only
// turn.
Item {
    id: ring

    property color color
    property bool running: true
    property ControlDeckModel clock

    readonly property real side: 140
    // The circle's radius: the 94-point frame's.
    readonly property real radius: 47

    width: 94
    height: 94

    // The wide ring, blurred in two passes; each stage is a texture made again only
    // when the colour changes.
    Item {
        anchors.centerIn: parent
        width: ring.side
        height: ring.side

        ShaderEffect {
            id: wide
            anchors.fill: parent
            property color color: ring.color
            property real inner: (ring.radius - 3.5) / (ring.side / 2)
            property real outer: (ring.radius + 3.5) / (ring.side / 2)
            fragmentShader: "qrc:/qt/qml/Tovren/Pages/shaders/ring.frag.qsb"
        }
        ShaderEffectSource {
            id: wideTexture
            visible: false
            sourceItem: wide
            hideSource: true
        }
        ShaderEffect {
            id: blurAcross
            anchors.fill: parent
            property variant source: wideTexture
            property point step: Qt.point(1 / ring.side, 0)
            fragmentShader: "qrc:/qt/qml/Tovren/Pages/shaders/blur.frag.qsb"
        }
        ShaderEffectSource {
            id: acrossTexture
            visible: false
            sourceItem: blurAcross
            hideSource: true
        }
        ShaderEffect {
            id: blurDown
            anchors.fill: parent
            property variant source: acrossTexture
            property point step: Qt.point(0, 1 / ring.side)
            fragmentShader: "qrc:/qt/qml/Tovren/Pages/shaders/blur.frag.qsb"
        }
    }

    Item {
        id: turning
        objectName: "engineRingTurning"
        anchors.centerIn: parent
        width: ring.side
        height: ring.side

        ShaderEffectSource {
            anchors.fill: parent
            sourceItem: blurDown
            hideSource: true
            opacity: 0.8
        }
        ShaderEffect {
            anchors.fill: parent
            property color color: ring.color
            property real inner: (ring.radius - 1.25) / (ring.side / 2)
            property real outer: (ring.radius + 1.25) / (ring.side / 2)
            fragmentShader: "qrc:/qt/qml/Tovren/Pages/shaders/ring.frag.qsb"
        }
    }

    FrameAnimation {
        running: ring.running && ring.visible && ring.clock !== null
        onTriggered: turning.rotation = ring.clock.ringAngle()
    }
    Component.onCompleted: {
        if (clock)
            turning.rotation = clock.ringAngle();
    }
}

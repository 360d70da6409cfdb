import QtQuick
import QtQuick.Shapes

// The phone on the map: a blue dot with a white rim over a pale halo, and the heading
// cone that fades in and out with the heading (0.25 s), keeping its last turn.
Item {
    id: dot

    property bool coneShown: false
    property real coneRotation: 0
    readonly property color systemBlue: "#007AFF"

    width: 76
    height: 76

    Rectangle {
        objectName: "userHalo"
        x: 18
        y: 18
        width: 40
        height: 40
        radius: 20
        color: Qt.rgba(0, 0.478, 1, 0.15)
    }

    // A 60° wedge opening upwards, fading out from the centre.
    Shape {
        objectName: "userCone"
        anchors.fill: parent
        opacity: dot.coneShown ? 1 : 0
        visible: opacity > 0
        rotation: dot.coneRotation

        Behavior on opacity {
            NumberAnimation { duration: 250 }
        }

        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: 38
                centerY: 38
                centerRadius: 36
                focalX: 38
                focalY: 38
                focalRadius: 4
                GradientStop { position: 0; color: Qt.rgba(0, 0.478, 1, 0.4) }
                GradientStop { position: 1; color: Qt.rgba(0, 0.478, 1, 0) }
            }
            startX: 38
            startY: 38
            PathAngleArc {
                centerX: 38
                centerY: 38
                radiusX: 36
                radiusY: 36
                startAngle: -120
                sweepAngle: 60
            }
            PathLine { x: 38; y: 38 }
        }
    }

    Rectangle {
        x: 28
        y: 29
        width: 20
        height: 20
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.3)
    }
    Rectangle {
        objectName: "userDotCore"
        x: 28
        y: 28
        width: 20
        height: 20
        radius: 10
        color: dot.systemBlue
        border.width: 3
        border.color: "white"
    }
}

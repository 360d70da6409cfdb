import QtQuick
import Tovren.Components
import Tovren.Widgets.Activity

// The outcome of a command: a mint disc with a check mark, or an amber one with an
// exclamation mark, with a glow of its own colour when `glowRadius` is above 0.
Item {
    id: disc

    property bool succeeded: true
    property real diameter: 17
    property real symbolSize: 9.5
    property real glowRadius: 0
    readonly property color discColor: succeeded ? ActivityLook.mint : ActivityLook.amber

    implicitWidth: diameter
    implicitHeight: diameter

    // A shadow of the disc in its own colour at 55 %, blurred by `glowRadius`: the
    // blur's deviation is half the radius.
    ShaderEffect {
        objectName: "glow"
        visible: disc.glowRadius > 0
        anchors.centerIn: parent
        // Three deviations out, where the glow has faded to nothing.
        width: disc.diameter + 3 * disc.glowRadius
        height: width

        property color color: disc.discColor
        property size size: Qt.size(width, height)
        property real diameter: disc.diameter
        property real spread: disc.glowRadius / 2
        property real strength: 0.55
        fragmentShader: "qrc:/qt/qml/Tovren/Widgets/Activity/shaders/glow.frag.qsb"
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: disc.discColor
        antialiasing: true
    }

    Icon {
        anchors.centerIn: parent
        name: disc.succeeded ? "checkmark" : "exclamationmark"
        size: disc.symbolSize
        color: "white"
        font.weight: Font.Bold
    }
}

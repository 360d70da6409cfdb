import QtQuick
import Tovren.Widgets.Activity

// An arc turning once every 1.2 s over a faint track. Its angle comes from the clock,
// so rings shown together agree; it turns only while it can be seen.
Item {
    id: ring

    property real diameter: 17
    property real lineWidth: 2
    // Degrees of the arc.
    property real sweep: 265
    readonly property real angle: clock.angle
    readonly property bool turning: clock.running

    implicitWidth: diameter
    implicitHeight: diameter

    SpinnerClock {
        id: clock
        running: ring.visible && ring.Window.visibility !== Window.Hidden && ring.Window.visibility !== Window.Minimized
    }

    ShaderEffect {
        // The stroke is centred on the circle of `diameter` and reaches beyond it.
        anchors.centerIn: parent
        width: ring.diameter + 2 * ring.lineWidth
        height: width

        property size size: Qt.size(width, height)
        property real diameter: ring.diameter
        property real lineWidth: ring.lineWidth
        property real sweep: ring.sweep
        property real angle: clock.angle
        fragmentShader: "qrc:/qt/qml/Tovren/Widgets/Activity/shaders/ring.frag.qsb"
    }
}

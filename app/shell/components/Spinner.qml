import QtQuick
import QtQuick.Shapes
import Tovren.Components

// The indeterminate progress indicator: an open ring turning, in `color`, while it can
// be seen: shown, in a window that is neither hidden nor minimised.
Item {
    id: spinner

    property color color: Theme.textTertiary
    property bool running: visible && Window.visibility !== Window.Hidden && Window.visibility !== Window.Minimized

    implicitWidth: 18
    implicitHeight: 18

    Shape {
        anchors.fill: parent

        ShapePath {
            strokeColor: spinner.color
            strokeWidth: Math.max(1.5, spinner.width * 0.12)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap

            PathAngleArc {
                centerX: spinner.width / 2
                centerY: spinner.height / 2
                radiusX: spinner.width * 0.4
                radiusY: spinner.height * 0.4
                startAngle: 0
                sweepAngle: 270
            }
        }
    }

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        running: spinner.running
    }
}

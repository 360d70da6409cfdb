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

    Canvas {
        id: canvas
        // The stroke is centred on the circle of `diameter` and reaches beyond it.
        anchors.centerIn: parent
        width: ring.diameter + 2 * ring.lineWidth
        height: width

        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            const c = width / 2;
            const r = ring.diameter / 2;
            ctx.lineWidth = ring.lineWidth;
            ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.13);
            ctx.lineCap = "butt";
            ctx.beginPath();
            ctx.arc(c, c, r, 0, 2 * Math.PI, false);
            ctx.stroke();
            // At angle 0 from twelve o'clock, clockwise; the whole ring turned by the
            // angle (drawn turned rather than turning a drawn texture, which blurs).
            const start = (clock.angle - 90) / 180 * Math.PI;
            ctx.strokeStyle = "white";
            ctx.lineCap = "round";
            ctx.beginPath();
            ctx.arc(c, c, r, start, start + ring.sweep / 180 * Math.PI, false);
            ctx.stroke();
        }
    }

    onDiameterChanged: canvas.requestPaint()
    onLineWidthChanged: canvas.requestPaint()
    onSweepChanged: canvas.requestPaint()
    onAngleChanged: canvas.requestPaint()
}

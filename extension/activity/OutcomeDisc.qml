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

    // A blurred copy of the disc at 55 %: the blur's spread is half the radius, so it
    // fades out at the radius beyond the disc's edge.
    Canvas {
        id: glow
        objectName: "glow"
        visible: disc.glowRadius > 0
        anchors.centerIn: parent
        width: disc.diameter + 2 * disc.glowRadius
        height: width

        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            const c = width / 2;
            const r = disc.diameter / 2;
            const spread = disc.glowRadius / 2;
            const outer = r + 2 * spread;
            const gradient = ctx.createRadialGradient(c, c, 0, c, c, outer);
            const colour = disc.discColor;
            // The share of the disc's colour at (edge + k × spread): a normal
            // distribution's tail.
            const stops = [[-1, 0.841], [0, 0.5], [0.5, 0.309], [1, 0.159], [1.5, 0.067], [2, 0]];
            gradient.addColorStop(0, Qt.rgba(colour.r, colour.g, colour.b, 0.55 * 0.841));
            for (const [k, share] of stops)
                gradient.addColorStop(Math.max(0, (r + k * spread) / outer), Qt.rgba(colour.r, colour.g, colour.b, 0.55 * share));
            ctx.fillStyle = gradient;
            ctx.fillRect(0, 0, width, height);
        }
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

    onDiscColorChanged: glow.requestPaint()
    onDiameterChanged: glow.requestPaint()
    onGlowRadiusChanged: glow.requestPaint()
}

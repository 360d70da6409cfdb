import QtQuick
import Tovren.Widgets.Activity

// A command's activity as a banner: the app's mark, the action's title, the state
// message and the car line, and at the right where the command stands; on a graphite
// card with a soft highlight at its top left and a faint keyline.
Item {
    id: banner

    property string actionTitle
    property string actionIcon
    property string vehicleContext
    // "executing", "succeeded" or "failed".
    property string phase: "executing"
    property string message

    implicitWidth: 364
    implicitHeight: Math.max(mark.height, texts.implicitHeight, indicator.height) + 2 * 20

    Canvas {
        id: card
        anchors.fill: parent

        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            const w = width;
            const h = height;
            ctx.beginPath();
            ctx.roundedRect(0, 0, w, h, 26, 26);
            ctx.save();
            ctx.clip();
            ctx.fillStyle = ActivityLook.backgroundTint;
            ctx.fillRect(0, 0, w, h);
            const vertical = ctx.createLinearGradient(0, 0, 0, h);
            vertical.addColorStop(0, ActivityLook.graphiteTop);
            vertical.addColorStop(1, ActivityLook.graphiteBottom);
            ctx.fillStyle = vertical;
            ctx.fillRect(0, 0, w, h);
            const highlight = ctx.createRadialGradient(0.16 * w, -0.2 * h, 0, 0.16 * w, -0.2 * h, 260);
            highlight.addColorStop(0, Qt.rgba(1, 1, 1, 0.2));
            highlight.addColorStop(1, Qt.rgba(1, 1, 1, 0));
            ctx.fillStyle = highlight;
            ctx.fillRect(0, 0, w, h);
            ctx.restore();
            // The keyline: 1 wide inside a rounded rectangle inset by 0.5.
            ctx.lineWidth = 1;
            ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.12);
            ctx.beginPath();
            ctx.roundedRect(1, 1, w - 2, h - 2, 25.5, 25.5);
            ctx.stroke();
        }
    }

    AppIconMark {
        id: mark
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 54
        height: 54
        radius: 12
    }

    Column {
        id: texts
        x: mark.x + mark.width + 12
        width: indicator.x - 12 - x
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        ActivityText {
            objectName: "title"
            width: texts.width
            text: banner.actionTitle
            pixels: 15.5
            font.weight: Font.DemiBold
        }

        ActivityText {
            objectName: "message"
            width: texts.width
            text: banner.message
            pixels: 12.5
            opacity: 0.72
        }

        ActivityText {
            objectName: "vehicleContext"
            visible: banner.vehicleContext !== ""
            width: texts.width
            text: banner.vehicleContext
            pixels: 11
            opacity: 0.52
        }
    }

    PhaseIndicator {
        id: indicator
        objectName: "indicator"
        x: banner.width - 16 - width
        anchors.verticalCenter: parent.verticalCenter
        size: 42
        phase: banner.phase
        actionIcon: banner.actionIcon
    }
}

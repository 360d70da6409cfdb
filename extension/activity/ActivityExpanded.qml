import QtQuick
import Tovren.Widgets.Activity

// A command's activity as the expanded island: the app's mark, the title, the state
// message and the car line (which shrinks to 85 % before it is cut), and where the
// command stands.
IslandGround {
    id: expanded

    property string actionTitle
    property string actionIcon
    property string vehicleContext
    // "executing", "succeeded" or "failed".
    property string phase: "executing"
    property string message

    implicitWidth: 364
    implicitHeight: Math.max(mark.height, texts.implicitHeight, indicator.height) + 2 * 16
    radius: 32

    AppIconMark {
        id: mark
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 58
        height: 58
        radius: 13
    }

    Column {
        id: texts
        x: mark.x + mark.width + 12
        width: indicator.x - 12 - x
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        ActivityText {
            objectName: "title"
            width: texts.width
            text: expanded.actionTitle
            pixels: 17
            font.weight: Font.DemiBold
        }

        ActivityText {
            objectName: "message"
            width: texts.width
            text: expanded.message
            pixels: 13
            opacity: 0.62
        }

        ActivityText {
            id: carLine
            objectName: "vehicleContext"
            visible: expanded.vehicleContext !== ""
            width: texts.width
            // Keeps its line's height while its font shrinks.
            height: implicitHeight
            text: expanded.vehicleContext
            pixels: 11.5
            opacity: 0.38
            fontSizeMode: Text.HorizontalFit
            minimumPointSize: 0.85 * carLine.font.pointSize
        }
    }

    PhaseIndicator {
        id: indicator
        objectName: "indicator"
        x: expanded.width - 16 - width
        anchors.verticalCenter: parent.verticalCenter
        size: 46
        phase: expanded.phase
        actionIcon: expanded.actionIcon
    }
}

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

    Rectangle {
        id: card
        anchors.fill: parent
        radius: 26
        gradient: Gradient {
            GradientStop {
                position: 0
                color: ActivityLook.graphiteTop
            }
            GradientStop {
                position: 1
                color: ActivityLook.graphiteBottom
            }
        }
        antialiasing: true
    }

    // A soft light above the top edge, left of centre.
    ShaderEffect {
        anchors.fill: parent

        property size size: Qt.size(width, height)
        property point centre: Qt.point(0.16 * width, -0.2 * height)
        property real reach: 260
        property real strength: 0.2
        property real radius: card.radius
        fragmentShader: "qrc:/qt/qml/Tovren/Widgets/Activity/shaders/highlight.frag.qsb"
    }

    // The keyline: 1 wide, inside a rounded rectangle inset by 0.5.
    Rectangle {
        anchors.fill: parent
        anchors.margins: 0.5
        radius: card.radius
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, 0.12)
        border.width: 1
        antialiasing: true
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

import QtQuick
import Tovren.Components

// A sheet that rises from the bottom over a dimmed screen, with a drag indicator. It
// is dismissed by dragging it down or by a tap on the dimmed screen; `dismissed` is
// emitted for every dismissal. Children laid inside it are its content.
Item {
    id: sheet

    property bool open: false
    property real sheetHeight: 352
    default property alias content: body.data

    signal dismissed

    visible: open || panel.y < height

    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: sheet.open ? 0.3 * Math.max(0, 1 - drag.translation.y / sheet.sheetHeight) : 0
        Behavior on opacity {
            NumberAnimation { duration: 250 }
        }
        MouseArea {
            anchors.fill: parent
            enabled: sheet.open
            onClicked: sheet.dismissed()
        }
    }

    Rectangle {
        id: panel
        objectName: "sheetPanel"
        width: parent.width
        height: sheet.sheetHeight + radius
        y: sheet.open ? sheet.height - sheet.sheetHeight + Math.max(0, drag.translation.y) : sheet.height
        radius: 14
        color: Theme.isDarkBackground ? "#1C1C1F" : "#F2F2F4"

        Behavior on y {
            enabled: !drag.active
            NumberAnimation { duration: 280; easing.type: Easing.OutCubic }
        }

        // Touches on the sheet stay on the sheet.
        MouseArea {
            anchors.fill: parent
        }

        Rectangle {
            objectName: "dragIndicator"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 6
            width: 36
            height: 5
            radius: 2.5
            color: Theme.isDarkBackground ? Qt.rgba(1, 1, 1, 0.3) : Qt.rgba(0, 0, 0, 0.25)
        }

        Item {
            id: body
            anchors.fill: parent
            anchors.topMargin: 14
            anchors.bottomMargin: panel.radius
        }

        DragHandler {
            id: drag
            target: null
            yAxis.enabled: true
            xAxis.enabled: false
            onActiveChanged: {
                if (!active && translation.y > sheet.sheetHeight * 0.3)
                    sheet.dismissed();
            }
        }
    }
}

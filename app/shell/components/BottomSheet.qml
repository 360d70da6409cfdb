import QtQuick
import Tovren.Components

// A sheet that rises from the bottom over a dimmed screen, with a drag indicator. It
// is dismissed by dragging it down, by a tap on the dimmed screen, by Escape or
// Alt+Left, and by the back swipe from the left edge (Gestures.isBackSwipe), over the
// sheet as over the dimmed screen; `dismissed` is emitted for every dismissal. Children
// laid inside it are its content; while it is open the keys go to it.
//
// With a `title`, a title bar leads the sheet: the title and a "完成" button, which
// dismisses it too. With `detented`, the sheet stands at one of two heights, medium
// (half the screen) or large (all but the top 54 points): it opens at medium, a drag
// up enlarges it and a drag down from large brings it back to medium.
FocusScope {
    id: sheet

    property bool open: false
    property string title
    property bool detented: false
    property bool large: false
    readonly property real mediumHeight: Math.round(height / 2)
    readonly property real largeHeight: height - 54
    property real sheetHeight: detented ? (large ? largeHeight : mediumHeight) : 352
    property color panelColor: Theme.isDarkBackground ? "#1C1C1F" : "#F2F2F4"
    default property alias content: body.data

    signal dismissed

    // How far a drag may lift the sheet: up to the large height from the medium one.
    readonly property real riseLimit: detented && !large ? mediumHeight - largeHeight : 0

    visible: open || panel.y < height

    onOpenChanged: if (open) large = false

    Keys.onEscapePressed: sheet.dismissed()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Left && event.modifiers === Qt.AltModifier) {
            event.accepted = true;
            sheet.dismissed();
        }
    }

    OverlayFocus {
        overlay: sheet
        open: sheet.open
    }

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
        // A drag up stretches the sheet with the finger.
        readonly property real lift: sheet.open ? Math.max(sheet.riseLimit, drag.translation.y) : 0
        height: sheet.sheetHeight + radius + Math.max(0, -lift)
        y: sheet.open ? sheet.height - sheet.sheetHeight + lift : sheet.height
        radius: 14
        color: sheet.panelColor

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
            id: titleBar
            objectName: "sheetTitleBar"
            visible: sheet.title.length > 0
            x: 24
            y: 20
            width: parent.width - 48
            height: visible ? doneButton.height : 0

            PlainText {
                objectName: "sheetTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.title
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            PressableButton {
                id: doneButton
                objectName: "sheetDone"
                anchors.right: parent.right
                implicitHeight: 30
                implicitWidth: doneText.implicitWidth + 8
                onClicked: sheet.dismissed()

                PlainText {
                    id: doneText
                    anchors.centerIn: parent
                    text: "完成"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
            }
        }

        Item {
            id: body
            anchors.fill: parent
            anchors.topMargin: titleBar.visible ? titleBar.y + titleBar.height + 16 : 14
            anchors.bottomMargin: panel.radius
        }

        DragHandler {
            id: drag
            target: null
            yAxis.enabled: true
            xAxis.enabled: false
            onActiveChanged: {
                if (active)
                    return;
                if (sheet.detented && !sheet.large && translation.y < -60)
                    sheet.large = true;
                else if (sheet.detented && sheet.large && translation.y > 60
                         && translation.y < sheet.largeHeight - sheet.mediumHeight * 0.7)
                    sheet.large = false;
                else if (translation.y > sheet.sheetHeight * 0.3)
                    sheet.dismissed();
            }
        }
    }

    // The back swipe that starts over the panel (one over the dimmed screen is its tap).
    // Passive: the content under the finger still gets every touch.
    Item {
        anchors.fill: parent
        z: 1

        PointHandler {
            id: edgeSwipe
            property point start
            property point last
            enabled: sheet.open
            onActiveChanged: {
                if (active) {
                    start = point.scenePressPosition;
                    last = start;
                } else if (start.y >= panel.mapToItem(null, 0, 0).y
                           && Gestures.isBackSwipe(start.x, last.x - start.x, last.y - start.y)) {
                    sheet.dismissed();
                }
            }
            onPointChanged: if (active) last = point.scenePosition
        }
    }
}

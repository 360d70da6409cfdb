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
    // How far the finger has moved the sheet down (up: below 0); nothing once it has let
    // go, as the handler keeps its last translation until the next drag.
    readonly property real dragged: drag.active ? drag.translation.y : 0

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

    Scrim {
        opacity: sheet.open ? 0.3 * Math.max(0, 1 - sheet.dragged / sheet.sheetHeight) : 0
        Behavior on opacity {
            NumberAnimation { duration: 250 }
        }
        // Nothing under the dimming is pressed, dragged or scrolled.
        MouseArea {
            anchors.fill: parent
            enabled: sheet.open
            preventStealing: true
            onWheel: wheel => wheel.accepted = true
            onClicked: sheet.dismissed()
        }
    }

    // A sheet laid over the whole of a wide window keeps the pages' width, centred.
    Rectangle {
        id: panel
        objectName: "sheetPanel"
        width: Theme.contentWidth(parent.width)
        x: (parent.width - width) / 2
        // A drag up stretches the sheet with the finger.
        readonly property real lift: sheet.open ? Math.max(sheet.riseLimit, sheet.dragged) : 0
        height: sheet.sheetHeight + radius + Math.max(0, -lift)
        y: sheet.open ? sheet.height - sheet.sheetHeight + lift : sheet.height
        radius: 14
        color: sheet.panelColor

        Behavior on y {
            enabled: !drag.active
            NumberAnimation { duration: 280; easing.type: Easing.OutCubic }
        }

        // Touches on the sheet stay on the sheet, and so does the wheel.
        MouseArea {
            anchors.fill: parent
            onWheel: wheel => wheel.accepted = true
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

        // Takes every drag over the sheet, sideways too, and gives none away: a handler
        // under the sheet (the car's, say) would take the press's drag over otherwise.
        // Content that moves with a drag of its own keeps it from the sheet.
        DragHandler {
            id: drag
            target: null
            grabPermissions: PointerHandler.CanTakeOverFromAnything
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

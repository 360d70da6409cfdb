import QtQuick
import Tovren.Components

// The thin bar at the right edge of a Flickable that shows where its content stands;
// it shows while the content moves and fades out after. Lay it beside the Flickable,
// in the same parent.
Rectangle {
    id: bar

    property Flickable flickable: null

    readonly property real ratio: flickable ? Math.min(1, flickable.visibleArea.heightRatio) : 1
    readonly property real track: flickable ? flickable.height - 6 : 0

    x: flickable ? flickable.x + flickable.width - width - 3 : 0
    y: flickable ? flickable.y + 3 + Math.max(0, Math.min(1 - ratio, flickable.visibleArea.yPosition)) * track : 0
    width: 3
    height: Math.max(24, ratio * track)
    radius: 1.5
    color: Theme.isDarkBackground ? Qt.rgba(1, 1, 1, 0.4) : Qt.rgba(0, 0, 0, 0.35)
    visible: ratio < 1
    opacity: flickable && flickable.moving ? 1 : 0

    Behavior on opacity {
        NumberAnimation { duration: 300 }
    }
}

import QtQuick
import Tovren.Components
import Tovren.Settings

// One row of a DragReorderList: the entry's symbol and name, and the handle (≡) that a
// long press of 0.18 s lifts. Lifted, it follows the finger, a little larger, with a
// shadow, over the others.
Item {
    id: row

    required property int index
    property ReorderModel reorder
    required property string rowId
    required property string name
    required property string icon
    readonly property bool lifted: row.reorder !== null && row.reorder.dragID === row.rowId

    objectName: "reorderRow-" + rowId
    height: 44
    y: row.index * 52 + (row.lifted ? row.reorder.dragOffset : 0)
    z: row.lifted ? 1 : 0
    scale: row.lifted ? 1.02 : 1

    Behavior on y {
        enabled: !row.lifted
        NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
    }
    Behavior on scale {
        NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
    }

    SoftShadow {
        objectName: "rowShadow"
        visible: row.lifted
        anchors.fill: card
        radius: 14
        blur: 10
        offset: Qt.point(0, 4)
        color: Qt.rgba(0, 0, 0, 0.35)
        hollow: true
    }
    Rectangle {
        id: card
        anchors.fill: parent
        radius: 14
        color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, row.lifted ? 0.16 : 0.1)
        border.width: 1
        border.color: Theme.hairline
    }

    Icon {
        x: 12
        width: 24
        anchors.verticalCenter: parent.verticalCenter
        name: row.icon
        size: 15
        font.weight: Font.Light
    }
    PlainText {
        objectName: "name"
        x: 12 + 24 + 10
        anchors.verticalCenter: parent.verticalCenter
        width: handle.x - x - 10
        text: row.name
        font.pointSize: Theme.points(14.5)
        color: Theme.textPrimary
        elide: Text.ElideRight
    }
    Item {
        id: handle
        objectName: "handle"
        x: parent.width - 12 - width
        width: 44
        height: 30
        anchors.verticalCenter: parent.verticalCenter

        Icon {
            anchors.centerIn: parent
            name: "line.3.horizontal"
            size: 16
            font.weight: Font.Medium
            color: Theme.textSecondary
        }
        MouseArea {
            id: grip
            objectName: "grip"
            property real startY: 0
            property bool holding: false
            anchors.fill: parent
            pressAndHoldInterval: 180
            preventStealing: true
            onPressAndHold: mouse => {
                holding = row.reorder.lift(row.rowId);
                startY = mapToItem(null, mouse.x, mouse.y).y;
            }
            onPositionChanged: mouse => {
                if (holding)
                    row.reorder.dragTo(row.rowId, mapToItem(null, mouse.x, mouse.y).y - startY);
            }
            onReleased: finish()
            onCanceled: finish()
            function finish() {
                if (holding)
                    row.reorder.end(row.rowId);
                holding = false;
            }
        }
    }
}

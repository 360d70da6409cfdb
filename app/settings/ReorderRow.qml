import QtQuick
import Tovren.Components
import Tovren.Settings

// One row of a DragReorderList: the entry's symbol and name, and the handle (≡) that a
// long press of 0.18 s lifts. Lifted, at once, it follows the finger, a little larger,
// with a shadow and a brighter fill, over the others; put down, it eases back to its
// place and look over 0.18 s.
Item {
    id: row

    required property int index
    property ReorderModel reorder
    required property string rowId
    required property string name
    required property string icon
    readonly property bool lifted: row.reorder !== null && row.reorder.dragID === row.rowId

    // 1 lifted, 0 resting: the size, the shadow and the fill follow it.
    property real raised: 0
    // How far the row is drawn from its place in the list, under the finger.
    property real offset: 0

    // The row's place in the list; other rows slide into their new places as the list
    // changes under a drag, the lifted one stays under the finger.
    property real place: row.index * 52

    objectName: "reorderRow-" + rowId
    height: 44
    y: row.place + row.offset
    z: row.lifted ? 1 : 0
    scale: 1 + 0.02 * row.raised

    Behavior on place {
        enabled: !row.lifted
        NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
    }

    // Lifted, all at once; put down, all back on one curve.
    states: State {
        name: "lifted"
        when: row.lifted
        PropertyChanges {
            row.raised: 1
            row.offset: row.reorder.dragOffset
        }
    }
    transitions: Transition {
        from: "lifted"
        to: ""
        NumberAnimation {
            id: putDown
            properties: "raised,offset"
            duration: 180
            easing.type: Easing.InOutQuad
        }
    }

    SoftShadow {
        objectName: "rowShadow"
        opacity: row.raised
        visible: opacity > 0
        anchors.fill: card
        radius: 14
        blur: 10
        offset: Qt.point(0, 4)
        color: Qt.rgba(0, 0, 0, 0.35)
        hollow: true
    }
    Rectangle {
        id: card
        objectName: "rowFill"
        anchors.fill: parent
        radius: 14
        color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.1 + 0.06 * row.raised)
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

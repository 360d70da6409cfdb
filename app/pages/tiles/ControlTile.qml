import QtQuick
import Tovren.Components

// One control tile: a button that reports `tapped`, and that can be dragged onto
// another tile, which then reports `dropped` with what was dropped on it (the dragged
// tile's id). While dragged, a copy of the face follows the pointer.
Item {
    id: tile

    required property string tileId
    required property string symbol
    required property string title
    required property bool highlighted

    signal tapped
    signal dropped(var items)

    objectName: "tile-" + tileId
    height: 58
    z: lifted.dragging ? 1 : 0

    PressableButton {
        id: button
        anchors.fill: parent
        onClicked: tile.tapped()

        TileFace {
            width: tile.width
            height: tile.height
            symbol: tile.symbol
            title: tile.title
            highlighted: tile.highlighted
        }
    }

    // The copy that follows the pointer; it carries the tile's id.
    TileFace {
        id: lifted
        property bool dragging: false
        width: tile.width
        height: tile.height
        visible: dragging
        opacity: 0.85
        symbol: tile.symbol
        title: tile.title
        highlighted: tile.highlighted
        Drag.active: dragging
        Drag.keys: [tile.tileId]
        Drag.hotSpot.x: width / 2
        Drag.hotSpot.y: height / 2
    }

    // Over the button, so that it sees the press the button takes and takes the
    // pointer over once it moves.
    DragHandler {
        id: dragger
        target: lifted
        // The car scene under the tiles turns the car on a drag: once a tile is
        // lifted, no handler below takes the drag away from it.
        grabPermissions: PointerHandler.CanTakeOverFromAnything
        onActiveChanged: {
            if (active) {
                lifted.dragging = true;
            } else {
                lifted.Drag.drop();
                lifted.dragging = false;
                lifted.x = 0;
                lifted.y = 0;
            }
        }
    }

    DropArea {
        anchors.fill: parent
        onDropped: drop => {
            drop.accept();
            tile.dropped(drop.keys);
        }
    }
}

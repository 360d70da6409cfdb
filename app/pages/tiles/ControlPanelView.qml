import QtQuick
import Tovren.Core
import Tovren.Pages

// The grid of the nine control tiles, three by three, in the owner's order. A tap runs
// the tile's command; the A/C tile opens the A/C card when `hasACPanel`, else the A/C
// page. Dragging a tile onto another swaps the two.
Item {
    id: panel

    property bool hasACPanel: false

    signal go(int target)
    signal openACPanel

    // The A/C tile's rectangle in target's coordinates.
    function acTileRect(target: Item): rect {
        for (let i = 0; i < tiles.count; ++i) {
            const tile = tiles.itemAt(i) as ControlTile;
            if (tile && tile.tileId === "ac")
                return tile.mapToItem(target, 0, 0, tile.width, tile.height);
        }
        return Qt.rect(target.width / 2, 0, 0, 0);
    }

    ControlTilesModel {
        id: tilesModel
        store: AppStore
        hasACPanel: panel.hasACPanel
        onAcPanelRequested: panel.openACPanel()
        onPageRequested: page => panel.go(page)
    }

    Grid {
        id: grid
        x: 16
        y: 10
        width: panel.width - 32
        columns: 3
        spacing: 12

        Repeater {
            id: tiles
            model: tilesModel
            delegate: ControlTile {}

            onItemAdded: (index, item) => {
                const tile = item as ControlTile;
                tile.width = Qt.binding(() => (grid.width - 24) / 3);
                tile.tapped.connect(() => tilesModel.handleTap(tile.tileId));
                const id = tile.tileId;
                // After the drag has finished with the tiles, which the new order replaces.
                tile.dropped.connect(items => Qt.callLater(() => tilesModel.dropTile(items, id)));
            }
        }
    }
}

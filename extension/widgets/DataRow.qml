import QtQuick
import QtQuick.Layouts
import Tovren.Widgets

// One row of the data grid: its tiles, then clear fillers so that the tiles of a short
// row keep the width of the others.
RowLayout {
    id: row

    // {tiles: [{id, title, value, unit, fuelBar}], fillers: n}
    required property var modelData
    property WidgetEntry entry
    property real valueSize: 15

    objectName: "dataRow"
    Layout.fillWidth: true
    spacing: 10

    Repeater {
        model: row.modelData.tiles
        delegate: DataTile {}

        onItemAdded: (index, item) => {
            const tile = item as DataTile;
            tile.entry = Qt.binding(() => row.entry);
            tile.valueSize = Qt.binding(() => row.valueSize);
        }
    }
    Repeater {
        model: row.modelData.fillers

        Item {
            objectName: "filler"
            Layout.fillWidth: true
            Layout.preferredWidth: 0
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Tovren.Widgets

// Data tiles in balanced rows (WidgetEntry's grids).
ColumnLayout {
    id: grid

    property WidgetEntry entry
    // [{tiles: [...], fillers: n}]
    property var rows: []
    property real valueSize: 15

    objectName: "dataGrid"

    Repeater {
        model: grid.rows
        delegate: DataRow {}

        onItemAdded: (index, item) => {
            const row = item as DataRow;
            row.entry = Qt.binding(() => grid.entry);
            row.valueSize = Qt.binding(() => grid.valueSize);
        }
    }
}

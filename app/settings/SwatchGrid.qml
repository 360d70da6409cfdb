import QtQuick
import Tovren.Settings

// A picker: one swatch per case in equal columns, centred in each; a tap stores the
// case at once (`chosen`).
Grid {
    id: grid

    property AppearanceSheets appearance
    property int kind: SheetKind.Paint
    property real diameter: 36
    // The stored case; -1 when none is selected.
    property int selectedIndex: -1

    signal chosen(int index)

    columns: 6
    columnSpacing: 6
    rowSpacing: 8

    readonly property real cellWidth: (width - (columns - 1) * columnSpacing) / columns

    Repeater {
        model: grid.appearance ? grid.appearance.swatches(grid.kind) : []
        delegate: SwatchSlot {}

        onItemAdded: (index, item) => {
            const slot = item as SwatchSlot;
            slot.width = Qt.binding(() => grid.cellWidth);
            slot.diameter = Qt.binding(() => grid.diameter);
            slot.selectedIndex = Qt.binding(() => grid.selectedIndex);
            slot.chosen.connect(grid.chosen);
        }
    }
}
